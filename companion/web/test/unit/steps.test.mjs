import {test} from 'node:test';
import assert from 'node:assert/strict';
import {buildModel} from '../../src/model.js';
import {ringOrders, stepAlong, stepAcross} from '../../src/steps.js';

// Three rings round (600, 650): radii 70, 220 and 520 (the third circle has nobody).
const captions = [
  {left: 550, top: 550, text: 'Кафедра'},
  {left: 550, top: 400, text: 'Факультет'},
  {left: 550, top: 250, text: 'Университет'},
  {left: 550, top: 100, text: 'Друзья'},
];
const at = (r, degrees) => [600 + r * Math.cos((degrees * Math.PI) / 180), 650 + r * Math.sin((degrees * Math.PI) / 180)];
// Angles on screen (y down): -90 is the top, 0 the right, 90 the bottom.
const spots = [
  [70, 90], [70, -90], [70, 0], // inner ring: bottom, top, right
  [220, -80], [220, 100], [220, 175], [220, -100], // second ring
  [520, 45], // outer ring
];
const people = spots.map(([r, d], i) => {
  const [x, y] = at(r, d);
  return {name: 'P' + i, id: String(i), x, y, tr: false, friends: []};
});
const model = buildModel({people, captions});
const places = Float64Array.from(people.flatMap((p) => [p.x, p.y]));
const orders = ringOrders(model, places);

test('each ring runs clockwise from the top', () => {
  assert.deepEqual(orders.rings, [[1, 2, 0], [3, 4, 5, 6], [], [7]]);
});

test('stepping along a ring goes clockwise forward, back the other way, round past either end', () => {
  const cases = [
    [1, 1, 2], [2, 1, 0], [0, 1, 1], [1, -1, 0], [6, -1, 5], [6, 1, 3], [3, -1, 6], [3, 2, 5], [7, 1, 7],
  ];
  for (const [from, step, to] of cases) assert.equal(stepAlong(orders, model, from, step), to, `${from} by ${step}`);
});

test('stepping across goes to the friend at the nearest angle on the next ring shown, passing over empty and hidden ones', () => {
  const all = () => true;
  const cases = [
    // from, direction, rings shown, to
    [1, 1, all, 3], // the top: -80 and -100 are both 10 off; the one clockwise
    [0, 1, all, 4], // bottom: 100
    [2, 1, all, 3], // right (0): -80 is 80 off, 100 is 100 off
    [4, -1, all, 0],
    [5, 1, all, 7], // the third ring is empty: on to the outer
    [7, -1, all, 4], // 45: 100 is 55 off, -80 is 125 off
    [7, 1, all, 7], // nothing further out
    [0, -1, all, 0],
    [2, 1, (c) => c !== 1, 7], // the second ring hidden
    [-1, 1, all, 1], // from nowhere: the top of the innermost ring
    [-1, 1, (c) => c > 0, 3],
  ];
  for (const [from, dir, shown, to] of cases) assert.equal(stepAcross(orders, model, from, dir, shown), to, `${from} ${dir > 0 ? 'out' : 'in'}`);
});
