// Checks a report page as a user sees it in headless Chromium: it draws without script errors
// or requests, every friend's point shows its circle's colour at its place, the names drawn do
// not overlap and no caption covers a point, pointing at a friend lights up that friend's
// mutual friends, and each control shows its block. Usage: node check-report.mjs REPORT.html [SCREENSHOT.png]
import {launch, openReport} from './chromium.mjs';
import {resolve} from 'node:path';
import {pathToFileURL} from 'node:url';

/** Waits until the page has drawn what the last input asked for. */
export async function settled(page) {
  await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
}

/** The canvas pixels as {width, height, data} read inside the page. */
export async function pixelsAt(page, points) {
  return page.evaluate((points) => {
    const canvas = document.getElementById('canvas');
    const ctx = canvas.getContext('2d');
    const ratio = canvas.width / canvas.getBoundingClientRect().width;
    return points.map(([x, y]) => [...ctx.getImageData(Math.round(x * ratio), Math.round(y * ratio), 1, 1).data]);
  }, points);
}

const hex = (c) => [1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16));
const near = (a, b, tolerance) => a.slice(0, 3).every((v, i) => Math.abs(v - b[i]) <= tolerance);
const boxesOverlap = (a, b) => a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;

/**
 * Friends whose point does not show its colour (its circle's, or its community's when the map is
 * coloured so) at their place. The hollow points of unread friends are looked at on their ring;
 * points that a neighbour's hollow point or new-friend ring covers are passed over.
 */
export async function pointsWithoutColour(page) {
  const people = await page.evaluate(() => {
    const {model, state, view, facts} = window.krugovid;
    // A page of before the community colours knows only the circles'.
    const colourOf = window.krugovid.colourOf || ((i) => model.circles[model.people[i].circle].color);
    const r = view.pointRadius();
    const people = model.people
      .map((p, i) => {
        const at = window.krugovid.screenOf(i);
        const hollow = !!(facts && facts.pageRead) && !facts.pageRead[i];
        // A ring two pixels wide lands on the pixel grid anywhere: only some of its pixels are
        // not blended with the white inside and the background.
        const ring = [];
        if (hollow) for (const d of [r - 0.5, r, r + 0.5]) for (let k = 0; k < 8; k++) ring.push([at.x + d * Math.cos((k * Math.PI) / 4), at.y + d * Math.sin((k * Math.PI) / 4)]);
        const spots = hollow ? ring : [[at.x, at.y]];
        return {i, name: p.name, color: colourOf(i), ...at, spots, shown: state.showPoints[p.circle]};
      })
      .filter((p) => p.shown && p.x >= 0 && p.y >= 0 && p.x < view.width && p.y < view.height);
    // What lies over a neighbour: a hollow point's white middle, a new friend's star.
    const reach = r + 10;
    const marks = new Map();
    const cell = (x, y) => Math.floor(x / reach) + ',' + Math.floor(y / reach);
    for (const p of people) {
      if (!facts || !((facts.pageRead && !facts.pageRead[p.i]) || (facts.isNew && facts.isNew[p.i]))) continue;
      const key = cell(p.x, p.y);
      if (!marks.has(key)) marks.set(key, []);
      marks.get(key).push(p);
    }
    const covered = (p) => {
      for (let dx = -1; dx <= 1; dx++) {
        for (let dy = -1; dy <= 1; dy++) {
          for (const m of marks.get(cell(p.x + dx * reach, p.y + dy * reach)) || []) if (m.i !== p.i && Math.hypot(m.x - p.x, m.y - p.y) < reach) return true;
        }
      }
      return false;
    };
    return people.filter((p) => !covered(p));
  });
  const pixels = await pixelsAt(page, people.flatMap((p) => p.spots));
  let at = 0;
  return people.filter((p) => {
    const seen = pixels.slice(at, (at += p.spots.length));
    return !seen.some((pixel) => near(pixel, hex(p.color), 40));
  });
}

/**
 * Names of the friends whose points a circle caption or a community's name on its arc covers,
 * and of captions and names over one another.
 */
export async function pointsUnderCaptions(page) {
  return page.evaluate(() => {
    const {model, state, view} = window.krugovid;
    const area = document.getElementById('canvas').getBoundingClientRect();
    const boxes = [...document.getElementsByClassName('cir_head')]
      .filter((el) => getComputedStyle(el).display !== 'none')
      .map((el) => {
        const b = el.getBoundingClientRect();
        return {x: b.left - area.left, y: b.top - area.top, w: b.width, h: b.height, text: el.textContent};
      })
      .concat(window.krugovid.arcNames ? window.krugovid.arcNames() : []);
    const r = view.pointRadius();
    const found = [];
    model.people.forEach((p, i) => {
      if (!state.showPoints[p.circle]) return;
      const s = window.krugovid.screenOf(i);
      for (const b of boxes) if (s.x + r > b.x && s.x - r < b.x + b.w && s.y + r > b.y && s.y - r < b.y + b.h) found.push(`${p.name} under ${b.text}`);
    });
    boxes.forEach((a, i) => boxes.forEach((b, j) => {
      if (i < j && a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h) found.push(`caption ${a.text} over ${b.text}`);
    }));
    return found;
  });
}

/** Every problem found on an open report page, as text. */
export async function checkReport(page, {errors = [], requests = []} = {}) {
  const problems = errors.map((e) => 'script error: ' + e);
  if (requests.length) problems.push('requests to elsewhere: ' + requests.join(', '));
  const info = await page.evaluate(() => ({
    people: window.krugovid.model.people.length,
    myName: typeof my_name === 'string' ? my_name : null,
    corner: [...document.getElementById('canvas').getContext('2d').getImageData(2, 2, 1, 1).data],
    labels: window.krugovid.labels(),
    arcNames: window.krugovid.arcNames ? window.krugovid.arcNames() : [],
  }));
  if (info.people < 10) problems.push(`only ${info.people} friends on the map`);
  if (!info.myName) problems.push('no my_name');
  if (!near(info.corner, [255, 255, 255], 5)) problems.push('the background is not white: ' + info.corner);

  const colourless = await pointsWithoutColour(page);
  const covered = await pointsUnderCaptions(page);
  if (covered.length) problems.push(`${covered.length} points under a circle caption, e.g. ${covered[0]}`);
  if (colourless.length) problems.push(`${colourless.length} friends without their circle's colour at their point, e.g. ${colourless[0].name}`);

  // Names: enough of them, none over another nor over a community's name, each one drawn.
  if (info.labels.length < Math.min(10, info.people)) problems.push(`only ${info.labels.length} names drawn`);
  const names = [...info.labels, ...info.arcNames.map((b) => ({...b, key: b.text}))];
  for (let a = 0; a < names.length; a++) {
    for (let b = a + 1; b < names.length; b++) {
      if (boxesOverlap(names[a], names[b])) {
        problems.push(`names overlap: ${names[a].key} and ${names[b].key}`);
        a = names.length;
        break;
      }
    }
  }
  const unwritten = await page.evaluate((labels) => {
    const canvas = document.getElementById('canvas');
    const ctx = canvas.getContext('2d');
    const r = canvas.width / canvas.getBoundingClientRect().width;
    return labels.filter((b) => {
      const d = ctx.getImageData(Math.round(b.x * r), Math.round(b.y * r), Math.max(1, Math.round(b.w * r)), Math.round(b.h * r)).data;
      for (let i = 0; i < d.length; i += 4) if (d[i] < 120 && d[i + 1] < 120 && d[i + 2] < 120) return false;
      return true;
    }).length;
  }, info.labels);
  if (unwritten) problems.push(`${unwritten} placed names are not drawn`);

  // Pointing at a friend lights up a mutual friend; leaving the map puts it out.
  const pair = await page.evaluate(() => {
    const {model, view} = window.krugovid;
    const inView = (i) => {
      const s = window.krugovid.screenOf(i);
      return s.x > 5 && s.y > 5 && s.x < view.width - 5 && s.y < view.height - 5;
    };
    for (let i = 0; i < model.people.length; i++) {
      if (!inView(i)) continue;
      const j = model.neighbours[i].find((j) => inView(j) && view.personAt(window.krugovid.state, window.krugovid.screenOf(j).x, window.krugovid.screenOf(j).y) === j);
      if (j !== undefined && view.personAt(window.krugovid.state, window.krugovid.screenOf(i).x, window.krugovid.screenOf(i).y) === i) {
        return {host: {i, ...window.krugovid.screenOf(i), name: model.people[i].name}, mate: {j, ...window.krugovid.screenOf(j)}};
      }
    }
    return null;
  });
  const orange = (p) => p[0] > 200 && p[1] > 100 && p[1] < 160 && p[2] < 80;
  if (!pair) {
    problems.push('no friend with a mutual friend to point at');
  } else {
    const box = await page.locator('#canvas').boundingBox();
    const mateBefore = (await pixelsAt(page, [[pair.mate.x, pair.mate.y]]))[0];
    if (orange(mateBefore)) problems.push('lit before pointing');
    await page.mouse.move(box.x + pair.host.x, box.y + pair.host.y);
    await settled(page);
    if (!orange((await pixelsAt(page, [[pair.mate.x, pair.mate.y]]))[0])) problems.push(`pointing at ${pair.host.name} does not light up a mutual friend`);
    const hint = await page.locator('#hint').textContent();
    if (!hint.includes(pair.host.name)) problems.push(`the hint does not name ${pair.host.name}: ${hint}`);
    await page.mouse.move(box.x + box.width + 50, box.y + 10);
    await page.mouse.move(1, 1);
    await settled(page);
    if (orange((await pixelsAt(page, [[pair.mate.x, pair.mate.y]]))[0])) problems.push('the highlight stays after the pointer leaves');
  }

  // Each control shows its own block only.
  for (let n = 0; n < 7; n++) {
    await page.click('#show' + n);
    const shown = await page.evaluate(() =>
      [...Array(7).keys()].map((k) => {
        const block = document.getElementById('group' + k);
        return block ? getComputedStyle(block).display !== 'none' && block.getBoundingClientRect().height > 0 : null;
      }),
    );
    shown.forEach((s, k) => {
      if (s === null) problems.push('no block group' + k);
      else if (s !== (k === n)) problems.push(`control ${n} leaves group${k} ${s ? 'shown' : 'hidden'}`);
    });
  }
  await page.click('#show0');
  await settled(page);
  return problems;
}

if (import.meta.url === pathToFileURL(process.argv[1]).href) {
  const [file, shot] = process.argv.slice(2);
  const browser = await launch();
  try {
    const opened = await openReport(browser, resolve(file));
    const problems = await checkReport(opened.page, opened);
    if (shot) await opened.page.screenshot({path: shot});
    const people = await opened.page.evaluate(() => window.krugovid.model.people.length);
    console.log(problems.length ? 'probe: FAIL\n' + problems.join('\n') : `probe: ok, ${people} friends`);
    process.exitCode = problems.length ? 1 : 0;
  } finally {
    await browser.close();
  }
}
