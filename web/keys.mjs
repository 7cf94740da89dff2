// The board's keys: the bytes an xterm sends for each key press, the keys
// left to the browser, and the typing field, which takes the text that
// comes with no key of its own (a phone keyboard's, an input method's, a
// paste).

const function_keys = {
  F1: "\x1bOP", F2: "\x1bOQ", F3: "\x1bOR", F4: "\x1bOS", F5: "\x1b[15~", F6: "\x1b[17~", F7: "\x1b[18~",
  F8: "\x1b[19~", F9: "\x1b[20~", F10: "\x1b[21~", F11: "\x1b[23~", F12: "\x1b[24~",
};
const cursor_keys = { ArrowUp: "A", ArrowDown: "B", ArrowRight: "C", ArrowLeft: "D", Home: "H", End: "F" };
const tilde_keys = { Insert: 2, Delete: 3, PageUp: 5, PageDown: 6 };

// The keys the browser keeps, so that a player can still reload, find,
// zoom and leave the page: every function key but F2 and F4 (the game does
// nothing with them: F5 reloads, F3 finds, F6 goes to the address bar,
// F11 and F12), and Ctrl with R (reload), F and G (find), L (the address
// bar), minus, equals, plus and 0 (zoom); with Shift, Ctrl+R, Ctrl+G and
// the developer tools' I, J and C.  The browser never gives a page Ctrl+T,
// Ctrl+W or Ctrl+N.
const browser_function_keys = new Set(["F1", "F3", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"]);
export function browser_keeps(event) {
  if (browser_function_keys.has(event.key)) return true;
  if (!event.ctrlKey || event.altKey || event.metaKey) return false;
  const key = event.key.toLowerCase();
  if (event.shiftKey) return ["r", "g", "i", "j", "c"].includes(key);
  return ["r", "f", "g", "l", "-", "=", "+", "0"].includes(key);
}

// The bytes for a key press; null for a key the terminal does not send,
// or one the browser keeps.
export function key_bytes(event, application_cursor) {
  const shift = event.shiftKey, alt = event.altKey, ctrl = event.ctrlKey, meta = event.metaKey;
  const modifier = 1 + (shift ? 1 : 0) + (alt ? 2 : 0) + (ctrl ? 4 : 0);
  const key = event.key;
  if (meta || browser_keeps(event)) return null;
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
      "]": "\x1d", "5": "\x1d", "^": "\x1e", "6": "\x1e", "_": "\x1f", "7": "\x1f", "8": "\x7f", "?": "\x7f" };
    return controls[key] ?? null;
  }
  return (alt ? "\x1b" : "") + key;
}

// The keyboard's keys go to `send` wherever the focus is but on a control
// of the page's own (its buttons take Enter and Space themselves); the
// text of `typing` goes there as it comes.
export function keys_attach(typing, send, modes) {
  document.addEventListener("keydown", (event) => {
    const target = event.target;
    if (target !== typing && target instanceof Element && target.closest("button, input, select, textarea, a[href]")) return;
    if (event.isComposing || event.key === "Process" || event.key === "Unidentified") return;
    const bytes = key_bytes(event, modes.applicationCursorKeysMode);
    if (bytes === null) return;
    event.preventDefault();
    send(bytes);
  });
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
}

// The unseen field over the whole board that holds the keyboard's focus:
// tapping the board brings up a phone's keyboard, clicking it takes the
// desktop's keys.
export function typing_field() {
  const typing = document.createElement("textarea");
  typing.className = "typing";
  typing.setAttribute("aria-label", "Keys for the game");
  for (const [name, value] of [["autocapitalize", "off"], ["autocomplete", "off"], ["autocorrect", "off"],
    ["spellcheck", "false"], ["rows", "1"]])
    typing.setAttribute(name, value);
  typing.style.cssText = "position:absolute;cursor:default;left:0;top:0;width:100%;height:100%;margin:0;padding:0;border:0;" +
    "opacity:0;resize:none;outline:none;color:transparent;background:transparent;caret-color:transparent;" +
    "font-size:16px;overflow:hidden;white-space:nowrap";
  return typing;
}
