// The page's worker: owns the library's module and does every job the page asks for, so that
// the page stays answering while a long job runs. The archive is mounted as a file that the
// module reads at offsets (Blob.slice and FileReaderSync), never held whole in memory. Cancel
// is the page ending this worker and starting another.
"use strict";
importScripts("datrepack.js", "fflate.js");

let lines = [];  // what the option mode printed, in order, during a job
let onPiece = null;
const ready = createDatrepack({
  print: (line) => lines.push(line),
  printErr: (line) => lines.push(line),
  onPiece: (bytes) => onPiece(bytes),
  onProgress: (done, total) => postMessage({op: "progress", done, total}),
});

let M = null;

// Each read of a mounted file through FileReaderSync costs about as much as reading megabytes,
// and the library reads 64 KiB at a time: reads are served from one slice of this many bytes
// per file, read when a read falls outside it. So at most this much of the archive is held.
const kReadAhead = 16 << 20;
function readAhead(Module) {
  const ops = Module.FS.filesystems.WORKERFS.stream_ops;
  const plainRead = ops.read;
  const reader = new FileReaderSync();
  ops.read = (stream, buffer, offset, length, position) => {
    const node = stream.node;
    if (position >= node.size) return 0;
    if (length >= kReadAhead) return plainRead(stream, buffer, offset, length, position);
    let held = node.readAhead;
    if (!held || position < held.start || position + length > held.start + held.bytes.length) {
      const end = Math.min(node.size, position + kReadAhead);
      held = node.readAhead = {start: position, bytes: new Uint8Array(
          reader.readAsArrayBuffer(node.contents.slice(position, end)))};
    }
    const from = position - held.start;
    const bytes = held.bytes.subarray(from, Math.min(held.bytes.length, from + length));
    buffer.set(bytes, offset);
    return bytes.length;
  };
}
let archive = null;  // {file, path}
const decoder = new TextDecoder();

function text() { return M.UTF8ToString(M._text()); }
function failure() { return M.UTF8ToString(M._failure()); }

function withString(value, use) {
  const size = M.lengthBytesUTF8(value) + 1;
  const at = M._malloc(size);
  M.stringToUTF8(value, at, size);
  try { return use(at); } finally { M._free(at); }
}

function mount(folder, blobs) {
  const FS = M.FS;
  FS.chdir("/");
  try { FS.unmount(folder); } catch (e) { /* not mounted */ }
  try { FS.rmdir(folder); } catch (e) { /* not there */ }
  FS.mkdir(folder);
  FS.mount(FS.filesystems.WORKERFS, {blobs}, folder);
}

// The option mode on `args`, with what it printed.
function runOptionMode(args) {
  lines = [];
  const status = withString(args.join("\n"), (at) => M._runOptionMode(at));
  return {status, lines};
}

const kRunBytes = 32 << 20;
let opened = 0;  // how many archives were opened: a run for an earlier one stops
async function open(file) {
  const generation = ++opened;
  // A name of the person's own system, never a path: the mount holds only this file.
  const name = file.name.replace(/[\/\\]/g, "_") || "archive";
  mount("/archive", [{name, data: file}]);
  // The option mode's messages name the archive as given: it is opened from its own folder.
  M.FS.chdir("/archive");
  archive = {file, path: name};
  const started = performance.now();
  const kind = withString(archive.path, (path) =>
      withString(file.name, (shown) => M._openArchive(path, shown)));
  if (kind !== 0) {
    archive = null;
    postMessage({op: "opened", ok: false, message: failure()});
    return;
  }
  const count = M._rowCount();
  const fields = new Int32Array(M.HEAP32.buffer, M._rowFields(), count * 5).slice();
  const names = text().split("\n");
  names.pop();
  postMessage({op: "opened", ok: true, name: file.name, size: file.size, count,
               fields: fields.slice(), names, openMs: performance.now() - started});
  // The coded sizes take decoding every entry: they follow the listing, a run at a time. Each
  // run spans at most kRunBytes of entries (or 4096 rows), and the worker idles briefly between
  // runs, so that the collector can free the slices of the archive read meanwhile: it runs
  // seldom while the worker is busy.
  let from = 0;
  while (from < count) {
    let to = from, bytes = 0;
    while (to < count && to - from < 4096 && (to === from || bytes < kRunBytes)) {
      bytes += fields[to * 5] >>> 0;
      ++to;
    }
    const sizes = new Int32Array(M.HEAP32.buffer, M._codedSizes(from, to), to - from).slice();
    postMessage({op: "coded", from, sizes}, [sizes.buffer]);
    from = to;
    await new Promise((resolve) => setTimeout(resolve, 1));
    if (generation !== opened) return;
  }
  postMessage({op: "progress", done: count, total: count});
}

// Entry `index`'s bytes handed to `sink` piece by piece; null, or what went wrong.
function decode(index, sink) {
  onPiece = sink;
  const kind = M._decodeEntry(index);
  onPiece = null;
  return kind === 0 ? null : failure();
}

function entryBytes(index) {
  const pieces = [];
  let size = 0;
  const failed = decode(index, (bytes) => {
    pieces.push(bytes.slice());
    size += bytes.length;
  });
  const whole = new Uint8Array(size);
  let at = 0;
  for (const piece of pieces) {
    whole.set(piece, at);
    at += piece.length;
  }
  return {failure: failed, bytes: whole};
}

function fileName(index) { return M.UTF8ToString(M._fileName(index)); }

// A zip of the rows `indices`, stored (the entries' own bytes, no second compression), each
// under the name -x gives its file. Written to `handle` (File System Access) as it grows, or
// handed back as a Blob.
async function zip(indices, handle) {
  const writable = handle ? await handle.createWritable() : null;
  const parts = [];
  let pending = Promise.resolve();
  let failedWrite = null;
  const archiveZip = new fflate.Zip((error, chunk, final) => {
    if (error) { failedWrite = error; return; }
    if (writable) {
      const copy = chunk.slice();
      pending = pending.then(() => writable.write(copy));
    } else {
      parts.push(chunk);
    }
  });
  const messages = [];
  let done = 0;
  for (const index of indices) {
    const name = fileName(index);
    if (!name) {
      // A name that -x refuses or cannot convert: it says so and writes nothing.
      messages.push(failure());
      continue;
    }
    // A stored member whose CRC-32 the module takes as it decodes (a zip input file of the
    // library's own kind). A damaged entry hands over no bytes and, as with -x, becomes no
    // file.
    const member = {filename: name.replace(/\\/g, "/"), size: 0, crc: 0, compression: 0,
                    ondata: null, terminate() {}};
    let added = false;
    const failed = decode(index, (bytes) => {
      if (!added) archiveZip.add(member);
      added = true;
      member.size += bytes.length;
      member.ondata(null, bytes.slice(), false);
    });
    if (failed) {
      messages.push(failed);
    } else {
      if (!added) archiveZip.add(member);
      member.crc = M._entryCrc() >>> 0;
      member.ondata(null, new Uint8Array(0), true);
    }
    ++done;
    if (done % 64 === 0 || done === indices.length) {
      postMessage({op: "progress", done, total: indices.length});
      await pending;
    }
  }
  archiveZip.end();
  await pending;
  if (writable) await writable.close();
  const blob = writable ? null : new Blob(parts, {type: "application/zip"});
  postMessage({op: "zipped", blob, messages, error: failedWrite ? String(failedWrite) : null});
}

// -u (with --add when files are added) on the open archive: the replaced rows' files and the
// added files in a folder of their own, the result read back from the module's memory.
function save(replacements, additions, level) {
  const blobs = [];
  const refused = [];
  for (const {index, file} of replacements) {
    const name = fileName(index);
    if (name) blobs.push({name, data: file}); else refused.push(failure());
  }
  for (const file of additions) blobs.push({name: file.name, data: file});
  mount("/changes", blobs);
  M.FS.chdir("/archive");
  const FS = M.FS;
  try { FS.mkdir("/result"); } catch (e) { /* made before */ }
  const target = "/result/" + archive.path;
  const args = ["-u", "-j", "1", "--level", level, "-f", archive.path, "-o", target];
  if (additions.length > 0) args.push("--add");
  args.push("/changes");
  const run = runOptionMode(args);
  let blob = null;
  try {
    const stream = FS.open(target, "r");
    const size = FS.stat(target).size;
    const parts = [];
    const piece = 16 << 20;
    for (let at = 0; at < size; at += piece) {
      const bytes = new Uint8Array(Math.min(piece, size - at));
      FS.read(stream, bytes, 0, bytes.length, at);
      parts.push(bytes);
    }
    FS.close(stream);
    FS.unlink(target);
    blob = new Blob(parts, {type: "application/octet-stream"});
  } catch (e) { /* no result: the option mode said why */ }
  postMessage({op: "saved", blob, status: run.status, lines: [...refused, ...run.lines]});
}

onmessage = async (event) => {
  if (!M) {
    M = await ready;
    readAhead(M);
  }
  const job = event.data;
  try {
    switch (job.op) {
      case "open":
        await open(job.file);
        break;
      case "entry": {
        const {failure, bytes} = entryBytes(job.index);
        postMessage({op: "entry", index: job.index, name: fileName(job.index), failure, bytes,
                     purpose: job.purpose}, [bytes.buffer]);
        break;
      }
      case "zip":
        await zip(job.indices, job.handle);
        break;
      case "test": {
        const run = runOptionMode(["-t", "-j", "1", archive.path]);
        postMessage({op: "tested", status: run.status, lines: run.lines});
        break;
      }
      case "save":
        save(job.replacements, job.additions, job.level);
        break;
    }
  } catch (error) {
    postMessage({op: "failed", message: String(error && error.message || error)});
  }
};
