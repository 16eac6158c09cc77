import {test} from 'node:test';
import assert from 'node:assert/strict';
import {buildModel} from '../../src/model.js';
import {mapFacts} from '../../src/facts.js';
import {plural, count, summaryParts, summaryText} from '../../src/summary.js';
import {pictureName, pictureTitle, pictureLegend} from '../../src/picture.js';

test('a count takes the Russian form of its noun, and thousands stand apart', () => {
  const forms = ['друг', 'друга', 'друзей'];
  const cases = [[0, 'друзей'], [1, 'друг'], [2, 'друга'], [4, 'друга'], [5, 'друзей'], [11, 'друзей'], [12, 'друзей'], [14, 'друзей'], [21, 'друг'], [22, 'друга'], [111, 'друзей'], [101, 'друг'], [1012, 'друзей'], [2000, 'друзей']];
  for (const [n, form] of cases) assert.equal(plural(n, forms), form, String(n));
  assert.deepEqual([7, 999, 1000, 2000, 12345, 1234567].map(count), ['7', '999', '1\u00a0000', '2\u00a0000', '12\u00a0345', '1\u00a0234\u00a0567']);
});

// Three communities: Алгебра (4), Физика (3) and Химия (2); Борис, in Алгебра, has mutual
// friends in all three; Юрий has none.
const names = ['Анна', 'Борис', 'Вера', 'Глеб', 'Дина', 'Ефим', 'Жанна', 'Зоя', 'Иван', 'Юрий'];
const community = [0, 0, 0, 0, 1, 1, 1, 2, 2, -1];
const ties = [[0, 1], [0, 2], [1, 2], [2, 3], [1, 3], [1, 4], [1, 5], [4, 5], [5, 6], [1, 7], [1, 8], [7, 8]];
const people = names.map((name, i) => ({name, id: String(10 + i), x: 600, y: 130, tr: false, friends: ties.filter(([a]) => a === i).map(([, b]) => String(10 + b))}));
const captions = [{left: 550, top: 100, text: 'Друзья'}];
const block = (more = {}) =>
  JSON.stringify({
    version: 1,
    friends: Object.fromEntries(people.map((p, i) => [p.id, {community: community[i], page_read: i !== 3 && i !== 6}])),
    communities: [{name: 'Алгебра', colour: '#2880d8'}, {name: 'Физика', colour: '#f88010'}, {name: 'Химия', colour: '#18a028'}],
    bridges: ['11', '10'],
    changes: {first_run: false, new_friends: ['12'], gone_friends: [{id: '99', name: 'Ушёл'}, {id: '98', name: 'Ушла'}], new_ties: 1, ended_ties: 0},
    ...more,
  });

test('the summary tells friends, communities, the largest, the first bridge and what it joins, the unread and the changes', () => {
  const model = buildModel({people, captions});
  const facts = mapFacts(model, block());
  const parts = summaryParts({model, facts});
  assert.equal(
    summaryText(parts),
    '10 друзей, 3 сообщества. Больше всего — «Алгебра» (4), «Физика» (3) и «Химия» (2). Связующее звено: Борис (3 сообщества: «Алгебра», «Физика» и «Химия»). Не прочитаны: 2. С прошлого раза: +1 −2.',
  );
  // The names lead somewhere: the communities to themselves, the bridge to the friend, the counts to their lists.
  assert.deepEqual(
    parts.filter((p) => Object.keys(p).length > 1),
    [
      {text: 'Алгебра', community: 0},
      {text: 'Физика', community: 1},
      {text: 'Химия', community: 2},
      {text: 'Борис', friend: 1},
      {text: 'Алгебра', community: 0},
      {text: 'Физика', community: 1},
      {text: 'Химия', community: 2},
      {text: 'Не прочитаны', section: 'unread-box'},
      {text: 'С прошлого раза', section: 'changes-box'},
    ],
  );
});

test('the summary leaves out what it does not know or what is nothing', () => {
  const model = buildModel({people, captions});
  const calm = mapFacts(model, block({bridges: ['12'], friends: Object.fromEntries(people.map((p, i) => [p.id, {community: community[i]}])), changes: {first_run: true}}));
  // Вера's mutual friends lie in Алгебра alone: no list of what she joins.
  assert.equal(summaryText(summaryParts({model, facts: calm})), '10 друзей, 3 сообщества. Больше всего — «Алгебра» (4), «Физика» (3) и «Химия» (2). Связующее звено: Вера.');
  const bare = buildModel({people, captions});
  const text = summaryText(summaryParts({model: bare, facts: mapFacts(bare, null)}));
  assert.match(text, /^10 друзей, \d сообществ?а?\. Больше всего — «окружение: [^»]+» \(\d\)/);
  assert.ok(!/Связующее|Не прочитаны|С прошлого/.test(text), text);
  assert.equal(summaryText(summaryParts({model: buildModel({people: [], captions}), facts: mapFacts(buildModel({people: [], captions}), null)})), 'Друзей на карте нет.');
});

test('the saved picture is named by the date, titled with the user, the date and the friends, and its legend follows the colouring', () => {
  const date = new Date(2024, 0, 5, 23, 59);
  assert.equal(pictureName(date), 'krugovid-map-2024-01-05.png');
  assert.equal(pictureTitle('Иван Круговидов', 2000, date), 'Карта друзей: Иван Круговидов · 2024-01-05 · 2\u00a0000 друзей');
  assert.equal(pictureTitle('', 1, date), 'Карта друзей · 2024-01-05 · 1 друг');
  const model = buildModel({people, captions});
  const facts = mapFacts(model, block());
  assert.deepEqual(pictureLegend(model, facts, {colour: 'circle'}), [{colour: model.circles[0].color, text: 'Друзья (10)'}]);
  assert.deepEqual(pictureLegend(model, facts, {colour: 'community'}), [
    {colour: '#2880d8', text: 'Алгебра (4)'},
    {colour: '#f88010', text: 'Физика (3)'},
    {colour: '#18a028', text: 'Химия (2)'},
    {colour: '#8f8f8f', text: 'прочие и без сообщества (1)'},
  ]);
});
