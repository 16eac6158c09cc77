// Where each friend stands: the body's own places, or each circle ordered by communities.
import Graph from 'graphology';
import louvain from 'graphology-communities-louvain';
import {line, curveBundle} from 'd3-shape';

const TAU = 2 * Math.PI;

/** A small seeded generator, so that an arrangement is the same at every view. */
export function seededRandom(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** The body's places, as x0, y0, x1, y1, ... */
export function bodyPositions(model) {
  const pos = new Float64Array(model.people.length * 2);
  model.people.forEach((p, i) => {
    pos[2 * i] = p.x;
    pos[2 * i + 1] = p.y;
  });
  return pos;
}

function louvainOf(count, edges, rng) {
  const graph = new Graph({type: 'undirected', multi: false});
  for (let i = 0; i < count; i++) graph.addNode(i);
  for (let e = 0; e < edges.length; e += 2) graph.addEdge(edges[e], edges[e + 1]);
  const found = graph.size ? louvain(graph, {rng, getEdgeWeight: null}) : {};
  return Array.from({length: count}, (_, i) => found[i] ?? -1 - i);
}

/**
 * Louvain communities of the mutual-friend graph, two levels deep: the communities of the
 * whole graph, each split again by the communities of its own lines (a faculty into its
 * departments, say). Returns a community number per person, numbered from 0.
 */
export function findCommunities(model, seed = 1) {
  const rng = seededRandom(seed);
  const n = model.people.length;
  const top = louvainOf(n, model.edges, rng);
  const members = new Map();
  top.forEach((c, i) => {
    if (!members.has(c)) members.set(c, []);
    members.get(c).push(i);
  });
  const inner = new Map();
  const {edges} = model;
  for (let e = 0; e < edges.length; e += 2) {
    const c = top[edges[e]];
    if (c !== top[edges[e + 1]]) continue;
    if (!inner.has(c)) inner.set(c, []);
    inner.get(c).push(edges[e], edges[e + 1]);
  }
  const community = new Int32Array(n);
  let next = 0;
  for (const [c, list] of members) {
    const local = new Map(list.map((i, k) => [i, k]));
    const lines = (inner.get(c) || []).map((i) => local.get(i));
    const sub = louvainOf(list.length, lines, rng);
    const numbers = new Map();
    list.forEach((i, k) => {
      if (!numbers.has(sub[k])) numbers.set(sub[k], next++);
      community[i] = numbers.get(sub[k]);
    });
  }
  return community;
}

/** Lines between each two communities, as a map from "a,b" (a < b) to a count. */
function linesBetween(model, community) {
  const between = new Map();
  const {edges} = model;
  for (let e = 0; e < edges.length; e += 2) {
    const a = community[edges[e]];
    const b = community[edges[e + 1]];
    if (a === b) continue;
    const key = a < b ? a + ',' + b : b + ',' + a;
    between.set(key, (between.get(key) || 0) + 1);
  }
  return between;
}

/**
 * A cyclic order of the communities in which each stands beside those it shares most lines
 * with: the largest starts a chain, and the community with most lines to either end of the
 * chain joins it at that end, until all have joined.
 */
export function communityOrder(model, community) {
  const count = community.reduce((m, c) => Math.max(m, c + 1), 0);
  const size = new Array(count).fill(0);
  for (const c of community) size[c]++;
  const weight = Array.from({length: count}, () => new Map());
  for (const [key, w] of linesBetween(model, community)) {
    const [a, b] = key.split(',').map(Number);
    weight[a].set(b, w);
    weight[b].set(a, w);
  }
  const placed = new Uint8Array(count);
  const bySize = [...size.keys()].sort((a, b) => size[b] - size[a] || a - b);
  const chain = [bySize[0]];
  placed[bySize[0]] = 1;
  while (chain.length < count) {
    const left = chain[0];
    const right = chain[chain.length - 1];
    let best = -1;
    let bestWeight = -1;
    let atLeft = false;
    for (const end of [right, left]) {
      for (const [c, w] of weight[end]) {
        if (!placed[c] && (w > bestWeight || (w === bestWeight && size[c] > size[best]))) {
          best = c;
          bestWeight = w;
          atLeft = end === left && end !== right;
        }
      }
    }
    // Nothing left that touches the ends: the largest of the rest starts a new stretch.
    if (best < 0) best = bySize.find((c) => !placed[c]);
    placed[best] = 1;
    if (atLeft) chain.unshift(best);
    else chain.push(best);
  }
  return {order: chain, size};
}

const wrap = (a) => a - TAU * Math.floor((a + Math.PI) / TAU);

/**
 * Every friend stays on their circle; each circle is ordered by communities. Communities get
 * arcs of the whole turn in the chain's order, wide as their membership, so a community stands
 * at the same angle on every circle; inside a community, those with lines to the next community
 * lean towards it. Each circle then spaces its members evenly in that order.
 */
export function communityPositions(model, community) {
  const n = model.people.length;
  const pos = new Float64Array(n * 2);
  if (!n) return pos;
  const {order, size} = communityOrder(model, community);
  const centre = new Float64Array(size.length);
  const half = new Float64Array(size.length);
  let before = 0;
  for (const c of order) {
    half[c] = (Math.PI * size[c]) / n;
    centre[c] = (TAU * before) / n + half[c];
    before += size[c];
  }
  const key = new Float64Array(n);
  for (let i = 0; i < n; i++) {
    const c = community[i];
    let lean = 0;
    let others = 0;
    for (const j of model.neighbours[i]) {
      if (community[j] === c) continue;
      lean += wrap(centre[community[j]] - centre[c]);
      others++;
    }
    const offset = others ? Math.max(-1, Math.min(1, lean / others / Math.PI)) : 0;
    key[i] = centre[c] + 0.9 * half[c] * offset;
  }
  for (const circle of model.circles) {
    const members = [...circle.members].sort((a, b) => key[a] - key[b] || a - b);
    const m = members.length;
    if (!m) continue;
    // Turn the evenly spaced places so that they lie, on the whole, nearest their angles.
    let sx = 0;
    let sy = 0;
    members.forEach((i, k) => {
      const d = key[i] - (TAU * k) / m;
      sx += Math.cos(d);
      sy += Math.sin(d);
    });
    const start = Math.atan2(sy, sx);
    members.forEach((i, k) => {
      const a = start + (TAU * k) / m;
      pos[2 * i] = circle.cx + circle.r * Math.cos(a);
      pos[2 * i + 1] = circle.cy + circle.r * Math.sin(a);
    });
  }
  return pos;
}

/** The total length of the drawn straight lines at the given places. */
export function totalLineLength(model, pos) {
  let total = 0;
  const {edges} = model;
  for (let e = 0; e < edges.length; e += 2) {
    const a = edges[e];
    const b = edges[e + 1];
    total += Math.hypot(pos[2 * a] - pos[2 * b], pos[2 * a + 1] - pos[2 * b + 1]);
  }
  return total;
}

/** Collects a d3 path as polylines, each cubic curve cut into `steps` straight pieces. */
class Flattener {
  constructor(steps) {
    this.steps = steps;
    this.points = [];
  }
  moveTo(x, y) {
    this.points.push(x, y);
    this.x = x;
    this.y = y;
  }
  lineTo(x, y) {
    this.moveTo(x, y);
  }
  bezierCurveTo(x1, y1, x2, y2, x, y) {
    const x0 = this.x;
    const y0 = this.y;
    for (let s = 1; s <= this.steps; s++) {
      const t = s / this.steps;
      const u = 1 - t;
      const a = u * u * u;
      const b = 3 * u * u * t;
      const c = 3 * u * t * t;
      const d = t * t * t;
      this.points.push(a * x0 + b * x1 + c * x2 + d * x, a * y0 + b * y1 + c * y2 + d * y);
    }
    this.x = x;
    this.y = y;
  }
  closePath() {}
}

/**
 * Lines bundled along the communities: each line bends through its ends' community hubs (the
 * community's centre of mass, drawn towards the map's centre), which pulls the lines between
 * two communities into one strand. Returns {offsets, points}: line e is the polyline from
 * point offsets[e] to offsets[e + 1] - 1 of points (x, y pairs).
 */
export function bundledLines(model, pos, community, beta = 0.85) {
  const count = community.reduce((m, c) => Math.max(m, c + 1), 0);
  const hubs = new Float64Array(count * 2);
  const members = new Float64Array(count);
  community.forEach((c, i) => {
    hubs[2 * c] += pos[2 * i];
    hubs[2 * c + 1] += pos[2 * i + 1];
    members[c]++;
  });
  const {cx, cy} = model.circles[0] || {cx: 0, cy: 0};
  for (let c = 0; c < count; c++) {
    hubs[2 * c] = cx + 0.8 * (hubs[2 * c] / members[c] - cx);
    hubs[2 * c + 1] = cy + 0.8 * (hubs[2 * c + 1] / members[c] - cy);
  }
  const flat = new Flattener(6);
  const path = line().curve(curveBundle.beta(beta)).context(flat);
  const {edges} = model;
  const offsets = new Uint32Array(edges.length / 2 + 1);
  for (let e = 0; e < edges.length; e += 2) {
    const a = edges[e];
    const b = edges[e + 1];
    const ca = community[a];
    const cb = community[b];
    const through = [[pos[2 * a], pos[2 * a + 1]], [hubs[2 * ca], hubs[2 * ca + 1]]];
    if (cb !== ca) through.push([hubs[2 * cb], hubs[2 * cb + 1]]);
    through.push([pos[2 * b], pos[2 * b + 1]]);
    path(through);
    offsets[e / 2 + 1] = flat.points.length / 2;
  }
  return {offsets, points: Float32Array.from(flat.points)};
}
