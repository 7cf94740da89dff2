// One page API for the browser tests in three engines, shaped like the
// parts of Playwright's the tests use (newContext, newPage, goto, evaluate,
// waitForFunction, keyboard, tap, screenshot, addInitScript, setOffline):
//
//   chromium  Debian's Chromium, through puppeteer-core over DevTools
//   firefox   Debian's Firefox ESR, through puppeteer-core over WebDriver BiDi
//   webkit    Debian's WebKitGTK (its MiniBrowser), through WebKitWebDriver's
//             classic WebDriver HTTP endpoint, on an Xvfb display of its own
//             when there is none
//
// Nothing here fetches a browser or a driver: each engine is the binary on
// PATH (or at its Debian path).  Every browser runs in UTC.
//
// What an engine cannot do is in `browser.features` (cdp, touch, offline,
// deviceScale, orientation), and why, where the engine said so, in
// `browser.lacking`; the tests check those and say what they test instead.
// For Firefox the commands an older ESR may lack are asked for at the
// start, and BIDI_LACKS makes a newer one answer as such an ESR does.
// WebDriver has no init scripts, so for WebKit the scripts given to
// addInitScript come as a <script> from `browser.prelude()`, which the test
// server puts at the head of every HTML page it serves.
import { createRequire } from "node:module";
import { execFileSync, spawn } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";

const here = path.dirname(new URL(import.meta.url).pathname);
const require = createRequire(path.join(here, "../../web/package.json"));

// The driver and the display started here end with this process, however
// it ends.
const children = new Set();
function child(command, args, options) {
  const started = spawn(command, args, options);
  children.add(started);
  started.on("exit", () => children.delete(started));
  return started;
}
process.on("exit", () => { for (const c of children) c.kill(); });
for (const signal of ["SIGINT", "SIGTERM", "SIGHUP"]) process.on(signal, () => process.exit(128 + os.constants.signals[signal]));

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const env = { ...process.env, TZ: "UTC" };

function onPath(name) {
  try {
    return execFileSync("sh", ["-c", `command -v ${name}`]).toString().trim();
  } catch {
    return null;
  }
}

// A call of a function given as code, with one argument, as page script.
const called = (fn, arg) => `(${fn})(${arg === undefined ? "" : JSON.stringify(arg)})`;

// Visible as Playwright has it: a box that is not empty, and not hidden.
function visibleIn(selector) {
  const e = document.querySelector(selector);
  if (!e) return false;
  const box = e.getBoundingClientRect();
  return box.width > 0 && box.height > 0 && getComputedStyle(e).visibility !== "hidden";
}

// The page calls the three engines share, made of `evaluate` and the
// engine's own few: the subclasses give goto, reload, evaluate, keyboard,
// click, tap and screenshot.
class CommonPage {
  constructor(context) {
    this._context = context;
    this._listeners = { pageerror: [] };
  }
  context() { return this._context; }
  on(event, listener) { (this._listeners[event] ??= []).push(listener); }
  _emit(event, value) { for (const l of this._listeners[event] ?? []) l(value); }
  waitForTimeout(ms) { return sleep(ms); }
  title() { return this.evaluate(() => document.title); }
  getAttribute(selector, name) {
    return this.evaluate(([s, n]) => document.querySelector(s)?.getAttribute(n) ?? null, [selector, name]);
  }
  textContent(selector) {
    return this.evaluate((s) => document.querySelector(s)?.textContent ?? null, selector);
  }
  isVisible(selector) { return this.evaluate(visibleIn, selector); }
  async isHidden(selector) { return !(await this.isVisible(selector)); }
  // The element as far as the tests use one: null when there is none.
  async $(selector) {
    if (!(await this.evaluate((s) => document.querySelector(s) !== null, selector))) return null;
    return { isVisible: () => this.isVisible(selector), click: () => this.click(selector), tap: () => this.tap(selector) };
  }
  // Waits until the element is there and visible; throws after `timeout`.
  async waitForSelector(selector, { timeout = 30000 } = {}) {
    await this.waitForFunction(visibleIn, selector, { timeout, polling: 10 });
    return this.$(selector);
  }
  // "load": until the document and all it loads are in.
  async _waitForLoad() {
    await this.waitForFunction(() => document.readyState === "complete", undefined, { timeout: 30000, polling: 10 });
  }
  viewportSize() {
    return this.evaluate(() => ({ width: window.innerWidth, height: window.innerHeight }));
  }
}

// ---- Chromium and Firefox, through puppeteer-core.

// The key names the tests use, as puppeteer's BiDi keyboard knows them.
const puppeteerKey = (key) => (key === "Space" ? " " : key);

// "Control+Shift+U": the modifiers and the key ("+" alone is a key).
function chord(keys) {
  const parts = keys.length > 1 && keys.endsWith("+") ? [...keys.slice(0, -2).split("+"), "+"] : keys.split("+");
  return { modifiers: parts.slice(0, -1), key: parts[parts.length - 1] };
}

class PuppeteerPage extends CommonPage {
  constructor(context, page) {
    super(context);
    this._page = page;
    page.on("pageerror", (e) => this._emit("pageerror", e));
    this.keyboard = {
      press: async (keys) => {
        await this._front();
        const { modifiers, key } = chord(keys);
        for (const m of modifiers) await page.keyboard.down(m);
        await page.keyboard.press(puppeteerKey(key));
        for (const m of modifiers.reverse()) await page.keyboard.up(m);
      },
      type: async (text) => { await this._front(); return page.keyboard.type(text); },
      // Text with no key, as an input method gives it.
      insertText: async (text) => {
        if (context._browser.engine === "chromium") return page.keyboard.sendCharacter(text);
        return page.evaluate((t) => { document.execCommand("insertText", false, t); }, text);
      },
    };
  }
  // The page acted on is the browser's tab in front: Firefox runs no
  // animation frames in a tab behind another.
  async _front() {
    const browser = this._context._browser;
    if (browser._front === this) return;
    browser._front = this;
    await this._page.bringToFront();
  }
  async goto(url, options) { await this._front(); return this._page.goto(url, options); }
  async reload() { await this._front(); return this._page.reload(); }
  async close() {
    this._context._pages = this._context._pages.filter((p) => p !== this);
    if (this._context._browser._front === this) this._context._browser._front = null;
    await this._page.close();
  }
  async evaluate(fn, arg) { await this._front(); return this._page.evaluate(fn, arg); }
  async waitForFunction(fn, arg, { timeout = 30000, polling = "raf" } = {}) {
    await this._front();
    return this._page.waitForFunction(fn, { timeout, polling }, arg);
  }
  addInitScript(fn, arg) { return this._page.evaluateOnNewDocument(fn, arg); }
  async click(selector) { await this._front(); return this._page.click(selector); }
  async tap(selector) { await this._front(); return this._page.tap(selector); }
  async screenshot({ path: file } = {}) {
    const png = Buffer.from(await this._page.screenshot());
    if (file) fs.writeFileSync(file, png);
    return png;
  }
  async waitForLoadState(state) {
    if (state === "networkidle") await this._page.waitForNetworkIdle({ idleTime: 500, timeout: 30000 });
    else if (state === "load") await this._waitForLoad();
  }
  setViewportSize(size) { return this._context._resize(this._page, size); }
}

class PuppeteerContext {
  constructor(browser, context, options) {
    this._browser = browser;
    this._context = context;
    this._options = options;
    this._pages = [];
  }
  async newPage() {
    const page = await this._context.newPage();
    const { viewport, hasTouch = false, isMobile = false, deviceScaleFactor = 1 } = this._options;
    if (viewport !== null) {
      const { width = 1280, height = 720 } = viewport ?? {};
      await this._browser._setViewport(page, { width, height, hasTouch, isMobile, deviceScaleFactor });
    } else if (hasTouch) {
      // The window's own size, with touch.
      const cdp = await page.createCDPSession();
      await cdp.send("Emulation.setTouchEmulationEnabled", { enabled: true, maxTouchPoints: 1 });
    }
    const wrapped = new PuppeteerPage(this, page);
    this._pages.push(wrapped);
    return wrapped;
  }
  async setOffline(offline) {
    if (!this._browser.features.offline) return;
    for (const page of this._pages) await page._page.setOfflineMode(offline);
  }
  // The new size, with the touch, the ratio and the rest as they were.
  async _resize(page, { width, height }) {
    this._options = { ...this._options, viewport: { width, height } };
    const { hasTouch = false, isMobile = false, deviceScaleFactor = 1 } = this._options;
    await this._browser._setViewport(page, { width, height, hasTouch, isMobile, deviceScaleFactor });
  }
  // DevTools, in Chromium alone (features.cdp).
  async newCDPSession(page) {
    return page._page.createCDPSession();
  }
  close() {
    for (const page of this._pages) if (this._browser._front === page) this._browser._front = null;
    return this._context.close();
  }
}

// A WebDriver BiDi command the engine does not have: its answer is the
// error "unknown command" (Firefox ESR 140 lacks some of those puppeteer
// sends).
const unknownCommand = (e) => e instanceof Error && /\bunknown command\b/.test(e.message);

class PuppeteerBrowser {
  constructor(engine, launchOptions) {
    this.engine = engine;
    this._launchOptions = launchOptions;
    // orientation: the screen's orientation set with the window's size.
    this.features = {
      cdp: engine === "chromium",
      touch: true,
      offline: true,
      deviceScale: engine === "chromium",
      orientation: true,
    };
    // Why each missing feature is missing, for the tests to tell.
    this.lacking = {};
  }
  async start() {
    const puppeteer = require("puppeteer-core");
    this._puppeteer = puppeteer;
    this._browser = await this._launch(this._launchOptions);
    this.version = await this._browser.version();
    if (this.engine === "firefox") await this._findGaps();
    return this;
  }
  // BIDI_LACKS (command names, space-separated) makes the engine itself
  // answer those commands as unknown ones, as an older engine does: each
  // is sent under a name no engine has.
  async _launch(options) {
    const browser = await this._puppeteer.launch(options);
    const lacks = new Set((process.env.BIDI_LACKS ?? "").split(/\s+/).filter(Boolean));
    if (this.engine === "firefox" && lacks.size > 0) {
      const connection = browser.connection;
      const send = connection.send.bind(connection);
      connection.send = (method, params, timeout) => send(lacks.has(method) ? `${method}Lacking` : method, params, timeout);
    }
    return browser;
  }
  // Asks once, on a page of its own, for each command that may be missing:
  // the screen orientation set with the window's size, and the offline
  // mode.  Any other failure is the test's to see.
  async _findGaps() {
    const context = await this._browser.createBrowserContext();
    const page = await context.newPage();
    for (const [feature, ask] of [
      ["orientation", () => page.setViewport({ width: 640, height: 480 })],
      ["offline", () => page.setOfflineMode(false)],
    ]) {
      try {
        await ask();
      } catch (e) {
        if (!unknownCommand(e)) throw e;
        this.features[feature] = false;
        this.lacking[feature] = e.message.split("\n")[0].replace(/ RemoteError@.*/, "");
      }
    }
    await context.close();
  }
  // The window's size: with no orientation command, the size alone (the
  // page's orientation media queries follow the window's shape all the
  // same); touch as the browser was started with it.
  async _setViewport(page, viewport) {
    if (this.features.orientation) return page.setViewport(viewport);
    const { width, height, deviceScaleFactor } = viewport;
    await page.mainFrame().browsingContext.setViewport({
      viewport: { width, height }, devicePixelRatio: deviceScaleFactor || null,
    });
  }
  // Firefox has no touch emulation of its own: a second Firefox, with a
  // coarse pointer and touch events, takes the contexts that ask for touch.
  async _touchBrowser() {
    if (this.engine !== "firefox") return this._browser;
    this._touch ??= await this._launch({
      ...this._launchOptions,
      extraPrefsFirefox: {
        ...this._launchOptions.extraPrefsFirefox,
        "ui.primaryPointerCapabilities": 1,  // coarse
        "ui.allPointerCapabilities": 1,
        "dom.w3c_touch_events.enabled": 1,
      },
    });
    return this._touch;
  }
  async newContext(options = {}) {
    const browser = options.hasTouch ? await this._touchBrowser() : this._browser;
    return new PuppeteerContext(this, await browser.createBrowserContext(), options);
  }
  prelude() { return ""; }
  async close() {
    await this._touch?.close();
    await this._browser.close();
  }
}

// ---- WebKit, through WebKitWebDriver: one WebDriver session (a fresh
// MiniBrowser) per context.

const miniBrowser = ["/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser", "/usr/lib/x86_64-linux-gnu/webkitgtk-6.0/MiniBrowser",
  "/usr/lib/aarch64-linux-gnu/webkit2gtk-4.1/MiniBrowser", "/usr/lib/aarch64-linux-gnu/webkitgtk-6.0/MiniBrowser"];

// WebDriver's code points for the named keys.
const webdriverKeys = {
  Backspace: "\uE003", Tab: "\uE004", Enter: "\uE007", Shift: "\uE008", Control: "\uE009", Escape: "\uE00C",
  Space: "\uE00D", End: "\uE010", Home: "\uE011", ArrowLeft: "\uE012", ArrowUp: "\uE013", ArrowRight: "\uE014",
  ArrowDown: "\uE015", Insert: "\uE016", Delete: "\uE017", Alt: "\uE00A", PageUp: "\uE00E", PageDown: "\uE00F",
  Meta: "\uE03D", ...Object.fromEntries(Array.from({ length: 12 }, (_, i) => [`F${i + 1}`, String.fromCharCode(0xe031 + i)])),
};

// Collects the page's uncaught errors, for `pageerror`.
function collectErrors() {
  window.marvon_driver_errors = [];
  window.addEventListener("error", (e) => { if (e.error !== undefined || e.message) window.marvon_driver_errors.push(e.message); });
  window.addEventListener("unhandledrejection", (e) => window.marvon_driver_errors.push(String(e.reason)));
}

class WebDriverPage extends CommonPage {
  constructor(context) {
    super(context);
    this._initScripts = [called(collectErrors)];
    const keys = (values) => this._call("POST", "/actions", {
      actions: [{ type: "key", id: "keyboard", actions: values.flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]) }],
    });
    const held = (keysPressed) => this._call("POST", "/actions", {
      actions: [{ type: "key", id: "keyboard", actions: keysPressed }],
    });
    this.keyboard = {
      press: (names) => {
        const { modifiers, key } = chord(names);
        const code = (k) => webdriverKeys[k] ?? k;
        return held([...modifiers.map((m) => ({ type: "keyDown", value: code(m) })),
          { type: "keyDown", value: code(key) }, { type: "keyUp", value: code(key) },
          ...modifiers.reverse().map((m) => ({ type: "keyUp", value: code(m) }))]);
      },
      type: (text) => keys([...text]),
      insertText: (text) => this.evaluate((t) => { document.execCommand("insertText", false, t); }, text),
    };
  }
  // Each call in this page's window.
  async _call(method, what, body) {
    await this._context._use(this);
    return this._context._call(method, what, body);
  }
  async close() {
    await this._errors();
    await this._call("DELETE", "/window");
    this._context._pages = this._context._pages.filter((p) => p !== this);
    this._context._active = null;
  }
  async _errors() {
    const errors = await this.evaluate(() => {
      const e = window.marvon_driver_errors ?? [];
      window.marvon_driver_errors = [];
      return e;
    }).catch(() => []);
    for (const message of errors) this._emit("pageerror", new Error(message));
  }
  async goto(url) {
    await this._errors();
    this._context._browser._current = this;
    await this._call("POST", "/url", { url });
  }
  async reload() {
    await this._errors();
    this._context._browser._current = this;
    await this._call("POST", "/refresh", {});
  }
  evaluate(fn, arg) {
    return this._call("POST", "/execute/sync", {
      script: `return (${fn}).apply(null, arguments);`,
      args: arg === undefined ? [] : [arg],
    });
  }
  // Polled from here: the value once it is truthy, as a handle.
  async waitForFunction(fn, arg, { timeout = 30000, polling = "raf" } = {}) {
    const until = Date.now() + timeout;
    let failed = null;
    for (;;) {
      let value = null;
      try {
        value = await this.evaluate(fn, arg);
      } catch (e) {
        // A page on its way to the next one, or one whose load the server
        // cut, may have no script to run yet: asked again until the time
        // is up, when the last refusal is told.
        failed = e;
      }
      if (value) return { jsonValue: async () => value };
      if (Date.now() > until)
        throw new Error(`waitForFunction: ${timeout} ms passed${failed ? ` (last: ${failed.message})` : ""}`);
      await sleep(polling === "raf" ? 16 : polling);
    }
  }
  addInitScript(fn, arg) { this._initScripts.push(called(fn, arg)); }
  async _element(selector) {
    const found = await this._call("POST", "/element", { using: "css selector", value: selector });
    return Object.values(found)[0];
  }
  async click(selector) {
    await this._call("POST", `/element/${await this._element(selector)}/click`, {});
  }
  // A touch at the element's middle, as WebDriver's touch pointer gives it.
  async tap(selector) {
    const [x, y] = await this.evaluate((s) => {
      const box = document.querySelector(s).getBoundingClientRect();
      return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];
    }, selector);
    await this._call("POST", "/actions", {
      actions: [{
        type: "pointer", id: "finger", parameters: { pointerType: "touch" },
        actions: [{ type: "pointerMove", x, y, origin: "viewport" }, { type: "pointerDown", button: 0 }, { type: "pointerUp", button: 0 }],
      }],
    });
    await this._call("DELETE", "/actions");
  }
  async screenshot({ path: file } = {}) {
    const png = Buffer.from(await this._call("GET", "/screenshot"), "base64");
    if (file) fs.writeFileSync(file, png);
    return png;
  }
  async setViewportSize({ width, height }) { await this._context._resize(this, width, height); }
  async waitForLoadState(state) {
    if (state === "load") return this._waitForLoad();
    if (state !== "networkidle") return;
    // No network events here: until no resource has come for 500 ms.
    let count = -1;
    for (const until = Date.now() + 30000; Date.now() < until;) {
      const now = await this.evaluate(() => performance.getEntriesByType("resource").length);
      if (now === count) return;
      count = now;
      await sleep(500);
    }
  }
}

class WebDriverContext {
  constructor(browser, options) {
    this._browser = browser;
    this._options = options;
    this._pages = [];
    this._active = null;  // the page whose window the session is in
  }
  // The page's window, made current.
  async _use(page) {
    if (this._active === page) return;
    await this._call("POST", "/window", { handle: page._handle });
    this._active = page;
  }
  async _start() {
    const session = await this._browser._request("POST", "/session", {
      capabilities: { alwaysMatch: {
        browserName: "MiniBrowser",
        "webkitgtk:browserOptions": { binary: this._browser._binary, args: ["--automation"] },
      } },
    });
    this._session = session.sessionId;
  }
  _call(method, what, body) {
    return this._browser._request(method, `/session/${this._session}${what}`, body);
  }
  // The first page is the session's window; each other one a new window.
  async newPage() {
    const page = new WebDriverPage(this);
    page._handle = this._pages.length === 0 ? await this._call("GET", "/window")
      : (await this._call("POST", "/window/new", { type: "window" })).handle;
    this._pages.push(page);
    await this._use(page);
    const { viewport } = this._options;
    if (viewport !== null) {
      const { width = 1280, height = 720 } = viewport ?? {};
      await this._resize(page, width, height);
    }
    return page;
  }
  // The window's frame is added to the size asked for, once measured; a
  // window cannot be narrower than its toolbar (viewportSize() tells).  The
  // page learns of a new window size after the window has it, and until
  // then its inner size is the old one beside the new outer size: the
  // frame is measured once the inner size has moved, and the resize ends
  // once the page has the height asked for (the width may be held up by the
  // toolbar), each time as two readings in a row tell.  Each wait is a
  // guard of 5 s.
  async _resize(page, width, height) {
    const sizes = () => page.evaluate(() => [outerWidth, outerHeight, innerWidth, innerHeight]);
    const until = async (done) => {
      let last = null;
      for (const end = Date.now() + 5000; ; await sleep(10)) {
        const now = await sizes();
        if ((done(now) && now.join() === last?.join()) || Date.now() > end) return now;
        last = now;
      }
    };
    const before = await sizes();
    await this._call("POST", "/window/rect", { width, height });
    const unmoved = before[0] === width && before[1] === height;
    const [outerW, outerH, innerW, innerH] =
      await until(([, , w, h]) => unmoved || w !== before[2] || h !== before[3]);
    const [dx, dy] = [outerW - innerW, outerH - innerH];
    if (dx === 0 && dy === 0) return;
    await this._call("POST", "/window/rect", { width: width + dx, height: height + dy });
    await until(([, , , h]) => h === height);
  }
  // No offline mode through WebDriver: the tests' server cuts the
  // connections alone (features.offline says so).
  async setOffline() {}
  async close() {
    for (const page of this._pages) await page._errors();
    await this._call("DELETE", "");
  }
}

class WebDriverBrowser {
  // `log`: a file for what WebKit's processes print (the sound system's
  // and D-Bus's complaints of a machine without either), else this
  // process's standard error.
  constructor({ log = null } = {}) {
    this.engine = "webkit";
    this._log = log;
    this.features = { cdp: false, touch: false, offline: false, deviceScale: false, orientation: false };
    this.lacking = {};
    this._current = null;
  }
  async start() {
    this._binary = miniBrowser.find((p) => fs.existsSync(p));
    if (!this._binary) throw new Error("no MiniBrowser (Debian's webkit2gtk-driver)");
    let display = process.env.DISPLAY;
    if (!display) {
      // An X display of its own, at a number picked at random among those
      // no other server holds (a lock file says so), since others on the
      // machine may take a fixed low number without looking.
      const free = [];
      for (let n = 100; n < 1000; ++n)
        if (!fs.existsSync(`/tmp/.X${n}-lock`) && !fs.existsSync(`/tmp/.X11-unix/X${n}`)) free.push(n);
      const number = free[Math.floor(Math.random() * free.length)];
      this._xvfb = child("Xvfb", [`:${number}`, "-screen", "0", "2560x1600x24", "-nolisten", "tcp", "-noreset"], { stdio: "ignore" });
      display = `:${number}`;
      // -noreset: the server does not start afresh when its last client
      // (one MiniBrowser) goes, which turns the next one away meanwhile.
      // Until it takes connections.
      for (let i = 0; !fs.existsSync(`/tmp/.X11-unix/X${number}`); ++i) {
        if (i > 200 || this._xvfb.exitCode !== null) throw new Error(`Xvfb did not start on ${display}`);
        await sleep(50);
      }
    }
    const port = await new Promise((resolve) => {
      const probe = require("node:net").createServer();
      probe.listen(0, "127.0.0.1", () => { const p = probe.address().port; probe.close(() => resolve(p)); });
    });
    const messages = this._log === null ? "inherit" : fs.openSync(this._log, "a");
    this._driver = child(onPath("WebKitWebDriver") ?? "WebKitWebDriver", [`--port=${port}`],
      { env: { ...env, DISPLAY: display }, stdio: ["ignore", "ignore", messages] });
    this._base = `http://127.0.0.1:${port}`;
    this.version = `${execFileSync(this._binary, ["--version"],
      { env: { ...env, DISPLAY: display }, stdio: ["ignore", "pipe", messages] }).toString().trim()}`;
    if (messages !== "inherit") fs.closeSync(messages);
    // Until the driver answers.
    for (let i = 0; ; ++i) {
      try {
        await fetch(`${this._base}/status`);
        break;
      } catch (e) {
        if (i > 100) throw new Error(`WebKitWebDriver does not answer: ${e.message}`);
        await sleep(50);
      }
    }
    return this;
  }
  async _request(method, what, body) {
    // A browser that cannot start (no display) leaves the driver waiting:
    // a call still unanswered after 120 s has hung.
    const response = await fetch(this._base + what, {
      method,
      signal: AbortSignal.timeout(120000),
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const reply = await response.json();
    if (!response.ok) throw new Error(`WebDriver ${what.replace(/^\/session\/[^/]*/, "")}: ${reply.value?.error}: ${reply.value?.message}`);
    return reply.value;
  }
  async newContext(options = {}) {
    const context = new WebDriverContext(this, options);
    await context._start();
    return context;
  }
  // The current page's init scripts, for the head of the HTML served to it.
  prelude() {
    if (!this._current) return "";
    return `<script>${this._current._initScripts.join(";\n")}</script>`;
  }
  async close() {
    this._driver.kill();
    this._xvfb?.kill();
  }
}

// ---- Launching.

const chromiumArgs = [
  "--disable-quic",
  // The sandbox refuses to run as root, as the tests do in CI.
  "--no-sandbox",
  "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync",
];

// The engine's browser, started: `args` go to Chromium's command line;
// `httpCache` keeps Firefox's HTTP cache, which is off otherwise
// (Chromium's and WebKit's are always on); `log` takes what WebKit's
// processes print.
export async function launch(engine, { args = [], httpCache = false, log = null } = {}) {
  if (engine === "chromium") {
    return new PuppeteerBrowser(engine, {
      executablePath: onPath("chromium"), headless: true, args: [...chromiumArgs, ...args], defaultViewport: null, env,
    }).start();
  }
  if (engine === "firefox") {
    return new PuppeteerBrowser(engine, {
      browser: "firefox", executablePath: onPath("firefox-esr") ?? onPath("firefox"), headless: true, args,
      defaultViewport: null, env,
      // No HTTP cache: offline, Firefox would answer from it what only the
      // service worker's cache should.
      extraPrefsFirefox: httpCache ? {} : { "browser.cache.disk.enable": false, "browser.cache.memory.enable": false },
    }).start();
  }
  if (engine === "webkit") return new WebDriverBrowser({ log }).start();
  throw new Error(`no engine "${engine}": chromium, firefox or webkit`);
}

export const engines = ["chromium", "firefox", "webkit"];
