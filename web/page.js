// The page: the form built from the engine's own option table, the files
// handed to the worker that fits, progress and Cancel, and the report and
// downloads of the result.  Nothing here asks any server for anything.
'use strict';
(function () {
  const $ = (id) => document.getElementById(id);
  const form = $('fit-form');
  const fitButton = $('fit-button');
  const cancelButton = $('cancel-button');
  const progress = $('progress');
  const status = $('status');
  const fileInput = $('file');

  // The option fields, made from the engine's table: {name, kind, none}.
  const options = [];
  let worker = null;
  let fitStarted = 0;
  let fitting = false;
  let downloads = [];

  // --- The worker: made from the source embedded in this page, so that the
  // page works opened from disk, where nothing may be loaded by URL.
  function startWorker() {
    const url = URL.createObjectURL(new Blob([TF1_WORKER_SOURCE], { type: 'text/javascript' }));
    worker = new Worker(url);
    worker.onmessage = (event) => onWorkerMessage(event.data, url);
    // A fault that escaped the engine (out of memory, say) leaves the
    // module unusable: a fresh one takes its place.
    worker.onerror = (event) => {
      event.preventDefault();
      worker.terminate();
      finishFit();
      showError('general', 'The engine failed: ' + (event.message || 'unknown error'));
      startWorker();
      fitButton.disabled = true;  // until the new engine is ready
    };
  }

  function onWorkerMessage(message, url) {
    switch (message.type) {
      case 'ready':
        URL.revokeObjectURL(url);
        if (options.length === 0) buildOptionFields(message.options, message.version);
        fitButton.disabled = fitting;
        break;
      case 'columns':
        fillColumns(message);
        break;
      case 'progress':
        showProgress(message.progress);
        break;
      case 'warning':
        showWarning(message.text);
        break;
      case 'result':
        showResult(message);
        break;
      case 'failed':
        showError('general', 'The engine could not start: ' + message.message);
        break;
      case 'log':
        console.info(message.text);
        break;
    }
  }

  // --- The form: a field per option of the engine's table, named after
  // it.  A column (COL) is chosen from the data file's columns, a FILE is a
  // second file, a flag is a box to tick, the rest is typed as on the
  // command line.
  // The table gives each option's kind (and a choice its choices); where it
  // does not, the kind is read off the value's name.
  const kindOf = (option) => ['flag', 'file', 'column'].includes(option.kind) ? option.kind
    : option.kind === 'choice' && Array.isArray(option.choices) ? 'choice' : option.kind ? 'text'
    : option.flag ? 'flag' : option.value === 'FILE' ? 'file' : option.value.startsWith('COL') ? 'column'
    : /^[a-z0-9]+(\|[a-z0-9]+)+$/.test(option.value) ? 'choice' : 'text';
  // The choices of a choice: the table's, else those its value names.
  const choicesOf = (option) => option.choices || option.value.split('|');
  // The unit of a number, shown beside its field.
  const unitOf = (option) => option.unit || (option.value === 'SECONDS' ? 's' : '');

  // The options most fits set first; the others behind "More options".
  const FIRST = ['u', 'y', 'time', 'ts', 'delay', 'center', 'detrend', 'decimate', 'form', 'tau-c', 'validate'];

  function buildOptionFields(table, version) {
    const box = $('option-fields');
    box.textContent = '';
    const more = $('more-option-fields');
    const ordered = FIRST.map((name) => table.find((o) => o.name === name)).filter(Boolean)
      .concat(table.filter((o) => !FIRST.includes(o.name)));
    for (const option of ordered) {
      const kind = kindOf(option);
      options.push({ name: option.name, kind, none: kind === 'column' && option.words.includes('none') });
      const field = document.createElement('div');
      field.className = 'field';
      field.id = 'field-' + option.name;
      const label = document.createElement('label');
      label.htmlFor = 'opt-' + option.name;
      label.textContent = option.name + (option.value && kind !== 'choice' ? ' ' + option.value : '');
      let input;
      if (kind === 'column') {
        input = document.createElement('select');
        // Another column: the record is read again and redrawn.
        input.addEventListener('change', () => chooseFile(fileInput.files[0]));
      } else if (kind === 'choice') {
        input = document.createElement('select');
        input.append(new Option('default', ''));
        for (const choice of choicesOf(option)) input.append(new Option(choice, choice));
      } else {
        input = document.createElement('input');
        input.type = kind === 'flag' ? 'checkbox' : kind === 'file' ? 'file' : 'text';
        if (kind === 'file') input.accept = fileInput.accept;
        if (kind === 'text') {
          input.placeholder = option.value;
          input.autocomplete = 'off';
          input.spellcheck = false;
        }
      }
      input.id = 'opt-' + option.name;
      input.name = option.name;
      // A flag may change how the file is read (--decimal-comma): its
      // columns are read again.
      if (kind === 'flag') input.addEventListener('change', () => chooseFile(fileInput.files[0]));
      const help = document.createElement('p');
      help.className = 'help';
      help.textContent = option.help;
      const error = document.createElement('p');
      error.className = 'error';
      error.id = 'error-' + option.name;
      error.setAttribute('role', 'alert');
      if (unitOf(option)) {
        const row = document.createElement('div');
        row.className = 'with-unit';
        const unit = document.createElement('span');
        unit.className = 'unit';
        unit.textContent = unitOf(option);
        row.append(input, unit);
        field.append(label, row, help, error);
      } else {
        field.append(label, input, help, error);
      }
      (FIRST.includes(option.name) ? box : more).append(field);
    }
    $('more-options').hidden = more.children.length === 0;
    fillColumns({ answer: {} });
    if (version) document.querySelector('.version').textContent = version;
  }

  function clearErrors() {
    for (const el of document.querySelectorAll('.error')) el.textContent = '';
    $('warnings').textContent = '';
    for (const el of document.querySelectorAll('.field.invalid')) el.classList.remove('invalid');
  }

  // An error beside what it concerns: a field, a file, or below the buttons.
  function showError(where, text) {
    const target = $('error-' + where) || $('error-general');
    target.textContent = text;
    const field = $('field-' + where);
    if (field) {
      field.classList.add('invalid');
      const more = field.closest('details');
      if (more) more.open = true;  // an option behind "More options"
    }
  }

  // The engine says what a failure is about: an option by its name, or a
  // data file by the path it was given.
  function placeOf(answer, dataPath, validatePath) {
    if (answer.option && options.some((o) => o.name === answer.option)) return answer.option;
    if (answer.file && validatePath && answer.file === validatePath) return 'validate';
    if (answer.file && answer.file === dataPath) return 'file';
    return 'general';
  }

  // The options given, as the command would get them: name -> text ("true"
  // for a ticked flag); files go separately.
  function givenOptions() {
    const given = {};
    for (const option of options) {
      const input = $('opt-' + option.name);
      if (option.kind === 'flag') {
        if (input.checked) given[option.name] = 'true';
      } else if (option.kind !== 'file' && input.value !== '') {
        given[option.name] = input.value;
      }
    }
    return given;
  }

  // The file itself goes to the worker, which reads it only once the
  // engine has seen that its size fits the memory limit.
  async function fileMessage(file) {
    return { name: file.name, file };
  }

  // --- Columns: the engine reads the file as it will for the fit, and
  // names its columns.
  async function readColumns(file) {
    clearErrors();
    const data = await fileMessage(file);
    worker.postMessage({ type: 'columns', data, options: givenOptions() });
  }

  function fillColumns(message) {
    const columns = message.answer.columns || [];
    for (const option of options.filter((o) => o.kind === 'column')) {
      const select = $('opt-' + option.name);
      const chosen = select.value;
      select.textContent = '';
      select.append(new Option('default', ''));
      if (option.none) select.append(new Option('none', 'none'));
      columns.forEach((column, i) => {
        const value = column.name !== undefined ? column.name : String(i + 1);
        select.append(new Option((column.name !== undefined ? column.name + ' ' : '') + '(column ' + (i + 1) + ')', value));
      });
      select.value = chosen;
      if (select.selectedIndex < 0) select.value = '';
    }
    const record = message.answer.record;
    for (const [name, column] of [['u', record && record.u_column], ['y', record && record.y_column]]) {
      const select = $('opt-' + name);
      if (select && column) select.options[0].textContent = 'default: ' + column;
    }
    drawRecord(record, message.answer.record_message);
    if (message.answer.message) showError('file', message.answer.message);
  }

  // --- The record as the fit will read it, drawn as soon as it is chosen:
  // y above, u below, against time (or the sample number).
  const SVG = 'http://www.w3.org/2000/svg';
  function svg(name, attributes, text) {
    const el = document.createElementNS(SVG, name);
    for (const [k, v] of Object.entries(attributes)) el.setAttribute(k, v);
    if (text !== undefined) el.textContent = text;
    return el;
  }

  function drawRecord(record, why) {
    const box = $('record');
    const plot = $('record-plot');
    plot.textContent = '';
    $('record-legend').textContent = '';
    if (!record) {
      box.hidden = !why;
      $('record-caption').textContent = why ? 'Not drawn: ' + why : '';
      return;
    }
    box.hidden = false;
    const n = record.u.length;
    const x = record.time || record.u.map((_, i) => i * record.step);
    const xLabel = record.time ? 'time (s)' : 'sample';
    $('record-caption').textContent = `${record.samples} samples; u = ${record.u_column}, y = ${record.y_column}` +
      (record.how ? ` (${record.how})` : '') + '.';
    const W = 800, left = 8, right = 8, gap = 18;
    const legend = [];
    const panels = [
      { values: record.y, name: 'y ' + record.y_column, where: 'above (blue)', top: 6, height: 160, colour: '#1f5fa8' },
      { values: record.u, name: 'u ' + record.u_column, where: 'below (orange)', top: 6 + 160 + gap, height: 96, colour: '#b35c00' },
    ];
    const x0 = Math.min(...x), x1 = Math.max(...x);
    const sx = (v) => left + (x1 > x0 ? (v - x0) / (x1 - x0) : 0.5) * (W - left - right);
    for (const panel of panels) {
      const finite = panel.values.filter((v) => v !== null && Number.isFinite(v));
      let lo = Math.min(...finite), hi = Math.max(...finite);
      if (!(hi > lo)) { lo -= 1; hi += 1; }
      const sy = (v) => panel.top + panel.height - (v - lo) / (hi - lo) * panel.height;
      plot.append(svg('rect', { x: left, y: panel.top, width: W - left - right, height: panel.height, fill: 'none',
        stroke: '#cfd5dc', 'vector-effect': 'non-scaling-stroke' }));
      // A missing y breaks the line.
      let points = [];
      const flush = () => {
        if (points.length) plot.append(svg('polyline', { points: points.join(' '), fill: 'none', stroke: panel.colour,
          'stroke-width': 1.5, 'vector-effect': 'non-scaling-stroke' }));
        points = [];
      };
      for (let i = 0; i < n; ++i) {
        const v = panel.values[i];
        if (v === null || !Number.isFinite(v)) flush();
        else points.push(sx(x[i]).toFixed(1) + ',' + sy(v).toFixed(1));
      }
      flush();
      legend.push(`${panel.where}, ${panel.name}: ${Number(lo.toPrecision(4))} \u2026 ${Number(hi.toPrecision(4))}`);
    }
    // The words beside the picture, not in it: the picture stretches to the
    // page's width, which would stretch its letters too.
    legend.push(`${xLabel} ${Number(x0.toPrecision(4))} \u2026 ${Number(x1.toPrecision(4))}`);
    $('record-legend').textContent = legend.join('; ') + '.';
  }

  // The worker answers in order, so the columns may be asked for while a
  // fit runs (or the engine starts).
  function chooseFile(file) {
    if (file) readColumns(file);
  }

  fileInput.addEventListener('change', () => chooseFile(fileInput.files[0]));

  // The shipped example, built into the page: chosen as the data file and
  // fitted with a delay search and its operating point at rest (the mean of
  // its first 30 samples).
  $('example-button').addEventListener('click', () => {
    if (fitting || !worker) return;
    const list = new DataTransfer();
    list.items.add(new File([TF1_EXAMPLE.text], TF1_EXAMPLE.name, { type: 'text/csv' }));
    fileInput.files = list.files;
    for (const option of options) {
      const input = $('opt-' + option.name);
      if (option.kind === 'flag') input.checked = false;
      else if (option.kind === 'file') input.value = '';
      else input.value = '';
    }
    $('opt-delay').value = 'auto';
    $('opt-center').value = 'initial:30';
    chooseFile(fileInput.files[0]);
    form.requestSubmit();
  });

  // Dropped anywhere on the page: taken as the data file.
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) document.body.classList.remove('dragging');
  });
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    const files = event.dataTransfer && event.dataTransfer.files;
    if (!files || files.length === 0) return;
    const list = new DataTransfer();
    list.items.add(files[0]);
    fileInput.files = list.files;
    chooseFile(files[0]);
  });

  // --- A fit.
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    if (fitting || !worker) return;
    clearErrors();
    const file = fileInput.files[0];
    if (!file) {
      showError('file', 'choose a data file');
      return;
    }
    // Started before the files are read: from the click on, the page says
    // it is fitting and a second click waits.
    startFit();
    let validate = null;
    for (const option of options.filter((o) => o.kind === 'file')) {
      const input = $('opt-' + option.name);
      if (input.files[0]) validate = await fileMessage(input.files[0]);
    }
    const given = givenOptions();
    const data = await fileMessage(file);
    // Several files chosen: further records of one joint fit (--joint).
    const more = [];
    for (const other of Array.from(fileInput.files).slice(1)) more.push(await fileMessage(other));
    if (!fitting) return;  // cancelled while the files were read
    worker.postMessage({ type: 'fit', data, more, validate, options: given });
  });

  cancelButton.addEventListener('click', () => {
    if (!fitting) return;
    worker.terminate();
    finishFit();
    status.textContent = 'Cancelled.';
    startWorker();
    fitButton.disabled = true;  // until the new engine is ready
  });

  function startFit() {
    fitting = true;
    fitStarted = performance.now();
    fitButton.disabled = true;
    cancelButton.disabled = false;
    progress.hidden = false;
    progress.removeAttribute('value');  // indeterminate until the engine says more
    status.textContent = 'Fitting\u2026';
  }

  function finishFit() {
    fitting = false;
    fitButton.disabled = false;
    cancelButton.disabled = true;
    progress.hidden = true;
  }

  // Iteration, RSS and evaluations of the fit under way; a fraction when
  // the engine knows how far it has come.
  // The phase, how far it has come where the engine knows its steps (a
  // percentage), and the RSS once there is one: before the first
  // evaluation the engine's 0 is no RSS.
  function showProgress(p) {
    const parts = [p.phase || 'fit'];
    if (p.total > 0) {
      progress.max = p.total;
      progress.value = Math.min(p.iteration, p.total);
      parts.push(`${p.iteration} of ${p.total} (${Math.floor(100 * Math.min(p.iteration, p.total) / p.total)} %)`);
    } else {
      progress.removeAttribute('value');
      if (p.phase === 'fit' || p.phase === 'start') parts.push('iteration ' + p.iteration);
      else if (p.phase === 'delay screen') parts.push(p.iteration + ' delays fitted');
    }
    const rssExists = p.phase === 'fit' ? p.evaluations > 0 : p.rss > 0;
    if (rssExists && Number.isFinite(p.rss)) parts.push('RSS ' + Number(p.rss).toPrecision(6));
    parts.push(Number(p.seconds).toFixed(1) + ' s');
    status.textContent = 'Fitting\u2026 ' + parts.join(', ');
  }

  // --- The headline of a fit: the numbers an engineer looks for first,
  // from the engine's JSON, with every withheld one's reason.
  const fmt = (v, digits = 4) => (typeof v === 'number' && Number.isFinite(v) ? Number(v.toPrecision(digits)).toString() : '\u2013');
  const plusMinus = (r, unit) => r ? fmt(r.value) + (typeof r.stderr === 'number' ? ' \u00b1 ' + fmt(r.stderr, 2) : '') + (unit ? ' ' + unit : '') : '\u2013';

  function showHeadline(jsonText) {
    const box = $('headline');
    box.textContent = '';
    let r;
    try { r = JSON.parse(jsonText); } catch (e) { return; }
    const yUnit = r.columns && r.columns.y && r.columns.y.unit, uUnit = r.columns && r.columns.u && r.columns.u.unit;
    const gainUnit = yUnit && uUnit ? `${yUnit}/${uUnit}` : '';
    const seconds = typeof r.ts === 'number' ? 's' : 'samples';
    const rows = [];
    if (r.integrating) {
      // An integrator: its slope and dead time, no gain or time constant.
      rows.push(['slope K\u1d62', plusMinus(r.integrating.slope, (gainUnit || 'per unit of u') + ' per s')]);
      rows.push(['dead time \u03b8', plusMinus(r.integrating.dead_time, seconds)]);
    } else if (r.fopdt) {
      rows.push(['gain K', plusMinus(r.fopdt.gain, gainUnit)]);
      rows.push(['time constant \u03c4', plusMinus(r.fopdt.time_constant, seconds)]);
      rows.push(['dead time \u03b8', plusMinus(r.fopdt.dead_time, seconds)]);
    } else if (r.derived) {
      rows.push(['gain K', plusMinus(r.derived.dc_gain, gainUnit)]);
      rows.push(['time constant \u03c4', plusMinus(r.derived.time_constant, seconds)]);
      rows.push(['delay', `${r.delay} samples`]);
    }
    if (r.pi_tuning) {
      rows.push(['PI gain Kc', fmt(r.pi_tuning.kc) + (yUnit && uUnit ? ` ${uUnit}/${yUnit}` : '')]);
      rows.push(['PI integral time Ti', fmt(r.pi_tuning.ti) + ' ' + seconds]);
    }
    // Every rule with its margins (the responses are pictured in the report below).
    for (const rule of r.pi_rules || []) {
      const c = rule.check;
      rows.push([`PI ${rule.rule}${rule.chosen ? ' (to act on)' : ''}`, rule.settings
        ? `Kc ${fmt(rule.settings.kc)}, Ti ${fmt(rule.settings.ti)} ${seconds}; GM ${c.gain_margin === null ? 'none' : fmt(c.gain_margin, 3)}, ` +
          `PM ${c.phase_margin_deg === null ? 'none' : fmt(c.phase_margin_deg, 3) + '\u00b0'}, Ms ${fmt(c.ms, 3)}`
        : 'none: ' + rule.reason]);
    }
    rows.push(['fit', fmt(r.fit_percent, 3) + ' %']);
    if (r.validation) rows.push(['validation fit', fmt(r.validation.fit_percent, 3) + ' %']);
    const dl = document.createElement('dl');
    dl.className = 'numbers';
    for (const [name, value] of rows) {
      const dt = document.createElement('dt');
      dt.textContent = name;
      const dd = document.createElement('dd');
      dd.textContent = value;
      const cell = document.createElement('div');
      cell.append(dt, dd);
      dl.append(cell);
    }
    const title = document.createElement('p');
    title.innerHTML = '';
    title.textContent = `${r.status === 'converged' ? 'Converged' : 'Not converged: ' + (r.message || r.status)}; ` +
      `${r.n} samples${r.columns ? `, u = ${r.columns.u.header || 'column ' + r.columns.u.column}, y = ${r.columns.y.header || 'column ' + r.columns.y.column}` : ''}.`;
    const verdicts = document.createElement('ul');
    verdicts.className = 'verdicts';
    const say = (cls, text) => {
      const li = document.createElement('li');
      li.className = cls;
      li.textContent = text;
      verdicts.append(li);
    };
    // The fit's tests, then those on the validation data (the model held fixed).
    const sets = [[r.residual_tests || {}, '']];
    if (r.validation && r.validation.residual_tests) sets.push([r.validation.residual_tests, 'validation: ']);
    for (const [tests, where] of sets) for (const [key, what] of [['autocorrelation', 'residuals white (autocorrelation)'], ['cross_correlation', 'residuals independent of u (cross-correlation)']]) {
      const t = tests[key], name = where + what;
      if (!t || typeof t.pass !== 'boolean') say('withheld', `${name}: not computed${t && t.reason ? ' (' + t.reason + ')' : ''}`);
      else say(t.pass ? 'pass' : 'fail', `${name}: ${t.pass ? 'pass' : 'fail'} (p = ${fmt(t.p_value, 3)})`);
    }
    if (r.integrating) say('reason', `Integrating process K\u1d62 e^(\u2212\u03b8s)/s (${r.integrating.why})` +
      (r.integrating_note ? ': ' + r.integrating_note : ''));
    else if (r.integrating === null && r.integrating_reason) say('reason', 'No integrating model: ' + r.integrating_reason);
    else if (!r.fopdt && r.fopdt_reason) say('reason', 'No dead-time model: ' + r.fopdt_reason);
    if (!r.pi_tuning && r.pi_tuning_reason) say('reason', 'No PI settings: ' + r.pi_tuning_reason);
    box.append(title, dl, verdicts);
  }

  // What the command prints on its standard error while it fits.
  function showWarning(text) {
    const item = document.createElement('li');
    item.textContent = text;
    $('warnings').append(item);
  }

  function link(id, text, type, name) {
    const a = $(id);
    const url = URL.createObjectURL(new Blob([text], { type }));
    downloads.push(url);
    a.href = url;
    a.download = name;
  }

  function showResult(message) {
    const seconds = (performance.now() - fitStarted) / 1000;
    finishFit();
    const answer = message.answer;
    if (answer.status > 1) {
      status.textContent = '';
      showError(placeOf(answer, message.dataPath, message.validatePath), answer.message);
      return;
    }
    for (const url of downloads) URL.revokeObjectURL(url);
    downloads = [];
    const stem = message.dataPath.replace(/\.[^./]*$/, '');
    link('download-json', message.json, 'application/json', stem + '.json');
    link('download-report', message.report, 'text/html', stem + '-report.html');
    link('download-csv', message.csv, 'text/csv', stem + '-fit.csv');
    const frame = $('report');
    frame.onload = () => {
      const doc = frame.contentDocument;
      if (!doc || !doc.documentElement) return;
      // At phone width the report's pictures shrink to the frame, never cut.
      const fit = doc.createElement('style');
      fit.textContent = 'svg { max-width: 100%; height: auto; } table { display: block; overflow-x: auto; max-width: 100%; }';
      doc.head.append(fit);
      frame.style.height = doc.documentElement.scrollHeight + 20 + 'px';
    };
    frame.srcdoc = message.report;
    showHeadline(message.json);
    $('result').hidden = false;
    $('result').scrollIntoView({ block: 'start' });
    status.textContent = (answer.status === 1 ? 'The fit did not converge (see the report); ' : 'Fitted ') +
      'in ' + seconds.toFixed(2) + ' s.';
    status.dataset.seconds = String(seconds);
  }

  startWorker();
})();
