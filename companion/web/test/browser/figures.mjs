// Measures a report page's figures in headless Chromium: the first complete draw, the hover
// redraw over 50 hovers and the ink on the map's disc. Also a command:
// node figures.mjs REPORT.html... prints them.
import {launch} from './chromium.mjs';
import {pointsWithoutColour, settled} from './check-report.mjs';
import {pathToFileURL} from 'node:url';
import {resolve} from 'node:path';

const percentile = (values, p) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length ? s[Math.min(s.length - 1, Math.ceil((p / 100) * s.length) - 1)] : NaN;
};

/** Share of the map's disc within `levels` of the background in every colour channel. */
async function inkOnDisc(page, levels = 16) {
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

export async function measure(browser, file, {arrangement = 'body', width = 1400, height = 1000} = {}) {
  const context = await browser.newContext({viewport: {width, height}, deviceScaleFactor: 1});
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  // After every load handler has run, one pixel read makes the canvas finish its drawing.
  await page.addInitScript(() => {
    window.addEventListener('load', () =>
      setTimeout(() => {
        document.getElementById('canvas').getContext('2d').getImageData(0, 0, 1, 1);
        window.__drawnAt = performance.now();
      }),
    );
  });
  await page.goto(pathToFileURL(file).href);
  await page.waitForFunction(() => window.__drawnAt && window.krugovid && window.krugovid.timings.firstDraw);
  const firstDraw = await page.evaluate(() => {
    const nav = performance.getEntriesByType('navigation')[0];
    return {fromStart: window.__drawnAt, fromLoad: window.__drawnAt - nav.loadEventStart};
  });
  if (arrangement !== 'body') {
    await page.selectOption('#arrangement', arrangement);
    await page.waitForFunction(() => window.krugovid.view.baseKey === window.krugovid.view.baseKeyOf(window.krugovid.state));
  }
  const lines = await page.evaluate(() => window.krugovid.model.edges.length / 2);
  const friends = await page.evaluate(() => window.krugovid.model.people.length);

  // 50 hovers over friends spread over the map, each waited for until drawn.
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
  await page.mouse.move(1, 1);
  await settled(page);
  const ink = await inkOnDisc(page);
  const colourless = (await pointsWithoutColour(page)).length;
  await context.close();
  return {
    friends,
    lines,
    firstDraw,
    redraw: {hovers: times.draw.length, drawP95: percentile(times.draw, 95), latencyP95: percentile(times.latency, 95)},
    ink,
    colourless,
    errors,
  };
}

/** One line of text with the figures of `measure`. */
export function describe(f, what) {
  return (
    `${what}, ${f.lines} lines: first draw ${f.firstDraw.fromStart.toFixed(0)} ms from the start ` +
    `(${f.firstDraw.fromLoad.toFixed(0)} ms after load); hover redraw p95 ${f.redraw.drawP95.toFixed(1)} ms drawing, ` +
    `${f.redraw.latencyP95.toFixed(1)} ms from the event (${f.redraw.hovers} hovers); ink: ${(100 * f.ink.share).toFixed(1)}% ` +
    `of the disc within 16 grey levels of the background; ${f.colourless} points without their circle colour`
  );
}

// node figures.mjs [--check] REPORT.html...: prints the figures of each report in both
// arrangements; with --check, fails when the ink covers more than half the disc, a point
// lacks its circle's colour or the page has a script error.
if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const args = process.argv.slice(2);
  const check = args[0] === '--check';
  const browser = await launch();
  let bad = 0;
  try {
    for (const file of check ? args.slice(1) : args) {
      for (const arrangement of ['body', 'communities']) {
        const f = await measure(browser, resolve(file), {arrangement});
        console.log(describe(f, `${f.friends} friends, ${arrangement === 'body' ? 'name order' : 'communities'}`));
        if (f.ink.share < 0.5 || f.colourless || f.errors.length) {
          bad++;
          if (f.errors.length) console.log(f.errors.join('\n'));
        }
      }
    }
  } finally {
    await browser.close();
  }
  if (check && bad) process.exitCode = 1;
}
