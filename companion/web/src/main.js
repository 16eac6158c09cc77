// The header page's script: defines what the report body calls, then, once the page has been
// read, builds the map from the body's data (and the details block, when the report has one)
// and wires up the controls. The map's state lives in one store (state.js): the controls, the
// panel and the view read it, and change it only through its update functions.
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
import {createState} from './state.js';
import {ringOrders, stepAlong, stepAcross} from './steps.js';
import {pictureName, pictureTitle, pictureLegend} from './picture.js';

// The body's data script runs `my_name = ...; persons = {...}` with `new Person(...)`.
window.Person = Person;
window.my_name = '';
window.persons = {};

const BLOCKS = 7;
const MAX_MATCH_BUTTONS = 12;

/** Shows block n of the report (0: the map); the style sheet shows and hides by the body's mark. */
function show(n) {
  document.body.dataset.block = String(n);
  for (let i = 0; i < BLOCKS; ++i) {
    const button = document.getElementById('show' + i);
    if (!button) continue;
    button.className = i === n ? 'active' : '';
    button.setAttribute('aria-pressed', String(i === n));
  }
}

/**
 * A toolbar that is one Tab stop: the arrow keys move between `items` (Left, Right, Home, End),
 * and Tab leaves for what follows. `current` is the item Tab lands on at first.
 */
function roving(toolbar, items, current = items[0]) {
  if (!toolbar || !items.length) return;
  const usable = () => items.filter((el) => !el.disabled && el.offsetParent !== null);
  const make = (el) => items.forEach((item) => (item.tabIndex = item === el ? 0 : -1));
  make(current);
  for (const el of items) el.addEventListener('focus', () => make(el));
  toolbar.addEventListener('keydown', (event) => {
    const list = usable();
    const at = list.indexOf(event.target);
    if (at < 0 || event.altKey || event.ctrlKey || event.metaKey) return;
    const to = {ArrowRight: at + 1, ArrowLeft: at - 1, Home: 0, End: list.length - 1}[event.key];
    if (to === undefined) return;
    event.preventDefault();
    list[(to + list.length) % list.length].focus();
  });
}

function start() {
  // ready: 0 until what waits for the first frame (the panel, the names, the density of the
  // lines, the folded lists) is made. firstDraw: the first frame on screen; namesDrawn and
  // densityDrawn: the friends' names and the lines' density drawn into it, a frame or more later.
  const timings = {started: performance.now(), ready: 0, densityDrawn: 0};
  const api = {timings, show};
  window.krugovid = api;
  const who = document.getElementById('who');
  const myName = typeof window.my_name === 'string' ? window.my_name : '';
  if (who) who.textContent = myName;
  const blockButtons = [];
  for (let i = 0; i < BLOCKS; ++i) {
    const button = document.getElementById('show' + i);
    if (!button) continue;
    blockButtons.push(button);
    button.addEventListener('click', () => {
      show(i);
      closeMenu();
    });
  }
  show(0);
  roving(document.getElementById('blocks'), blockButtons);
  const controls = document.getElementById('controls');
  const menu = document.getElementById('menu');
  function closeMenu() {
    if (!controls || !menu) return;
    controls.classList.remove('open');
    menu.setAttribute('aria-expanded', 'false');
  }
  if (menu) {
    menu.addEventListener('click', () => {
      const open = controls.classList.toggle('open');
      menu.setAttribute('aria-expanded', String(open));
    });
  }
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
  const model = buildModel({myName, people: readPeople(window.persons, Person), captions});
  timings.modelMs = performance.now() - timings.started;
  const factsStart = performance.now();
  const facts = mapFacts(model, detailsText(document));
  timings.factsMs = performance.now() - factsStart;
  const {details, communities} = facts;

  // The community order is the default where it makes the lines a quarter shorter.
  const orderStart = performance.now();
  const byBody = bodyPositions(model);
  const byCommunity = communityPositions(model, communities.of, facts.pieces);
  const initial = defaultArrangement(totalLineLength(model, byBody), totalLineLength(model, byCommunity));
  timings.orderMs = performance.now() - orderStart;

  // Redraws wait for the next frame; the time from the request (an input's own time, when it
  // gives one) to the finished draw is kept.
  let frame = 0;
  let asked = 0;
  let since = null;
  const latencies = [];
  const store = createState({circles: model.circles.length, positions: initial === 'communities' ? byCommunity : byBody, arrangement: initial}, () => redraw());
  const {state} = store;
  const view = new MapView(canvas, model, facts, captionOf);
  function redraw() {
    if (frame) return;
    asked = since ?? performance.now();
    since = null;
    frame = requestAnimationFrame(() => {
      frame = 0;
      view.draw(state);
      keepLast(latencies, performance.now() - asked);
      timings.lastDraw = performance.now();
      showFocus();
    });
  }

  const profileBase = (details && details.profileBase) || bodyProfileBase();
  const cardEl = document.getElementById('card');
  const card = cardEl ? new FriendCard(cardEl, {model, details, communities, profileBase}) : null;

  // Same-named friends are told apart by faculty, department, university, community, circle or
  // the number of mutual friends.
  const value = (field) => (i) => (details ? details[field][i] : '');
  const communityName = (i) => (communities.of[i] >= 0 ? communities.list[communities.of[i]].name : '');
  const circleName = (i) => model.circles[model.people[i].circle].label;
  const mutual = (i) => `общих друзей: ${model.neighbours[i].length}`;
  const apart = tellApart(model.people.map((p) => p.name), [value('faculty'), value('department'), value('university'), communityName, circleName, mutual], model.people.map((p) => p.id));
  const label = (i) => {
    const qualifier = apart(i);
    return qualifier ? `${model.people[i].name} — ${qualifier}` : model.people[i].name;
  };

  const hint = document.getElementById('hint');
  const idleHint = 'Наведите на точку или нажмите на неё; на карте стрелки ведут от друга к другу, Enter закрепляет, Esc снимает';
  let arcHint = '';
  function showFocus() {
    const f = state.focus;
    if (hint) {
      hint.textContent =
        f >= 0 ? `${model.people[f].name}: общих друзей ${model.neighbours[f].length}${state.pinned ? ' (выбран, Esc — снять)' : ''}` : arcHint || idleHint;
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

  // The map first, then the panel: the panel beside the map on a wide screen, below it on a narrow one.
  const panelEl = document.getElementById('panel');
  if (panelEl) area.after(panelEl);
  function layout() {
    // Below a toolbar that stays on screen.
    const top = controls && getComputedStyle(controls).position === 'sticky' ? controls.getBoundingClientRect().height : 0;
    const beside = panelEl && getComputedStyle(panelEl).position === 'fixed';
    if (beside) panelEl.style.top = top + 'px';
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
    .on('start', () => store.setMoving(true))
    .on('zoom', (event) => {
      view.transform = {k: event.transform.k, x: event.transform.x, y: event.transform.y};
      redraw();
      settle();
    })
    .on('end', () => settle());
  let settleTimer = 0;
  function settle() {
    clearTimeout(settleTimer);
    settleTimer = setTimeout(() => store.setMoving(false), 120);
  }
  const selection = select(canvas);
  selection.call(behaviour).on('dblclick.zoom', null);
  function fit() {
    const t = view.fitTransform();
    behaviour.scaleExtent([t.k / 2, Math.max(40, t.k * 60)]);
    selection.call(behaviour.transform, zoomIdentity.translate(t.x, t.y).scale(t.k));
  }

  let panel = null;
  function clear() {
    store.setMatches([]);
    if (panel) panel.setCommunity(-1, false);
    else store.setCommunity(-1);
    store.setFocus(-1);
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
    store.setFocus(i, true);
    reveal(i);
  }

  const pointer = (event) => {
    const box = canvas.getBoundingClientRect();
    return [event.clientX - box.left, event.clientY - box.top];
  };
  // Pointing at a community's arc (in the community order) names it and lights it.
  let arcLit = -1;
  function pointArc(c) {
    if (c === arcLit) return;
    arcLit = c;
    arcHint = c >= 0 ? `${communities.list[c].name}: ${communities.list[c].members.length}` : '';
    if (panel) panel.pointAt(c);
    else store.setCommunity(c);
    showFocus();
  }
  canvas.addEventListener('pointermove', (event) => {
    if (state.pinned || event.buttons) return;
    const [x, y] = pointer(event);
    const i = view.personAt(state, x, y);
    if (i !== state.focus) {
      since = event.timeStamp;
      store.setFocus(i);
    }
    pointArc(i < 0 ? view.arcAt(state, x, y) : -1);
  });
  canvas.addEventListener('pointerleave', () => {
    if (!state.pinned && state.focus >= 0) store.setFocus(-1);
    pointArc(-1);
  });
  canvas.addEventListener('click', (event) => {
    const i = view.personAt(state, ...pointer(event));
    if (i >= 0 && !(state.pinned && state.focus === i)) store.setFocus(i, true);
    else store.setFocus(-1);
  });

  // The keyboard on the map: the arrows step from friend to friend round a ring (Left, Right)
  // and from ring to ring (Up: out, Down: in), Enter pins the card, Shift and an arrow pan,
  // + and − zoom, 0 fits.
  canvas.tabIndex = 0;
  canvas.setAttribute('role', 'application');
  canvas.setAttribute('aria-roledescription', 'карта друзей');
  canvas.setAttribute('aria-label', `Карта друзей: ${model.people.length} друзей, ${model.edges.length / 2} линий общих друзей. Стрелки влево и вправо — соседний друг на круге, вверх и вниз — соседний круг, Enter — закрепить, Esc — снять. Shift со стрелками — сдвиг, + и − — масштаб, 0 — показать всё.`);
  let orders = null;
  const ringsOf = () => (orders && orders.positions === state.positions ? orders : (orders = {positions: state.positions, ...ringOrders(model, state.positions)}));
  const shownRing = (c) => state.showPoints[c];
  function step(to) {
    if (to < 0 || to === state.focus) return;
    store.setFocus(to, false);
    reveal(to);
  }
  canvas.addEventListener('keydown', (event) => {
    const pans = {ArrowLeft: [60, 0], ArrowRight: [-60, 0], ArrowUp: [0, 60], ArrowDown: [0, -60]};
    const f = state.focus;
    if (event.key === '+' || event.key === '=') behaviour.scaleBy(selection, 1.4);
    else if (event.key === '-' || event.key === '_') behaviour.scaleBy(selection, 1 / 1.4);
    else if (event.key === '0') fit();
    else if (pans[event.key] && event.shiftKey) behaviour.translateBy(selection, pans[event.key][0] / view.transform.k, pans[event.key][1] / view.transform.k);
    else if (event.key === 'ArrowLeft' || event.key === 'ArrowRight') {
      const move = event.key === 'ArrowRight' ? 1 : -1;
      step(f >= 0 && shownRing(model.people[f].circle) ? stepAlong(ringsOf(), model, f, move) : stepAcross(ringsOf(), model, -1, 1, shownRing));
    } else if (event.key === 'ArrowUp' || event.key === 'ArrowDown') {
      step(stepAcross(ringsOf(), model, f, event.key === 'ArrowUp' ? 1 : -1, shownRing));
    } else if (event.key === 'Enter' && f >= 0) store.setFocus(f, !state.pinned);
    else return;
    event.preventDefault();
  });
  canvas.addEventListener('blur', () => !state.pinned && state.focus >= 0 && store.setFocus(-1));
  document.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') clear();
  });

  // Search: every word of the query in the name, in any order, or in the faculty and department;
  // the best match is focused, the others listed beside the map.
  const search = document.getElementById('search');
  const found = document.getElementById('found');
  const foundBox = document.getElementById('found-box');
  const list = document.getElementById('matches');
  const names = model.people.map((p) => p.name);
  const about = details ? (i) => `${details.faculty[i]} ${details.department[i]} ${details.university[i]}` : () => '';
  function runSearch() {
    store.setMatches(findNames(names, search.value, about));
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
    else store.setFocus(-1);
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
    const chosen = arrangement && arrangement.value === 'communities' ? 'communities' : 'body';
    const positions = chosen === 'communities' ? byCommunity : byBody;
    // Both orders' places were worked out at the start, for the choice of the first.
    const bundled = chosen === 'communities' && bundle && bundle.checked ? bundledLines(model, positions, facts.pieces) : null;
    store.setArrangement(chosen, positions, bundled);
    offerBundling();
    timings.arrangeMs = performance.now() - t0;
  }
  offerBundling();
  if (arrangement) arrangement.addEventListener('change', arrange);
  if (bundle) bundle.addEventListener('change', arrange);
  if (colour) {
    colour.value = state.colour;
    colour.addEventListener('change', () => store.setColour(colour.value));
  }

  const reset = document.getElementById('reset');
  if (reset) reset.addEventListener('click', fit);
  const clearButton = document.getElementById('clear');
  if (clearButton) clearButton.addEventListener('click', clear);
  const save = document.getElementById('save');
  const picture = () =>
    view.picture(state, 2 * (window.devicePixelRatio || 1), {title: pictureTitle(myName, model.people.length, new Date()), legend: pictureLegend(model, facts, state)});
  if (save) save.addEventListener('click', () => savePicture(picture(), pictureName(new Date()), timings));
  roving(document.getElementById('mapview'), [arrangement, colour, bundle, reset, clearButton, save].filter(Boolean));

  // A narrow screen: the panel's parts start folded, and the map takes the width.
  if (panelEl && getComputedStyle(panelEl).position !== 'fixed') for (const d of panelEl.querySelectorAll('details')) d.open = false;
  layout();
  fit();
  store.setMoving(false);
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

  // What the first frame does not show follows, each in a task of its own after a frame: the
  // panel and the friends' names; the lines' density; the folded member lists of the hidden
  // sections.
  const afterFrame = (fn) => requestAnimationFrame(() => setTimeout(fn));
  const drawNow = () => {
    cancelAnimationFrame(frame);
    frame = 0;
    view.draw(state);
    showFocus();
  };
  afterFrame(() => {
    const panelStart = performance.now();
    panel = buildPanel(document, {
      model,
      facts,
      store,
      label,
      profileBase,
      pick,
      focusLost: (circle) => state.focus >= 0 && model.people[state.focus].circle === circle && store.setFocus(-1),
      timings,
    });
    timings.panelMs = performance.now() - panelStart;
    view.showNames();
    drawNow();
    timings.namesDrawn = performance.now();
    afterFrame(() => {
      const densityStart = performance.now();
      view.showDensity();
      drawNow();
      timings.densityDrawn = performance.now();
      timings.densityMs = timings.densityDrawn - densityStart;
      foldMemberLists(document);
      timings.ready = performance.now();
    });
  });

  // For tests and for curious users in the console.
  Object.assign(api, {
    model,
    state,
    store,
    view,
    facts,
    latencies,
    screenOf: (i) => ({x: view.screenX(state, i), y: view.screenY(state, i)}),
    colourOf: (i) => view.colourOf(state, i),
    labels: () => view.labels.map((b) => ({...b})),
    captions: () => view.captionBoxes.map((b) => b && {...b}),
    arcNames: () => view.arcNames.map((b) => ({...b})),
    label,
    fit,
    picture,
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

/** Saves a picture (a canvas) as a PNG file of the given name. */
function savePicture(picture, name, timings) {
  const t0 = performance.now();
  picture.toBlob((blob) => {
    if (!blob) return;
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    timings.saveMs = performance.now() - t0;
  }, 'image/png');
}

// The whole page has been read: the canvas and the details block stand before this point.
document.addEventListener('DOMContentLoaded', start);
