// Where each friend stands: the body's own places, or each circle ordered by communities.
import {line, curveBundle} from 'd3-shape';
import {seededRandom} from './random.js';
import {louvain} from './louvain.js';

const TAU = 2 * Math.PI;
// Up to this many communities, the lines between them are counted in a table (4 MiB at most).
const MAX_TABLE = 1024;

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
  const found = louvain(count, edges, rng);
  // A node without lines is in no community.
  const lined = new Uint8Array(count);
  for (const i of edges) lined[i] = 1;
  return Array.from(found, (c, i) => (lined[i] ? c : -1));
}

/** Numbers 0, 1, ... in order of first appearance; -1 stays. */
function renumber(community) {
  const numbers = new Map();
  return Int32Array.from(community, (c) => {
    if (c < 0) return -1;
    if (!numbers.has(c)) numbers.set(c, numbers.size);
    return numbers.get(c);
  });
}

/**
 * Louvain communities of the mutual-friend graph: a community number per friend, numbered
 * from 0, and -1 for a friend with no mutual friend.
 */
export function louvainCommunities(model, seed = 1) {
  return renumber(louvainOf(model.people.length, model.edges, seededRandom(seed)));
}

/**
 * Each community split again by the Louvain communities of its own lines (a faculty into its
 * departments, say). Returns a number per friend, numbered from 0; -1 stays.
 */
export function splitCommunities(model, community, seed = 1) {
  const rng = seededRandom(seed);
  const n = community.length;
  let count = 0;
  for (const c of community) if (c >= count) count = c + 1;
  // Each community's members in a row, and each friend's place in its row.
  const memberFrom = new Int32Array(count + 1);
  for (const c of community) if (c >= 0) memberFrom[c + 1]++;
  for (let c = 0; c < count; c++) memberFrom[c + 1] += memberFrom[c];
  const members = new Int32Array(memberFrom[count]);
  const place = new Int32Array(n);
  const fill = memberFrom.slice(0, count);
  for (let i = 0; i < n; i++) {
    const c = community[i];
    if (c < 0) continue;
    place[i] = fill[c] - memberFrom[c];
    members[fill[c]++] = i;
  }
  // The lines inside each community, in places of its row.
  const {edges} = model;
  const lineFrom = new Int32Array(count + 1);
  for (let e = 0; e < edges.length; e += 2) {
    const c = community[edges[e]];
    if (c >= 0 && c === community[edges[e + 1]]) lineFrom[c + 1] += 2;
  }
  for (let c = 0; c < count; c++) lineFrom[c + 1] += lineFrom[c];
  const lines = new Int32Array(lineFrom[count]);
  const next = lineFrom.slice(0, count);
  for (let e = 0; e < edges.length; e += 2) {
    const c = community[edges[e]];
    if (c < 0 || c !== community[edges[e + 1]]) continue;
    lines[next[c]++] = place[edges[e]];
    lines[next[c]++] = place[edges[e + 1]];
  }
  const split = new Int32Array(n).fill(-1);
  let pieces = 0;
  // In order of first appearance, so that the numbering does not depend on the community numbers.
  const started = new Uint8Array(count);
  for (let i = 0; i < n; i++) {
    const c = community[i];
    if (c < 0 || started[c]) continue;
    started[c] = 1;
    const row = members.subarray(memberFrom[c], memberFrom[c + 1]);
    const inner = lines.subarray(lineFrom[c], lineFrom[c + 1]);
    // Too small to split: one piece, and no graph to build.
    if (row.length < 8 || !inner.length) {
      for (const j of row) split[j] = pieces;
      pieces++;
      continue;
    }
    const sub = louvainOf(row.length, inner, rng);
    const numbers = new Map();
    row.forEach((j, k) => {
      if (!numbers.has(sub[k])) numbers.set(sub[k], pieces++);
      split[j] = numbers.get(sub[k]);
    });
  }
  return split;
}

/**
 * The pieces `piece` (a number per friend) renumbered 0, 1, ... in order of first appearance,
 * when they fit the communities: a piece for every friend in a community and none for the
 * others, each piece inside one community. Else null.
 */
export function nestedPieces(community, piece) {
  const n = community.length;
  if (!piece || piece.length !== n) return null;
  const number = new Map();
  const home = [];
  const out = new Int32Array(n);
  for (let i = 0; i < n; i++) {
    const c = community[i];
    const p = piece[i];
    if (c < 0 || p < 0) {
      if (c < 0 !== p < 0) return null;
      out[i] = -1;
      continue;
    }
    let k = number.get(p);
    if (k === undefined) {
      k = number.size;
      number.set(p, k);
      home.push(c);
    } else if (home[k] !== c) {
      return null;
    }
    out[i] = k;
  }
  return out;
}

/** The page's own communities, two levels deep, as one number per friend (see splitCommunities). */
export function findCommunities(model, seed = 1) {
  return splitCommunities(model, louvainCommunities(model, seed), seed);
}

/** Groups 0..count-1 from community numbers: -1 (no community) becomes a group of its own, the last. */
function groupsOf(community) {
  let count = 0;
  let none = false;
  for (const c of community) {
    if (c < 0) none = true;
    else if (c >= count) count = c + 1;
  }
  const group = none ? Int32Array.from(community, (c) => (c < 0 ? count : c)) : Int32Array.from(community);
  return {group, count: count + (none ? 1 : 0)};
}

/**
 * A cyclic order of the communities in which each stands beside those it shares most lines
 * with: the largest starts a chain, and the community with most lines to either end of the
 * chain joins it at that end, until all have joined. With `within` (a number per friend), only
 * the lines whose ends have the same number count. Friends in no community (-1) count as one
 * more community, numbered last.
 */
export function communityOrder(model, community, within = null) {
  const {group, count} = groupsOf(community);
  const size = new Array(count).fill(0);
  for (const c of group) size[c]++;
  // The lines between each two communities: a table of counts, with each community's
  // neighbours listed in the order their first line came.
  const table = count <= MAX_TABLE ? new Int32Array(count * count) : null;
  const weight = table ? null : Array.from({length: count}, () => new Map());
  const touched = Array.from({length: count}, () => []);
  const {edges} = model;
  for (let e = 0; e < edges.length; e += 2) {
    const a = group[edges[e]];
    const b = group[edges[e + 1]];
    if (a === b || (within && within[edges[e]] !== within[edges[e + 1]])) continue;
    if (table) {
      table[b * count + a]++;
      if (table[a * count + b]++) continue;
    } else {
      const w = weight[a].get(b) || 0;
      weight[a].set(b, w + 1);
      weight[b].set(a, w + 1);
      if (w) continue;
    }
    touched[a].push(b);
    touched[b].push(a);
  }
  const lines = table ? (a, b) => table[a * count + b] : (a, b) => weight[a].get(b);
  const placed = new Uint8Array(count);
  const bySize = [...size.keys()].sort((a, b) => size[b] - size[a] || a - b);
  let nextLargest = 0;
  // The chain as two stacks: what joined on the left, reversed, and what joined on the right.
  const left = [];
  const right = [];
  const end = (atLeft) => (atLeft ? (left.length ? left[left.length - 1] : right[0]) : right[right.length - 1]);
  for (let joined = 0; joined < count; joined++) {
    let best = -1;
    let bestWeight = -1;
    let atLeft = false;
    if (joined) {
      for (const side of [false, true]) {
        const at = end(side);
        if (side && at === end(false)) continue;
        for (const c of touched[at]) {
          const w = lines(at, c);
          if (!placed[c] && (w > bestWeight || (w === bestWeight && size[c] > size[best]))) {
            best = c;
            bestWeight = w;
            atLeft = side;
          }
        }
      }
    }
    // Nothing left that touches the ends: the largest of the rest starts a new stretch.
    if (best < 0) {
      while (placed[bySize[nextLargest]]) nextLargest++;
      best = bySize[nextLargest];
    }
    placed[best] = 1;
    if (atLeft) left.push(best);
    else right.push(best);
  }
  return {order: [...left.reverse(), ...right], size, group};
}

// An angle between two centres on the turn, -2π < a < 2π, as the shorter way round: [-π, π).
const wrap = (a) => (a >= Math.PI ? a - TAU : a < -Math.PI ? a + TAU : a);

/**
 * Every friend stays on their circle; each circle is ordered by communities. The communities
 * (`coarse`, a number per friend, -1 for none) get arcs of the whole turn in the chain's order,
 * wide as their membership, so that a community stands at the same angle on every circle.
 * Inside a community its pieces (`fine`, numbers nested in the communities) follow the chain of
 * their own lines; inside a piece, those with lines to other pieces lean towards them. Each
 * circle then spaces its members evenly in that order, round the whole ring.
 */
export function communityPositions(model, coarse, fine = coarse) {
  const n = model.people.length;
  const pos = new Float64Array(n * 2);
  if (!n) return pos;
  const outer = communityOrder(model, coarse);
  const {edges} = model;
  const inner = communityOrder(model, fine, outer.group);
  // The pieces of each community, in the pieces' chain order.
  const pieces = Array.from({length: outer.size.length}, () => []);
  const seen = new Uint8Array(inner.size.length);
  const pieceOf = inner.group;
  const first = new Int32Array(inner.size.length).fill(-1);
  for (let i = 0; i < n; i++) if (first[pieceOf[i]] < 0) first[pieceOf[i]] = i;
  for (const p of inner.order) {
    if (seen[p] || first[p] < 0) continue;
    seen[p] = 1;
    pieces[outer.group[first[p]]].push(p);
  }
  const centre = new Float64Array(inner.size.length);
  const half = new Float64Array(inner.size.length);
  let before = 0;
  for (const c of outer.order) {
    for (const p of pieces[c]) {
      half[p] = (Math.PI * inner.size[p]) / n;
      centre[p] = (TAU * before) / n + half[p];
      before += inner.size[p];
    }
  }
  // Each friend's lean: the mean turn to the pieces of its mutual friends outside its own. The
  // lines come in the order of their ends, so each friend's turns are summed in the order of
  // its mutual friends.
  const lean = new Float64Array(n);
  const others = new Int32Array(n);
  for (let e = 0; e < edges.length; e += 2) {
    const a = edges[e];
    const b = edges[e + 1];
    const pa = pieceOf[a];
    const pb = pieceOf[b];
    if (pa === pb) continue;
    lean[a] += wrap(centre[pb] - centre[pa]);
    lean[b] += wrap(centre[pa] - centre[pb]);
    others[a]++;
    others[b]++;
  }
  const key = new Float64Array(n);
  for (let i = 0; i < n; i++) {
    const p = pieceOf[i];
    const offset = others[i] ? Math.max(-1, Math.min(1, lean[i] / others[i] / Math.PI)) : 0;
    key[i] = centre[p] + 0.9 * half[p] * offset;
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

/** 'communities' when that order makes the lines at least a quarter shorter than the report's own. */
export function defaultArrangement(bodyLength, communityLength) {
  return bodyLength > 0 && communityLength <= 0.75 * bodyLength ? 'communities' : 'body';
}

/** The total length of the drawn straight lines at the given places. */
export function totalLineLength(model, pos) {
  let total = 0;
  const {edges} = model;
  for (let e = 0; e < edges.length; e += 2) {
    const a = edges[e];
    const b = edges[e + 1];
    const dx = pos[2 * a] - pos[2 * b];
    const dy = pos[2 * a + 1] - pos[2 * b + 1];
    total += Math.sqrt(dx * dx + dy * dy);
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
export function bundledLines(model, pos, communities, beta = 0.85) {
  const {group: community, count} = groupsOf(communities);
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
