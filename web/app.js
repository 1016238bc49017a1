// The page: shows and asks; every job runs in the worker (worker.js), which owns the library.
"use strict";

const japanese = /^ja\b/i.test(navigator.language || "");
// The page's own words; what the library reports comes in the option mode's texts.
const words = {
  open: ["Open archive…", "アーカイブを開く…"],
  test: ["Test", "検査"],
  downloadSelected: ["Download selected", "選択を保存"],
  downloadAll: ["Download all (zip)", "すべて保存 (zip)"],
  level: ["Level ", "圧縮 "],
  save: ["Save archive", "アーカイブを保存"],
  cancel: ["Cancel", "中止"],
  hint: ["Open an archive or drop it here. Nothing leaves this machine: the archive is read here, in the browser.",
         "アーカイブを開くか、ここにドロップしてください。ファイルはこのコンピューターの外に送られません。"],
  folders: ["Folders", "フォルダ"],
  index: ["#", "#"],
  name: ["Name", "名前"],
  size: ["Size", "サイズ"],
  coded: ["Coded", "格納サイズ"],
  ratio: ["Ratio", "比率"],
  filter: ["Filter: * ? [...]", "絞り込み: * ? [...]"],
  entries: ["%1 entries, %2 bytes", "%1 個、%2 バイト"],
  shown: ["%1 of %2 shown", "%2 個中 %1 個を表示"],
  cancelled: ["Cancelled.", "中止しました。"],
  binary: ["%1 bytes; the first %2 as hex:", "%1 バイト。先頭 %2 バイトの 16 進表示:"],
  textAs: ["Text (%1), %2 bytes", "テキスト (%1)、%2 バイト"],
  changes: ["%1 replaced, %2 added: save to write the new archive.",
            "置換 %1 個、追加 %2 個: 保存すると新しいアーカイブを書き出します。"],
  allFolders: ["(all)", "(すべて)"],
};
function say(key, ...args) {
  return words[key][japanese ? 1 : 0].replace(/%(\d)/g, (_, n) => String(args[n - 1] ?? ""));
}
document.documentElement.lang = japanese ? "ja" : "en";
for (const element of document.querySelectorAll("[data-text]")) {
  element.textContent = say(element.dataset.text);
}
const $ = (id) => document.getElementById(id);
$("filter").placeholder = say("filter");

const state = {
  worker: null,
  file: null,
  rows: [],        // {index, name, size, coded, folder}
  view: [],        // the rows shown, in the order shown
  sortKey: "index",
  sortUp: true,
  selected: new Set(),
  replacements: new Map(),  // row index -> File
  additions: [],
  folder: null,
  busy: false,
};
window.datrepackPage = state;  // for the end-to-end tests: what the page holds

function setStatus(status) { document.body.dataset.status = status; }

function log(lines, replace) {
  const box = $("messages");
  if (replace) box.textContent = "";
  const text = (Array.isArray(lines) ? lines : [lines]).map((line) => line.replace(/\n$/, ""))
      .filter(Boolean).join("\n");
  if (text) box.textContent += (box.textContent ? "\n" : "") + text.replace(/\n$/, "");
  box.scrollTop = box.scrollHeight;
}

function setBusy(busy) {
  state.busy = busy;
  $("cancel").disabled = !busy;
  const open = state.rows.length > 0 || state.file !== null;
  for (const id of ["test", "download-all", "download-selected", "save"]) $(id).disabled = busy || !open;
  $("download-selected").disabled ||= state.selected.size === 0;
  $("save").disabled ||= state.replacements.size === 0 && state.additions.length === 0;
  if (!busy) $("progress").value = 0;
}

// ---- the worker ------------------------------------------------------------------------------

let waiting = null;  // the reply a job waits for: {op, resolve}
function startWorker() {
  if (state.worker) state.worker.terminate();
  state.worker = new Worker("worker.js");
  state.worker.onmessage = (event) => {
    const reply = event.data;
    if (reply.op === "progress") {
      $("progress").value = reply.total ? reply.done / reply.total : 0;
      if (reply.done === reply.total && state.rows.length && !waiting) setBusy(false);
      return;
    }
    if (reply.op === "coded") return takeCodedSizes(reply);
    if (waiting && (reply.op === waiting.op || reply.op === "failed")) {
      const {resolve} = waiting;
      waiting = null;
      resolve(reply);
    }
  };
}

function ask(job, replyOp, transfer) {
  return new Promise((resolve) => {
    waiting = {op: replyOp, resolve};
    state.worker.postMessage(job, transfer || []);
  });
}

// Ends the job by ending its worker; the archive is opened again in a fresh one.
function cancel() {
  const pending = waiting;
  waiting = null;
  startWorker();
  if (pending) pending.resolve({op: "cancelled"});
  log(say("cancelled"));
  if (state.file) reopen(state.file, false);
  setBusy(false);
}

// ---- opening and listing -----------------------------------------------------------------------

async function openFile(file) {
  state.replacements.clear();
  state.additions = [];
  state.selected.clear();
  log("", true);
  await reopen(file, true);
}

async function reopen(file, show) {
  setBusy(true);
  setStatus("opening");
  document.body.dataset.coded = "pending";
  const started = performance.now();
  const reply = await ask({op: "open", file}, "opened");
  if (reply.op === "cancelled") return;
  if (!reply.ok) {
    state.file = null;
    state.rows = [];
    $("browser").hidden = true;
    log(reply.message || reply.op);
    setStatus("failed");
    setBusy(false);
    return;
  }
  state.file = file;
  if (show) {
    const rows = new Array(reply.count);
    for (let i = 0; i < reply.count; ++i) {
      // Names come as the option mode shows them: '/' between folders; a backslash is part of
      // an escape.
      const name = reply.names[i];
      const cut = name.lastIndexOf("/");
      rows[i] = {index: i, name, size: reply.fields[i * 5] >>> 0, coded: null,
                 folder: cut >= 0 ? name.slice(0, cut) : ""};
    }
    state.rows = rows;
    state.totalBytes = rows.reduce((sum, row) => sum + row.size, 0);
    $("archive-name").textContent = file.name;
    $("hint").hidden = true;
    $("browser").hidden = false;
    buildTree();
    refresh();
  }
  state.listedMs = performance.now() - started;
  setStatus("listed");
  if (reply.count === 0) {
    document.body.dataset.coded = "done";
    setBusy(false);
  }
}

function takeCodedSizes(reply) {
  for (let i = 0; i < reply.sizes.length; ++i) {
    const row = state.rows[reply.from + i];
    if (row) row.coded = reply.sizes[i];
  }
  if (reply.from + reply.sizes.length >= state.rows.length) {
    document.body.dataset.coded = "done";
    if (!waiting) setBusy(false);
  }
  renderRows();
}

function ratio(row) {
  if (row.coded === null || row.coded < 0) return null;
  return row.size === 0 ? 0 : (100 * row.coded) / row.size;
}

// ---- filter, sort, folders ----------------------------------------------------------------------

// The option mode's patterns: `*` any run of characters (separators included), `?` one
// character, `[...]` one of a set (`[!...]` or `[^...]` none of it), a slash or backslash
// either separator. A filter without pattern characters finds the names that hold it.
function matcher(filter) {
  if (!filter) return () => true;
  if (!/[*?[]/.test(filter)) {
    const plain = filter.toLowerCase();
    const slashed = plain.replace(/\\/g, "/");
    return (name) => {
      const lower = name.toLowerCase();
      return lower.includes(plain) || lower.includes(slashed);
    };
  }
  let source = "";
  for (let i = 0; i < filter.length; ++i) {
    const c = filter[i];
    if (c === "*") source += "[^]*";
    else if (c === "?") source += "[^]";
    else if (c === "/" || c === "\\") source += "[\\/\\\\]";
    else if (c === "[") {
      const end = filter.indexOf("]", i + 2);
      if (end < 0) { source += "\\["; continue; }
      let set = filter.slice(i + 1, end);
      const negate = set[0] === "!" || set[0] === "^";
      if (negate) set = set.slice(1);
      source += "[" + (negate ? "^" : "") + set.replace(/[\\\]^]/g, "\\$&") + "]";
      i = end;
    } else source += c.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  }
  const pattern = new RegExp("^" + source + "$", "u");
  return (name) => pattern.test(name);
}

function refresh() {
  const match = matcher($("filter").value);
  const folder = $("folders").checked ? state.folder : null;
  const view = state.rows.filter((row) =>
      match(row.name) && (folder === null || row.folder === folder));
  const key = state.sortKey;
  const value = key === "ratio" ? ratio : (row) => row[key];
  const direction = state.sortUp ? 1 : -1;
  if (key !== "index" || !state.sortUp) {
    view.sort((a, b) => {
      const x = value(a), y = value(b);
      if (x === y) return a.index - b.index;
      if (x === null) return 1;
      if (y === null) return -1;
      return (key === "name" ? x.localeCompare(y) : x - y) * direction || a.index - b.index;
    });
  }
  state.view = view;
  $("summary").textContent = say("entries", state.rows.length, state.totalBytes) +
      (view.length !== state.rows.length ? " — " + say("shown", view.length, state.rows.length) : "");
  $("table-box").scrollTop = 0;
  renderRows();
}

function buildTree() {
  const tree = $("tree");
  tree.textContent = "";
  const folders = [...new Set(state.rows.map((row) => row.folder))].sort();
  const add = (label, folder) => {
    const item = document.createElement("div");
    item.textContent = label;
    item.dataset.folder = folder === null ? "" : folder;
    item.onclick = () => {
      state.folder = folder;
      for (const other of tree.children) other.classList.toggle("chosen", other === item);
      refresh();
    };
    tree.append(item);
  };
  add(say("allFolders"), null);
  for (const folder of folders) add(folder === "" ? "/" : folder + "/", folder);
  state.folder = null;
  tree.firstChild.classList.add("chosen");
}

// ---- the table: only the rows in sight are made, so that 100,000 rows list at once ------------

const rowHeight = 22;
function renderRows() {
  const box = $("table-box");
  const body = document.querySelector("#entries tbody");
  const first = Math.max(0, Math.floor(box.scrollTop / rowHeight) - 10);
  const last = Math.min(state.view.length, first + Math.ceil(box.clientHeight / rowHeight) + 30);
  const fragment = document.createDocumentFragment();
  const spacer = (rows) => {
    const tr = document.createElement("tr");
    tr.style.height = rows * rowHeight + "px";
    tr.className = "spacer";
    return tr;
  };
  if (first > 0) fragment.append(spacer(first));
  for (let i = first; i < last; ++i) {
    const row = state.view[i];
    const tr = document.createElement("tr");
    tr.dataset.index = row.index;
    if (state.selected.has(row.index)) tr.classList.add("selected");
    if (state.replacements.has(row.index)) tr.classList.add("replaced");
    const r = ratio(row);
    const cells = [[row.index, true], [row.name, false], [row.size, true],
                   [row.coded === null ? "" : row.coded < 0 ? "—" : row.coded, true],
                   [r === null ? "" : row.size === 0 ? "-" : r.toFixed(1) + "%", true]];
    for (const [value, number] of cells) {
      const td = document.createElement("td");
      td.textContent = value;
      if (number) td.className = "number";
      tr.append(td);
    }
    fragment.append(tr);
  }
  for (const file of state.additions) {
    const tr = document.createElement("tr");
    tr.className = "added";
    for (const value of ["+", file.name, file.size, "", ""]) {
      const td = document.createElement("td");
      td.textContent = value;
      tr.append(td);
    }
    fragment.append(tr);
  }
  if (last < state.view.length) fragment.append(spacer(state.view.length - last));
  body.replaceChildren(fragment);
}

// ---- preview ----------------------------------------------------------------------------------

function startsWith(bytes, ...sequence) {
  return sequence.every((b, i) => b === null || bytes[i] === b);
}

// What the bytes are by their first bytes: an image or sound type, or null.
function mediaType(bytes) {
  const riff = (tag) => startsWith(bytes, 0x52, 0x49, 0x46, 0x46) &&
      String.fromCharCode(...bytes.subarray(8, 12)) === tag;
  if (startsWith(bytes, 0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A)) return "image/png";
  if (startsWith(bytes, 0xFF, 0xD8, 0xFF)) return "image/jpeg";
  if (startsWith(bytes, 0x47, 0x49, 0x46, 0x38)) return "image/gif";
  if (startsWith(bytes, 0x42, 0x4D) && bytes.length > 14) return "image/bmp";
  if (riff("WEBP")) return "image/webp";
  if (riff("WAVE")) return "audio/wav";
  if (startsWith(bytes, 0x4F, 0x67, 0x67, 0x53)) return "audio/ogg";
  if (startsWith(bytes, 0x49, 0x44, 0x33) || (bytes[0] === 0xFF && (bytes[1] & 0xE0) === 0xE0)) {
    return "audio/mpeg";
  }
  return null;
}

// The bytes as text, UTF-8 or Shift-JIS, when they are one of those and hold no control
// characters but line breaks and tabs; null otherwise.
function asText(bytes) {
  for (const [encoding, label] of [["utf-8", "UTF-8"], ["shift_jis", "Shift-JIS"]]) {
    try {
      const text = new TextDecoder(encoding, {fatal: true}).decode(bytes);
      if (!/[\x00-\x08\x0B\x0C\x0E-\x1F\x7F]/.test(text)) return {text, label};
    } catch (e) { /* not this one */ }
  }
  return null;
}

function hexView(bytes) {
  const lines = [];
  for (let at = 0; at < bytes.length; at += 16) {
    const piece = bytes.subarray(at, at + 16);
    const hex = [...piece].map((b) => b.toString(16).padStart(2, "0")).join(" ");
    const ascii = [...piece].map((b) => (b >= 0x20 && b < 0x7F ? String.fromCharCode(b) : ".")).join("");
    lines.push(at.toString(16).padStart(8, "0") + "  " + hex.padEnd(48) + "  " + ascii);
  }
  return lines.join("\n");
}

let previewUrl = null;
function showPreview(reply) {
  const box = $("preview");
  box.textContent = "";
  if (previewUrl) URL.revokeObjectURL(previewUrl);
  previewUrl = null;
  if (reply.failure) log(reply.failure);
  const bytes = reply.bytes;
  const type = mediaType(bytes);
  const heading = document.createElement("div");
  heading.textContent = state.rows[reply.index].name;
  box.append(heading);
  if (type) {
    previewUrl = URL.createObjectURL(new Blob([bytes], {type}));
    const element = document.createElement(type.startsWith("image/") ? "img" : "audio");
    element.id = "preview-media";
    element.src = previewUrl;
    if (element.tagName === "AUDIO") element.controls = true;
    box.append(element);
  } else {
    const text = bytes.length <= (8 << 20) ? asText(bytes) : null;
    const note = document.createElement("div");
    const pre = document.createElement("pre");
    pre.id = "preview-text";
    if (text) {
      note.textContent = say("textAs", text.label, bytes.length);
      pre.textContent = text.text;
      pre.dataset.encoding = text.label;
    } else {
      const shown = Math.min(bytes.length, 64 << 10);
      note.textContent = say("binary", bytes.length, shown);
      pre.textContent = hexView(bytes.subarray(0, shown));
      pre.dataset.encoding = "hex";
    }
    box.append(note, pre);
  }
  setStatus("previewed");
}

async function preview(index) {
  setBusy(true);
  const reply = await ask({op: "entry", index}, "entry");
  setBusy(false);
  if (reply.op === "entry") showPreview(reply);
}

// ---- taking files out ----------------------------------------------------------------------------

function download(blob, name) {
  const link = document.createElement("a");
  link.href = URL.createObjectURL(blob);
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60000);
}

async function downloadOne(index) {
  setBusy(true);
  const reply = await ask({op: "entry", index}, "entry");
  setBusy(false);
  if (reply.op !== "entry") return;
  if (reply.failure) log(reply.failure);
  const name = reply.name.split(/[\/\\]/).pop() || "entry" + index;
  download(new Blob([reply.bytes]), name);
}

async function downloadZip(indices) {
  const zipName = state.file.name.replace(/\.[^.]*$/, "") + ".zip";
  let handle = null;
  if (window.showSaveFilePicker) {
    try {
      handle = await window.showSaveFilePicker({suggestedName: zipName});
    } catch (e) {
      return;  // the person chose no file
    }
  }
  setBusy(true);
  setStatus("zipping");
  const started = performance.now();
  const reply = await ask({op: "zip", indices, handle}, "zipped");
  setBusy(false);
  if (reply.op !== "zipped") return;
  state.zipMs = performance.now() - started;
  log(reply.messages, true);
  if (reply.error) log(reply.error);
  if (reply.blob) download(reply.blob, zipName);
  setStatus("zipped");
}

// ---- test and change -------------------------------------------------------------------------

async function test() {
  setBusy(true);
  setStatus("testing");
  const reply = await ask({op: "test"}, "tested");
  setBusy(false);
  if (reply.op !== "tested") return;
  log(reply.lines, true);
  setStatus("tested");
}

function noteChanges() {
  log(say("changes", state.replacements.size, state.additions.length), true);
  setBusy(false);
  renderRows();
}

async function save() {
  setBusy(true);
  setStatus("saving");
  const replacements = [...state.replacements].map(([index, file]) => ({index, file}));
  const reply = await ask({op: "save", replacements, additions: state.additions,
                           level: $("level").value}, "saved");
  setBusy(false);
  if (reply.op !== "saved") return;
  log(reply.lines, true);
  if (reply.blob) download(reply.blob, state.file.name);
  setStatus("saved");
}

// ---- wiring ---------------------------------------------------------------------------------------

$("open").onchange = () => { if ($("open").files[0]) openFile($("open").files[0]); };
$("cancel").onclick = cancel;
$("test").onclick = test;
$("save").onclick = save;
$("download-all").onclick = () => downloadZip(state.rows.map((row) => row.index));
$("download-selected").onclick = () => {
  const indices = [...state.selected].sort((a, b) => a - b);
  if (indices.length === 1) downloadOne(indices[0]); else downloadZip(indices);
};
$("filter").oninput = refresh;
$("folders").onchange = () => { $("tree").hidden = !$("folders").checked; refresh(); };
$("table-box").onscroll = renderRows;
for (const th of document.querySelectorAll("#entries th")) {
  th.onclick = () => {
    state.sortUp = state.sortKey === th.dataset.key ? !state.sortUp : true;
    state.sortKey = th.dataset.key;
    refresh();
  };
}
document.querySelector("#entries tbody").onclick = (event) => {
  const tr = event.target.closest("tr[data-index]");
  if (!tr || state.busy) return;
  const index = Number(tr.dataset.index);
  if (event.ctrlKey || event.metaKey) {
    if (!state.selected.delete(index)) state.selected.add(index);
  } else {
    state.selected = new Set([index]);
    preview(index);
  }
  setBusy(state.busy);
  renderRows();
};

// Dropped on the page with nothing open: the archive. Onto a row: its replacement. Onto the
// table elsewhere: files to add.
const drop = $("drop");
drop.ondragover = (event) => {
  event.preventDefault();
  drop.classList.add("dragging");
};
drop.ondragleave = () => drop.classList.remove("dragging");
drop.ondrop = (event) => {
  event.preventDefault();
  drop.classList.remove("dragging");
  const files = [...event.dataTransfer.files];
  if (files.length === 0 || state.busy) return;
  const tr = event.target.closest && event.target.closest("tr[data-index]");
  const onTable = event.target.closest && event.target.closest("#table-box");
  if (state.file && tr) {
    state.replacements.set(Number(tr.dataset.index), files[0]);
    noteChanges();
  } else if (state.file && onTable) {
    state.additions.push(...files);
    noteChanges();
  } else {
    openFile(files[0]);
  }
};

startWorker();
setBusy(false);
setStatus("ready");
