// The map's model: people with their circle, the circles, and each mutual-friend line once.

/** The circles share one centre; the captions give its x and each top, the height is fixed. */
export const CENTER_Y = 650;
export const CIRCLE_COLORS = ['#c0392b', '#2e86c1', '#27ae60', '#8e44ad'];

/**
 * people: records of readPeople; captions: [{left, top, text}] in the body's order.
 * Returns {myName, people, circles, edges (Uint32Array of index pairs), neighbours (per person)}.
 */
export function buildModel({myName = '', people = [], captions = []}) {
  const circles = captions.map((c, i) => ({
    cx: c.left + 50,
    cy: CENTER_Y,
    r: Math.max(CENTER_Y - c.top - 30, 1),
    label: c.text || '',
    color: CIRCLE_COLORS[i % CIRCLE_COLORS.length],
    members: [],
  }));
  if (!circles.length) {
    // No captions: one ring through the farthest point.
    let r = 1;
    for (const p of people) r = Math.max(r, Math.hypot(p.x - 600, p.y - CENTER_Y));
    circles.push({cx: 600, cy: CENTER_Y, r, label: '', color: CIRCLE_COLORS[3], members: []});
  }

  const index = new Map();
  const list = people.map((p, i) => {
    if (!index.has(p.id)) index.set(p.id, i);
    // The circle whose ring passes nearest: the body's x is cut to whole pixels.
    let circle = 0;
    let gap = Infinity;
    circles.forEach((c, k) => {
      const g = Math.abs(Math.hypot(p.x - c.cx, p.y - c.cy) - c.r);
      if (g < gap) {
        gap = g;
        circle = k;
      }
    });
    circles[circle].members.push(i);
    return {...p, index: i, circle};
  });

  // A line for every pair where either lists the other, each pair once.
  const seen = new Set();
  const pairs = [];
  const n = list.length;
  for (const p of list) {
    for (const f of p.friends) {
      const q = index.get(f);
      if (q === undefined || q === p.index) continue;
      const a = Math.min(p.index, q);
      const b = Math.max(p.index, q);
      const key = a * n + b;
      if (seen.has(key)) continue;
      seen.add(key);
      pairs.push(a, b);
    }
  }
  const edges = Uint32Array.from(pairs);
  const neighbours = list.map(() => []);
  for (let e = 0; e < edges.length; e += 2) {
    neighbours[edges[e]].push(edges[e + 1]);
    neighbours[edges[e + 1]].push(edges[e]);
  }
  return {myName, people: list, circles, edges, neighbours};
}
