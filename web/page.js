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

  // Fields made from the table; u and y are the column choices above.
  const columnOptions = ['u', 'y'];
  let optionNames = [];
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
    worker.onerror = (event) => {
      event.preventDefault();
      finishFit();
      showError('general', 'The engine failed: ' + (event.message || 'unknown error'));
    };
  }

  function onWorkerMessage(message, url) {
    switch (message.type) {
      case 'ready':
        URL.revokeObjectURL(url);
        if (optionNames.length === 0) buildOptionFields(message.options, message.version);
        fitButton.disabled = fitting;
        if (pendingColumns) readColumns(pendingColumns);
        break;
      case 'columns':
        fillColumns(message);
        break;
      case 'progress':
        showProgress(message.progress);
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

  // --- The form.
  function buildOptionFields(table, version) {
    const box = $('option-fields');
    box.textContent = '';
    for (const option of table) {
      if (columnOptions.includes(option.name)) {
        $('field-' + option.name).querySelector('.help').textContent = option.help;
        continue;
      }
      optionNames.push(option.name);
      const field = document.createElement('div');
      field.className = 'field';
      field.id = 'field-' + option.name;
      const label = document.createElement('label');
      label.htmlFor = 'opt-' + option.name;
      label.textContent = option.name + ' ' + option.value;
      const input = document.createElement('input');
      input.id = 'opt-' + option.name;
      input.name = option.name;
      if (option.value === 'FILE') {
        input.type = 'file';
        input.accept = fileInput.accept;
      } else {
        input.type = 'text';
        input.placeholder = option.value;
        input.autocomplete = 'off';
        input.spellcheck = false;
      }
      const help = document.createElement('p');
      help.className = 'help';
      help.textContent = option.help;
      const error = document.createElement('p');
      error.className = 'error';
      error.id = 'error-' + option.name;
      error.setAttribute('role', 'alert');
      field.append(label, input, help, error);
      box.append(field);
    }
    if (version) document.querySelector('.version').textContent = version;
  }

  function clearErrors() {
    for (const el of document.querySelectorAll('.error')) el.textContent = '';
    for (const el of document.querySelectorAll('.field.invalid')) el.classList.remove('invalid');
  }

  // An error beside what it concerns: a field, a file, or below the buttons.
  function showError(where, text) {
    const target = $('error-' + where) || $('error-general');
    target.textContent = text;
    const field = $('field-' + where);
    if (field) field.classList.add('invalid');
  }

  // The engine names an option as the command spells it ("--tau-c must
  // be ..."), and a file by the path it was given.
  function placeOfMessage(text, dataPath, validatePath) {
    if (validatePath && text.startsWith(validatePath + ':')) return 'validate';
    if (dataPath && text.startsWith(dataPath + ':')) return 'file';
    const names = optionNames.concat(columnOptions).sort((a, b) => b.length - a.length);
    let first = null;
    for (const name of names) {
      const match = new RegExp('--' + name.replace(/[-]/g, '\\-') + '(?![\\w-])').exec(text);
      if (match && (first === null || match.index < first.index)) first = { name, index: match.index };
    }
    return first ? first.name : 'general';
  }

  async function fileMessage(file) {
    return { name: file.name, bytes: await file.arrayBuffer() };
  }

  // --- Columns: the engine reads the file as it will for the fit, and
  // names its columns.
  let pendingColumns = null;

  async function readColumns(file) {
    pendingColumns = null;
    clearErrors();
    const data = await fileMessage(file);
    worker.postMessage({ type: 'columns', data }, [data.bytes]);
  }

  function fillColumns(message) {
    for (const name of columnOptions) {
      const select = $('opt-' + name);
      select.length = 1;
      if (!message.answer.columns) continue;
      message.answer.columns.forEach((column, i) => {
        const option = document.createElement('option');
        option.value = column.name !== undefined ? column.name : String(i + 1);
        option.textContent = (column.name !== undefined ? column.name + ' ' : '') + '(column ' + (i + 1) + ')';
        select.append(option);
      });
    }
    if (message.answer.message) showError('file', message.answer.message);
  }

  function chooseFile(file) {
    if (!file) return;
    if (!worker || fitting) pendingColumns = file;
    else readColumns(file);
  }

  fileInput.addEventListener('change', () => chooseFile(fileInput.files[0]));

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
    const options = {};
    let validate = null;
    for (const name of optionNames.concat(columnOptions)) {
      const input = $('opt-' + name);
      if (input.type === 'file') {
        if (input.files[0]) validate = await fileMessage(input.files[0]);
      } else if (input.value !== '') {
        options[name] = input.value;
      }
    }
    const data = await fileMessage(file);
    const transfer = [data.bytes].concat(validate ? [validate.bytes] : []);
    startFit();
    worker.postMessage({ type: 'fit', data, validate, options }, transfer);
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
  function showProgress(p) {
    if (typeof p.fraction === 'number') {
      progress.max = 1;
      progress.value = p.fraction;
    }
    const parts = [];
    if (p.stage) parts.push(p.stage);
    if (p.iteration !== undefined) parts.push('iteration ' + p.iteration);
    if (p.rss !== undefined) parts.push('RSS ' + Number(p.rss).toPrecision(6));
    status.textContent = 'Fitting\u2026 ' + parts.join(', ');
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
      showError(placeOfMessage(answer.message, message.dataPath, message.validatePath), answer.message);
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
      if (doc && doc.documentElement) frame.style.height = doc.documentElement.scrollHeight + 20 + 'px';
    };
    frame.srcdoc = message.report;
    $('result').hidden = false;
    status.textContent = (answer.status === 1 ? 'The fit did not converge (see the report); ' : 'Fitted ') +
      'in ' + seconds.toFixed(2) + ' s.';
    status.dataset.seconds = String(seconds);
  }

  startWorker();
})();
