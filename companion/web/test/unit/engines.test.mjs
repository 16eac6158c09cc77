// Every package the lock file installs must run on the Node.js of a stock Debian 12.
import {test} from 'node:test';
import assert from 'node:assert/strict';
import {readFileSync} from 'node:fs';

const DEBIAN_NODE = '18.20.4';
const lock = JSON.parse(readFileSync(new URL('../../package-lock.json', import.meta.url), 'utf8'));
const manifest = JSON.parse(readFileSync(new URL('../../package.json', import.meta.url), 'utf8'));

const numbers = (v) => v.split('.').map((n) => Number(n));
function compare(a, b) {
  for (let i = 0; i < 3; i++) if (a[i] !== b[i]) return a[i] - b[i];
  return 0;
}

/**
 * Whether `version` satisfies an engines range. Knows the forms engines fields use:
 * comparators (>=, >, <=, <, =, bare), x-ranges ("12.x", "0.8.x", "*"), ^ and ~, hyphen
 * ranges, spaces for "and" and || for "or". Anything else throws, so that a new form is
 * looked at rather than passed.
 */
function satisfies(version, range) {
  const v = numbers(version);
  const one = (comparator) => {
    const m = /^(>=|<=|>|<|=|\^|~)?\s*v?(\d+|[x*])(?:\.(\d+|[x*]))?(?:\.(\d+|[x*]))?$/i.exec(comparator);
    if (!m) throw new Error(`unknown range form: "${comparator}" in "${range}"`);
    const [, op = '', ...parts] = m;
    const given = parts.filter((p) => p !== undefined && !/^[x*]$/i.test(p)).map(Number);
    const low = [0, 1, 2].map((i) => given[i] ?? 0);
    if (given.length === 0) return op === '' || op === '>=' || op === '<=' || op === '=';
    // The first version past the given ones: 12.x is [12.0.0, 13.0.0).
    const next = (level) => low.map((n, i) => (i < level ? n : i === level ? n + 1 : 0));
    const partial = given.length < 3;
    switch (op) {
      case '>=':
        return compare(v, low) >= 0;
      case '>':
        return compare(v, partial ? next(given.length - 1) : low) >= (partial ? 0 : 1);
      case '<':
        return compare(v, low) < 0;
      case '<=':
        return partial ? compare(v, next(given.length - 1)) < 0 : compare(v, low) <= 0;
      case '^': {
        const level = low[0] > 0 || given.length === 1 ? 0 : low[1] > 0 || given.length === 2 ? 1 : 2;
        return compare(v, low) >= 0 && compare(v, next(level)) < 0;
      }
      case '~':
        return compare(v, low) >= 0 && compare(v, next(given.length === 1 ? 0 : 1)) < 0;
      default:
        return compare(v, low) >= 0 && compare(v, next(given.length - 1)) < 0;
    }
  };
  return range.split('||').some((alternative) => {
    const text = alternative.trim().replace(/(>=|<=|>|<|=|\^|~)\s+/g, '$1');
    const hyphen = /^(\S+)\s+-\s+(\S+)$/.exec(text);
    if (hyphen) return one('>=' + hyphen[1]) && one('<=' + hyphen[2]);
    return text === '' || text.split(/\s+/).every(one);
  });
}

test('the range reader knows the forms engines fields use', () => {
  const cases = [
    ['>=18', true],
    ['>=20', false],
    ['>= 18.20.0', true],
    ['>=18.21', false],
    ['>=12', true],
    ['>=0.8.x', true],
    ['^18.17.0 || >=20.5.0', true],
    ['^20', false],
    ['^18', true],
    ['~18.20.1', true],
    ['~18.19', false],
    ['18.x', true],
    ['18', true],
    ['16 - 18', true],
    ['14 - 16', false],
    ['<18.20.4', false],
    ['<=18.20', true],
    ['>18.20.4', false],
    ['>18', false],
    ['>17', true],
    ['*', true],
    ['', true],
  ];
  for (const [range, expected] of cases) assert.equal(satisfies(DEBIAN_NODE, range), expected, range);
  assert.throws(() => satisfies(DEBIAN_NODE, 'node >= lts'), /unknown range form/);
});

test(`every package in the lock file, and the project itself, allows Node.js ${DEBIAN_NODE}`, () => {
  const refusing = [];
  for (const [path, entry] of Object.entries(lock.packages)) {
    const range = entry.engines && typeof entry.engines === 'object' ? entry.engines.node : undefined;
    if (typeof range === 'string' && !satisfies(DEBIAN_NODE, range)) refusing.push(`${path || '(the project)'} ${entry.version}: node ${range}`);
  }
  assert.deepEqual(refusing, []);
  assert.equal(manifest.engines.node, lock.packages[''].engines.node, 'package.json and the lock file disagree on the floor');
  assert.ok(satisfies(DEBIAN_NODE, manifest.engines.node) && !satisfies('18.19.0', manifest.engines.node), `the project's floor is not 18.20: ${manifest.engines.node}`);
});

test('the lock file names no registry addresses', () => {
  const text = JSON.stringify(lock);
  assert.ok(!text.includes('"resolved"'), 'a "resolved" address is in package-lock.json');
});
