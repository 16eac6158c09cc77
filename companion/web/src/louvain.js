// Louvain communities (modularity) of the mutual-friend graph, on typed arrays: a report of
// thousands of friends is split in tens of milliseconds, with no graph objects to build.

/** A weighted undirected graph in rows: node i's neighbours are to[from[i]..from[i+1]), a loop included. */
function rowsOf(n, edges) {
  const degree = new Int32Array(n + 1);
  for (let e = 0; e < edges.length; e += 2) {
    degree[edges[e]]++;
    degree[edges[e + 1]]++;
  }
  const from = new Int32Array(n + 1);
  for (let i = 0; i < n; i++) from[i + 1] = from[i] + degree[i];
  const fill = from.slice(0, n);
  const to = new Int32Array(from[n]);
  for (let e = 0; e < edges.length; e += 2) {
    to[fill[edges[e]]++] = edges[e + 1];
    to[fill[edges[e + 1]]++] = edges[e];
  }
  return {n, from, to, weight: new Float64Array(to.length).fill(1)};
}

/**
 * One level: each node, in a shuffled order pass after pass, moves to the neighbouring
 * community that raises the modularity most, until a pass moves nobody. Returns the community
 * per node, numbered from 0, and whether anyone moved.
 */
function moveNodes(g, rng, total) {
  const {n, from, to, weight} = g;
  const strength = new Float64Array(n);
  for (let i = 0; i < n; i++) for (let p = from[i]; p < from[i + 1]; p++) strength[i] += weight[p];
  const community = Int32Array.from({length: n}, (_, i) => i);
  const sum = Float64Array.from(strength);
  const toward = new Float64Array(n);
  const touched = new Int32Array(n);
  const seen = new Int32Array(n);
  let visit = 0;
  const order = Int32Array.from({length: n}, (_, i) => i);
  let movedAny = false;
  for (let pass = 0; pass < 100; pass++) {
    for (let i = n - 1; i > 0; i--) {
      const j = Math.floor(rng() * (i + 1));
      const t = order[i];
      order[i] = order[j];
      order[j] = t;
    }
    let moved = 0;
    for (const i of order) {
      const own = community[i];
      const k = strength[i];
      if (k === 0) continue;
      // The weight from i to each community around it, i's own first.
      visit++;
      let count = 0;
      touched[count++] = own;
      seen[own] = visit;
      toward[own] = 0;
      for (let p = from[i]; p < from[i + 1]; p++) {
        const j = to[p];
        if (j === i) continue;
        const c = community[j];
        if (seen[c] !== visit) {
          seen[c] = visit;
          toward[c] = 0;
          touched[count++] = c;
        }
        toward[c] += weight[p];
      }
      sum[own] -= k;
      let best = own;
      let bestGain = toward[own] - (sum[own] * k) / total;
      for (let q = 1; q < count; q++) {
        const c = touched[q];
        const gain = toward[c] - (sum[c] * k) / total;
        if (gain > bestGain + 1e-12) {
          best = c;
          bestGain = gain;
        }
      }
      sum[best] += k;
      if (best !== own) {
        community[i] = best;
        moved++;
      }
    }
    if (!moved) break;
    movedAny = true;
  }
  return {community: renumbered(community), movedAny};
}

/** Community numbers 0, 1, ... in order of first appearance. */
function renumbered(community) {
  const number = new Int32Array(community.length).fill(-1);
  let next = 0;
  return community.map((c) => (number[c] < 0 ? (number[c] = next++) : number[c]));
}

/** The graph of the communities: one node each, the weights between them summed, those inside as a loop. */
function aggregate(g, community, count) {
  const {n, from, to, weight} = g;
  const members = Array.from({length: count}, () => []);
  for (let i = 0; i < n; i++) members[community[i]].push(i);
  const rowFrom = new Int32Array(count + 1);
  const rowTo = [];
  const rowWeight = [];
  const toward = new Float64Array(count);
  const touched = [];
  for (let c = 0; c < count; c++) {
    for (const i of members[c]) {
      for (let p = from[i]; p < from[i + 1]; p++) {
        const d = community[to[p]];
        if (toward[d] === 0) touched.push(d);
        toward[d] += weight[p];
      }
    }
    for (const d of touched) {
      rowTo.push(d);
      rowWeight.push(toward[d]);
      toward[d] = 0;
    }
    touched.length = 0;
    rowFrom[c + 1] = rowTo.length;
  }
  return {n: count, from: rowFrom, to: Int32Array.from(rowTo), weight: Float64Array.from(rowWeight)};
}

/**
 * The Louvain communities of an undirected graph of n nodes with the lines `edges` (node pairs):
 * a level of moving nodes, then the communities as the nodes of the next level, until a level
 * moves nobody. rng: numbers in [0, 1), for the order of the nodes; the same rng sequence gives
 * the same communities. Returns a community number per node, numbered from 0; a node without
 * lines is a community of its own.
 */
export function louvain(n, edges, rng) {
  let g = rowsOf(n, edges);
  const total = 2 * (edges.length / 2);
  let membership = Int32Array.from({length: n}, (_, i) => i);
  if (!total) return membership;
  for (let level = 0; level < 32; level++) {
    const {community, movedAny} = moveNodes(g, rng, total);
    if (!movedAny) break;
    membership = membership.map((c) => community[c]);
    let count = 0;
    for (const c of community) if (c >= count) count = c + 1;
    g = aggregate(g, community, count);
  }
  return renumbered(membership);
}

/** The modularity of a partition (community per node) of the graph `edges` on n nodes. */
export function modularity(n, edges, community) {
  const m = edges.length / 2;
  if (!m) return 0;
  const inside = new Map();
  const degree = new Map();
  for (let e = 0; e < edges.length; e += 2) {
    const a = community[edges[e]];
    const b = community[edges[e + 1]];
    if (a === b) inside.set(a, (inside.get(a) || 0) + 1);
    degree.set(a, (degree.get(a) || 0) + 1);
    degree.set(b, (degree.get(b) || 0) + 1);
  }
  let q = 0;
  for (const [c, d] of degree) q += (inside.get(c) || 0) / m - (d / (2 * m)) ** 2;
  return q;
}
