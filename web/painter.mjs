// The board's painter: the cells (cells.mjs) on a canvas that fills the
// board's CSS box exactly (absolutely placed, so it never moves the
// layout), at devicePixelRatio.  Column c starts at device pixel
// round(c * width / 40) and row r at round(r * height / 25), so the cells
// tile the canvas with no gap at any size.  The text glyphs come from the
// shipped font, as large as the cell allows; the box and block glyphs are
// drawn as rectangles, so that lines meet with no seam.  Only the cells
// marked dirty are painted again, once a frame; a new box or pixel ratio
// is painted at once, in the frame that laid it out.
import { columns, rows } from "./cells.mjs";

// The font's proportions in ems: its advance, and the line: its ascent
// plus descent (1.164 em) taken as 1.16 em, which the style sheet's box
// (29 em for 25 lines) also counts.  The tallest glyphs (Å, _, |) then
// overrun their line by 0.2 %, less than a tenth of a pixel at any size
// the page shows, and a phone's 320 px leave room for 11 px text.
const advance_em = 1233 / 2048;
const line_em = 1.16;
export const font_family = '"MARVON Mono", monospace';
const default_fg = 0xaaaaaa;
const default_bg = 0x000000;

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

function set_fill(painter, css) {
  if (painter.fill === css) return;
  painter.context.fillStyle = css;
  painter.fill = css;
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
function cell_rect(painter, index) {
  const x = index % columns;
  const y = (index - x) / columns;
  return [painter.column_edge[x], painter.row_edge[y], painter.column_edge[x + 1], painter.row_edge[y + 1]];
}

// The glyph of a cell over its background, already painted.
function paint_glyph(painter, cells, index, fg) {
  const code = cells.glyph[index];
  if (code <= 32 || code === 0xa0) return;
  const g = painter.context;
  const [x0, y0, x1, y1] = cell_rect(painter, index);
  set_fill(painter, fg);
  const arms = box_arms.get(code);
  if (arms) paint_box(g, arms, x0, y0, x1, y1, painter.thin);
  else if (!paint_block(g, code, x0, y0, x1, y1)) g.fillText(String.fromCodePoint(code), (x0 + x1) / 2, y0 + painter.baseline);
}

// The relative luminance of an sRGB colour (WCAG 2.2).
function luminance(rgb) {
  const channel = (c) => {
    const v = c / 255;
    return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel((rgb >> 16) & 255) + 0.7152 * channel((rgb >> 8) & 255) + 0.0722 * channel(rgb & 255);
}

function contrast(a, b) {
  const [la, lb] = [luminance(a), luminance(b)];
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

// The cursor's colour over a cell: the glyph's colour, as a PC's text
// mode draws it (over a blank, that of the pen, which the next glyph
// typed takes), unless that is hard to tell from the background (under
// the 3:1 that WCAG asks of a focus mark): then white or black, whichever
// stands out more.
export function cursor_colour(fg, bg) {
  if (contrast(fg, bg) >= 3) return fg;
  return contrast(0xffffff, bg) >= contrast(0x000000, bg) ? 0xffffff : 0x000000;
}

// The cursor over its cell: a block covers the cell's lower half, the
// glyph there in the background's colour; the underline is the cell's
// bottom 1/8, and never less than 2 CSS px, so that it shows at every size.
function paint_cursor(painter, cells, index, shape) {
  const g = painter.context;
  const [x0, y0, x1, y1] = cell_rect(painter, index);
  const blank = cells.glyph[index] <= 32;
  const own_fg = blank ? cells.pen_fg : cells.fg[index];
  const fg = own_fg < 0 ? default_fg : own_fg;
  const bg = cells.bg[index] < 0 ? default_bg : cells.bg[index];
  const colour = cursor_colour(fg, bg);
  set_fill(painter, colour_css(colour, default_fg));
  const least = Math.round(2 * painter.ratio);
  if (shape === "block") {
    const ym = Math.round((y0 + y1) / 2);
    g.fillRect(x0, ym, x1 - x0, y1 - ym);
    g.save();
    g.beginPath();
    g.rect(x0, ym, x1 - x0, y1 - ym);
    g.clip();
    paint_glyph(painter, cells, index, colour_css(bg, default_bg));
    g.restore();
    painter.fill = null;  // restore() brought the fill before the glyph's back
  } else if (shape === "underline") {
    const t = Math.min(y1 - y0, Math.max(least, Math.ceil((y1 - y0) / 8)));
    g.fillRect(x0, y1 - t, x1 - x0, t);
  } else {
    const t = Math.min(x1 - x0, Math.max(least, Math.ceil((x1 - x0) / 8)));
    g.fillRect(x0, y0, t, y1 - y0);
  }
}

// Sizes the canvas to the board's box and works out the cells' edges and
// the font; true when the canvas changed (which also cleared it).
function measure(painter) {
  const ratio = window.devicePixelRatio || 1;
  const box = painter.element.getBoundingClientRect();
  const wide = Math.max(1, Math.round(box.width * ratio));
  const high = Math.max(1, Math.round(box.height * ratio));
  const canvas = painter.canvas;
  // The canvas starts on a whole device pixel, so that nothing is resampled.
  const shift = (at) => `${(Math.round(at * ratio) - at * ratio) / ratio}px`;
  if (canvas.style.left !== shift(box.left)) canvas.style.left = shift(box.left);
  if (canvas.style.top !== shift(box.top)) canvas.style.top = shift(box.top);
  const font_ready = painter.font_ready;
  if (wide === canvas.width && high === canvas.height && ratio === painter.ratio && font_ready === painter.measured_font)
    return false;
  canvas.width = wide;  // which also resets the context's state
  canvas.height = high;
  painter.ratio = ratio;
  painter.fill = null;
  painter.measured_font = font_ready;
  for (let c = 0; c <= columns; ++c) painter.column_edge[c] = Math.round(c * wide / columns);
  for (let r = 0; r <= rows; ++r) painter.row_edge[r] = Math.round(r * high / rows);
  const cell_wide = wide / columns;
  const cell_high = high / rows;
  const size = Math.max(1, Math.min(cell_high / line_em, cell_wide / advance_em));
  const g = painter.context;
  g.font = `${size}px ${font_family}`;
  g.textAlign = "center";
  g.textBaseline = "alphabetic";
  const m = g.measureText("M");
  const ascent = m.fontBoundingBoxAscent ?? size * 1901 / 2048;
  const descent = m.fontBoundingBoxDescent ?? size * 483 / 2048;
  painter.baseline = (cell_high - ascent - descent) / 2 + ascent;
  painter.thin = Math.max(1, Math.round(cell_high / 16));
  painter.dirty_all = true;
  return true;
}

// Paints the dirty cells and the cursor.
export function paint(painter) {
  const cells = painter.cells;
  painter.frame_asked = false;
  if (!painter.font_ready) return;
  measure(painter);
  const g = painter.context;
  const dirty = cells.dirty;
  if (painter.dirty_all) {
    dirty.fill(1);
    painter.dirty_all = false;
  }
  const cursor = cells.cursor_shown ? cells.y * columns + Math.min(cells.x, columns - 1) : -1;
  if (cursor !== painter.painted_cursor || cells.cursor_shape !== painter.painted_shape) {
    if (painter.painted_cursor >= 0) dirty[painter.painted_cursor] = 1;
    if (cursor >= 0) dirty[cursor] = 1;
  }
  const cursor_painted = cursor >= 0 && dirty[cursor] === 1;
  for (let y = 0; y < rows; ++y) {
    const row = y * columns;
    const y0 = painter.row_edge[y], y1 = painter.row_edge[y + 1];
    // The backgrounds, a run of dirty cells of one colour at a time.
    for (let x = 0; x < columns;) {
      if (!dirty[row + x]) {
        ++x;
        continue;
      }
      const bg = cells.bg[row + x];
      let end = x + 1;
      while (end < columns && dirty[row + end] && cells.bg[row + end] === bg) ++end;
      set_fill(painter, colour_css(bg, default_bg));
      g.fillRect(painter.column_edge[x], y0, painter.column_edge[end] - painter.column_edge[x], y1 - y0);
      x = end;
    }
    for (let x = 0; x < columns; ++x) {
      if (!dirty[row + x]) continue;
      dirty[row + x] = 0;
      paint_glyph(painter, cells, row + x, colour_css(cells.fg[row + x], default_fg));
    }
  }
  if (cursor_painted) paint_cursor(painter, cells, cursor, cells.cursor_shape);
  painter.painted_cursor = cursor;
  painter.painted_shape = cells.cursor_shape;
}

// Paints in the next frame, once however many writes come before it.
export function ask_paint(painter) {
  if (painter.frame_asked) return;
  painter.frame_asked = true;
  requestAnimationFrame(() => paint(painter));
}

// The box or the pixel ratio may have changed: a new canvas is painted
// at once, in the frame being laid out, so that no frame shows it empty.
export function painter_resized(painter) {
  if (painter.font_ready && measure(painter)) paint(painter);
}

// The whole board painted again (the font has come, the context was lost).
export function painter_repaint(painter) {
  painter.measured_font = null;
  painter.fill = null;
  painter.painted_cursor = -1;
  painter.dirty_all = true;
  ask_paint(painter);
}

// A canvas in `element`, which the layout sizes, for `cells`.
export function painter_new(element, cells) {
  const canvas = document.createElement("canvas");
  canvas.setAttribute("aria-hidden", "true");
  canvas.style.cssText = "position:absolute;left:0;top:0;width:100%;height:100%;display:block";
  const painter = {
    element, canvas, cells,
    context: canvas.getContext("2d", { alpha: false }),
    column_edge: new Int32Array(columns + 1),
    row_edge: new Int32Array(rows + 1),
    ratio: 0, fill: null, painted_cursor: -1, painted_shape: null, dirty_all: true,
    font_ready: false, measured_font: null, frame_asked: false, baseline: 0, thin: 1,
  };
  canvas.addEventListener("contextrestored", () => painter_repaint(painter));
  return painter;
}
