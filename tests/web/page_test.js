// The page in Debian's Chromium, headless, opened from disk as a user
// opens it: the example fitted through the form (ts 4, delay auto, center
// initial:30) gives the command's JSON, report and table as downloads; the
// report's pictures are drawn; errors stand beside the field or file they
// concern; a dropped file is taken; Cancel ends a long fit and the page
// fits again; served by a static server it gives the same answer.  No
// request leaves the page and nothing is logged as an error.  A screenshot is kept for a person to look at.
//
// usage: node page_test.js PAGE TF1_TOOL EXAMPLES_DIR OUTPUT_DIR
// Exit 0 pass, 1 fail, 77 skipped (no chromium or playwright-core, and not under CI=true).
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');
const { execFileSync } = require('child_process');
const { pathToFileURL } = require('url');
const { jsonDifferences, tableDifferences, withoutTime, commandFit } = require('./fit_comparison.js');
const { check, finish } = require('./checks.js');

const SKIP = 77;
const [pageFile, tool, examples, output] = process.argv.slice(2).map((a) => path.resolve(a));
if (!output) {
  console.error('usage: node page_test.js PAGE TF1_TOOL EXAMPLES_DIR OUTPUT_DIR');
  process.exit(2);
}

function missing(what) {
  console.log(`${what}${process.env.CI === 'true' ? '' : ': skipped'}`);
  process.exit(process.env.CI === 'true' ? 1 : SKIP);
}

// Debian's Chromium from PATH; playwright-core from this folder's lock file
// (npm ci): no browser is ever downloaded.
let chromiumPath;
try {
  chromiumPath = execFileSync('sh', ['-c', 'command -v chromium'], { encoding: 'utf8' }).trim();
} catch (e) {
  missing('chromium is not installed (apt-get install chromium)');
}
let chromium;
try {
  ({ chromium } = require('playwright-core'));
} catch (e) {
  missing('playwright-core is not installed (npm ci in tests/web)');
}
if (!fs.existsSync(tool)) {
  console.log(`${tool} is missing: the comparison needs the command built for Linux (cmake --preset default)`);
  process.exit(1);
}

const pageUrl = pathToFileURL(pageFile).href;

(async () => {
  fs.mkdirSync(output, { recursive: true });
  const browser = await chromium.launch({ executablePath: chromiumPath, headless: true, args: ['--no-sandbox'] });
  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 1200, height: 900 } });

  // Every request the page or its worker makes; only the page itself may be
  // read from disk, and blob:, data: and about: never leave the browser.
  const requests = [];
  context.on('request', (r) => requests.push(r.url()));
  const page = await context.newPage();
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warning') problems.push(`console ${m.type()}: ${m.text()}`); });
  page.on('pageerror', (e) => problems.push(`page error: ${e.message}`));
  page.on('worker', (w) => w.on('console', (m) => { if (m.type() === 'error') problems.push(`worker console: ${m.text()}`); }));

  await page.goto(pageUrl);
  await page.waitForSelector('#fit-button:not([disabled])', { timeout: 30000 });
  const fields = await page.$$eval('#options-fieldset [name]', (els) => els.map((e) => e.name));
  check(['ts', 'delay', 'center', 'detrend', 'decimate', 'form', 'tau-c', 'validate'].every((n) => fields.includes(n)),
    'the form has a field for each of the command\'s fit options, named after it', [fields.join(' ')]);

  // The example through the form.
  await page.setInputFiles('#file', path.join(examples, 'heater.csv'));
  await page.waitForFunction(() => document.getElementById('opt-u').options.length > 2);
  // The record is drawn as soon as it is chosen, with the columns the
  // engine's rule takes.
  await page.waitForSelector('#record:not([hidden]) polyline');
  const record = await page.$eval('#record', (r) => ({ lines: r.querySelectorAll('polyline').length, caption: r.textContent }));
  check(record.lines === 2 && record.caption.includes("u = 'u', y = 'y'") && record.caption.includes('1500 samples'),
    'the record is drawn on load, its columns named', [JSON.stringify(record)]);
  const columns = await page.$$eval('#opt-u option', (os) => os.map((o) => o.value));
  check(JSON.stringify(columns) === JSON.stringify(['', 't', 'u', 'y']), 'the column choice holds the header\'s names', [columns.join(',')]);
  await page.fill('#opt-ts', '4');
  await page.fill('#opt-delay', 'auto');
  await page.fill('#opt-center', 'initial:30');
  await page.click('#fit-button');
  await page.waitForSelector('#result:not([hidden])', { timeout: 60000 });
  const seconds = Number(await page.$eval('#status', (s) => s.dataset.seconds));
  console.log(`heater fit in the page: ${seconds.toFixed(3)} s (from the click to the report)`);

  const download = async (selector) => {
    const [d] = await Promise.all([page.waitForEvent('download'), page.click(selector)]);
    return { name: d.suggestedFilename(), text: fs.readFileSync(await d.path(), 'utf8') };
  };
  const json = await download('a#download-json');
  const report = await download('a#download-report');
  const csv = await download('a#download-csv');
  const command = commandFit(tool, examples, 'heater.csv', ['--ts', '4', '--delay', 'auto', '--center', 'initial:30'],
    path.join(output, 'command'));
  const jsonProblems = jsonDifferences(command.json, json.text);
  check(jsonProblems.length === 0, `a#download-json (${json.name}) is the command's --json line: params, stderr, rss bit for bit`, jsonProblems);
  const params = JSON.parse(json.text).params;
  console.log(`       params ${JSON.stringify(params)}`);
  check(withoutTime(report.text) === withoutTime(command.report), `a#download-report (${report.name}) is the command's --report page`);
  const tableProblems = tableDifferences(command.csv, csv.text);
  check(tableProblems.length === 0, `a#download-csv (${csv.name}) is the command's --save table`, tableProblems);

  // The report on the page, with its pictures drawn.
  const frame = page.frame({ url: /about:srcdoc/ }) || (await (await page.$('#report')).contentFrame());
  const pictures = await frame.$$eval('svg', (svgs) => svgs.map((s) => {
    const r = s.getBoundingClientRect();
    const marks = [...s.querySelectorAll('polyline, polygon, circle, path')].filter((m) => {
      const b = m.getBBox();
      return b.width > 0 || b.height > 0;
    }).length;
    return { id: s.id, width: r.width, height: r.height, marks };
  }));
  const drawn = pictures.filter((p) => p.width > 100 && p.height > 100 && p.marks > 0);
  check(pictures.length >= 5 && drawn.length === pictures.length, `the page shows the report's ${pictures.length} pictures, each drawn`,
    pictures.map((p) => JSON.stringify(p)));
  const frameHeight = await page.$eval('#report', (f) => f.getBoundingClientRect().height);
  check(frameHeight > 2000, `the report is shown whole (${Math.round(frameHeight)} px high)`);
  // The form and the top of the report, as a person sees them after a fit.
  await page.evaluate(() => window.scrollTo(0, 0));
  await page.screenshot({ path: path.join(output, 'page.png'), fullPage: true, clip: { x: 0, y: 0, width: 1200, height: 1500 } });
  await page.screenshot({ path: path.join(output, 'page-full.png'), fullPage: true });

  // The example button fits the example built into the page, with the
  // headline in view and its verdicts; at phone width nothing is cut.
  for (const [width, height] of [[1200, 900], [390, 844]]) {
    await page.setViewportSize({ width, height });
    await page.evaluate(() => { document.getElementById('result').hidden = true; window.scrollTo(0, 0); });
    await page.click('#example-button');
    await page.waitForFunction(() => !document.getElementById('result').hidden && /^Fitted/.test(document.getElementById('status').textContent), null, { timeout: 60000 });
    await page.waitForTimeout(300);
    const headline = await page.$eval('#headline', (h) => ({ top: h.getBoundingClientRect().top, text: h.textContent }));
    const example = JSON.parse((await download('a#download-json')).text);
    const k = example.fopdt && example.fopdt.gain.value;
    const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
    const cut = await (await page.$('#report')).contentFrame().then((f) => f.$$eval('svg', (svgs) => svgs.filter((s) => s.getBoundingClientRect().right > document.documentElement.clientWidth + 1).length));
    check(headline.top >= 0 && headline.top < height / 2 && k && headline.text.includes(String(Number(k.toPrecision(4)))) &&
      headline.text.includes('pass') && headline.text.includes('PI gain Kc') && overflow <= 0 && cut === 0,
      `at ${width} px the example fits with its headline (K = ${k}) in view, nothing wider than the page`,
      [`headline top ${headline.top}`, `overflow ${overflow}`, `pictures cut ${cut}`, headline.text]);
    await page.screenshot({ path: path.join(output, `example-${width}.png`) });
  }
  await page.setViewportSize({ width: 1200, height: 900 });

  // With a validation file: the headline gives the tests on it, the report
  // its band picture and its table of candidates.
  await page.setInputFiles('#file', path.join(examples, 'heater.csv'));
  await page.setInputFiles('#opt-validate', path.join(examples, 'heater-validation.csv'));
  const unvalidatedUrl = await page.$eval('a#download-json', (a) => a.href);
  await page.click('#fit-button');
  await page.waitForFunction((before) => !document.getElementById('result').hidden &&
    document.getElementById('cancel-button').disabled && document.querySelector('a#download-json').href !== before,
  unvalidatedUrl, { timeout: 60000 });
  await page.waitForFunction(() => {
    const doc = document.getElementById('report').contentDocument;
    return doc && doc.getElementById('fig-validation-band');
  }, null, { timeout: 30000 });
  const validated = await page.$eval('#headline', (h) => h.textContent);
  const shownValidation = await page.$eval('#report', (f) => ({
    bands: f.contentDocument.querySelectorAll('#fig-validation-band polygon').length,
    candidates: f.contentDocument.querySelectorAll('#tab-validation-candidates tr').length,
  }));
  check(validated.includes('validation: residuals white (autocorrelation): pass') &&
    validated.includes('validation: residuals independent of u (cross-correlation): pass') && validated.includes('validation fit') &&
    shownValidation.bands === 2 && shownValidation.candidates > 3,
  'with a validation file the headline gives the tests on it, the report its band and its candidates',
  [validated, JSON.stringify(shownValidation)]);
  await page.setInputFiles('#opt-validate', []);

  // A spreadsheet's file from a German locale: semicolons, decimal commas,
  // a header in Windows-1252 that names no u or y.  The column choice shows
  // its names, and the fit takes its columns by the rule and says so.
  const heater = fs.readFileSync(path.join(examples, 'heater.csv'), 'utf8').trim().split('\n').slice(1)
    .map((line) => line.split(',').map((cell) => cell.replace('.', ',')).join(';'));
  const german = ['Zeit [s];Heizleistung [%];Temperatur [\u00b0C]', ...heater].join('\r\n') + '\r\n';
  fs.writeFileSync(path.join(output, 'Ofen.csv'), Buffer.from(german, 'latin1'));
  await page.setInputFiles('#file', path.join(output, 'Ofen.csv'));
  await page.waitForFunction(() => [...document.getElementById('opt-y').options].some((o) => o.value.startsWith('Temperatur')));
  const names = await page.$$eval('#opt-y option', (os) => os.map((o) => o.value));
  check(JSON.stringify(names) === JSON.stringify(['', 'Zeit [s]', 'Heizleistung [%]', 'Temperatur [\u00b0C]']),
    'the column choice holds a Windows-1252 header\'s names', [names.join(',')]);
  await page.fill('#opt-ts', '');
  // The heater's result is still shown: wait for this fit's own download link.
  const heaterJsonUrl = await page.$eval('a#download-json', (a) => a.href);
  await page.click('#fit-button');
  await page.waitForFunction((before) => !document.getElementById('result').hidden &&
    document.getElementById('cancel-button').disabled && document.querySelector('a#download-json').href !== before, heaterJsonUrl);
  const germanJson = JSON.parse((await download('a#download-json')).text);
  check(germanJson.columns && germanJson.columns.u.header === 'Heizleistung [%]' && germanJson.columns.y.unit === '\u00b0C' &&
    germanJson.dialect.separator === ';' && germanJson.dialect.encoding === 'windows-1252',
    'the German file fits with its columns by the rule, its units and its dialect', [JSON.stringify(germanJson.columns), JSON.stringify(germanJson.dialect)]);
  const germanTable = await download('a#download-csv');
  check(germanTable.text.startsWith('Zeit [s];Heizleistung [%];Temperatur [') && germanTable.text.includes('\r\n'),
    'its table comes back in its own dialect', [germanTable.text.slice(0, 80)]);

  // A tank level, fitted as an integrator (the box ticked): the headline
  // gives its slope and dead time with their spreads and the integrating
  // rule's PI, as it gives a lag's K, tau and theta; the report its table.
  await page.setInputFiles('#file', path.join(examples, 'tank-level.csv'));
  for (const name of ['ts', 'delay', 'center', 'tau-c']) await page.fill('#opt-' + name, '');
  await page.evaluate(() => { document.getElementById('more-options').open = true; });
  await page.check('#opt-integrating');
  const tankJsonUrl = await page.$eval('a#download-json', (a) => a.href);
  await page.click('#fit-button');
  await page.waitForFunction((before) => !document.getElementById('result').hidden &&
    document.getElementById('cancel-button').disabled && document.querySelector('a#download-json').href !== before, tankJsonUrl);
  const tank = JSON.parse((await download('a#download-json')).text);
  const tankHeadline = await page.textContent('#headline');
  const slope = tank.integrating && tank.integrating.slope;
  const shown = (v) => String(Number(v.toPrecision(4)));
  check(slope && tankHeadline.includes('slope K\u1d62') && tankHeadline.includes(shown(slope.value)) &&
    tankHeadline.includes(shown(tank.integrating.dead_time.value)) && tankHeadline.includes('Integrating process') &&
    tankHeadline.includes('PI gain Kc') && !tankHeadline.includes('time constant') &&
    await (await page.$('#report')).contentFrame().then((f) => f.$('#tab-integrating')) !== null,
    'an integrating fit shows its slope, dead time and PI in the headline and its table in the report', [tankHeadline]);
  await page.screenshot({ path: path.join(output, 'integrating.png') });
  const tankTable = await (await page.$('#report')).contentFrame().then((f) => f.$('#tab-integrating'));
  if (tankTable) await tankTable.screenshot({ path: path.join(output, 'integrating-table.png') });
  await page.uncheck('#opt-integrating');
  await page.evaluate(() => { document.getElementById('more-options').open = false; });

  // Two records chosen at once: one joint fit with --joint ticked (the
  // command's answer bit for bit), a clear word beside the box without it.
  const furnace = ['furnace-step-up.csv', 'furnace-step-down.csv'];
  await page.setInputFiles('#file', furnace.map((f) => path.join(examples, f)));
  const germanJsonUrl = await page.$eval('a#download-json', (a) => a.href);
  await page.click('#fit-button');
  await page.waitForFunction(() => document.getElementById('error-joint').textContent !== '' && document.getElementById('cancel-button').disabled);
  const untickedJoint = await page.textContent('#error-joint');
  check(untickedJoint.includes('only with --joint'), 'two files without --joint: the page says to tick it, beside it', [untickedJoint]);
  await page.check('#opt-joint');
  await page.click('#fit-button');
  await page.waitForFunction((before) => !document.getElementById('result').hidden &&
    document.getElementById('cancel-button').disabled && document.querySelector('a#download-json').href !== before, germanJsonUrl);
  const jointJson = await download('a#download-json');
  const jointOptions = Object.entries(await page.evaluate(() => {
    const given = {};
    for (const el of document.querySelectorAll('#options-fieldset [name]'))
      if (el.type === 'checkbox' ? el.checked : el.type !== 'file' && el.value !== '') given[el.name] = el.type === 'checkbox' ? null : el.value;
    return given;
  })).flatMap(([name, value]) => value === null ? ['--' + name] : ['--' + name, value]);
  const jointCommand = execFileSync(tool, ['fit', ...furnace, ...jointOptions, '--json'], { cwd: examples, encoding: 'utf8' });
  const joint = JSON.parse(jointJson.text);
  const jointProblems = jsonDifferences(jointCommand, jointJson.text);
  check(joint.joint && joint.records.length === 2 && joint.records.map((r) => r.file).join(',') === furnace.join(',') &&
    jointProblems.length === 0, 'two files with --joint: one fit of both, each record in the JSON, the command\'s answer',
    [jointOptions.join(' '), ...jointProblems]);
  await page.uncheck('#opt-joint');
  await page.$eval('#more-options', (d) => { d.open = false; });  // opened by the error beside --joint
  await page.setInputFiles('#file', path.join(output, 'Ofen.csv'));
  await page.waitForFunction(() => [...document.getElementById('opt-y').options].some((o) => o.value.startsWith('Temperatur')));

  // Errors beside what they concern: an option's field, the data file, the
  // validation file; each message the command's own.
  fs.writeFileSync(path.join(output, 'bad.csv'), 'u,y\n1,2\n3,x\n');
  const errorCases = [
    { what: 'a sample time that is not a number', fill: { ts: 'abc' }, where: 'ts', says: "--ts must be a finite number greater than 0, got 'abc'" },
    { what: 'a closed-loop time constant below zero', fill: { ts: '4', 'tau-c': '-1' }, where: 'tau-c', says: '--tau-c' },
    { what: 'a validation file with a word for a number', fill: { ts: '4', 'tau-c': '' }, validate: 'bad.csv', where: 'validate', says: "bad.csv:3:2: not a number: 'x'" },
    { what: 'a data file with a word for a number', fill: {}, data: 'bad.csv', where: 'file', says: "bad.csv:3:2: not a number: 'x'" },
  ];
  for (const c of errorCases) {
    for (const [name, value] of Object.entries(c.fill)) await page.fill('#opt-' + name, value);
    if (c.validate) await page.setInputFiles('#opt-validate', path.join(output, c.validate));
    if (c.data) await page.setInputFiles('#file', path.join(output, c.data));
    await page.click('#fit-button');
    await page.waitForFunction(() => document.querySelector('.error:not(:empty)') && document.getElementById('cancel-button').disabled);
    const shown = await page.$$eval('.error', (els) => els.filter((e) => e.textContent).map((e) => ({ id: e.id, text: e.textContent })));
    const ok = shown.length === 1 && shown[0].id === 'error-' + c.where && shown[0].text.includes(c.says);
    check(ok, `${c.what}: the message stands beside ${c.where}`, [JSON.stringify(shown)]);
    if (c.validate) await page.setInputFiles('#opt-validate', []);
  }
  // An option behind "More options", typed and then folded away: its error
  // opens the fold.
  await page.click('#more-options summary');
  await page.fill('#opt-tol', '2');
  await page.click('#more-options summary');
  await page.setInputFiles('#file', path.join(examples, 'heater.csv'));
  await page.click('#fit-button');
  await page.waitForFunction(() => document.getElementById('error-tol').textContent !== '');
  check(await page.$eval('#more-options', (d) => d.open) && (await page.textContent('#error-tol')).startsWith('--tol must be'),
    'an error of an option behind "More options" stands beside it, unfolded', [await page.textContent('#error-tol')]);
  await page.fill('#opt-tol', '');

  // A data file larger than the memory limit is refused before it is read
  // into the engine, with its size and the limit, beside the file.
  await page.fill('#opt-max-memory', '1K');
  await page.click('#fit-button');
  await page.waitForFunction(() => document.getElementById('error-file').textContent !== '');
  const tooLarge = await page.textContent('#error-file');
  check(tooLarge.startsWith('heater.csv: the file is ') && tooLarge.includes('more than the memory limit of 1.00 KiB (set by --max-memory 1K); nothing was read'),
    'a file larger than the memory limit is refused with its size and the limit', [tooLarge]);
  await page.fill('#opt-max-memory', '');

  // A file dropped on the page is the data file.
  const dropped = fs.readFileSync(path.join(examples, 'heater-validation.csv'), 'utf8');
  const transfer = await page.evaluateHandle((text) => {
    const dt = new DataTransfer();
    dt.items.add(new File([text], 'heater-validation.csv', { type: 'text/csv' }));
    return dt;
  }, dropped);
  await page.dispatchEvent('body', 'drop', { dataTransfer: transfer });
  await page.waitForFunction(() => document.getElementById('file').files[0]?.name === 'heater-validation.csv');
  check(true, 'a file dropped on the page becomes the data file');

  // A long record: the progress bar shows, Cancel ends the fit, and the
  // page fits again afterwards.
  const long = ['u,y'];
  let y = 0;
  for (let k = 0; k < 400000; ++k) {
    const u = Math.floor(k / 997) % 2;
    y = 0.99 * y + 0.01 * u + 0.001 * Math.sin(k * 12.9898);
    long.push(`${u},${y.toPrecision(12)}`);
  }
  fs.writeFileSync(path.join(output, 'long.csv'), long.join('\n') + '\n');
  await page.setInputFiles('#file', path.join(output, 'long.csv'));
  for (const name of ['ts', 'delay', 'center', 'tau-c']) await page.fill('#opt-' + name, '');
  await page.fill('#opt-delay', 'auto:60');
  await page.click('#fit-button');
  await page.waitForSelector('#progress:not([hidden])');
  await page.waitForTimeout(1000);
  await (await page.$('#fit-form')).screenshot({ path: path.join(output, 'page-fitting.png') });
  const stillFitting = await page.$eval('#cancel-button', (b) => !b.disabled);
  await page.click('#cancel-button');
  const status = await page.textContent('#status');
  check(stillFitting && status.includes('Cancelled') && await page.$eval('#progress', (p) => p.hidden),
    'Cancel ends a fit under way', [`still fitting when cancelled: ${stillFitting}`, `status: ${status}`]);
  await page.setInputFiles('#file', path.join(examples, 'heater.csv'));
  await page.fill('#opt-delay', 'auto');
  await page.fill('#opt-ts', '4');
  await page.fill('#opt-center', 'initial:30');
  await page.waitForSelector('#fit-button:not([disabled])');
  await page.click('#fit-button');
  await page.waitForFunction(() => /^Fitted/.test(document.getElementById('status').textContent), null, { timeout: 60000 });
  const again = await download('a#download-json');
  check(again.text === json.text, 'after a Cancel, the page fits again with the same answer');

  // The same page from a static server (node's http, on this machine):
  // the same fit, and it asks the server for nothing but itself.
  const served = [];
  const server = http.createServer((req, res) => {
    served.push(req.url);
    if (req.url !== '/index.html') {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(fs.readFileSync(pageFile));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const servedUrl = `http://127.0.0.1:${server.address().port}/index.html`;
  const second = await context.newPage();
  second.on('console', (m) => { if (m.type() === 'error' || m.type() === 'warning') problems.push(`served page, console ${m.type()}: ${m.text()}`); });
  second.on('pageerror', (e) => problems.push(`served page error: ${e.message}`));
  await second.goto(servedUrl);
  await second.waitForSelector('#fit-button:not([disabled])', { timeout: 30000 });
  await second.setInputFiles('#file', path.join(examples, 'heater.csv'));
  await second.fill('#opt-ts', '4');
  await second.fill('#opt-delay', 'auto');
  await second.fill('#opt-center', 'initial:30');
  await second.click('#fit-button');
  await second.waitForSelector('#result:not([hidden])', { timeout: 60000 });
  const [d] = await Promise.all([second.waitForEvent('download'), second.click('a#download-json')]);
  const servedJson = fs.readFileSync(await d.path(), 'utf8');
  server.close();
  check(servedJson === json.text && served.length === 1, 'served by a static server, the page gives the same JSON and asks for nothing else',
    [`served: ${served.join(' ')}`]);

  const outside = requests.filter((u) => u !== pageUrl && u !== servedUrl && !/^(blob|data|about):/.test(u));
  check(outside.length === 0, `no request leaves the page (${requests.length} requests, all the page or in the browser)`, outside);
  check(problems.length === 0, 'no console error or warning, no page error', problems);

  await browser.close();
  console.log(`screenshots: ${path.join(output, 'page.png')}, ${path.join(output, 'page-full.png')}`);
  finish();
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
