// The board: the page's 40 x 25 terminal, put together from its parts:
// the cells and their reading hook (cells.mjs), the sequence reader
// (reader.mjs), the painter (painter.mjs) and the keys (keys.mjs).
//
// The style sheet gives #board its CSS box from the window, before the
// first paint and again when the window changes; any box works, and the
// painter follows it.  The object board_open returns is also the page's
// reading hook for tests: buffer.active as a terminal emulator's buffer
// has it, cols and rows, modes, and write, reset, focus, onBell, onData.
import { buffer_view, cells_new, columns, reset, rows } from "./cells.mjs";
import { ask_paint, font_family, painter_new, painter_repaint, painter_resized } from "./painter.mjs";
import { reader_feed, reader_new, reader_reset } from "./reader.mjs";
import { keys_attach, typing_field } from "./keys.mjs";

export { columns, rows };

// Opens the board in `element`, which the layout sizes.
export function board_open(element) {
  const cells = cells_new();
  const reader = reader_new(cells);
  const painter = painter_new(element, cells);
  const typing = typing_field();
  if (getComputedStyle(element).position === "static") element.style.position = "relative";
  element.append(painter.canvas, typing);
  const decoder = new TextDecoder();
  const data_listeners = [];

  const hook = {
    cols: columns,
    rows,
    get modes() { return cells.modes; },
    get cursor_shown() { return cells.cursor_shown; },
    buffer: buffer_view(cells),
    // Bytes (a Uint8Array of UTF-8) or text; `done` is called once they are
    // in the cells.
    write(data, done) {
      reader_feed(reader, typeof data === "string" ? data : decoder.decode(data, { stream: true }));
      ask_paint(painter);
      if (done) done();
    },
    // The board as at the start; `blank` leaves it empty, with no cursor.
    reset(blank = false) {
      reset(cells);
      reader_reset(reader);
      if (blank) cells.cursor_shown = false;
      ask_paint(painter);
    },
    focus() { typing.focus({ preventScroll: true }); },
    onBell(listener) { cells.bell_listeners.push(listener); },
    onData(listener) { data_listeners.push(listener); },
  };

  keys_attach(typing, (text) => { for (const f of data_listeners) f(text); }, cells.modes);

  // The canvas follows the box and the pixel ratio, painted in the same
  // frame: the observer's callback runs after layout and before paint.
  const resized = () => painter_resized(painter);
  if (typeof ResizeObserver === "function") new ResizeObserver(resized).observe(element);
  window.addEventListener("resize", resized);
  // The text waits for the font, which the page preloads.
  const font_loaded = () => {
    painter.font_ready = true;
    painter_repaint(painter);
  };
  if (document.fonts?.load) document.fonts.load(`16px ${font_family}`).then(font_loaded, font_loaded);
  else font_loaded();
  return hook;
}
