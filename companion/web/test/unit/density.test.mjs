import {test} from 'node:test';
import assert from 'node:assert/strict';
import {addSegment, clipSegment, shadeCurve, inkOf, shade} from '../../src/density.js';
import {seededRandom} from '../../src/random.js';

const sum = (a) => a.reduce((s, v) => s + v, 0);

test('a segment adds its length, clipped to the area, and nothing outside it', () => {
  const W = 50;
  const H = 40;
  const cases = [
    // [what, segment, length expected inside]
    ['horizontal', [5, 10, 35, 10], 30],
    ['vertical', [20, 5, 20, 30], 25],
    ['diagonal', [5, 5, 35, 35], Math.hypot(30, 30)],
    ['steep', [10, 2, 14, 36], Math.hypot(4, 34)],
    ['leaves on the right', [40, 20, 90, 20], 50 - 1.001 - 40],
    ['wholly outside', [-30, -5, -1, -20], 0],
    ['across, both ends outside', [-10, 20, 80, 20], 50 - 1.001],
  ];
  for (const [what, [x0, y0, x1, y1], length] of cases) {
    const acc = new Float32Array(W * H);
    addSegment(acc, W, H, x0, y0, x1, y1);
    assert.equal(acc.length, W * H);
    assert.ok(acc.every((v) => Number.isFinite(v) && v >= 0), what);
    // Each step adds its length; the first and last steps may add up to one step more.
    assert.ok(Math.abs(sum(acc) - length) <= 1.5, `${what}: ${sum(acc)} for ${length}`);
  }
});

test('segments of every direction, ending on the edges or beyond them, keep all their length inside', () => {
  const W = 64;
  const H = 48;
  const rand = seededRandom(11);
  // Ends drawn from the area's corners, its edges and well outside it, so that clipping lands on 0 and on the far edges.
  const spot = (size) => [0, size - 1.001, size, -20, size + 20, rand() * size, rand() * size][Math.floor(rand() * 7)];
  for (let n = 0; n < 2000; n++) {
    const [x0, y0, x1, y1] = [spot(W), spot(H), spot(W), spot(H)];
    const acc = new Float32Array(W * H);
    addSegment(acc, W, H, x0, y0, x1, y1);
    const t = clipSegment(x0, y0, x1, y1, W - 1.001, H - 1.001);
    const length = t ? (t[1] - t[0]) * Math.hypot(x1 - x0, y1 - y0) : 0;
    const unit = Math.max(1, Math.SQRT2);
    assert.ok(Math.abs(sum(acc) - length) <= 1.5 * unit, `(${x0}, ${y0})-(${x1}, ${y1}): ${sum(acc)} for ${length}`);
  }
});

test('the disc’s median pixel stays light, denser pixels get darker, and empty ones stay blank', () => {
  // A crowded density field: a dozen lines or so over every pixel, a few pixels dense.
  const acc = new Float32Array(10000);
  for (let i = 0; i < acc.length; i++) acc[i] = i % 10 === 0 ? 1000 : 5 + 3 * (i % 7);
  const curve = shadeCurve(acc, () => true, {medianInk: 0.045, fullInk: 0.9, sample: 1});
  const sorted = [...acc].sort((a, b) => a - b);
  const median = sorted[sorted.length >> 1];
  assert.ok(inkOf(curve, median) <= 0.045 + 1e-9, `median ink ${inkOf(curve, median)}`);
  assert.ok(inkOf(curve, 1000) > 0.5, `dense ink ${inkOf(curve, 1000)}`);
  assert.equal(inkOf(curve, 0), 0);
  let last = 0;
  for (const d of [0.5, 1, 2, 4, 7, 50, 200, 1000, 5000]) {
    const ink = inkOf(curve, d);
    assert.ok(ink >= last && ink <= 0.9, `ink ${ink} at ${d}`);
    last = ink;
  }
  const image = {data: new Uint8ClampedArray(acc.length * 4)};
  shade(acc, image, curve, [255, 255, 255], [54, 99, 142]);
  const grey = (i) => 255 - image.data[4 * i];
  const levels = [...acc.keys()].map(grey).sort((a, b) => a - b);
  assert.ok(levels[levels.length >> 1] <= 16, `median pixel ${levels[levels.length >> 1]} levels off the background`);
});

test('a lone line on an empty map shows plainly', () => {
  const W = 100;
  const acc = new Float32Array(W * W);
  addSegment(acc, W, W, 10, 50, 90, 50);
  const curve = shadeCurve(acc, () => true, {sample: 1});
  assert.ok(inkOf(curve, acc[50 * W + 50]) > 0.2, `ink ${inkOf(curve, acc[50 * W + 50])}`);
});

test('where the view resolves single lines, each shows, and crossings are darker but not all there is', () => {
  // A zoomed-in view: random lines, most lit pixels crossed by one or two of them.
  const W = 300;
  const acc = new Float32Array(W * W);
  const rand = seededRandom(3);
  for (let n = 0; n < 150; n++) addSegment(acc, W, W, rand() * W, rand() * W, rand() * W, rand() * W);
  const curve = shadeCurve(acc, () => true, {sample: 1, zoom: 4});
  const one = inkOf(curve, 1);
  const three = inkOf(curve, 3);
  // A pixel a line covers alone shows (16 grey levels of the line colour's 201), a crossing of three is darker.
  assert.ok(one * 201 >= 16, `one line: ink ${one}`);
  assert.ok(three > one && three < 4 * one, `one line ${one}, three ${three}`);
  // Along a line the shade stays even: each column's ink across the line varies little.
  const line = new Float32Array(W * W);
  addSegment(line, W, W, 10, 40.3, 290, 160.7);
  const sums = [];
  for (let x = 20; x < 280; x++) {
    let sum = 0;
    for (let y = 0; y < W; y++) if (line[y * W + x] > 0) sum += inkOf(curve, line[y * W + x]);
    sums.push(sum);
  }
  assert.ok(Math.min(...sums) > 0.8 * Math.max(...sums), `column ink from ${Math.min(...sums)} to ${Math.max(...sums)}`);
});

test('the shaded image is each pixel’s own shade, within rounding, whatever the densities', () => {
  const rand = seededRandom(5);
  const acc = new Float32Array(40000);
  // Empty pixels, single lines, crowds, and a few very dense ones.
  for (let i = 0; i < acc.length; i++) acc[i] = rand() < 0.3 ? 0 : rand() < 0.5 ? rand() * 3 : rand() < 0.99 ? rand() * 300 : 500 + rand() * 5000;
  for (const zoom of [1, 4]) {
    const curve = shadeCurve(acc, (i) => i % 3 !== 0, {zoom});
    const image = {data: new Uint8ClampedArray(acc.length * 4)};
    shade(acc, image, curve, [255, 255, 255], [54, 99, 142]);
    let worst = 0;
    for (let i = 0; i < acc.length; i++) {
      const t = inkOf(curve, acc[i]);
      const expected = [255 + (54 - 255) * t, 255 + (99 - 255) * t, 255 + (142 - 255) * t, 255];
      for (let c = 0; c < 4; c++) worst = Math.max(worst, Math.abs(image.data[4 * i + c] - expected[c]));
    }
    assert.ok(worst <= 0.5 + 1e-9, `zoom ${zoom}: a channel off by ${worst.toFixed(2)}`);
  }
});
