// The page's service worker in a model of what a browser gives it: the
// cache store, the tabs (clients), the registration and the network.  Each
// build's worker is the real script, written by the build's own script
// (page_sw.cmake in the build folder names the template, the file list and
// page_cache.cmake) from a small page folder, and run in a context of its
// own; the store's operations complete in an order picked at random, with
// no Web Locks, as in Safari 15.0 to 15.3 and Firefox before 96.
//
//   node tests/browser/sw_model_test.mjs BUILD_DIR [RUNS]
//
// Every run plays one life of the page: build P taking over from a worker
// that kept its list in one entry; builds A and B taking over one after
// the other while pages are opened and tabs closed (each page opened
// tidying the list); a third build C; an install cut off part way
// (D); a fifth build E; then a build that changes only the worker (F),
// whose install fails to store.  After each step the tabs are answered
// from their own builds' caches with the network cut, and the scope holds
// no cache that no open tab or the build in charge needs.  RUNS (200 by
// default) runs, each with its own seed; the failures are counted by what
// failed and the first seed of each is told.
import { createHash } from "node:crypto";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import vm from "node:vm";
import { pageBuild, writeWorker } from "./page_build.mjs";

const [buildDir, runsArg = "200", firstArg = "1"] = process.argv.slice(2);
const glue = pageBuild(buildDir);

// ---- The builds: each page file says which build it is; F is E's files
// with a worker that differs by a comment.
const work = fs.mkdtempSync(path.join(os.tmpdir(), "marvon-sw-model-"));
function build(label, files, template = glue.template) {
  const dir = path.join(work, label);
  fs.mkdirSync(dir);
  for (const name of glue.names) fs.writeFileSync(path.join(dir, name), `${name} of build ${files}\n`);
  writeWorker(glue, dir, template);
  const bytes = new Map(glue.names.map((name) => [name, fs.readFileSync(path.join(dir, name))]));
  return { label, files: bytes, worker: fs.readFileSync(path.join(dir, "sw.js"), "utf8") };
}
const changedWorker = path.join(work, "sw_changed.js");
fs.writeFileSync(changedWorker, `${fs.readFileSync(glue.template, "utf8")}\n// A build that changes only this comment.\n`);
const builds = {
  O: build("O", "O"), P: build("P", "P"), A: build("A", "A"), B: build("B", "B"), C: build("C", "C"), D: build("D", "D"), E: build("E", "E"),
  F: build("F", "E", changedWorker),
};
fs.rmSync(work, { recursive: true });

const scope = "http://localhost/page/";
const prefix = `marvon ${scope} `;

// ---- One run: the store, the scheduler, the browser.

// Answers and hashes that take no time of their own, so that a seed gives
// the same order of events every time: only the model's turns wait.
class Response {
  constructor(body = "", { status = 200, headers = {} } = {}) {
    this.bytes = Buffer.from(typeof body === "string" ? Buffer.from(body) : new Uint8Array(body));
    this.status = status;
    this.ok = status >= 200 && status < 300;
    this.redirected = false;
    this.headers = new Headers(headers);
  }
  clone() { return new Response(this.bytes, { status: this.status, headers: this.headers }); }
  async arrayBuffer() { return new Uint8Array(this.bytes).buffer; }
  async text() { return this.bytes.toString("utf8"); }
  async json() { return JSON.parse(this.bytes.toString("utf8")); }
}
const crypto = { subtle: { digest: async (_, data) => new Uint8Array(createHash("sha256").update(new Uint8Array(data)).digest()).buffer } };

function mulberry32(seed) {
  return () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function modelRun(seed) {
  const random = mulberry32(seed);
  // Each store, network and client operation waits for its turn: it is
  // passed over for a random number of the scheduler's picks, mostly 1 to
  // 3, now and then 40 (a slow disk, a busy process).
  const waiting = [];
  const turn = () => new Promise((resolve) =>
    waiting.push({ resolve, picks: random() < 0.05 ? 40 : 1 + Math.floor(random() * 3) }));
  const never = () => new Promise(() => {});
  // After `count` turns, one after the other.
  const after = async (count) => { for (let i = 0; i < count; ++i) await turn(); };

  // Runs the model until `promise` settles.
  async function settle(promise) {
    let done = false;
    promise.then(() => { done = true; }, () => { done = true; });
    for (let idle = 0; !done;) {
      await new Promise(setImmediate);
      if (waiting.length === 0) {
        if (++idle > 3) throw new Error("the model is stuck: nothing waits for a turn");
        continue;
      }
      idle = 0;
      const at = Math.floor(random() * waiting.length);
      if (--waiting[at].picks === 0) waiting.splice(at, 1)[0].resolve();
    }
    return promise;
  }

  // The cache store: name -> Map(url -> { body, status, type }).
  const store = new Map();
  const faults = { failPuts: false, cutAfter: null, cut: null };
  const address = (key) => (typeof key === "string" ? new URL(key, scope).href : key.url ?? key.href);
  const stored = (kept) => new Response(kept.body.slice(), { status: kept.status, headers: { "Content-Type": kept.type } });
  class Cache {
    constructor(entries) { this.entries = entries; }
    async match(key) {
      await turn();
      const kept = this.entries.get(address(key));
      return kept ? stored(kept) : undefined;
    }
    async put(key, response) {
      const body = new Uint8Array(await response.arrayBuffer());
      await turn();
      if (faults.failPuts) throw new Error("QuotaExceededError: the store is full");
      if (faults.cutAfter !== null && faults.cutAfter-- <= 0) {
        faults.cut();
        return never();
      }
      this.entries.set(address(key), { body, status: response.status, type: response.headers.get("Content-Type") ?? "" });
    }
    async delete(key) { await turn(); return this.entries.delete(address(key)); }
    async keys() { await turn(); return [...this.entries.keys()].map((url) => ({ url })); }
  }
  const caches = {
    async open(name) {
      await turn();
      if (!store.has(name)) store.set(name, new Map());
      return new Cache(store.get(name));
    },
    async has(name) { await turn(); return store.has(name); },
    async delete(name) { await turn(); return store.delete(name); },
    async keys() { await turn(); return [...store.keys()]; },
    async match(key, { cacheName } = {}) {
      await turn();
      const kept = store.get(cacheName)?.get(address(key));
      return kept ? stored(kept) : undefined;
    },
  };

  // The host: the files of the build on it now; no HTTP cache.
  const network = { build: null, offline: false };
  class Request {
    constructor(input, init = {}) {
      this.url = new URL(input.url ?? String(input), scope).href;
      this.cache = init.cache ?? "default";
      this.mode = init.mode ?? "cors";
      this.method = "GET";
    }
  }
  async function fetch(input, init = {}) {
    const request = input instanceof Request ? input : new Request(input, init);
    await turn();
    if (network.offline || (init.cache ?? request.cache) === "only-if-cached") throw new TypeError("Failed to fetch");
    const name = request.url === scope ? "index.html" : request.url.slice(scope.length);
    const body = network.build.files.get(name);
    return body ? new Response(body.slice(), { status: 200 }) : new Response("", { status: 404 });
  }

  // The tabs, and the registration's workers.
  const tabs = new Set();
  const clients = {
    async matchAll() { await turn(); return [...tabs].map((id) => ({ id })); },
    async claim() { await turn(); },
  };
  const registration = { scope, installing: null, waiting: null, active: null };

  // A build's worker, started afresh (as a browser starts a stopped one).
  function start(build) {
    const listeners = {};
    const global = {
      registration, clients, caches, fetch, Request, Response, URL, crypto, console,
      navigator: {}, skipWaiting: async () => {},
      addEventListener: (type, listener) => (listeners[type] ??= []).push(listener),
    };
    global.self = global;
    vm.runInContext(build.worker, vm.createContext(global), { filename: `sw.js of build ${build.label}` });
    const dispatch = (type, fields = {}) => {
      const waits = [];
      let response = null;
      const event = { ...fields, waitUntil: (p) => waits.push(p), respondWith: (p) => { response = p; } };
      for (const listener of listeners[type] ?? []) listener(event);
      return { done: Promise.all(waits), response };
    };
    return { build, dispatch, restarted: () => start(build) };
  }

  // The browser's update: install, then (the worker skips waiting)
  // activation; true when the build took over.  Pages opened from the
  // start of the activation on go to the new worker, once it is done.
  async function update(worker) {
    network.build = worker.build;
    registration.installing = worker;
    const installed = await worker.dispatch("install").done.then(() => true, () => false);
    registration.installing = null;
    if (!installed) return false;
    registration.active = worker;
    worker.activated = worker.dispatch("activate").done.catch(() => {});
    await worker.activated;
    return true;
  }

  // A tab opened by `worker`: its page, as the worker answers it.
  function navigate(worker, id) {
    tabs.add(id);
    const { done, response } = worker.dispatch("fetch", {
      request: { url: scope, method: "GET", mode: "navigate" }, clientId: "", resultingClientId: id,
    });
    return Promise.all([response.then((r) => r.text(), (e) => `no answer (${e.message})`), done.catch(() => {})])
      .then(([text]) => text);
  }
  // A tab opened now, by the worker in charge: the build it was given.
  async function open(id) {
    const worker = registration.active;
    await worker.activated;
    return /of build (\w+)/.exec(await navigate(worker, id))?.[1] ?? "none";
  }
  // A file as `worker` answers the tab `id`.
  function load(worker, id, name) {
    const { response } = worker.dispatch("fetch", {
      request: { url: new URL(name, scope).href, method: "GET", mode: "cors" }, clientId: id,
    });
    return response.then((r) => r.text(), (e) => `no answer (${e.message})`);
  }
  const scopeCaches = () => [...store.keys()].filter((n) => n.startsWith(prefix) && n !== `${prefix}tabs`)
    .map((n) => n.slice(prefix.length)).sort();
  const buildCache = (build) => /const cache_name = `\$\{prefix\}([0-9a-f]{16})`;/.exec(build.worker)[1];

  return { random, after, settle, store, faults, network, tabs, registration, start, update, navigate, open, load, scopeCaches,
    buildCache };
}

// ---- The life of the page, once per seed.

const css = (label) => `marvon.css of build ${label}\n`;
const html = (label) => `index.html of build ${label}\n`;

async function life(seed) {
  const m = modelRun(seed);
  const failed = [];
  const expect = (ok, what) => { if (!ok) failed.push(what); };
  const tabBuilds = new Map();  // each open tab's build
  const close = (id) => { m.tabs.delete(id); tabBuilds.delete(id); };
  const closeAll = () => { for (const id of [...tabBuilds.keys()]) close(id); };
  // With the network cut, each open tab gets its own build's styles.
  const answered = async (worker, step) => {
    m.network.offline = true;
    for (const [id, label] of tabBuilds) {
      const got = await m.settle(m.load(worker, id, "marvon.css"));
      expect(got === css(label), `${step}: the tab opened with build ${label} was answered "${got.trim()}"`);
    }
    m.network.offline = false;
  };
  // A page opened gets the build in charge, and the scope then holds the
  // caches of the builds that it and the open tabs have, no other.
  const tidied = async (worker, id, step) => {
    const label = await m.settle(m.open(id));
    expect(label === worker.build.label, `${step}: a page opened was given build ${label}`);
    tabBuilds.set(id, label);
    const needed = [...new Set(tabBuilds.values())].map((l) => m.buildCache(builds[l])).sort();
    expect(m.scopeCaches().join() === needed.join(),
      `${step}: the caches left are ${m.scopeCaches().join(", ")}, not ${needed.join(", ")} (${needed.length} builds)`);
  };

  // Build O's worker kept the list whole in one entry, tabs.json; O's tab
  // s0 is open when P takes over.
  const oCache = `${prefix}${m.buildCache(builds.O)}`;
  m.store.set(oCache, new Map([...builds.O.files].map(([name, body]) => [new URL(name, scope).href, { body, status: 200, type: "" }])));
  m.store.set(`${prefix}tabs`, new Map([[new URL("tabs.json", scope).href,
    { body: Buffer.from(JSON.stringify({ current: oCache, old: [], tabs: {} })), status: 200, type: "application/json" }]]));
  m.tabs.add("s0");
  tabBuilds.set("s0", "O");
  const p = m.start(builds.P);
  await m.settle(m.update(p));
  await answered(p, "P took over from a worker that kept the list in one entry");
  for (const id of ["t0", "t1"]) tabBuilds.set(id, await m.settle(m.open(id)));
  close("s0");

  // A, then B right after it, take over while pages are opened and tabs
  // closed, each at a random time (the two updates take about 120 turns):
  // P's and A's workers tidy while the new ones take over.
  const a = m.start(builds.A);
  let b = m.start(builds.B);
  const racing = [m.update(a).then(() => m.after(Math.floor(m.random() * 20))).then(() => m.update(b))];
  const sometime = () => m.after(Math.floor(m.random() * 120));
  for (const id of ["t2", "t3", "t4", "t5", "t6", "t7"])
    racing.push(sometime().then(() => m.open(id)).then((label) => tabBuilds.set(id, label)));
  for (const id of ["t0", "t1"]) racing.push(sometime().then(() => close(id)));
  await m.settle(Promise.all(racing));
  if (m.random() < 0.5) b = b.restarted();
  await answered(b, "A and B took over");
  closeAll();
  await tidied(b, "u1", "B in charge, the older tabs closed");

  // C takes over from B with B's tab open, then it closes.
  const c = m.start(builds.C);
  await m.settle(m.update(c));
  await answered(c, "C took over");
  closeAll();
  await tidied(c, "u2", "C in charge, B's tab closed");

  // D's install is cut off after two files stored; E takes over.
  const d = m.start(builds.D);
  m.faults.cutAfter = 2;
  const cut = new Promise((resolve) => { m.faults.cut = resolve; });
  m.update(d);
  await m.settle(cut);
  m.faults.cutAfter = null;
  m.registration.installing = null;  // the browser gives the install up
  const e = m.start(builds.E);
  await m.settle(m.update(e));
  await answered(e, "E took over after D's install was cut off");
  closeAll();
  await tidied(e, "u3", "E in charge, C's tab closed");

  // F changes only the worker; its install cannot store.
  const f = m.start(builds.F);
  m.faults.failPuts = true;
  const took = await m.settle(m.update(f));
  m.faults.failPuts = false;
  expect(!took, "F's install stored nothing, yet it took over");
  await answered(e, "F's install failed");
  m.network.offline = true;
  const page = await m.settle(m.navigate(e, "u4"));
  m.network.offline = false;
  expect(page === html("E"), `F's install failed: a page opened offline was answered "${page.trim()}"`);
  return failed;
}

const runs = Number(runsArg);
const byWhat = new Map();
let failedRuns = 0;
const first = Number(firstArg);
for (let seed = first; seed < first + runs; ++seed) {
  let failed;
  try {
    failed = await life(seed);
  } catch (e) {
    failed = [`the run stopped: ${e.message}`];
  }
  if (failed.length > 0) ++failedRuns;
  const kinds = new Map(failed.map((what) => [what.replace(/"[^"]*"/g, "…").replace(/ [0-9a-f]{16}(,|$| )/g, " …$1"), what]));
  for (const [kind, what] of kinds) {
    if (!byWhat.has(kind)) byWhat.set(kind, { count: 0, seed, what });
    ++byWhat.get(kind).count;
  }
}
for (const { count, seed, what } of byWhat.values()) console.log(`FAIL in ${count} of ${runs} runs (first: seed ${seed}): ${what}`);
console.log(`service worker model: ${runs - failedRuns} passed, ${failedRuns} failed`);
process.exit(failedRuns > 0 ? 1 : 0);
