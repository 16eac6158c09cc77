// Stepping through the friends with the keyboard: along a ring to the next or previous friend,
// and across to the next ring in or out, to the friend standing at about the same angle.

const TAU = 2 * Math.PI;

/**
 * Each circle's members in their order round the ring at `positions` (x0, y0, x1, ...):
 * clockwise on screen from the top. Returns {rings (members per circle), angle (per friend,
 * from the top, 0 to 2π), place (each friend's place in its ring)}.
 */
export function ringOrders(model, positions) {
  const n = model.people.length;
  const angle = new Float64Array(n);
  const place = new Int32Array(n);
  const rings = model.circles.map((c) => {
    for (const i of c.members) {
      const a = Math.atan2(positions[2 * i + 1] - c.cy, positions[2 * i] - c.cx) + Math.PI / 2;
      angle[i] = a < 0 ? a + TAU : a >= TAU ? a - TAU : a;
    }
    const order = [...c.members].sort((a, b) => angle[a] - angle[b] || a - b);
    order.forEach((i, k) => (place[i] = k));
    return order;
  });
  return {rings, angle, place};
}

/** The friend `step` places on from friend i round i's ring (-1: back), round past the end. */
export function stepAlong({rings, place}, model, i, step) {
  const ring = rings[model.people[i].circle];
  return ring[(((place[i] + step) % ring.length) + ring.length) % ring.length];
}

/**
 * The friend on the next ring out (dir 1) or in (dir -1) from friend i whose angle is nearest
 * i's, passing over rings that are empty or not shown (`shown[c]` false); i when there is none.
 * With i = -1: the friend at the top of the innermost ring shown.
 */
export function stepAcross({rings, angle}, model, i, dir, shown = () => true) {
  const from = i < 0 ? (dir > 0 ? -1 : rings.length) : model.people[i].circle;
  const want = i < 0 ? 0 : angle[i];
  for (let c = from + dir; c >= 0 && c < rings.length; c += dir) {
    const ring = rings[c];
    if (!ring.length || !shown(c)) continue;
    // The first at or past the angle, and the one before it (round the ring).
    let lo = 0;
    let hi = ring.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (angle[ring[mid]] < want) lo = mid + 1;
      else hi = mid;
    }
    const after = ring[lo % ring.length];
    const before = ring[(lo - 1 + ring.length) % ring.length];
    const off = (j) => {
      const d = Math.abs(angle[j] - want);
      return Math.min(d, TAU - d);
    };
    return off(before) < off(after) ? before : after;
  }
  return i;
}
