import {test} from 'node:test';
import assert from 'node:assert/strict';
import {findNames, foldName, tellApart} from '../../src/search.js';

const NAMES = ['Фёдор Ёлкин', 'Федор Елкин', 'Анна Петрова', 'Пётр Иванов', 'Мария Степанова', 'ANNA Smith', 'Ёжик'];

test('names are found by any part, ignoring case, with ё and е alike', () => {
  const cases = [
    ['федор', ['Фёдор Ёлкин', 'Федор Елкин']],
    ['ФЁДОР', ['Фёдор Ёлкин', 'Федор Елкин']],
    ['ёлк', ['Фёдор Ёлкин', 'Федор Елкин']],
    ['елкин', ['Фёдор Ёлкин', 'Федор Елкин']],
    ['пет', ['Анна Петрова', 'Пётр Иванов']],
    ['тров', ['Анна Петрова']],
    ['anna', ['ANNA Smith']],
    ['ЕЖ', ['Ёжик']],
    ['  анна  ', ['Анна Петрова']],
    ['е\u0308ж', ['Ёжик']], // ё written as е and a combining diaeresis
    ['', []],
    ['   ', []],
    ['щ', []],
  ];
  for (const [query, expected] of cases) {
    assert.deepEqual(findNames(NAMES, query).map((i) => NAMES[i]).sort(), [...expected].sort(), query);
  }
});

test('matches at the start of a word come before those inside a word', () => {
  const names = ['Иван Анов', 'Анов Пётр', 'Степанова Анна', 'Ан Ли'];
  assert.deepEqual(findNames(names, 'ан').map((i) => names[i]), ['Ан Ли', 'Анов Пётр', 'Иван Анов', 'Степанова Анна']);
});

test('the words of a query match in any order, and the words of a friend’s faculty or department help', () => {
  const names = ['Ольга Белова', 'Ольга Белоусова', 'Белов Олег', 'Анна Смирнова', 'Иван Петров'];
  const about = ['Механико-математический, Кафедра высшей алгебры', 'Физический', '', 'Механико-математический, Кафедра теории функций', 'Кафедра высшей алгебры'];
  const cases = [
    ['Белова Ольга', ['Ольга Белова']],
    ['ольга белова', ['Ольга Белова']],
    ['  БЕЛОВ   ольга ', ['Ольга Белова']],
    ['бел ол', ['Белов Олег', 'Ольга Белова', 'Ольга Белоусова']],
    ['алгебры', ['Иван Петров', 'Ольга Белова']],
    ['механико ольга', ['Ольга Белова']],
    ['высшей алгебры иван', ['Иван Петров']],
    ['белова физический', []],
  ];
  for (const [query, expected] of cases) {
    assert.deepEqual(findNames(names, query, (i) => about[i]).map((i) => names[i]), expected, query);
  }
  // Friends found by name alone come before those found with the help of their faculty.
  const more = ['Алгебра Ивановна', 'Иван Петров'];
  assert.deepEqual(findNames(more, 'алгебр', () => about[4]).map((i) => more[i]), ['Алгебра Ивановна', 'Иван Петров']);
});

test('folded names compare equal exactly when they differ only in case and ё', () => {
  assert.equal(foldName('ЁЛКА'), foldName('елка'));
  assert.equal(foldName('Ёлка'), 'елка');
  assert.notEqual(foldName('Ёлка'), foldName('Юлка'));
});

test('friends of one name are told apart by a trait that is theirs alone, else by traits together, by the id only when alike in all', () => {
  const friends = [
    // name, faculty, department, community, circle, id
    ['Иван Петров', 'Матмех', 'Алгебры', 'Матмех УрГУ', 'Факультет', '1'],
    ['Иван Петров', 'Физфак', 'Оптики', 'Физфак', 'Университет', '2'],
    ['Иван Петров', 'Физфак', 'Теории поля', 'Физфак', 'Университет', '3'],
    ['Анна Белова', '', '', 'окружение: Б', 'Друзья', '4'],
    ['Анна Белова', '', '', 'окружение: В', 'Друзья', '5'],
    ['Олег Ёлкин', 'Матмех', 'Алгебры', 'Матмех УрГУ', 'Факультет', '6'],
    ['Олег Ёлкин', 'Матмех', 'Алгебры', 'Матмех УрГУ', 'Факультет', '7'],
    ['Олег Елкин', 'Матмех', 'Алгебры', 'Матмех УрГУ', 'Факультет', '8'],
  ];
  const trait = (k) => (i) => friends[i][k];
  const qualifier = tellApart(friends.map((f) => f[0]), [trait(1), trait(2), trait(3), trait(4)], friends.map((f) => f[5]));
  assert.deepEqual(friends.map((f, i) => qualifier(i)), [
    'Матмех',
    'Оптики',
    'Теории поля',
    'окружение: Б',
    'окружение: В',
    'Матмех, id 6',
    'Матмех, id 7',
    '',
  ]);
  // No one trait tells them apart, two together do: never the id then.
  const three = [['Физфак', 'Оптики'], ['Физфак', 'Теории поля'], ['Матмех', 'Оптики']];
  const apart = tellApart(['Ян', 'Ян', 'Ян'], [(i) => three[i][0], (i) => three[i][1]], ['1', '2', '3']);
  assert.deepEqual([0, 1, 2].map(apart), ['Физфак, Оптики', 'Теории поля', 'Матмех']);
  // Without any trait known, the id alone.
  assert.equal(tellApart(['А', 'А'], [() => ''], ['1', '2'])(1), 'id 2');
});
