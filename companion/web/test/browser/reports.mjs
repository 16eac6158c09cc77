// Report pages for the browser tests: the built header page followed by a generated body.
import {mkdtempSync, readFileSync, writeFileSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {join} from 'node:path';
import {makeWorld, reportBody} from '../fixtures/world.mjs';

export function headPage() {
  const file = process.env.KRUGOVID_HEAD_HTML;
  if (!file) throw new Error('KRUGOVID_HEAD_HTML names no built header page (run through run-tests.sh)');
  return readFileSync(file, 'utf8');
}

/** A folder for report files, removed by the returned function. */
export function reportFolder() {
  const dir = mkdtempSync(join(tmpdir(), 'krugovid-web-'));
  return {dir, remove: () => rmSync(dir, {recursive: true, force: true})};
}

/** Writes head + the body of `world` (or of a generated world with these options) to dir/name. */
export function writeReport(dir, name, world) {
  const file = join(dir, name);
  writeFileSync(file, headPage() + reportBody(world.people ? world : makeWorld(world)));
  return file;
}
