// The page's engine (the WebAssembly module the worker runs) under node,
// against the command on Linux: the example fitted with the page's request
// gives the command's JSON (estimate, standard deviations and RSS bit for
// bit), its per-sample table and its report page, and so do other options
// (their JSON); a bad option or file gives the command's message.
//
// usage: node engine_test.js ENGINE_JS TF1_TOOL EXAMPLES_DIR SCRATCH_DIR
'use strict';
const fs = require('fs');
const path = require('path');
const { spawnSync } = require('child_process');
const { jsonDifferences, tableDifferences, withoutTime, commandFit } = require('./fit_comparison.js');
const { check, finish } = require('./checks.js');

const [engineFile, tool, examples, scratch] = process.argv.slice(2).map((a) => path.resolve(a));
if (!scratch) {
  console.error('usage: node engine_test.js ENGINE_JS TF1_TOOL EXAMPLES_DIR SCRATCH_DIR');
  process.exit(2);
}
if (!fs.existsSync(tool)) {
  console.error(`${tool} is missing: the comparison needs the command built for Linux (cmake --preset default)`);
  process.exit(1);
}

function call(engine, fn, text) {
  const size = engine.lengthBytesUTF8(text) + 1;
  const pointer = engine._malloc(size);
  engine.stringToUTF8(text, pointer, size);
  const answer = fn(pointer);
  engine._free(pointer);
  const out = engine.UTF8ToString(answer);
  engine._tf1w_free(answer);
  return JSON.parse(out);
}

let folderCount = 0;
// A fit as the worker makes one: the files in a fresh folder under their names.
function engineFit(engine, files, options) {
  const folder = '/t' + (++folderCount);
  engine.FS.mkdir(folder);
  engine.FS.chdir(folder);
  for (const [name, bytes] of Object.entries(files)) engine.FS.writeFile(name, bytes);
  engine.FS.mkdir('out');
  const request = { file: Object.keys(files)[0], options, json: 'out/fit.json', save: 'out/fit.csv', report: 'out/report.html' };
  const answer = call(engine, engine._tf1w_fit, JSON.stringify(request));
  if (answer.status > 1) return { answer };
  const read = (p) => engine.FS.readFile(p, { encoding: 'utf8' });
  return { answer, json: read(request.json), csv: read(request.save), report: read(request.report) };
}

(async () => {
  const createTf1Engine = require(path.resolve(engineFile));
  let progressCalls = 0;
  const engine = await createTf1Engine({ onProgress: () => ++progressCalls });

  // The example, as in the README and the page's test.
  const heater = fs.readFileSync(path.join(examples, 'heater.csv'));
  const options = { ts: '4', delay: 'auto', center: 'initial:30' };
  const args = ['--ts', '4', '--delay', 'auto', '--center', 'initial:30'];
  const command = commandFit(tool, examples, 'heater.csv', args, scratch);
  const started = process.hrtime.bigint();
  const page = engineFit(engine, { 'heater.csv': heater }, options);
  const seconds = Number(process.hrtime.bigint() - started) / 1e9;
  console.log(`heater fit in WebAssembly under node: ${seconds.toFixed(3)} s`);
  check(page.answer.status === 0, 'the example converges', [JSON.stringify(page.answer)]);
  if (page.answer.status === 0) {
    const json = jsonDifferences(command.json, page.json);
    check(json.length === 0, 'its JSON is the command\'s: params, stderr, rss bit for bit, the rest within 1e-12', json);
    const table = tableDifferences(command.csv, page.csv);
    check(table.length === 0, 'its per-sample table is the command\'s', table);
    check(withoutTime(page.report) === withoutTime(command.report), 'its report page is the command\'s, but for the time it was made');
  }
  check(progressCalls > 0, `the fit reported its progress (${progressCalls} calls)`);

  // Other ways through the engine: decimation (its filter designed with
  // sines and cosines), detrending, the two-parameter form, validation.
  const validation = fs.readFileSync(path.join(examples, 'heater-validation.csv'));
  const others = [
    { options: { decimate: '3', delay: 'auto' } },
    { options: { decimate: '5', detrend: 'linear' } },
    { options: { detrend: 'linear', delay: '5' } },
    { options: { form: '2', delay: 'auto', center: 'mean' } },
    { options: { delay: 'auto', center: 'initial:30', 'tau-c': '30', validate: 'heater-validation.csv' } },
  ];
  for (const c of others) {
    const args = Object.entries(c.options).flatMap(([k, v]) => ['--' + k, v]);
    const expected = commandFit(tool, examples, 'heater.csv', args, scratch);
    const files = { 'heater.csv': heater };
    if (c.options.validate) files['heater-validation.csv'] = validation;
    const got = engineFit(engine, files, c.options);
    const problems = got.answer.status <= 1 ? jsonDifferences(expected.json, got.json) : [got.answer.message];
    check(problems.length === 0, `${args.join(' ')}: the command's JSON`, problems);
  }

  // Errors: the command's own messages (without its "tf1: ").
  const bad = 'u,y\n1,2\n3,x\n';
  const cases = [
    { what: 'a sample time that is not a number', files: { 'heater.csv': heater }, args: ['--ts', 'abc'], options: { ts: 'abc' } },
    { what: 'an unknown delay', files: { 'heater.csv': heater }, args: ['--delay', 'soon'], options: { delay: 'soon' } },
    { what: 'a form that is neither 2 nor 3', files: { 'heater.csv': heater }, args: ['--form', '4'], options: { form: '4' } },
    { what: 'a data file with a word for a number', files: { 'bad.csv': Buffer.from(bad) }, args: [], options: {} },
    { what: 'a validation file that is not there', files: { 'heater.csv': heater }, args: ['--validate', 'missing.csv'], options: { validate: 'missing.csv' } },
  ];
  for (const c of cases) {
    fs.mkdirSync(path.join(scratch, 'errors'), { recursive: true });
    for (const [name, bytes] of Object.entries(c.files)) fs.writeFileSync(path.join(scratch, 'errors', name), bytes);
    const run = spawnSync(tool, ['fit', Object.keys(c.files)[0], ...c.args, '--json'], { cwd: path.join(scratch, 'errors'), encoding: 'utf8' });
    const expected = run.stderr.trim().replace(/^tf1: /, '');
    const got = engineFit(engine, c.files, c.options).answer;
    check(run.status === 2 && got.status === 2 && got.message === expected, `${c.what}: the command's message`,
      [`command (exit ${run.status}): ${expected}`, `page (status ${got.status}): ${got.message}`]);
  }

  finish();
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
