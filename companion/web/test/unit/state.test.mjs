import {test} from 'node:test';
import assert from 'node:assert/strict';
import {createState} from '../../src/state.js';

const make = () => {
  const told = [];
  const store = createState({circles: 4, positions: new Float64Array(4), arrangement: 'body'}, (keys) => told.push(keys.join()));
  return {store, told, state: store.state};
};

test('only the update functions change the state; assignments and list changes from outside throw', () => {
  const {state} = make();
  for (const change of [() => (state.focus = 3), () => (state.community = 1), () => (state.showPoints[0] = false), () => state.matches.push(1), () => (state.extra = 1)]) {
    assert.throws(change, TypeError);
  }
  assert.deepEqual([state.focus, state.community, state.showPoints[0], state.matches.length], [-1, -1, true, 0]);
});

test('each update that changes something is told once, with what changed; the rest are not', () => {
  const {store, told, state} = make();
  const cases = [
    [() => store.setFocus(5, true), 'focus,pinned', [5, true]],
    [() => store.setFocus(5, true), null, [5, true]],
    [() => store.setFocus(-1, true), 'focus,pinned', [-1, false]],
    [() => store.setCommunity(2), 'community', [-1, false]],
    [() => store.setShown('showLines', 3, false), 'showLines', [-1, false]],
    [() => store.setShown('showLines', 3, false), null, [-1, false]],
    [() => store.setShown('nonsense', 0, false), null, [-1, false]],
    [() => store.setMatches([]), null, [-1, false]],
    [() => store.setMatches([4, 1]), 'matches', [-1, false]],
    [() => store.setColour('community'), 'colour', [-1, false]],
    [() => store.setColour('anything else'), 'colour', [-1, false]],
  ];
  for (const [update, expected, focus] of cases) {
    const before = told.length;
    update();
    assert.equal(told.length - before, expected ? 1 : 0, String(update));
    if (expected) assert.equal(told.at(-1), expected, String(update));
    assert.deepEqual([state.focus, state.pinned], focus);
  }
  assert.deepEqual([state.community, state.showLines, state.matches, state.colour], [2, [true, true, true, false], [4, 1], 'circle']);
});

test('a new order counts as a new version of the places; the same order again does not', () => {
  const {store, state} = make();
  const places = new Float64Array(4);
  const bundled = {offsets: new Uint32Array(1), points: new Float32Array(0)};
  assert.equal(store.setArrangement('communities', places, bundled), true);
  assert.deepEqual([state.version, state.arrangement, state.positions, state.bundle], [1, 'communities', places, true]);
  assert.equal(store.setArrangement('communities', places, bundled), false);
  store.setArrangement('communities', places, null);
  assert.deepEqual([state.version, state.bundle], [2, false]);
});
