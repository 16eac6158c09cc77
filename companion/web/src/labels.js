// Placing names beside their points so that no two overlap.

const CELL = 32;

/**
 * Boxes {x, y, w, h} kept in a grid of cells, so that a new box is checked only against its
 * neighbours. A cell's key is a number; two cells far apart may share one, which costs a check
 * and never a wrong answer, as every box in a cell is tested itself. The loops are written out:
 * the first frame runs them before the engine has optimised anything, and calls cost there.
 */
export class BoxGrid {
  constructor() {
    this.cells = new Map();
  }
  overlaps(b) {
    const x1 = Math.floor((b.x + b.w) / CELL);
    const y0 = Math.floor(b.y / CELL);
    const y1 = Math.floor((b.y + b.h) / CELL);
    for (let cx = Math.floor(b.x / CELL); cx <= x1; cx++) {
      for (let cy = y0; cy <= y1; cy++) {
        const cell = this.cells.get(cx * 2097152 + cy);
        if (cell === undefined) continue;
        for (let k = 0; k < cell.length; k++) {
          const o = cell[k];
          if (b.x < o.x + o.w && o.x < b.x + b.w && b.y < o.y + o.h && o.y < b.y + b.h) return true;
        }
      }
    }
    return false;
  }
  add(b) {
    const x1 = Math.floor((b.x + b.w) / CELL);
    const y0 = Math.floor(b.y / CELL);
    const y1 = Math.floor((b.y + b.h) / CELL);
    for (let cx = Math.floor(b.x / CELL); cx <= x1; cx++) {
      for (let cy = y0; cy <= y1; cy++) {
        const key = cx * 2097152 + cy;
        const cell = this.cells.get(key);
        if (cell === undefined) this.cells.set(key, [b]);
        else cell.push(b);
      }
    }
  }
}

/**
 * candidates: [{key, x, y, w, h, left, force}] in order of importance: (x, y) is the point, w and
 * h the name's size, `left` puts the name on the point's left (the outer side on the circle's
 * left half). Each name goes on its own side or else on the other, only where it overlaps no
 * name placed before it nor any obstacle box, and lies inside the area (width by height).
 * A name with `force` (the focused friend's) goes on its own side whatever lies there.
 * Returns the placed names as {key, x, y, w, h, left}, (x, y) being the box's top left corner.
 */
export function placeLabels(candidates, {width, height, gap = 6, obstacles = []}) {
  const grid = new BoxGrid();
  for (const o of obstacles) grid.add(o);
  const placed = [];
  for (const c of candidates) {
    for (const left of c.force ? [c.left] : [c.left, !c.left]) {
      const box = {key: c.key, x: left ? c.x - gap - c.w : c.x + gap, y: c.y - c.h / 2, w: c.w, h: c.h, left};
      if (box.x < 0 || box.y < 0 || box.x + box.w > width || box.y + box.h > height) continue;
      if (!c.force && grid.overlaps(box)) continue;
      grid.add(box);
      placed.push(box);
      break;
    }
  }
  return placed;
}

const overlapping = (a, b) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

/** The least and the most distance from (x, y) to a point of box b. */
function reach(b, x, y) {
  const dx = Math.max(b.x - x, 0, x - b.x - b.w);
  const dy = Math.max(b.y - y, 0, y - b.y - b.h);
  const fx = Math.max(Math.abs(b.x - x), Math.abs(b.x + b.w - x));
  const fy = Math.max(Math.abs(b.y - y), Math.abs(b.y + b.h - y));
  return [Math.hypot(dx, dy), Math.hypot(fx, fy)];
}

/**
 * Places each circle's caption just outside its ring, on screen, clear of the points: as near
 * the top of the ring as the view allows, inside the area (width by height), over no caption
 * placed before it and short of the next ring out, whose points it would cover. Where the rings
 * stand too close for that (a phone), the caption goes just inside its ring instead, clear of
 * the ring before it. rings: [{x, y, r}] on screen, inner to outer, null for a ring not shown;
 * sizes: [{w, h}] of the captions; gap: the clearance from a ring (a point's radius and a
 * little); obstacles: boxes no caption may cover (the user's name). Returns a box {x, y, w, h}
 * per ring, or null where no place in view will do.
 */
export function placeCaptions(rings, sizes, {width, height, gap, obstacles = []}) {
  const placed = [...obstacles];
  const steps = 72;
  return rings.map((ring, i) => {
    if (!ring || !sizes[i]) return null;
    const {w, h} = sizes[i];
    let next = Infinity;
    for (let j = i + 1; j < rings.length; j++) if (rings[j]) {
      next = rings[j].r;
      break;
    }
    let before = 0;
    for (let j = i - 1; j >= 0; j--) if (rings[j]) {
      before = rings[j].r;
      break;
    }
    const usable = (box) => box.x >= 0 && box.y >= 0 && box.x + w <= width && box.y + h <= height && !placed.some((b) => overlapping(b, box));
    for (const inside of [false, true]) {
      // From the top of the ring down either side.
      for (let s = 0; s <= steps; s++) {
        const a = -Math.PI / 2 + (s % 2 ? 1 : -1) * Math.ceil(s / 2) * ((2 * Math.PI) / steps);
        const nx = Math.cos(a);
        const ny = Math.sin(a);
        const p = Math.abs(nx) * (w / 2) + Math.abs(ny) * (h / 2);
        let out = ring.r + gap + p;
        if (inside) {
          // As far out as keeps the box's far corner short of the ring.
          const q = (w / 2) ** 2 + (h / 2) ** 2 - (ring.r - gap) ** 2;
          if (p * p - q < 0) continue;
          out = -p + Math.sqrt(p * p - q);
          if (out < 0) continue;
        }
        const box = {x: ring.x + nx * out - w / 2, y: ring.y + ny * out - h / 2, w, h};
        if (!usable(box)) continue;
        const [near, far] = reach(box, ring.x, ring.y);
        if (inside ? far <= ring.r - gap + 1e-9 && near >= before + gap : far <= next - gap) {
          placed.push(box);
          return box;
        }
      }
    }
    return null;
  });
}

/**
 * Places the names of the communities on their arcs of the ring, outside it: each name as near
 * the middle of its arc as the view allows, within the arc, inside the area, over no name placed
 * before it and no obstacle. ring: {x, y, r} on screen (r: where the names start); arcs: [{key,
 * mid, half, w, h}] in order of importance, mid and half the arc's middle and half its width,
 * as angles (screen's y down). Returns the placed names as {key, x, y, w, h}.
 */
export function placeArcNames(ring, arcs, {width, height, obstacles = []}) {
  const grid = new BoxGrid();
  for (const o of obstacles) grid.add(o);
  const placed = [];
  for (const arc of arcs) {
    const {w, h} = arc;
    // From the middle out to either side, as far as most of the arc.
    const steps = 6;
    for (let s = 0; s <= 2 * steps; s++) {
      const a = arc.mid + (s % 2 ? 1 : -1) * Math.ceil(s / 2) * ((0.8 * arc.half) / steps);
      const nx = Math.cos(a);
      const ny = Math.sin(a);
      const out = ring.r + Math.abs(nx) * (w / 2) + Math.abs(ny) * (h / 2);
      const box = {key: arc.key, x: ring.x + nx * out - w / 2, y: ring.y + ny * out - h / 2, w, h};
      if (box.x < 0 || box.y < 0 || box.x + w > width || box.y + h > height || grid.overlaps(box)) continue;
      grid.add(box);
      placed.push(box);
      break;
    }
  }
  return placed;
}
