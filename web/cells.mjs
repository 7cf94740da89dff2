// The board's cells: the 40 x 25 glyphs and colours, the cursor and the
// pen, the operations a terminal performs on them, and the reading hook
// the tests use (buffer.active.getLine(y) with translateToString(trim) and
// getCell(x), cursorX, cursorY, as a terminal emulator's buffer has them).
// Nothing here touches the page: the reader (reader.mjs) drives it and the
// painter (painter.mjs) shows it.

export const columns = 40;
export const rows = 25;

// A fresh set of cells; reset() gives them their starting state.
export function cells_new() {
  const cells = {
    glyph: new Uint32Array(columns * rows),  // a code point; 0 for a cell never written or erased
    fg: new Int32Array(columns * rows),      // 0xRRGGBB; -1 the default colour
    bg: new Int32Array(columns * rows),
    dirty: new Uint8Array(columns * rows),   // to be painted again
    x: 0, y: 0, wrap_next: false, pen_fg: -1, pen_bg: -1, saved: null,
    cursor_shown: true, cursor_shape: "block",
    modes: { applicationCursorKeysMode: false },
    bell_listeners: [],
  };
  reset(cells);
  return cells;
}

export function reset(cells) {
  cells.glyph.fill(0);
  cells.fg.fill(-1);
  cells.bg.fill(-1);
  cells.dirty.fill(1);
  cells.x = 0;
  cells.y = 0;
  cells.wrap_next = false;
  cells.pen_fg = -1;
  cells.pen_bg = -1;
  cells.cursor_shown = true;
  cells.cursor_shape = "block";
  cells.modes.applicationCursorKeysMode = false;
  cells.saved = null;
}

// Erased cells take the current background, as ECMA-48's erasure does in
// every terminal the game runs in (back colour erase).
export function erase(cells, from, to) {
  for (let i = from; i < to; ++i) {
    cells.glyph[i] = 0;
    cells.fg[i] = cells.pen_fg;
    cells.bg[i] = cells.pen_bg;
    cells.dirty[i] = 1;
  }
}

function scroll_up(cells) {
  const n = columns * (rows - 1);
  cells.glyph.copyWithin(0, columns);
  cells.fg.copyWithin(0, columns);
  cells.bg.copyWithin(0, columns);
  erase(cells, n, n + columns);
  cells.dirty.fill(1);
}

export function line_feed(cells) {
  if (cells.y === rows - 1) scroll_up(cells);
  else ++cells.y;
}

// A glyph at the cursor, which then moves on; at the last column the
// line end waits for the next glyph (xterm's autowrap).
export function put_glyph(cells, code) {
  if (cells.wrap_next) {
    cells.wrap_next = false;
    cells.x = 0;
    line_feed(cells);
  }
  const i = cells.y * columns + cells.x;
  cells.glyph[i] = code;
  cells.fg[i] = cells.pen_fg;
  cells.bg[i] = cells.pen_bg;
  cells.dirty[i] = 1;
  if (cells.x === columns - 1) cells.wrap_next = true;
  else ++cells.x;
}

function clamp(value, low, high) {
  return Math.min(Math.max(value, low), high);
}

export function move_cursor(cells, x, y) {
  cells.x = clamp(x, 0, columns - 1);
  cells.y = clamp(y, 0, rows - 1);
  cells.wrap_next = false;
}

export function ring(cells) {
  for (const f of cells.bell_listeners) f();
}

// ---- The reading hook.

// A cell as a terminal emulator's buffer API shows it.
function cell_view(cells, index) {
  const glyph = cells.glyph[index];
  const fg = cells.fg[index];
  const bg = cells.bg[index];
  return {
    getChars: () => (glyph === 0 ? "" : String.fromCodePoint(glyph)),
    getWidth: () => 1,
    isFgRGB: () => fg >= 0,
    isBgRGB: () => bg >= 0,
    isFgDefault: () => fg < 0,
    isBgDefault: () => bg < 0,
    getFgColor: () => fg,
    getBgColor: () => bg,
  };
}

function line_view(cells, y) {
  return {
    length: columns,
    getCell: (x) => (x >= 0 && x < columns ? cell_view(cells, y * columns + x) : undefined),
    // Cells never written or erased count as blank; trimming drops them
    // from the end, as it does in a terminal emulator.
    translateToString: (trim = false, start = 0, end = columns) => {
      if (trim) {
        let used = columns;
        while (used > 0 && cells.glyph[y * columns + used - 1] === 0) --used;
        end = Math.min(end, used);
      }
      let text = "";
      for (let x = start; x < end; ++x) {
        const glyph = cells.glyph[y * columns + x];
        text += glyph === 0 ? " " : String.fromCodePoint(glyph);
      }
      return text;
    },
  };
}

// The buffer as a terminal emulator's API has it.
export function buffer_view(cells) {
  return {
    active: {
      get cursorX() { return cells.x; },
      get cursorY() { return cells.y; },
      get length() { return rows; },
      getLine: (y) => (y >= 0 && y < rows ? line_view(cells, y) : undefined),
    },
  };
}
