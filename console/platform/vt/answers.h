// The terminal's answers to the start-up questions, read from the key
// bytes: the cursor position report at their front, in the form of the
// terminal's u6 string, and from a whole DCS string the DECRQSS answers that tell the cursor style and the
// graphic rendition (whose 24-bit background shows whether the terminal
// keeps 24-bit colours).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// An answer of the terminal, found among the key bytes.
struct TerminalReport {
    // A DECRQSS answer that names no setting (a refused question) comes as
    // a cursor_style of -1: which question it refuses, only the order of
    // the questions tells.
    enum class Kind { cursor_position, cursor_style, rendition };
    Kind kind = Kind::cursor_position;
    int row = 0, column = 0;  // cursor_position: from 1
    int style = -1;           // cursor_style: the DECSCUSR number; -1 when refused
    long background = -1;     // rendition: its 24-bit background 0xRRGGBB; -1 when none
};

// An unfinished unknown sequence longer than this is dropped, so that none
// can fill the key buffer; and the most parameters a rendition is read for.
constexpr std::size_t longest_unknown_sequence = 32;

// Where bytes stand against a form they may have.
enum class Fit { no, partial, complete };

// The cursor position report as literal pieces around two decimal numbers,
// the row and then the column.
struct ReportForm {
    std::string before = "\x1b[", between = ";", after = "R";
};

// The form of a u6 string: %d for each number, %i (numbers from 1), %pN and
// %% as in terminfo.  Anything else keeps the default form.
ReportForm report_form(const std::string& u6);

// An answer read at the front of the bytes: how they fit, how many of them
// were read (all of the answer when it fits completely) and what it says.
struct AnswerRead {
    Fit fit = Fit::no;
    std::size_t length = 0;
    TerminalReport report{};
};

// A cursor position report in `form` at the front of b.
AnswerRead read_position_report(const ReportForm& form, std::string_view b);
// A DECRQSS answer from a whole DCS string: `content` is what stands
// between ESC P and its terminator, that is the validity digit, $ r and the
// setting's text.  The text "n SP q" gives cursor style n; SGR parameters
// and "m" give a rendition, with the background of a 48;2;r;g;b (or
// 48:2:r:g:b, 48:2:id:r:g:b) among them; any other text (a refused
// question) gives style -1.  False for a string of any other form.
bool read_setting_string(std::string_view content, TerminalReport& out);
