import {test} from 'node:test';
import assert from 'node:assert/strict';
import {placeLabels} from '../../src/labels.js';
import {seededRandom} from '../../src/arrangement.js';

const overlap = (a, b) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

function crowd(seed, count, spread) {
  const rand = seededRandom(seed);
  return Array.from({length: count}, (_, key) => ({key, x: rand() * spread, y: rand() * spread, w: 20 + rand() * 80, h: 12, left: rand() < 0.5}));
}

test('no two placed names overlap, none leaves the area, none covers an obstacle', () => {
  const obstacles = [{x: 100, y: 100, w: 80, h: 40}];
  for (const seed of [1, 2, 3, 4, 5]) {
    const placed = placeLabels(crowd(seed, 600, 400), {width: 400, height: 400, obstacles});
    assert.ok(placed.length > 20, `seed ${seed}: only ${placed.length} placed`);
    for (let a = 0; a < placed.length; a++) {
      const b = placed[a];
      assert.ok(b.x >= 0 && b.y >= 0 && b.x + b.w <= 400 && b.y + b.h <= 400, `seed ${seed}: ${JSON.stringify(b)} leaves the area`);
      assert.ok(!overlap(b, obstacles[0]), `seed ${seed}: ${b.key} covers the obstacle`);
      for (let c = a + 1; c < placed.length; c++) assert.ok(!overlap(b, placed[c]), `seed ${seed}: ${b.key} and ${placed[c].key} overlap`);
    }
  }
});

test('more names fit as the view zooms in', () => {
  const people = crowd(9, 400, 300);
  const at = (k) => placeLabels(people.map((p) => ({...p, x: p.x * k, y: p.y * k})), {width: 300 * k, height: 300 * k}).length;
  const counts = [1, 2, 4].map(at);
  assert.ok(counts[0] < counts[1] && counts[1] < counts[2], `names placed at zoom 1, 2, 4: ${counts}`);
});

test('each name goes on its own side when free, else the other side, else nowhere', () => {
  const gap = 6;
  const cases = [
    // [what else stands there, expected side of the name of a point at (200, 50)]
    ['nothing', [], 'left'],
    ['a box on the left', [{x: 150, y: 40, w: 40, h: 20}], 'right'],
    ['boxes on both sides', [{x: 150, y: 40, w: 40, h: 20}, {x: 210, y: 40, w: 40, h: 20}], 'none'],
  ];
  for (const [what, obstacles, side] of cases) {
    const placed = placeLabels([{key: 'a', x: 200, y: 50, w: 30, h: 12, left: true}], {width: 400, height: 100, gap, obstacles});
    assert.equal(placed.length ? (placed[0].left ? 'left' : 'right') : 'none', side, what);
    if (placed.length) assert.equal(placed[0].x, side === 'left' ? 200 - gap - 30 : 200 + gap, what);
  }
});

test('earlier names win a contested place', () => {
  // Too near the left edge for a name on the left: both want the same place on the right.
  const a = {key: 'first', x: 100, y: 50, w: 100, h: 12, left: false};
  const b = {key: 'second', x: 102, y: 52, w: 100, h: 12, left: false};
  assert.deepEqual(placeLabels([a, b], {width: 220, height: 100}).map((p) => p.key), ['first']);
  assert.deepEqual(placeLabels([b, a], {width: 220, height: 100}).map((p) => p.key), ['second']);
});

test('the focused friend’s name is placed even over obstacles, and the others keep clear of it', () => {
  const obstacles = [{x: 150, y: 40, w: 40, h: 20}];
  const focused = {key: 'focus', x: 200, y: 50, w: 30, h: 12, left: true, force: true};
  const other = {key: 'other', x: 200, y: 52, w: 30, h: 12, left: true};
  const placed = placeLabels([focused, other], {width: 400, height: 100, obstacles});
  assert.deepEqual(placed.map((b) => [b.key, b.left]), [['focus', true], ['other', false]]);
  assert.deepEqual(placeLabels([{...focused, force: false}], {width: 400, height: 100, obstacles}).map((b) => b.left), [false]);
});
