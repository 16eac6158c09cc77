import {test} from 'node:test';
import assert from 'node:assert/strict';
import {readDetails, safeBase} from '../../src/details.js';
import {mapCommunities} from '../../src/communities.js';
import {cardLines} from '../../src/card.js';
import {buildModel} from '../../src/model.js';
import {mapFacts} from '../../src/facts.js';
import {nestedPieces, splitCommunities} from '../../src/arrangement.js';

const people = [
  {name: 'Анна', id: '11', x: 600, y: 580, tr: false, friends: ['12']},
  {name: 'Борис', id: '12', x: 600, y: 430, tr: false, friends: ['11']},
  {name: '<b>Вера</b>', id: '13', x: 600, y: 280, tr: false, friends: []},
];
const captions = [{left: 550, top: 550, text: 'Кафедра'}, {left: 550, top: 400, text: 'Факультет'}, {left: 550, top: 250, text: 'Университет'}];
const model = buildModel({people, captions});

const block = {
  version: 1,
  profile_base: 'https://site.test/profile.php?id=',
  friends: {
    11: {circle: 1, university: 'УрГУ', faculty: 'Матмех', department: 'Алгебры', page_read: true, community: 0, piece: 4, new: false, betweenness: 0.5},
    12: {circle: 2, university: 'УрГУ', faculty: 'Матмех', department: '', page_read: false, community: 0, piece: 1.5, new: true, betweenness: 0},
    13: {circle: 3, university: 5, faculty: null, page_read: 'no', community: 7, piece: 2, new: 'yes', betweenness: 'high'},
    99: {circle: 1, community: 0},
    __proto__: {circle: 1},
  },
  communities: [{name: 'Матмех </script>', size: 2, colour: '#AABBCC'}, {name: 'пустое', size: 0, colour: 'red'}],
  bridges: ['11', '99', '11', 12],
  changes: {first_run: false, new_friends: ['12', '99'], gone_friends: [{id: '50', name: 'Ушёл'}, 'junk'], new_ties: 3, ended_ties: -1},
  future_key: {ignored: true},
};

test('the details block is read against the friends on the map; unknown and ill-typed values are passed over', () => {
  const d = readDetails(JSON.stringify(block).replace(/</g, '\\u003c'), model.people);
  assert.equal(d.profileBase, 'https://site.test/profile.php?id=');
  assert.deepEqual([...d.circle], [0, 1, 2]);
  assert.deepEqual(d.university, ['УрГУ', 'УрГУ', '']);
  assert.deepEqual(d.department, ['Алгебры', '', '']);
  assert.deepEqual([...d.pageRead], [1, 0, 1]);
  assert.deepEqual([...d.community], [0, 0, -1]);
  assert.deepEqual([...d.piece], [4, -1, -1], 'a piece only as a whole number, and only in a community');
  assert.deepEqual([...d.isNew], [0, 1, 0]);
  assert.deepEqual([...d.betweenness], [0.5, 0, 0]);
  assert.deepEqual(d.communities, [{name: 'Матмех </script>', colour: '#aabbcc', size: 2}, {name: 'пустое', colour: '', size: 0}]);
  assert.deepEqual(d.bridges, [0], 'unknown, repeated and non-text ids are passed over');
  assert.deepEqual(d.changes, {firstRun: false, newFriends: [1], goneFriends: [{id: '50', name: 'Ушёл'}], newTies: 3, endedTies: 0});
});

test('a block that is missing, not JSON or of another version counts as none', () => {
  for (const text of [null, '', '{', '[]', 'null', JSON.stringify({...block, version: 2}), JSON.stringify({friends: {}})]) {
    assert.equal(readDetails(text, model.people), null, String(text));
  }
  const bare = readDetails('{"version":1}', model.people);
  assert.deepEqual([...bare.pageRead], [1, 1, 1], 'a friend the block does not name counts as read');
  assert.deepEqual([...bare.community], [-1, -1, -1]);
  assert.equal(bare.changes, null);
});

test('only a web address becomes the profile link base', () => {
  const cases = [
    ['https://site.test/profile.php?id=', true],
    ['http://127.0.0.1:8351/profile.php?id=', true],
    ['javascript:alert(1)//', false],
    [' https://site.test/', false],
    ['data:text/html,x', false],
    ['https://site.test/"onclick="x', false],
    [42, false],
  ];
  for (const [base, kept] of cases) assert.equal(safeBase(base), kept ? base : '', String(base));
});

test('the card tells circle, faculty, department, community and mutual friends, and links the profile', () => {
  const details = readDetails(JSON.stringify(block), model.people);
  const communities = mapCommunities(model, details);
  const card = cardLines(0, {model, details, communities, profileBase: details.profileBase});
  assert.equal(card.name, 'Анна');
  assert.deepEqual(card.lines, [
    ['Круг', 'Кафедра'],
    ['Факультет', 'Матмех, УрГУ'],
    ['Кафедра', 'Алгебры'],
    ['Сообщество', 'Матмех </script>'],
    ['Общих друзей', '1'],
  ]);
  assert.equal(card.link, 'https://site.test/profile.php?id=11');
  const named = readDetails(JSON.stringify({...block, friends: {11: {faculty: 'Факультет ВМК', department: 'кафедра алгебры'}}}), model.people);
  assert.deepEqual(cardLines(0, {model, details: named, communities, profileBase: ''}).lines.slice(1, 3), [['', 'Факультет ВМК'], ['', 'кафедра алгебры']]);
  const unread = cardLines(1, {model, details, communities, profileBase: ''});
  assert.deepEqual(unread.lines.slice(-2), [['', 'Страницу прочитать не удалось'], ['', 'Новый друг с прошлого запуска']]);
  assert.equal(unread.link, '');
  // Without a block: what the body tells, and the page's own community.
  const own = mapCommunities(model, null, Int32Array.from([0, 0, -1]));
  const alone = cardLines(2, {model, details: null, communities: own, profileBase: 'https://site.test/profile.php?id='});
  assert.deepEqual(alone.lines, [['Круг', 'Университет'], ['Сообщество', 'нет (ни одного общего друга)'], ['Общих друзей', '0']]);
});

test('an id is written into the profile link as a query value', () => {
  const odd = buildModel({people: [{name: 'X', id: '1&x=<2>', x: 600, y: 580, tr: false, friends: []}], captions});
  const communities = mapCommunities(odd, null, Int32Array.from([-1]));
  assert.equal(cardLines(0, {model: odd, details: null, communities, profileBase: 'https://s/profile.php?id='}).link, 'https://s/profile.php?id=1%26x%3D%3C2%3E');
});

test('pieces from the block are used when they nest in the communities, renumbered by first appearance', () => {
  const cases = [
    ['nested', [0, 0, 0, 1, -1], [5, 5, 2, 9, -1], [0, 0, 1, 2, -1]],
    ['one piece per community', [1, 0, 1], [3, 3, 3], null],
    ['a community member without a piece', [0, 0], [1, -1], null],
    ['a piece outside any community', [0, -1], [1, 2], null],
    ['no pieces at all', [0, 0], null, null],
  ];
  for (const [what, community, piece, expected] of cases) {
    const got = nestedPieces(Int32Array.from(community), piece && Int32Array.from(piece));
    assert.deepEqual(got && [...got], expected, what);
  }
});

test('the map takes its pieces from the block, and splits the communities itself when the block has none', () => {
  // Two cliques of five in one community: the page's own split parts them, the block says one piece.
  const ids = Array.from({length: 10}, (_, i) => String(100 + i));
  const clique = (i) => ids.filter((_, j) => j !== i && Math.floor(j / 5) === Math.floor(i / 5));
  const ring = ids.map((id, i) => ({name: 'Друг ' + i, id, x: 600 + 70 * Math.cos(i), y: 650 + 70 * Math.sin(i), tr: false, friends: clique(i).concat(i === 0 ? [ids[5]] : [])}));
  const small = buildModel({people: ring, captions});
  const friends = (piece) => Object.fromEntries(ids.map((id, i) => [id, {community: 0, ...(piece ? {piece: piece(i)} : {})}]));
  const text = (piece) => JSON.stringify({version: 1, friends: friends(piece), communities: [{name: 'Матмех', size: 10, colour: '#112233'}]});
  const given = mapFacts(small, text(() => 7));
  assert.deepEqual([...given.pieces], new Array(10).fill(0));
  const own = mapFacts(small, text(null));
  assert.deepEqual([...own.pieces], [...splitCommunities(small, own.communities.of)]);
  assert.equal(new Set(own.pieces).size, 2, 'the page parts the two cliques');
  // Pieces that cross the communities are not believed.
  const crossing = mapFacts(small, JSON.stringify({version: 1, friends: Object.fromEntries(ids.map((id, i) => [id, {community: i % 2, piece: 0}])), communities: [{name: 'А'}, {name: 'Б'}]}));
  assert.deepEqual([...crossing.pieces], [...splitCommunities(small, crossing.communities.of)]);
});

test('each friend’s circle and the circles’ colours come from the block where it gives them, else from the captions and the page’s colours', () => {
  // By their places: Анна on the innermost ring, Борис on the second, Вера on the third.
  const fresh = () => buildModel({people, captions});
  const circles = [
    {circle: 1, caption: 'Кафедра', colour: '#A01010'},
    {circle: 3, caption: 'Университет', colour: '#103070'},
    {circle: 2, caption: 'Факультет', colour: 'green'},
    {circle: 9, caption: 'Нет такого', colour: '#ffffff'},
    'junk',
  ];
  const cases = [
    // what, the block's friends, its circles, each friend's circle, the circles' colours
    ['circles and colours given', {11: {circle: 3}, 12: {circle: 1}, 13: {circle: 2}}, circles, [2, 0, 1], ['#a01010', '#2e86c1', '#103070']],
    ['only some friends', {12: {circle: 3}, 13: {circle: 'x'}}, undefined, [0, 2, 2], ['#c0392b', '#2e86c1', '#27ae60']],
    ['a circle the map lacks', {11: {circle: 4}}, [], [0, 1, 2], ['#c0392b', '#2e86c1', '#27ae60']],
  ];
  for (const [what, friends, given, circleOf, colours] of cases) {
    const m = fresh();
    const facts = mapFacts(m, JSON.stringify({version: 1, friends, ...(given ? {circles: given} : {})}));
    assert.deepEqual(m.people.map((p) => p.circle), circleOf, what);
    assert.deepEqual(m.circles.map((c) => c.members), m.circles.map((c, k) => circleOf.flatMap((o, i) => (o === k ? [i] : []))), what);
    assert.deepEqual(m.circles.map((c) => c.color), colours, what);
    assert.ok(facts.details, what);
  }
  // Without a block, the places alone.
  const bare = fresh();
  mapFacts(bare, null);
  assert.deepEqual(bare.people.map((p) => p.circle), [0, 1, 2]);
});
