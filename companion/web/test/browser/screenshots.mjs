// Pictures of a report's map for the README: both arrangements and one friend focused.
// Usage: node screenshots.mjs REPORT.html OUT_PREFIX  (writes OUT_PREFIX-names.png,
// OUT_PREFIX-communities.png and OUT_PREFIX-focus.png)
import {launch, openReport} from './chromium.mjs';
import {settled} from './check-report.mjs';
import {resolve} from 'node:path';

const [file, prefix] = process.argv.slice(2);
const browser = await launch();
try {
  const {page, errors} = await openReport(browser, resolve(file), {width: 1400, height: 1050});
  const rested = () => page.waitForFunction(() => window.krugovid.view.baseKey === window.krugovid.view.baseKeyOf(window.krugovid.state));
  await page.mouse.move(1, 1);
  await settled(page);
  await page.screenshot({path: `${prefix}-names.png`});
  await page.selectOption('#arrangement', 'communities');
  await rested();
  await settled(page);
  await page.screenshot({path: `${prefix}-communities.png`});
  // The best-connected friend of the university circle, pinned by a click.
  const spot = await page.evaluate(() => {
    const {model, state, view} = window.krugovid;
    const circle = model.circles[Math.min(2, model.circles.length - 1)];
    const i = circle.members.filter((i) => {
      const s = window.krugovid.screenOf(i);
      return view.personAt(state, s.x, s.y) === i;
    }).sort((a, b) => model.neighbours[b].length - model.neighbours[a].length)[0];
    return window.krugovid.screenOf(i);
  });
  const box = await page.locator('#canvas').boundingBox();
  await page.mouse.click(box.x + spot.x, box.y + spot.y);
  await page.mouse.move(1, 1);
  await settled(page);
  await page.screenshot({path: `${prefix}-focus.png`});
  if (errors.length) throw new Error(errors.join('\n'));
  console.log(`${prefix}-names.png, ${prefix}-communities.png, ${prefix}-focus.png`);
} finally {
  await browser.close();
}
