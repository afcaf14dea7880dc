// The checks of a web test: a line per check, the failures counted, and the
// exit status at the end.
'use strict';

let failures = 0;

function check(ok, what, details = []) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) for (const line of details.slice(0, 20)) console.log('       ' + line);
  if (!ok) ++failures;
}

function finish() {
  console.log(failures === 0 ? 'all passed' : `${failures} failed`);
  process.exit(failures === 0 ? 0 : 1);
}

module.exports = { check, finish };
