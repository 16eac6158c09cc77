import {test} from 'node:test';
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import {compareIds} from '../../src/betweenness.js';

// The same cases as the report's own order is tested on (pages/records_test.cpp).
const {ascending} = JSON.parse(readFileSync(new URL('../../../../testing/testdata/id_order.json', import.meta.url), 'utf8'));

test('ids order as the report orders them: every pair of the shared cases', () => {
  assert.ok(ascending.length > 20);
  for (let i = 0; i < ascending.length; i++) {
    for (let j = 0; j < ascending.length; j++) {
      const [a, b] = [ascending[i], ascending[j]];
      assert.equal(Math.sign(compareIds(a, b)), Math.sign(i - j), `${JSON.stringify(a)} vs ${JSON.stringify(b)}`);
    }
  }
});

test('ids sort into the shared order from any order they come in', () => {
  const shuffled = [...ascending].reverse();
  for (let k = 0; k < shuffled.length; k += 3) [shuffled[k], shuffled[shuffled.length - 1 - k]] = [shuffled[shuffled.length - 1 - k], shuffled[k]];
  assert.deepEqual(shuffled.sort(compareIds), ascending);
});
