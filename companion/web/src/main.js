// The header page's script: defines what the report body calls, then, once the page has been
// read, builds the map from the body's data (and the details block, when the report has one)
// and wires up the controls.
import {select} from 'd3-selection';
import {zoom, zoomIdentity} from 'd3-zoom';
import {Person, readPeople, captionPlace} from './data.js';
import {buildModel} from './model.js';
import {detailsText} from './details.js';
import {mapFacts} from './facts.js';
import {bodyPositions, communityPositions, bundledLines, totalLineLength, defaultArrangement} from './arrangement.js';
import {findNames, tellApart} from './search.js';
import {MapView, keepLast} from './view.js';
import {FriendCard} from './card.js';
import {buildPanel} from './panel.js';
import {foldMemberLists} from './fold.js';

// The body's data script runs `my_name = ...; persons = {...}` with `new Person(...)`.
window.Person = Person;
window.my_name = '';
window.persons = {};

const BLOCKS = 7;
const MAX_MATCH_BUTTONS = 12;

function show(n) {
  for (let i = 0; i < BLOCKS; ++i) {
    const el = document.getElementById('group' + i);
    if (el) el.style.display = i === n ? (el.tagName === 'TABLE' ? 'table' : 'block') : 'none';
    const button = document.getElementById('show' + i);
    if (button) {
      button.className = i === n ? 'active' : '';
      button.setAttribute('aria-pressed', String(i === n));
    }
  }
  for (const id of ['mapbar', 'panel']) {
    const el = document.getElementById(id);
    if (el) el.classList.toggle('hidden', n !== 0);
  }
}

function start() {
  // ready: 0 until what waits for the first frame (the panel, the folded lists) is made.
  const timings = {started: performance.now(), ready: 0};
  const api = {timings, show};
  window.krugovid = api;
  const who = document.getElementById('who');
  if (who && typeof window.my_name === 'string') who.textContent = window.my_name;
  for (let i = 0; i < BLOCKS; ++i) {
    const button = document.getElementById('show' + i);
    if (button) button.addEventListener('click', () => show(i));
  }
  show(0);
  const canvas = document.getElementById('canvas');
  const area = document.getElementById('group0');
  if (!canvas || !canvas.getContext || !area) return;

  const captionEls = [...document.getElementsByClassName('cir_head')];
  const captions = [];
  const captionOf = [];
  for (const el of captionEls) {
    const place = captionPlace(el.getAttribute('style'));
    if (!place) continue;
    captions.push({...place, text: el.textContent});
    captionOf.push(el);
  }
  for (const el of captionEls) if (!captionOf.includes(el)) el.style.display = 'none';
  const model = buildModel({myName: typeof window.my_name === 'string' ? window.my_name : '', people: readPeople(window.persons, Person), captions});
  timings.modelMs = performance.now() - timings.started;
  const factsStart = performance.now();
  const facts = mapFacts(model, detailsText(document));
  timings.factsMs = performance.now() - factsStart;
  const {details, communities} = facts;
  const circles = model.circles.length;

  // The community order is the default where it makes the lines a quarter shorter.
  const orderStart = performance.now();
  const byBody = bodyPositions(model);
  const byCommunity = communityPositions(model, communities.of, facts.pieces);
  const initial = defaultArrangement(totalLineLength(model, byBody), totalLineLength(model, byCommunity));
  timings.orderMs = performance.now() - orderStart;
  const state = {
    version: 0,
    positions: initial === 'communities' ? byCommunity : byBody,
    bundled: null,
    arrangement: initial,
    bundle: false,
    colour: 'circle',
    focus: -1,
    pinned: false,
    community: -1,
    matches: [],
    showCircle: new Array(circles).fill(true),
    showPoints: new Array(circles).fill(true),
    showLines: new Array(circles).fill(true),
    moving: false,
  };
  const view = new MapView(canvas, model, facts, captionOf);
  const profileBase = (details && details.profileBase) || bodyProfileBase();
  const cardEl = document.getElementById('card');
  const card = cardEl ? new FriendCard(cardEl, {model, details, communities, profileBase}) : null;

  // Same-named friends are told apart by faculty, department, community or circle.
  const value = (field) => (i) => (details ? details[field][i] : '');
  const communityName = (i) => (communities.of[i] >= 0 ? communities.list[communities.of[i]].name : '');
  const circleName = (i) => model.circles[model.people[i].circle].label;
  const apart = tellApart(model.people.map((p) => p.name), [value('faculty'), value('department'), communityName, circleName], model.people.map((p) => p.id));
  const label = (i) => {
    const qualifier = apart(i);
    return qualifier ? `${model.people[i].name} — ${qualifier}` : model.people[i].name;
  };

  // Redraws wait for the next frame; the time from the request to the finished draw is kept.
  let frame = 0;
  let asked = 0;
  const latencies = [];
  const redraw = (since) => {
    if (frame) return;
    asked = since ?? performance.now();
    frame = requestAnimationFrame(() => {
      frame = 0;
      view.draw(state);
      keepLast(latencies, performance.now() - asked);
      timings.lastDraw = performance.now();
      showFocus();
    });
  };

  const hint = document.getElementById('hint');
  function showFocus() {
    const f = state.focus;
    if (hint) {
      hint.textContent = f < 0 ? 'Наведите на точку или нажмите на неё, чтобы выделить общих друзей' : `${model.people[f].name}: общих друзей ${model.neighbours[f].length}${state.pinned ? ' (выбран, Esc — снять)' : ''}`;
    }
    if (!card) return;
    const x = view.screenX(state, Math.max(f, 0));
    const y = view.screenY(state, Math.max(f, 0));
    if (f < 0 || x < 0 || y < 0 || x > view.width || y > view.height) {
      card.hide();
      return;
    }
    const box = canvas.getBoundingClientRect();
    card.show(f, box.left + x, box.top + y, state.pinned);
  }

  const controls = document.getElementById('controls');
  const panelEl = document.getElementById('panel');
  function layout() {
    // Below a toolbar that stays on screen; a toolbar that scrolls away leaves the whole height.
    const top = controls && getComputedStyle(controls).position === 'sticky' ? controls.getBoundingClientRect().height : 0;
    const beside = panelEl && getComputedStyle(panelEl).position === 'fixed';
    if (beside) panelEl.style.top = (controls ? controls.getBoundingClientRect().height : 0) + 'px';
    const width = Math.floor(Math.max(200, document.documentElement.clientWidth - (beside ? panelEl.getBoundingClientRect().width : 0)));
    // The rings are round: on a narrow screen, a map about as tall as it is wide.
    const height = Math.floor(Math.max(300, beside ? window.innerHeight - top : Math.min(window.innerHeight - top, width + 60)));
    area.style.width = width + 'px';
    area.style.height = height + 'px';
    view.resize(width, height);
  }

  // Pan and zoom: the wheel, dragging and touch, through d3-zoom.
  const behaviour = zoom()
    .scaleExtent([0.02, 40])
    .on('start', () => (state.moving = true))
    .on('zoom', (event) => {
      view.transform = {k: event.transform.k, x: event.transform.x, y: event.transform.y};
      redraw();
      settle();
    })
    .on('end', () => settle());
  let settleTimer = 0;
  function settle() {
    clearTimeout(settleTimer);
    settleTimer = setTimeout(() => {
      state.moving = false;
      redraw();
    }, 120);
  }
  const selection = select(canvas);
  selection.call(behaviour).on('dblclick.zoom', null);
  function fit() {
    const t = view.fitTransform();
    behaviour.scaleExtent([t.k / 2, Math.max(40, t.k * 60)]);
    selection.call(behaviour.transform, zoomIdentity.translate(t.x, t.y).scale(t.k));
  }

  function setFocus(i, pinned) {
    if (i === state.focus && pinned === state.pinned) return;
    state.focus = i;
    state.pinned = pinned && i >= 0;
    redraw();
  }
  function clear() {
    state.matches = [];
    if (panel) panel.setCommunity(-1, false);
    setFocus(-1, false);
    redraw();
  }
  // Brings friend i into view without changing the zoom.
  function reveal(i) {
    const x = view.screenX(state, i);
    const y = view.screenY(state, i);
    if (x > 40 && y > 40 && x < view.width - 40 && y < view.height - 40) return;
    behaviour.translateTo(selection, state.positions[2 * i], state.positions[2 * i + 1]);
  }
  function pick(i) {
    if (!state.showPoints[model.people[i].circle]) document.getElementById(`points${model.people[i].circle}`)?.click();
    setFocus(i, true);
    reveal(i);
  }

  const pointer = (event) => {
    const box = canvas.getBoundingClientRect();
    return view.personAt(state, event.clientX - box.left, event.clientY - box.top);
  };
  canvas.addEventListener('pointermove', (event) => {
    if (state.pinned || event.buttons) return;
    const i = pointer(event);
    if (i !== state.focus) {
      state.focus = i;
      redraw(event.timeStamp);
    }
  });
  canvas.addEventListener('pointerleave', () => {
    if (!state.pinned && state.focus >= 0) setFocus(-1, false);
  });
  canvas.addEventListener('click', (event) => {
    const i = pointer(event);
    if (i >= 0 && !(state.pinned && state.focus === i)) setFocus(i, true);
    else setFocus(-1, false);
  });
  canvas.tabIndex = 0;
  canvas.setAttribute('role', 'img');
  canvas.setAttribute('aria-label', `Карта друзей: ${model.people.length} друзей, ${model.edges.length / 2} линий общих друзей. Колёсико или +/− — масштаб, стрелки — сдвиг, 0 — показать всё.`);
  canvas.addEventListener('keydown', (event) => {
    const steps = {ArrowLeft: [60, 0], ArrowRight: [-60, 0], ArrowUp: [0, 60], ArrowDown: [0, -60]};
    if (event.key === '+' || event.key === '=') behaviour.scaleBy(selection, 1.4);
    else if (event.key === '-' || event.key === '_') behaviour.scaleBy(selection, 1 / 1.4);
    else if (event.key === '0') fit();
    else if (steps[event.key]) behaviour.translateBy(selection, steps[event.key][0] / view.transform.k, steps[event.key][1] / view.transform.k);
    else return;
    event.preventDefault();
  });
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') clear();
  });

  // The panel beside the map (circles, communities, bridges, the lonely, the unread, the changes)
  // is made once the first frame is on screen.
  let panel = null;

  // Search: any part of the name; the best match is focused, the others listed beside the map.
  const search = document.getElementById('search');
  const found = document.getElementById('found');
  const foundBox = document.getElementById('found-box');
  const list = document.getElementById('matches');
  const names = model.people.map((p) => p.name);
  function runSearch() {
    state.matches = findNames(names, search.value);
    const asked = search.value.trim() !== '';
    if (found) found.textContent = asked ? `найдено: ${state.matches.length}` : '';
    if (foundBox) {
      foundBox.hidden = !asked;
      if (asked) foundBox.open = true;
    }
    if (list) {
      list.replaceChildren(
        ...state.matches.slice(0, MAX_MATCH_BUTTONS).map((i) => {
          const item = document.createElement('li');
          const button = document.createElement('button');
          button.type = 'button';
          button.textContent = label(i);
          button.addEventListener('click', () => pick(i));
          item.append(button);
          return item;
        }),
      );
      if (state.matches.length > MAX_MATCH_BUTTONS) {
        const more = document.createElement('li');
        more.className = 'note';
        more.textContent = `и ещё ${state.matches.length - MAX_MATCH_BUTTONS}: уточните запрос`;
        list.append(more);
      }
    }
    if (state.matches.length) pick(state.matches[0]);
    else setFocus(-1, false);
    redraw();
  }
  if (search) {
    search.addEventListener('input', runSearch);
    search.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' && state.matches.length) pick(state.matches[0]);
    });
  }

  // The arrangement, the bundling (in the community order only) and the colours.
  const arrangement = document.getElementById('arrangement');
  const bundle = document.getElementById('bundle');
  const bundleField = document.getElementById('bundle-field');
  const colour = document.getElementById('colour');
  if (arrangement) arrangement.value = state.arrangement;
  function offerBundling() {
    if (!bundle) return;
    const offered = state.arrangement === 'communities';
    bundle.disabled = !offered;
    if (bundleField) {
      bundleField.classList.toggle('off', !offered);
      bundleField.title = offered ? 'Линии между сообществами сходятся в пучки' : 'Пучки линий — только в порядке по сообществам';
    }
  }
  function arrange() {
    const t0 = performance.now();
    state.arrangement = arrangement ? arrangement.value : 'body';
    offerBundling();
    state.bundle = state.arrangement === 'communities' && !!(bundle && bundle.checked);
    // Both orders' places were worked out at the start, for the choice of the first.
    state.positions = state.arrangement === 'communities' ? byCommunity : byBody;
    state.bundled = state.bundle ? bundledLines(model, state.positions, facts.pieces) : null;
    state.version++;
    timings.arrangeMs = performance.now() - t0;
    redraw();
  }
  offerBundling();
  if (arrangement) arrangement.addEventListener('change', arrange);
  if (bundle) bundle.addEventListener('change', arrange);
  if (colour) {
    colour.value = state.colour;
    colour.addEventListener('change', () => {
      state.colour = colour.value === 'community' ? 'community' : 'circle';
      redraw();
    });
  }

  const reset = document.getElementById('reset');
  if (reset) reset.addEventListener('click', fit);
  const clearButton = document.getElementById('clear');
  if (clearButton) clearButton.addEventListener('click', clear);
  const save = document.getElementById('save');
  if (save) save.addEventListener('click', () => savePicture(view, state, timings));

  // A narrow screen: the panel's parts start folded, and the map takes the width.
  if (panelEl && getComputedStyle(panelEl).position !== 'fixed') for (const d of panelEl.querySelectorAll('details')) d.open = false;
  layout();
  fit();
  state.moving = false;
  const drawStart = performance.now();
  view.draw(state);
  timings.firstDraw = performance.now();
  timings.drawMs = timings.firstDraw - drawStart;
  // Fitting the view asked for a draw and, later, one more at rest: this draw is both.
  cancelAnimationFrame(frame);
  frame = 0;
  clearTimeout(settleTimer);
  showFocus();
  window.addEventListener('resize', () => {
    layout();
    fit();
  });

  // What the first frame does not show waits for it to reach the screen: the panel, and the
  // folded member lists of the hidden sections.
  requestAnimationFrame(() =>
    setTimeout(() => {
      const panelStart = performance.now();
      panel = buildPanel(document, {
        model,
        facts,
        state,
        label,
        profileBase,
        pick,
        redraw,
        focusLost: (circle) => state.focus >= 0 && model.people[state.focus].circle === circle && setFocus(-1, false),
        timings,
      });
      timings.panelMs = performance.now() - panelStart;
      foldMemberLists(document);
      timings.ready = performance.now();
    }),
  );

  // For tests and for curious users in the console.
  Object.assign(api, {
    model,
    state,
    view,
    facts,
    latencies,
    screenOf: (i) => ({x: view.screenX(state, i), y: view.screenY(state, i)}),
    colourOf: (i) => view.colourOf(state, i),
    labels: () => view.labels.map((b) => ({...b})),
    captions: () => view.captionBoxes.map((b) => b && {...b}),
    label,
    fit,
  });
}

/** Without the details block, the profile address is taken from a profile link in the report's sections. */
function bodyProfileBase() {
  for (const a of document.querySelectorAll('#group5 a[href*="/profile.php?id="], #group6 a[href*="/profile.php?id="], #group1 a[href*="/profile.php?id="]')) {
    const href = a.getAttribute('href');
    const at = href.indexOf('/profile.php?id=');
    const base = href.slice(0, at + '/profile.php?id='.length);
    if (/^https?:\/\/[^\s"<>?#]+\/profile\.php\?id=$/i.test(base)) return base;
  }
  return '';
}

/** Saves the current view as a PNG at twice the screen's resolution. */
function savePicture(view, state, timings) {
  const t0 = performance.now();
  const picture = view.picture(state, 2 * (window.devicePixelRatio || 1));
  picture.toBlob((blob) => {
    if (!blob) return;
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = 'krugovid-map.png';
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    timings.saveMs = performance.now() - t0;
  }, 'image/png');
}

// The whole page has been read: the canvas and the details block stand before this point.
document.addEventListener('DOMContentLoaded', start);
