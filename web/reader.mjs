// The board's sequence reader: the text the game's renderer sends (UTF-8
// already decoded) into operations on the cells (cells.mjs).  Its states
// follow the parser of DEC's VT500 series as xterm has it:
// - CSI sequences (ESC [ or the 8-bit 0x9B): parameters, intermediates
//   and a final byte; a sequence out of that shape is dropped whole.
// - Control strings (DCS ESC P, OSC ESC ], SOS ESC X, PM ESC ^, APC ESC _,
//   or their 8-bit forms) are swallowed up to the string terminator: ESC \
//   or 8-bit 0x9C; BEL also ends an OSC, as xterm takes it.
// - CAN and SUB end any sequence or string (ECMA-48 8.3.9, 8.3.148); ESC
//   anywhere starts a new one.  C0 controls inside a sequence take effect
//   where they stand.
// - SGR colours in every form: 38;5;n and 38:5:n (indexed), 38;2;r;g;b,
//   38:2:r:g:b and 38:2::r:g:b or 38:2:id:r:g:b (ITU T.416's, with the
//   colour space), and 48 and 58 the same; a colour out of range is
//   ignored.
// The game sends a small set of these (positions, erasures, 24-bit
// colours, the cursor's modes); the rest is read so that nothing it does
// not know is shown as glyphs.
import { columns, erase, line_feed, move_cursor, put_glyph, reset, ring, rows } from "./cells.mjs";

const ground = 0, escape = 1, escape_intermediate = 2, csi = 3, csi_ignore = 4, control_string = 5, osc = 6;

// A longer parameter string is not kept: no sequence the game sends has one.
const longest_parameters = 64;

export function reader_new(cells) {
  return { cells, state: ground, private_mark: "", intermediate: "", parameters: "" };
}

// Out of any sequence, as at the start.
export function reader_reset(reader) {
  reader.state = ground;
}

// The RGB of an xterm colour index: the 16 ANSI colours, the 6 x 6 x 6
// cube and the grey ramp.
const ansi_colours = [0x000000, 0xaa0000, 0x00aa00, 0xaa5500, 0x0000aa, 0xaa00aa, 0x00aaaa, 0xaaaaaa,
  0x555555, 0xff5555, 0x55ff55, 0xffff55, 0x5555ff, 0xff55ff, 0x55ffff, 0xffffff];
export function indexed_colour(n) {
  if (n < 16) return ansi_colours[n];
  if (n < 232) {
    const level = [0, 95, 135, 175, 215, 255];
    const k = n - 16;
    return (level[Math.floor(k / 36)] << 16) | (level[Math.floor(k / 6) % 6] << 8) | level[k % 6];
  }
  const grey = 8 + 10 * (n - 232);
  return (grey << 16) | (grey << 8) | grey;
}

// A parameter's value: an empty one is 0 (ECMA-48 5.4.2).
const value = (text) => (text === undefined || text === "" ? 0 : Number(text));
// A colour's channel or index: one to three digits, up to 255, as the
// console reads the terminal's own answers; -1 for anything else.
const byte_value = (text) => (/^[0-9]{1,3}$/.test(text ?? "") && Number(text) <= 255 ? Number(text) : -1);

// The colour that SGR 38, 48 or 58 at groups[i] gives, and how many
// groups after it that form took: { colour (-1 when it gives none), taken }.
function extended_colour(groups, i) {
  const parts = groups[i];
  const rgb = (r, g, b) => {
    const [cr, cg, cb] = [byte_value(r), byte_value(g), byte_value(b)];
    return cr < 0 || cg < 0 || cb < 0 ? -1 : (cr << 16) | (cg << 8) | cb;
  };
  const index = (n) => (byte_value(n) < 0 ? -1 : indexed_colour(byte_value(n)));
  if (parts.length > 1) {
    // The colon form, in the one group.
    const kind = value(parts[1]);
    if (kind === 5) return { colour: parts.length === 3 ? index(parts[2]) : -1, taken: 0 };
    if (kind !== 2) return { colour: -1, taken: 0 };
    if (parts.length === 5) return { colour: rgb(parts[2], parts[3], parts[4]), taken: 0 };
    if (parts.length === 6) return { colour: rgb(parts[3], parts[4], parts[5]), taken: 0 };
    return { colour: -1, taken: 0 };
  }
  // The semicolon form, over the groups that follow.
  const next = (k) => groups[i + k]?.[0];
  const kind = value(next(1));
  if (kind === 5) return { colour: i + 2 < groups.length ? index(next(2)) : -1, taken: 2 };
  if (kind === 2) return { colour: i + 4 < groups.length ? rgb(next(2), next(3), next(4)) : -1, taken: 4 };
  return { colour: -1, taken: 1 };
}

function select_graphic_rendition(cells, groups) {
  if (groups.length === 0) groups = [["0"]];
  for (let i = 0; i < groups.length; ++i) {
    const p = value(groups[i][0]);
    if (p === 0) {
      cells.pen_fg = -1;
      cells.pen_bg = -1;
    } else if (p === 38 || p === 48 || p === 58) {
      const { colour, taken } = extended_colour(groups, i);
      i += Math.min(taken, groups.length - 1 - i);
      if (colour < 0 || p === 58) continue;  // the underline's colour: no underline is drawn
      if (p === 38) cells.pen_fg = colour;
      else cells.pen_bg = colour;
    } else if (p >= 30 && p <= 37) cells.pen_fg = indexed_colour(p - 30);
    else if (p >= 90 && p <= 97) cells.pen_fg = indexed_colour(p - 90 + 8);
    else if (p === 39) cells.pen_fg = -1;
    else if (p >= 40 && p <= 47) cells.pen_bg = indexed_colour(p - 40);
    else if (p >= 100 && p <= 107) cells.pen_bg = indexed_colour(p - 100 + 8);
    else if (p === 49) cells.pen_bg = -1;
    // Bold, blink and the rest leave the colours as they are.
  }
}

function control_sequence(cells, private_mark, intermediate, parameters, final) {
  // Each group of parameters, split at its colons (the subparameters).
  const groups = parameters === "" ? [] : parameters.split(";").map((group) => group.split(":"));
  const params = groups.map((group) => value(group[0]));
  const p1 = params[0] || 1;
  if (private_mark === "?") {
    if (intermediate !== "" || (final !== "h" && final !== "l")) return;
    const on = final === "h";
    for (const mode of params) {
      if (mode === 25) cells.cursor_shown = on;
      else if (mode === 1) cells.modes.applicationCursorKeysMode = on;
    }
    return;
  }
  if (private_mark !== "") return;
  if (intermediate === " " && final === "q") {
    // DECSCUSR: 0-2 block, 3-4 underline, 5-6 bar.
    const shape = params[0] || 0;
    cells.cursor_shape = shape <= 2 ? "block" : shape <= 4 ? "underline" : "bar";
    return;
  }
  if (intermediate !== "") return;
  switch (final) {
    case "H": case "f": move_cursor(cells, (params[1] || 1) - 1, p1 - 1); break;
    case "G": case "`": move_cursor(cells, p1 - 1, cells.y); break;
    case "d": move_cursor(cells, cells.x, p1 - 1); break;
    case "A": move_cursor(cells, cells.x, cells.y - p1); break;
    case "B": move_cursor(cells, cells.x, cells.y + p1); break;
    case "C": move_cursor(cells, cells.x + p1, cells.y); break;
    case "D": move_cursor(cells, cells.x - p1, cells.y); break;
    case "X": {
      const i = cells.y * columns + cells.x;
      erase(cells, i, Math.min(i + p1, (cells.y + 1) * columns));
      break;
    }
    case "K": {
      const row = cells.y * columns;
      const mode = params[0] || 0;
      if (mode === 0) erase(cells, row + cells.x, row + columns);
      else if (mode === 1) erase(cells, row, row + cells.x + 1);
      else erase(cells, row, row + columns);
      break;
    }
    case "J": {
      const i = cells.y * columns + cells.x;
      const mode = params[0] || 0;
      if (mode === 0) erase(cells, i, columns * rows);
      else if (mode === 1) erase(cells, 0, i + 1);
      else erase(cells, 0, columns * rows);
      break;
    }
    case "m": select_graphic_rendition(cells, groups); break;
    default: break;  // what the game never sends is ignored
  }
}

// A C0 control: in the text, and inside a sequence, where it takes effect
// without ending it.
function execute(cells, code) {
  if (code === 13) {
    cells.x = 0;
    cells.wrap_next = false;
  } else if (code === 10 || code === 11 || code === 12) line_feed(cells);
  else if (code === 8) move_cursor(cells, cells.x - 1, cells.y);
  else if (code === 7) ring(cells);
}

function start_csi(reader) {
  reader.state = csi;
  reader.private_mark = "";
  reader.intermediate = "";
  reader.parameters = "";
}

// The byte after ESC (or an 8-bit C1 control, as code - 0x40).
function escape_final(reader, ch) {
  const cells = reader.cells;
  reader.state = ground;
  switch (ch) {
    case "[": start_csi(reader); break;
    case "]": reader.state = osc; break;
    case "P": case "X": case "^": case "_": reader.state = control_string; break;
    case "c": reset(cells); break;
    case "7": cells.saved = [cells.x, cells.y]; break;
    case "8": if (cells.saved) move_cursor(cells, ...cells.saved); break;
    case "D": line_feed(cells); break;
    case "E": cells.x = 0; cells.wrap_next = false; line_feed(cells); break;
    case "M": cells.y = Math.max(0, cells.y - 1); cells.wrap_next = false; break;
    default: break;  // ST (ESC \) and what the game never sends
  }
}

// Reads `text` into the cells.
export function reader_feed(reader, text) {
  const cells = reader.cells;
  for (const ch of text) {
    const code = ch.codePointAt(0);
    // What ends or starts a sequence in every state.
    if (code === 0x18 || code === 0x1a) {
      reader.state = ground;
      continue;
    }
    if (code === 0x1b) {
      reader.state = escape;
      continue;
    }
    if (code >= 0x80 && code <= 0x9f) {
      // The 8-bit controls: the sequence openers as ESC and their 7-bit
      // byte; ST ends a string; the others are ignored.
      if ([0x90, 0x98, 0x9b, 0x9d, 0x9e, 0x9f].includes(code)) escape_final(reader, String.fromCharCode(code - 0x40));
      else reader.state = ground;
      continue;
    }
    switch (reader.state) {
      case ground:
        if (code >= 0x20 && code !== 0x7f) put_glyph(cells, code);
        else execute(cells, code);
        break;
      case escape:
        if (code < 0x20) execute(cells, code);
        else if (code <= 0x2f) reader.state = escape_intermediate;
        else if (code !== 0x7f) escape_final(reader, ch);
        break;
      case escape_intermediate:
        // A character set's designation and the like: ignored whole.
        if (code < 0x20) execute(cells, code);
        else if (code >= 0x30 && code !== 0x7f) reader.state = ground;
        break;
      case csi:
        if (code < 0x20) execute(cells, code);
        else if (code >= 0x30 && code <= 0x3f) {
          // Parameters; a private mark only before them, none after an
          // intermediate.
          if (reader.intermediate !== "" || (code >= 0x3c && reader.parameters !== "")) reader.state = csi_ignore;
          else if (code >= 0x3c) reader.private_mark += ch;
          else if (reader.parameters.length < longest_parameters) reader.parameters += ch;
          else reader.state = csi_ignore;
        } else if (code <= 0x2f) reader.intermediate += ch;
        else if (code <= 0x7e) {
          reader.state = ground;
          control_sequence(cells, reader.private_mark, reader.intermediate, reader.parameters, ch);
        }
        break;
      case csi_ignore:
        if (code < 0x20) execute(cells, code);
        else if (code >= 0x40 && code <= 0x7e) reader.state = ground;
        break;
      case control_string:
        break;  // swallowed, up to its terminator
      case osc:
        if (code === 7) reader.state = ground;
        break;
    }
  }
}
