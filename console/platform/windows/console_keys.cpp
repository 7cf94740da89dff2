// The Windows console's key events as PC presses (see console_keys.h).  The
// gray keys and the function keys go through the PC key table shared with
// the terminals (pc_press); characters take code page 437, Ctrl with a
// character its control code, Alt with a letter or digit its PC scan code.
//
// Virtual keys (the console's VK_ values):
//   03 Cancel (Ctrl+Break)   08 Backspace  09 Tab  0D Enter  1B Esc
//   12 Alt (let go with a character: an Alt+keypad code)
//   21..28 PgUp PgDn End Home Left Up Right Down   2D Ins  2E Del
//   30..39, 41..5A digits and letters   70..7B F1..F12
#include "console/platform/windows/console_keys.h"

#include "console/platform/vt/cp437.h"

namespace {

constexpr std::uint16_t vk_cancel = 0x03;
constexpr std::uint16_t vk_back = 0x08;
constexpr std::uint16_t vk_tab = 0x09;
constexpr std::uint16_t vk_return = 0x0D;
constexpr std::uint16_t vk_menu = 0x12;
constexpr std::uint16_t vk_escape = 0x1B;
constexpr std::uint16_t vk_f1 = 0x70;
constexpr std::uint16_t vk_f12 = 0x7B;

struct VirtualKey {
    std::uint16_t vk;
    Key key;
};
constexpr VirtualKey gray_keys[] = {
    {0x21, Key::page_up}, {0x22, Key::page_down}, {0x23, Key::end},   {0x24, Key::home},
    {0x25, Key::left},    {0x26, Key::up},        {0x27, Key::right}, {0x28, Key::down},
    {0x2D, Key::insert},  {0x2E, Key::del},
};

std::uint8_t modifiers(std::uint32_t state) {
    std::uint8_t mods = 0;
    if (state & console_shift) mods |= mod_shift;
    if (state & (console_left_ctrl | console_right_ctrl)) mods |= mod_ctrl;
    if (state & (console_left_alt | console_right_alt)) mods |= mod_alt;
    return mods;
}

// The character's press: its code page 437 code and the key's scan code.
KeyPress character_press(char16_t c, std::uint16_t scan) {
    if (c >= 0xD800 && c <= 0xDFFF) return no_press;  // half of a character past U+FFFF: none in code page 437
    if (c < control_keys.size()) return control_keys[c];
    if (c == 127) return {127, static_cast<std::uint8_t>(scan & 0xFF)};
    const std::uint8_t code = cp437_code(c);
    if (code == 0) return no_press;
    return {code, static_cast<std::uint8_t>(scan & 0xFF)};
}

}  // namespace

KeyPress console_key_press(const ConsoleKeyEvent& e) {
    // An Alt+keypad code arrives as the character of Alt let go; the PC
    // gives it with no scan code.
    if (!e.down) return e.virtual_key == vk_menu && e.character != 0 ? character_press(e.character, 0) : no_press;
    const std::uint8_t mods = modifiers(e.control_state);
    // Right Alt with left Ctrl is AltGr: the character it types is plain.
    const bool alt_gr = (e.control_state & console_right_alt) && (e.control_state & console_left_ctrl);

    if (e.virtual_key == vk_cancel) return ctrl_break_key;
    for (const VirtualKey& g : gray_keys)
        if (g.vk == e.virtual_key) return pc_press(g.key, mods);
    if (e.virtual_key >= vk_f1 && e.virtual_key <= vk_f12)
        return pc_press(static_cast<Key>(static_cast<int>(Key::f1) + (e.virtual_key - vk_f1)), mods);
    switch (e.virtual_key) {
        case vk_return: return pc_press(Key::enter, mods);
        case vk_escape: return esc_key;
        case vk_back: return mods & mod_alt ? special(14) : backspace_key;
        case vk_tab:
            if (mods & (mod_alt | mod_ctrl)) return no_press;
            return mods & mod_shift ? pc_press(Key::back_tab, mod_shift) : control_keys[9];
        default: break;
    }

    const bool digit_or_letter = (e.virtual_key >= '0' && e.virtual_key <= '9') ||
                                 (e.virtual_key >= 'A' && e.virtual_key <= 'Z');
    if ((mods & mod_alt) && !alt_gr) {
        // Alt with a letter or digit: the PC's scan code for it, from the
        // character where the layout gives one, else from the key.
        char16_t c = e.character;
        if (c == 0 && digit_or_letter) c = e.virtual_key;
        if (c < alt_scans.size() && alt_scans[c] != 0) return special(alt_scans[c]);
        return no_press;
    }
    if (e.character != 0) return character_press(e.character, e.scan);
    // Ctrl+2 (Ctrl+@) types no character in the console; the PC gives it (0, 3).
    if ((mods & mod_ctrl) && e.virtual_key == '2') return control_keys[0];
    return no_press;
}
