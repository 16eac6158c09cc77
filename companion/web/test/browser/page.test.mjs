// The built header page driven in headless Chromium as a user would: pointing, clicking,
// typing, the toggles, the wheel and the keyboard.
import {test, before, after} from 'node:test';
import assert from 'node:assert/strict';
import {launch, openReport} from './chromium.mjs';
import {checkReport, settled, pixelsAt, pointsWithoutColour} from './check-report.mjs';
import {reportFolder, writeReport} from './reports.mjs';
import {makeWorld, detailsOf} from '../fixtures/world.mjs';

let browser;
let folder;
let report;
before(async () => {
  browser = await launch();
  folder = reportFolder();
  report = writeReport(folder.dir, 'report.html', {friends: 300, lines: 3000, seed: 4});
});
after(async () => {
  await browser?.close();
  folder?.remove();
});

const open = (file = report, options = {}) => openReport(browser, file, options);

const orange = (p) => p[0] > 200 && p[1] > 100 && p[1] < 160 && p[2] < 80;

/** A friend in view with mutual friends in view, and those mates. */
async function friendWithMates(page) {
  return page.evaluate(() => {
    const {model, view, state} = window.krugovid;
    const at = (i) => window.krugovid.screenOf(i);
    const inView = (i) => at(i).x > 20 && at(i).y > 20 && at(i).x < view.width - 20 && at(i).y < view.height - 20;
    const hit = (i) => view.personAt(state, at(i).x, at(i).y) === i;
    for (let i = 0; i < model.people.length; i++) {
      const mates = model.neighbours[i].filter((j) => inView(j) && hit(j));
      if (inView(i) && hit(i) && mates.length >= 2) return {i, ...at(i), name: model.people[i].name, mates: mates.map((j) => ({j, ...at(j)}))};
    }
    return null;
  });
}

test('a generated report passes the whole report check', async () => {
  const opened = await open();
  const problems = await checkReport(opened.page, opened);
  assert.deepEqual(problems, []);
  await opened.context.close();
});

test('on a screen of two device pixels per CSS pixel the map is drawn sharp and whole', async () => {
  const opened = await open(report, {scale: 2, width: 1000, height: 800});
  const {page, context} = opened;
  const sizes = await page.evaluate(() => {
    const canvas = document.getElementById('canvas');
    return [canvas.width, canvas.getBoundingClientRect().width, window.krugovid.view.base.width];
  });
  // The panel takes its width beside the map.
  assert.deepEqual(sizes, [1400, 700, 1400]);
  assert.deepEqual(await checkReport(page, opened), []);
  await context.close();
});

test('hover lights up, a click pins, Escape clears', async () => {
  const {page, box, context, errors} = await open();
  const host = await friendWithMates(page);
  assert.ok(host, 'no friend with mutual friends in view');
  const mate = host.mates[0];
  const mateLit = async () => orange((await pixelsAt(page, [[mate.x, mate.y]]))[0]);
  const focus = () => page.evaluate(() => [window.krugovid.state.focus, window.krugovid.state.pinned]);

  await page.mouse.move(box.x + host.x, box.y + host.y);
  await settled(page);
  assert.deepEqual(await focus(), [host.i, false]);
  assert.ok(await mateLit(), 'hover does not light the mate');
  await page.mouse.move(box.x + 3, box.y + box.height - 3);
  await settled(page);
  assert.deepEqual(await focus(), [-1, false]);
  assert.ok(!(await mateLit()), 'the light stays after the pointer moves off');

  await page.mouse.click(box.x + host.x, box.y + host.y);
  await page.mouse.move(box.x + 3, box.y + box.height - 3);
  await settled(page);
  assert.deepEqual(await focus(), [host.i, true], 'a click does not pin');
  assert.ok(await mateLit(), 'the pinned friend\u2019s mates are not lit');
  assert.match(await page.locator('#hint').textContent(), new RegExp(`общих друзей ${host.mates.length >= 2 ? '\\d+' : ''}`));

  await page.keyboard.press('Escape');
  await settled(page);
  assert.deepEqual(await focus(), [-1, false]);
  assert.ok(!(await mateLit()), 'Escape leaves the mates lit');
  assert.deepEqual(errors, []);
  await context.close();
});

test('search finds by any part of the name, its words in any order, or by department words, ignoring case and ё, and focuses the match', async () => {
  const world = makeWorld({friends: 120, lines: 600, seed: 2});
  world.people.forEach((p, i) => (p.name = `Друг ${i}`));
  world.people[5].name = 'Фёдор Соловьёв';
  world.people[17].name = 'Федор Березин';
  world.people[40].name = 'Анна Фёдорова';
  world.people[60].name = 'Ольга Белова';
  world.people[61].name = 'Белова Ольга';
  // The details block gives one department its words.
  world.facts = {department: (p) => (p === world.people[5] || p === world.people[60] ? 'Кафедра высшей алгебры' : '')};
  const file = writeReport(folder.dir, 'search.html', world);
  const {page, context, errors} = await open(file);
  const cases = [
    ['фЕдОр', ['Фёдор Соловьёв', 'Федор Березин', 'Анна Фёдорова']],
    ['СОЛОВЬЕВ', ['Фёдор Соловьёв']],
    ['березин', ['Федор Березин']],
    ['Белова Ольга', ['Ольга Белова', 'Белова Ольга']],
    ['ольга белова', ['Ольга Белова', 'Белова Ольга']],
    ['ольга федоровна', []],
    ['высшей алгебры', ['Фёдор Соловьёв', 'Ольга Белова']],
    ['федор алгебры', ['Фёдор Соловьёв']],
    ['zzz', []],
  ];
  for (const [query, names] of cases) {
    await page.fill('#search', query);
    await settled(page);
    const seen = await page.evaluate(() => ({
      matches: window.krugovid.state.matches.map((i) => window.krugovid.model.people[i].name),
      focus: window.krugovid.state.focus,
      first: window.krugovid.state.matches[0],
      buttons: [...document.querySelectorAll('#matches button')].map((b) => b.textContent),
      found: document.getElementById('found').textContent,
    }));
    assert.deepEqual([...seen.matches].sort(), [...names].sort(), query);
    assert.deepEqual([...seen.buttons].sort(), [...names].sort(), query);
    assert.equal(seen.found, `найдено: ${names.length}`);
    assert.equal(seen.focus, names.length ? seen.first : -1, `${query}: the match is not focused`);
  }
  // A listed match focuses that friend; Escape clears it all.
  await page.fill('#search', 'федор');
  await page.getByRole('button', {name: 'Анна Фёдорова'}).click();
  assert.equal(await page.evaluate(() => window.krugovid.model.people[window.krugovid.state.focus].name), 'Анна Фёдорова');
  await page.keyboard.press('Escape');
  assert.deepEqual(await page.evaluate(() => [window.krugovid.state.focus, window.krugovid.state.matches.length]), [-1, 0]);
  assert.deepEqual(errors, []);
  await context.close();
});

test('the toggles hide and show each circle’s points, lines and ring', async () => {
  const {page, context, errors} = await open();
  const outer = await page.evaluate(() => {
    const {model} = window.krugovid;
    const c = model.circles.length - 1;
    const i = model.circles[c].members[0];
    return {c, i, ...window.krugovid.screenOf(i), color: model.circles[c].color};
  });
  const inkOfLines = () =>
    page.evaluate(() => {
      const {view} = window.krugovid;
      const ctx = view.base.getContext('2d');
      const d = ctx.getImageData(0, 0, view.base.width, view.base.height).data;
      let ink = 0;
      for (let i = 0; i < d.length; i += 4) ink += 255 - d[i + 2];
      return ink;
    });
  const lines = await inkOfLines();
  assert.equal((await pointsWithoutColour(page)).length, 0);

  await page.click(`#points${outer.c}`);
  await settled(page);
  const pixel = (await pixelsAt(page, [[outer.x, outer.y]]))[0];
  assert.ok(!(pixel[0] === 0x8e && pixel[1] === 0x44 && pixel[2] === 0xad), `the point is still drawn: ${pixel}`);
  assert.equal(await page.evaluate((i) => window.krugovid.labels().some((b) => b.key === i), outer.i), false, 'its name is still drawn');
  await page.click(`#points${outer.c}`);

  for (const toggle of [`#lines${outer.c}`, `#circle${outer.c}`]) {
    await page.click(toggle);
    await settled(page);
    assert.ok((await inkOfLines()) < lines, `${toggle} takes nothing off the map`);
    await page.click(toggle);
    await settled(page);
    assert.equal(await inkOfLines(), lines, `${toggle} does not bring it all back`);
  }
  assert.equal(await page.locator('.cir_head').nth(outer.c).isVisible(), true);
  await page.click(`#circle${outer.c}`);
  await settled(page);
  assert.equal(await page.locator('.cir_head').nth(outer.c).isVisible(), false, 'the caption stays with its circle hidden');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the wheel zooms where it points, a drag pans, the reset button fits the map again, more names show when zoomed', async () => {
  const {page, box, context, errors} = await open();
  const transform = () => page.evaluate(() => ({...window.krugovid.view.transform}));
  const names = () => page.evaluate(() => window.krugovid.labels().length);
  const fit = await transform();
  const namesAtFit = await names();
  const host = await friendWithMates(page);
  // Mouse events carry whole pixels: the zoom's anchor is the pixel under the pointer.
  const anchor = {x: Math.round(box.x + host.x) - box.x, y: Math.round(box.y + host.y) - box.y};
  await page.mouse.move(box.x + anchor.x, box.y + anchor.y);
  for (let n = 0; n < 5; n++) await page.mouse.wheel(0, -300);
  await page.waitForTimeout(300);
  await settled(page);
  const zoomed = await transform();
  assert.ok(zoomed.k > fit.k * 1.5, `the wheel did not zoom: ${fit.k} -> ${zoomed.k}`);
  // The friend under the pointer stays there: its offset from the anchor grows with the zoom.
  const after = await page.evaluate((i) => window.krugovid.screenOf(i), host.i);
  const grown = zoomed.k / fit.k;
  const expected = {x: anchor.x + (host.x - anchor.x) * grown, y: anchor.y + (host.y - anchor.y) * grown};
  assert.ok(Math.hypot(after.x - expected.x, after.y - expected.y) < 0.5, `the point moved from ${host.x},${host.y} to ${after.x},${after.y}, not ${expected.x},${expected.y}`);
  const visible = await page.evaluate(() => {
    const {model, view} = window.krugovid;
    return model.people.filter((_, i) => {
      const s = window.krugovid.screenOf(i);
      return s.x >= 0 && s.y >= 0 && s.x <= view.width && s.y <= view.height;
    }).length;
  });
  const namesZoomed = await names();
  assert.ok(namesZoomed / visible > namesAtFit / 300, `names shown: ${namesAtFit} of 300 at fit, ${namesZoomed} of ${visible} in view when zoomed`);

  await page.mouse.move(box.x + 200, box.y + 300);
  await page.mouse.down();
  await page.mouse.move(box.x + 300, box.y + 350, {steps: 5});
  await page.mouse.up();
  await settled(page);
  const panned = await transform();
  assert.ok(Math.abs(panned.x - zoomed.x - 100) < 1 && Math.abs(panned.y - zoomed.y - 50) < 1, 'the drag did not pan by its distance');
  assert.equal(await page.evaluate(() => window.krugovid.state.pinned), false, 'the drag pinned a friend');

  await page.click('#reset');
  await settled(page);
  assert.deepEqual(await transform(), fit);
  // The map's lines are drawn anew for the new view once it rests.
  await page.waitForFunction(() => window.krugovid.view.baseKey === window.krugovid.view.baseKeyOf(window.krugovid.state), null, {timeout: 3000});
  assert.deepEqual(errors, []);
  await context.close();
});

test('the map is among the first five Tab stops, every control is reached by Tab and the arrows, and the map answers the keyboard', async () => {
  const {page, context, errors} = await open();
  const focused = () => page.evaluate(() => document.activeElement.id || document.activeElement.tagName);
  const stops = [];
  for (let n = 0; n < 5 && !stops.includes('canvas'); n++) {
    await page.keyboard.press('Tab');
    stops.push(await focused());
  }
  assert.ok(stops.includes('canvas'), `the map is not among the first five Tab stops: ${stops.join(' ')}`);
  // The toolbars are one stop each; the arrows go through them, round past the end.
  const reached = new Set();
  await page.focus('#show0');
  for (let n = 0; n < 8; n++) {
    reached.add(await focused());
    await page.keyboard.press('ArrowRight');
  }
  await page.focus('#arrangement');
  for (let n = 0; n < 7; n++) {
    reached.add(await focused());
    await page.keyboard.press('ArrowRight');
  }
  await page.focus('#canvas');
  for (let n = 0; n < 40; n++) {
    await page.keyboard.press('Tab');
    reached.add(await focused());
  }
  for (const id of ['show0', 'show6', 'search', 'arrangement', 'colour', 'bundle', 'reset', 'clear', 'save', 'circle0', 'points3', 'lines3']) {
    assert.ok(reached.has(id), `${id} is not reached: ${[...reached].join(' ')}`);
  }

  // On the map: + zooms, Shift and an arrow pan, 0 fits.
  await page.focus('#canvas');
  const k0 = await page.evaluate(() => window.krugovid.view.transform.k);
  await page.keyboard.press('+');
  assert.ok((await page.evaluate(() => window.krugovid.view.transform.k)) > k0, 'the + key does not zoom');
  const x0 = await page.evaluate(() => window.krugovid.view.transform.x);
  await page.keyboard.press('Shift+ArrowLeft');
  assert.ok((await page.evaluate(() => window.krugovid.view.transform.x)) > x0, 'Shift and an arrow do not pan');
  await page.keyboard.press('0');
  assert.equal(await page.evaluate(() => window.krugovid.view.transform.k), k0);

  // The arrows step from friend to friend: Right clockwise round the ring, Left back, Up to the
  // next ring out at about the same angle; Enter pins the card, which is read out; Esc leaves.
  const focus = () => page.evaluate(() => [window.krugovid.state.focus, window.krugovid.state.pinned]);
  const angle = (i) =>
    page.evaluate((i) => {
      const {model, state} = window.krugovid;
      const c = model.circles[model.people[i].circle];
      const a = Math.atan2(state.positions[2 * i + 1] - c.cy, state.positions[2 * i] - c.cx) + Math.PI / 2;
      return {a: (a + 2 * Math.PI) % (2 * Math.PI), circle: model.people[i].circle};
    }, i);
  await page.keyboard.press('ArrowRight');
  const [first] = await focus();
  assert.ok(first >= 0, 'the first arrow focuses nobody');
  assert.equal((await angle(first)).circle, 0, 'the first step is not on the innermost ring');
  await page.keyboard.press('ArrowRight');
  const [second] = await focus();
  const [a1, a2] = [await angle(first), await angle(second)];
  assert.ok(second !== first && a2.circle === 0 && a2.a > a1.a, `Right goes from ${a1.a} to ${a2.a}`);
  await page.keyboard.press('ArrowLeft');
  assert.equal((await focus())[0], first, 'Left does not step back');
  await page.keyboard.press('ArrowUp');
  const [outer] = await focus();
  const ring = await page.evaluate((i) => {
    const {model} = window.krugovid;
    return model.circles[model.people[i].circle].members;
  }, outer);
  const here = await angle(outer);
  assert.equal(here.circle, 1, 'Up does not go to the next ring');
  for (const j of ring) {
    const d = (x) => Math.min(Math.abs(x - a1.a), 2 * Math.PI - Math.abs(x - a1.a));
    assert.ok(d(here.a) <= d((await angle(j)).a) + 1e-9, `${outer} is not the nearest on its ring to the angle`);
  }
  assert.deepEqual(await focus(), [outer, false]);
  await page.keyboard.press('Enter');
  assert.deepEqual(await focus(), [outer, true]);
  await settled(page);
  const card = page.locator('#card');
  assert.equal(await card.getAttribute('aria-live'), 'polite');
  assert.ok((await card.textContent()).includes(await page.evaluate((i) => window.krugovid.model.people[i].name, outer)));
  await page.keyboard.press('Escape');
  assert.deepEqual(await focus(), [-1, false]);
  await settled(page);
  assert.equal(await card.isVisible(), false);

  await page.focus('#arrangement');
  const chosen = await page.evaluate(() => window.krugovid.state.arrangement);
  await page.keyboard.press(chosen === 'communities' ? 'ArrowDown' : 'ArrowUp');
  await settled(page);
  assert.equal(await page.evaluate(() => window.krugovid.state.arrangement), chosen === 'communities' ? 'body' : 'communities', 'the arrangement does not follow the keyboard');
  assert.deepEqual(errors, []);
  await context.close();
});

test('the community arrangement keeps everyone on their circle and draws; bundling bends the lines and is offered there only', async () => {
  const {page, context, errors} = await open();
  await page.selectOption('#arrangement', 'body');
  assert.equal(await page.isDisabled('#bundle'), true, 'bundling is offered in the report\u2019s own order');
  await page.selectOption('#arrangement', 'communities');
  assert.equal(await page.isDisabled('#bundle'), false);
  await settled(page);
  const length = (positions) =>
    page.evaluate(() => {
      const {model, state} = window.krugovid;
      let total = 0;
      for (let e = 0; e < model.edges.length; e += 2) {
        const a = model.edges[e];
        const b = model.edges[e + 1];
        total += Math.hypot(state.positions[2 * a] - state.positions[2 * b], state.positions[2 * a + 1] - state.positions[2 * b + 1]);
      }
      return total;
    });
  const onCircles = await page.evaluate(() => {
    const {model, state} = window.krugovid;
    return model.people.every((p, i) => {
      const c = model.circles[p.circle];
      return Math.abs(Math.hypot(state.positions[2 * i] - c.cx, state.positions[2 * i + 1] - c.cy) - c.r) < 1e-6;
    });
  });
  assert.ok(onCircles, 'someone left their circle');
  assert.equal((await pointsWithoutColour(page)).length, 0);
  const byCommunity = await length();
  await page.selectOption('#arrangement', 'body');
  await settled(page);
  const byName = await length();
  assert.ok(byCommunity < byName, `${byCommunity} is not shorter than ${byName}`);
  await page.selectOption('#arrangement', 'communities');
  await page.check('#bundle');
  await settled(page);
  assert.ok(await page.evaluate(() => window.krugovid.state.bundled && window.krugovid.state.bundled.points.length > window.krugovid.model.edges.length * 2));
  assert.deepEqual(await checkReport(page, {errors}), []);
  await context.close();
});

test('a report full of hostile names still draws and runs none of their scripts', async () => {
  const hostile = [
    '<img src=x onerror="window.__pwned=1">',
    "'; window.__pwned = 2; '",
    '"quoted" \\ back\\slash',
    '</script><script>window.__pwned = 3</script>',
    'line\u2028separator and paragraph\u2029separator',
    '<!-- an opened comment',
    '<svg onload="window.__pwned=4"></svg>',
    '&amp; &lt;b&gt; references',
    '\u202eright to left',
  ];
  const world = makeWorld({friends: 150, lines: 1200, seed: 6, names: hostile});
  world.myName = '</script><b onmouseover="window.__pwned=5">Я</b>\u2028';
  // The details block brings hostile texts too: community, faculty and department names, a friend gone.
  const text = (k) => hostile[k % hostile.length];
  world.facts = {names: hostile, faculty: (p) => text(p.group + 1), department: (p) => text(p.community + 2), gone: [{id: '"><img src=x onerror="window.__pwned=6">', name: text(3)}]};
  world.block = detailsOf(world);
  world.block.profile_base = 'javascript:window.__pwned=7;//';
  const file = writeReport(folder.dir, 'hostile.html', world);
  const opened = await open(file);
  const {page, context, box} = opened;
  const seen = await page.evaluate(() => ({
    names: window.krugovid.model.people.map((p) => p.name),
    myName: window.krugovid.model.myName,
    who: document.getElementById('who').textContent,
    pwned: window.__pwned,
    injected: document.querySelectorAll('#controls img, #controls svg, #controls b, #group0 img, #group0 svg, #panel img, #panel svg, #panel b, #card img, #card svg').length,
    communities: [...document.querySelectorAll('#communities .name')].map((el) => el.textContent),
  }));
  assert.deepEqual(seen.communities, world.block.communities.map((c) => c.name), 'the community names do not come through whole');
  assert.deepEqual([...seen.names].sort(), world.people.map((p) => p.name).sort(), 'the names do not come through whole');
  assert.equal(seen.myName, world.myName);
  assert.equal(seen.who, world.myName);
  assert.equal(seen.pwned, undefined);
  assert.equal(seen.injected, 0);
  assert.deepEqual(await checkReport(page, opened), []);
  // Hovering, searching and listing the hostile names runs nothing of theirs either.
  const host = await friendWithMates(page);
  await page.mouse.move(box.x + host.x, box.y + host.y);
  await page.fill('#search', '<img');
  await settled(page);
  assert.ok((await page.locator('#matches button').count()) > 0);
  await page.fill('#search', 'script');
  await page.locator('#matches button').first().click();
  await settled(page);
  // The card of a pinned friend: every hostile text as text; the profile link from the report's
  // own sections, not from the "javascript:" base.
  assert.ok((await page.locator('#card').textContent()).includes('</script>'));
  // Every part of the panel opened, a community lit and listed.
  for (const box of await page.locator('#panel details:not([hidden]) summary').all()) await box.click();
  for (const box of await page.locator('#panel details').all()) await box.evaluate((d) => (d.open = true));
  await page.locator('#communities button').first().click();
  await settled(page);
  const links = await page.locator('#card a, #changes a').evaluateAll((as) => as.map((a) => a.getAttribute('href')));
  assert.ok(links.length >= 2);
  for (const href of links) assert.match(href, /^http:\/\/127\.0\.0\.1:8351\/profile\.php\?id=[^"<>]*$/);
  assert.equal(await page.evaluate(() => window.__pwned), undefined);
  assert.equal(await page.locator('#controls img, #controls svg, #matches b, #panel img, #panel svg, #card img, #card svg').count(), 0);
  assert.deepEqual(opened.errors, []);
  assert.deepEqual(opened.requests, []);
  await context.close();
});

test('reports with no friend, one friend and two friends draw without errors', async () => {
  for (const friends of [0, 1, 2]) {
    const world = makeWorld({friends, lines: friends > 1 ? 1 : 0, seed: 1});
    const file = writeReport(folder.dir, `small${friends}.html`, world);
    const {page, context, errors, requests} = await open(file);
    const seen = await page.evaluate(() => ({
      people: window.krugovid.model.people.length,
      lines: window.krugovid.model.edges.length / 2,
      legend: [...document.querySelectorAll('#legend td.count')].map((td) => Number(td.textContent)),
      fit: window.krugovid.view.transform.k,
    }));
    assert.equal(seen.people, friends);
    assert.equal(seen.lines, friends > 1 ? 1 : 0);
    assert.equal(seen.legend.reduce((a, b) => a + b, 0), friends);
    assert.ok(Number.isFinite(seen.fit) && seen.fit > 0, `fit ${seen.fit}`);
    assert.equal((await pointsWithoutColour(page)).length, 0);
    await page.fill('#search', 'а');
    await page.selectOption('#arrangement', 'communities');
    await page.check('#bundle');
    await settled(page);
    assert.deepEqual(errors, [], `${friends} friends`);
    assert.deepEqual(requests, []);
    await context.close();
  }
});

test('two fingers zoom and one finger pans on a touch screen', async () => {
  const context = await browser.newContext({viewport: {width: 1200, height: 900}, hasTouch: true});
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  await page.goto('file://' + report);
  await page.waitForFunction(() => window.krugovid && window.krugovid.timings.ready);
  const box = await page.locator('#canvas').boundingBox();
  const cdp = await context.newCDPSession(page);
  const touch = (type, points) => cdp.send('Input.dispatchTouchEvent', {type, touchPoints: points.map(([x, y], id) => ({x: box.x + x, y: box.y + y, id}))});
  const transform = () => page.evaluate(() => ({...window.krugovid.view.transform}));
  const before = await transform();
  // Two fingers 100 px apart move to 300 px apart around the same middle.
  await touch('touchStart', [[550, 400], [650, 400]]);
  for (const half of [75, 100, 125, 150]) await touch('touchMove', [[600 - half, 400], [600 + half, 400]]);
  await touch('touchEnd', []);
  const pinched = await transform();
  assert.ok(Math.abs(pinched.k / before.k - 3) < 0.05, `the pinch zoomed ${pinched.k / before.k} times, not 3`);
  // One finger drags the map by its distance.
  await touch('touchStart', [[300, 300]]);
  for (const step of [1, 2, 3, 4]) await touch('touchMove', [[300 + 20 * step, 300 + 10 * step]]);
  await touch('touchEnd', []);
  const dragged = await transform();
  assert.ok(Math.abs(dragged.x - pinched.x - 80) < 1 && Math.abs(dragged.y - pinched.y - 40) < 1, `the drag moved the map by ${dragged.x - pinched.x}, ${dragged.y - pinched.y}`);
  assert.deepEqual(errors, []);
  await context.close();
});
