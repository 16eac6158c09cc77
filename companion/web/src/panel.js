// The panel beside the map: the summary in words, the circles with their toggles, the
// communities, and the lists that say who links the groups, who stands alone, whose pages could
// not be read and what changed. A part with nothing in it is hidden. Every text from the report
// goes in as text, never as markup.
import {foldedList, button} from './fold.js';
import {estimateBetweenness, sampleSources, topBridges, compareIds} from './betweenness.js';
import {summaryParts} from './summary.js';

const byCodePoint = (a, b) => (a < b ? -1 : a > b ? 1 : 0);

function swatch(colour) {
  const s = document.createElement('span');
  s.className = 'swatch';
  s.style.background = colour;
  return s;
}

function setCount(box, text) {
  const count = box && box.querySelector('summary .count');
  if (count) count.textContent = text;
}

/**
 * Builds the panel's parts in `doc` from the map's data. ctx: {model, facts, store (the state
 * and its update functions, see state.js), label (a friend's name as listed), profileBase,
 * pick(i) (focus friend i), focusLost(circle), timings}. Returns {setCommunity(c, pinned)},
 * which lights community c (-1: none), pointAt(c) and open(id) (see below).
 */
export function buildPanel(doc, ctx) {
  const {model, facts, store, label, pick} = ctx;
  const {state} = store;
  const {communities, details} = facts;
  const friendButton = (i) => button(label(i), () => pick(i));
  const byName = (list) => [...list].sort((a, b) => byCodePoint(model.people[a].name, model.people[b].name) || a - b);
  const hide = (id, empty) => {
    const box = doc.getElementById(id);
    if (box) box.hidden = empty;
    return box;
  };

  hide('circles-box', !model.people.length);
  circlesLegend(doc, ctx);
  marksNote(doc, facts);

  // Communities: hovering lights one up for a moment, a click keeps it lit.
  const list = doc.getElementById('communities');
  const members = doc.getElementById('community-members');
  let hovered = -1;
  let pinned = -1;
  const rows = [];
  function light() {
    const c = pinned >= 0 ? pinned : hovered;
    rows.forEach((b, k) => {
      b.classList.toggle('lit', k === c);
      b.classList.toggle('pinned', k === pinned);
      b.setAttribute('aria-pressed', String(k === pinned));
    });
    if (c === state.community) return;
    store.setCommunity(c);
    if (members) {
      if (c < 0) {
        members.replaceChildren();
      } else {
        const heading = doc.createElement('h4');
        heading.textContent = `${communities.list[c].name}: ${communities.list[c].members.length}`;
        const ul = doc.createElement('ul');
        ul.className = 'friends';
        foldedList(ul, byName(communities.list[c].members), friendButton);
        members.replaceChildren(heading, ul);
      }
    }
  }
  const shown = communities.list.map((c, k) => k).filter((k) => communities.list[k].members.length);
  if (list) {
    for (const k of shown) {
      const c = communities.list[k];
      const b = button('', () => {
        pinned = pinned === k ? -1 : k;
        light();
      });
      const name = doc.createElement('span');
      name.className = 'name';
      name.textContent = c.name;
      const size = doc.createElement('span');
      size.className = 'size';
      size.textContent = String(c.members.length);
      b.append(swatch(c.colour), name, size);
      b.title = c.name;
      b.setAttribute('aria-pressed', 'false');
      for (const [on, value] of [['pointerenter', k], ['focus', k], ['pointerleave', -1], ['blur', -1]]) {
        b.addEventListener(on, () => {
          hovered = value;
          light();
        });
      }
      rows[k] = b;
      const li = doc.createElement('li');
      li.append(b);
      list.append(li);
    }
  }
  setCount(hide('communities-box', !shown.length), String(shown.length));

  // Bridges: from the report, or estimated here when the box is first opened. Without any
  // line there is nobody to link.
  const bridgesBox = hide('bridges-box', !model.edges.length || !!(details && !details.bridges.length));
  const bridges = doc.getElementById('bridges');
  let bridgesShown = false;
  const showBridges = () => {
    if (bridgesShown || !bridges) return;
    bridgesShown = true;
    let top = details ? details.bridges : null;
    if (!top) {
      const t0 = performance.now();
      const n = model.people.length;
      top = topBridges(estimateBetweenness(model.neighbours, sampleSources(n, 64)), model.people);
      ctx.timings.bridgesMs = performance.now() - t0;
    }
    if (top.length) foldedList(bridges, top, friendButton);
    else bridges.replaceWith(Object.assign(doc.createElement('p'), {className: 'note', textContent: 'Никто: без общих друзей связывать некого.'}));
  };
  if (bridgesBox) {
    bridgesBox.addEventListener('toggle', () => bridgesBox.open && showBridges());
    if (bridgesBox.open || details) showBridges();
  }

  // Friends with no mutual friend.
  const lonely = byName(model.people.map((p, i) => i).filter((i) => !model.neighbours[i].length));
  const lonelyList = doc.getElementById('lonely');
  if (lonelyList) foldedList(lonelyList, lonely, friendButton);
  setCount(hide('lonely-box', !lonely.length), String(lonely.length));

  // Friends whose pages could not be read.
  const unread = details ? byName(model.people.map((p, i) => i).filter((i) => !details.pageRead[i])) : [];
  const unreadBox = hide('unread-box', !unread.length);
  if (unreadBox && unread.length) {
    foldedList(doc.getElementById('unread'), unread, friendButton);
    setCount(unreadBox, String(unread.length));
  }

  const changes = details && details.changes;
  const changed = changes && (changes.firstRun || changes.newFriends.length || changes.goneFriends.length || changes.newTies || changes.endedTies);
  const changesBox = hide('changes-box', !changed);
  if (changesBox && changed) changesPart(doc, changesBox, changes, {byName, friendButton, profileBase: ctx.profileBase});

  const api = {
    setCommunity(c, pin) {
      pinned = pin ? c : -1;
      hovered = pin ? hovered : c;
      light();
    },
    /** Lights community c while pointed at (-1: none), leaving a pinned one pinned. */
    pointAt(c) {
      hovered = c;
      light();
    },
    /** Opens the part `id` of the panel and brings it into view. */
    open(id) {
      const box = doc.getElementById(id);
      if (!box || box.hidden) return;
      box.open = true;
      box.scrollIntoView({block: 'nearest'});
      box.querySelector('summary')?.focus();
    },
  };
  summary(doc, {model, facts}, {pick, setCommunity: (c) => {
    api.setCommunity(c, true);
    api.open('communities-box');
  }, open: api.open});
  return api;
}

/** The summary in words at the top of the panel; its names lead to what they name. */
function summary(doc, map, {pick, setCommunity, open}) {
  const el = doc.getElementById('summary');
  if (!el) return;
  el.replaceChildren(
    ...summaryParts(map).map((part) => {
      if ('community' in part) return button(part.text, () => setCommunity(part.community));
      if ('friend' in part) return button(part.text, () => pick(part.friend));
      if ('section' in part) return button(part.text, () => open(part.section));
      return doc.createTextNode(part.text);
    }),
  );
}

/** What the marks on the points mean, for those the map has: new friends' stars, unread friends' hollow points. */
function marksNote(doc, facts) {
  const note = doc.getElementById('marks');
  if (!note) return;
  const parts = [];
  if (facts.isNew && facts.isNew.some(Boolean)) {
    const star = Object.assign(doc.createElement('span'), {className: 'star', textContent: '★'});
    star.setAttribute('aria-hidden', 'true');
    parts.push([star, ' новый друг']);
  }
  if (facts.pageRead && facts.pageRead.some((read) => !read)) {
    const hollow = Object.assign(doc.createElement('span'), {className: 'swatch hollow'});
    hollow.setAttribute('aria-hidden', 'true');
    parts.push([hollow, 'страница не прочитана']);
  }
  note.hidden = !parts.length;
  note.replaceChildren(...parts.flatMap((p, k) => (k ? ['; ', ...p] : p)));
}

/** The legend: each circle with its count and its toggles for the ring, the points and the lines. */
function circlesLegend(doc, {model, store, focusLost}) {
  const legend = doc.querySelector('#legend tbody');
  if (!legend) return;
  model.circles.forEach((c, ci) => {
    const row = doc.createElement('tr');
    const name = doc.createElement('td');
    const circleBox = doc.createElement('input');
    circleBox.type = 'checkbox';
    circleBox.checked = true;
    circleBox.id = `circle${ci}`;
    const text = doc.createElement('label');
    text.htmlFor = circleBox.id;
    text.append(swatch(c.color), c.label || `Круг ${ci + 1}`);
    name.append(circleBox, text);
    const count = doc.createElement('td');
    count.className = 'count';
    count.textContent = String(c.members.length);
    row.append(name, count);
    for (const [key, what] of [['showPoints', 'точки'], ['showLines', 'линии']]) {
      const cell = doc.createElement('td');
      const box = doc.createElement('input');
      box.type = 'checkbox';
      box.checked = true;
      box.id = `${key === 'showPoints' ? 'points' : 'lines'}${ci}`;
      box.setAttribute('aria-label', `${c.label || `Круг ${ci + 1}`}: ${what}`);
      box.addEventListener('change', () => {
        store.setShown(key, ci, box.checked);
        if (key === 'showPoints' && !box.checked) focusLost(ci);
      });
      cell.append(box);
      row.append(cell);
    }
    circleBox.addEventListener('change', () => store.setShown('showCircle', ci, circleBox.checked));
    legend.append(row);
  });
}

/** What changed since the last run: new friends (on the map), friends gone, ties made and ended. */
function changesPart(doc, box, changes, {byName, friendButton, profileBase}) {
  const part = doc.getElementById('changes');
  const p = (text) => Object.assign(doc.createElement('p'), {textContent: text});
  if (changes.firstRun) {
    part.replaceChildren(p('Это первый запуск: сравнивать пока не с чем.'));
    setCount(box, '');
    return;
  }
  const added = doc.createElement('ul');
  added.className = 'friends';
  foldedList(added, byName(changes.newFriends), friendButton);
  const gone = doc.createElement('ul');
  gone.className = 'friends';
  const goneFriends = [...changes.goneFriends].sort((a, b) => byCodePoint(a.name, b.name) || compareIds(a.id, b.id));
  foldedList(gone, goneFriends, (g) => {
    if (!profileBase || !g.id) return doc.createTextNode(g.name);
    const a = doc.createElement('a');
    a.href = profileBase + encodeURIComponent(g.id);
    a.target = '_blank';
    a.rel = 'noopener noreferrer';
    a.textContent = g.name;
    return a;
  });
  part.replaceChildren(
    p(`Новые друзья: ${changes.newFriends.length}`),
    added,
    p(`Больше не в друзьях: ${changes.goneFriends.length}`),
    gone,
    p(`Новых связей между друзьями: ${changes.newTies}, пропавших: ${changes.endedTies}`),
  );
  setCount(box, `+${changes.newFriends.length} −${changes.goneFriends.length}`);
}
