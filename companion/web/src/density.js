// The lines' layer as a density image: every line adds its length to the pixels it crosses,
// and the sums are shaded so that dense parts come out darker without turning into a block.

/**
 * Adds the segment (x0, y0)-(x1, y1), in pixels, to `acc` (width by height), clipped to it.
 * Each step along the longer axis adds the step's length, split between the two pixels
 * nearest the line across it.
 */
export function addSegment(acc, width, height, x0, y0, x1, y1) {
  // Clip to the area (Liang-Barsky), so that every step below lands inside it.
  let t0 = 0;
  let t1 = 1;
  const dx = x1 - x0;
  const dy = y1 - y0;
  const maxX = width - 1.001;
  const maxY = height - 1.001;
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
  if (!clip(-dx, x0) || !clip(dx, maxX - x0) || !clip(-dy, y0) || !clip(dy, maxY - y0)) return;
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
  const sx = ex / steps;
  const sy = ey / steps;
  const unit = Math.hypot(sx, sy);
  // Coordinates stay within [0, size - 1), so truncation is the floor and the next pixel exists.
  if (Math.abs(ex) >= Math.abs(ey)) {
    let x = ax + 0.5;
    let y = ay;
    for (let s = 0; s <= steps; s++, x += sx, y += sy) {
      const yi = y | 0;
      const f = (y - yi) * unit;
      const at = yi * width + (x | 0);
      acc[at] += unit - f;
      acc[at + width] += f;
    }
  } else {
    let x = ax;
    let y = ay + 0.5;
    for (let s = 0; s <= steps; s++, x += sx, y += sy) {
      const xi = x | 0;
      const f = (x - xi) * unit;
      const at = (y | 0) * width + xi;
      acc[at] += unit - f;
      acc[at + 1] += f;
    }
  }
}

const LEVELS = 256;

/**
 * How densities turn into shade, from the densities on the map's disc: a pixel's shade grows
 * with its rank among the disc's pixels (so that the denser parts of any map stand out as
 * darker), such that the disc's median pixel gets `medianInk` of the full shade. The usual pixel
 * stays light however many lines there are; a lone line shows plainly on a sparse map.
 * inside(i) tells whether pixel i lies on the disc.
 */
export function shadeCurve(acc, inside, {medianInk = 0.025, fullInk = 0.9, sample = 7} = {}) {
  const values = [];
  for (let i = 0; i < acc.length; i += sample) if (inside(i)) values.push(acc[i]);
  values.sort((a, b) => a - b);
  const thresholds = new Float32Array(LEVELS);
  for (let j = 0; j < LEVELS; j++) thresholds[j] = values.length ? values[Math.floor((j * values.length) / LEVELS)] : 0;
  return {thresholds, power: Math.log(medianInk / fullInk) / Math.log(0.5), fullInk};
}

/** The share of the line colour for density d. */
export function inkOf(curve, d) {
  if (!(d > 0)) return 0;
  const {thresholds} = curve;
  // The rank: how many of the levels lie below d.
  let lo = 0;
  let hi = LEVELS;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (thresholds[mid] < d) lo = mid + 1;
    else hi = mid;
  }
  // A single line is about density 1; it never gets the full shade on its own.
  return curve.fullInk * Math.pow(lo / LEVELS, curve.power) * (1 - Math.exp(-d / 1.5));
}

/** Writes the shaded density into `image` (an ImageData-like {data}) over the background. */
export function shade(acc, image, curve, background, color) {
  const data = image.data;
  const [br, bg, bb] = background;
  const [cr, cg, cb] = color;
  for (let i = 0, j = 0; i < acc.length; i++, j += 4) {
    const t = inkOf(curve, acc[i]);
    data[j] = br + (cr - br) * t;
    data[j + 1] = bg + (cg - bg) * t;
    data[j + 2] = bb + (cb - bb) * t;
    data[j + 3] = 255;
  }
}
