// The board's sequence reader (web/reader.mjs) on a table of sequences:
// control strings of every kind and both terminators, CAN and SUB, C0
// controls inside a sequence, the 8-bit controls, and the SGR colour
// forms.  Each case is the text fed to fresh cells and what row 1 reads
// then, with the colours of the cell that holds "A" where they matter.
//
//   node tests/browser/reader_test.mjs
import { buffer_view, cells_new } from "../../web/cells.mjs";
import { reader_feed, reader_new } from "../../web/reader.mjs";

// text, row 1 (trimmed), foreground and background of the "A" (-1 the
// default; undefined: not checked), and the bells rung.
const cases = [
  // Control strings, swallowed up to their terminator.
  ["\x1bP1$r0m\x1b\\A", "A"],
  ["\x1b]0;title\x07A", "A"],
  ["\x1b]0;title\x1b\\A", "A"],
  ["\x1b]0;t\u009cA", "A"],
  ["\u009d0;t\x07A", "A"],
  ["\u0090q#0;1\u009cA", "A"],
  ["\x1b_an APC\x1b\\A", "A"],
  ["\x1b^a PM\x1b\\A", "A"],
  ["\x1bXan SOS\x1b\\A", "A"],
  ["\u009fapc\u009cA", "A"],
  ["\x1bPab\x07cd\x1b\\A", "A", undefined, undefined, 0],  // BEL ends an OSC alone
  ["\x1b]0;ab\x18A", "A"],
  ["\x1bPab\x1aA", "A"],
  ["\x1b]0;ab\x1b[31mA", "A", 0xaa0000],                   // ESC ends a string and starts anew
  // Sequences: cut by CAN, C0 controls inside them, the 8-bit CSI, other
  // shapes dropped whole.
  ["\x1b[31\x18mA", "mA", -1],
  ["ABC\x1b[\r2CA", "ABA"],
  ["B\x1b[1\x07mA", "BA", -1, undefined, 1],
  ["\u009b31mA", "A", 0xaa0000],
  ["\x1b(BA", "A"],
  ["\x1b#8A", "A"],
  ["\x1b[1?hA", "A"],
  ["\x1b[2;5HA", ""],
  ["\x1b[1;5HA\x1b[1;3HB", "  B A"],
  // SGR colours in every form.
  ["\x1b[38;2;1;2;3mA", "A", 0x010203, -1],
  ["\x1b[38:2::1:2:3mA", "A", 0x010203, -1],
  ["\x1b[38:2:1:2:3mA", "A", 0x010203, -1],
  ["\x1b[38:2:9:1:2:3mA", "A", 0x010203, -1],
  ["\x1b[48:2::10:20:30mA", "A", -1, 0x0a141e],
  ["\x1b[38;5;196mA", "A", 0xff0000],
  ["\x1b[38:5:21mA", "A", 0x0000ff],
  ["\x1b[48;5;244mA", "A", -1, 0x808080],
  ["\x1b[0;38;2;1;2;3;48;5;4mA", "A", 0x010203, 0x0000aa],
  ["\x1b[48;2;10;20;30;1mA", "A", -1, 0x0a141e],
  ["\x1b[38;2;300;0;0mA", "A", -1],
  ["\x1b[31m\x1b[38:2::1:2mA", "A", 0xaa0000],
  ["\x1b[32;58;5;34mA", "A", 0x00aa00],
  ["\x1b[58:2::1:2:3;31mA", "A", 0xaa0000],
  ["\x1b[97;44mA\x1b[39;49mB", "AB", 0xffffff, 0x0000aa],
];

let failed = 0;
for (const [text, row, fg, bg, bells] of cases) {
  const cells = cells_new();
  let rung = 0;
  cells.bell_listeners.push(() => ++rung);
  reader_feed(reader_new(cells), text);
  const line = buffer_view(cells).active.getLine(0);
  const got = [line.translateToString(true)];
  const want = [row];
  const at = got[0].indexOf("A");
  const cell = line.getCell(Math.max(at, 0));
  if (fg !== undefined) { got.push(cell.getFgColor()); want.push(fg); }
  if (bg !== undefined) { got.push(cell.getBgColor()); want.push(bg); }
  if (bells !== undefined) { got.push(`${rung} bells`); want.push(`${bells} bells`); }
  const show = (list) => list.map((v) => (typeof v === "number" && v >= 0 ? `0x${v.toString(16)}` : JSON.stringify(v))).join(" ");
  if (show(got) !== show(want)) {
    ++failed;
    console.log(`FAIL ${JSON.stringify(text)}: ${show(got)}, not ${show(want)}`);
  }
}
console.log(failed ? `${failed} of ${cases.length} sequences read wrong` : `${cases.length} sequences read right`);
process.exit(failed ? 1 : 0);
