// The total length of a report's mutual-friend lines in the report's own order (by name) and
// under the community arrangement the page draws: by the details block's communities when the
// report has one, else by those the page finds. Reads the report's data script the way a
// browser would.
// Usage: node line-lengths.mjs REPORT.html [MIN_SHORTER]  (exits 1 when the community
// arrangement is less than MIN_SHORTER, e.g. 0.35, shorter)
import {readFileSync} from 'node:fs';
import vm from 'node:vm';
import {Person, readPeople, captionPlace} from '../src/data.js';
import {buildModel} from '../src/model.js';
import {bodyPositions, communityPositions, totalLineLength} from '../src/arrangement.js';
import {mapFacts} from '../src/facts.js';

export function modelOfReport(html) {
  // The data script: from the body's first statement to the end of the script element it closes.
  const opened = /<script>\r?\nmy_name='/.exec(html);
  if (!opened) throw new Error('no data script in the report');
  const start = opened.index + opened[0].length - "my_name='".length;
  const end = html.indexOf('</script>', start);
  const sandbox = {Person};
  vm.runInNewContext(html.slice(start, end), sandbox);
  const captions = [];
  for (const m of html.matchAll(/<div class="cir_head" style="([^"]*)">([^<]*)<\/div>/g)) {
    const place = captionPlace(m[1]);
    if (place) captions.push({...place, text: m[2]});
  }
  return buildModel({myName: sandbox.my_name, people: readPeople(sandbox.persons, Person), captions});
}

const [file, least] = process.argv.slice(2);
const html = readFileSync(file, 'utf8');
const model = modelOfReport(html);
const byName = totalLineLength(model, bodyPositions(model));
const block = /<script type="application\/json" id="krugovid-details">([^<]*)<\/script>/.exec(html);
const facts = mapFacts(model, block ? block[1] : null);
const byCommunity = totalLineLength(model, communityPositions(model, facts.communities.of, facts.pieces));
const shorter = 1 - byCommunity / byName;
console.log(`${model.people.length} friends, ${model.edges.length / 2} lines: total line length ${Math.round(byName)} px in name order, ` +
  `${Math.round(byCommunity)} px by ${facts.details ? 'the details block\u2019s' : 'the page\u2019s own'} communities (${(100 * shorter).toFixed(1)}% shorter)`);
if (least !== undefined && !(shorter >= Number(least))) {
  console.error(`FAIL: the community arrangement is less than ${100 * Number(least)}% shorter`);
  process.exitCode = 1;
}
