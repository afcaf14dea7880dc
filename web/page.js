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
  // The table gives each option's kind; the form knows four kinds of field.
  const kindOf = (option) => ['flag', 'file', 'column'].includes(option.kind) ? option.kind : 'text';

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
      label.textContent = option.name + (option.value ? ' ' + option.value : '');
      let input;
      if (kind === 'column') {
        input = document.createElement('select');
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
      field.append(label, input, help, error);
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
    if (message.answer.message) showError('file', message.answer.message);
  }

  // The worker answers in order, so the columns may be asked for while a
  // fit runs (or the engine starts).
  function chooseFile(file) {
    if (file) readColumns(file);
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
    if (!fitting) return;  // cancelled while the files were read
    worker.postMessage({ type: 'fit', data, validate, options: given });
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
    if (p.phase && p.phase !== 'fit') parts.push(p.phase);
    if (p.iteration !== undefined) parts.push('iteration ' + p.iteration);
    if (p.rss !== undefined) parts.push('RSS ' + Number(p.rss).toPrecision(6));
    status.textContent = 'Fitting\u2026 ' + parts.join(', ');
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
