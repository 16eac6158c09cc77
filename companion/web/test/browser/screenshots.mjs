// Pictures of a report's map for the README: the map as it opens, with the summary in words at
// the top of the panel; the report's own order; the community order in community colours with
// each large community named on its arc and the list open; a bridge pinned with its card; the
// changes since the last run; the picture "Сохранить картинку" saves; and a phone's view.
// Usage: node screenshots.mjs REPORT.html OUT_PREFIX  (writes OUT_PREFIX-summary.png,
// OUT_PREFIX-names.png, OUT_PREFIX-communities.png, OUT_PREFIX-bridge.png,
// OUT_PREFIX-changes.png, OUT_PREFIX-saved.png and OUT_PREFIX-phone.png)
import {launch, openReport} from './chromium.mjs';
import {settled} from './check-report.mjs';
import {copyFileSync} from 'node:fs';
import {resolve} from 'node:path';

const [file, prefix] = process.argv.slice(2);
const browser = await launch();
const written = [];
try {
  const {page, errors, box} = await openReport(browser, resolve(file), {width: 1400, height: 1050});
  const rested = () => page.waitForFunction(() => window.krugovid.view.baseKey === window.krugovid.view.baseKeyOf(window.krugovid.state));
  const shot = async (name) => {
    await page.mouse.move(box.x + box.width - 2, box.y + box.height - 2);
    await rested();
    await settled(page);
    await page.screenshot({path: `${prefix}-${name}.png`});
    written.push(`${prefix}-${name}.png`);
  };
  const fold = async (id, open) => page.evaluate(([id, open]) => (document.getElementById(id).open = open), [id, open]);

  await shot('summary');

  await page.selectOption('#arrangement', 'body');
  await shot('names');

  await page.selectOption('#arrangement', 'communities');
  await page.selectOption('#colour', 'community');
  await fold('circles-box', false);
  await shot('communities');

  // The first bridge, pinned from the list: its lines, its card.
  await fold('communities-box', false);
  await fold('bridges-box', true);
  await page.locator('#bridges button').first().click();
  await rested();
  await settled(page);
  await page.screenshot({path: `${prefix}-bridge.png`});
  written.push(`${prefix}-bridge.png`);
  await page.keyboard.press('Escape');

  await fold('bridges-box', false);
  await fold('changes-box', true);
  await page.selectOption('#colour', 'circle');
  await shot('changes');

  // What "Сохранить картинку" gives, from a smaller window: twice its map's size, with its title and legend.
  const small = await openReport(browser, resolve(file), {width: 1000, height: 760});
  await small.page.selectOption('#colour', 'community');
  const [download] = await Promise.all([small.page.waitForEvent('download'), small.page.click('#save')]);
  copyFileSync(await download.path(), `${prefix}-saved.png`);
  written.push(`${prefix}-saved.png`);

  // A phone, the page scrolled to show the map and the summary below it.
  const phone = await openReport(browser, resolve(file), {width: 390, height: 844, scale: 2});
  await phone.page.waitForFunction(() => window.krugovid.view.baseKey === window.krugovid.view.baseKeyOf(window.krugovid.state));
  await settled(phone.page);
  await phone.page.screenshot({path: `${prefix}-phone.png`});
  written.push(`${prefix}-phone.png`);
  if (errors.length || small.errors.length || phone.errors.length) throw new Error([...errors, ...small.errors, ...phone.errors].join('\n'));
  console.log(written.join(', '));
} finally {
  await browser.close();
}
