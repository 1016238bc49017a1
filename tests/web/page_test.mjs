// The page end to end in a headless chromium: every case opens archives through the page's own
// file picker and compares what the page shows or gives with what the command-line tool says
// of the same file. Screenshots of each state go to --output.
//
//   node page_test.mjs --site DIR --npm DIR --tool DATREPACK --chromium PATH --golden DIR
//                      --sample DAT --output DIR [--large-mib N] [--case NAME]...
import assert from "node:assert/strict";
import {execFileSync, spawnSync} from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import path from "node:path";
import {parseArgs} from "node:util";
import {createRequire} from "node:module";
import {Buffer} from "node:buffer";
import zlib from "node:zlib";
import {buildArchive} from "./archive_builder.mjs";
import {serve} from "./serve.mjs";

const {values: options} = parseArgs({options: {
  site: {type: "string"}, tool: {type: "string"}, chromium: {type: "string"},
  golden: {type: "string"}, output: {type: "string"}, case: {type: "string", multiple: true},
  npm: {type: "string"}, sample: {type: "string"}, "large-mib": {type: "string", default: "1024"},
}});
// The browser driver, from the packages npm ci installed for the lockfile.
const npmRequire = createRequire(path.join(path.resolve(options.npm), "package.json"));
const {chromium} = npmRequire("playwright-core");
const fflate = npmRequire("fflate");
fs.rmSync(options.output, {recursive: true, force: true});
fs.mkdirSync(options.output, {recursive: true});
const scratch = fs.mkdtempSync(path.join(options.output, "scratch-"));

function tool(...args) {
  return execFileSync(options.tool, args, {encoding: "utf8", env: {...process.env, LANG: "C.UTF-8", LC_ALL: "C.UTF-8"}});
}

// What the tool prints on both streams, run in the scratch folder in `language`'s locale, so
// that it names the archive by its file name as the page does.
function toolSays(language, ...args) {
  const locale = language === "ja" ? "ja_JP.UTF-8" : "C.UTF-8";
  const result = spawnSync(path.resolve(options.tool), args, {cwd: scratch, encoding: "utf8",
                           env: {...process.env, LANG: locale, LC_ALL: locale}});
  assert.equal(result.error, undefined);
  return (result.stdout + result.stderr).trim();
}

// The files under `folder`, by their paths relative to it with '/' between folders.
function filesUnder(folder, prefix = "") {
  const files = {};
  for (const entry of fs.readdirSync(folder, {withFileTypes: true})) {
    const full = path.join(folder, entry.name);
    if (entry.isDirectory()) Object.assign(files, filesUnder(full, prefix + entry.name + "/"));
    else files[prefix + entry.name] = fs.readFileSync(full);
  }
  return files;
}

// The listing of `archive` as the page's table shows it: index, size and coded size from
// -l --json, the name (with the listing's escapes) and the ratio as -l -v shows them.
function cliListing(archive) {
  const rows = tool("-l", "--json", archive).split("\n").filter(Boolean).map((line) => {
    const row = JSON.parse(line);
    return {index: row.index, size: row.size, coded: row.coded_size};
  });
  const shown = tool("-l", "-v", archive).split("\n").slice(1, rows.length + 1);
  shown.forEach((line, i) => {
    const match = /^\s*(\d+)\s+\d+\s+\d+\s+(\S+)\s+\d+\s+[0-9a-f]+\s+-?\d+\s+-?\d+  (.*)$/.exec(line);
    assert.ok(match, line);
    assert.equal(Number(match[1]), rows[i].index);
    Object.assign(rows[i], {ratio: match[2], name: match[3]});
  });
  return rows;
}

// Code page 932 bytes for the few characters the cases use.
function sjis(text) {
  const table = {"ソ": [0x83, 0x5C], "フ": [0x83, 0x74], "ト": [0x83, 0x67], "表": [0x95, 0x5C],
                 "こ": [0x82, 0xB1], "ん": [0x82, 0xF1], "に": [0x82, 0xC9], "ち": [0x82, 0xBF],
                 "は": [0x82, 0xCD], "。": [0x81, 0x42]};
  const bytes = [];
  for (const c of text) bytes.push(...(table[c] || [c.charCodeAt(0)]));
  return Buffer.from(bytes);
}

function crc32(bytes) {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let k = 0; k < 8; ++k) crc = (crc >>> 1) ^ (0xEDB88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}

// A PNG of `width` x `height` RGB pixels, `pixel(x, y)` giving [r, g, b].
function png(width, height, pixel) {
  const chunk = (type, data) => {
    const body = Buffer.concat([Buffer.from(type), data]);
    const length = Buffer.alloc(4);
    length.writeUInt32BE(data.length);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([length, body, crc]);
  };
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);
  const lines = [];
  for (let y = 0; y < height; ++y) {
    lines.push(0);
    for (let x = 0; x < width; ++x) lines.push(...pixel(x, y));
  }
  return Buffer.concat([Buffer.from("89504e470d0a1a0a", "hex"), chunk("IHDR", header),
                        chunk("IDAT", zlib.deflateSync(Buffer.from(lines))), chunk("IEND", Buffer.alloc(0))]);
}
// 3 x 2 pixels: red at (0, 0), blue at (2, 1), white elsewhere.
const kPng = png(3, 2, (x, y) => (x === 0 && y === 0 ? [255, 0, 0] : x === 2 && y === 1 ? [0, 0, 255] : [255, 255, 255]));

// An archive with folder names (either separator), code page 932 names whose second bytes are
// 0x5C, a name with a control byte, a text in Shift-JIS and a PNG.
function namesArchive() {
  return buildArchive([
    {name: sjis("ソフト\\表.txt"), data: sjis("こんにちは。\n")},
    {name: Buffer.from("script/a.txt"), data: Buffer.from("line one\nline two\n")},
    {name: Buffer.from("image/dot.png"), data: kPng},
    {name: Buffer.from("odd\x01name"), data: Buffer.from([0, 1, 2, 3, 255])},
    {name: Buffer.from("empty"), data: Buffer.alloc(0)},
  ]);
}

// The memory of the renderer processes under `browserPid` (the tab's, its worker's and its
// module's), the largest of them, in bytes: their resident memory of their own (anonymous and
// shared), not the pages of the browser's libraries that every process maps.
function rendererMemory(browserPid) {
  const children = new Map();
  for (const name of fs.readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${name}/stat`, "utf8");
      const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(name));
    } catch (e) { /* gone meanwhile */ }
  }
  let largest = 0;
  const visit = (pid) => {
    for (const child of children.get(pid) || []) {
      try {
        if (fs.readFileSync(`/proc/${child}/cmdline`, "utf8").includes("--type=renderer")) {
          const status = fs.readFileSync(`/proc/${child}/status`, "utf8");
          const kib = (field) => Number(new RegExp(`${field}:\\s+(\\d+) kB`).exec(status)?.[1] ?? 0);
          largest = Math.max(largest, (kib("RssAnon") + kib("RssShmem")) * 1024);
        }
      } catch (e) { /* gone meanwhile */ }
      visit(child);
    }
  };
  visit(browserPid);
  return largest;
}

const server = await serve(options.site);
const browser = await chromium.launch({executablePath: options.chromium, headless: true,
                                       args: ["--no-sandbox"]});
const requests = [];
let shots = 0;

async function newPage(locale = "en-US") {
  const context = await browser.newContext({locale, acceptDownloads: true,
                                            viewport: {width: 1200, height: 700}});
  // Downloads go the way of browsers without the File System Access API unless a case asks.
  await context.addInitScript(() => { window.showSaveFilePicker = undefined; });
  const page = await context.newPage();
  context.on("request", (request) => requests.push(request.url()));
  page.on("pageerror", (error) => { throw error; });
  await page.goto(server.origin + "/index.html");
  await page.waitForSelector("body[data-status=ready]");
  return page;
}

async function shot(page, name) {
  await page.screenshot({path: path.join(options.output, `${String(++shots).padStart(2, "0")}-${name}.png`)});
}

async function openArchive(page, file) {
  await page.setInputFiles("#open", file);
  await page.waitForSelector("body[data-status=listed], body[data-status=failed]");
}

// Every member of the zip at `file` holds the bytes its CRC-32 says (the module computes them,
// not the zip library), as a zip reader of its own checks them.
function assertCrcs(file) {
  const check = spawnSync("python3", ["-c", "import sys, zipfile\n" +
      "sys.exit(zipfile.ZipFile(sys.argv[1]).testzip() is not None)", file]);
  assert.equal(check.status, 0, `CRC-32 of ${file}`);
}

// Drops `files` ({name, bytes}) on the element `selector`, as a person drags them from a
// file manager.
async function dropFiles(page, selector, files) {
  const transfer = await page.evaluateHandle((files) => {
    const transfer = new DataTransfer();
    for (const {name, bytes} of files) transfer.items.add(new File([new Uint8Array(bytes)], name));
    return transfer;
  }, files.map(({name, bytes}) => ({name, bytes: [...bytes]})));
  await page.dispatchEvent(selector, "drop", {dataTransfer: transfer});
}

async function messages(page) {
  return (await page.textContent("#messages")).trim();
}

async function tableRows(page) {
  return page.$$eval("#entries tbody tr[data-index]", (trs) => trs.map((tr) => {
    const cells = [...tr.children].map((td) => td.textContent);
    return {index: Number(cells[0]), name: cells[1], size: Number(cells[2]),
            coded: Number(cells[3]), ratio: cells[4]};
  }));
}

const cases = {
  // Every golden archive and the names archive list as -l --json and -l -v list them.
  async listing() {
    const page = await newPage();
    // An archive dropped on the page opens as one picked does.
    await dropFiles(page, "#drop", [{name: "sample.dat", bytes: fs.readFileSync(options.sample)}]);
    await page.waitForSelector("body[data-status=listed]");
    await page.waitForSelector("body[data-coded=done]");
    assert.deepEqual(await tableRows(page), cliListing(options.sample));
    const archives = fs.readdirSync(options.golden).filter((name) => name.endsWith(".dat"))
        .map((name) => path.join(options.golden, name));
    const names = path.join(scratch, "names.dat");
    fs.writeFileSync(names, namesArchive());
    archives.push(names);
    for (const archive of archives) {
      await openArchive(page, archive);
      await page.waitForSelector("body[data-coded=done]");
      assert.deepEqual(await tableRows(page), cliListing(archive), path.basename(archive));
      await shot(page, "listed-" + path.basename(archive, ".dat"));
    }
    await page.context().close();
  },

  // The option mode's patterns filter the table, either separator matching either; a column
  // sorts both ways; the folder view shows one folder's rows.
  async browse() {
    const page = await newPage();
    const names = path.join(scratch, "names.dat");
    fs.writeFileSync(names, namesArchive());
    await openArchive(page, names);
    const shown = async () => (await tableRows(page)).map((row) => row.index);
    const filters = [
      ["script/*", [1]],
      ["*\\*.txt", [0, 1]],     // a backslash matches the shown '/'
      ["[is]*", [1, 2]],
      ["[!is]*", [0, 3, 4]],
      ["?mpty", [4]],
      ["dot", [2]],               // no pattern characters: names that hold it
      ["", [0, 1, 2, 3, 4]],
    ];
    for (const [filter, expected] of filters) {
      await page.fill("#filter", filter);
      assert.deepEqual(await shown(), expected, filter);
    }
    await page.click('th[data-key="size"]');
    assert.deepEqual(await shown(), [4, 3, 0, 1, 2]);
    await page.click('th[data-key="size"]');
    assert.deepEqual(await shown(), [2, 1, 0, 3, 4]);
    await page.click('th[data-key="index"]');
    await page.check("#folders");
    // Folders as the listing shows them: an escape's backslash is no separator.
    assert.deepEqual(await page.$$eval("#tree div", (items) => items.map((item) => item.textContent)),
                     ["(all)", "/", "image/", "script/", "ソフト/"]);
    await page.click('#tree div[data-folder="image"]');
    assert.deepEqual(await shown(), [2]);
    await shot(page, "folder-view");
    await page.context().close();
  },

  // A Shift-JIS text reads back as its Unicode text; a PNG decodes to its size and pixels.
  async preview() {
    const page = await newPage();
    const names = path.join(scratch, "names.dat");
    fs.writeFileSync(names, namesArchive());
    await openArchive(page, names);
    await page.click('#entries tbody tr[data-index="0"]');
    await page.waitForSelector("body[data-status=previewed]");
    assert.equal(await page.textContent("#preview-text"), "こんにちは。\n");
    assert.equal(await page.getAttribute("#preview-text", "data-encoding"), "Shift-JIS");
    await shot(page, "preview-text");
    await page.click('#entries tbody tr[data-index="2"]');
    await page.waitForFunction(() => document.querySelector("#preview-media")?.complete);
    const image = await page.evaluate(() => {
      const img = document.querySelector("#preview-media");
      const canvas = document.createElement("canvas");
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      const context = canvas.getContext("2d");
      context.drawImage(img, 0, 0);
      return {width: img.naturalWidth, height: img.naturalHeight,
              red: [...context.getImageData(0, 0, 1, 1).data],
              blue: [...context.getImageData(2, 1, 1, 1).data]};
    });
    assert.deepEqual(image, {width: 3, height: 2, red: [255, 0, 0, 255], blue: [0, 0, 255, 255]});
    await shot(page, "preview-image");
    await page.click('#entries tbody tr[data-index="3"]');
    await page.waitForSelector("#preview-text[data-encoding=hex]");
    assert.match(await page.textContent("#preview-text"), /^00000000  00 01 02 03 ff/);
    await page.context().close();
  },

  // Download all gives a zip of exactly the files -x makes, under the same paths, folders
  // included.
  async downloadAll() {
    const page = await newPage();
    const names = path.join(scratch, "names.dat");
    fs.writeFileSync(names, namesArchive());
    for (const archive of [options.sample, names]) {
      await openArchive(page, archive);
      await page.waitForSelector("body[data-coded=done]");
      const [download] = await Promise.all([page.waitForEvent("download"),
                                            page.click("#download-all")]);
      const zipped = fflate.unzipSync(fs.readFileSync(await download.path()));
      assertCrcs(await download.path());
      const extracted = path.join(scratch, "extracted-" + path.basename(archive, ".dat"));
      tool("-q", "-x", archive, "-C", extracted);
      const expected = filesUnder(extracted);
      assert.deepEqual(Object.keys(zipped).sort(), Object.keys(expected).sort());
      for (const name of Object.keys(expected)) {
        assert.ok(Buffer.from(zipped[name]).equals(expected[name]), name);
      }
      await shot(page, "downloaded-all-" + path.basename(archive, ".dat"));
    }
    // Where the browser can write a file the person chose, the zip is streamed into it: here a
    // file of the page's private storage stands for the one a save dialog would give.
    await openArchive(page, options.sample);
    await page.evaluate(() => {
      window.showSaveFilePicker = async () =>
        (await navigator.storage.getDirectory()).getFileHandle("all.zip", {create: true});
    });
    await page.click("#download-all");
    await page.waitForSelector("body[data-status=zipped]");
    const streamed = Buffer.from(await page.evaluate(async () => {
      const file = await (await (await navigator.storage.getDirectory()).getFileHandle("all.zip")).getFile();
      return [...new Uint8Array(await file.arrayBuffer())];
    }));
    const expectedSample = filesUnder(path.join(scratch, "extracted-sample"));
    const streamedFiles = fflate.unzipSync(streamed);
    const streamedPath = path.join(scratch, "streamed.zip");
    fs.writeFileSync(streamedPath, streamed);
    assertCrcs(streamedPath);
    assert.deepEqual(Object.keys(streamedFiles).sort(), Object.keys(expectedSample).sort());
    for (const name of Object.keys(expectedSample)) {
      assert.ok(Buffer.from(streamedFiles[name]).equals(expectedSample[name]), name);
    }
    await page.evaluate(() => { window.showSaveFilePicker = undefined; });

    // A name that would leave the folder and a damaged entry become no file, and the page says
    // what -x says of them.
    const refused = path.join(scratch, "refused.dat");
    fs.writeFileSync(refused, buildArchive([
      {name: Buffer.from("../escape.txt"), data: Buffer.from("out")},
      {name: Buffer.from("kept.txt"), data: Buffer.from("in")},
      {name: Buffer.from("cut.txt"), data: Buffer.from("abc"), size: 1 << 30},
    ]));
    await openArchive(page, refused);
    await page.waitForSelector("body[data-coded=done]");
    const [download] = await Promise.all([page.waitForEvent("download"), page.click("#download-all")]);
    const zipped = fflate.unzipSync(fs.readFileSync(await download.path()));
    assert.deepEqual(Object.keys(zipped), ["kept.txt"]);
    assert.deepEqual((await messages(page)).split("\n").sort(),
                     toolSays("en", "-q", "-x", "refused.dat", "-C", "refused").split("\n").sort());

    // One selected entry downloads as its file; two as a zip of both.
    await openArchive(page, options.sample);
    await page.click('#entries tbody tr[data-index="1"]');
    const [one] = await Promise.all([page.waitForEvent("download"), page.click("#download-selected")]);
    assert.equal(one.suggestedFilename(), "ソフト.txt");
    assert.ok(fs.readFileSync(await one.path()).equals(
        filesUnder(path.join(scratch, "extracted-sample"))["ソフト.txt"]));
    await page.click('#entries tbody tr[data-index="3"]', {modifiers: ["Control"]});
    const [two] = await Promise.all([page.waitForEvent("download"), page.click("#download-selected")]);
    assert.deepEqual(Object.keys(fflate.unzipSync(fs.readFileSync(await two.path()))).sort(),
                     ["script.txt", "ソフト.txt"]);
    await page.context().close();
  },

  // One row replaced by a file dropped on it and one file dropped on the table, saved at each
  // level: the bytes -u --add gives for the same files.
  async replaceAndAdd() {
    const page = await newPage();
    const sample = path.join(scratch, "names.dat");
    fs.writeFileSync(sample, namesArchive());
    const changes = path.join(scratch, "changes");
    fs.mkdirSync(path.join(changes, "script"), {recursive: true});
    const replaced = Buffer.from("a changed line, a changed line, a changed line\n");
    const added = Buffer.from("a new file\n".repeat(20));
    fs.writeFileSync(path.join(changes, "script", "a.txt"), replaced);
    fs.writeFileSync(path.join(changes, "new.txt"), added);
    await openArchive(page, sample);
    await page.waitForSelector("body[data-coded=done]");
    await dropFiles(page, '#entries tbody tr[data-index="1"]', [{name: "a.txt", bytes: replaced}]);
    await dropFiles(page, "#table-box", [{name: "new.txt", bytes: added}]);
    await shot(page, "changed");
    for (const level of ["store", "fast", "best"]) {
      await page.selectOption("#level", level);
      const [download] = await Promise.all([page.waitForEvent("download"), page.click("#save")]);
      await page.waitForSelector("body[data-status=saved]");
      const expected = path.join(scratch, `expected-${level}.dat`);
      tool("-q", "-u", "--add", "--level", level, "-f", sample, "-o", expected, changes);
      assert.ok(fs.readFileSync(await download.path()).equals(fs.readFileSync(expected)), level);
    }
    await shot(page, "saved");
    await page.context().close();
  },

  // Archives that cannot be read say what the option mode says of them, in English and in
  // Japanese; an archive whose entries are damaged tests as -t tests it.
  async damaged() {
    const whole = namesArchive();
    const truncated = path.join(scratch, "truncated.dat");
    fs.writeFileSync(truncated, whole.subarray(0, whole.length - 3));
    const notArchive = path.join(scratch, "not-an-archive.dat");
    fs.writeFileSync(notArchive, Buffer.from("PK\x03\x04 a zip, say"));
    // The first entry's size claims more bytes than its codes hold: decoding runs into the
    // next entry's and the table's bits.
    const damaged = path.join(scratch, "damaged.dat");
    fs.writeFileSync(damaged, buildArchive([
      {name: Buffer.from("short"), data: Buffer.from("abc"), size: 100000},
      {name: Buffer.from("fine"), data: Buffer.from("fine")},
    ]));
    for (const language of ["en", "ja"]) {
      const page = await newPage(language === "ja" ? "ja-JP" : "en-US");
      for (const archive of [truncated, notArchive]) {
        await openArchive(page, archive);
        assert.equal(await messages(page), toolSays(language, "-l", path.basename(archive)));
        await shot(page, `failed-${language}-${path.basename(archive, ".dat")}`);
      }
      await openArchive(page, damaged);
      await page.click("#test");
      await page.waitForSelector("body[data-status=tested]");
      // The page shows both streams in one box: their order between streams is its own.
      assert.deepEqual((await messages(page)).split("\n").sort(),
                       toolSays(language, "-t", "damaged.dat").split("\n").sort());
      await shot(page, `tested-${language}`);
      await page.context().close();
    }
  },
};

// A large archive is opened and listed, and every entry decoded for its coded size, while the
// tab holds only the table and slices of the archive: its renderer's memory never passes
// 300 MB.
cases.largeArchive = async () => {
  // In memory where the RAM disk has room for the tree and its archive, else beside the output.
  const room = (folder) => { const f = fs.statfsSync(folder); return f.bavail * f.bsize; };
  const needed = 3 * Number(options["large-mib"]) * 2 ** 20;
  const base = fs.existsSync("/dev/shm") && room("/dev/shm") > needed ? "/dev/shm" : scratch;
  const work = fs.mkdtempSync(path.join(base, "datrepack-web-large-"));
  try {
    const tree = path.join(work, "tree");
    fs.mkdirSync(tree);
    const mib = Number(options["large-mib"]);
    for (let i = 0; i < mib / 4; ++i) {
      fs.writeFileSync(path.join(tree, `part${i}.bin`), crypto.randomBytes(4 << 20));
    }
    const archive = path.join(work, "large.dat");
    tool("-q", "-c", "--level", "store", "-f", archive, tree);
    fs.rmSync(tree, {recursive: true});
    const page = await newPage();
    const pid = process.pid;
    const before = rendererMemory(pid);
    let peak = 0;
    const sampler = setInterval(() => { peak = Math.max(peak, rendererMemory(pid)); }, 50);
    await openArchive(page, archive);
    await page.waitForSelector("body[data-coded=done]", {timeout: 600000});
    clearInterval(sampler);
    peak = Math.max(peak, rendererMemory(pid));
    const rows = await page.evaluate(() => window.datrepackPage.rows.length);
    assert.equal(rows, mib / 4);
    console.log(`large archive: ${(fs.statSync(archive).size / 2 ** 20).toFixed(0)} MiB listed, ` +
                `the tab's renderer at most ${(peak / 2 ** 20).toFixed(0)} MiB ` +
                `(${(before / 2 ** 20).toFixed(0)} MiB before it was opened)`);
    assert.ok(peak > 0 && peak < 300 * 2 ** 20, `renderer peak ${peak}`);
    await shot(page, "large-listed");

    // A long job shows its progress, leaves the page answering, and ends at once on Cancel;
    // the archive is open again afterwards.
    await page.click("#download-all");
    await page.waitForFunction(() => document.querySelector("#progress").value > 0);
    assert.equal(await page.evaluate(() => new Promise((resolve) =>
        requestAnimationFrame(() => resolve(document.body.dataset.status)))), "zipping");
    await shot(page, "large-zipping");
    await page.click("#cancel");
    await page.waitForSelector("body[data-status=listed]");
    assert.match(await messages(page), /Cancelled\./);
    await page.click('#entries tbody tr[data-index="0"]');
    await page.waitForSelector("body[data-status=previewed]");
    await page.context().close();
  } finally {
    fs.rmSync(work, {recursive: true, force: true});
  }
};

let failed = 0;
for (const [name, run] of Object.entries(cases)) {
  if (options.case && !options.case.includes(name)) continue;
  try {
    await run();
    console.log(`ok ${name}`);
  } catch (error) {
    ++failed;
    console.log(`FAILED ${name}: ${error.stack || error}`);
  }
}
// After the page's own files, nothing is asked of any server: every request went to the
// page's origin (or was a blob the page made itself).
const foreign = requests.filter((url) => !url.startsWith(server.origin + "/") && !url.startsWith("blob:"));
if (foreign.length > 0) {
  ++failed;
  console.log("FAILED requests outside the page's origin:\n" + foreign.join("\n"));
}
// And of its own origin only the page's files, whatever the page did.
const pageFiles = new Set(fs.readdirSync(options.site).map((name) => "/" + name));
const unexpected = server.served.filter((url) => !pageFiles.has(url));
if (unexpected.length > 0 || !server.served.includes("/datrepack.wasm")) {
  ++failed;
  console.log("FAILED requests for other than the page's files:\n" + unexpected.join("\n"));
}
await browser.close();
await server.close();
fs.rmSync(scratch, {recursive: true, force: true});
process.exit(failed ? 1 : 0);
