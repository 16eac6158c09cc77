// Measures a report page's figures in headless Chromium: the first complete draw, the switch to
// the community order, the hover redraw over 50 hovers and the ink on the map's disc in either
// order. Also a command: node figures.mjs [--check] REPORT.html... prints them; with --check it
// fails when the ink covers more than half the disc in either order, a point lacks its colour
// or the page has a script error.
import {launch} from './chromium.mjs';
import {pointsWithoutColour, settled} from './check-report.mjs';
import {pathToFileURL} from 'node:url';
import {resolve} from 'node:path';

export const percentile = (values, p) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.ceil((p / 100) * s.length) - 1)] : NaN;
};

/** Share of the map's disc within `levels` of the background in every colour channel. */
export async function inkOnDisc(page, levels = 16) {
  return page.evaluate((levels) => {
    const canvas = document.getElementById('canvas');
    const {model, view} = window.krugovid;
    const c = model.circles[model.circles.length - 1];
    const t = view.transform;
    const ratio = canvas.width / view.width;
    const cx = (c.cx * t.k + t.x) * ratio;
    const cy = (c.cy * t.k + t.y) * ratio;
    const r = c.r * t.k * ratio;
    const d = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let inside = 0;
    let light = 0;
    for (let y = Math.max(0, Math.floor(cy - r)); y < Math.min(canvas.height, cy + r); y++) {
      for (let x = Math.max(0, Math.floor(cx - r)); x < Math.min(canvas.width, cx + r); x++) {
        if ((x - cx) ** 2 + (y - cy) ** 2 > r * r) continue;
        inside++;
        const i = 4 * (y * canvas.width + x);
        if (Math.max(255 - d[i], 255 - d[i + 1], 255 - d[i + 2]) <= levels) light++;
      }
    }
    return {inside, light, share: light / inside};
  }, levels);
}

/** Chooses an order and waits until it is drawn; the milliseconds from the choice to the drawn frame. */
async function choose(page, value) {
  const ms = await page.evaluate(async (value) => {
    const select = document.getElementById('arrangement');
    const t0 = performance.now();
    select.value = value;
    select.dispatchEvent(new Event('change'));
    // The page draws in the next frame; this frame callback comes after its own.
    await new Promise((done) => requestAnimationFrame(() => setTimeout(done)));
    document.getElementById('canvas').getContext('2d').getImageData(0, 0, 1, 1);
    return performance.now() - t0;
  }, value);
  await page.waitForFunction(() => window.krugovid.view.baseKey === window.krugovid.view.baseKeyOf(window.krugovid.state));
  return ms;
}

/** What a settled page shows in the current order: the ink and the points without their colour. */
async function look(page) {
  await page.mouse.move(1, 1);
  await settled(page);
  return {ink: await inkOnDisc(page), colourless: (await pointsWithoutColour(page)).length};
}

/**
 * One load of a report page. Returns {friends, lines, initial (the order the page chose),
 * firstDraw (the page's own timing, ms from the start of the load), started (when the page's
 * script started, ms from the start of the load: the browser's own part), densityDrawn (when
 * the lines' density was drawn; the first draw for a page that draws it at once), switchMs (from the report's
 * own order to the community order), redraw {hovers, drawP95, latencyP95} in the page's own
 * order, body and communities: {ink, colourless} in each order, errors}.
 */
export async function measure(browser, file, {width = 1400, height = 1000} = {}) {
  const context = await browser.newContext({viewport: {width, height}, deviceScaleFactor: 1});
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto(pathToFileURL(file).href);
  // Once the page is ready; a page from before `ready` is measured once it has drawn.
  const ready = () => {
    const t = window.krugovid && window.krugovid.timings;
    return t && t.firstDraw && (t.ready || !('ready' in t));
  };
  await page.waitForFunction(ready, null, {timeout: 600000});
  // A page that shows its lines' density after the first frame is measured once it has.
  await page.waitForFunction(() => !('densityDrawn' in window.krugovid.timings) || window.krugovid.timings.densityDrawn > 0, null, {timeout: 600000});
  const {friends, lines, initial, firstDraw, started, densityDrawn} = await page.evaluate(() => ({
    friends: window.krugovid.model.people.length,
    lines: window.krugovid.model.edges.length / 2,
    initial: document.getElementById('arrangement').value,
    firstDraw: window.krugovid.timings.firstDraw,
    started: window.krugovid.timings.started ?? window.krugovid.timings.loadEvent,
    densityDrawn: window.krugovid.timings.densityDrawn ?? window.krugovid.timings.firstDraw,
  }));

  // 50 hovers over friends spread over the map, each waited for until drawn, in the page's own order.
  await page.mouse.move(1, 1);
  await settled(page);
  const box = await page.locator('#canvas').boundingBox();
  const spots = await page.evaluate(() => {
    const {model, view, state} = window.krugovid;
    const out = [];
    for (let n = 0; out.length < 50 && n < model.people.length * 2; n++) {
      const i = (n * 7919) % model.people.length;
      const s = window.krugovid.screenOf(i);
      if (s.x > 0 && s.y > 0 && s.x < view.width && s.y < view.height && view.personAt(state, s.x, s.y) >= 0) out.push(s);
    }
    return out;
  });
  await page.evaluate(() => {
    window.krugovid.latencies.length = 0;
    window.krugovid.view.timings.frameMs.length = 0;
  });
  for (const s of spots) {
    await page.mouse.move(box.x + s.x, box.y + s.y);
    await settled(page);
  }
  const times = await page.evaluate(() => ({draw: [...window.krugovid.view.timings.frameMs], latency: [...window.krugovid.latencies]}));

  // Each order as it looks, and the switch from the report's order to the communities'.
  if (initial !== 'body') await choose(page, 'body');
  const body = await look(page);
  const switchMs = await choose(page, 'communities');
  const communities = await look(page);
  await context.close();
  return {
    friends,
    lines,
    initial,
    firstDraw,
    started,
    densityDrawn,
    switchMs,
    redraw: {hovers: times.draw.length, drawP95: percentile(times.draw, 95), latencyP95: percentile(times.latency, 95)},
    body,
    communities,
    errors,
  };
}

/** One line of text with the figures of `measure`. */
export function describe(f, what) {
  const pct = (v) => `${(100 * v).toFixed(1)}%`;
  return (
    `${what}, ${f.lines} lines: first draw ${f.firstDraw.toFixed(0)} ms, the page's own part ${(f.firstDraw - f.started).toFixed(0)} ms ` +
    `(${((f.firstDraw - f.started) / f.started).toFixed(2)}× the browser's ${f.started.toFixed(0)} ms), density at ${f.densityDrawn.toFixed(0)} ms (opens ${f.initial === 'body' ? 'in name order' : 'by communities'}); ` +
    `switch to communities ${f.switchMs.toFixed(0)} ms; hover redraw p95 ${f.redraw.drawP95.toFixed(1)} ms drawing, ` +
    `${f.redraw.latencyP95.toFixed(1)} ms from the event (${f.redraw.hovers} hovers); ink: ${pct(f.body.ink.share)} (name order), ` +
    `${pct(f.communities.ink.share)} (communities) of the disc within 16 grey levels of the background; ` +
    `${f.body.colourless + f.communities.colourless} points without their colour`
  );
}

/** Whether the figures break what must hold: half the disc light in either order, every point coloured, no script error. */
export function faults(f) {
  const out = [...f.errors];
  for (const order of ['body', 'communities']) {
    if (f[order].ink.share < 0.5) out.push(`${order}: only ${(100 * f[order].ink.share).toFixed(1)}% of the disc is light`);
    if (f[order].colourless) out.push(`${order}: ${f[order].colourless} points without their colour`);
  }
  return out;
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const args = process.argv.slice(2);
  const check = args[0] === '--check';
  const browser = await launch();
  let bad = 0;
  try {
    for (const file of check ? args.slice(1) : args) {
      const f = await measure(browser, resolve(file));
      console.log(describe(f, `${f.friends} friends`));
      const found = faults(f);
      if (found.length) {
        bad++;
        console.log(found.join('\n'));
      }
    }
  } finally {
    await browser.close();
  }
  if (check && bad) process.exitCode = 1;
}
