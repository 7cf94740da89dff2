// The page: a 40 x 25 terminal emulator (xterm.js) that shows the game's
// frames and reports its keys, the game's module run in it, the touch keys,
// and the end of a run with the offer to play again.
//
// The module (marvon_web.js, built from the same sources as the terminal
// game) calls Module.marvon_write with each frame's bytes, takes typed
// bytes from Module.marvon_input, while it waits for a key leaves
// Module.marvon_wake for the page to call when one arrives, and calls
// Module.marvon_ended when its ending has given the terminal back.  Every run is a
// fresh instance of the module, so it starts from a new clock seed.
"use strict";

(() => {
  const columns = 40;
  const rows = 25;
  const board = document.getElementById("board");
  const keys = document.getElementById("keys");
  const over = document.getElementById("over");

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

  let run = null;  // the running module's Module object

  function type(text) {
    if (run === null) return;
    for (const byte of new TextEncoder().encode(text)) run.marvon_input.push(byte);
    if (run.marvon_wake) run.marvon_wake();
  }

  term.onData(type);
  for (const button of keys.querySelectorAll("button")) {
    // pointerdown keeps the focus where it is (no phone keyboard pops up).
    button.addEventListener("pointerdown", (event) => event.preventDefault());
    button.addEventListener("click", () => type(button.dataset.key));
  }

  // The largest font that keeps all 40 columns in the window's width and
  // all 25 rows in its height.
  function fit() {
    const screen = board.querySelector(".xterm-screen");
    if (!screen) return;
    const wide = window.innerWidth;
    const high = window.innerHeight - (keys.offsetHeight || 0) - (over.hidden ? 0 : over.offsetHeight);
    for (let i = 0; i < 4; ++i) {
      const box = screen.getBoundingClientRect();
      if (box.width === 0 || box.height === 0) return;
      const scale = Math.min(wide / box.width, high / box.height);
      if (scale >= 1 && scale < 1.02) return;
      const size = Math.max(6, Math.floor(term.options.fontSize * scale * 4) / 4);
      if (size === term.options.fontSize) break;
      term.options.fontSize = size;
    }
    while (term.options.fontSize > 6 && screen.getBoundingClientRect().width > wide) {
      term.options.fontSize -= 0.25;
    }
  }

  function ended() {
    run = null;
    over.hidden = false;
    document.getElementById("again").focus();
    fit();
  }

  function start() {
    over.hidden = true;
    term.reset();
    term.focus();
    fit();
    run = {
      marvon_input: [],
      marvon_wake: null,
      marvon_write: (bytes) => term.write(bytes),
      marvon_ended: ended,
      // The code compiled once (index.html) serves every run.
      instantiateWasm: (imports, done) => {
        window.marvon_code
          .then((code) => WebAssembly.instantiate(code, imports))
          .then((instance) => done(instance));
        return {};
      },
    };
    marvon_module(run);
  }

  document.getElementById("again").addEventListener("click", start);
  window.addEventListener("resize", fit);

  // The first run starts at once; the emulator takes its frames and shows
  // them once the font is there (it measures its cells on opening).
  start();
  document.fonts.load('16px "MARVON Mono"').finally(() => {
    term.open(board);
    term.focus();
    fit();
  });
})();
