// The browser edition in Chromium, Firefox or WebKit (tests/browser/
// driver.mjs): the built page served from 127.0.0.1, played like a player
// would, checked on the board's cells against the expected screens the
// end-to-end checks give (board_expectations.json), then measured.
//
//   node tests/browser/web_test.mjs PAGE_DIR EXPECTATIONS_JSON SCREENSHOT_DIR [ENGINE]
//
// ENGINE is chromium (the default), firefox or webkit.  What an engine
// lacks (a service worker, touch, DevTools) is said in the output, and the
// fallback is checked instead.  The page's clock is frozen by an init
// script that fixes Date (the page itself reads no settings); the timezone
// is UTC, so a clock of 45296.25 seconds since midnight is 12:34:56.25.
import { execFileSync } from "node:child_process";
import crypto from "node:crypto";
import fs from "node:fs";
import http from "node:http";
import os from "node:os";
import path from "node:path";
import zlib from "node:zlib";
import { launch } from "./driver.mjs";
import { pageBuild, writeWorker } from "./page_build.mjs";
import { median, serviceWorkerInCharge, titleTimes } from "../../bench/web/title_time.mjs";

const [pageDir, expectationsFile, shotsDir, engine = "chromium"] = process.argv.slice(2);
const here = path.dirname(new URL(import.meta.url).pathname);
// Chromium's screenshots in the folder, the others' in a folder each.
const shotDir = engine === "chromium" ? shotsDir : path.join(shotsDir, engine);
fs.mkdirSync(shotDir, { recursive: true });
const expected = JSON.parse(fs.readFileSync(expectationsFile, "utf8"));

let failures = 0;
function check(ok, what) {
  if (!ok) {
    ++failures;
    console.log(`FAIL ${what}`);
  }
  return ok;
}
const figures = [];
function figure(name, value) {
  figures.push(`  ${name.padEnd(48)} ${value}`);
}

// ---- The server: the page's files, at / and at /games/marvon/ (from
// `folders`, another copy there when set), answered as tools/serve.py
// answers (tools/static_host.json: types, gzip, headers, 304 for an ETag
// already held), counting the bytes it sends and the files; `faults` makes
// a file fail ("drop": the connection is cut, a number: that status, an
// object: a redirect to its `to`) or come with another type.  A fault on
// "" applies to a folder's own address; an address with a query has none
// (a redirect may lead there).

const host = JSON.parse(fs.readFileSync(path.join(here, "../../tools/static_host.json"), "utf8"));
let served = 0;
let servedFiles = new Set();
let answered = [];  // every file answered with its body: [name, bytes]
const folders = { "/games/marvon/": pageDir, "/": pageDir };
const faults = new Map();
let offline = false;  // every connection cut
const onAsked = new Map();  // a file's name: what to do, once, before answering it
// WebKitGTK 2.54 (Debian 13's) sends a request again when a kept-alive
// connection turns out closed (by the server's idle timeout, or cut here),
// and that second try can crash its page or leave the load unfinished
// (GLib and libsoup assertions, "WebLoaderStrategy.cpp(679)").  For WebKit
// every answer closes its connection, so none is used twice and a cut one
// is always new: the load then fails as it should.
const oneAnswerPerConnection = engine === "webkit";
const server = http.createServer((req, res) => {
  if (oneAnswerPerConnection) res.setHeader("Connection", "close");
  const asked = new URL(req.url, "http://localhost");
  const address = decodeURIComponent(asked.pathname);
  if (address.startsWith("/probe/")) return answerProbe(address, req, res);
  const folder = Object.keys(folders).find((f) => address.startsWith(f));
  const name = address.slice(folder.length);
  const hook = onAsked.get(name);
  onAsked.delete(name);
  hook?.();
  const file = path.join(folders[folder], path.normalize(name === "" ? "index.html" : name));
  const fault = offline ? "drop" : asked.search ? undefined : faults.get(name);
  if (fault === "drop") {
    req.socket.destroy();
    return;
  }
  if (typeof fault === "object") {
    res.writeHead(302, { Location: fault.to });
    res.end();
    return;
  }
  fs.readFile(file, (err, data) => {
    if (err || typeof fault === "number") {
      // Not to be kept: WebKit would keep a 404 given without a word (it
      // may, by HTTP's rules) and load it again on Retry.
      res.writeHead(err ? 404 : fault, { "Cache-Control": "no-store" });
      res.end();
      return;
    }
    // Where the engine takes init scripts from the page itself, and the
    // worker's list then has the hash of the HTML as served.
    if (browser.prelude() !== "") {
      if (path.extname(file) === ".html") data = withPrelude(data);
      if (path.basename(file) === "sw.js") {
        const html = fs.readFileSync(path.join(path.dirname(file), "index.html"));
        const sha = (bytes) => crypto.createHash("sha256").update(bytes).digest("hex");
        data = Buffer.from(data.toString("utf8").replaceAll(sha(html), sha(withPrelude(html))));
      }
    }
    const ending = path.extname(file);
    const packed = host.gzip.includes(ending) && /\bgzip\b/.test(req.headers["accept-encoding"] ?? "");
    const tag = `"${crypto.createHash("sha256").update(data).digest("hex").slice(0, 16)}${packed ? "-gzip" : ""}"`;
    const headers = { ...host.headers, ETag: tag };
    if (host.gzip.includes(ending)) headers.Vary = "Accept-Encoding";
    if ((req.headers["if-none-match"] ?? "").split(",").map((t) => t.trim()).includes(tag)) {
      res.writeHead(304, headers);
      res.end();
      return;
    }
    const body = packed ? zlib.gzipSync(data, { level: host.gzip_level }) : data;
    if (packed) headers["Content-Encoding"] = "gzip";
    served += body.length;
    servedFiles.add(path.basename(file));
    answered.push([path.basename(file), body.length]);
    res.writeHead(200, { ...headers, "Content-Type": fault || host.types[ending] || host.other_type });
    res.end(body);
  });
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));

// The engine's own worker and HTTP cache, apart from the page's: a page,
// a worker that asks for file.txt again ("no-cache") when the page asks
// for it with "?via-worker", and file.txt, which tells whether a request
// for it came with the tag of the copy the HTTP cache holds.
let probeRevalidated = false;
function answerProbe(address, req, res) {
  const [type, body] = {
    "/probe/": ["text/html", "<!doctype html><title>probe</title>"],
    "/probe/sw.js": ["text/javascript", `
      self.addEventListener("install", () => self.skipWaiting());
      self.addEventListener("activate", (event) => event.waitUntil(self.clients.claim()));
      self.addEventListener("fetch", (event) => {
        if (new URL(event.request.url).search === "?via-worker") event.respondWith(fetch("file.txt", { cache: "no-cache" }));
      });`],
    "/probe/file.txt": ["text/plain", "probe"],
  }[address] ?? ["text/plain", null];
  if (body === null) {
    res.writeHead(404);
    return res.end();
  }
  if (req.headers["if-none-match"] === '"probe"') {
    probeRevalidated = true;
    res.writeHead(304, { ETag: '"probe"', "Cache-Control": "no-cache" });
    return res.end();
  }
  res.writeHead(200, { "Content-Type": type, ETag: '"probe"', "Cache-Control": "no-cache" });
  res.end(body);
}

function withPrelude(html) {
  return Buffer.from(html.toString("utf8").replace("<head>", `<head>${browser.prelude()}`));
}
const url = `http://127.0.0.1:${server.address().port}/`;

// A fresh profile (user data folder) per browser, and per context.
// WebKit's processes print what the sound system and D-Bus lack on a
// machine without them: that goes to a file beside the screenshots.
const browserLog = path.join(path.dirname(path.resolve(shotsDir)), `${engine}-browser.log`);
fs.rmSync(browserLog, { force: true });
const browser = await launch(engine, { log: browserLog });
console.log(`engine: ${engine} (${browser.version})`);
if (engine === "webkit") console.log(`${engine}: what its processes print is in ${path.relative(process.cwd(), browserLog)}`);

// ---- The page and its cells.

// A fresh page in its own context, with Date fixed at `clock` seconds past
// midnight; window.marvon_clock_ms moves it.
async function open(clock, options = {}) {
  const context = await browser.newContext({ timezoneId: "UTC", ...options });
  const page = await context.newPage();
  // A file made to fail may be reported as an error of the page too.
  page.on("pageerror", (e) => {
    if (![...faults.keys()].some((name) => e.message.includes(name))) check(false, `page error: ${e.message}`);
  });
  await page.addInitScript((ms) => {
    const RealDate = Date;
    window.marvon_clock_ms = ms;
    class FixedDate extends RealDate {
      constructor(...args) {
        if (args.length === 0) super(window.marvon_clock_ms);
        else super(...args);
      }
      static now() { return window.marvon_clock_ms; }
    }
    window.Date = FixedDate;
  }, clockMs(clock));
  return page;
}

function clockMs(clock) {
  return Date.UTC(2026, 11, 21) + Math.round(Number(clock) * 1000);
}

// Rows and columns from 1, as the board counts them.
async function rowText(page, row) {
  return page.evaluate((y) => marvon_terminal.buffer.active.getLine(y - 1).translateToString(true), row);
}

async function screenDump(page) {
  const none = await page.evaluate(() => ("marvon_terminal" in window ? null
    : `no terminal on the page (${document.readyState}); the failure message: "${document.getElementById("failed_text")?.textContent}"`));
  if (none !== null) return none;
  const rows = [];
  for (let r = 1; r <= 25; ++r) rows.push(await rowText(page, r));
  return rows.map((t, i) => `${String(i + 1).padStart(2)}|${t}`).join("\n");
}

async function waitForText(page, row, text, col, timeout = 30000) {
  try {
    await page.waitForFunction(({ row, text, col }) => {
      const line = window.marvon_terminal?.buffer.active.getLine(row - 1);
      return line && line.translateToString().substr(col - 1, text.length) === text;
    }, { row, text, col }, { timeout, polling: 10 });
    return true;
  } catch (e) {
    check(false, `"${text}" at row ${row}, column ${col} (${e.message})\n${await screenDump(page)}`);
    return false;
  }
}

// Waits until the cursor is at (row, col); returns where it is then, or
// after `timeout` ms, as "row R, column C".
async function waitForCursor(page, row, col, timeout = 30000) {
  const at = () => page.evaluate(() => {
    const buffer = marvon_terminal.buffer.active;
    return [buffer.cursorY + 1, buffer.cursorX + 1];
  });
  try {
    await page.waitForFunction(({ row, col }) => {
      const buffer = window.marvon_terminal?.buffer.active;
      if (!buffer) return false;
      return buffer.cursorY + 1 === row && buffer.cursorX + 1 === col;
    }, { row, col }, { timeout, polling: 10 });
  } catch {}
  const [r, c] = await at();
  return `row ${r}, column ${c}`;
}

const palette = expected.palette;

// The expected cells against the buffer: glyph, and the exact RGB of the
// PC colours where they are given (24-bit colour, as the renderer sends it).
async function checkCells(page, cells, what) {
  const differing = () => page.evaluate(({ cells, palette }) => {
    const buffer = marvon_terminal.buffer.active;
    const out = [];
    for (const e of cells) {
      const cell = buffer.getLine(e.row - 1).getCell(e.col - 1);
      const ch = cell.getChars() === "" ? " " : cell.getChars();
      if (e.ch >= 0 && ch.codePointAt(0) !== e.ch)
        out.push(`(${e.row},${e.col}) glyph ${ch} instead of ${String.fromCodePoint(e.ch)}`);
      if (e.fg >= 0 && !(cell.isFgRGB() && cell.getFgColor() === palette[e.fg]))
        out.push(`(${e.row},${e.col}) foreground ${cell.getFgColor().toString(16)} instead of PC ${e.fg}`);
      if (e.bg >= 0 && !(cell.isBgRGB() && cell.getBgColor() === palette[e.bg]))
        out.push(`(${e.row},${e.col}) background ${cell.getBgColor().toString(16)} instead of PC ${e.bg}`);
    }
    return out;
  }, { cells, palette });
  // The last bytes of a frame may still be on their way to the terminal:
  // the cells are read again until they match, for up to 30 s.
  let wrong = await differing();
  for (const until = Date.now() + 30000; wrong.length > 0 && Date.now() < until;) {
    await new Promise((resolve) => setTimeout(resolve, 10));
    wrong = await differing();
  }
  if (!check(wrong.length === 0, `${what}: ${wrong.length} cells differ\n  ${wrong.slice(0, 20).join("\n  ")}\n${await screenDump(page)}`))
    return false;
  return true;
}

async function gameOverShown(page) {
  try {
    await page.waitForSelector("#over:not([hidden])", { timeout: 30000 });
    return (await page.textContent("#over")).includes("Game over");
  } catch {
    return false;
  }
}

// CPU of the page's renderer process while it waits, from DevTools'
// Performance metrics over `ms` of wall time: all its tasks (TaskDuration)
// and the script among them (ScriptDuration), as shares of the time.
// Chromium alone has them: elsewhere the figure is left out, and the page
// waits as long all the same, so that what follows sees the same times.
async function waitingCpuFigure(name, page, ms) {
  if (browser.features.cdp) figure(name, await waitingCpu(page, ms));
  else await page.waitForTimeout(ms);
}

async function waitingCpu(page, ms) {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const metrics = async () => Object.fromEntries(
    (await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  const before = await metrics();
  await page.waitForTimeout(ms);
  const after = await metrics();
  await cdp.detach();
  const share = (name) => (100 * (after[name] - before[name]) / (ms / 1000)).toFixed(2);
  return `tasks ${share("TaskDuration")} %, script ${share("ScriptDuration")} %`;
}

// Counts the bytes the game writes to the terminal and takes a snapshot of
// the cells after each write, for the spin's frames.
async function recordWrites(page) {
  await page.evaluate(() => {
    const term = marvon_terminal;
    const write = term.write.bind(term);
    window.marvon_writes = [];
    term.write = (data, done) => {
      const entry = { at: performance.now(), bytes: data.length, cells: null };
      window.marvon_writes.push(entry);
      write(data, () => {
        const buffer = term.buffer.active;
        const cells = [];
        for (let y = 0; y < 25; ++y) {
          const line = buffer.getLine(y);
          for (let x = 0; x < 40; ++x) {
            const c = line.getCell(x);
            cells.push([c.getChars() || " ", c.getFgColor(), c.getBgColor()]);
          }
        }
        entry.cells = cells;
        entry.cursor = buffer.cursorY * 40 + buffer.cursorX;
        if (done) done();
      });
    };
  });
}

// The spin's steps from the recorded writes (writes less than 2 ms apart
// belong to one step; the pauses between steps are 4 ms and more): bytes
// sent per step against the least bytes that make its changed cells, taken
// in screen order, each costing its glyph's UTF-8, a 24-bit colour change
// (ESC[38;2;r;g;bm or 48) where its colours differ from the cell written
// before, and the shortest way there where it is not the next cell: CUP,
// CHA, CUF, or the cells in between written again when they stand in the
// current colours.
async function spinFrames(page) {
  const writes = await page.evaluate(() => window.marvon_writes);
  const steps = [];
  for (const w of writes) {
    const last = steps[steps.length - 1];
    if (last && w.at - last.end < 2) {
      last.bytes += w.bytes;
      last.end = w.at;
      last.cells = w.cells;
      last.cursor = w.cursor;
    } else {
      steps.push({ bytes: w.bytes, end: w.at, cells: w.cells, cursor: w.cursor });
    }
  }
  const utf8 = (s) => Buffer.byteLength(s, "utf8");
  const rgb = (v) => `${(v >> 16) & 255};${(v >> 8) & 255};${v & 255}`;
  // The step starts where the last one left the cursor, in the colours of
  // the cell it wrote last (the one before the cursor).
  const least = (before, after, cursor) => {
    let total = 0;
    let at = cursor;  // index of the cell after the last one written
    let fg = at > 0 ? before[at - 1][1] : -1;
    let bg = at > 0 ? before[at - 1][2] : -1;
    for (let i = 0; i < after.length; ++i) {
      const [ch, f, b] = after[i];
      const [ch0, f0, b0] = before[i];
      if (ch === ch0 && b === b0 && (ch === " " || f === f0)) continue;
      const row = Math.floor(i / 40) + 1;
      const col = (i % 40) + 1;
      if (i !== at) {
        const sameRow = at >= 0 && Math.floor(at / 40) + 1 === row && at % 40 < 40;
        const moves = [`\x1b[${row};${col}H`.length];
        if (sameRow) moves.push(`\x1b[${col}G`.length);
        if (sameRow && i > at) moves.push(i === at + 1 ? "\x1b[C".length : `\x1b[${i - at}C`.length);
        if (sameRow && i > at) {
          // Or write the cells in between again, where they stand in the pen.
          let again = 0;
          for (let j = at; j < i && again >= 0; ++j) {
            const [cj, fj, bj] = after[j];
            again = bj === bg && (cj === " " || fj === fg) ? again + utf8(cj) : -1;
          }
          if (again >= 0) moves.push(again);
        }
        total += Math.min(...moves);
      }
      if (ch !== " " && f !== fg) total += `\x1b[38;2;${rgb(f)}m`.length;
      if (b !== bg) total += `\x1b[48;2;${rgb(b)}m`.length;
      if (ch !== " ") fg = f;
      bg = b;
      total += utf8(ch);
      at = i + 1;
    }
    return total;
  };
  // The spin's steps are those that change only the wheel row (row 3);
  // the first one also leaves the stake entry, and is not counted.
  let sent = 0;
  let needed = 0;
  let counted = 0;
  for (let k = 1; k < steps.length; ++k) {
    const before = steps[k - 1].cells;
    const after = steps[k].cells;
    if (!before || !after) continue;
    let onlyWheel = true;
    let changed = false;
    for (let i = 0; i < after.length; ++i) {
      if (after[i].join() === before[i].join()) continue;
      changed = true;
      if (Math.floor(i / 40) !== 2) onlyWheel = false;
    }
    if (!changed || !onlyWheel) continue;
    sent += steps[k].bytes;
    needed += least(before, after, steps[k - 1].cursor);
    ++counted;
  }
  return { counted, sent, needed };
}

// ---- The scenarios.

// What the live region says: at the title, at each prompt (after the
// stake the one before took), at the end of the first turn at each clock
// (stakes 1 to 6 on 45 to 1: the winner 1 pays 6 and the other 15 are
// lost; the winner 20 pays 40 and 19 are lost), and at the end of the game.
const titleSaid = "MARVON. Press the space bar.";
const promptSaid = (label, before = null) => `${before ? `${before[0]} on ${before[1]}. ` : ""}How much on ${label}`;
const spinEndSaid = {
  "45296.25": "Winning number 1. Lost 9. Losing -9. Press the space bar.",
  "61234.5": "Winning number 20. Won 21. Winning 21. Press the space bar.",
};
const gameOverSaid = "Game over. Winning 21.";

// Waits until the live region says `text`; false (and a failure) if it
// says something else for 30 s.
async function liveRegionSays(page, text, what) {
  const said = await page.waitForFunction((text) => document.getElementById("said").textContent === text,
    text, { timeout: 30000, polling: 10 }).then(() => null, () => page.textContent("#said"));
  return check(said === null, `${what}: the live region says "${said}", not "${text}"`);
}

const stakes = [1, 2, 3, 4, 5, 6];  // on 45, 20, 10, 5, 2, 1
const labels = [45, 20, 10, 5, 2, 1];
const prompt = (label) => `[How much on ${label}] `;

async function toBoard(page) {
  if (!(await waitForText(page, 24, "[ Press Space Bar ]", 10))) return false;
  await liveRegionSays(page, titleSaid, "the title");
  // On a touch screen the terminal has the focus once the board is tapped.
  await page.evaluate(() => marvon_terminal.focus());
  await page.keyboard.press("Space");
  return waitForText(page, 17, prompt(45), 10);
}

// A first turn with the stakes 1 to 6, the 45 typed with edits; checked
// cell for cell against the clock's expected screen.
async function firstTurn(page, clock, { edit = false, measure = false } = {}) {
  for (let i = 0; i < 6; ++i) {
    if (!(await waitForText(page, 17, prompt(labels[i]), 10))) return false;
    await liveRegionSays(page, promptSaid(labels[i], i > 0 ? [stakes[i - 1], labels[i - 1]] : null), `the prompt for ${labels[i]}`);
    if (i === 0 && edit) {
      // 7, Esc (a lone Esc: the reply is cleared), then 21, Left, Left,
      // Delete: the 2 goes, the 1 stays.
      await page.keyboard.type("7");
      await waitForText(page, 17, prompt(45) + "7", 10);
      await page.keyboard.press("Escape");
      await waitForText(page, 17, prompt(45) + " ", 10);
      await page.keyboard.type("21");
      await page.keyboard.press("ArrowLeft");
      await page.keyboard.press("ArrowLeft");
      await page.keyboard.press("Delete");
      await waitForText(page, 17, prompt(45) + "1 ", 10);
      // The edit is drawn with the cursor hidden, and the cursor is placed
      // when the next key is awaited, possibly in a later write.
      const cursor = await waitForCursor(page, 17, 27);
      check(cursor === "row 17, column 27", `the cursor after the edit is at ${cursor}, not row 17, column 27`);
    } else {
      await page.keyboard.type(String(stakes[i]));
    }
    if (i === 5 && measure) {
      await recordWrites(page);
      // What the live region says from the last Enter to the end of the spin.
      await page.evaluate(() => {
        window.marvon_said = [];
        new MutationObserver(() => window.marvon_said.push(document.getElementById("said").textContent))
          .observe(document.getElementById("said"), { childList: true, characterData: true, subtree: true });
      });
    }
    await page.keyboard.press("Enter");
  }
  if (!(await waitForText(page, 24, "[Press Space Bar]", 10))) return false;
  const turn = expected.turns[clock];
  const ok = await checkCells(page, turn.cells, `the first turn at clock ${clock}`);
  const status = (await rowText(page, 21)).substr(11, 14).trim();
  console.log(`clock ${clock}: winner ${turn.winner}, total ${turn.total}, status "${status}"`);
  // The live region: the winning number, the turn's result and the status
  // line in words, and (where it was followed) from the last Enter on only
  // the last stake: nothing during the spin.
  await liveRegionSays(page, spinEndSaid[clock], `the end of the spin at clock ${clock}`);
  if (measure) {
    const during = (await page.evaluate(() => window.marvon_said)).join(" | ");
    check(during === `6 on 1. | ${spinEndSaid[clock]}`, `the live region from the last Enter said: ${during}`);
  }
  return ok;
}

const startedAt = Date.now();

// What the engine has, asked of the page's own origin: a service worker.
// Without one, or without touch or DevTools, the tests that need it say so
// and check the fallback instead.
const has = {};
{
  const page = await (await browser.newContext()).newPage();
  await page.goto(`${url}LICENSE-DejaVu.txt`);
  has.serviceWorkerWhyNot = await page.evaluate(async () => (!navigator.serviceWorker ? "no navigator.serviceWorker"
    : navigator.serviceWorker.register("sw.js").then(() => null, (e) => `${e.name}: ${e.message}`)));
  has.serviceWorker = has.serviceWorkerWhyNot === null;
  await page.context().close();
  if (!has.serviceWorker)
    console.log(`${engine}: no service worker on ${url} (${has.serviceWorkerWhyNot}); offline play is not tested, the page's play without one is`);
  if (!browser.features.touch)
    console.log(`${engine}: no touch emulation; the touch sizes are played from the keyboard with a fine pointer, the buttons it shows touched with a touch pointer`);
  const why = (feature) => (browser.lacking[feature] ? ` (${browser.lacking[feature]})` : "");
  if (!browser.features.offline) console.log(`${engine}: no offline mode${why("offline")}; offline is the server cutting every connection`);
  if (!browser.features.orientation)
    console.log(`${engine}: no screen orientation with the window's size${why("orientation")}; the layouts' orientation is checked from the window's shape`);
  if (oneAnswerPerConnection) console.log(`${engine}: one answer per connection; no connection is kept alive`);
  if (!browser.features.cdp)
    console.log(`${engine}: no DevTools; the CPU figures, the slowed load's tasks and the seams at device scales are Chromium's alone`);
}

// The window's shape as the page's layout reads it: portrait and landscape
// phones, with touch where the engine has it, match the orientation media
// queries the page is laid out by, with or without the engine's own
// orientation command.
for (const [width, height, orientation] of [[390, 844, "portrait"], [844, 390, "landscape"]]) {
  const touch = browser.features.touch;
  const page = await (await browser.newContext({ viewport: { width, height }, hasTouch: touch, isMobile: touch })).newPage();
  await page.goto(`${url}LICENSE-DejaVu.txt`);
  const seen = await page.evaluate(() => ({
    orientation: matchMedia("(orientation: landscape)").matches ? "landscape" : "portrait",
    coarse: matchMedia("(pointer: coarse)").matches,
  }));
  check(seen.orientation === orientation && seen.coarse === touch,
    `at ${width} x ${height}${touch ? " (touch)" : ""} the page sees ${seen.orientation}, ${seen.coarse ? "a coarse" : "a fine"} pointer`);
  await page.context().close();
}

// 0. What DevTools counts on a page that does nothing, to read the others by.
if (browser.features.cdp) {
  const page = await (await browser.newContext()).newPage();
  await page.goto(`${url}LICENSE-DejaVu.txt`);
  figure("CPU of an idle page (a text file)", await waitingCpu(page, 3000));
  await page.context().close();
}

// 1. Title, the first prompt, an edited stake, a turn, and the figures.
{
  const page = await open("45296.25", { viewport: { width: 800, height: 700 } });
  // Five loads: the first one is cold (no service worker yet, which then
  // takes every file); the others come from its cache.
  served = 0;
  servedFiles = new Set();
  const times = await titleTimes(page, url, 5, async (load) => {
    if (load === 0) {
      let total = 0;
      for (const name of [...servedFiles].sort()) {
        const gz = zlib.gzipSync(fs.readFileSync(path.join(pageDir, name)), { level: 9 }).length;
        total += gz;
        figure(`  ${name} (gzip -9)`, `${gz} bytes`);
      }
      figure("first load, each file gzip -9, summed", `${total} bytes`);
    } else {
      figure(`repeat visit ${load}: bytes from the network`, `${served} bytes${servedFiles.size ? ` (${[...servedFiles].join(" ")})` : ""}`);
    }
    served = 0;
    servedFiles = new Set();
  });
  figure("time to the title, cold (first load)", `${times[0].toFixed(0)} ms`);
  const warm = times.slice(1).sort((a, b) => a - b);
  figure("time to the title, warm (median of 4 loads)", `${median(warm).toFixed(0)} ms (${warm[0].toFixed(0)} to ${warm[3].toFixed(0)})`);
  check(await page.evaluate(() => window.marvon_renderer) === "canvas", "the canvas painter draws the board");
  check(await page.title() === "MARVON", "the page's title");
  await page.waitForTimeout(300);
  await page.screenshot({ path: path.join(shotDir, "web_title.png") });
  const box = await page.evaluate(() => {
    const r = document.getElementById("board").getBoundingClientRect();
    return { left: r.left, right: r.right, bottom: r.bottom };
  });
  check(box.left >= 0 && box.right <= 800 && box.bottom <= 700,
    `the board (${JSON.stringify(box)}) is not all in the 800 x 700 window`);
  figure("board on the desktop (window 800 x 700)", `${(box.right - box.left).toFixed(1)} px wide, ${box.bottom.toFixed(1)} px high`);
  await waitingCpuFigure("CPU while waiting at the title", page, 3000);

  if (await toBoard(page)) {
    await waitForText(page, 24, "Enter a negative number to quit", 4);
    await checkCells(page, expected.first_prompt, "the first prompt");
    await waitingCpuFigure("CPU while waiting at a stake prompt", page, 3000);
    if (await firstTurn(page, "45296.25", { edit: true, measure: true })) {
      await page.screenshot({ path: path.join(shotDir, "web_board.png") });
      const f = await spinFrames(page);
      check(f.counted > 10, `only ${f.counted} spin steps were seen`);
      figure("spin steps measured", f.counted);
      figure("spin bytes per step (sent / least)",
        `${(f.sent / f.counted).toFixed(1)} / ${(f.needed / f.counted).toFixed(1)} = ${(f.sent / f.needed).toFixed(3)}`);
    }
  }
  await page.context().close();
}

// 1b. One download per file on a first visit: the page's own load, in a
// fresh context without service workers, against a whole first visit
// with the worker installed and in charge.  The install takes what the
// page's load has already, so the visit transfers no file twice, and at
// most 10 % more than the page's own load (the icons and the font's
// licence are taken only when asked for).  Firefox keeps its HTTP cache
// for this, in a browser of its own.
if (has.serviceWorker) {
  const cached = engine === "firefox" ? await launch(engine, { httpCache: true }) : browser;
  // Whether the engine's workers see what its pages put in the HTTP cache.
  {
    const context = await cached.newContext();
    const page = await context.newPage();
    probeRevalidated = false;
    await page.goto(`${url}probe/`);
    await page.evaluate(async () => {
      await fetch("file.txt");
      await navigator.serviceWorker.register("sw.js");
      await navigator.serviceWorker.ready;
      if (!navigator.serviceWorker.controller)
        await new Promise((done) => navigator.serviceWorker.addEventListener("controllerchange", done, { once: true }));
      await fetch("file.txt?via-worker");
    });
    await context.close();
  }
  const shared = probeRevalidated;
  if (!shared)
    console.log(`${engine}: a service worker's request here does not revalidate what the page's load put in the HTTP cache; the first visit's figures are printed, not checked`);
  const visit = async (worker) => {
    const context = await cached.newContext({ viewport: { width: 800, height: 700 } });
    const page = await context.newPage();
    if (!worker) await page.addInitScript(() => { delete Navigator.prototype.serviceWorker; });
    answered = [];
    await page.goto(url);
    await waitForText(page, 24, "[ Press Space Bar ]", 10);
    if (worker) await serviceWorkerInCharge(page);
    await page.waitForLoadState("networkidle");
    const files = answered;
    await context.close();
    return files;
  };
  const bytes = (files) => files.reduce((sum, [, n]) => sum + n, 0);
  const own = await visit(false);
  const whole = await visit(true);
  const twice = [...new Set(whole.map(([name]) => name).filter((name, i, all) => all.indexOf(name) !== i))];
  figure("first visit, the page's own load (no worker)", `${bytes(own)} bytes, ${own.length} files`);
  figure("first visit, all (the worker installed)",
    `${bytes(whole)} bytes, ${whole.length} files (${(bytes(whole) / bytes(own)).toFixed(3)} of the page's own)`);
  if (shared) {
    check(twice.length === 0, `the first visit downloaded more than once: ${twice.join(", ")}`);
    check(bytes(whole) <= 1.1 * bytes(own), `the first visit's transfer is ${bytes(whole)} bytes, over 110 % of the page's own ${bytes(own)}`);
  }
  if (cached !== browser) await cached.close();
}

// 1a. The main thread on a 4 times slower CPU, in a fresh browser (no
// service worker, nothing cached): the longest task from the first paint to
// the first key, the longest of the whole load, and how far the page moved
// while it loaded (the layout shifts' sum).  DevTools slows the CPU, so
// Chromium alone.
if (browser.features.cdp) {
  const page = await open("45296.25", { viewport: { width: 412, height: 915 }, hasTouch: true, isMobile: true, deviceScaleFactor: 2 });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Emulation.setCPUThrottlingRate", { rate: 4 });
  await page.addInitScript(() => {
    window.marvon_tasks = [];
    window.marvon_shifted = 0;
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) window.marvon_tasks.push([e.startTime, e.duration]);
    }).observe({ type: "longtask", buffered: true });
    new PerformanceObserver((list) => {
      for (const e of list.getEntries()) if (!e.hadRecentInput) window.marvon_shifted += e.value;
    }).observe({ type: "layout-shift", buffered: true });
  });
  await page.goto(url);
  if (await waitForText(page, 24, "[ Press Space Bar ]", 10)) {
    await page.waitForTimeout(1000);
    const key = await page.evaluate(() => performance.now());
    await page.tap('#keys button[aria-label="Space"]');
    await waitForText(page, 17, prompt(45), 10);
    const [tasks, painted, shifted] = await page.evaluate(() =>
      [window.marvon_tasks, performance.getEntriesByName("first-paint")[0]?.startTime ?? 0, window.marvon_shifted]);
    const longest = (list) => Math.max(0, ...list.map(([, d]) => d)).toFixed(0);
    figure("longest task, first paint to first key (4x CPU)", `${longest(tasks.filter(([t]) => t >= painted && t < key))} ms`);
    figure("longest task of the load (4x CPU)", `${longest(tasks)} ms (${tasks.length} tasks over 50 ms)`);
    figure("layout shift of the load, 412 x 915 (touch)", shifted.toFixed(3));
  }
  await page.context().close();
}

// 2. The other clock, the quit and the play-again offer; the new run takes
// the clock again (moved to the first clock, so its turn is known).
{
  const page = await open("61234.5", { viewport: { width: 800, height: 700 } });
  await page.goto(url);
  if (await toBoard(page) && await firstTurn(page, "61234.5")) {
    await page.keyboard.press("Space");
    await waitForText(page, 17, prompt(45), 10);
    await page.keyboard.type("-1");
    await page.keyboard.press("Enter");
    check(await gameOverShown(page), "game over after the quit");
    await liveRegionSays(page, gameOverSaid, "the end of the game");
    const again = await page.$("#again");
    check(again && await again.isVisible(), "the play-again button");
    await page.evaluate((ms) => { window.marvon_clock_ms = ms; }, clockMs("45296.25"));
    await again.click();
    check(await page.isHidden("#over"), "the game-over note goes with a new run");
    if (await toBoard(page)) await firstTurn(page, "45296.25");
  }
  await page.context().close();
}

// 3. A stake of 1E39: the Overflow report on rows 19 and 20, the key wait on
// row 22; a key typed before it does not end it, a new one does.  Then
// every code page 437 glyph, in the shipped font.
{
  const page = await open("45296.25", { viewport: { width: 800, height: 700 } });
  await page.goto(url);
  if (await toBoard(page)) {
    await page.keyboard.type("1E39");
    await page.keyboard.press("Enter");
    await page.keyboard.type("x");
    if (await waitForText(page, 22, "Hit any key to return to system", 1)) {
      const report = (await rowText(page, 19)) + (await rowText(page, 20)).substr(0, 8);
      check(/^Overflow in module MARVON {3}at address [0-9A-F]{4}:[0-9A-F]{4}$/.test(report),
        `the report reads "${report}"`);
      const said = await page.textContent("#said");
      check(/^Overflow in module MARVON at address [0-9A-F]{4}:[0-9A-F]{4}\. Hit any key to return to system\.$/.test(said),
        `the live region says "${said}" at the report`);
      await checkCells(page, [
        { row: 19, col: 1, ch: -1, fg: 10, bg: 1 },
        { row: 19, col: 13, ch: -1, fg: 9, bg: 1 },
        { row: 18, col: 1, ch: 0x2502, fg: 10, bg: 1 },
      ], "the report's colours");
      await waitingCpuFigure("CPU while waiting at the report's key wait", page, 1500);
      check(await page.isHidden("#over"), "a key typed before the key wait ended it");
      await page.keyboard.press("k");
      check(await gameOverShown(page), "game over after the report");
    }
  }
  // The 256 glyphs through the page's terminal: one column each, as given.
  const glyphs = expected.glyphs.map((u) => String.fromCodePoint(u));
  const shown = await page.evaluate(async (glyphs) => {
    const term = marvon_terminal;
    term.reset();
    let text = "";
    for (let i = 0; i < 256; ++i) text += (i % 32 === 0 && i ? "\r\n" : "") + glyphs[i];
    await new Promise((done) => term.write(text, done));
    const out = [];
    for (let i = 0; i < 256; ++i) {
      const cell = term.buffer.active.getLine(Math.floor(i / 32)).getCell(i % 32);
      out.push([cell.getChars() || " ", cell.getWidth()]);
    }
    return out;
  }, glyphs);
  const wrong = shown.map(([ch, w], i) => (ch === glyphs[i] && w === 1 ? null : i)).filter((i) => i !== null);
  check(wrong.length === 0, `glyphs not shown one column wide as given: ${wrong.join(" ")}`);
  await page.context().close();
}

// The font covers every glyph: its cmap holds each code point (the blank
// of code 0 is the space), and every character of the page's own text, the
// key labels of both kinds of pointer included.
{
  const woff2 = fs.readFileSync(path.join(pageDir, "marvon-mono.woff2"));
  const covered = fontCodePoints(woff2Cmap(woff2), 0);
  const missing = expected.glyphs.filter((u) => !covered.has(u));
  check(missing.length === 0, `the shipped font lacks ${missing.map((u) => "U+" + u.toString(16)).join(" ")}`);
  const page = await open("45296.25", { viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true });
  await page.goto(url);
  await waitForText(page, 24, "[ Press Space Bar ]", 10);
  const text = await page.evaluate(() => {
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT, (node) =>
      (["SCRIPT", "STYLE", "NOSCRIPT"].includes(node.parentElement.tagName) ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT));
    let all = "";
    while (walker.nextNode()) all += walker.currentNode.data;
    return all;
  });
  const points = [...new Set([...text.replace(/\s/g, "")].map((c) => c.codePointAt(0)))];
  check(points.length > 30, `the page's text has ${points.length} characters: "${text}"`);
  const unlabelled = points.filter((u) => !covered.has(u));
  check(unlabelled.length === 0, `the page's text needs ${unlabelled.map((u) => `${String.fromCodePoint(u)} U+${u.toString(16)}`).join(", ")}, not in the shipped font`);
  await page.context().close();
}

// 4. A phone: 390 x 844 with touch.  The board fits the width and a stake
// typed with the on-screen keys (123, Backspace, Enter) shows in its box.
// The audio is woken only in the events iOS takes as the user's activation
// for sound (the end of a touch, a click, a key).  The media queries are an
// old Safari's, with addListener and no addEventListener.
if (browser.features.touch) {
  const page = await open("45296.25", {
    viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, deviceScaleFactor: 2,
  });
  await page.addInitScript(() => {
    window.marvon_audio_woken_in = [];
    const Real = window.AudioContext;
    window.AudioContext = class extends Real {
      constructor(...args) {
        super(...args);
        window.marvon_audio_woken_in.push(window.event?.type);
      }
      resume() {
        window.marvon_audio_woken_in.push(window.event?.type);
        return super.resume();
      }
    };
    Object.defineProperty(MediaQueryList.prototype, "addEventListener", { value: undefined });
  });
  await page.goto(url);
  if (await waitForText(page, 24, "[ Press Space Bar ]", 10)) {
    // The board is fitted to the window once the font is in: wait for it.
    const fitted = () => {
      const w = document.getElementById("board").getBoundingClientRect().width;
      return w <= 390 && w >= 390 * 0.9;
    };
    await page.waitForFunction(fitted, null, { timeout: 30000 }).catch(() => {});
    const width = await page.evaluate(() => document.getElementById("board").getBoundingClientRect().width);
    check(width <= 390 && width >= 390 * 0.9, `the board is ${width} px wide in a 390 px window`);
    figure("board width on the phone (window 390 px)", `${width.toFixed(1)} px`);
    check(await page.isVisible("#keys"), "the touch keys on the phone");
    await page.tap('#keys button[aria-label="Space"]');
    await waitForText(page, 17, prompt(45), 10);
    const woken = await page.evaluate(() => window.marvon_audio_woken_in);
    check(woken.length > 0 && woken.every((type) => ["pointerup", "touchend", "click", "keydown"].includes(type)),
      `a tap woke the audio in: ${woken.join(" ") || "no event"}`);
    await page.tap('#keys button[data-key="1"]');
    await page.tap('#keys button[data-key="2"]');
    await page.tap('#keys button[data-key="3"]');
    await page.tap('#keys button[aria-label="Backspace"]');
    await waitForText(page, 17, prompt(45) + "12 ", 10);
    await page.tap('#keys button[aria-label="Enter"]');
    await waitForText(page, 6, " 12 ", 8);
    await waitForText(page, 17, prompt(20), 10);
    await page.screenshot({ path: path.join(shotDir, "web_phone.png") });
  }
  await page.context().close();
}

// ---- The touch keys: at 390 x 844 and 844 x 390, a stake typed and
// edited with the on-screen keys, each step as the same key does on a
// keyboard; the board and the keys in the window; no key and no "Play
// again" gives the focus to the terminal (which would bring up the phone's
// keyboard).  Each step: the touch key, the keyboard key, the reply after
// it, the cursor's column and the cursor as the board shows it (an
// underline while typing overwrites, the lower half of the cell while it
// inserts).
const editSteps = [
  ['[data-key="1"]', "1", "1", 28, "underline"], ['[data-key="2"]', "2", "12", 29, "underline"],
  ['[data-key="3"]', "3", "123", 30, "underline"], ['[aria-label="Left"]', "ArrowLeft", "123", 29, "underline"],
  ['[aria-label="Left"]', "ArrowLeft", "123", 28, "underline"], ['[aria-label="Del"]', "Delete", "13", 28, "underline"],
  ['[aria-label="Home"]', "Home", "13", 27, "underline"], ['[aria-label="Right"]', "ArrowRight", "13", 28, "underline"],
  ['[aria-label="Ins"]', "Insert", "13", 28, "block"], ['[data-key="9"]', "9", "193", 29, "block"],
  ['[aria-label="End"]', "End", "193", 30, "underline"], ['[aria-label="Esc"]', "Escape", "", 27, "underline"],
];

// The cursor as the board's canvas shows it at (row, col), in the colour
// of the cell's bottom left pixel, which must stand out from the cell's
// background (3:1 at least, WCAG's ratio for a focus mark): "underline"
// when the cell's bottom lines are that colour, at least 2 CSS px and 1/8
// of the cell high, and the rest of its lower half mostly not; "block"
// when at least half its lower half is that colour and its upper half
// mostly not; "none" otherwise.  The cursor may come a write after the cells:
// the canvas is read until it shows `shape` (for up to 30 s), and what it
// shows then is returned.
async function cursorSeen(page, row, col, shape) {
  const seen = ({ row, col, want }) => {
    const canvas = document.querySelector("#board canvas");
    const g = canvas.getContext("2d");
    const x0 = Math.round((col - 1) * canvas.width / 40), x1 = Math.round(col * canvas.width / 40);
    const y0 = Math.round((row - 1) * canvas.height / 25), y1 = Math.round(row * canvas.height / 25);
    const wide = x1 - x0, high = y1 - y0;
    const data = g.getImageData(x0, y0, wide, high).data;
    const rgb = (x, y) => { const i = 4 * (y * wide + x); return (data[i] << 16) | (data[i + 1] << 8) | data[i + 2]; };
    const luminance = (c) => {
      const f = (v) => (v / 255 <= 0.04045 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4);
      return 0.2126 * f((c >> 16) & 255) + 0.7152 * f((c >> 8) & 255) + 0.0722 * f(c & 255);
    };
    const bg = Math.max(0, marvon_terminal.buffer.active.getLine(row - 1).getCell(col - 1).getBgColor());
    const colour = rgb(0, high - 1);
    const [a, b] = [luminance(colour), luminance(bg)];
    let got = "none";
    if ((Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05) >= 3) {
      // A pixel counts as the cursor's when it is nearer its colour than
      // the background's (a glyph's smoothed edges go either way).
      const distance = (p, q) => Math.abs((p >> 16) - (q >> 16)) + Math.abs(((p >> 8) & 255) - ((q >> 8) & 255)) +
        Math.abs((p & 255) - (q & 255));
      const share = (from, to) => {
        let n = 0;
        for (let y = from; y < to; ++y) for (let x = 0; x < wide; ++x) n += distance(rgb(x, y), colour) < distance(rgb(x, y), bg);
        return to > from ? n / ((to - from) * wide) : 0;
      };
      let band = 0;
      while (band < high && share(high - 1 - band, high - band) === 1) ++band;
      const need = Math.max(2 * devicePixelRatio, high / 8);
      const upper = share(0, Math.floor(high / 2));
      const lower = share(Math.ceil(high / 2), Math.max(Math.ceil(high / 2), high - Math.ceil(need)));
      if (upper < 0.45 && lower >= 0.5) got = "block";
      else if (band >= need - 0.01 && band < high / 2 && upper < 0.45 && lower < 0.45) got = "underline";
    }
    return want === null || got === want ? got : false;
  };
  await page.waitForFunction(seen, { row, col, want: shape }, { timeout: 30000, polling: 10 }).catch(() => {});
  return page.evaluate(seen, { row, col, want: null });
}

async function editStake(page, how) {
  for (const [button, key, reply, col, shape] of editSteps) {
    if (how === "touch") await page.tap(`#keys button${button}`);
    else await page.keyboard.press(key);
    if (!(await waitForText(page, 17, (prompt(45) + reply).padEnd(20), 10))) return false;
    const cursor = await waitForCursor(page, 17, col);
    if (!check(cursor === `row 17, column ${col}`, `${how} ${key}: the cursor is at ${cursor}, not column ${col}`)) return false;
    const seen = await cursorSeen(page, 17, col, shape);
    if (!check(seen === shape, `${how} ${key}: the board shows ${seen} at column ${col}, not ${shape}`)) return false;
  }
  return true;
}

async function outside(page) {
  return page.evaluate(() => {
    const out = [];
    for (const e of [document.getElementById("board"), ...document.querySelectorAll("#keys button")]) {
      const r = e.getBoundingClientRect();
      if (r.left < 0 || r.top < 0 || r.right > window.innerWidth + 0.5 || r.bottom > window.innerHeight + 0.5)
        out.push(`${e.getAttribute("aria-label") || e.textContent || e.className} ${JSON.stringify(r)}`);
    }
    return out;
  });
}

const terminalFocused = (page) => page.evaluate(() => document.activeElement?.classList.contains("typing"));

for (const [width, height] of browser.features.touch ? [[390, 844], [844, 390]] : []) {
  const page = await open("45296.25", {
    viewport: { width, height }, hasTouch: true, isMobile: true, deviceScaleFactor: 2,
  });
  await page.goto(url);
  const what = `${width} x ${height}`;
  if (await waitForText(page, 24, "[ Press Space Bar ]", 10)) {
    check(await page.isVisible("#keys"), `the touch keys at ${what}`);
    const off = await outside(page);
    check(off.length === 0, `at ${what}, outside the window: ${off.join(", ")}`);
    const box = await page.evaluate(() => document.getElementById("board").getBoundingClientRect().toJSON());
    figure(`board at ${what} (touch)`, `${box.width.toFixed(1)} x ${box.height.toFixed(1)} px`);
    await page.tap('#keys button[aria-label="Space"]');
    if (await waitForText(page, 17, prompt(45), 10)) {
      await editStake(page, "touch");
      check(!(await terminalFocused(page)), `at ${what}, a touch key gave the terminal the focus`);
      // The same steps from a keyboard, once the terminal has the focus (a
      // tap on the board).
      await page.evaluate(() => marvon_terminal.focus());
      await editStake(page, "keyboard");
      await page.evaluate(() => document.activeElement.blur());
      // Ctrl+T shows the key-label line on row 25, and again hides it.
      await page.tap('#keys button[aria-label="Ctrl+T"]');
      await page.waitForFunction(() => marvon_terminal.buffer.active.getLine(24).translateToString(true).trim() !== "",
        null, { timeout: 30000 }).catch(() => check(false, `at ${what}, Ctrl+T showed no key-label line`));
      await page.tap('#keys button[aria-label="Ctrl+T"]');
      for (const k of ['[data-key="-"]', '[data-key="1"]', '[aria-label="Enter"]']) await page.tap(`#keys button${k}`);
      if (check(await gameOverShown(page), `game over after the quit at ${what}`)) {
        await page.tap("#again");
        await waitForText(page, 24, "[ Press Space Bar ]", 10);
        check(!(await terminalFocused(page)), `at ${what}, "Play again" gave the terminal the focus`);
      }
    }
  }
  await page.context().close();
}

// Without touch emulation, the phone's sizes as a small window with a
// fine pointer (as narrow as the engine's window gets): the touch keys
// hidden, Ctrl+T and Sound shown, all in the window, the stake edited from
// the keyboard with the cursor's shape on the board, Ctrl+T and "Play
// again" touched with a touch pointer.
for (const [width, height] of browser.features.touch ? [] : [[390, 844], [844, 390]]) {
  const page = await open("45296.25", { viewport: { width, height } });
  await page.goto(url);
  const size = await page.viewportSize();
  const what = `${size.width} x ${size.height}`;
  if (size.width !== width || size.height !== height) console.log(`${engine}: a window of ${what} for ${width} x ${height}`);
  if (await waitForText(page, 24, "[ Press Space Bar ]", 10)) {
    check(await page.isHidden('#keys button[aria-label="Space"]') && await page.isVisible('#keys button[aria-label="Ctrl+T"]'),
      `at ${what} with a fine pointer, the touch keys show, or Ctrl+T does not`);
    const off = await outside(page);
    check(off.length === 0, `at ${what}, outside the window: ${off.join(", ")}`);
    const box = await page.evaluate(() => document.getElementById("board").getBoundingClientRect().toJSON());
    figure(`board at ${what} (no touch)`, `${box.width.toFixed(1)} x ${box.height.toFixed(1)} px`);
    await page.evaluate(() => marvon_terminal.focus());
    await page.keyboard.press("Space");
    if (await waitForText(page, 17, prompt(45), 10)) {
      await editStake(page, "keyboard");
      await page.tap('#keys button[aria-label="Ctrl+T"]');
      await page.waitForFunction(() => marvon_terminal.buffer.active.getLine(24).translateToString(true).trim() !== "",
        null, { timeout: 30000 }).catch(() => check(false, `at ${what}, a touch on Ctrl+T showed no key-label line`));
      await page.keyboard.type("-1");
      await page.keyboard.press("Enter");
      if (check(await gameOverShown(page), `game over after the quit at ${what}`)) {
        await page.tap("#again");
        await waitForText(page, 24, "[ Press Space Bar ]", 10);
      }
    }
  }
  await page.context().close();
}

// ---- The layout at thirteen window sizes, with touch on the phone and
// tablet sizes (from a folded phone's 280 x 653 to 1024 x 768) and without
// on the desktop's (640 x 360 is 1280 x 720 at 200 % zoom): the board, the
// keys where shown, "Game over." and "Play again" all inside the window
// with nothing to scroll; every button at least 44 x 44 CSS px; the
// board's box the same from the first frame on (no jump); the font at
// least 11 px, and 13 px on a landscape phone and 15 px on a portrait one;
// the cursor an underline of at least 2 CSS px at the first prompt; the
// board's canvas all black under "Game over.".  A screenshot of each size
// at its first prompt and at the end.
const layoutSizes = [
  // width, height, touch, pixel ratio, least font size in px
  [280, 653, true, 3, 11], [320, 568, true, 3, 11], [360, 640, true, 3, 11], [390, 844, true, 3, 15],
  [412, 915, true, 3, 11], [568, 320, true, 3, 11], [640, 360, false, 2, 11], [844, 390, true, 3, 13],
  [915, 412, true, 3, 11], [768, 1024, true, 2, 11], [1024, 768, true, 2, 11], [1280, 720, false, 1, 11],
  [1920, 1080, false, 1, 11],
];

// The canvas's pixels that are not black, as "x,y #rrggbb" (the first
// five) and their count.
const litPixels = (page) => page.evaluate(() => {
  const canvas = document.querySelector("#board canvas");
  const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
  const lit = [];
  let n = 0;
  for (let i = 0; i < data.length; i += 4) {
    if (data[i] === 0 && data[i + 1] === 0 && data[i + 2] === 0) continue;
    if (++n <= 5) lit.push(`${(i / 4) % canvas.width},${Math.floor(i / 4 / canvas.width)} #${[0, 1, 2].map((k) => data[i + k].toString(16).padStart(2, "0")).join("")}`);
  }
  return { n, lit };
});

// What of the page lies outside the window, which button is smaller than
// 44 x 44, and what scrolls: the shown ones among `selectors` (the hidden
// keys have no box).
function layoutFaults(page, selectors) {
  return page.evaluate((selectors) => {
    const out = [];
    const name = (e) => e.getAttribute("aria-label") || e.textContent.trim() || `#${e.id}`;
    for (const e of selectors.flatMap((s) => [...document.querySelectorAll(s)])) {
      const r = e.getBoundingClientRect();
      if (r.width === 0 && r.height === 0) continue;
      if (r.left < -0.5 || r.top < -0.5 || r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5)
        out.push(`${name(e)} outside the window at ${r.left.toFixed(1)},${r.top.toFixed(1)} to ${r.right.toFixed(1)},${r.bottom.toFixed(1)}`);
      if (e.tagName === "BUTTON" && (r.width < 44 || r.height < 44))
        out.push(`${name(e)} is ${r.width.toFixed(1)} x ${r.height.toFixed(1)} px`);
    }
    const doc = document.scrollingElement;
    if (doc.scrollWidth > innerWidth || doc.scrollHeight > innerHeight)
      out.push(`the page scrolls: ${doc.scrollWidth} x ${doc.scrollHeight} in ${innerWidth} x ${innerHeight}`);
    return out;
  }, selectors);
}

const boardBox = (page) => page.evaluate(() => {
  const r = document.getElementById("board").getBoundingClientRect();
  return [r.left, r.top, r.width, r.height].map((v) => v.toFixed(2)).join(" ");
});

let smallestTarget = Infinity;
for (const [width, height, touchSize, ratio, leastFont] of layoutSizes) {
  // Without touch emulation, the touch sizes with a fine pointer.
  const touch = touchSize && browser.features.touch;
  const what = `${width} x ${height}${touch ? " (touch)" : ""}`;
  const page = await open("45296.25", {
    viewport: { width, height }, hasTouch: touch, isMobile: touch, deviceScaleFactor: ratio,
  });
  // The board's box in the first frame that has it.
  await page.addInitScript(() => {
    const first = () => {
      const board = document.getElementById("board");
      if (!board) return requestAnimationFrame(first);
      const r = board.getBoundingClientRect();
      window.marvon_first_box = [r.left, r.top, r.width, r.height].map((v) => v.toFixed(2)).join(" ");
    };
    requestAnimationFrame(first);
  });
  await page.goto(url);
  const size = await page.viewportSize();
  if (size.width !== width || size.height !== height) console.log(`${engine}: a window of ${size.width} x ${size.height} for ${what}`);
  const press = (button, key) => (touch ? page.tap(`#keys button${button}`) : page.keyboard.press(key));
  if (await waitForText(page, 24, "[ Press Space Bar ]", 10)) {
    await page.waitForLoadState("load");
    const faults = await layoutFaults(page, ["#board", "#keys button"]);
    check(faults.length === 0, `at ${what}: ${faults.join("; ")}`);
    const box = await boardBox(page);
    const first = await page.evaluate(() => window.marvon_first_box);
    check(box === first, `at ${what} the board moved from ${first} in its first frame to ${box}`);
    // The font the board's canvas draws with, in CSS px, once the page's
    // own font has come (until then the canvas keeps its default font).
    await page.waitForFunction(
      () => document.querySelector("#board canvas").getContext("2d").font.includes("MARVON"), null,
      { timeout: 30000 }).catch(() => {});
    const font = await page.evaluate(() =>
      parseFloat(document.querySelector("#board canvas").getContext("2d").font) / devicePixelRatio);
    figure(`font size at ${what}`, `${font.toFixed(2)} px (board ${box.split(" ").slice(2).join(" x ")} px)`);
    check(font >= leastFont, `at ${what} the font is ${font} px, less than ${leastFont} px`);
    smallestTarget = Math.min(smallestTarget, ...await page.evaluate(() => [...document.querySelectorAll("button")]
      .filter((b) => b.offsetWidth > 0).map((b) => Math.min(b.offsetWidth, b.offsetHeight))));
    if (!touch) await page.evaluate(() => marvon_terminal.focus());
    await press('[aria-label="Space"]', "Space");
    if (await waitForText(page, 17, prompt(45), 10)) {
      const cursor = await cursorSeen(page, 17, 27, "underline");
      check(cursor === "underline", `at ${what} the cursor at the first prompt shows as ${cursor}`);
      await page.screenshot({ path: path.join(shotDir, `web_layout_${width}x${height}.png`) });
      for (const [button, key] of [['[data-key="-"]', "-"], ['[data-key="1"]', "1"], ['[aria-label="Enter"]', "Enter"]])
        await press(button, key);
      if (check(await gameOverShown(page), `game over at ${what}`)) {
        const end = await layoutFaults(page, ["#board", "#over p", "#again", "#keys button"]);
        check(end.length === 0, `at ${what}, at the game's end: ${end.join("; ")}`);
        check(await boardBox(page) === box, `at ${what} the board moved at the game's end`);
        // Two frames: the painter has drawn what the ending left.
        await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
        const left = await litPixels(page);
        check(left.n === 0, `at ${what}, ${left.n} pixels left on the board under "Game over.": ${left.lit.join(", ")}`);
        await page.screenshot({ path: path.join(shotDir, `web_layout_${width}x${height}_over.png`) });
      }
    }
  }
  await page.context().close();
}
figure("smallest button, all sizes", `${smallestTarget} CSS px`);

// A phone turned from portrait to landscape at a prompt: the board and the
// keys take the landscape layout, all in the window, and the board's canvas
// is painted again at the new size.  Touch only.
if (browser.features.touch) {
  const page = await open("45296.25", {
    viewport: { width: 390, height: 844 }, hasTouch: true, isMobile: true, deviceScaleFactor: 3,
  });
  await page.goto(url);
  if (await waitForText(page, 24, "[ Press Space Bar ]", 10)) {
    await page.tap('#keys button[aria-label="Space"]');
    if (await waitForText(page, 17, prompt(45), 10)) {
      await page.setViewportSize({ width: 844, height: 390 });
      const turned = await page.waitForFunction(() => {
        const c = document.querySelector("#board canvas");
        // Within half a device pixel: Firefox rounds the font's size to its
        // layout unit (1/60 px), and the board comes 0.07 px short.
        return Math.abs(document.getElementById("board").getBoundingClientRect().height - 390) < 0.5 / devicePixelRatio &&
          c.width === Math.round(c.getBoundingClientRect().width * devicePixelRatio);
      }, null, { timeout: 30000 }).then(() => true, () => false);
      const [board, canvas] = await page.evaluate(() => {
        const c = document.querySelector("#board canvas");
        return [document.getElementById("board").getBoundingClientRect().toJSON(), [c.width, c.height]];
      });
      check(turned, `turned to 844 x 390, the board is ${board.width} x ${board.height} with a canvas of ${canvas.join(" x ")}`);
      const faults = await layoutFaults(page, ["#board", "#keys button"]);
      check(faults.length === 0, `turned to 844 x 390: ${faults.join("; ")}`);
      await checkCells(page, expected.first_prompt, "the first prompt, turned to landscape");
    }
  }
  await page.context().close();
}

// ---- Keys: what the board sends for a key, as a terminal sends it: the
// cursor keys in both cursor modes, keys with Ctrl, Alt and Shift, the
// editing keys; and text that comes with no key (an input method's, a
// phone keyboard's delete, a paste) as typed.  Read once the run is over,
// so that the keys do nothing else.
const keyBytes = [
  ["a", "a"], ["Shift+A", "A"], ["Enter", "\r"], ["Backspace", "\x7f"], ["Tab", "\t"], ["Shift+Tab", "\x1b[Z"],
  ["Escape", "\x1b"], ["ArrowUp", "\x1b[A"], ["ArrowLeft", "\x1b[D"], ["Home", "\x1b[H"], ["End", "\x1b[F"],
  ["Insert", "\x1b[2~"], ["Delete", "\x1b[3~"], ["PageDown", "\x1b[6~"], ["Shift+F2", "\x1bOQ"], ["Shift+F4", "\x1bOS"],
  ["Control+ArrowLeft", "\x1b[1;5D"], ["Control+ArrowRight", "\x1b[1;5C"], ["Control+End", "\x1b[1;5F"],
  ["Shift+ArrowUp", "\x1b[1;2A"], ["Control+Delete", "\x1b[3;5~"],
  ["Control+b", "\x02"], ["Control+t", "\x14"], ["Control+Shift+U", "\x15"], ["Control+]", "\x1d"],
  ["Control+\\", "\x1c"], ["Control+Backspace", "\x08"], ["Alt+x", "\x1bx"],
];
// The keys the browser keeps: reload, find, the address bar, zoom, help.
const browserKeys = ["F5", "Shift+F5", "Control+r", "Control+Shift+R", "Control+f", "F3", "Control+g", "Control+l",
  "Control+-", "Control+0", "F1", "F6"];
const applicationKeyBytes = [["ArrowUp", "\x1bOA"], ["ArrowRight", "\x1bOC"], ["Home", "\x1bOH"], ["End", "\x1bOF"],
  ["Control+ArrowLeft", "\x1b[1;5D"], ["Delete", "\x1b[3~"]];
{
  const page = await open("45296.25", { viewport: { width: 800, height: 700 } });
  await page.goto(url);
  if (await toBoard(page)) {
    await page.keyboard.type("-1");
    await page.keyboard.press("Enter");
    if (check(await gameOverShown(page), "game over before the keys are read")) {
      await page.evaluate(() => {
        window.marvon_sent = [];
        marvon_terminal.onData((text) => window.marvon_sent.push(text));
        marvon_terminal.focus();
        // The keys the engine itself gives the page, but the modifiers.
        window.marvon_keys = [];
        document.addEventListener("keydown", (e) => {
          if (!["Shift", "Control", "Alt", "Meta"].includes(e.key)) window.marvon_keys.push(e.key);
        }, true);
      });
      // Each key with the board's focus: WebKit's WebDriver moves the focus
      // on Tab even where the page has taken the key.
      const sent = async (action) => {
        await page.evaluate(() => { window.marvon_sent = []; window.marvon_keys = []; marvon_terminal.focus(); });
        await action();
        return page.evaluate(() => window.marvon_sent.join(""));
      };
      const shown = (bytes) => JSON.stringify(bytes);
      for (const [mode, table] of [["normal", keyBytes], ["application", applicationKeyBytes]]) {
        await page.evaluate((on) => new Promise((done) => marvon_terminal.write(on ? "\x1b[?1h" : "\x1b[?1l", done)),
          mode === "application");
        for (const [key, bytes] of table) {
          const got = await sent(() => page.keyboard.press(key));
          // WebKitGTK keeps some chords for GTK (Ctrl+Shift+U starts its
          // Unicode entry) and gives the page no key, or "Unidentified".
          const given = await page.evaluate(() => window.marvon_keys);
          if (given.length === 0 || given.every((k) => k === "Unidentified"))
            console.log(`${engine}: ${key} reaches the page as ${given.length ? "an Unidentified key" : "no key"}; not checked`);
          else check(got === bytes, `${key} (${mode} cursor keys) sends ${shown(got)}, not ${shown(bytes)}`);
        }
      }
      // The browser's keys: the page sends nothing for them and leaves them
      // to the browser (a listener of the test's, after the page's, then
      // keeps the browser from acting on them).
      await page.evaluate(() => {
        window.marvon_left = [];
        window.addEventListener("keydown", (e) => {
          if (["Shift", "Control", "Alt", "Meta"].includes(e.key)) return;
          window.marvon_left.push(!e.defaultPrevented);
          e.preventDefault();
        });
      });
      for (const key of browserKeys) {
        const got = await sent(() => page.keyboard.press(key));
        const given = await page.evaluate(() => window.marvon_keys);
        const left = await page.evaluate(() => window.marvon_left.splice(0));
        if (given.length === 0 || given.every((k) => k === "Unidentified"))
          console.log(`${engine}: ${key} reaches the page as ${given.length ? "an Unidentified key" : "no key"}; not checked`);
        else check(got === "" && left.length > 0 && left.every(Boolean), `${key}, the browser's, sends ${shown(got)}${left.every(Boolean) ? "" : " and the page takes it"}`);
      }
      const typed = await sent(() => page.keyboard.insertText("12é"));
      check(typed === "12é", `text from an input method sends ${shown(typed)}`);
      const deleted = await sent(() => page.evaluate(() => document.activeElement.dispatchEvent(
        new InputEvent("input", { inputType: "deleteContentBackward", bubbles: true }))));
      check(deleted === "\x7f", `a phone keyboard's delete sends ${shown(deleted)}`);
      // Firefox gives a paste event made by a script no data.
      const carries = await page.evaluate(() => {
        const data = new DataTransfer();
        data.setData("text/plain", "x");
        return new ClipboardEvent("paste", { clipboardData: data }).clipboardData?.getData("text/plain") === "x";
      });
      if (!carries) console.log(`${engine}: a paste event made by a script carries no text here; the paste is not tested`);
      else {
        const pasted = await sent(() => page.evaluate(() => {
          const data = new DataTransfer();
          data.setData("text/plain", "-1\n2");
          document.activeElement.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
        }));
        check(pasted === "-1\r2", `a paste sends ${shown(pasted)}`);
      }
    }
  }
  await page.context().close();
}

// ---- The keyboard alone: F2 shows and hides the key-label line (what
// Ctrl+T does, which the browser keeps) and F4 switches the sound,
// whichever element has the focus, and the live region says the sound's
// state; neither touches the reply.
{
  const page = await open("45296.25", { viewport: { width: 800, height: 700 } });
  await page.goto(url);
  if (await toBoard(page)) {
    await page.keyboard.type("7");
    await waitForText(page, 17, prompt(45) + "7", 10);
    const keyLine = "1       2       3       4       5";
    const lineShown = (shown) => page.waitForFunction((shown) =>
      (marvon_terminal.buffer.active.getLine(24).translateToString(true).trim() !== "") === shown, shown,
    { timeout: 30000, polling: 10 }).then(() => true, () => false);
    await page.keyboard.press("F2");
    await waitForText(page, 25, keyLine, 1);
    await page.keyboard.press("F2");
    check(await lineShown(false), "F2 did not hide the key-label line again");
    await page.keyboard.press("F4");
    check(await page.getAttribute("#sound", "aria-pressed") === "false", "F4 did not turn the sound off");
    await liveRegionSays(page, "Sound off.", "F4");
    // With the focus on one of the page's buttons.
    await page.evaluate(() => document.getElementById("sound").focus());
    await page.keyboard.press("F2");
    await waitForText(page, 25, keyLine, 1);
    await page.keyboard.press("F4");
    check(await page.getAttribute("#sound", "aria-pressed") === "true", "F4 on the sound button did not turn the sound on");
    await liveRegionSays(page, "Sound on.", "F4 again");
    check((await rowText(page, 17)).substr(9, 18) === prompt(45) + "7", `the reply after F2 and F4: "${await rowText(page, 17)}"`);
  }
  await page.context().close();
}

// ---- What a screen reader hears through a turn: an empty reply, two
// refused ones in a row and stakes each said with the next prompt, the
// last stake, the turn's result with the total (the winner 1 loses the 10
// and the 2.5), and the final total at the end.  Every text the live
// region takes is recorded, a text said again included.
{
  const page = await open("45296.25", { viewport: { width: 800, height: 700 } });
  await page.goto(url);
  if (await toBoard(page)) {
    await page.evaluate(() => {
      window.marvon_said = [];
      new MutationObserver((records) => {
        for (const r of records) for (const n of r.addedNodes) window.marvon_said.push(n.textContent);
      }).observe(document.getElementById("said"), { childList: true });
    });
    const replies = [
      ["", "Nothing on 45. How much on 20"],
      ["5,5", "Redo from start. How much on 20"],
      ["1,2", "Redo from start. How much on 20"],
      ["10", "10 on 20. How much on 10"],
      ["", "Nothing on 10. How much on 5"],
      ["", "Nothing on 5. How much on 2"],
      ["2.5", "2.5 on 2. How much on 1"],
      ["", "Nothing on 1."],
      [null, "Winning number 1. Lost 12.5. Losing -12.5. Press the space bar."],
      [" ", "How much on 45"],
      ["-1", "Game over. Losing -12.5."],
    ];
    let ok = true;
    for (let i = 0; i < replies.length && ok; ++i) {
      const [reply, said] = replies[i];
      if (reply === " ") await page.keyboard.press("Space");
      else if (reply !== null) {
        await page.keyboard.type(reply);
        await page.keyboard.press("Enter");
      }
      ok = await page.waitForFunction((n) => window.marvon_said.length >= n, i + 1, { timeout: 30000, polling: 10 })
        .then(() => true, () => false);
    }
    const heard = await page.evaluate(() => window.marvon_said);
    const want = replies.map(([, said]) => said);
    check(heard.join(" | ") === want.join(" | "), `a screen reader heard\n  ${heard.join("\n  ")}\nnot\n  ${want.join("\n  ")}\n${await screenDump(page)}`);
  }
  await page.context().close();
}

// ---- The painter: when the board's box changes with no window resize,
// the canvas has its new size and is painted in the same frame: an
// observer of the box made after the painter's sees it painted (the board
// is blue all over at a prompt).  Both ways: smaller, then back.
{
  const page = await open("45296.25", { viewport: { width: 800, height: 700 } });
  await page.goto(url);
  if (await toBoard(page)) {
    for (const size of ["300px", ""]) {
      const seen = await page.evaluate((size) => new Promise((done) => {
        const board = document.getElementById("board");
        const canvas = board.querySelector("canvas");
        let first = true;
        const observer = new ResizeObserver(() => {
          if (first) {
            // The box as it was, when observed; the change in a frame of its own.
            first = false;
            requestAnimationFrame(() => {
              board.style.width = size;
              board.style.height = size && `${300 * 29 / 24.08}px`;
            });
            return;
          }
          observer.disconnect();
          const r = board.getBoundingClientRect();
          const g = canvas.getContext("2d");
          const black = [[0, 0], [canvas.width >> 1, canvas.height >> 1], [canvas.width - 1, canvas.height - 1]]
            .filter(([x, y]) => { const d = g.getImageData(x, y, 1, 1).data; return d[0] + d[1] + d[2] === 0; }).length;
          done({ black, canvas: `${canvas.width} x ${canvas.height}`,
            box: `${Math.round(r.width * devicePixelRatio)} x ${Math.round(r.height * devicePixelRatio)}` });
        });
        observer.observe(board);
      }), size);
      check(seen.canvas === seen.box && seen.black === 0,
        `the board's box changed to ${size || "its own"}: in that frame the canvas has ${seen.canvas} pixels for ${seen.box}, ${seen.black} of 3 points black`);
    }
  }
  await page.context().close();
}

// ---- The bell: a key with no meaning (Up at a stake prompt) starts a tone,
// and none with the sound off, which a new visit remembers.
{
  const page = await open("45296.25", { viewport: { width: 800, height: 700 } });
  await page.addInitScript(() => {
    window.marvon_tones = 0;
    const start = OscillatorNode.prototype.start;
    OscillatorNode.prototype.start = function (...args) {
      ++window.marvon_tones;
      return start.apply(this, args);
    };
  });
  await page.goto(url);
  if (await toBoard(page)) {
    await page.evaluate(() => { window.marvon_bells = 0; marvon_terminal.onBell(() => ++window.marvon_bells); });
    const bells = (n) => page.waitForFunction((n) => window.marvon_bells >= n, n, { timeout: 30000 }).then(() => true, () => false);
    await page.keyboard.press("ArrowUp");
    check(await bells(1), "Up at a stake prompt rang no bell");
    check(await page.waitForFunction(() => window.marvon_tones === 1, null, { timeout: 30000 }).then(() => true, () => false),
      "the bell started no tone");
    await page.click("#sound");
    check(await page.getAttribute("#sound", "aria-pressed") === "false", "the sound button is not shown off");
    check(await page.textContent("#sound") === "Sound (F4)", `the sound button's label changed to "${await page.textContent("#sound")}"`);
    await page.keyboard.press("ArrowUp");
    check(await bells(2), "Up at a stake prompt with the sound off rang no bell");
    check(await page.evaluate(() => window.marvon_tones) === 1, "a tone started with the sound off");
    await page.reload();
    await waitForText(page, 24, "[ Press Space Bar ]", 10);
    check(await page.getAttribute("#sound", "aria-pressed") === "false", "the sound setting is not kept");
  }
  await page.context().close();
}

// ---- Offline: after one visit, a reload with the network cut (the
// browser offline, the server cutting every connection) shows the
// title and plays a whole turn, checked cell for cell.
{
  const page = await open("45296.25", { viewport: { width: 800, height: 700 } });
  await page.goto(url);
  if (await waitForText(page, 24, "[ Press Space Bar ]", 10)) {
    await serviceWorkerInCharge(page);
    await page.context().setOffline(true);
    offline = true;
    // Firefox refuses the load where nothing answers it.
    const opened = await page.reload().then(() => true, (e) => check(false, `offline: ${e.message}`));
    if (opened && await toBoard(page)) await firstTurn(page, "45296.25");
    offline = false;
  }
  await page.context().close();
}

// ---- The service worker and new builds.  A copy of the page is made a
// new build as the build makes one: a file changed (marvon.css, which then
// sets --marvon-build on the page) and its worker written by the build's
// own script (page_sw.cmake in the build folder).

const buildDir = path.dirname(path.resolve(pageDir));

function copyPage() {
  const copy = fs.mkdtempSync(path.join(os.tmpdir(), "marvon-page-"));
  for (const name of fs.readdirSync(pageDir)) fs.copyFileSync(path.join(pageDir, name), path.join(copy, name));
  return copy;
}

function rebuild(copy, build) {
  fs.appendFileSync(path.join(copy, "marvon.css"), `\n:root { --marvon-build: ${build}; }\n`);
  execFileSync("cmake", [`-DPAGE_DIR=${copy}`, "-P", path.join(buildDir, "page_sw.cmake")]);
}

// A new build of the copy that changes only its worker: the template with
// a comment more.
function rebuildWorker(copy) {
  const glue = pageBuild(buildDir);
  const changed = `${copy}-sw.js`;
  fs.writeFileSync(changed, `${fs.readFileSync(glue.template, "utf8")}\n// Changed alone.\n`);
  writeWorker(glue, copy, changed);
  fs.rmSync(changed);
}

// The build a tab shows, and the build of the files it loads now.
const shownBuild = (page) => page.evaluate(() =>
  getComputedStyle(document.documentElement).getPropertyValue("--marvon-build").trim() || "1");
const loadedBuild = (page) => page.evaluate(() =>
  fetch("marvon.css").then((r) => r.text()).then((css) => /--marvon-build: (\d+)/.exec(css)?.[1] ?? "1"));

// Waits until the page's worker, or with `update` the new one the server
// has, has taken over ("activated") or failed ("redundant").
const workerOutcome = (page, update) => page.evaluate(async (update) => {
  const registration = await navigator.serviceWorker.register("sw.js");
  let worker = registration.installing ?? registration.waiting ?? registration.active;
  if (update) {
    const found = new Promise((done) => registration.addEventListener("updatefound", () => done(registration.installing), { once: true }));
    await registration.update().catch(() => {});
    worker = await Promise.race([found, new Promise((done) => setTimeout(done, 30000, null))]);
  }
  if (!worker) return "no new worker";
  await new Promise((done) => {
    const settled = () => (worker.state === "activated" || worker.state === "redundant") && done();
    worker.addEventListener("statechange", settled);
    settled();
  });
  return worker.state;
}, update);

// The builds' caches of the scope at `address` (its service worker's
// folder), and every stored response that is not a plain 200.
const builds = (page, address) => page.evaluate(async (address) => {
  const prefix = `marvon ${new URL(address, location.href).href} `;
  return (await caches.keys()).filter((name) => name.startsWith(prefix) && /^[0-9a-f]{16}$/.test(name.slice(prefix.length)));
}, address);
const storedAmiss = (page) => page.evaluate(async () => {
  const amiss = [];
  for (const name of await caches.keys()) {
    const cache = await caches.open(name);
    for (const request of await cache.keys()) {
      const response = await cache.match(request);
      if (response.status !== 200 || response.redirected) amiss.push(`${request.url} ${response.status}${response.redirected ? " redirected" : ""}`);
    }
  }
  return amiss;
});

// In a page opened with "?hold" (the first time in its tab), marvon.js is
// made inert, hold-started.txt is asked for (the server can then put a new
// build in place), then the update, and a script like marvon.js is put in
// once a new worker has taken over (heard from the page's start on, since
// that may come before the script is parsed); "marvon_held" in the tab's
// session storage tells it was.  The worker answers the address as it
// answers the page's own.
function holdNextStart() {
  if (location.search !== "?hold" || sessionStorage.getItem("marvon_held") !== null) return;
  const taken = new Promise((done) => navigator.serviceWorker.addEventListener("controllerchange", done, { once: true }));
  new MutationObserver((records, observer) => {
    const script = document.querySelector('script[src="marvon.js"]');
    if (script === null) return;
    observer.disconnect();
    script.type = "text/plain";
    sessionStorage.setItem("marvon_held", "1");
    taken.then(() => setTimeout(() => {
      const again = document.createElement("script");
      again.type = "module";
      again.src = "marvon.js";
      document.head.append(again);
    }));
    fetch("hold-started.txt", { cache: "no-store" }).catch(() => {})
      .then(() => navigator.serviceWorker.ready).then((registration) => registration.update()).catch(() => {});
  }).observe(document, { childList: true, subtree: true });
}

// A new build while two tabs are open, one in a game and one where only
// the Ctrl+T button was clicked: a tab opened then has the new build, the
// two others keep theirs (no reload, their loads from their own build) and
// the game goes on cell for cell; the old build's cache goes with its
// last tab.  The new tab is opened by the old build's worker, and its
// marvon.js runs only once the new build has taken over, as on a slow
// machine (holdNextStart).
{
  const copy = copyPage();
  folders["/"] = copy;
  const playing = await open("45296.25", { viewport: { width: 800, height: 700 } });
  const context = playing.context();
  // In every tab, so that it is in the first build's files: where the
  // engine's init scripts come with the HTML served (WebKit), the worker's
  // update may store the page as served to any of them.
  await playing.addInitScript(holdNextStart);
  await playing.goto(url);
  await serviceWorkerInCharge(playing);
  // Both tabs are opened with the worker in charge.
  await playing.reload();
  const ctrlT = await context.newPage();
  await ctrlT.addInitScript(holdNextStart);
  await ctrlT.goto(url);
  if (await toBoard(playing) && await waitForText(ctrlT, 24, "[ Press Space Bar ]", 10)) {
    await ctrlT.evaluate(() => {
      [...document.querySelectorAll("button")].find((b) => b.dataset.key === "\x14" && b.offsetParent !== null).click();
    });
    for (const tab of [playing, ctrlT]) await tab.evaluate(() => { window.marvon_kept = true; });
    // The new build is there once the new tab has been opened by the old
    // one (an update set off earlier cannot take it first).
    onAsked.set("hold-started.txt", () => rebuild(copy, 2));
    const fresh = await context.newPage();
    await fresh.addInitScript(holdNextStart);
    await fresh.goto(`${url}?hold`);
    const shown = await fresh.waitForFunction(() => getComputedStyle(document.documentElement)
      .getPropertyValue("--marvon-build").trim() === "2", null, { timeout: 30000 }).then(() => true, () => false);
    check(shown, "a tab opened after a rebuild shows the old files");
    check(await fresh.evaluate(() => sessionStorage.getItem("marvon_held")) === "1", "the new tab's code was not held back");
    await waitForText(fresh, 24, "[ Press Space Bar ]", 10);
    check(await loadedBuild(fresh) === "2", "a tab opened after a rebuild loads the old files");
    check((await builds(fresh, "./")).length === 2, `with an old tab open: ${(await builds(fresh, "./")).join(", ")}`);
    for (const [tab, what] of [[playing, "in a game"], [ctrlT, "after the Ctrl+T button"]]) {
      const kept = await tab.evaluate(() => window.marvon_kept === true).catch(() => false);
      check(kept, `the tab ${what} reloaded with the new build`);
      check(await shownBuild(tab) === "1" && await loadedBuild(tab) === "1", `the tab ${what} has the new build's files`);
    }
    await firstTurn(playing, "45296.25");
    for (const tab of [playing, ctrlT]) await tab.goto("about:blank");
    await fresh.reload();
    await waitForText(fresh, 24, "[ Press Space Bar ]", 10);
    let left = await builds(fresh, "./");
    for (const until = Date.now() + 30000; left.length !== 1 && Date.now() < until; left = await builds(fresh, "./"))
      await new Promise((resolve) => setTimeout(resolve, 10));
    check(left.length === 1, `once the old tabs are closed: ${left.join(", ")}`);
    // A cache the list does not name, as a newer build's is while it is
    // installed, stays through the tidying after a page is opened (seen
    // done when the entry of a tab that is gone, put in here, has gone).
    const installing = await fresh.evaluate(async () => {
      const scope = new URL("./", location.href).href;
      const name = `marvon ${scope} 0123456789abcdef`;
      await (await caches.open(name)).put("marvon.css", new Response("installing"));
      await (await caches.open(`marvon ${scope} tabs`)).put("tabs/tab/gone", new Response(name));
      return name;
    });
    await fresh.reload();
    await waitForText(fresh, 24, "[ Press Space Bar ]", 10);
    const tidied = await fresh.waitForFunction(async () =>
      (await caches.match(new URL("tabs/tab/gone", location.href).href)) === undefined,
    null, { timeout: 30000 }).then(() => true, () => false);
    check(tidied, "the list of tabs was not tidied after a page was opened");
    check((await fresh.evaluate(() => caches.keys())).includes(installing), "a cache being installed was deleted");
    // A build that changes only the worker takes over into a cache of its
    // own, the tab in a game keeping its build's, and at its activation
    // the cache no list names (an install cut off, as far as it can tell)
    // goes.
    await toBoard(fresh);
    const before = (await builds(fresh, "./")).filter((name) => name !== installing);
    rebuildWorker(copy);
    const outcome = await workerOutcome(fresh, true);
    check(outcome === "activated", `a build that changes only the worker: ${outcome}`);
    const now = await builds(fresh, "./");
    check(now.length === 2 && now.includes(before[0]) && !now.includes(installing),
      `after a build that changes only the worker, the caches are ${now.join(", ")} (before: ${before.join(", ")})`);
    check(await loadedBuild(fresh) === "2", "the open tab lost its build to one that changes only the worker");
  }
  await context.close();
  onAsked.clear();
  folders["/"] = pageDir;
  fs.rmSync(copy, { recursive: true });
}

// A build copied half-way (the new worker, an old marvon.css): the install
// fails, nothing of it is stored, and the build in use goes on serving,
// offline too; once the copy is whole, the next update takes it.
{
  const copy = copyPage();
  folders["/"] = copy;
  const page = await open("45296.25", { viewport: { width: 800, height: 700 } });
  await page.goto(url);
  if (await waitForText(page, 24, "[ Press Space Bar ]", 10)) {
    await serviceWorkerInCharge(page);
    const before = await builds(page, "./");
    const old = fs.readFileSync(path.join(copy, "marvon.css"));
    rebuild(copy, 2);
    const built = fs.readFileSync(path.join(copy, "marvon.css"));
    fs.writeFileSync(path.join(copy, "marvon.css"), old);
    check(await workerOutcome(page, true) === "redundant", "a half-copied build was installed");
    check((await builds(page, "./")).join() === before.join(), `the caches after the failed install: ${(await builds(page, "./")).join(", ")}`);
    await page.context().setOffline(true);
    offline = true;
    const opened = await page.reload().then(() => true, (e) => check(false, `offline after the failed install: ${e.message}`));
    if (opened && await waitForText(page, 24, "[ Press Space Bar ]", 10))
      check(await shownBuild(page) === "1", "offline after the failed install, the page is not the old build");
    await page.context().setOffline(false);
    offline = false;
    fs.writeFileSync(path.join(copy, "marvon.css"), built);
    // Firefox may have taken it already, by its own update check after the
    // reload: the new build's cache is then there, and no update comes.
    const outcome = await workerOutcome(page, true);
    const taken = outcome === "activated" ||
      (outcome === "no new worker" && (await builds(page, "./")).some((name) => !before.includes(name)));
    check(taken, `the whole build was not installed (${outcome})`);
    const shown = await page.waitForFunction(() => getComputedStyle(document.documentElement)
      .getPropertyValue("--marvon-build").trim() === "2", null, { timeout: 30000 }).then(() => true, () => false);
    check(shown, "the page at the title did not take the whole build");
  }
  await page.context().close();
  folders["/"] = pageDir;
  fs.rmSync(copy, { recursive: true });
}

// ---- Two copies of the page on one site, another build in /games/marvon/:
// each keeps its own cache, so both open offline; the folder's worker is
// scoped there and its copy plays a turn.
{
  const copy = copyPage();
  rebuild(copy, 2);
  folders["/games/marvon/"] = copy;
  const page = await open("45296.25", { viewport: { width: 800, height: 700 } });
  await page.goto(`${url}games/marvon/`);
  if (await waitForText(page, 24, "[ Press Space Bar ]", 10)) {
    await serviceWorkerInCharge(page);
    const worker = await page.evaluate(() => navigator.serviceWorker.controller.scriptURL);
    check(worker.endsWith("/games/marvon/sw.js"), `the worker from the sub-path is ${worker}`);
    const top = await page.context().newPage();
    await top.goto(url);
    await waitForText(top, 24, "[ Press Space Bar ]", 10);
    await serviceWorkerInCharge(top);
    await top.close();
    await page.context().setOffline(true);
    offline = true;
    let opened = true;
    for (const [address, build] of [["", "1"], ["games/marvon/", "2"]]) {
      opened = await page.goto(`${url}${address}`).then(() => true, (e) => check(false, `offline at /${address}: ${e.message}`));
      if (opened && await waitForText(page, 24, "[ Press Space Bar ]", 10))
        check(await shownBuild(page) === build, `offline at /${address}: build ${await shownBuild(page)}`);
    }
    if (opened && await toBoard(page)) await firstTurn(page, "45296.25");
    offline = false;
  }
  await page.context().close();
  folders["/games/marvon/"] = pageDir;
  fs.rmSync(copy, { recursive: true });
}

// ---- Redirects: a host that sends the folder's address on to index.html
// (the page then opens at both, offline too), and one that moves a file
// (the install fails: a redirect is not stored).
for (const [what, name, installs] of [["the folder's address", "", true], ["marvon.css", "marvon.css", false]]) {
  const page = await open("45296.25", { viewport: { width: 800, height: 700 } });
  faults.set(name, { to: name === "" ? "index.html" : "marvon.css?moved" });
  await page.goto(url);
  if (await waitForText(page, 24, "[ Press Space Bar ]", 10)) {
    const outcome = await workerOutcome(page, false);
    check(outcome === (installs ? "activated" : "redundant"), `${what} redirected: the worker is ${outcome}`);
    const amiss = await storedAmiss(page);
    check(amiss.length === 0, `${what} redirected, stored: ${amiss.join(", ")}`);
    if (installs) {
      await page.context().setOffline(true);
      offline = true;
      for (const address of ["", "index.html"]) {
        if (await page.goto(`${url}${address}`).then(() => true, (e) => check(false, `${what} redirected: offline, /${address}: ${e.message}`)))
          await waitForText(page, 24, "[ Press Space Bar ]", 10);
      }
      offline = false;
    }
  }
  faults.clear();
  await page.context().close();
}

// ---- Clear failure: the code refused (connection cut, 403) or missing
// WebAssembly shows a message with Retry, which then starts the game once
// the fault is gone; code served as text/plain still plays.
for (const [what, file, fault, fails] of [
  ["the wasm's connection cut", "marvon_web.wasm", "drop", true],
  ["the wasm refused (403)", "marvon_web.wasm", 403, true],
  ["the board's code missing (404)", "board.mjs", 404, true],
  ["the board's code cut", "board.mjs", "drop", true],
  ["the wasm served as text/plain", "marvon_web.wasm", "text/plain", false],
  ["no WebAssembly", null, null, true],
]) {
  const page = await open("45296.25", { viewport: { width: 800, height: 700 } });
  if (fault === null) await page.addInitScript(() => { delete window.WebAssembly; });
  else faults.set(file, fault);
  await page.goto(url);
  if (fails) {
    const shown = await page.waitForSelector("#failed:not([hidden])", { timeout: 30000 }).then(() => true, () => false);
    if (check(shown, `${what}: no failure message`)) {
      const text = await page.textContent("#failed_text");
      check(text.startsWith("MARVON"), `${what}: the message reads "${text}"`);
      figure(`message: ${what}`, `"${text}"`);
      check(await page.isVisible("#retry"), `${what}: no Retry button`);
      if (fault !== null) {
        faults.clear();
        await page.click("#retry");
        await waitForText(page, 24, "[ Press Space Bar ]", 10);
      }
    }
  } else {
    if (await toBoard(page)) check(await page.isHidden("#failed"), `${what}: a failure message`);
  }
  faults.clear();
  await page.context().close();
}

// ---- Clean lines: the board's frame and box lines, scanned in a
// screenshot along each run of │ and ─ cells, from the middle of its first
// cell to the middle of its last, on every pixel line that is the line's
// colour in the first cell: any pixel off that colour is a seam.
async function seams(page) {
  const runs = await page.evaluate(() => {
    const buffer = marvon_terminal.buffer.active;
    const cell = (r, c) => buffer.getLine(r).getCell(c);
    const out = [];
    for (const [glyph, across] of [["│", false], ["─", true]]) {
      const [outer, inner] = across ? [25, 40] : [40, 25];
      for (let a = 0; a < outer; ++a) {
        let start = -1;
        for (let b = 0; b <= inner; ++b) {
          const c = b < inner ? (across ? cell(a, b) : cell(b, a)) : null;
          const on = c && c.getChars() === glyph && (start < 0 || c.getFgColor() === out.colour);
          if (on && start < 0) { start = b; out.colour = c.getFgColor(); }
          if (!on && start >= 0) {
            if (b - start >= 2) out.push({ across, at: a, from: start, to: b - 1, colour: out.colour });
            start = -1;
          }
        }
      }
    }
    return out;
  });
  const shot = await page.screenshot();
  return page.evaluate(async ({ png, runs }) => {
    const image = new Image();
    image.src = `data:image/png;base64,${png}`;
    await image.decode();
    const canvas = new OffscreenCanvas(image.width, image.height);
    const g = canvas.getContext("2d");
    g.drawImage(image, 0, 0);
    const data = g.getImageData(0, 0, image.width, image.height).data;
    // The board's box in the screenshot's pixels.
    const box = document.getElementById("board").getBoundingClientRect();
    const x0 = Math.round(box.left * devicePixelRatio);
    const y0 = Math.round(box.top * devicePixelRatio);
    const w = box.width * devicePixelRatio / 40;
    const h = box.height * devicePixelRatio / 25;
    const rgb = (x, y) => { const i = 4 * ((y + y0) * image.width + x + x0); return (data[i] << 16) | (data[i + 1] << 8) | data[i + 2]; };
    let off = 0;
    let lines = 0;
    const where = [];
    for (const run of runs) {
      // (u, v): u across the line, v along it.
      const [uSize, vSize] = run.across ? [h, w] : [w, h];
      const px = (u, v) => (run.across ? rgb(v, u) : rgb(u, v));
      const v0 = Math.floor((run.from + 0.5) * vSize);
      const v1 = Math.floor((run.to + 0.5) * vSize);
      for (let u = Math.ceil(run.at * uSize); u < Math.floor((run.at + 1) * uSize); ++u) {
        if (px(u, v0) !== run.colour) continue;
        ++lines;
        for (let v = v0; v <= v1; ++v) {
          if (px(u, v) === run.colour) continue;
          ++off;
          if (where.length < 5) where.push(`${run.across ? "row" : "column"} ${run.at + 1} at ${v} px: ${px(u, v).toString(16)}`);
        }
      }
    }
    return { runs: runs.length, lines, off, where };
  }, { png: shot.toString("base64"), runs });
}

// The pixel ratio is the browser's own (--force-device-scale-factor), not
// an emulated one, so that the canvas meets the screen's pixels as it does
// on a real screen.  The window's size is set through DevTools, with the
// ratio left alone; it is then turned on its side, and the board painted
// anew for the new size is scanned again.
// Chromium alone has both.
const scaledWindows = [[1000, 800, 1, false], [1366, 768, 2, false], [390, 844, 3, true], [844, 390, 3, true]];
for (const [width, height, scale, touch] of browser.features.deviceScale ? scaledWindows : []) {
  const scaled = await launch(engine, { args: [`--force-device-scale-factor=${scale}`] });
  const context = await scaled.newContext({ viewport: null, hasTouch: touch });
  const page = await context.newPage();
  page.on("pageerror", (e) => check(false, `page error: ${e.message}`));
  const cdp = await context.newCDPSession(page);
  // The window's size alone; a ratio of 0 keeps the browser's own.
  const size_window = (w, h) => cdp.send("Emulation.setDeviceMetricsOverride",
    { width: w, height: h, deviceScaleFactor: 0, mobile: touch });
  await size_window(width, height);
  await page.goto(url);
  if (await toBoard(page)) {
    for (const [w, h] of [[width, height], [height, width]]) {
      const what = `${w} x ${h} @${scale}`;
      if (w !== width) await size_window(w, h);
      // Two animation frames: the painter has drawn the last write.
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      const s = await seams(page);
      const [renderer, ratio, size, canvas, box] = await page.evaluate(() => {
        const r = document.getElementById("board").getBoundingClientRect();
        const c = document.querySelector("#board canvas");
        return [window.marvon_renderer, devicePixelRatio, `${innerWidth} x ${innerHeight}`,
          `${c.width} x ${c.height}`, `${Math.round(r.width * devicePixelRatio)} x ${Math.round(r.height * devicePixelRatio)}`];
      });
      check(canvas === box, `at ${what}: the canvas has ${canvas} pixels for a board of ${box} device pixels`);
      figure(`seams at ${what} (${size} @${ratio}), ${renderer}`, `${s.off} pixels off on ${s.lines} pixel lines of ${s.runs} runs`);
      check(s.runs > 10 && s.lines >= s.runs, `at ${what}: ${s.runs} runs, ${s.lines} pixel lines found`);
      check(s.off === 0, `seams at ${what}: ${s.where.join("; ")}`);
      if (w === width) await page.screenshot({ path: path.join(shotDir, `web_lines_${width}x${height}.png`) });
    }
  }
  await context.close();
  await scaled.close();
}

// ---- The manifest and the icons: what an install takes.
{
  const manifest = JSON.parse(fs.readFileSync(path.join(pageDir, "manifest.webmanifest"), "utf8"));
  check(manifest.name === "MARVON" && manifest.start_url === "." && manifest.display === "standalone",
    `the manifest: ${JSON.stringify(manifest)}`);
  const icon = (size) => manifest.icons.find((i) => i.sizes === size);
  for (const size of [192, 512]) {
    const png = fs.readFileSync(path.join(pageDir, icon(`${size}x${size}`)?.src ?? "missing"));
    check(png.readUInt32BE(16) === size && png.readUInt32BE(20) === size, `the ${size} px icon is ${png.readUInt32BE(16)} x ${png.readUInt32BE(20)}`);
  }
  check(icon("any")?.src === "marvon.svg" && fs.existsSync(path.join(pageDir, "marvon.svg")), "the SVG icon");
  const html = fs.readFileSync(path.join(pageDir, "index.html"), "utf8");
  check(html.includes('<link rel="icon" href="marvon.svg"') && html.includes('<link rel="manifest" href="manifest.webmanifest">'),
    "the page's icon and manifest links");
}

// ---- The figures.

const wasm = fs.statSync(path.join(pageDir, "marvon_web.wasm")).size;
figure("wasm file", `${wasm} bytes`);
console.log("figures:");
console.log(figures.join("\n"));
console.log(`browser scenarios took ${((Date.now() - startedAt) / 1000).toFixed(1)} s`);

await browser.close();
server.close();
if (failures > 0) {
  if (fs.existsSync(browserLog) && fs.statSync(browserLog).size > 0)
    console.log(`what ${engine}'s processes printed is in ${browserLog}`);
  console.log(`${failures} browser check(s) failed`);
  process.exit(1);
}
console.log("browser checks passed");

// The cmap table of a WOFF2 font: the tables follow each other in one
// Brotli stream, in the order of the table directory, which gives their
// lengths (glyf and loca transformed, the others as they are).
function woff2Cmap(font) {
  const known = ["cmap", "head", "hhea", "hmtx", "maxp", "name", "OS/2", "post", "cvt ", "fpgm", "glyf", "loca"];
  const tables = font.readUInt16BE(12);
  let at = 48;
  const base128 = () => {
    let value = 0;
    for (;;) {
      const byte = font[at++];
      value = value * 128 + (byte & 127);
      if (!(byte & 128)) return value;
    }
  };
  let offset = 0;
  let cmap = null;
  for (let i = 0; i < tables; ++i) {
    const flags = font[at++];
    let tag = known[flags & 63] ?? null;
    if ((flags & 63) === 63) {
      tag = font.toString("latin1", at, at + 4);
      at += 4;
    }
    const transform = flags >> 6;
    let length = base128();
    const transformed = tag === "glyf" || tag === "loca" ? transform === 0 : transform !== 0;
    if (transformed) length = base128();
    if (tag === "cmap") cmap = { offset, length };
    offset += length;
  }
  const data = zlib.brotliDecompressSync(font.subarray(at, at + font.readUInt32BE(20)));
  return data.subarray(cmap.offset, cmap.offset + cmap.length);
}

// The code points of a font's Unicode cmap (formats 4 and 12), the table
// at `cmap` in `font`.
function fontCodePoints(font, cmap) {
  const points = new Set();
  const subtables = font.readUInt16BE(cmap + 2);
  for (let i = 0; i < subtables; ++i) {
    const at = cmap + 4 + 8 * i;
    const platform = font.readUInt16BE(at);
    const sub = cmap + font.readUInt32BE(at + 4);
    const format = font.readUInt16BE(sub);
    if (platform !== 0 && platform !== 3) continue;
    if (format === 4) {
      const segs = font.readUInt16BE(sub + 6) / 2;
      const ends = sub + 14;
      const starts = ends + 2 * segs + 2;
      const deltas = starts + 2 * segs;
      const offsets = deltas + 2 * segs;
      for (let s = 0; s < segs; ++s) {
        const end = font.readUInt16BE(ends + 2 * s);
        const start = font.readUInt16BE(starts + 2 * s);
        const delta = font.readUInt16BE(deltas + 2 * s);
        const offset = font.readUInt16BE(offsets + 2 * s);
        for (let c = start; c <= end && c !== 0xffff; ++c) {
          let glyph;
          if (offset === 0) glyph = (c + delta) & 0xffff;
          else {
            const g = font.readUInt16BE(offsets + 2 * s + offset + 2 * (c - start));
            glyph = g === 0 ? 0 : (g + delta) & 0xffff;
          }
          if (glyph !== 0) points.add(c);
        }
      }
    } else if (format === 12) {
      const groups = font.readUInt32BE(sub + 12);
      for (let g = 0; g < groups; ++g) {
        const at2 = sub + 16 + 12 * g;
        for (let c = font.readUInt32BE(at2); c <= font.readUInt32BE(at2 + 4); ++c) points.add(c);
      }
    }
  }
  return points;
}
