// The map's figures for one or more header pages on the same report bodies (say, the page
// before a change and after it), each the median of several loads in headless Chromium, the
// pages loaded in turn: the first draw (the page's own timing), the page's own part of it (from
// its script's start, against the browser's own part before that), the line density drawn, the switch to the community
// order, the hover redraw (95th percentile of 50 hovers, from the event to the drawn frame)
// and the ink in either order; for each page after the first, the median ratio to the first.
//
// Usage: node bench.mjs [--runs N] [--head HEAD.html]... REPORT.html...
//   A report is a header page followed by a body; each --head takes the place of its header
//   page (without --head, each report is measured as it is). Reports come from krugovid runs
//   (make demo) or from test/fixtures/make-report.mjs.
import {launch} from './chromium.mjs';
import {measure} from './figures.mjs';
import {readFileSync, writeFileSync, mkdtempSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {basename, join, resolve} from 'node:path';

const median = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor((s.length - 1) / 2)];
};

/** The report's body: what follows the header page, which ends inside an open <script>. */
function bodyOf(html) {
  const at = /<script>\r?\nmy_name='/.exec(html);
  if (!at) throw new Error('no data script in the report');
  return html.slice(at.index + at[0].length - "my_name='".length);
}

const args = process.argv.slice(2);
const heads = [];
const reports = [];
let runs = 3;
for (let k = 0; k < args.length; k++) {
  if (args[k] === '--head') heads.push(resolve(args[++k]));
  else if (args[k] === '--runs') runs = Number(args[++k]);
  else reports.push(resolve(args[k]));
}
if (!reports.length || !(runs >= 1)) {
  console.error('usage: node bench.mjs [--runs N] [--head HEAD.html]... REPORT.html...');
  process.exit(2);
}
const dir = mkdtempSync(join(tmpdir(), 'krugovid-bench-'));
const browser = await launch();
const pct = (v) => `${(100 * v).toFixed(1)}%`;
try {
  for (const report of reports) {
    // The pages in turn, run after run, so that a machine that slows down or speeds up meets them alike.
    const files = heads.length ? heads : [null];
    const body = heads.length ? bodyOf(readFileSync(report, 'utf8')) : null;
    const pages = files.map((head, k) => {
      if (!head) return report;
      const file = join(dir, `${k}-report.html`);
      writeFileSync(file, readFileSync(head, 'utf8') + body);
      return file;
    });
    const all = pages.map(() => []);
    for (let r = 0; r < runs; r++) for (const [k, file] of pages.entries()) all[k].push(await measure(browser, file));
    for (const [k, results] of all.entries()) {
      const m = (pick) => median(results.map(pick));
      const f = results[0];
      let line =
        `${basename(files[k] || report)} on ${basename(report)}: ${f.friends} friends, ${f.lines} lines, opens ${f.initial === 'body' ? 'in name order' : 'by communities'}; ` +
        `first draw ${m((x) => x.firstDraw).toFixed(0)} ms, the page's own part ${m((x) => x.firstDraw - x.started).toFixed(0)} ms ` +
        `= ×${m((x) => (x.firstDraw - x.started) / x.started).toFixed(2)} of the browser's ${m((x) => x.started).toFixed(0)} ms; density drawn ${m((x) => x.densityDrawn).toFixed(0)} ms; switch to communities ${m((x) => x.switchMs).toFixed(0)} ms; ` +
        `hover p95 ${m((x) => x.redraw.latencyP95).toFixed(1)} ms; light disc ${pct(m((x) => x.body.ink.share))} in name order, ` +
        `${pct(m((x) => x.communities.ink.share))} by communities (median of ${runs})`;
      if (k > 0) {
        // Against the first page, run by run.
        const ratio = (pick) => median(results.map((x, r) => pick(x) / pick(all[0][r]))).toFixed(2);
        line += `; against ${basename(files[0])}: first draw ×${ratio((x) => x.firstDraw)}, the page's own part ×${ratio((x) => x.firstDraw - x.started)}, switch ×${ratio((x) => x.switchMs)}, hover ×${ratio((x) => x.redraw.latencyP95)}`;
      }
      if (results.some((x) => x.errors.length)) line += `; SCRIPT ERRORS: ${results.flatMap((x) => x.errors).join(' | ')}`;
      console.log(line);
    }
  }
} finally {
  await browser.close();
  rmSync(dir, {recursive: true, force: true});
}
