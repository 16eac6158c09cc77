// Bundles src/main.js with esbuild and writes the header page: src/page.html with the bundle
// inlined. With --cpp, also fills the C++ template that embeds the page in the companion.
// Usage: node build.mjs OUT.html [--cpp TEMPLATE.cpp.in OUT.cpp]
import {build} from 'esbuild';
import {readFileSync, writeFileSync, mkdirSync} from 'node:fs';
import {dirname, join} from 'node:path';
import {fileURLToPath} from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const [out, flag, cppTemplate, cppOut] = process.argv.slice(2);
if (!out || (flag && (flag !== '--cpp' || !cppTemplate || !cppOut))) {
  console.error('usage: node build.mjs OUT.html [--cpp TEMPLATE.cpp.in OUT.cpp]');
  process.exit(2);
}

const result = await build({
  entryPoints: [join(here, 'src/main.js')],
  bundle: true,
  minify: true,
  format: 'iife',
  target: 'es2020',
  legalComments: 'none',
  write: false,
  logLevel: 'warning',
});
const script = result.outputFiles[0].text;
// The bundle stands inside a <script> element: an end tag or a comment opener in it would
// end the element early or change how the browser reads it.
if (/<\/script|<!--/i.test(script)) throw new Error('the bundle holds "</script" or "<!--"');

const template = readFileSync(join(here, 'src/page.html'), 'utf8');
const style = readFileSync(join(here, 'src/page.css'), 'utf8');
if (/<\/style/i.test(style)) throw new Error('the style sheet holds "</style"');
const parts = template.split('/*BUNDLE*/');
if (parts.length !== 2) throw new Error('src/page.html must hold /*BUNDLE*/ once');
const page = parts[0].replace('/*STYLE*/', () => style) + script.trimEnd() + parts[1];
// The report body goes on inside the script element that the page leaves open.
if (!page.endsWith('<script>\n')) throw new Error('the page must end inside an open <script>');

mkdirSync(dirname(out), {recursive: true});
writeFileSync(out, page);
if (cppTemplate) {
  const delimiter = ')krugovid_head"';
  if (page.includes(delimiter)) throw new Error('the page holds the raw string delimiter');
  const cpp = readFileSync(cppTemplate, 'utf8');
  if (!cpp.includes('@KRUGOVID_HEAD_HTML@')) throw new Error(cppTemplate + ' has no @KRUGOVID_HEAD_HTML@');
  writeFileSync(cppOut, cpp.replace('@KRUGOVID_HEAD_HTML@', () => page));
}
console.log(`head page: ${out}, ${page.length} bytes`);
