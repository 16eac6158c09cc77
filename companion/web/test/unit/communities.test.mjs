import {test} from 'node:test';
import assert from 'node:assert/strict';
import {buildModel} from '../../src/model.js';
import {mapCommunities} from '../../src/communities.js';
import {louvainCommunities} from '../../src/arrangement.js';
import {louvain, modularity} from '../../src/louvain.js';
import {seededRandom} from '../../src/random.js';
import {estimateBetweenness, sampleSources, topBridges, compareIds} from '../../src/betweenness.js';

/** People named by `names`, with mutual friends given as index pairs. */
function graph(names, ties) {
  const people = names.map((name, i) => ({name, id: String(100 + i), x: 600, y: 130, tr: false, friends: []}));
  for (const [a, b] of ties) people[a].friends.push(String(100 + b));
  return buildModel({people, captions: [{left: 550, top: 100, text: 'Друзья'}]});
}

test('without a details block, communities are numbered largest first and named after their best-connected member, a namesake after the next', () => {
  // A star of five around "Центр", a triangle, a pair whose better tied end (by order) shares the star hub's name, one alone.
  const names = ['Центр', 'А', 'Б', 'В', 'Г', 'Д', 'Е', 'Ж', 'Центр', 'З', 'Один'];
  const ties = [[0, 1], [0, 2], [0, 3], [0, 4], [1, 2], [5, 6], [6, 7], [7, 5], [5, 8], [8, 9]];
  const model = graph(names, ties);
  const found = Int32Array.from([4, 4, 4, 4, 4, 2, 2, 2, 7, 7, -1]);
  const {of, list} = mapCommunities(model, null, found);
  assert.deepEqual(list.map((c) => [c.name, c.members.length]), [['окружение: Центр', 5], ['окружение: Д', 3], ['окружение: З', 2]]);
  assert.deepEqual([...of], [0, 0, 0, 0, 0, 1, 1, 1, 2, 2, -1]);
  assert.equal(new Set(list.map((c) => c.colour)).size, 3);
  for (const c of list) assert.match(c.colour, /^#[0-9a-f]{6}$/);
});

test('the page’s own Louvain puts the friends without a mutual friend in no community, the same at every view', () => {
  const ties = [];
  for (const base of [0, 6]) for (let a = base; a < base + 6; a++) for (let b = a + 1; b < base + 6; b++) ties.push([a, b]);
  ties.push([0, 6]);
  const model = graph(Array.from({length: 14}, (_, i) => 'П' + i), ties);
  const once = louvainCommunities(model);
  assert.deepEqual([...once.slice(12)], [-1, -1]);
  assert.equal(new Set(once.slice(0, 6)).size, 1);
  assert.equal(new Set(once.slice(6, 12)).size, 1);
  assert.notEqual(once[0], once[6]);
  assert.deepEqual(louvainCommunities(model), once);
});

test('betweenness from every source is exact: a path and a barbell', () => {
  // A path of five: the middle lies on 4 of the 6 pairs without it, its neighbours on 3.
  const path = [[1], [0, 2], [1, 3], [2, 4], [3]];
  const exact = estimateBetweenness(path, sampleSources(5, 5));
  assert.deepEqual([...exact].map((v) => Math.round(v * 6)), [0, 3, 4, 3, 0]);
  // Two triangles joined through one node: it carries every path between them.
  const barbell = [[1, 2], [0, 2], [0, 1, 3], [2, 4], [3, 5, 6], [4, 6], [4, 5]];
  const b = estimateBetweenness(barbell, sampleSources(7, 7));
  assert.equal(Math.max(...b), b[3]);
  assert.ok(Math.abs(b[3] - 9 / 15) < 1e-12, `the middle: ${b[3]}`);
  assert.ok(b[2] === b[4] && b[0] === 0);
  assert.deepEqual([...estimateBetweenness([[1], [0]], [0, 1])], [0, 0]);
});

test('a sample of sources estimates betweenness, the same every time', () => {
  // A ring of 40 cliques of 5 joined in a chain: the joints carry the most.
  const n = 200;
  const neighbours = Array.from({length: n}, () => []);
  const tie = (a, b) => (neighbours[a].push(b), neighbours[b].push(a));
  for (let c = 0; c < 40; c++) {
    for (let a = 0; a < 5; a++) for (let b = a + 1; b < 5; b++) tie(5 * c + a, 5 * c + b);
    if (c) tie(5 * c, 5 * c - 1);
  }
  const exact = estimateBetweenness(neighbours, sampleSources(n, n));
  const sources = sampleSources(n, 64);
  assert.equal(sources.length, 64);
  assert.deepEqual(sampleSources(n, 64), sources);
  const estimate = estimateBetweenness(neighbours, sources);
  for (let i = 0; i < n; i++) assert.ok(Math.abs(estimate[i] - exact[i]) < 0.15, `node ${i}: ${estimate[i]} for ${exact[i]}`);
  const people = Array.from({length: n}, (_, i) => ({id: String(i)}));
  const top = topBridges(exact, people, 10);
  assert.equal(top.length, 10);
  for (const i of top) assert.ok(i % 5 === 0 || i % 5 === 4, `${i} is no joint`);
});

test('bridges: highest first, ties by id, numerically for digit ids; nobody with none', () => {
  const people = ['9', '10', '100', 'b', 'a', '7'].map((id) => ({id}));
  const score = Float64Array.from([0.5, 0.5, 0.5, 0.2, 0.2, 0]);
  assert.deepEqual(topBridges(score, people).map((i) => people[i].id), ['9', '10', '100', 'a', 'b']);
  assert.deepEqual(topBridges(score, people, 2).map((i) => people[i].id), ['9', '10']);
  const cases = [['2', '10', -1], ['010', '9', 1], ['10', '10', 0], ['a', 'b', -1], ['9', 'a', -1]];
  for (const [a, b, sign] of cases) assert.equal(Math.sign(compareIds(a, b)), sign, `${a} vs ${b}`);
});

test('Louvain recovers planted groups: as much modularity as the plant, each group whole, the same every time', () => {
  // 20 groups of 25: half of the pairs inside a group are tied, one pair in 200 across.
  const rand = seededRandom(5);
  const n = 500;
  const group = (i) => Math.floor(i / 25);
  const edges = [];
  for (let a = 0; a < n; a++) for (let b = a + 1; b < n; b++) if (rand() < (group(a) === group(b) ? 0.5 : 0.005)) edges.push(a, b);
  const found = louvain(n, Uint32Array.from(edges), seededRandom(1));
  const planted = Int32Array.from({length: n}, (_, i) => group(i));
  assert.ok(modularity(n, edges, found) >= modularity(n, edges, planted) - 1e-9, `${modularity(n, edges, found)} < ${modularity(n, edges, planted)}`);
  for (let g = 0; g < 20; g++) assert.equal(new Set(found.slice(25 * g, 25 * g + 25)).size, 1, `group ${g} is split`);
  assert.equal(new Set(found).size, 20);
  assert.deepEqual(louvain(n, Uint32Array.from(edges), seededRandom(1)), found);
  // Lone nodes stay alone; a graph without lines is all alone.
  assert.deepEqual([...louvain(3, [], seededRandom(1))], [0, 1, 2]);
  assert.deepEqual([...louvain(4, [0, 1], seededRandom(1))].map((c, i, a) => a.indexOf(c)), [0, 0, 2, 3]);
});
