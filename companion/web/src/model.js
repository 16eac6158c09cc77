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
    for (let k = 0; k < circles.length; k++) {
      const c = circles[k];
      const g = Math.abs(Math.sqrt((p.x - c.cx) ** 2 + (p.y - c.cy) ** 2) - c.r);
      if (g < gap) {
        gap = g;
        circle = k;
      }
    }
    circles[circle].members.push(i);
    return {name: p.name, id: p.id, x: p.x, y: p.y, tr: p.tr, friends: p.friends, index: i, circle};
  });

  // A line for every pair where either lists the other, each pair once: the pairs as numbers,
  // sorted, the repeats dropped.
  const n = list.length;
  let refs = 0;
  for (const p of list) refs += p.friends.length;
  const keys = new Float64Array(refs);
  let count = 0;
  for (const p of list) {
    for (const f of p.friends) {
      const q = index.get(f);
      if (q === undefined || q === p.index) continue;
      keys[count++] = p.index < q ? p.index * n + q : q * n + p.index;
    }
  }
  const sorted = keys.subarray(0, count).sort();
  let unique = 0;
  for (let k = 0; k < count; k++) if (k === 0 || sorted[k] !== sorted[k - 1]) unique++;
  const edges = new Uint32Array(2 * unique);
  for (let k = 0, e = 0; k < count; k++) {
    if (k > 0 && sorted[k] === sorted[k - 1]) continue;
    const a = Math.floor(sorted[k] / n);
    edges[e++] = a;
    edges[e++] = sorted[k] - a * n;
  }
  const degree = new Int32Array(n);
  for (const i of edges) degree[i]++;
  const neighbours = Array.from(degree, (d) => new Array(d));
  degree.fill(0);
  for (let e = 0; e < edges.length; e += 2) {
    const a = edges[e];
    const b = edges[e + 1];
    neighbours[a][degree[a]++] = b;
    neighbours[b][degree[b]++] = a;
  }
  return {myName, people: list, circles, edges, neighbours};
}
