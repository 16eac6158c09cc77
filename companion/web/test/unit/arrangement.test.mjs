import {test} from 'node:test';
import assert from 'node:assert/strict';
import {buildModel} from '../../src/model.js';
import {
  bodyPositions,
  communityOrder,
  communityPositions,
  findCommunities,
  louvainCommunities,
  splitCommunities,
  defaultArrangement,
  totalLineLength,
  bundledLines,
} from '../../src/arrangement.js';
import {makeWorld, layOut} from '../fixtures/world.mjs';

/** The model of a generated world, read the way the page reads a report body. */
function modelOf(world) {
  const circles = layOut(world);
  const people = world.people.map((p) => ({name: p.name, id: p.id, x: Math.trunc(p.x), y: p.y, tr: p.tr, friends: [...p.friends]}));
  const captions = circles.map((c, i) => ({left: c.cx - 50, top: c.cy - c.rad - 30, text: String(i)}));
  return buildModel({myName: world.myName, people, captions});
}

test('under the community arrangement the lines are at least 35% shorter than in name order (1,000 friends)', () => {
  const model = modelOf(makeWorld({friends: 1000, lines: 20000, seed: 11}));
  const byName = totalLineLength(model, bodyPositions(model));
  const byCommunity = totalLineLength(model, communityPositions(model, findCommunities(model)));
  const shorter = 1 - byCommunity / byName;
  console.log(`1,000 friends, ${model.edges.length / 2} lines: total line length ${Math.round(byName)} px in name order, ` +
    `${Math.round(byCommunity)} px by communities (${(100 * shorter).toFixed(1)}% shorter)`);
  assert.ok(shorter >= 0.35, `only ${(100 * shorter).toFixed(1)}% shorter`);
});

test('every friend stays on their circle, evenly spaced, each community in one stretch', () => {
  const model = modelOf(makeWorld({friends: 300, lines: 3000, seed: 5}));
  const community = findCommunities(model);
  const pos = communityPositions(model, community);
  for (const c of model.circles) {
    const angles = c.members.map((i) => Math.atan2(pos[2 * i + 1] - c.cy, pos[2 * i] - c.cx)).sort((a, b) => a - b);
    for (const i of c.members) assert.ok(Math.abs(Math.hypot(pos[2 * i] - c.cx, pos[2 * i + 1] - c.cy) - c.r) < 1e-6, `${i} left its circle`);
    const step = (2 * Math.PI) / c.members.length;
    for (let k = 1; k < angles.length; k++) assert.ok(Math.abs(angles[k] - angles[k - 1] - step) < 1e-6, 'uneven spacing');
    // Going round the circle, a community is entered only once (rarely twice where it wraps).
    const round = [...c.members].sort((a, b) => Math.atan2(pos[2 * a + 1] - c.cy, pos[2 * a] - c.cx) - Math.atan2(pos[2 * b + 1] - c.cy, pos[2 * b] - c.cx));
    const entered = new Map();
    round.forEach((i, k) => {
      const prev = round[(k + round.length - 1) % round.length];
      if (community[prev] !== community[i]) entered.set(community[i], (entered.get(community[i]) || 0) + 1);
    });
    for (const [cm, times] of entered) assert.ok(times <= 2, `community ${cm} split into ${times} stretches`);
  }
});

test('the found communities are the planted ones', () => {
  // Three cliques of 10 joined by single lines: Louvain must find exactly them.
  const people = [];
  for (let i = 0; i < 30; i++) {
    const group = Math.floor(i / 10);
    const friends = [];
    for (let j = group * 10; j < group * 10 + 10; j++) if (j !== i) friends.push(String(j));
    if (i % 10 === 0) friends.push(String((i + 10) % 30));
    people.push({name: 'P' + i, id: String(i), x: 600, y: 130, tr: false, friends});
  }
  const model = buildModel({people, captions: [{left: 550, top: 100, text: ''}]});
  const community = findCommunities(model);
  for (let i = 0; i < 30; i++) assert.equal(community[i], community[Math.floor(i / 10) * 10], `person ${i}`);
  assert.equal(new Set(community).size, 3);
});

test('communities stand beside those they share most lines with', () => {
  // Communities 0..4 in a chain of heavy ties 0-3-1-4-2, and light ties elsewhere.
  const heavy = [[0, 3], [3, 1], [1, 4], [4, 2]];
  const light = [[0, 1], [2, 3]];
  const people = [];
  const community = [];
  for (let c = 0; c < 5; c++) {
    for (let k = 0; k < 4; k++) {
      people.push({name: `${c}-${k}`, id: `${c}-${k}`, x: 600, y: 130, tr: false, friends: []});
      community.push(c);
    }
  }
  const tie = (a, b, n) => {
    for (let k = 0; k < n; k++) people[a * 4 + k].friends.push(`${b}-${k}`);
  };
  heavy.forEach(([a, b]) => tie(a, b, 4));
  light.forEach(([a, b]) => tie(a, b, 1));
  const model = buildModel({people, captions: [{left: 550, top: 100, text: ''}]});
  const {order} = communityOrder(model, Int32Array.from(community));
  const at = (c) => order.indexOf(c);
  for (const [a, b] of heavy) {
    const d = Math.abs(at(a) - at(b));
    assert.ok(d === 1 || d === order.length - 1, `${a} and ${b} are not neighbours in ${order}`);
  }
});

test('bundled lines run from one end of their line to the other', () => {
  const model = modelOf(makeWorld({friends: 120, lines: 800, seed: 3}));
  const community = findCommunities(model);
  const pos = communityPositions(model, community);
  const {offsets, points} = bundledLines(model, pos, community);
  assert.equal(offsets.length, model.edges.length / 2 + 1);
  for (let e = 0; e < model.edges.length / 2; e++) {
    const a = model.edges[2 * e];
    const b = model.edges[2 * e + 1];
    const first = offsets[e];
    const last = offsets[e + 1] - 1;
    assert.ok(last - first >= 3, `line ${e} is not bent`);
    assert.ok(Math.hypot(points[2 * first] - pos[2 * a], points[2 * first + 1] - pos[2 * a + 1]) < 0.01, `line ${e} starts off its end`);
    assert.ok(Math.hypot(points[2 * last] - pos[2 * b], points[2 * last + 1] - pos[2 * b + 1]) < 0.01, `line ${e} ends off its end`);
  }
});

test('the same report gives the same arrangement every time', () => {
  const model = modelOf(makeWorld({friends: 200, lines: 2000, seed: 8}));
  const once = communityPositions(model, findCommunities(model));
  const again = communityPositions(model, findCommunities(model));
  assert.deepEqual(once, again);
});

test('a community of its own for those in none, the order of 100,000 of them whole and each seen once', () => {
  const community = Int32Array.from([-1, 0, 0, -1, 1, -1]);
  const model = buildModel({people: [...community].map((c, i) => ({name: 'P' + i, id: String(i), x: 600, y: 130, tr: false, friends: []})), captions: [{left: 550, top: 100, text: ''}]});
  const {order, size} = communityOrder(model, community);
  assert.deepEqual(size, [2, 1, 3]);
  assert.deepEqual([...order].sort(), [0, 1, 2]);
  // No lines at all: every friend a community of one, still each placed once.
  const many = 100000;
  const lonely = {people: new Array(many).fill(null), edges: new Uint32Array(0)};
  const big = communityOrder(lonely, Int32Array.from({length: many}, (_, i) => i));
  assert.equal(new Set(big.order).size, many);
});

test('inside a community its pieces stand together, and each community in one stretch of every circle', () => {
  const world = makeWorld({friends: 400, lines: 4000, seed: 12});
  const model = modelOf(world);
  // The planted groups of communities as the communities, split by their own lines.
  const coarse = Int32Array.from(world.people.map((p) => p.group));
  const fine = splitCommunities(model, coarse);
  assert.ok(new Set(fine).size > new Set(coarse).size);
  const pos = communityPositions(model, coarse, fine);
  for (const c of model.circles) {
    const angle = (i) => Math.atan2(pos[2 * i + 1] - c.cy, pos[2 * i] - c.cx);
    const round = [...c.members].sort((a, b) => angle(a) - angle(b));
    for (const part of [coarse, fine]) {
      const entered = new Map();
      round.forEach((i, k) => {
        const prev = round[(k + round.length - 1) % round.length];
        if (part[prev] !== part[i]) entered.set(part[i], (entered.get(part[i]) || 0) + 1);
      });
      for (const [cm, times] of entered) assert.ok(times <= 2, `${part === coarse ? 'community' : 'piece'} ${cm} split into ${times} stretches`);
    }
  }
  // The pieces shorten the lines; keeping them inside their communities costs little.
  const nested = totalLineLength(model, pos);
  const coarseOnly = totalLineLength(model, communityPositions(model, coarse));
  const fineOnly = totalLineLength(model, communityPositions(model, fine));
  assert.ok(nested < 0.9 * coarseOnly && nested < 1.05 * fineOnly, `nested ${nested}, communities only ${coarseOnly}, pieces only ${fineOnly}`);
});

test('the community order is the default where it makes the lines at least a quarter shorter', () => {
  const cases = [
    [1000, 750, 'communities'],
    [1000, 500, 'communities'],
    [1000, 751, 'body'],
    [1000, 1200, 'body'],
    [0, 0, 'body'],
  ];
  for (const [body, byCommunity, expected] of cases) assert.equal(defaultArrangement(body, byCommunity), expected, `${body} / ${byCommunity}`);
});

test('the page finds the same top communities every time, and splits them only more finely', () => {
  const model = modelOf(makeWorld({friends: 300, lines: 3000, seed: 9}));
  const top = louvainCommunities(model);
  const fine = findCommunities(model);
  const parent = new Map();
  top.forEach((c, i) => {
    if (fine[i] < 0) return assert.equal(c, -1);
    if (!parent.has(fine[i])) parent.set(fine[i], c);
    assert.equal(parent.get(fine[i]), c, `piece ${fine[i]} spans two communities`);
  });
  assert.deepEqual(louvainCommunities(model), top);
});
