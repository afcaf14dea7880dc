// Makes the page one self-contained file: the style and the script inline,
// and the worker's source (emscripten's glue with the WebAssembly module in
// it, then worker.js) as a string from which the page makes a Blob URL.  A
// page opened from disk may load neither a worker nor a .wasm file by URL.
//
// usage: node assemble_page.js TEMPLATE STYLE SCRIPT ENGINE WORKER EXAMPLE VERSION OUT
'use strict';
const fs = require('fs');
const path = require('path');

const [template, style, script, engine, workerCode, example, version, out] = process.argv.slice(2);
if (!out) {
  console.error('usage: node assemble_page.js TEMPLATE STYLE SCRIPT ENGINE WORKER EXAMPLE VERSION OUT');
  process.exit(2);
}
const read = (file) => fs.readFileSync(file, 'utf8');

function inline(text, file, closing) {
  if (text.toLowerCase().includes(closing)) throw new Error(`${file} holds ${closing}, which would end its element`);
  return text;
}

// A JavaScript string literal that is safe inside <script>: every '<' is
// written as \u003c, so no "</script" or "<!--" can appear.
const workerSource = read(engine) + '\n' + read(workerCode);
const literal = JSON.stringify(workerSource).replace(/</g, '\\u003c')
  .replace(/\u2028/g, '\\u2028').replace(/\u2029/g, '\\u2029');

const parts = {
  '/*@tf1:style@*/': inline(read(style), style, '</style'),
  '/*@tf1:script@*/': inline(read(script), script, '</script'),
  '/*@tf1:worker@*/': 'const TF1_WORKER_SOURCE = ' + literal + ';',
  // The shipped example, for the page's example button.
  '/*@tf1:example@*/': 'const TF1_EXAMPLE = ' + JSON.stringify({ name: path.basename(example), text: read(example) })
    .replace(/</g, '\\u003c') + ';',
  '@tf1:version@': version,
};
let page = read(template);
for (const [mark, text] of Object.entries(parts)) {
  if (!page.includes(mark)) throw new Error(`${template} lacks ${mark}`);
  page = page.split(mark).join(text);
}

// Written whole or not at all.
fs.mkdirSync(path.dirname(out), { recursive: true });
const partial = out + '.partial';
fs.writeFileSync(partial, page);
fs.renameSync(partial, out);
