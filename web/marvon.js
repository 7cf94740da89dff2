// The page: a 40 x 25 terminal emulator (xterm.js, drawn with WebGL where
// the browser has it) that shows the game's frames and reports its keys,
// the game's module run in it, the touch keys, the bell, the live region
// for screen readers, and the end of a run with the offer to play again.
//
// The module (marvon_web.js, built from the same sources as the terminal
// game) calls Module.marvon_write with each frame's bytes, takes typed
// bytes from Module.marvon_input, while it waits for a key leaves
// Module.marvon_wake for the page to call when one arrives, and calls
// Module.marvon_ended when its ending has given the terminal back.  Every run is a
// fresh instance of the module, so it starts from a new clock seed.
import { Terminal } from "./xterm.mjs";

const columns = 40;
const rows = 25;
const board = document.getElementById("board");
const keys = document.getElementById("keys");
const bar = document.getElementById("bar");
const over = document.getElementById("over");
const said = document.getElementById("said");
const coarse = window.matchMedia("(pointer: coarse)");

const term = new Terminal({
  cols: columns,
  rows: rows,
  fontFamily: '"MARVON Mono", monospace',
  fontSize: 16,
  lineHeight: 1,
  letterSpacing: 0,
  scrollback: 0,
  cursorBlink: false,
  drawBoldTextInBrightColors: false,
  minimumContrastRatio: 1,
  theme: { background: "#000000", foreground: "#aaaaaa", cursor: "#aaaaaa" },
});
window.marvon_terminal = term;  // for the browser tests: the buffer API
window.marvon_renderer = "dom";  // for the browser tests: "webgl" once it draws

let run = null;  // the running module's Module object

function type(text) {
  if (run === null) return;
  for (const byte of new TextEncoder().encode(text)) run.marvon_input.push(byte);
  if (run.marvon_wake) run.marvon_wake();
}

term.onData(type);

// A touch key sends what the terminal sends for that key: the cursor keys
// as ESC [ x, or ESC O x once the game has asked for application keys.
function key_bytes(button) {
  const cursor = button.dataset.cursor;
  if (cursor === undefined) return button.dataset.key;
  return (term.modes.applicationCursorKeysMode ? "\x1bO" : "\x1b[") + cursor;
}

// The buttons never take the focus, so no phone keyboard pops up for them.
for (const button of document.querySelectorAll("button")) {
  button.addEventListener("pointerdown", (event) => event.preventDefault());
}
for (const button of document.querySelectorAll("button.key")) {
  button.addEventListener("click", () => type(key_bytes(button)));
}

// ---- The bell: a short square tone, and the board's border flashing for
// a muted device.  Browsers give sound only after a gesture, so the audio
// context is made (or woken) on the first key or touch.

const sound_button = document.getElementById("sound");
let sound_on = true;
try { sound_on = localStorage.getItem("marvon.sound") !== "off"; } catch {}
let audio = null;

function show_sound() {
  sound_button.textContent = sound_on ? "Sound on" : "Sound off";
  sound_button.setAttribute("aria-pressed", String(sound_on));
}
show_sound();
sound_button.addEventListener("click", () => {
  sound_on = !sound_on;
  try { localStorage.setItem("marvon.sound", sound_on ? "on" : "off"); } catch {}
  show_sound();
});

function wake_audio() {
  if (!sound_on || typeof AudioContext !== "function") return;
  if (audio === null) audio = new AudioContext();
  if (audio.state === "suspended") audio.resume();
}
for (const gesture of ["keydown", "pointerdown", "touchstart"])
  window.addEventListener(gesture, wake_audio, { capture: true, passive: true });

term.onBell(() => {
  board.classList.remove("bell");
  void board.offsetWidth;  // restarts the flash
  board.classList.add("bell");
  if (!sound_on) return;
  wake_audio();
  if (audio === null) return;
  const tone = audio.createOscillator();
  const level = audio.createGain();
  tone.type = "square";
  tone.frequency.value = 800;
  level.gain.value = 0.08;
  tone.connect(level).connect(audio.destination);
  tone.start();
  tone.stop(audio.currentTime + 0.12);
});
board.addEventListener("animationend", () => board.classList.remove("bell"));

// ---- The live region: what a player reads on the board at the moments
// that matter, taken from the emulator's cells.  The spin's steps say
// nothing; only a new prompt, a stopped wheel, a report or the end do.

function row_text(row) {
  return term.buffer.active.getLine(row - 1)?.translateToString(true).trim() ?? "";
}

let last_said = "";
function say(text) {
  if (text === last_said) return;
  last_said = text;
  said.textContent = text;
}

function listen() {
  const bottom = row_text(24);
  const prompt = /^\[How much on \d+\]/.exec(row_text(17));
  if (bottom === "[ Press Space Bar ]") say("MARVON. Press the space bar.");
  else if (row_text(22).startsWith("Hit any key")) say(`${row_text(19)} ${row_text(20)}. ${row_text(22)}.`);
  else if (prompt) say(prompt[0].slice(1, -1));
  else if (bottom === "[Press Space Bar]") say(`${row_text(17)}. ${row_text(21)}. Press the space bar.`);
}

// ---- The board's size: the largest font that keeps all 40 columns and 25
// rows in the room the window leaves beside (or above) the touch keys.

function room() {
  let wide = window.innerWidth;
  let high = window.innerHeight - bar.offsetHeight - (over.hidden ? 0 : over.offsetHeight);
  if (keys.offsetWidth > 0) {
    if (window.innerWidth > window.innerHeight) wide -= keys.offsetWidth;
    else high -= keys.offsetHeight;
  }
  return [wide, high];
}

function fit() {
  const screen = board.querySelector(".xterm-screen");
  if (!screen) return;
  const [wide, high] = room();
  for (let i = 0; i < 4; ++i) {
    const box = screen.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) return;
    const scale = Math.min(wide / box.width, high / box.height);
    if (scale >= 1 && scale < 1.02) return;
    const size = Math.max(6, Math.floor(term.options.fontSize * scale * 4) / 4);
    if (size === term.options.fontSize) break;
    term.options.fontSize = size;
  }
  while (term.options.fontSize > 6 &&
         (screen.getBoundingClientRect().width > wide || screen.getBoundingClientRect().height > high)) {
    term.options.fontSize -= 0.25;
  }
}

// ---- The runs.

function ended() {
  run = null;
  over.hidden = false;
  say("Game over.");
  if (!coarse.matches) document.getElementById("again").focus();
  fit();
}

function start() {
  if (typeof WebAssembly !== "object") return;  // the loader has said so
  over.hidden = true;
  term.reset();
  if (!coarse.matches) term.focus();
  fit();
  run = {
    marvon_input: [],
    marvon_wake: null,
    marvon_write: (bytes) => term.write(bytes, listen),
    marvon_ended: ended,
    onAbort: (what) => window.marvon_fail(`MARVON stopped: ${what}`),
    // The code compiled once (index.html) serves every run.
    instantiateWasm: (imports, done) => {
      window.marvon_code
        .then((code) => WebAssembly.instantiate(code, imports))
        .then((instance) => done(instance), (error) => window.marvon_fail(error.message));
      return {};
    },
  };
  marvon_module(run);
}

document.getElementById("again").addEventListener("click", start);
window.addEventListener("resize", fit);
coarse.addEventListener("change", fit);

// The WebGL renderer draws the box and block glyphs itself, seamless at any
// size; without WebGL, or once its context is lost, the DOM renderer draws.
// Its code is fetched only then, off the way to the first frame.
async function use_webgl() {
  try {
    const { WebglAddon } = await import("./addon-webgl.mjs");
    const webgl = new WebglAddon();
    webgl.onContextLoss(() => {
      webgl.dispose();
      window.marvon_renderer = "dom";
    });
    term.loadAddon(webgl);
    window.marvon_renderer = "webgl";
  } catch {
    window.marvon_renderer = "dom";
  }
}

// When a new build's service worker takes over before the first key, the
// page starts again from the new files; a game under way is left alone.
let typed = false;
window.addEventListener("keydown", () => { typed = true; }, { capture: true });
document.addEventListener("click", (event) => {
  if (event.target.closest?.("button.key")) typed = true;
}, { capture: true });
if (navigator.serviceWorker?.controller) {
  navigator.serviceWorker.addEventListener("controllerchange", () => {
    if (!typed) location.reload();
  });
}

// The first run starts at once; the emulator takes its frames and shows
// them once the font is there (it measures its cells on opening).  The
// WebGL renderer, slower to set up, takes over once the first frames are in.
start();
document.fonts.load('16px "MARVON Mono"').finally(() => {
  term.open(board);
  (window.requestIdleCallback ?? ((then) => setTimeout(then, 1)))(use_webgl, { timeout: 500 });
  if (!coarse.matches) term.focus();
  fit();
});
