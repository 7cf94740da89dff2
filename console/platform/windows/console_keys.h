// A key event of the Windows console (ReadConsoleInputW's KEY_EVENT_RECORD:
// virtual key, scan code, modifier state, UTF-16 character) as the PC
// keyboard's press.  Pure, and free of <windows.h>, so that the table is
// tested on every host; the values below are the console's own.
#pragma once

#include <cstdint>

#include "console/platform/vt/key_tables.h"

// dwControlKeyState bits.
constexpr std::uint32_t console_right_alt = 0x0001;
constexpr std::uint32_t console_left_alt = 0x0002;
constexpr std::uint32_t console_right_ctrl = 0x0004;
constexpr std::uint32_t console_left_ctrl = 0x0008;
constexpr std::uint32_t console_shift = 0x0010;
constexpr std::uint32_t console_enhanced = 0x0100;

// The fields of one key event that decide its press.
struct ConsoleKeyEvent {
    bool down = true;
    std::uint16_t virtual_key = 0;
    std::uint16_t scan = 0;
    std::uint32_t control_state = 0;
    char16_t character = 0;
};

// The press of one key event, or no_press when it gives the game none (a
// key let go, a modifier alone, a character code page 437 lacks, a
// combination the PC keyboard has no code for).  Ctrl+Break comes as its
// own press (0, 0).
KeyPress console_key_press(const ConsoleKeyEvent& e);
