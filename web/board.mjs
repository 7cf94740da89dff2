// The board: the page's 40 x 25 terminal.  It takes the bytes the game's
// renderer sends (the small fixed set of xterm sequences it uses), keeps the
// cells, paints them on a canvas, and turns keys into the bytes a terminal
// sends for them.
//
// How it is sized:
// - The style sheet gives #board its CSS box (its width and height) from
//   the window, before the first paint and again when the window changes;
//   any box works.
// - The canvas fills that box exactly (absolutely placed, so it never moves
//   the layout), at devicePixelRatio, and is painted again whenever the box
//   or the ratio changes.  Column c starts at device pixel
//   round(c * width / 40) and row r at round(r * height / 25), so the cells
//   tile the canvas with no gap at any size.
// - The text glyphs come from the shipped font, as large as the cell allows;
//   the box and block glyphs are drawn as rectangles, so that lines meet
//   with no seam.
//
// The object board_open returns is also the page's reading hook for tests:
// buffer.active.getLine(y) with translateToString(trim) and getCell(x),
// cursorX, cursorY, cols and rows, as a terminal emulator's buffer has them.

export const columns = 40;
export const rows = 25;

// The font's proportions in ems (its advance, and its ascent plus descent,
// the height of a line).
const advance_em = 1233 / 2048;
const line_em = (1901 + 483) / 2048;
const font_family = '"MARVON Mono", monospace';
const default_fg = 0xaaaaaa;
const default_bg = 0x000000;
const cursor_colour = "#aaaaaa";
const cursor_accent = "#000000";

// ---- The cells.

// A cell as a terminal emulator's buffer API shows it.
function cell_view(board, index) {
  const glyph = board.glyph[index];
  const fg = board.fg[index];
  const bg = board.bg[index];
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

function line_view(board, y) {
  return {
    length: columns,
    getCell: (x) => (x >= 0 && x < columns ? cell_view(board, y * columns + x) : undefined),
    // Cells never written or erased count as blank; trimming drops them
    // from the end, as it does in a terminal emulator.
    translateToString: (trim = false, start = 0, end = columns) => {
      if (trim) {
        let used = columns;
        while (used > 0 && board.glyph[y * columns + used - 1] === 0) --used;
        end = Math.min(end, used);
      }
      let text = "";
      for (let x = start; x < end; ++x) {
        const glyph = board.glyph[y * columns + x];
        text += glyph === 0 ? " " : String.fromCodePoint(glyph);
      }
      return text;
    },
  };
}

function erase(board, from, to) {
  for (let i = from; i < to; ++i) {
    board.glyph[i] = 0;
    board.fg[i] = board.pen_fg;
    board.bg[i] = board.pen_bg;  // erased cells take the current background
    board.dirty[i] = 1;
  }
}

function scroll_up(board) {
  const n = columns * (rows - 1);
  board.glyph.copyWithin(0, columns);
  board.fg.copyWithin(0, columns);
  board.bg.copyWithin(0, columns);
  erase(board, n, n + columns);
  board.dirty.fill(1);
}

function line_feed(board) {
  if (board.y === rows - 1) scroll_up(board);
  else ++board.y;
}

function put_glyph(board, code) {
  if (board.wrap_next) {
    board.wrap_next = false;
    board.x = 0;
    line_feed(board);
  }
  const i = board.y * columns + board.x;
  board.glyph[i] = code;
  board.fg[i] = board.pen_fg;
  board.bg[i] = board.pen_bg;
  board.dirty[i] = 1;
  if (board.x === columns - 1) board.wrap_next = true;
  else ++board.x;
}

function clamp(value, low, high) {
  return Math.min(Math.max(value, low), high);
}

function select_graphic_rendition(board, params) {
  if (params.length === 0) params = [0];
  for (let i = 0; i < params.length; ++i) {
    const p = params[i] || 0;
    if (p === 0) {
      board.pen_fg = -1;
      board.pen_bg = -1;
    } else if (p === 38 || p === 48) {
      let colour = -1;
      if (params[i + 1] === 2) {
        colour = ((params[i + 2] & 255) << 16) | ((params[i + 3] & 255) << 8) | (params[i + 4] & 255);
        i += 4;
      } else if (params[i + 1] === 5) {
        colour = indexed_colour(params[i + 2] || 0);
        i += 2;
      }
      if (p === 38) board.pen_fg = colour;
      else board.pen_bg = colour;
    } else if (p >= 30 && p <= 37) board.pen_fg = indexed_colour(p - 30);
    else if (p >= 90 && p <= 97) board.pen_fg = indexed_colour(p - 90 + 8);
    else if (p === 39) board.pen_fg = -1;
    else if (p >= 40 && p <= 47) board.pen_bg = indexed_colour(p - 40);
    else if (p >= 100 && p <= 107) board.pen_bg = indexed_colour(p - 100 + 8);
    else if (p === 49) board.pen_bg = -1;
    // Bold, blink and the rest leave the colours as they are.
  }
}

// The RGB of an xterm colour index: the 16 ANSI colours, the 6 x 6 x 6
// cube and the grey ramp.
const ansi_colours = [0x000000, 0xaa0000, 0x00aa00, 0xaa5500, 0x0000aa, 0xaa00aa, 0x00aaaa, 0xaaaaaa,
  0x555555, 0xff5555, 0x55ff55, 0xffff55, 0x5555ff, 0xff55ff, 0x55ffff, 0xffffff];
function indexed_colour(n) {
  if (n < 16) return ansi_colours[n];
  if (n < 232) {
    const level = [0, 95, 135, 175, 215, 255];
    const k = n - 16;
    return (level[Math.floor(k / 36)] << 16) | (level[Math.floor(k / 6) % 6] << 8) | level[k % 6];
  }
  const grey = 8 + 10 * (n - 232);
  return (grey << 16) | (grey << 8) | grey;
}

function move_cursor(board, x, y) {
  board.x = clamp(x, 0, columns - 1);
  board.y = clamp(y, 0, rows - 1);
  board.wrap_next = false;
}

function control_sequence(board, private_mark, intermediate, params, final) {
  const p1 = params[0] || 1;
  if (private_mark === "?") {
    const on = final === "h";
    if (final !== "h" && final !== "l") return;
    for (const mode of params) {
      if (mode === 25) board.cursor_shown = on;
      else if (mode === 1) board.modes.applicationCursorKeysMode = on;
    }
    return;
  }
  if (intermediate === " " && final === "q") {
    // DECSCUSR: 0-2 block, 3-4 underline, 5-6 bar.
    const shape = params[0] || 0;
    board.cursor_shape = shape <= 2 ? "block" : shape <= 4 ? "underline" : "bar";
    return;
  }
  if (private_mark !== "" || intermediate !== "") return;
  switch (final) {
    case "H": case "f": move_cursor(board, (params[1] || 1) - 1, p1 - 1); break;
    case "G": case "`": move_cursor(board, p1 - 1, board.y); break;
    case "d": move_cursor(board, board.x, p1 - 1); break;
    case "A": move_cursor(board, board.x, board.y - p1); break;
    case "B": move_cursor(board, board.x, board.y + p1); break;
    case "C": move_cursor(board, board.x + p1, board.y); break;
    case "D": move_cursor(board, board.x - p1, board.y); break;
    case "X": {
      const i = board.y * columns + board.x;
      erase(board, i, Math.min(i + p1, (board.y + 1) * columns));
      break;
    }
    case "K": {
      const row = board.y * columns;
      const mode = params[0] || 0;
      if (mode === 0) erase(board, row + board.x, row + columns);
      else if (mode === 1) erase(board, row, row + board.x + 1);
      else erase(board, row, row + columns);
      break;
    }
    case "J": {
      const i = board.y * columns + board.x;
      const mode = params[0] || 0;
      if (mode === 0) erase(board, i, columns * rows);
      else if (mode === 1) erase(board, 0, i + 1);
      else erase(board, 0, columns * rows);
      break;
    }
    case "m": select_graphic_rendition(board, params); break;
    default: break;  // what the game never sends is ignored
  }
}

// The parser's states.
const ground = 0, escape = 1, csi = 2, charset = 3, osc = 4;

function feed(board, text) {
  for (const ch of text) {
    const code = ch.codePointAt(0);
    switch (board.state) {
      case ground:
        if (code >= 32 && code !== 127) put_glyph(board, code);
        else if (code === 0x1b) board.state = escape;
        else if (code === 13) { board.x = 0; board.wrap_next = false; }
        else if (code === 10 || code === 11 || code === 12) line_feed(board);
        else if (code === 8) move_cursor(board, board.x - 1, board.y);
        else if (code === 7) for (const f of board.bell_listeners) f();
        break;
      case escape:
        board.state = ground;
        if (ch === "[") {
          board.state = csi;
          board.seq_private = "";
          board.seq_intermediate = "";
          board.seq_params = "";
        } else if (ch === "(" || ch === ")" || ch === "*" || ch === "+") board.state = charset;
        else if (ch === "]") board.state = osc;
        else if (ch === "c") reset(board);
        else if (ch === "7") board.saved = [board.x, board.y];
        else if (ch === "8" && board.saved) move_cursor(board, ...board.saved);
        else if (ch === "M") board.y = Math.max(0, board.y - 1);
        break;
      case csi:
        if (code >= 0x30 && code <= 0x3b) board.seq_params += ch;
        else if (code >= 0x3c && code <= 0x3f) board.seq_private += ch;
        else if (code >= 0x20 && code <= 0x2f) board.seq_intermediate += ch;
        else {
          board.state = ground;
          if (code >= 0x40 && code <= 0x7e) {
            const params = board.seq_params === "" ? [] : board.seq_params.split(/[;:]/).map((p) => (p === "" ? 0 : Number(p)));
            control_sequence(board, board.seq_private, board.seq_intermediate, params, ch);
          }
        }
        break;
      case charset:
        board.state = ground;  // the glyphs always come as UTF-8
        break;
      case osc:
        if (code === 7) board.state = ground;
        else if (code === 0x1b) board.state = escape;
        break;
    }
  }
}

function reset(board) {
  board.glyph.fill(0);
  board.fg.fill(-1);
  board.bg.fill(-1);
  board.dirty.fill(1);
  board.x = 0;
  board.y = 0;
  board.wrap_next = false;
  board.pen_fg = -1;
  board.pen_bg = -1;
  board.cursor_shown = true;
  board.cursor_shape = "block";
  board.modes.applicationCursorKeysMode = false;
  board.state = ground;
  board.saved = null;
}

// ---- The painting.

// Colours as the canvas takes them, each made once.
const css_colours = new Map();
function colour_css(value, fallback) {
  const rgb = value < 0 ? fallback : value;
  let css = css_colours.get(rgb);
  if (css === undefined) {
    css = "#" + rgb.toString(16).padStart(6, "0");
    css_colours.set(rgb, css);
  }
  return css;
}

function set_fill(board, css) {
  if (board.fill === css) return;
  board.context.fillStyle = css;
  board.fill = css;
}

// The box glyphs' arms: up, right, down, left; 1 a single line, 2 a double.
const box_arms = new Map();
for (const [from, arms] of [
  [0x2500, ["0101", "0000", "1010", "0000", "0000", "0000", "0000", "0000", "0000", "0000", "0000", "0000",
    "0110", "0000", "0000", "0000", "0011", "0000", "0000", "0000", "1100", "0000", "0000", "0000",
    "1001", "0000", "0000", "0000", "1110", "0000", "0000", "0000", "0000", "0000", "0000", "0000",
    "1011", "0000", "0000", "0000", "0000", "0000", "0000", "0000", "0111", "0000", "0000", "0000",
    "0000", "0000", "0000", "0000", "1101", "0000", "0000", "0000", "0000", "0000", "0000", "0000",
    "1111"]],
  [0x2550, ["0202", "2020", "0210", "0120", "0220", "0012", "0021", "0022", "1200", "2100", "2200",
    "1002", "2001", "2002", "1210", "2120", "2220", "1012", "2021", "2022", "0212", "0121", "0222",
    "1202", "2101", "2202", "1212", "2121", "2222"]],
]) {
  arms.forEach((a, i) => { if (a !== "0000") box_arms.set(from + i, [...a].map(Number)); });
}

// Draws a box glyph in the cell (x0, y0)-(x1, y1), device pixels.
function paint_box(g, arms, x0, y0, x1, y1, thin) {
  const [up, right, down, left] = arms;
  const cx = Math.floor((x0 + x1 - thin) / 2);  // a single line's left (or top) pixel
  const cy = Math.floor((y0 + y1 - thin) / 2);
  const gap = thin;  // between the two lines of a double
  const d = thin + gap;  // a double line's offset from the single line
  // The near end of one line of an arm, along its axis: where it meets
  // the lines across it.  side -1 or 1 for a double's two lines, 0 a single.
  const reach = (opposite, across_minus, across_plus, side) => {
    // A single line meets a double across it at the near line where the
    // double goes both ways, at the far one where it turns.
    if (side === 0) {
      if (Math.max(across_minus, across_plus) < 2 || opposite > 0) return 0;
      return across_minus === 2 && across_plus === 2 ? d : -d;
    }
    const near = side < 0 ? across_minus : across_plus;
    const far = side < 0 ? across_plus : across_minus;
    if (near === 2) return d;
    if (near === 1 || opposite > 0) return 0;
    if (far === 2) return -d;
    return 0;
  };
  const rect = (x, y, w, h) => { if (w > 0 && h > 0) g.fillRect(x, y, w, h); };
  const arm_lines = (weight) => (weight === 2 ? [-1, 1] : weight === 1 ? [0] : []);
  for (const side of arm_lines(left)) {
    const y = cy + side * d;
    rect(x0, y, cx + thin - x0 - reach(right, up, down, side), thin);
  }
  for (const side of arm_lines(right)) {
    const y = cy + side * d;
    const from = cx + reach(left, up, down, side);
    rect(from, y, x1 - from, thin);
  }
  for (const side of arm_lines(up)) {
    const x = cx + side * d;
    rect(x, y0, thin, cy + thin - y0 - reach(down, left, right, side));
  }
  for (const side of arm_lines(down)) {
    const x = cx + side * d;
    const from = cy + reach(up, left, right, side);
    rect(x, from, thin, y1 - from);
  }
}

// Draws a block or shade glyph; false for any other glyph.
function paint_block(g, code, x0, y0, x1, y1) {
  const xm = Math.round((x0 + x1) / 2);
  const ym = Math.round((y0 + y1) / 2);
  switch (code) {
    case 0x2588: g.fillRect(x0, y0, x1 - x0, y1 - y0); return true;
    case 0x2580: g.fillRect(x0, y0, x1 - x0, ym - y0); return true;
    case 0x2584: g.fillRect(x0, ym, x1 - x0, y1 - ym); return true;
    case 0x258c: g.fillRect(x0, y0, xm - x0, y1 - y0); return true;
    case 0x2590: g.fillRect(xm, y0, x1 - xm, y1 - y0); return true;
    case 0x2591: case 0x2592: case 0x2593:
      g.globalAlpha = (code - 0x2590) / 4;
      g.fillRect(x0, y0, x1 - x0, y1 - y0);
      g.globalAlpha = 1;
      return true;
  }
  return false;
}

// A cell's rectangle on the canvas, in device pixels: left, top, right, bottom.
function cell_rect(board, index) {
  const x = index % columns;
  const y = (index - x) / columns;
  return [board.column_edge[x], board.row_edge[y], board.column_edge[x + 1], board.row_edge[y + 1]];
}

// The glyph of a cell over its background, already painted.
function paint_glyph(board, index, fg) {
  const code = board.glyph[index];
  if (code <= 32 || code === 0xa0) return;
  const g = board.context;
  const [x0, y0, x1, y1] = cell_rect(board, index);
  set_fill(board, fg);
  const arms = box_arms.get(code);
  if (arms) paint_box(g, arms, x0, y0, x1, y1, board.thin);
  else if (!paint_block(g, code, x0, y0, x1, y1)) g.fillText(String.fromCodePoint(code), (x0 + x1) / 2, y0 + board.baseline);
}

// The cursor over its cell: a block covers the cell's lower half, the
// glyph there dark on light; the underline is the cell's bottom scan line.
function paint_cursor(board, index, shape) {
  const g = board.context;
  const [x0, y0, x1, y1] = cell_rect(board, index);
  set_fill(board, cursor_colour);
  if (shape === "block") {
    const ym = Math.round((y0 + y1) / 2);
    g.fillRect(x0, ym, x1 - x0, y1 - ym);
    g.save();
    g.beginPath();
    g.rect(x0, ym, x1 - x0, y1 - ym);
    g.clip();
    paint_glyph(board, index, cursor_accent);
    g.restore();
    board.fill = null;  // restore() brought the fill before the glyph's back
  } else {
    const t = Math.max(1, Math.round((y1 - y0) / 14));
    if (shape === "underline") g.fillRect(x0, y1 - t, x1 - x0, t);
    else g.fillRect(x0, y0, t, y1 - y0);
  }
}

// Sizes the canvas to the board's box and works out the cells' edges and
// the font; true when the canvas changed.
function measure(board) {
  const ratio = window.devicePixelRatio || 1;
  const box = board.element.getBoundingClientRect();
  const wide = Math.max(1, Math.round(box.width * ratio));
  const high = Math.max(1, Math.round(box.height * ratio));
  // The canvas starts on a whole device pixel, so that nothing is resampled.
  const shift = (at) => `${(Math.round(at * ratio) - at * ratio) / ratio}px`;
  if (board.canvas.style.left !== shift(box.left)) board.canvas.style.left = shift(box.left);
  if (board.canvas.style.top !== shift(box.top)) board.canvas.style.top = shift(box.top);
  const font_ready = board.font_ready;
  if (wide === board.canvas.width && high === board.canvas.height && font_ready === board.measured_font) return false;
  board.canvas.width = wide;  // which also resets the context's state
  board.canvas.height = high;
  board.fill = null;
  board.measured_font = font_ready;
  for (let c = 0; c <= columns; ++c) board.column_edge[c] = Math.round(c * wide / columns);
  for (let r = 0; r <= rows; ++r) board.row_edge[r] = Math.round(r * high / rows);
  const cell_wide = wide / columns;
  const cell_high = high / rows;
  const size = Math.max(1, Math.min(cell_high / line_em, cell_wide / advance_em));
  const g = board.context;
  g.font = `${size}px ${font_family}`;
  g.textAlign = "center";
  g.textBaseline = "alphabetic";
  const m = g.measureText("M");
  const ascent = m.fontBoundingBoxAscent ?? size * 1901 / 2048;
  const descent = m.fontBoundingBoxDescent ?? size * 483 / 2048;
  board.baseline = (cell_high - ascent - descent) / 2 + ascent;
  board.thin = Math.max(1, Math.round(cell_high / 16));
  board.dirty.fill(1);
  return true;
}

function paint(board) {
  board.frame_asked = false;
  if (!board.font_ready) return;
  measure(board);
  const g = board.context;
  const dirty = board.dirty;
  const cursor = board.cursor_shown ? board.y * columns + Math.min(board.x, columns - 1) : -1;
  if (cursor !== board.painted_cursor || board.cursor_shape !== board.painted_shape) {
    if (board.painted_cursor >= 0) dirty[board.painted_cursor] = 1;
    if (cursor >= 0) dirty[cursor] = 1;
  }
  const cursor_painted = cursor >= 0 && dirty[cursor] === 1;
  for (let y = 0; y < rows; ++y) {
    const row = y * columns;
    const y0 = board.row_edge[y], y1 = board.row_edge[y + 1];
    // The backgrounds, a run of dirty cells of one colour at a time.
    for (let x = 0; x < columns;) {
      if (!dirty[row + x]) {
        ++x;
        continue;
      }
      const bg = board.bg[row + x];
      let end = x + 1;
      while (end < columns && dirty[row + end] && board.bg[row + end] === bg) ++end;
      set_fill(board, colour_css(bg, default_bg));
      g.fillRect(board.column_edge[x], y0, board.column_edge[end] - board.column_edge[x], y1 - y0);
      x = end;
    }
    for (let x = 0; x < columns; ++x) {
      if (!dirty[row + x]) continue;
      dirty[row + x] = 0;
      paint_glyph(board, row + x, colour_css(board.fg[row + x], default_fg));
    }
  }
  if (cursor_painted) paint_cursor(board, cursor, board.cursor_shape);
  board.painted_cursor = cursor;
  board.painted_shape = board.cursor_shape;
}

function ask_paint(board) {
  if (board.frame_asked) return;
  board.frame_asked = true;
  requestAnimationFrame(() => paint(board));
}

// ---- Keys: what a terminal sends for each.

const function_keys = {
  F1: "\x1bOP", F2: "\x1bOQ", F3: "\x1bOR", F4: "\x1bOS", F5: "\x1b[15~", F6: "\x1b[17~", F7: "\x1b[18~",
  F8: "\x1b[19~", F9: "\x1b[20~", F10: "\x1b[21~", F11: "\x1b[23~", F12: "\x1b[24~",
};
const cursor_keys = { ArrowUp: "A", ArrowDown: "B", ArrowRight: "C", ArrowLeft: "D", Home: "H", End: "F" };
const tilde_keys = { Insert: 2, Delete: 3, PageUp: 5, PageDown: 6 };

// The bytes for a key press; null for a key the terminal does not send.
export function key_bytes(event, application_cursor) {
  const shift = event.shiftKey, alt = event.altKey, ctrl = event.ctrlKey, meta = event.metaKey;
  const modifier = 1 + (shift ? 1 : 0) + (alt ? 2 : 0) + (ctrl ? 4 : 0);
  const key = event.key;
  if (meta) return null;
  if (key in cursor_keys) {
    const final = cursor_keys[key];
    if (modifier > 1) return `\x1b[1;${modifier}${final}`;
    return (application_cursor ? "\x1bO" : "\x1b[") + final;
  }
  if (key in tilde_keys) return modifier > 1 ? `\x1b[${tilde_keys[key]};${modifier}~` : `\x1b[${tilde_keys[key]}~`;
  if (key in function_keys) return function_keys[key];
  switch (key) {
    case "Enter": return alt ? "\x1b\r" : "\r";
    case "Backspace": return (alt ? "\x1b" : "") + (ctrl ? "\x08" : "\x7f");
    case "Tab": return shift ? "\x1b[Z" : "\t";
    case "Escape": return "\x1b";
  }
  if ([...key].length !== 1) return null;  // a dead key, a modifier alone, an IME's key
  // AltGr comes as Ctrl and Alt together, with the character it makes.
  if (ctrl && alt && !/^[a-z]$/i.test(key)) return key;
  if (ctrl) {
    const upper = key.toUpperCase();
    if (upper >= "A" && upper <= "Z") return (alt ? "\x1b" : "") + String.fromCharCode(upper.charCodeAt(0) - 64);
    const controls = { " ": "\x00", "2": "\x00", "@": "\x00", "[": "\x1b", "3": "\x1b", "\\": "\x1c", "4": "\x1c",
      "]": "\x1d", "5": "\x1d", "^": "\x1e", "6": "\x1e", "_": "\x1f", "7": "\x1f", "-": "\x1f", "8": "\x7f", "?": "\x7f" };
    return controls[key] ?? null;
  }
  return (alt ? "\x1b" : "") + key;
}

// ---- The board itself.

// Opens the board in `element`, which the layout sizes.
export function board_open(element) {
  const canvas = document.createElement("canvas");
  canvas.setAttribute("aria-hidden", "true");
  canvas.style.cssText = "position:absolute;left:0;top:0;width:100%;height:100%;display:block";
  // The keyboard's focus: tapping the board brings up a phone's keyboard,
  // clicking it takes the desktop's keys.  Unseen, over the whole board.
  const typing = document.createElement("textarea");
  typing.className = "typing";
  typing.setAttribute("aria-label", "Keys for the game");
  for (const [name, value] of [["autocapitalize", "off"], ["autocomplete", "off"], ["autocorrect", "off"],
    ["spellcheck", "false"], ["rows", "1"]])
    typing.setAttribute(name, value);
  typing.style.cssText = "position:absolute;cursor:default;left:0;top:0;width:100%;height:100%;margin:0;padding:0;border:0;" +
    "opacity:0;resize:none;outline:none;color:transparent;background:transparent;caret-color:transparent;" +
    "font-size:16px;overflow:hidden;white-space:nowrap";
  if (getComputedStyle(element).position === "static") element.style.position = "relative";
  element.append(canvas, typing);

  const board = {
    element, canvas, typing,
    context: canvas.getContext("2d", { alpha: false }),
    glyph: new Uint32Array(columns * rows),
    fg: new Int32Array(columns * rows),
    bg: new Int32Array(columns * rows),
    dirty: new Uint8Array(columns * rows),
    column_edge: new Int32Array(columns + 1),
    row_edge: new Int32Array(rows + 1),
    x: 0, y: 0, wrap_next: false, pen_fg: -1, pen_bg: -1,
    cursor_shown: true, cursor_shape: "block", painted_cursor: -1, painted_shape: null, fill: null,
    state: ground, seq_private: "", seq_intermediate: "", seq_params: "", saved: null,
    modes: { applicationCursorKeysMode: false },
    bell_listeners: [], data_listeners: [],
    decoder: new TextDecoder(),
    font_ready: false, measured_font: null, frame_asked: false, baseline: 0, thin: 1,
  };
  reset(board);

  const hook = {
    cols: columns,
    rows,
    get modes() { return board.modes; },
    buffer: {
      active: {
        get cursorX() { return board.x; },
        get cursorY() { return board.y; },
        get length() { return rows; },
        getLine: (y) => (y >= 0 && y < rows ? line_view(board, y) : undefined),
      },
    },
    // Bytes (a Uint8Array of UTF-8) or text; `done` is called once they are
    // in the cells.
    write(data, done) {
      feed(board, typeof data === "string" ? data : board.decoder.decode(data, { stream: true }));
      ask_paint(board);
      if (done) done();
    },
    reset() {
      reset(board);
      ask_paint(board);
    },
    focus() { typing.focus({ preventScroll: true }); },
    onBell(listener) { board.bell_listeners.push(listener); },
    onData(listener) { board.data_listeners.push(listener); },
  };

  const send = (text) => { for (const f of board.data_listeners) f(text); };

  // Keys go to the game wherever the focus is but on a control of the
  // page's own (its buttons take Enter and Space themselves).
  document.addEventListener("keydown", (event) => {
    const target = event.target;
    if (target !== typing && target instanceof Element && target.closest("button, input, select, textarea, a[href]")) return;
    if (event.isComposing || event.key === "Process" || event.key === "Unidentified") return;
    const bytes = key_bytes(event, board.modes.applicationCursorKeysMode);
    if (bytes === null) return;
    event.preventDefault();
    send(bytes);
  });
  // Text that comes with no key of its own: a phone keyboard's, an input
  // method's, a paste.
  let composing = false;
  typing.addEventListener("compositionstart", () => { composing = true; });
  typing.addEventListener("compositionend", (event) => {
    composing = false;
    if (event.data) send(event.data);
    typing.value = "";
  });
  typing.addEventListener("input", (event) => {
    // A paste's text went to the game from its paste event.
    if (event.inputType === "insertFromPaste") {
      typing.value = "";
      return;
    }
    if (composing || event.isComposing) return;
    if (event.inputType === "deleteContentBackward") send("\x7f");
    else if (event.inputType === "insertLineBreak") send("\r");
    else if (event.data) send(event.data);
    typing.value = "";
  });
  // The paste itself goes ahead, into the hidden field, which the input
  // event then clears: a page that refuses pastes is one people cannot
  // paste into.
  typing.addEventListener("paste", (event) => {
    const text = event.clipboardData?.getData("text/plain") ?? "";
    if (text) send(text.replace(/\r?\n/g, "\r"));
  });

  // The canvas follows the box and the pixel ratio.
  const repaint = () => {
    if (board.font_ready && measure(board)) ask_paint(board);
  };
  if (typeof ResizeObserver === "function") new ResizeObserver(repaint).observe(element);
  window.addEventListener("resize", repaint);
  canvas.addEventListener("contextrestored", () => {
    board.measured_font = null;
    board.fill = null;
    board.dirty.fill(1);
    board.painted_cursor = -1;
    ask_paint(board);
  });
  // The text waits for the font, which the page preloads.
  const font_loaded = () => {
    board.font_ready = true;
    ask_paint(board);
  };
  if (document.fonts?.load) document.fonts.load(`16px ${font_family}`).then(font_loaded, font_loaded);
  else font_loaded();
  return hook;
}
