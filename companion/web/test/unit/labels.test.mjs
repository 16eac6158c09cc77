import {test} from 'node:test';
import assert from 'node:assert/strict';
import {placeLabels, placeCaptions} from '../../src/labels.js';
import {seededRandom} from '../../src/random.js';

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

/** Whether a box comes within `gap` of a ring's line, where its points stand. */
function touchesRing(box, ring, gap) {
  // The box's nearest and farthest distances from the centre.
  const dx = Math.max(box.x - ring.x, 0, ring.x - box.x - box.w);
  const dy = Math.max(box.y - ring.y, 0, ring.y - box.y - box.h);
  const near = Math.hypot(dx, dy);
  const far = Math.max(...[[box.x, box.y], [box.x + box.w, box.y], [box.x, box.y + box.h], [box.x + box.w, box.y + box.h]].map(([x, y]) => Math.hypot(x - ring.x, y - ring.y)));
  return near < ring.r + gap - 1e-6 && far > ring.r - gap + 1e-6;
}

test('captions stand just outside their rings, clear of every ring and of each other, at the top when it is in view', () => {
  const sizes = [{w: 80, h: 18}, {w: 100, h: 18}, {w: 110, h: 18}, {w: 70, h: 18}];
  const gap = 6;
  const views = [
    // [what, scale, centre x, centre y, view width, view height]
    ['the whole map', 1, 500, 520, 1000, 1000],
    ['zoomed on the top right', 3, 200, 1400, 1000, 800],
    ['zoomed far in on the right', 8, -2500, 500, 1000, 800],
    ['a phone', 0.55, 190, 300, 380, 600],
  ];
  for (const [what, k, x, y, width, height] of views) {
    const rings = [70, 220, 370, 520].map((r) => ({x, y, r: r * k}));
    const boxes = placeCaptions(rings, sizes, {width, height, gap});
    const placed = boxes.filter(Boolean);
    assert.ok(placed.length >= 1, `${what}: no caption placed`);
    boxes.forEach((b, i) => {
      if (!b) return;
      assert.ok(b.x >= 0 && b.y >= 0 && b.x + b.w <= width && b.y + b.h <= height, `${what}: caption ${i} leaves the view`);
      rings.forEach((ring, j) => assert.ok(!touchesRing(b, ring, gap), `${what}: caption ${i} lies on ring ${j}`));
      boxes.forEach((o, j) => assert.ok(j === i || !o || !overlap(b, o), `${what}: captions ${i} and ${j} overlap`));
    });
    // Where a ring shows whole, its caption is centred above its top.
    rings.forEach((ring, i) => {
      if (ring.y - ring.r - gap - 18 < 0 || ring.x - ring.r < 0 || ring.x + ring.r > width) return;
      assert.ok(Math.abs(boxes[i].x + boxes[i].w / 2 - ring.x) < 1e-9 && boxes[i].y + boxes[i].h <= ring.y - ring.r - gap + 1e-9, `${what}: caption ${i} is not at the top`);
    });
  }
});

test('a hidden ring has no caption, nor has a ring out of view, nor one whose caption would cover the next ring', () => {
  const sizes = [{w: 80, h: 18}, {w: 80, h: 18}];
  assert.deepEqual(placeCaptions([null, {x: 500, y: 500, r: 100}], sizes, {width: 1000, height: 1000, gap: 6}).map(Boolean), [false, true]);
  // Zoomed into the middle of a ring: neither ring passes through the view.
  assert.deepEqual(placeCaptions([{x: 500, y: 500, r: 5000}, {x: 500, y: 500, r: 9000}], sizes, {width: 1000, height: 800, gap: 6}), [null, null]);
  // Rings 20 px apart leave no room for the inner one's caption round it, nor inside a ring that small.
  assert.deepEqual(placeCaptions([{x: 500, y: 500, r: 40}, {x: 500, y: 500, r: 60}], sizes, {width: 1000, height: 1000, gap: 6}).map(Boolean), [false, true]);
});

test('where the rings stand too close for a caption between them, it goes just inside its ring, at the top', () => {
  const sizes = [{w: 80, h: 18}, {w: 100, h: 18}];
  const gap = 6;
  const rings = [{x: 500, y: 500, r: 100}, {x: 500, y: 500, r: 120}];
  const [inner, outer] = placeCaptions(rings, sizes, {width: 1000, height: 1000, gap});
  assert.ok(inner && outer);
  assert.ok(Math.abs(inner.x + inner.w / 2 - 500) < 1e-9 && inner.y + inner.h < 500, `not at the top inside: ${JSON.stringify(inner)}`);
  rings.forEach((ring, j) => assert.ok(!touchesRing(inner, ring, gap), `the inner caption lies on ring ${j}`));
  assert.ok(outer.y + outer.h <= 500 - 120 - gap + 1e-9, 'the outer caption is not above its ring');
});
