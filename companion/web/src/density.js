// The lines' layer as a density image: every line adds its length to the pixels it crosses,
// and the sums are shaded so that dense parts come out darker without turning into a block.
// Where lines crowd, a pixel's shade follows its rank among the disc's pixels; where the view
// resolves single lines (zoomed in, or a sparse map), each line adds a share of ink, so that
// a line keeps one shade along its length instead of breaking into dots.

/**
 * The part of the segment (x0, y0)-(x1, y1) inside [0, maxX] by [0, maxY], as [t0, t1] along
 * it (Liang-Barsky), or null when none of it is.
 */
export function clipSegment(x0, y0, x1, y1, maxX, maxY) {
  let t0 = 0;
  let t1 = 1;
  const dx = x1 - x0;
  const dy = y1 - y0;
  const clip = (p, q) => {
    if (p === 0) return q >= 0;
    const r = q / p;
    if (p < 0) {
      if (r > t1) return false;
      if (r > t0) t0 = r;
    } else {
      if (r < t0) return false;
      if (r < t1) t1 = r;
    }
    return true;
  };
  if (!clip(-dx, x0) || !clip(dx, maxX - x0) || !clip(-dy, y0) || !clip(dy, maxY - y0)) return null;
  return [t0, t1];
}

const SHIFT = 16;
const ONE = 1 << SHIFT;
const FRACTION = ONE - 1;

/**
 * Adds the segment (x0, y0)-(x1, y1), in pixels, to `acc` (width by height), clipped to it.
 * Each step along the longer axis adds the step's length, split between the two pixels
 * nearest the line across it.
 */
export function addSegment(acc, width, height, x0, y0, x1, y1) {
  const maxX = width - 1.001;
  const maxY = height - 1.001;
  const t = clipSegment(x0, y0, x1, y1, maxX, maxY);
  if (!t) return;
  const [t0, t1] = t;
  const dx = x1 - x0;
  const dy = y1 - y0;
  const ax = Math.min(maxX, Math.max(0, x0 + t0 * dx));
  const ay = Math.min(maxY, Math.max(0, y0 + t0 * dy));
  const bx = Math.min(maxX, Math.max(0, x0 + t1 * dx));
  const by = Math.min(maxY, Math.max(0, y0 + t1 * dy));
  const ex = bx - ax;
  const ey = by - ay;
  const steps = Math.ceil(Math.max(Math.abs(ex), Math.abs(ey)));
  if (steps === 0) {
    acc[((ay + 0.5) | 0) * width + ((ax + 0.5) | 0)] += Math.hypot(ex, ey);
    return;
  }
  const unit = Math.hypot(ex / steps, ey / steps);
  // Positions in 1/65536 of a pixel, as whole numbers: the steps run on integers alone. Each
  // step is cut toward zero, so every position lies between the two ends, inside the area,
  // where the shift is the floor and the next pixel exists.
  const scale = unit / ONE;
  if (Math.abs(ex) >= Math.abs(ey)) {
    let x = ((ax + 0.5) * ONE) | 0;
    let y = (ay * ONE) | 0;
    const sx = ((((bx + 0.5) * ONE) | 0) - x) / steps | 0;
    const sy = (((by * ONE) | 0) - y) / steps | 0;
    for (let s = 0; s <= steps; s++, x += sx, y += sy) {
      const f = (y & FRACTION) * scale;
      const at = (y >> SHIFT) * width + (x >> SHIFT);
      acc[at] += unit - f;
      acc[at + width] += f;
    }
  } else {
    let x = (ax * ONE) | 0;
    let y = ((ay + 0.5) * ONE) | 0;
    const sx = (((bx * ONE) | 0) - x) / steps | 0;
    const sy = ((((by + 0.5) * ONE) | 0) - y) / steps | 0;
    for (let s = 0; s <= steps; s++, x += sx, y += sy) {
      const f = (x & FRACTION) * scale;
      const at = (y >> SHIFT) * width + (x >> SHIFT);
      acc[at] += unit - f;
      acc[at + 1] += f;
    }
  }
}

const LEVELS = 256;
const clamp01 = (v) => Math.max(0, Math.min(1, v));

/**
 * How densities turn into shade, from the densities on the map's disc (inside(i) tells whether
 * pixel i lies on it). Two ways, mixed by the zoom and by how crowded the lit pixels are:
 * - by rank: a pixel's shade grows with its rank among the disc's pixels (so that the denser
 *   parts of any map stand out as darker), such that the disc's median pixel gets `medianInk`
 *   of the full shade, and the usual pixel stays light however many lines there are;
 * - by count: each line over a pixel adds ink, so much that the usual lit pixel gets `lineInk`
 *   of the full shade. Ranks among lit pixels that hold a line or two would turn the small
 *   differences along a line into dots, so a view zoomed in (`zoom` times the whole map's
 *   scale, from 1.5 on) where the usual lit pixel holds fewer than eight lines is shaded by
 *   count: wholly so at three times the scale with three lines or fewer.
 */
export function shadeCurve(acc, inside, {medianInk = 0.025, fullInk = 0.9, lineInk = 0.3, sample = 7, zoom = 1} = {}) {
  // The sampled pixels in order of density: the empty ones first, then the lit ones, sorted.
  const picked = new Float32Array(Math.ceil(acc.length / sample));
  let empty = 0;
  let count = 0;
  for (let i = 0; i < acc.length; i += sample) {
    if (!inside(i)) continue;
    const d = acc[i];
    if (d > 0) picked[count++] = d;
    else empty++;
  }
  const dense = picked.subarray(0, count).sort();
  const total = empty + count;
  const value = (k) => (k < empty ? 0 : dense[k - empty]);
  const thresholds = new Float32Array(LEVELS);
  for (let j = 0; j < LEVELS; j++) thresholds[j] = total ? value(Math.floor((j * total) / LEVELS)) : 0;
  // The median of the lit pixels: about how many lines cross a pixel that has any.
  const usual = empty < total ? Math.max(1, value((empty + total) >> 1)) : 1;
  // The shade of each rank, worked out once.
  const power = Math.log(medianInk / fullInk) / Math.log(0.5);
  const rankInk = Float32Array.from({length: LEVELS + 1}, (_, lo) => Math.pow(lo / LEVELS, power));
  return {
    thresholds,
    rankInk,
    fullInk,
    perLine: Math.log(1 - lineInk) / usual,
    counted: clamp01((8 - usual) / 5) * clamp01((zoom - 1.5) / 1.5),
  };
}

/** The share of the line colour for density d. */
export function inkOf(curve, d) {
  if (!(d > 0)) return 0;
  const {thresholds} = curve;
  let ranked = 0;
  if (curve.counted < 1) {
    // The rank: how many of the levels lie below d.
    let lo = 0;
    let hi = LEVELS;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (thresholds[mid] < d) lo = mid + 1;
      else hi = mid;
    }
    // A single line is about density 1; it never gets the full shade on its own.
    ranked = curve.rankInk[lo] * (1 - Math.exp(-d / 1.5));
  }
  const counted = curve.counted > 0 ? 1 - Math.exp(curve.perLine * d) : 0;
  return curve.fullInk * (ranked * (1 - curve.counted) + counted * curve.counted);
}

/** Writes the shaded density into `image` (an ImageData-like {data}) over the background. */
export function shade(acc, image, curve, background, color) {
  // A pixel in one write: red, green, blue and alpha as the bytes of one number.
  const pixels = new Int32Array(image.data.buffer, image.data.byteOffset, acc.length);
  const [br, bg, bb] = background;
  const [cr, cg, cb] = color;
  // Most of the image holds no line: the background, without working out a shade.
  pixels.fill(br | (bg << 8) | (bb << 16) | (255 << 24));
  for (let i = 0; i < acc.length; i++) {
    const d = acc[i];
    if (!(d > 0)) continue;
    const t = inkOf(curve, d);
    const r = (br + (cr - br) * t + 0.5) | 0;
    const g = (bg + (cg - bg) * t + 0.5) | 0;
    const b = (bb + (cb - bb) * t + 0.5) | 0;
    pixels[i] = r | (g << 8) | (b << 16) | (255 << 24);
  }
}
