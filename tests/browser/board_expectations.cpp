/* The expected screens of the browser tests, from the same checks the
 * end-to-end tests run on the terminal: written as JSON, one entry per cell
 * with its glyph (a Unicode code point) and its PC colours (-1: any).
 *
 *   board_expectations output.json
 *
 * "first_prompt": the board, the wheel at entry 1 and the first prompt.
 * "turns": per clock, the first turn with the stakes 1 to 6 on 45, 20, 10,
 *   5, 2 and 1: the stakes in their boxes, the winning label, the status.
 * "glyphs": the Unicode character of every code page 437 code.
 * "palette": the 16 PC colours as 0xRRGGBB numbers, as the cells' colours
 *   are checked on the terminal.
 */
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "console/platform/vt/cp437.h"
#include "tests/e2e/harness.h"

namespace {

using namespace e2e;

// Records what a CellCheck would check, as JSON cells.
class Recorder {
public:
    void glyph(int row, int col, char32_t ch, int fg, int bg) { cell(row, col, static_cast<long>(ch), fg, bg); }
    void colours(int row, int col, int fg, int bg) { cell(row, col, -1, fg, bg); }
    void text(int row, int col, const std::string& t, int fg, int bg) {
        for (std::size_t i = 0; i < t.size(); ++i)
            cell(row, col + static_cast<int>(i), static_cast<unsigned char>(t[i]), t[i] == ' ' ? -1 : fg, bg);
    }
    void run(int row, int col, int n, char32_t ch, int fg, int bg) {
        for (int i = 0; i < n; ++i) glyph(row, col + i, ch, fg, bg);
    }
    std::string json() const { return "[" + out_.str() + "]"; }

private:
    void cell(int row, int col, long ch, int fg, int bg) {
        if (any_) out_ << ",";
        any_ = true;
        out_ << "\n  {\"row\":" << row << ",\"col\":" << col << ",\"ch\":" << ch << ",\"fg\":" << fg
             << ",\"bg\":" << bg << "}";
    }
    std::ostringstream out_;
    bool any_ = false;
};

std::string first_prompt() {
    Recorder k;
    check_board(k, true);
    check_window(k, 1);
    k.text(17, 10, prompt_for(45), 15, 1);
    k.text(24, 4, "Enter a negative number to quit ", 12, 1);
    return k.json();
}

// The first turn with the stakes 1..6, as the pty test checks it.
std::string turn(const std::string& clock) {
    Spins spins(clock);
    const int winner = spins.next_winner();
    Recorder k;
    long total = 0;
    for (int i = 0; i < 6; ++i) {
        const long stake = i + 1;
        total += labels[i] == winner ? stake * winner : -stake;
        k.text(stake_place[i].row, stake_place[i].col, number_item(stake), 14, 2);
    }
    check_board(k, true, false);
    check_window(k, spins.steps);
    k.text(17, 10, "Winning Number:" + label_text(winner), 12, 1);
    k.text(21, 12, status_text(total), status_colour(total), 1);
    k.text(24, 4, "      [Press Space Bar]         ", 11, 1);
    return "{\"winner\":" + std::to_string(winner) + ",\"total\":" + std::to_string(total) +
           ",\"cells\":" + k.json() + "}";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: board_expectations output.json\n";
        return 2;
    }
    std::ofstream out(argv[1]);
    out << "{\"first_prompt\":" << first_prompt() << ",\n\"turns\":{";
    const char* clocks[] = {"45296.25", "61234.5"};
    for (int i = 0; i < 2; ++i)
        out << (i ? ",\n" : "\n") << "\"" << clocks[i] << "\":" << turn(clocks[i]);
    out << "},\n\"glyphs\":[";
    for (int code = 0; code < 256; ++code)
        out << (code ? "," : "") << static_cast<long>(cp437_to_unicode(static_cast<std::uint8_t>(code)));
    out << "],\n\"palette\":[";
    for (int colour = 0; colour < 16; ++colour) out << (colour ? "," : "") << pc_rgb(colour);
    out << "]}\n";
    return out.good() ? 0 : 1;
}
