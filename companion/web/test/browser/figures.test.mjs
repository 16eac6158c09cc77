// The map's figures at 1,000 friends (about 20,000 lines) and 2,000 friends (about 60,000
// lines), printed: first draw, the switch to the community order, hover redraw over 50 hovers,
// and ink (larger maps: bench.mjs). The ink is also checked: in either order at least half
// of the disc stays within 16 grey levels of the background, and every friend's point shows
// its colour. Timings are printed, not asserted: they depend on the load.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {launch} from './chromium.mjs';
import {measure, describe, faults} from './figures.mjs';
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
    const f = await measure(browser, file);
    console.log(describe(f, `${friends} friends`));
    assert.deepEqual(faults(f), []);
    assert.equal(f.redraw.hovers, 50);
  });
}
