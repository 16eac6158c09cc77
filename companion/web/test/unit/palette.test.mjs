import {test} from 'node:test';
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import {fileURLToPath} from 'node:url';
import {ciede2000, deuteranope, difference, rgbOf} from '../colour-science.mjs';
import {PALETTE, OTHER_COLOUR, NO_COMMUNITY_COLOUR, paletteColour} from '../../src/communities.js';
import {LINE_COLOUR} from '../../src/view.js';

test('CIEDE2000 gives the published differences (Sharma, Wu and Dalal 2005)', () => {
  const pairs = [
    [[50, 2.6772, -79.7751], [50, 0, -82.7485], 2.0425],
    [[50, 3.1571, -77.2803], [50, 0, -82.7485], 2.8615],
    [[50, -1.3802, -84.2814], [50, 0, -82.7485], 1.0],
    [[50, 0, 0], [50, -1, 2], 2.3669],
    [[50, 2.49, -0.001], [50, -2.49, 0.0009], 7.1792],
    [[50, 2.5, 0], [73, 25, -18], 27.1492],
    [[50, 2.5, 0], [61, -5, 29], 22.8977],
    [[50, 2.5, 0], [56, -27, -3], 31.903],
    [[50, 2.5, 0], [58, 24, 15], 19.4535],
    [[50, 2.5, 0], [50, 3.1736, 0.5854], 1.0],
  ];
  for (const [a, b, expected] of pairs) assert.ok(Math.abs(ciede2000(a, b) - expected) < 5e-5, `${a} / ${b}: ${ciede2000(a, b)}`);
});

test('the deuteranope simulation keeps greys and merges what deuteranopes confuse', () => {
  for (const grey of ['#ffffff', '#8f8f8f', '#000000']) {
    deuteranope(rgbOf(grey)).forEach((v, k) => assert.ok(Math.abs(v - rgbOf(grey)[k]) < 2e-3, grey));
  }
  // An orange and an olive that anyone else tells apart at a glance.
  assert.ok(difference('#ff7f0e', '#bcbd22') > 25);
  assert.ok(difference('#ff7f0e', '#bcbd22', 'deuteranopia') < 5);
});

test('the eight community colours differ pairwise by CIEDE2000 ≥ 10 for normal vision and for a deuteranope, and from the grey and the lines', () => {
  assert.equal(PALETTE.length, 8);
  const least = {};
  for (const vision of ['normal', 'deuteranopia']) {
    least[vision] = Infinity;
    for (let i = 0; i < PALETTE.length; i++) {
      for (const other of [...PALETTE.slice(i + 1), OTHER_COLOUR, LINE_COLOUR]) {
        const d = difference(PALETTE[i], other, vision);
        assert.ok(d >= 10, `${vision}: ${PALETTE[i]} and ${other} differ by ${d.toFixed(1)}`);
        least[vision] = Math.min(least[vision], d);
      }
      // Points stand on white.
      assert.ok(difference(PALETTE[i], '#ffffff', vision) >= 15, `${vision}: ${PALETTE[i]} on white`);
    }
  }
  console.log(`least CIEDE2000 among the palette, the grey and the lines: ${least.normal.toFixed(1)} normal, ${least.deuteranopia.toFixed(1)} deuteranopia`);
  assert.deepEqual([8, 9, 40].map(paletteColour), [OTHER_COLOUR, OTHER_COLOUR, OTHER_COLOUR]);
  assert.equal(NO_COMMUNITY_COLOUR, OTHER_COLOUR);
});

test('krugovid colours the details block’s communities with the same palette and grey', () => {
  const cpp = readFileSync(fileURLToPath(new URL('../../../../report/communities.cpp', import.meta.url)), 'utf8');
  const header = readFileSync(fileURLToPath(new URL('../../../../report/communities.h', import.meta.url)), 'utf8');
  const table = /kPalette\[\]\s*=\s*\{([^}]*)\}/.exec(cpp);
  assert.ok(table, 'no kPalette in report/communities.cpp');
  assert.deepEqual([...table[1].matchAll(/"(#[0-9a-f]{6})"/g)].map((m) => m[1]), [...PALETTE]);
  assert.equal(/kOtherCommunities\s*=\s*"(#[0-9a-f]{6})"/.exec(header)?.[1], OTHER_COLOUR);
});
