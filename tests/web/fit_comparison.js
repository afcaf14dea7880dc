// What "the same answer as the command" means for a fit made in
// WebAssembly: the estimate, its standard deviations and the RSS written
// exactly as `tf1 fit --json` writes them (the same doubles, bit for bit),
// every other number within 1e-12 of the command's, relative, and every
// other value equal.  Also the command itself, run for the comparison.
'use strict';
const { execFileSync } = require('child_process');

const EXACT = ['params', 'stderr', 'rss'];
// Also to the bit where the command has them: the loop check, every rule's
// settings and responses, the Bode plot (all in portable arithmetic).
const EXACT_WHERE_GIVEN = ['pi_rules', 'bode', 'pi_check'];
const RELATIVE = 1e-12;

// Differences between two JSON lines, as readable lines; empty if they agree.
function jsonDifferences(expectedText, gotText) {
  const expected = JSON.parse(expectedText);
  const got = JSON.parse(gotText);
  const problems = [];
  const exactText = (a, b) => JSON.stringify(a) === JSON.stringify(b);
  const walk = (a, b, path, exact) => {
    if (typeof a === 'number' && typeof b === 'number') {
      // The engine writes each double so that it reads back as itself, and
      // JSON.parse reads it so: equal here is equal in every bit.
      if (exact ? !Object.is(a, b) : !(a === b || Math.abs(a - b) <= RELATIVE * Math.max(Math.abs(a), Math.abs(b))))
        problems.push(`${path}: ${b} where the command has ${a}` + (exact ? ' (must be the same double)' : ''));
      return;
    }
    if (Array.isArray(a) || (a !== null && typeof a === 'object')) {
      if (typeof b !== 'object' || b === null || Array.isArray(a) !== Array.isArray(b)) {
        problems.push(`${path}: ${JSON.stringify(b)} where the command has ${JSON.stringify(a)}`);
        return;
      }
      const keys = new Set(Object.keys(a).concat(Object.keys(b)));
      for (const k of keys) {
        if (!(k in b)) problems.push(`${path}.${k}: missing`);
        else if (!(k in a)) problems.push(`${path}.${k}: not in the command's JSON`);
        else walk(a[k], b[k], Array.isArray(a) ? `${path}[${k}]` : `${path}.${k}`, exact || (path === '' && (EXACT.includes(k) || EXACT_WHERE_GIVEN.includes(k))));
      }
      return;
    }
    if (!exactText(a, b)) problems.push(`${path}: ${JSON.stringify(b)} where the command has ${JSON.stringify(a)}`);
  };
  walk(expected, got, '', false);
  for (const key of EXACT) if (!(key in expected)) problems.push(`the command's JSON has no ${key}`);
  return problems;
}

// The per-sample table: the same header and cells, numbers within 1e-12.
function tableDifferences(expected, got) {
  const a = expected.trimEnd().split('\n');
  const b = got.trimEnd().split('\n');
  const problems = [];
  if (a.length !== b.length) return [`${b.length} lines where the command wrote ${a.length}`];
  for (let i = 0; i < a.length && problems.length < 10; ++i) {
    if (a[i] === b[i]) continue;
    const x = a[i].split(','), y = b[i].split(',');
    const close = x.length === y.length && x.every((cell, j) => {
      const p = Number(cell), q = Number(y[j]);
      return cell === y[j] || (Number.isFinite(p) && Math.abs(p - q) <= RELATIVE * Math.max(Math.abs(p), Math.abs(q)));
    });
    if (!close) problems.push(`line ${i + 1}: ${b[i]} where the command wrote ${a[i]}`);
  }
  return problems;
}

// The report page, but for the moment it was made.
const withoutTime = (html) => html.replace(/\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC/g, 'TIME');

// `tf1 fit NAME ARGS --json --save CSV --report HTML` run in the data
// file's folder, so that both name the file alike: {json, csv, report}.
function commandFit(tool, folder, name, args, scratch) {
  const fs = require('fs');
  const path = require('path');
  fs.mkdirSync(scratch, { recursive: true });
  const csv = path.join(scratch, 'command-fit.csv');
  const report = path.join(scratch, 'command-report.html');
  for (const f of [csv, report]) fs.rmSync(f, { force: true });
  const json = execFileSync(tool, ['fit', name, ...args, '--json', '--save', csv, '--report', report],
    { cwd: folder, encoding: 'utf8' });
  return { json, csv: fs.readFileSync(csv, 'utf8'), report: fs.readFileSync(report, 'utf8') };
}

module.exports = { jsonDifferences, tableDifferences, withoutTime, commandFit };
