// What the map explains beside the lines, driven in headless Chromium: colours by community, the
// community list, the bridges, the lonely, the unread, the changes, the card, told-apart names,
// the saved picture, folded member lists, captions, a narrow screen, and a report without the
// details block.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';
import {launch, openReport} from './chromium.mjs';
import {checkReport, settled, pixelsAt, pointsWithoutColour, pointsUnderCaptions} from './check-report.mjs';
import {reportFolder, writeReport} from './reports.mjs';
import {makeWorld, isolate, detailsOf} from '../fixtures/world.mjs';
import {PICTURE_TITLE} from '../../src/view.js';

let browser;
let folder;
let world;
let report;
before(async () => {
  browser = await launch();
  folder = reportFolder();
  world = makeWorld({friends: 400, lines: 4000, seed: 21});
  // Five friends alone, two of one name in different faculties.
  isolate(world, world.people.filter((p, i) => i % 80 === 7));
  world.people[30].name = world.people[300].name = 'Иван Двойников';
  world.facts = {unread: 0.06, new: 0.04, gone: [{id: '777', name: 'Ушедшая Подруга'}], newTies: 31, endedTies: 8};
  world.block = detailsOf(world);
  report = writeReport(folder.dir, 'explain.html', world);
});
after(async () => {
  await browser?.close();
  folder?.remove();
});

const open = (file = report, options = {}) => openReport(browser, file, options);
const indexOfId = (id) => world.people.findIndex((p) => p.id === id);
const hex = (c) => [1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16));
const near = (a, b, tolerance = 40) => a.slice(0, 3).every((v, i) => Math.abs(v - b[i]) <= tolerance);

/** How many canvas pixels are near a colour. */
function pixelsOfColour(page, colour) {
  return page.evaluate((rgb) => {
    const canvas = document.getElementById('canvas');
    const d = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let n = 0;
    for (let i = 0; i < d.length; i += 4) if (Math.abs(d[i] - rgb[0]) < 30 && Math.abs(d[i + 1] - rgb[1]) < 30 && Math.abs(d[i + 2] - rgb[2]) < 30) n++;
    return n;
  }, colour);
}

test('points take their community’s colour and back, and the report passes the whole check', async () => {
  const opened = await open();
  const {page, context} = opened;
  assert.deepEqual(await checkReport(page, opened), []);
  await page.selectOption('#colour', 'community');
  await settled(page);
  const seen = await page.evaluate(() => {
    const {model, facts} = window.krugovid;
    return model.people.map((p, i) => [window.krugovid.colourOf(i), facts.communities.of[i] >= 0 ? facts.communities.list[facts.communities.of[i]].colour : null]);
  });
  for (const [shown, own] of seen) if (own) assert.equal(shown, own);
  assert.ok(new Set(seen.map(([c]) => c)).size >= 5, 'too few colours');
  assert.deepEqual((await pointsWithoutColour(page)).map((p) => p.name), []);
  await page.selectOption('#colour', 'circle');
  await settled(page);
  assert.deepEqual(await page.evaluate(() => window.krugovid.model.people.map((p, i) => window.krugovid.colourOf(i) === window.krugovid.model.circles[p.circle].color).every(Boolean)), true);
  assert.deepEqual(opened.errors, []);
  await context.close();
});

test('the community list: pointing at a community lights its members and their lines, a click keeps it lit and lists them, Esc clears', async () => {
  const {page, context, errors} = await open();
  const rows = page.locator('#communities button');
  const communities = world.block.communities;
  assert.equal(await rows.count(), communities.length);
  assert.deepEqual(await rows.evaluateAll((bs) => bs.map((b) => [b.querySelector('.name').textContent, Number(b.querySelector('.size').textContent)])), communities.map((c) => [c.name, c.size]));
  const k = 1;
  const colour = hex(communities[k].colour);
  const members = await page.evaluate((k) => window.krugovid.facts.communities.list[k].members, k);
  const outsider = await page.evaluate((k) => window.krugovid.facts.communities.of.findIndex((c) => c !== k && c >= 0), k);
  const before = await pixelsOfColour(page, colour);
  await rows.nth(k).hover();
  await settled(page);
  assert.equal(await page.evaluate(() => window.krugovid.state.community), k);
  // Each member's point in the community's colour, the others faded; the community's lines drawn in it.
  const at = await page.evaluate((list) => list.map((i) => window.krugovid.screenOf(i)), [members[0], outsider]);
  const [mine, theirs] = await pixelsAt(page, at.map((s) => [s.x, s.y]));
  const read = await page.evaluate((i) => window.krugovid.facts.pageRead[i], members[0]);
  if (read) assert.ok(near(mine, colour), `member pixel ${mine}`);
  const outsiderColour = await page.evaluate((i) => window.krugovid.colourOf(i), outsider);
  assert.ok(!near(theirs, hex(outsiderColour)), `outsider not faded: ${theirs}`);
  assert.ok((await pixelsOfColour(page, colour)) > before + 500, 'the community’s lines are not drawn');
  assert.equal(await page.locator('#community-members h4').textContent(), `${communities[k].name}: ${communities[k].size}`);
  assert.ok((await page.locator('#community-members li').count()) >= Math.min(31, communities[k].size));
  await page.mouse.move(5, 500);
  await settled(page);
  assert.equal(await page.evaluate(() => window.krugovid.state.community), -1, 'the light stays after the pointer leaves');
  await rows.nth(k).click();
  await page.mouse.move(5, 500);
  await settled(page);
  assert.equal(await page.evaluate(() => window.krugovid.state.community), k, 'a click does not keep it lit');
  assert.equal(await rows.nth(k).getAttribute('aria-pressed'), 'true');
  // A member listed is one click from focus.
  const first = page.locator('#community-members li button').first();
  const name = await first.textContent();
  await first.click();
  assert.equal(await page.evaluate(() => window.krugovid.label(window.krugovid.state.focus)), name);
  await page.keyboard.press('Escape');
  await settled(page);
  assert.deepEqual(await page.evaluate(() => [window.krugovid.state.community, window.krugovid.state.focus]), [-1, -1]);
  assert.equal(await page.locator('#community-members').textContent(), '');
  assert.deepEqual(errors, []);
  await context.close();
});

test('bridges, the lonely and the unread are listed, each name one click from its friend; unread friends are drawn hollow', async () => {
  const {page, context, errors} = await open();
  await page.locator('#bridges-box summary').click();
  const bridges = await page.locator('#bridges button').allTextContents();
  const labels = await page.evaluate((ids) => ids.map((id) => window.krugovid.label(window.krugovid.model.people.findIndex((p) => p.id === id))), world.block.bridges);
  assert.equal(bridges.length, 10);
  assert.deepEqual(bridges, labels);
  await page.locator('#bridges button').first().click();
  assert.deepEqual(await page.evaluate(() => [window.krugovid.state.focus, window.krugovid.state.pinned]), [indexOfId(world.block.bridges[0]), true]);

  const lonely = world.people.map((p, i) => i).filter((i) => !world.people[i].friends.size);
  assert.equal(lonely.length, 5);
  assert.equal(await page.locator('#lonely-box summary .count').textContent(), '5');
  await page.locator('#lonely-box summary').click();
  const lonelyLabels = await page.evaluate((list) => list.map((i) => window.krugovid.label(i)), lonely);
  assert.deepEqual((await page.locator('#lonely button').allTextContents()).sort(), lonelyLabels.sort());

  const unread = Object.entries(world.block.friends).filter(([, f]) => !f.page_read).map(([id]) => indexOfId(id));
  assert.ok(unread.length >= 5);
  assert.equal(await page.locator('#unread-box summary .count').textContent(), String(unread.length));
  await page.keyboard.press('Escape');
  await page.mouse.move(1, 1);
  await settled(page);
  // Hollow: white inside, the colour on the ring (pointsWithoutColour looks there).
  const inView = await page.evaluate((list) => list.map((i) => ({i, ...window.krugovid.screenOf(i)})).filter((s) => s.x > 10 && s.y > 10 && s.x < window.krugovid.view.width - 10 && s.y < window.krugovid.view.height - 10), unread);
  assert.ok(inView.length >= 3);
  const centres = await pixelsAt(page, inView.map((s) => [s.x, s.y]));
  centres.forEach((c, k) => assert.ok(c[0] > 230 && c[1] > 230 && c[2] > 230, `unread friend ${inView[k].i} is not hollow: ${c}`));
  assert.deepEqual((await pointsWithoutColour(page)).map((p) => p.name), []);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the changes: new friends marked by a star and listed, friends gone, ties made and ended; a first run says so', async () => {
  const {page, context, errors} = await open();
  const added = world.block.changes.new_friends;
  assert.ok(added.length >= 3);
  assert.equal(await page.locator('#changes-box summary .count').textContent(), `+${added.length} −1`);
  await page.locator('#changes-box summary').click();
  const text = await page.locator('#changes').textContent();
  assert.match(text, new RegExp(`Новые друзья: ${added.length}`));
  assert.match(text, /Больше не в друзьях: 1Ушедшая Подруга/);
  assert.match(text, /Новых связей между друзьями: 31, пропавших: 8/);
  assert.equal(await page.locator('#changes a').getAttribute('href'), 'http://127.0.0.1:8351/profile.php?id=777');
  const listed = await page.locator('#changes li button').allTextContents();
  assert.deepEqual([...listed].sort(), (await page.evaluate((ids) => ids.map((id) => window.krugovid.label(window.krugovid.model.people.findIndex((p) => p.id === id))), added)).sort());
  // Each new friend has a dark star at the point's upper right, dark on any colour.
  const stars = await page.evaluate((ids) => ids.map((id) => window.krugovid.view.starAt(window.krugovid.state, window.krugovid.model.people.findIndex((p) => p.id === id))), added);
  const dark = (await pixelsAt(page, stars)).filter((p) => p[0] < 90 && p[1] < 90 && p[2] < 90);
  assert.ok(dark.length >= added.length - 1, `${dark.length} of ${added.length} new friends starred`);
  await context.close();

  const first = makeWorld({friends: 60, lines: 300, seed: 2});
  first.facts = {firstRun: true};
  const opened = await open(writeReport(folder.dir, 'first.html', first));
  await opened.page.locator('#changes-box summary').click();
  assert.equal(await opened.page.locator('#changes').textContent(), 'Это первый запуск: сравнивать пока не с чем.');
  assert.equal(await opened.page.evaluate(() => window.krugovid.facts.isNew.some(Boolean)), false);
  assert.deepEqual([...errors, ...opened.errors], []);
  await opened.context.close();
});

test('the card beside a friend: circle, faculty, department, community, mutual friends and a link to the profile', async () => {
  const {page, context, box, errors} = await open();
  const i = await page.evaluate(() => {
    const {model, facts, view, state} = window.krugovid;
    return model.people.findIndex((p, i) => {
      const s = window.krugovid.screenOf(i);
      return facts.pageRead[i] && facts.communities.of[i] >= 0 && s.x > 50 && s.y > 50 && s.x < view.width - 50 && view.personAt(state, s.x, s.y) === i;
    });
  });
  const p = world.people[i];
  const f = world.block.friends[p.id];
  const at = await page.evaluate((i) => window.krugovid.screenOf(i), i);
  await page.mouse.move(box.x + at.x, box.y + at.y);
  await settled(page);
  const card = page.locator('#card');
  assert.equal(await card.isVisible(), true);
  const text = await card.textContent();
  for (const part of [p.name, `Круг:${['Кафедра', 'Факультет', 'Университет', 'Друзья'][p.circle]}`, [f.faculty, f.university].filter(Boolean).join(", "), f.department, `Сообщество:${world.block.communities[f.community].name}`, `Общих друзей:${p.friends.size}`]) {
    assert.ok(text.includes(part), `"${part}" is not on the card: ${text}`);
  }
  assert.equal(await card.locator('a').getAttribute('href'), `http://127.0.0.1:8351/profile.php?id=${p.id}`);
  assert.equal(await card.evaluate((el) => getComputedStyle(el).pointerEvents), 'none', 'a hover card takes the pointer');
  await page.mouse.click(box.x + at.x, box.y + at.y);
  await settled(page);
  assert.equal(await card.evaluate((el) => getComputedStyle(el).pointerEvents), 'auto', 'a pinned card does not take the pointer');
  const link = await card.locator('a').boundingBox();
  assert.ok(link.x >= 0 && link.y >= 0 && link.x + link.width <= 1400 && link.y + link.height <= 1000, 'the link is off the screen');
  await page.keyboard.press('Escape');
  await settled(page);
  assert.equal(await card.isVisible(), false);
  assert.deepEqual(errors, []);
  await context.close();
});

test('search tells same-named friends apart', async () => {
  const {page, context, errors} = await open();
  await page.fill('#search', 'двойник');
  await settled(page);
  const buttons = await page.locator('#matches button').allTextContents();
  const faculties = [30, 300].map((i) => world.block.friends[world.people[i].id].faculty);
  assert.notEqual(faculties[0], faculties[1]);
  assert.deepEqual([...buttons].sort(), faculties.map((f) => `Иван Двойников — ${f}`).sort());
  // The search list stands beside the map, not over it, and the toolbar does not move.
  const canvas = await page.locator('#canvas').boundingBox();
  const list = await page.locator('#matches').boundingBox();
  assert.ok(list.x >= canvas.x + canvas.width || list.y >= canvas.y + canvas.height, 'the search list covers the map');
  await page.fill('#search', '');
  const placeBefore = await page.locator('#reset').boundingBox();
  await page.fill('#search', 'а');
  const placeAfter = await page.locator('#reset').boundingBox();
  assert.deepEqual(placeAfter, placeBefore, 'the toolbar moved when the count appeared');
  assert.deepEqual(errors, []);
  await context.close();
});

test('"Сохранить картинку" saves the view at twice the screen’s resolution, with a title line and the legend of the colouring, named by the date', async () => {
  const {page, context, errors} = await open(report, {width: 1200, height: 900});
  await page.selectOption('#colour', 'community');
  const css = await page.evaluate(() => {
    const r = document.getElementById('canvas').getBoundingClientRect();
    return [r.width, r.height];
  });
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save')]);
  const today = await page.evaluate(() => {
    const d = new Date();
    return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}-${String(d.getDate()).padStart(2, '0')}`;
  });
  assert.equal(download.suggestedFilename(), `krugovid-map-${today}.png`);
  const png = readFileSync(await download.path());
  assert.deepEqual([...png.subarray(0, 8)], [137, 80, 78, 71, 13, 10, 26, 10]);
  const [width, height] = [png.readUInt32BE(16), png.readUInt32BE(20)];
  assert.equal(width, 2 * css[0]);
  // The map, the title band above it and the legend's rows below it.
  const title = PICTURE_TITLE;
  assert.ok(height >= 2 * (css[1] + title + 18) && height <= 2 * (css[1] + title + 6 * 18 + 20), `${height} for a map ${css[1]} high`);
  assert.ok(png.length > 100000, `a nearly empty picture: ${png.length} bytes`);

  // The same picture in the page: dark text in the title band and no colour there; each
  // community colour's swatch in the legend band.
  const seen = await page.evaluate(([title, mapHeight]) => {
    const canvas = window.krugovid.picture();
    const d = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const w = canvas.width;
    const at = (x, y) => [...d.subarray(4 * (y * w + x), 4 * (y * w + x) + 3)];
    let dark = 0;
    let other = 0;
    for (let y = 0; y < 2 * title - 4; y++) {
      for (let x = 0; x < w; x++) {
        const [r, g, b] = at(x, y);
        if (r < 90 && g < 90 && b < 90) dark++;
        else if (Math.abs(r - g) > 40 || Math.abs(g - b) > 40) other++;
      }
    }
    const colours = new Set();
    for (let y = 2 * (title + mapHeight); y < canvas.height; y++) {
      for (let x = 0; x < w; x++) colours.add(at(x, y).map((v) => v.toString(16).padStart(2, '0')).join(''));
    }
    const legend = window.krugovid.facts.communities.list.filter((c) => c.members.length).slice(0, 8).map((c) => c.colour.slice(1));
    return {size: [canvas.width, canvas.height], dark, other, missing: legend.filter((c) => !colours.has(c))};
  }, [title, css[1]]);
  assert.deepEqual(seen.size, [width, height]);
  assert.ok(seen.dark > 300, `no title text: ${seen.dark} dark pixels`);
  assert.equal(seen.other, 0, 'the title band holds colours');
  assert.deepEqual(seen.missing, [], 'community colours missing from the legend');
  assert.deepEqual(errors, []);
  await context.close();
});

test('long member lists fold to "и ещё N" and open on a click, and every member stays in the page', async () => {
  const {page, context, errors} = await open();
  const file = readFileSync(report, 'utf8');
  const section = file.slice(file.indexOf("<table id='group3'"), file.indexOf('</table>', file.indexOf("<table id='group3'")));
  const linksInFile = (section.match(/<a href="[^"]*profile/g) || []).length;
  await page.click('#show3');
  const group = page.locator('#group3');
  assert.equal(await group.locator('a[href*="profile"]').count(), linksInFile, 'members went missing from the page');
  const folds = group.locator('button.more');
  const headings = await group.locator('h3').allTextContents();
  const sizes = headings.map((h) => Number(/\((\d+)\)/.exec(h)[1]));
  assert.equal(await folds.count(), sizes.filter((n) => n > 30).length);
  const visible = () => group.locator('a[href*="profile"]:visible').count();
  assert.equal(await visible(), sizes.reduce((s, n) => s + Math.min(n, 30), 0));
  const first = sizes.findIndex((n) => n > 30);
  assert.equal(await folds.first().textContent(), `и ещё ${sizes[first] - 30}`);
  await folds.first().click();
  assert.equal(await visible(), sizes.reduce((s, n, k) => s + (k === first ? n : Math.min(n, 30)), 0));
  assert.equal(await folds.count(), sizes.filter((n) => n > 30).length - 1);
  // The interests fold the same way.
  await page.click('#show4');
  assert.ok((await page.locator('#group4 button.more').count()) > 0);
  assert.deepEqual(errors, []);
  await context.close();

  // An anonymous upload's members are names without links: folded the same, all there when opened.
  const anonymous = makeWorld({friends: 300, lines: 2000, seed: 3});
  anonymous.anonymous = true;
  anonymous.details = false;
  const plain = await open(writeReport(folder.dir, 'anonymous.html', anonymous));
  await plain.page.click('#show3');
  const cell = plain.page.locator('#group3 td').first();
  const whole = await cell.evaluate((td) => td.textContent.replace(/и ещё \d+/g, ''));
  const firstHeading = await plain.page.locator('#group3 h3').first().textContent();
  const size = Number(/\((\d+)\)/.exec(firstHeading)[1]);
  assert.ok(size > 30);
  const more = plain.page.locator('#group3 button.more').first();
  assert.equal(await more.textContent(), `и ещё ${size - 30}`);
  const shownBefore = await cell.evaluate((td) => td.innerText);
  await more.click();
  const shownAfter = await cell.evaluate((td) => td.innerText);
  assert.ok(shownAfter.length > shownBefore.length, 'the click shows no more names');
  assert.equal(await cell.evaluate((td) => td.textContent.replace(/и ещё \d+/g, '')), whole, 'the text changed');
  assert.deepEqual(plain.errors, []);
  await plain.context.close();
});

test('captions stay clear of the points and of one another, zoomed in too', async () => {
  const {page, context, box, errors} = await open();
  assert.deepEqual(await pointsUnderCaptions(page), []);
  // Zoomed in on the upper left of the outer ring, whose top leaves the view.
  const spot = await page.evaluate(() => {
    const {model, view} = window.krugovid;
    const c = model.circles[model.circles.length - 1];
    const t = view.transform;
    const a = (-125 * Math.PI) / 180;
    return {x: (c.cx + c.r * Math.cos(a)) * t.k + t.x, y: (c.cy + c.r * Math.sin(a)) * t.k + t.y};
  });
  await page.mouse.move(box.x + spot.x, box.y + spot.y);
  for (let n = 0; n < 6; n++) {
    await page.mouse.wheel(0, -300);
    await page.waitForTimeout(30);
  }
  await page.waitForTimeout(400);
  await settled(page);
  const shown = await page.evaluate(() => window.krugovid.captions().filter(Boolean).length);
  assert.ok(shown >= 1, 'no caption in a zoomed view');
  assert.deepEqual(await pointsUnderCaptions(page), []);
  assert.deepEqual(errors, []);
  await context.close();
});

test('on a phone (390 × 844) the controls fold into one menu, the map comes first at the full width, nothing is wider than the screen, captions keep clear', async () => {
  const opened = await open(report, {width: 390, height: 844});
  const {page, context} = opened;
  const seen = await page.evaluate(() => ({
    canvas: document.getElementById('canvas').getBoundingClientRect(),
    width: document.documentElement.clientWidth,
    controls: document.getElementById('controls').getBoundingClientRect().height,
    open: [...document.querySelectorAll('#panel details')].filter((d) => d.open && !d.hidden).length,
    panelTop: document.getElementById('panel').getBoundingClientRect().top,
  }));
  assert.equal(seen.canvas.width, seen.width);
  assert.ok(seen.controls <= 50, `the controls take ${seen.controls} px`);
  assert.ok(seen.canvas.top <= seen.controls + 1, 'the map does not come right after the controls');
  assert.ok(seen.panelTop >= seen.canvas.bottom, 'the panel is not below the map');
  assert.equal(seen.open, 0, 'parts of the panel start open on a phone');
  assert.equal(await page.locator('#search').isVisible(), false, 'the controls are not folded');
  assert.deepEqual(await pointsUnderCaptions(page), []);
  // The map within the first Tab stops.
  const stops = [];
  for (let n = 0; n < 5 && !stops.includes('canvas'); n++) {
    await page.keyboard.press('Tab');
    stops.push(await page.evaluate(() => document.activeElement.id));
  }
  assert.ok(stops.includes('canvas'), stops.join(' '));

  // The menu opens the controls; a search lists what it found; a block chosen closes the menu.
  await page.click('#menu');
  assert.equal(await page.locator('#menu').getAttribute('aria-expanded'), 'true');
  await page.fill('#search', 'двойник');
  assert.equal(await page.locator('#matches button').first().isVisible(), true);
  // Every block, the report's tables too, within the screen's width.
  for (let n = 0; n < 7; n++) {
    if (!(await page.locator('#show' + n).isVisible())) await page.click('#menu');
    await page.click('#show' + n);
    assert.equal(await page.locator('#search').isVisible(), false, `block ${n} leaves the menu open`);
    const wide = await page.evaluate(() => [document.documentElement.scrollWidth, document.body.scrollWidth]);
    assert.ok(Math.max(...wide) <= 390, `block ${n}: the page is ${wide} px wide`);
    const block = await page.evaluate((n) => {
      const el = document.getElementById('group' + n);
      const r = el.getBoundingClientRect();
      return {shown: getComputedStyle(el).display !== 'none' && r.height > 0, right: r.right};
    }, n);
    assert.ok(block.shown && block.right <= 390, `block ${n}: ${JSON.stringify(block)}`);
  }
  assert.deepEqual(opened.errors, []);
  await context.close();
});

test('a report without the details block still draws, with communities it finds itself', async () => {
  const bare = makeWorld({friends: 300, lines: 3000, seed: 4});
  bare.details = false;
  const file = writeReport(folder.dir, 'bare.html', bare);
  assert.ok(!readFileSync(file, 'utf8').includes('<script type="application/json" id="krugovid-details">'));
  const opened = await open(file);
  const {page, context} = opened;
  assert.deepEqual(await checkReport(page, opened), []);
  const names = await page.locator('#communities .name').allTextContents();
  assert.ok(names.length >= 3 && names.every((n) => n.startsWith('окружение: ')), names.join(', '));
  assert.ok(names.every((n) => !/\(\d+\)$/.test(n)), names.join(', '));
  assert.equal(await page.locator('#unread-box').isVisible(), false);
  assert.equal(await page.locator('#changes-box').isVisible(), false);
  await page.selectOption('#colour', 'community');
  await settled(page);
  assert.deepEqual(await pointsWithoutColour(page), []);
  await page.locator('#bridges-box summary').click();
  // The box's toggle event, which makes the list, comes in a task of its own after the click.
  await page.locator('#bridges button').first().waitFor();
  assert.equal(await page.locator('#bridges button').count(), 10);
  // The card links the profile as the report's sections do.
  const i = await page.evaluate(() => window.krugovid.model.people.findIndex((p, i) => window.krugovid.view.personAt(window.krugovid.state, window.krugovid.screenOf(i).x, window.krugovid.screenOf(i).y) === i));
  const at = await page.evaluate((i) => window.krugovid.screenOf(i), i);
  await page.mouse.click(opened.box.x + at.x, opened.box.y + at.y);
  await settled(page);
  assert.match(await page.locator('#card a').getAttribute('href'), /^http:\/\/127\.0\.0\.1:8351\/profile\.php\?id=\d+$/);
  assert.deepEqual(opened.errors, []);
  await context.close();
});

test('the community order is the default where it shortens the lines by a quarter, else the report’s own', async () => {
  const cases = [
    ['communities in the lines', makeWorld({friends: 300, lines: 3000, seed: 4}), 'communities'],
    ['no lines at all', makeWorld({friends: 80, lines: 0, seed: 4}), 'body'],
  ];
  for (const [what, w, expected] of cases) {
    const opened = await open(writeReport(folder.dir, `order-${expected}.html`, w));
    assert.deepEqual(await opened.page.evaluate(() => [window.krugovid.state.arrangement, document.getElementById('arrangement').value]), [expected, expected], what);
    assert.deepEqual(opened.errors, []);
    await opened.context.close();
  }
});

test('the first frame shows the points and the captions, and the lines’ density, the panel and the folded lists follow on their own', async () => {
  const context = await browser.newContext({viewport: {width: 1400, height: 1000}});
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  // What the page holds, and shows, at the moment it marks its first frame drawn.
  await page.addInitScript(() => {
    window.looks = () => {
      const canvas = document.getElementById('canvas');
      const d = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
      // Pixels of the lines' shade (their blue over white: 255 - v falls by 201 : 156 : 113 in
      // red, green and blue), and of the circles' point colours.
      let shade = 0;
      let points = 0;
      const circles = ['#c0392b', '#2e86c1', '#27ae60', '#8e44ad'].map((c) => [1, 3, 5].map((k) => parseInt(c.slice(k, k + 2), 16)));
      for (let i = 0; i < d.length; i += 4) {
        const [r, g, b] = [d[i], d[i + 1], d[i + 2]];
        if (circles.some((c) => Math.abs(c[0] - r) < 8 && Math.abs(c[1] - g) < 8 && Math.abs(c[2] - b) < 8)) points++;
        else if (b < 250 && Math.abs(255 - r - (201 / 113) * (255 - b)) < 8 && Math.abs(255 - g - (156 / 113) * (255 - b)) < 8) shade++;
      }
      return {
        legend: document.querySelectorAll('#legend tbody tr').length,
        communities: document.querySelectorAll('#communities li').length,
        summary: document.getElementById('summary').textContent.length,
        folded: document.querySelectorAll('.folded').length,
        captions: [...document.getElementsByClassName('cir_head')].filter((el) => el.style.left && el.style.display !== 'none').length,
        shade,
        points,
      };
    };
    let api;
    Object.defineProperty(window, 'krugovid', {
      configurable: true,
      get: () => api,
      set(value) {
        api = value;
        let first;
        Object.defineProperty(api.timings, 'firstDraw', {
          enumerable: true,
          get: () => first,
          set(t) {
            window.atFirstDraw = window.looks();
            first = t;
          },
        });
      },
    });
  });
  await page.goto('file://' + report);
  await page.waitForFunction(() => window.krugovid && window.krugovid.timings.ready);
  const {atFirstDraw, after, timings} = await page.evaluate(() => ({atFirstDraw: window.atFirstDraw, after: window.looks(), timings: window.krugovid.timings}));
  assert.deepEqual([atFirstDraw.legend, atFirstDraw.communities, atFirstDraw.summary, atFirstDraw.folded], [0, 0, 0, 0]);
  assert.equal(atFirstDraw.captions, 4);
  assert.ok(atFirstDraw.points > 2000, `the first frame shows ${atFirstDraw.points} pixels of points`);
  assert.ok(atFirstDraw.shade < after.shade / 10, `the first frame holds ${atFirstDraw.shade} pixels of the lines' shade, later ${after.shade}`);
  assert.equal(after.legend, 4);
  assert.ok(after.communities >= 3 && after.folded >= 1 && after.summary > 20, JSON.stringify(after));
  assert.ok(timings.firstDraw < timings.densityDrawn && timings.densityDrawn <= timings.ready && timings.panelMs >= 0, JSON.stringify(timings));
  assert.deepEqual(errors, []);
  await context.close();
});

test('the community order arranges each community by the pieces the block gives, or by the page’s own split without them', async () => {
  // The fixture's pieces are its planted communities inside each group, one piece each.
  const planted = (w) => w.people.map((p) => (p.friends.size ? p.community : -1));
  const cases = [
    ['pieces in the block', makeWorld({friends: 300, lines: 3000, seed: 4}), true],
    ['a block without pieces', Object.assign(makeWorld({friends: 300, lines: 3000, seed: 4}), {facts: {pieces: false}}), false],
  ];
  for (const [what, w, given] of cases) {
    const opened = await open(writeReport(folder.dir, `pieces-${given}.html`, w));
    const {pieces, communities, ids} = await opened.page.evaluate(() => ({
      pieces: [...window.krugovid.facts.pieces],
      communities: [...window.krugovid.facts.communities.of],
      ids: window.krugovid.model.people.map((p) => p.id),
    }));
    const truth = planted(w);
    const at = new Map(w.people.map((p, i) => [p.id, i]));
    const pairs = new Set(ids.map((id, i) => `${truth[at.get(id)]}>${pieces[i]}`));
    const sameAsPlanted = pairs.size === new Set(truth).size && new Set(pieces).size === new Set(truth).size;
    assert.equal(sameAsPlanted, given, what);
    // Either way every piece lies inside one community.
    const home = new Map();
    pieces.forEach((p, i) => {
      if (p < 0) return assert.equal(communities[i], -1, what);
      if (!home.has(p)) home.set(p, communities[i]);
      assert.equal(home.get(p), communities[i], `${what}: piece ${p} spans two communities`);
    });
    assert.equal(await opened.page.evaluate(() => window.krugovid.state.arrangement), 'communities', what);
    assert.deepEqual(opened.errors, []);
    await opened.context.close();
  }
});

test('the summary at the top of the panel says what the details block says, and its names lead to what they name', async () => {
  const {page, context, errors} = await open();
  const summary = page.locator('#summary');
  const text = await summary.textContent();
  const block = world.block;
  const communities = block.communities.filter((c) => c.size);
  const m = /^400 друзей, (\d+) сообществ?а?\. Больше всего — «(.+?)» \((\d+)\), «(.+?)» \((\d+)\) и «(.+?)» \((\d+)\)\. Связующее звено: (.+?)(?: \((\d+) сообществ?а?: (.+)\))?\. Не прочитаны: (\d+)\. С прошлого раза: \+(\d+) −(\d+)\.$/.exec(text);
  assert.ok(m, text);
  const largest = [...communities].sort((a, b) => b.size - a.size).slice(0, 3);
  assert.equal(Number(m[1]), communities.length);
  assert.deepEqual([m[2], Number(m[3]), m[4], Number(m[5]), m[6], Number(m[7])], largest.flatMap((c) => [c.name, c.size]));
  const bridge = indexOfId(block.bridges[0]);
  assert.equal(m[8], world.people[bridge].name);
  // The communities it joins are those of its mutual friends.
  const ids = [world.people[bridge].id, ...world.people[bridge].friends];
  const theirs = new Set(ids.map((id) => block.friends[id].community).filter((c) => c >= 0).map((c) => block.communities[c].name));
  for (const name of (m[10] || '').split(/, | и /).filter((n) => n && !n.startsWith('ещё')).map((n) => n.replace(/^«|»$/g, ''))) assert.ok(theirs.has(name), `${name} is none of the bridge's communities`);
  assert.equal(Number(m[11]), Object.values(block.friends).filter((f) => !f.page_read).length);
  assert.deepEqual([Number(m[12]), Number(m[13])], [block.changes.new_friends.length, block.changes.gone_friends.length]);

  // A community's name lights it and lists it; the bridge's name focuses the bridge; «Не прочитаны» opens its list.
  await summary.getByRole('button', {name: largest[1].name, exact: true}).first().click();
  assert.equal(await page.evaluate(() => window.krugovid.state.community), block.communities.indexOf(largest[1]));
  assert.equal(await page.locator('#community-members h4').textContent(), `${largest[1].name}: ${largest[1].size}`);
  await summary.getByRole('button', {name: world.people[bridge].name}).click();
  assert.deepEqual(await page.evaluate(() => [window.krugovid.state.focus, window.krugovid.state.pinned]), [bridge, true]);
  await summary.getByRole('button', {name: 'Не прочитаны'}).click();
  assert.equal(await page.locator('#unread-box').evaluate((d) => d.open), true);
  assert.deepEqual(errors, []);
  await context.close();
});

test('parts of the panel with nothing in them are hidden, and the summary leaves them out', async () => {
  const calm = makeWorld({friends: 200, lines: 3000, seed: 9});
  assert.equal(calm.people.filter((p) => !p.friends.size).length, 0, 'the fixture has a lonely friend');
  calm.facts = {unread: 0, new: 0, gone: [], newTies: 0, endedTies: 0};
  const opened = await open(writeReport(folder.dir, 'calm.html', calm));
  const {page, context} = opened;
  const shown = await page.evaluate(() => Object.fromEntries([...document.querySelectorAll('#panel details')].map((d) => [d.id, !d.hidden && d.getBoundingClientRect().height > 0])));
  assert.deepEqual(shown, {'found-box': false, 'circles-box': true, 'communities-box': true, 'bridges-box': true, 'lonely-box': false, 'unread-box': false, 'changes-box': false});
  const text = await page.locator('#summary').textContent();
  assert.match(text, /^200 друзей, \d+ сообществ?а?\. Больше всего — .+\. Связующее звено: [^.]+\.$/);
  assert.deepEqual(opened.errors, []);
  await context.close();
});

test('each friend’s circle and the circles’ colours come from the details block where it gives them', async () => {
  const w = makeWorld({friends: 300, lines: 2000, seed: 5});
  const colours = ['#aa2200', '#0044aa', '#008833', '#663399'];
  w.facts = {circles: ['Кафедра', 'Факультет', 'Университет', 'Друзья'].map((caption, k) => ({circle: k + 1, caption, colour: colours[k]}))};
  w.block = detailsOf(w);
  // One friend of the outer ring, read and not new, whom the block puts on the innermost circle.
  const moved = w.people.findIndex((p) => p.circle === 3 && w.block.friends[p.id].page_read && !w.block.friends[p.id].new);
  w.block.friends[w.people[moved].id].circle = 1;
  const opened = await open(writeReport(folder.dir, 'circles.html', w));
  const {page, context} = opened;
  const seen = await page.evaluate((moved) => {
    const {model} = window.krugovid;
    return {
      colours: model.circles.map((c) => c.color),
      moved: [model.people[moved].circle, window.krugovid.colourOf(moved)],
      counts: [...document.querySelectorAll('#legend td.count')].map((td) => Number(td.textContent)),
      swatches: [...document.querySelectorAll('#legend .swatch')].map((s) => getComputedStyle(s).backgroundColor),
    };
  }, moved);
  assert.deepEqual(seen.colours, colours);
  assert.deepEqual(seen.moved, [0, colours[0]]);
  const placed = [0, 1, 2, 3].map((c) => w.people.filter((p) => p.circle === c).length);
  assert.deepEqual(seen.counts, [placed[0] + 1, placed[1], placed[2], placed[3] - 1]);
  assert.deepEqual(seen.swatches, colours.map((c) => `rgb(${hex(c).join(', ')})`));
  // Its point shows the innermost circle's colour where it stands, on the outer ring.
  assert.deepEqual(await pointsWithoutColour(page), []);
  const at = await page.evaluate((i) => window.krugovid.screenOf(i), moved);
  assert.ok(near((await pixelsAt(page, [[at.x, at.y]]))[0], hex(colours[0])), 'the moved friend’s point');
  assert.deepEqual(opened.errors, []);
  await context.close();
});

test('in the community order each community’s arc is drawn in its colour and the largest are named on it; pointing at an arc names and lights its community, a pinned one stays', async () => {
  const {page, context, box, errors} = await open();
  assert.equal(await page.evaluate(() => window.krugovid.state.arrangement), 'communities');
  const arcs = await page.evaluate(() => {
    const {view, state, facts} = window.krugovid;
    const ring = view.arcRing();
    return view.communityArcs(state).map((a) => ({c: a.c, x: ring.x + ring.r * Math.cos(a.mid), y: ring.y + ring.r * Math.sin(a.mid), colour: facts.communities.list[a.c].colour, name: facts.communities.list[a.c].name}));
  });
  const inView = arcs.filter((a) => a.x > 5 && a.y > 5 && a.x < box.width - 5 && a.y < box.height - 5);
  assert.ok(inView.length >= 3, `${inView.length} arcs in view`);
  const pixels = await pixelsAt(page, inView.map((a) => [a.x, a.y]));
  inView.forEach((a, k) => assert.ok(near(pixels[k], hex(a.colour), 30), `the arc of ${a.name} is ${pixels[k]}, not ${a.colour}`));
  const named = await page.evaluate(() => window.krugovid.arcNames().map((b) => b.key));
  assert.ok(named.includes(0) && named.length >= 3, `named on their arcs: ${named}`);

  const [first, second] = inView;
  await page.mouse.move(box.x + first.x, box.y + first.y);
  await settled(page);
  assert.equal(await page.evaluate(() => window.krugovid.state.community), first.c);
  assert.ok((await page.locator('#hint').textContent()).startsWith(first.name), 'the hint does not name the community');
  await page.mouse.move(box.x + 3, box.y + 3);
  await settled(page);
  assert.equal(await page.evaluate(() => window.krugovid.state.community), -1);
  // A community pinned from the list stays lit while another's arc is pointed at and left.
  await page.locator('#communities button').nth(second.c).click();
  await page.mouse.move(box.x + first.x, box.y + first.y);
  await page.mouse.move(box.x + 3, box.y + 3);
  await settled(page);
  assert.equal(await page.evaluate(() => window.krugovid.state.community), second.c);
  assert.deepEqual(errors, []);
  await context.close();
});
