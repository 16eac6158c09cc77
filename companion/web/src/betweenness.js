// Who links the groups: betweenness, estimated from a fixed sample of sources when the report
// brings none, and the friends who rank highest by it.
import {seededRandom} from './random.js';

/** k of the n friends, always the same ones for the same n: all of them when k >= n. */
export function sampleSources(n, k, seed = 1) {
  const all = Array.from({length: n}, (_, i) => i);
  if (k >= n) return all;
  const rand = seededRandom(seed);
  for (let i = 0; i < k; i++) {
    const j = i + Math.floor(rand() * (n - i));
    [all[i], all[j]] = [all[j], all[i]];
  }
  return all.slice(0, k).sort((a, b) => a - b);
}

/**
 * Normalised betweenness of every node of an undirected graph (neighbours: a list of node
 * numbers per node), counting only the shortest paths that start at `sources` and scaling up:
 * with every node as a source it is exact. Brandes' algorithm, one breadth-first search per source.
 */
export function estimateBetweenness(neighbours, sources) {
  const n = neighbours.length;
  const score = new Float64Array(n);
  if (n < 3 || !sources.length) return score;
  const dist = new Int32Array(n).fill(-1);
  const paths = new Float64Array(n);
  const credit = new Float64Array(n);
  const order = new Int32Array(n);
  for (const s of sources) {
    let head = 0;
    let tail = 0;
    dist[s] = 0;
    paths[s] = 1;
    order[tail++] = s;
    while (head < tail) {
      const v = order[head++];
      for (const w of neighbours[v]) {
        if (dist[w] < 0) {
          dist[w] = dist[v] + 1;
          order[tail++] = w;
        }
        if (dist[w] === dist[v] + 1) paths[w] += paths[v];
      }
    }
    for (let k = tail - 1; k > 0; k--) {
      const w = order[k];
      for (const v of neighbours[w]) if (dist[v] === dist[w] - 1) credit[v] += (paths[v] / paths[w]) * (1 + credit[w]);
      score[w] += credit[w];
    }
    for (let k = 0; k < tail; k++) {
      const v = order[k];
      dist[v] = -1;
      paths[v] = 0;
      credit[v] = 0;
    }
  }
  // Each unordered pair is met from both ends; the pairs without w number (n-1)(n-2)/2.
  const scale = n / sources.length / ((n - 1) * (n - 2));
  for (let i = 0; i < n; i++) score[i] = Math.min(1, score[i] * scale);
  return score;
}

const digitsOnly = /^[0-9]*$/;

// Code point order for texts held as UTF-16: a surrogate pair stands for a code point above
// every unit of the Basic Multilingual Plane, though its units (0xD800-0xDFFF) are below
// 0xE000-0xFFFF.
function byCodePoint(a, b) {
  const n = Math.min(a.length, b.length);
  for (let i = 0; i < n; i++) {
    let x = a.charCodeAt(i);
    let y = b.charCodeAt(i);
    if (x === y) continue;
    if (x >= 0xd800 && y >= 0xd800) {
      x = x >= 0xe000 ? x - 0x800 : x + 0x2000;
      y = y >= 0xe000 ? y - 0x800 : y + 0x2000;
    }
    return x - y;
  }
  return a.length - b.length;
}

/**
 * Ids in ascending order, as the report orders them: ids of digits alone (the empty one too)
 * by their numbers, equal numbers by text ("010" before "10"), before every other id, which go
 * by code point. "9" < "10" < "10a" < "9a". testing/testdata/id_order.json holds the cases
 * both sides are tested on.
 */
export function compareIds(a, b) {
  const aDigits = digitsOnly.test(a);
  if (aDigits !== digitsOnly.test(b)) return aDigits ? -1 : 1;
  if (aDigits) {
    const x = a.replace(/^0+/, '');
    const y = b.replace(/^0+/, '');
    if (x.length !== y.length) return x.length - y.length;
    if (x !== y) return x < y ? -1 : 1;
  }
  return byCodePoint(a, b);
}

/** Up to `count` friends with the highest betweenness above 0, ties by id. */
export function topBridges(score, people, count = 10) {
  const ranked = [];
  for (let i = 0; i < score.length; i++) if (score[i] > 0) ranked.push(i);
  ranked.sort((a, b) => score[b] - score[a] || compareIds(people[a].id, people[b].id));
  return ranked.slice(0, count);
}
