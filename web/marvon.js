// The page: the 40 x 25 board (board.mjs: the cells the game's frames
// make, painted on a canvas, and the keys it takes), the game's module run
// in it, the touch keys, the bell, the live region for screen readers, and
// the end of a run with the offer to play again.
//
// The module (marvon_web.js, built from the same sources as the terminal
// game) calls Module.marvon_write with each frame's bytes, takes typed
// bytes from Module.marvon_input, while it waits for a key leaves
// Module.marvon_wake for the page to call when one arrives, and calls
// Module.marvon_ended when its ending has given the terminal back.  Every run is a
// fresh instance of the module, so it starts from a new clock seed.
import { board_open } from "./board.mjs";

const board = document.getElementById("board");
const keys = document.getElementById("keys");
const game_over = document.getElementById("over");
const live_region = document.getElementById("said");
const coarse = window.matchMedia("(pointer: coarse)");

const term = board_open(board);
window.marvon_terminal = term;  // for the browser tests: the buffer API
window.marvon_renderer = "canvas";  // for the browser tests: what draws the board

let run = null;  // the running module's Module object

function type(text) {
  if (run === null) return;
  for (const byte of new TextEncoder().encode(text)) run.marvon_input.push(byte);
  if (run.marvon_wake) run.marvon_wake();
}

term.onData(type);

// A touch key sends what the terminal sends for that key: the cursor keys
// as ESC [ x, or ESC O x once the game has asked for application keys.
function touch_key_bytes(button) {
  const cursor = button.dataset.cursor;
  if (cursor === undefined) return button.dataset.key;
  return (term.modes.applicationCursorKeysMode ? "\x1bO" : "\x1b[") + cursor;
}

// The buttons never take the focus, so no phone keyboard pops up for them.
for (const button of document.querySelectorAll("button")) {
  button.addEventListener("pointerdown", (event) => event.preventDefault());
}
for (const button of document.querySelectorAll("button.key")) {
  button.addEventListener("click", () => type(touch_key_bytes(button)));
}

// ---- The bell: a short square tone, and the board's border flashing for
// a muted device.  Browsers give sound only after a gesture, so the audio
// context is made (or woken) on the first key or touch.

const sound_button = document.getElementById("sound");
let sound_on = true;
try { sound_on = localStorage.getItem("marvon.sound") !== "off"; } catch {}
let audio = null;

// The button's label stays "Sound"; whether it is on is its pressed state.
function show_sound() {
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
// The gestures that count as the user's activation for audio in every
// engine (iOS counts the end of a touch, not its start).
for (const gesture of ["keydown", "pointerup", "touchend", "click"])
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
// that matter, taken from the cells, in words: the frame's glyphs dropped
// and runs of spaces made one.  The spin's steps say nothing; only a new
// prompt, a stopped wheel, a report or the end do.

function row_text(row) {
  return term.buffer.active.getLine(row - 1)?.translateToString(true) ?? "";
}

function words(text) {
  return text.replace(/[\u2500-\u259f]/g, " ").replace(/\s+/g, " ").trim();
}

function row_words(row) {
  return words(row_text(row));
}

// Two rows as one text: a row filled to its last column runs on into the
// next, as the report's address does.
function rows_words(first, second) {
  const text = row_text(first);
  return words(text + (text.length === term.cols ? "" : " ") + row_text(second));
}

let last_said = "";
function say(text) {
  if (text === last_said) return;
  last_said = text;
  live_region.textContent = text;
}

function update_live_region() {
  const bottom = row_words(24);
  const prompt = /^\[How much on \d+\]/.exec(row_words(17));
  if (bottom === "[ Press Space Bar ]") say("MARVON. Press the space bar.");
  else if (row_words(22).startsWith("Hit any key")) say(`${rows_words(19, 20)}. ${row_words(22)}.`);
  else if (prompt) say(prompt[0].slice(1, -1));
  else if (bottom === "[Press Space Bar]") say(`${row_words(17)}. ${row_words(21)}. Press the space bar.`);
}

// ---- The board's size comes from the style sheet alone (marvon.css), from
// the window's size before the first paint, and the painter follows its
// box.  A browser without svh units (Safari before 15.4) counts its
// toolbars in vh: there the window's inner height stands for the height.

const without_svh = !window.CSS?.supports?.("height: 1svh");
function fit() {
  if (without_svh) document.documentElement.style.setProperty("--vh", `${window.innerHeight / 100}px`);
}

// ---- The runs.

function ended() {
  run = null;
  game_over.hidden = false;
  say("Game over.");
  if (!coarse.matches) document.getElementById("again").focus();
}

function start() {
  if (typeof WebAssembly !== "object") return;  // the loader has said so
  game_over.hidden = true;
  term.reset();
  if (!coarse.matches) term.focus();
  run = {
    marvon_input: [],
    marvon_wake: null,
    marvon_write: (bytes) => term.write(bytes, update_live_region),
    marvon_ended: ended,
    onAbort: (what) => window.marvon_fail(`MARVON stopped: ${what}`),
    // The code compiled once (index.html) serves every run.  The run
    // starts in a task of its own, apart from the page's setting up.
    instantiateWasm: (imports, done) => {
      window.marvon_code
        .then((code) => WebAssembly.instantiate(code, imports))
        .then((instance) => setTimeout(() => done(instance)), (error) => window.marvon_fail(error.message));
      return {};
    },
  };
  marvon_module(run);
}

document.getElementById("again").addEventListener("click", start);
if (without_svh) window.addEventListener("resize", fit);

// When a new build's service worker takes over before the first key, the
// page starts again from the new files; a game under way is left alone.
let typed = false;
window.addEventListener("keydown", () => { typed = true; }, { capture: true });
document.addEventListener("click", (event) => {
  if (event.target.closest?.("button.key")) typed = true;
}, { capture: true });
window.marvon_new_build?.then(() => {
  if (!typed) location.reload();
});

// The first run starts at once.
fit();
start();
