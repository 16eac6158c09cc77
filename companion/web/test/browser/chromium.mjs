// Debian's Chromium, headless, through playwright-core, with the network it would use on its own
// turned off (this machine reaches nothing outside).
import {chromium} from 'playwright-core';
import {existsSync} from 'node:fs';

export const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';

export function haveChromium() {
  return existsSync(CHROMIUM);
}

export async function launch() {
  return chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', '--hide-scrollbars'],
  });
}

/**
 * Opens a report page from a file. Every request that leaves the file itself is refused and
 * recorded; script errors are recorded too. `box` is where the map's canvas stands.
 */
export async function openReport(browser, file, {width = 1400, height = 1000, scale = 1} = {}) {
  const context = await browser.newContext({viewport: {width, height}, deviceScaleFactor: scale});
  const page = await context.newPage();
  const errors = [];
  const requests = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => m.type() === 'error' && errors.push('console: ' + m.text()));
  await page.route('**/*', (route) => {
    const url = route.request().url();
    if (url === 'file://' + file) return route.continue();
    requests.push(url);
    return route.abort();
  });
  await page.goto('file://' + file);
  await page.waitForFunction(() => window.krugovid && window.krugovid.timings && window.krugovid.timings.ready);
  const box = await page.locator('#canvas').boundingBox();
  return {page, context, errors, requests, box};
}
