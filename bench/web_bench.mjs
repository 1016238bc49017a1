// The page against the command line, in one run on one machine, in a headless chromium:
//   listing   a 100,000-row archive, from handing the page the file to the table shown
//             (goal: within 1 s)
//   zip       every entry of a tree's archive into a zip, against native -x -j 1 of the same
//             archive, as a ratio of speeds (goal: at least 0.5)
//   answering the longest the page's own thread was kept from answering while the zip ran
// Prints the figures; asserts nothing about time.
//
//   node web_bench.mjs --site DIR --npm DIR --tool DATREPACK --chromium PATH [--mib N]
//                      [--rows N] [--quick]
import {execFileSync} from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import {createRequire} from "node:module";
import {parseArgs} from "node:util";
import {Buffer} from "node:buffer";
import {buildArchive} from "../tests/web/archive_builder.mjs";
import {serve} from "../tests/web/serve.mjs";

const {values: options} = parseArgs({options: {
  site: {type: "string"}, npm: {type: "string"}, tool: {type: "string"},
  chromium: {type: "string"}, mib: {type: "string", default: "1024"},
  rows: {type: "string", default: "100000"}, quick: {type: "boolean", default: false},
}});
const mib = options.quick ? 8 : Number(options.mib);
const rowCount = options.quick ? 2000 : Number(options.rows);
const {chromium} = createRequire(path.join(path.resolve(options.npm), "package.json"))("playwright-core");

// In memory where the RAM disk has room for the tree, its archive and an extraction.
const room = (folder) => { const f = fs.statfsSync(folder); return f.bavail * f.bsize; };
const base = fs.existsSync("/dev/shm") && room("/dev/shm") > 4 * mib * 2 ** 20 ? "/dev/shm" : os.tmpdir();
const work = fs.mkdtempSync(path.join(base, "datrepack-web-bench-"));

// The tree: files of 4 MiB (fewer and smaller for small runs), every other one random bytes,
// the rest text-like, so that the archive holds both coded and stored-like entries.
function makeTree(folder, totalMib) {
  fs.mkdirSync(folder);
  const fileBytes = Math.min(4 << 20, Math.max(64 << 10, (totalMib << 20) / 64));
  const count = Math.max(1, Math.round((totalMib << 20) / fileBytes));
  const words = Buffer.from("the quick brown fox jumps over the lazy dog; 0123456789 ".repeat(4096));
  for (let i = 0; i < count; ++i) {
    const bytes = i % 2 ? crypto.randomBytes(fileBytes) : Buffer.alloc(fileBytes);
    if (i % 2 === 0) {
      for (let at = 0; at < fileBytes; at += words.length) {
        words.copy(bytes, at, (i * 7) % 97, Math.min(words.length, fileBytes - at + (i * 7) % 97));
      }
    }
    fs.writeFileSync(path.join(folder, `file${String(i).padStart(5, "0")}.bin`), bytes);
  }
}

function seconds(run) {
  const started = process.hrtime.bigint();
  run();
  return Number(process.hrtime.bigint() - started) / 1e9;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const server = await serve(options.site);
const browser = await chromium.launch({executablePath: options.chromium, headless: true,
                                       args: ["--no-sandbox"]});
try {
  const page = await browser.newPage({acceptDownloads: true});
  // The zip goes the way of a download, as where the browser has no File System Access API.
  await page.addInitScript(() => { window.showSaveFilePicker = undefined; });
  await page.goto(server.origin + "/index.html");
  await page.waitForSelector("body[data-status=ready]");

  // Listing: many small rows in folders.
  const rowsArchive = path.join(work, "rows.dat");
  const entries = [];
  for (let i = 0; i < rowCount; ++i) {
    entries.push({name: Buffer.from(`folder${i % 100}/entry${i}.txt`), data: Buffer.from(`row ${i}\n`)});
  }
  fs.writeFileSync(rowsArchive, buildArchive(entries));
  const listings = [];
  for (let run = 0; run < 3; ++run) {
    await page.reload();
    await page.waitForSelector("body[data-status=ready]");
    const started = Date.now();
    await page.setInputFiles("#open", rowsArchive);
    await page.waitForSelector("body[data-status=listed]");
    await page.waitForSelector("#entries tbody tr[data-index]");
    listings.push(Date.now() - started);
  }
  console.log(`listing ${rowCount} rows: ${median(listings)} ms (median of 3; goal: 1000 ms)`);

  // The zip against native extraction on one thread.
  const tree = path.join(work, "tree");
  makeTree(tree, mib);
  const archive = path.join(work, "tree.dat");
  execFileSync(options.tool, ["-q", "-c", "-f", archive, tree]);
  const archiveBytes = fs.statSync(archive).size;
  const ratios = [], natives = [], pages = [], gaps = [];
  for (let run = 0; run < 3; ++run) {
    const out = path.join(work, "out");
    fs.rmSync(out, {recursive: true, force: true});
    natives.push(seconds(() => execFileSync(options.tool, ["-q", "-x", "-j", "1", archive, "-C", out])));
    fs.rmSync(out, {recursive: true, force: true});

    await page.reload();
    await page.waitForSelector("body[data-status=ready]");
    await page.setInputFiles("#open", archive);
    await page.waitForSelector("body[data-status=listed]");
    await page.waitForFunction(() => !window.datrepackPage.busy);
    // The longest the page's thread went without running a timer set every 10 ms.
    await page.evaluate(() => {
      window.benchGap = 0;
      let last = performance.now();
      window.benchTimer = setInterval(() => {
        const now = performance.now();
        window.benchGap = Math.max(window.benchGap, now - last);
        last = now;
      }, 10);
    });
    const [download] = await Promise.all([page.waitForEvent("download"), page.click("#download-all")]);
    await download.path();
    const zipMs = await page.evaluate(() => window.datrepackPage.zipMs);
    gaps.push(await page.evaluate(() => { clearInterval(window.benchTimer); return window.benchGap; }));
    await download.delete();
    pages.push(zipMs / 1000);
    ratios.push(natives[run] / pages[run]);
  }
  console.log(`zip of a ${(archiveBytes / 2 ** 20).toFixed(0)} MiB archive (${mib} MiB tree): ` +
              `page ${median(pages).toFixed(2)} s, native -x -j 1 ${median(natives).toFixed(2)} s, ` +
              `speed ratio ${median(ratios).toFixed(2)} (min ${Math.min(...ratios).toFixed(2)}, ` +
              `max ${Math.max(...ratios).toFixed(2)}; goal: 0.5)`);
  console.log(`the page's thread answered within ${median(gaps).toFixed(0)} ms while the zip ran`);
} finally {
  await browser.close();
  await server.close();
  fs.rmSync(work, {recursive: true, force: true});
}
