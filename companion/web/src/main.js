// The header page's script: defines what the report body calls, then, once the page has been
// read, builds the map from the body's data and wires up the controls.
import {select} from 'd3-selection';
import {zoom, zoomIdentity} from 'd3-zoom';
import {Person, readPeople, captionPlace} from './data.js';
import {buildModel} from './model.js';
import {bodyPositions, communityPositions, findCommunities, bundledLines} from './arrangement.js';
import {findNames} from './search.js';
import {MapView, keepLast} from './view.js';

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
  for (const id of ['mapbar', 'legend', 'matches']) {
    const el = document.getElementById(id);
    if (el) el.classList.toggle('hidden', n !== 0);
  }
}

function start() {
  const timings = {loadEvent: performance.now()};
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
  const model = buildModel({myName: typeof window.my_name === 'string' ? window.my_name : '', people: readPeople(window.persons, Person), captions});
  const circles = model.circles.length;
  const state = {
    version: 0,
    positions: bodyPositions(model),
    bundled: null,
    arrangement: 'body',
    bundle: false,
    focus: -1,
    pinned: false,
    matches: [],
    showCircle: new Array(circles).fill(true),
    showPoints: new Array(circles).fill(true),
    showLines: new Array(circles).fill(true),
    moving: false,
  };
  const view = new MapView(canvas, model, captionOf, ['legend', 'matches'].map((id) => document.getElementById(id)).filter(Boolean));
  let communities = null;
  const communitiesOf = () => {
    if (!communities) {
      const t0 = performance.now();
      communities = findCommunities(model);
      timings.communitiesMs = performance.now() - t0;
    }
    return communities;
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
      updateHint();
    });
  };

  const hint = document.getElementById('hint');
  function updateHint() {
    if (!hint) return;
    const f = state.focus;
    hint.textContent = f < 0 ? 'Наведите на точку или нажмите на неё, чтобы выделить общих друзей' : `${model.people[f].name}: общих друзей ${model.neighbours[f].length}${state.pinned ? ' (выбран, Esc — снять)' : ''}`;
  }

  function layout() {
    const box = document.getElementById('controls');
    const top = box ? box.getBoundingClientRect().height : 0;
    const width = Math.max(600, document.documentElement.clientWidth);
    const height = Math.max(500, window.innerHeight - top);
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

  // Search: any part of the name; the best match is focused, the others listed.
  const search = document.getElementById('search');
  const found = document.getElementById('found');
  const list = document.getElementById('matches');
  const names = model.people.map((p) => p.name);
  function focusMatch(i) {
    setFocus(i, true);
    reveal(i);
  }
  function runSearch() {
    state.matches = findNames(names, search.value);
    if (found) found.textContent = search.value.trim() ? `найдено: ${state.matches.length}` : '';
    if (list) {
      list.replaceChildren(
        ...state.matches.slice(0, MAX_MATCH_BUTTONS).map((i) => {
          const item = document.createElement('li');
          const button = document.createElement('button');
          button.type = 'button';
          button.textContent = model.people[i].name;
          button.addEventListener('click', () => focusMatch(i));
          item.append(button);
          return item;
        }),
      );
    }
    if (state.matches.length) focusMatch(state.matches[0]);
    else setFocus(-1, false);
    redraw();
  }
  if (search) {
    search.addEventListener('input', runSearch);
    search.addEventListener('keydown', (event) => {
      if (event.key === 'Enter' && state.matches.length) focusMatch(state.matches[0]);
    });
  }

  // The arrangement and the bundling.
  const arrangement = document.getElementById('arrangement');
  const bundle = document.getElementById('bundle');
  function arrange() {
    const t0 = performance.now();
    state.arrangement = arrangement ? arrangement.value : 'body';
    state.bundle = !!(bundle && bundle.checked);
    state.positions = state.arrangement === 'communities' ? communityPositions(model, communitiesOf()) : bodyPositions(model);
    state.bundled = state.bundle ? bundledLines(model, state.positions, communitiesOf()) : null;
    state.version++;
    timings.arrangeMs = performance.now() - t0;
    redraw();
  }
  if (arrangement) arrangement.addEventListener('change', arrange);
  if (bundle) bundle.addEventListener('change', arrange);

  // The legend: the circles with their counts and their toggles.
  const legend = document.querySelector('#legend tbody');
  if (legend) {
    model.circles.forEach((c, ci) => {
      const row = document.createElement('tr');
      const name = document.createElement('td');
      const swatch = document.createElement('span');
      swatch.className = 'swatch';
      swatch.style.background = c.color;
      const circleBox = document.createElement('input');
      circleBox.type = 'checkbox';
      circleBox.checked = true;
      circleBox.id = `circle${ci}`;
      const label = document.createElement('label');
      label.htmlFor = circleBox.id;
      label.append(swatch, c.label || `Круг ${ci + 1}`);
      name.append(circleBox, label);
      const count = document.createElement('td');
      count.className = 'count';
      count.textContent = String(c.members.length);
      row.append(name, count);
      for (const [key, what] of [['showPoints', 'точки'], ['showLines', 'линии']]) {
        const cell = document.createElement('td');
        const box = document.createElement('input');
        box.type = 'checkbox';
        box.checked = true;
        box.id = `${key === 'showPoints' ? 'points' : 'lines'}${ci}`;
        box.setAttribute('aria-label', `${c.label || `Круг ${ci + 1}`}: ${what}`);
        box.addEventListener('change', () => {
          state[key][ci] = box.checked;
          if (key === 'showPoints' && !box.checked && state.focus >= 0 && model.people[state.focus].circle === ci) setFocus(-1, false);
          redraw();
        });
        cell.append(box);
        row.append(cell);
      }
      circleBox.addEventListener('change', () => {
        state.showCircle[ci] = circleBox.checked;
        redraw();
      });
      legend.append(row);
    });
  }
  const reset = document.getElementById('reset');
  if (reset) reset.addEventListener('click', fit);
  const clearButton = document.getElementById('clear');
  if (clearButton) clearButton.addEventListener('click', clear);

  layout();
  fit();
  state.moving = false;
  view.draw(state);
  timings.firstDraw = performance.now();
  updateHint();
  window.addEventListener('resize', () => {
    layout();
    fit();
  });

  // For tests and for curious users in the console.
  Object.assign(api, {
    model,
    state,
    view,
    latencies,
    screenOf: (i) => ({x: view.screenX(state, i), y: view.screenY(state, i)}),
    labels: () => view.labels.map((b) => ({...b})),
    communities: communitiesOf,
    fit,
  });
}

window.addEventListener('load', start);
