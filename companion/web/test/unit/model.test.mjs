import {test} from 'node:test';
import assert from 'node:assert/strict';
import {Person, readPeople, captionPlace} from '../../src/data.js';
import {buildModel} from '../../src/model.js';

const captions = [
  {left: 550, top: 550, text: 'Кафедра'},
  {left: 550, top: 400, text: 'Факультет'},
  {left: 550, top: 250, text: 'Университет'},
  {left: 550, top: 100, text: 'Друзья'},
];

test('the body hands over its friends; "dummy" and strangers to Person are passed over', () => {
  const persons = {
    '1': new Person('Анна', '1', 600, 580, 0, ['2']),
    '2': new Person('Борис', '2', 530, 650, 1, ['1', '9']),
    '4': new Person('Вера', '4', 600, 430, 0, [2, null]),
    dummy: 'dummy',
    '3': {name: 'not made by Person', id: '3', x: 0, y: 0, tr: 0, friends: []},
  };
  const people = readPeople(persons);
  assert.deepEqual(people.map((p) => [p.name, p.tr]), [['Анна', false], ['Борис', true], ['Вера', false]]);
  assert.deepEqual(readPeople(null), []);
  // An id that is not text counts as its text.
  assert.deepEqual([...buildModel({people, captions}).edges], [0, 1, 1, 2]);
});

test('caption places are read from the style text the body writes', () => {
  const cases = [
    ['{position:absolute; left:550; top:100}', {left: 550, top: 100}],
    ['{position:absolute; left:550; top:-80}', {left: 550, top: -80}],
    ['{position:absolute; left:550}', null],
    ['', null],
  ];
  for (const [style, place] of cases) assert.deepEqual(captionPlace(style), place, style);
});

test('each pair of mutual friends gives one line, listed by one side or both', () => {
  const people = [
    {name: 'A', id: 'a', x: 600, y: 580, tr: false, friends: ['b', 'c', 'a', 'nobody']},
    {name: 'B', id: 'b', x: 600, y: 430, tr: false, friends: ['a']},
    {name: 'C', id: 'c', x: 600, y: 280, tr: false, friends: []},
    {name: 'D', id: 'd', x: 600, y: 130, tr: false, friends: ['c']},
  ];
  const model = buildModel({myName: 'Я', people, captions});
  const lines = [];
  for (let e = 0; e < model.edges.length; e += 2) lines.push(people[model.edges[e]].id + people[model.edges[e + 1]].id);
  assert.deepEqual(lines.sort(), ['ab', 'ac', 'cd']);
  assert.deepEqual(model.neighbours.map((n) => n.length), [2, 1, 2, 1]);
});

test('each friend goes to the circle whose ring passes nearest', () => {
  // Radii 70, 220, 370, 520 around (600, 650); x is cut to whole pixels by the body.
  const people = [
    [600, 580, 0],
    [666, 673, 0],
    [392, 576, 1],
    [600, 1020, 2],
    [1119, 650, 3],
    [81, 651, 3],
  ].map(([x, y], i) => ({name: 'P' + i, id: String(i), x, y, tr: false, friends: []}));
  const model = buildModel({people, captions});
  assert.deepEqual(model.people.map((p) => p.circle), [0, 0, 1, 2, 3, 3]);
  assert.deepEqual(model.circles.map((c) => [c.r, c.label, c.members.length]), [
    [70, 'Кафедра', 2],
    [220, 'Факультет', 1],
    [370, 'Университет', 1],
    [520, 'Друзья', 2],
  ]);
});
