import {test} from 'node:test';
import assert from 'node:assert/strict';
import {findNames, foldName} from '../../src/search.js';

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

test('folded names compare equal exactly when they differ only in case and ё', () => {
  assert.equal(foldName('ЁЛКА'), foldName('елка'));
  assert.equal(foldName('Ёлка'), 'елка');
  assert.notEqual(foldName('Ёлка'), foldName('Юлка'));
});
