// The map's figures at 1,000 friends (about 20,000 lines) and 2,000 friends (about 60,000
// lines), printed: first draw, hover redraw over 50 hovers, and ink. The ink is also checked:
// at least half of the disc stays within 16 grey levels of the background, and every friend's
// point shows its circle's colour. Timings are printed, not asserted: they depend on the load.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {launch} from './chromium.mjs';
import {measure, describe} from './figures.mjs';
import {reportFolder, writeReport} from './reports.mjs';

let browser;
let folder;
before(async () => {
  browser = await launch();
  folder = reportFolder();
});
after(async () => {
  await browser?.close();
  folder?.remove();
});

for (const [friends, lines] of [[1000, 20000], [2000, 60000]]) {
  test(`figures at ${friends} friends`, async () => {
    const file = writeReport(folder.dir, `map${friends}.html`, {friends, lines, seed: 7});
    for (const arrangement of ['body', 'communities']) {
      const f = await measure(browser, file, {arrangement});
      console.log(describe(f, `${friends} friends, ${arrangement === 'body' ? 'name order' : 'communities'}`));
      assert.equal(f.errors.length, 0, f.errors.join('\n'));
      assert.equal(f.redraw.hovers, 50);
      assert.equal(f.colourless, 0);
      assert.ok(f.ink.share >= 0.5, `only ${(100 * f.ink.share).toFixed(1)}% of the disc is light`);
    }
  });
}
