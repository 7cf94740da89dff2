// The page: the 40 x 25 board (board.mjs: the cells the game's frames
// make, painted on a canvas, and the keys it takes), the game's module run
// in it, the touch keys, the page's own two keys (F2 for the key-label
// line, F4 for the sound), the bell, the live region for screen readers,
// and the end of a run with the offer to play again.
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
function switch_sound() {
  sound_on = !sound_on;
  try { localStorage.setItem("marvon.sound", sound_on ? "on" : "off"); } catch {}
  show_sound();
  say(sound_on ? "Sound on." : "Sound off.", true);
}
sound_button.addEventListener("click", switch_sound);

// The page's keys, which no browser keeps for itself and the game does
// nothing with: F2 sends Ctrl+T (the key-label line), which the browser
// keeps; F4 switches the sound.  They work wherever the focus is.
document.addEventListener("keydown", (event) => {
  if (event.ctrlKey || event.altKey || event.metaKey || event.shiftKey || event.isComposing) return;
  if (event.key !== "F2" && event.key !== "F4") return;
  event.preventDefault();
  event.stopPropagation();
  if (event.key === "F2") type("\x14");
  else switch_sound();
}, { capture: true });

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
// that matter, taken from the cells, in short words and never the frame's
// glyphs: the title; each prompt, after what the game took for the one
// before ("10 on 45", "Nothing on 20") or "Redo from start" when it
// refused the reply; when the wheel stops, the winning number, what the
// turn won or lost and the running total; a report; the end of the game
// with the final total.  The spin's steps say nothing.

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
// Says `text`; the same text again only when `again` (a second refusal).
function say(text, again = false) {
  if (text === last_said && !again) return;
  last_said = text;
  live_region.textContent = text;
}

// Where the game shows a label's stake (row, column): a blank, the
// number, a blank, over the box's inside.
const stake_places = { 45: [6, 8], 20: [10, 8], 10: [14, 8], 5: [6, 25], 2: [10, 25], 1: [14, 25] };

// The stake the board shows for a label, as it shows it; "" for none.
function stake_text(label) {
  const [row, column] = stake_places[label];
  return /^ ([^\s\u2500-\u259f]+)/.exec(row_text(row).slice(column - 1))?.[1] ?? "";
}

function stake_said(label) {
  const stake = stake_text(label);
  return stake === "" ? `Nothing on ${label}.` : `${stake} on ${label}.`;
}

// A sum of stakes in the board's own digits (seven at most).
const figure = (value) => String(Number(value.toPrecision(7)));

// The status line (row 21 from column 12): its word, then the total after
// its sign place, as "Losing -9"; older characters to its right are not
// read.
function status_said() {
  const text = row_text(21);
  const number = /^([ -])(\S+)/.exec(text.slice(18));
  return number ? `${text.slice(11, 18).trim()} ${number[1] === "-" ? "-" : ""}${number[2]}` : null;
}

// What the stopped wheel gave: the winning number, the turn's gains (the
// stake on it times its label) less the other stakes, the running total.
function spin_said() {
  const winner = /Winning Number: ?(\d+)/.exec(row_text(17))?.[1];
  if (winner === undefined) return null;
  let result = 0;
  for (const label of Object.keys(stake_places)) {
    const stake = Number(stake_text(label) || 0);
    if (stake > 0) result += label === winner ? stake * Number(label) : -stake;
  }
  last_total = status_said() ?? last_total;
  const turn = result > 0 ? `Won ${figure(result)}.` : result < 0 ? `Lost ${figure(-result)}.` : "Won 0.";
  return `Winning number ${winner}. ${turn} ${last_total}. Press the space bar.`;
}

// The prompt on the shown cursor's row, or on the row above it when the
// reply has run on: its label and row.  (A prompt of a refused reply
// stays on the board; the cursor is shown only while a reply is edited.)
function prompt_shown() {
  if (!term.cursor_shown) return null;
  const row = term.buffer.active.cursorY + 1;
  for (const r of [row, row - 1]) {
    const label = /\[How much on (\d+)\]/.exec(row_text(r))?.[1];
    if (label !== undefined) return { label, row: r };
  }
  return null;
}

// How many rows begin with the refusal (more than one when replies were
// refused in a row, which may also scroll the prompt back to its row).
function refusals() {
  let n = 0;
  for (let r = 1; r <= 24; ++r) if (row_text(r).startsWith("Redo from start")) ++n;
  return n;
}

let asked = null;       // the prompt being answered: label, row, refusals on the board
let spun = false;       // the wheel of this turn has been told
let last_total = null;  // the last status line, as "Winning 21"

function update_live_region() {
  const bottom = row_words(24);
  if (bottom === "[ Press Space Bar ]") {
    asked = null;
    last_total = null;
    say("MARVON. Press the space bar.");
    return;
  }
  if (row_words(22).startsWith("Hit any key")) {
    say(`${rows_words(19, 20)}. ${row_words(22)}.`);
    return;
  }
  const prompt = prompt_shown();
  if (prompt) {
    const refused = refusals();
    if (asked === null) say(`How much on ${prompt.label}`);
    else if (prompt.label !== asked.label) say(`${stake_said(asked.label)} How much on ${prompt.label}`);
    else if (prompt.row !== asked.row || refused > asked.refused) say(`Redo from start. How much on ${prompt.label}`, true);
    asked = { ...prompt, refused };
    spun = false;
    return;
  }
  if (asked?.label === "1" && row_text(17).includes("GOOD LUCK!")) {
    say(stake_said(1));
    asked = null;
  } else if (!spun && bottom === "[Press Space Bar]") {
    const said = spin_said();
    if (said !== null) {
      spun = true;
      asked = null;
      say(said, true);
    }
  }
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
  term.reset(true);  // the note lies over an empty board, with no cursor
  game_over.hidden = false;
  say(`Game over. ${last_total ?? "Even 0"}.`, true);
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
