// The fit, away from the page: this worker holds the engine (emscripten's
// module, whose glue comes just before this code in the worker's source),
// puts the uploaded files into its in-memory file system, fits, and posts
// the engine's outputs back.  The page ends a fit by ending the worker.
'use strict';

const engineReady = createTf1Engine({
  // The engine prints nothing; anything here is a fault worth seeing.
  print: (text) => self.postMessage({ type: 'log', text }),
  printErr: (text) => self.postMessage({ type: 'log', text }),
  // Called by the engine as the fit runs (web_front.cpp).
  onProgress: (progress) => self.postMessage({ type: 'progress', progress }),
  onWarning: (text) => self.postMessage({ type: 'warning', text }),
});

function takeText(engine, pointer) {
  const text = engine.UTF8ToString(pointer);
  engine._tf1w_free(pointer);
  return text;
}

function callWithText(engine, fn, text) {
  const size = engine.lengthBytesUTF8(text) + 1;
  const pointer = engine._malloc(size);
  engine.stringToUTF8(text, pointer, size);
  try {
    return takeText(engine, fn(pointer));
  } finally {
    engine._free(pointer);
  }
}

// A folder and everything in it, once its files are read back: the
// uploads of a long session would otherwise stay in memory.
function removeTree(FS, folder) {
  for (const name of FS.readdir(folder)) {
    if (name === '.' || name === '..') continue;
    const item = folder + '/' + name;
    if (FS.isDir(FS.stat(item).mode)) removeTree(FS, item);
    else FS.unlink(item);
  }
  FS.rmdir(folder);
}

// Work in a fresh folder, removed afterwards.
let folderCount = 0;

function inFreshFolder(FS, work) {
  const folder = '/work' + (++folderCount);
  FS.mkdir(folder);
  FS.chdir(folder);
  try {
    return work();
  } finally {
    FS.chdir('/');
    removeTree(FS, folder);
  }
}

// An upload into the module's file system, once the engine has seen that
// its size fits the memory limit: a file too large is never read, and the
// engine's refusal (naming the file by `path`) is returned instead.
function writeUpload(engine, upload, path, options) {
  const check = JSON.parse(callWithText(engine, engine._tf1w_size_check,
    JSON.stringify({ name: path, size: upload.file.size, options })));
  if (check.status !== 0) return check;
  engine.FS.writeFile(path, new Uint8Array(new FileReaderSync().readAsArrayBuffer(upload.file)));
  return null;
}

// Each fit in a fresh folder: the data file under its own name, the
// validation file beside it (in a folder of its own when the names clash),
// so that the engine's messages name the files as the user knows them.
function fit(engine, message) {
  const FS = engine.FS;
  const options = Object.assign({}, message.options);
  const dataPath = message.data.name;
  const refusedData = writeUpload(engine, message.data, dataPath, options);
  if (refusedData) return { type: 'result', answer: refusedData, dataPath, validatePath: null };
  let validatePath = null;
  if (message.validate) {
    validatePath = message.validate.name;
    if (validatePath === dataPath) {
      FS.mkdir('validation');
      validatePath = 'validation/' + validatePath;
    }
    const refused = writeUpload(engine, message.validate, validatePath, options);
    if (refused) return { type: 'result', answer: refused, dataPath, validatePath };
    options.validate = validatePath;
  }
  // Further records of a joint fit, each under its own name (in a folder
  // of its own when the name is taken).
  const morePaths = [];
  for (const [i, upload] of (message.more || []).entries()) {
    let path = upload.name;
    if (path === dataPath || path === validatePath || morePaths.includes(path)) {
      FS.mkdir('record-' + (i + 2));
      path = 'record-' + (i + 2) + '/' + path;
    }
    const refused = writeUpload(engine, upload, path, options);
    if (refused) return { type: 'result', answer: refused, dataPath, validatePath };
    morePaths.push(path);
  }
  // The outputs beside the inputs, in a folder no upload is named after.
  FS.mkdir('.tf1-out');
  const request = {
    file: dataPath, more_files: morePaths, options,
    json: '.tf1-out/fit.json', save: '.tf1-out/fit.csv', report: '.tf1-out/report.html',
  };
  const answer = JSON.parse(callWithText(engine, engine._tf1w_fit, JSON.stringify(request)));
  const result = { type: 'result', answer, dataPath, validatePath };
  if (answer.status <= 1) {
    result.json = FS.readFile(request.json, { encoding: 'utf8' });
    result.csv = FS.readFile(request.save, { encoding: 'utf8' });
    result.report = FS.readFile(request.report, { encoding: 'utf8' });
  }
  return result;
}

// The columns of a data file as the engine reads it: its header's names,
// or only how many there are.
function columns(engine, message) {
  const FS = engine.FS;
  const refused = writeUpload(engine, message.data, message.data.name, message.options);
  if (refused) return { type: 'columns', answer: refused };
  const request = { file: message.data.name, options: message.options };
  const answer = JSON.parse(callWithText(engine, engine._tf1w_columns, JSON.stringify(request)));
  return { type: 'columns', answer };
}

// Messages wait for the engine: none is lost while it starts.
self.onmessage = async (event) => {
  const type = event.data.type;
  if (type !== 'fit' && type !== 'columns') return;
  const engine = await engineReady;
  let result;
  try {
    result = inFreshFolder(engine.FS, () => (type === 'fit' ? fit : columns)(engine, event.data));
  } catch (error) {
    result = { type: type === 'fit' ? 'result' : type, answer: { status: 2, message: String(error && error.message || error) } };
  }
  self.postMessage(result);
};

engineReady.then((engine) => {
  const table = JSON.parse(takeText(engine, engine._tf1w_option_table()));
  self.postMessage({ type: 'ready', version: table.version, options: table.options });
}, (error) => {
  self.postMessage({ type: 'failed', message: String(error && error.message || error) });
});
