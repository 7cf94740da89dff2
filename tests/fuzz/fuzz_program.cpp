// The whole game fed random keys, on a terminal double that is or is not a
// terminal for input and for output, with the keys there at once or only
// when the game waits for each, and the generator seeded from a random
// time of day.
//
// Input bytes: a mode byte (bit 0: input is a terminal, bit 1: output is a
// terminal, bit 2: keys one at a time), three bytes of the time of day in
// hundredths of a second (taken modulo a day), then the keys.  Redirected
// input takes each byte as a key, as the headless host does (NUL is
// Ctrl+@); a terminal's keys are characters, and 0 then a scan code is a
// special key (0 0: Ctrl+Break), as the key decoder gives them.
//
// Checked on every run: no crash, hang or undefined behaviour; after every
// settlement, the winning number shown is a label of the wheel, the turn's
// result is each positive stake at its label's multiplier or lost, the
// running total is the sum of the turns' results, and the status line
// names its sign and shows it; the ending is one that the keys can have
// reached, with its report, "*Break*" and the key wait where they belong
// (on the screen, or on standard output when that is redirected); and the
// screen is given back once, after the last show, with the cursor hidden
// and the 40-column screen cleared.
#include <time.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/lifecycle.h"
#include "console/numeric.h"
#include "game/game_state.h"
#include "tests/fuzz/check.h"
#include "tests/fuzz/script_terminal.h"

// The game's sums are kept in a 64-bit significand, rounded to nearest, as
// the x87's extended format keeps them: on x86-64 that is long double,
// which the expected sums below are worked in.
static_assert(std::numeric_limits<long double>::digits == 64, "the x87 extended format");

namespace {

constexpr int columns = 40;

// The screen as one text, row after row: a text the teletype wrapped over
// rows reads on in it.
struct ScreenText {
    char text[screen_rows * columns + 1];
    std::size_t length = 0;

    void read(const TextScreen& s) {
        length = 0;
        for (int r = 1; r <= screen_rows; ++r)
            for (int c = 1; c <= columns; ++c) text[length++] = static_cast<char>(s.cell(r, c).glyph);
    }
    bool holds(std::string_view t) const { return std::string_view(text, length).find(t) != std::string_view::npos; }
};

// `count` glyphs of a row from `column`, into the buffer given.
std::string_view row_text(const TextScreen& s, int row, int column, int count, char* buffer) {
    for (int i = 0; i < count; ++i) buffer[i] = static_cast<char>(s.cell(row, column + i).glyph);
    return std::string_view(buffer, static_cast<std::size_t>(count));
}

// The wheel's labels in asking order (the stakes' order) and their multipliers.
constexpr std::string_view labels[label_count] = {"45", "20", "10", " 5", " 2", " 1"};
constexpr int multipliers[label_count] = {45, 20, 10, 5, 2, 1};

// What one run has seen of the game so far.
struct Run {
    ScriptTerminal* terminal = nullptr;
    bool prompt_up = false;    // "[Press Space Bar]" on row 24
    float expected_total = 0;  // the sum of the turns' results so far
    bool in_ending = false;
    int key_waits = 0;
    bool key_wait_shown = false;  // its notice on the screen as it paused
    std::size_t keys_left_at_key_wait = 0;
    std::size_t keys_read_at_key_wait = 0;
    const KeyPress* last_key = nullptr;  // the last read before the ending
    float seed = 0;
    ProgramEnding ending;
    int shows_before_ending = 0;
};
Run run;
ScreenText screen_text;

// A turn's result as the settlement's rules give it: each positive stake
// times its label's multiplier on the winning label, else lost; the gains
// stored as singles and summed in the order 1, 2, 5, 10, 20, 45.
float turn_result(std::string_view winner, const float* stakes) {
    long double sum = 0;
    for (int i = label_count - 1; i >= 0; --i) {
        const float stake = stakes[i];
        if (stake <= 0) continue;
        sum += labels[i] == winner ? static_cast<float>(static_cast<long double>(stake) * multipliers[i]) : -stake;
    }
    return static_cast<float>(sum);
}

// Once a settlement is on the screen: its numbers against the rules.
void check_settlement(const TextScreen& s) {
    char buffer[columns];
    check(row_text(s, 17, 10, 15, buffer) == "Winning Number:");
    char label[2];
    const std::string_view winner = row_text(s, 17, 25, 2, label);
    bool known = false;
    for (std::string_view l : labels) known = known || l == winner;
    check(known);
    const GameState& g = game();
    const float result = turn_result(winner, g.stakes);
    check(g.turn_result == result);
    run.expected_total = static_cast<float>(static_cast<long double>(run.expected_total) + result);
    check(g.running_total == run.expected_total);
    const std::string_view status = row_text(s, 21, 12, 7, buffer);
    check(status == (run.expected_total == 0 ? "Even   " : run.expected_total < 0 ? "Losing " : "Winning"));
    // The figure after it: a sign place and at most 7 significant digits.
    char figure[columns + 1];
    const std::string_view shown = row_text(s, 21, 19, columns - 19, figure);
    figure[shown.size()] = 0;
    const double read = std::strtod(figure, nullptr);
    const double total = run.expected_total;
    check(read == total || (read - total) * (read - total) <= 1e-12 * total * total);
}

constexpr std::string_view key_wait_text = "Hit any key to return to system";

// The key wait's pause, before it reads the key: its notice starts the
// cursor's row, where the line end before it took the cursor, or row 25
// below it (the cursor stays above row 25 as the teletype scrolls).
void note_key_wait() {
    const TextScreen& s = console().screen;
    char buffer[key_wait_text.size()];
    const int n = static_cast<int>(key_wait_text.size());
    run.key_wait_shown = run.in_ending && (row_text(s, s.cursor_row, 1, n, buffer) == key_wait_text ||
                                           (s.cursor_row == 24 && row_text(s, 25, 1, n, buffer) == key_wait_text));
    ++run.key_waits;
    run.keys_left_at_key_wait = run.terminal->keys_left();
    run.keys_read_at_key_wait = run.terminal->keys_read();
}

// The prompt after a settlement, in light cyan on blue: a reply the player
// typed, wrapped down to row 24, may read the same, but in white.
bool space_bar_prompt(const TextScreen& s) {
    constexpr std::string_view prompt = "[Press Space Bar]";
    for (std::size_t i = 0; i < prompt.size(); ++i) {
        const ScreenCell& c = s.cell(24, 10 + static_cast<int>(i));
        if (c.glyph != static_cast<std::uint8_t>(prompt[i]) || c.attribute != 0x1B) return false;
    }
    return true;
}

// Each show: a settlement is checked once, as its "[Press Space Bar]" appears.
void on_show(const TextScreen& s) {
    if (run.in_ending) return;
    const bool prompt = space_bar_prompt(s);
    if (prompt && !run.prompt_up) check_settlement(s);
    run.prompt_up = prompt;
}

// The report line of a fatal ending, up to its address.
std::string_view report_start(int error_number, char* buffer, std::size_t size) {
    const std::string_view message = error_message(error_number);
    const int n = std::snprintf(buffer, size, "%.*s in module MARVON   at address ",
                                static_cast<int>(message.size()), message.data());
    return std::string_view(buffer, static_cast<std::size_t>(n));
}

// Ctrl+C or Ctrl+Break, the keys that break off a reply.
bool is_break_key(const KeyPress* k) { return k != nullptr && (k->character == 3 || *k == ctrl_break_key); }

// A report's address: four hexadecimal digits, a colon and four more.
bool is_hex_address(std::string_view t) {
    if (t.size() != 9 || t[4] != ':') return false;
    for (std::size_t i = 0; i < t.size(); ++i)
        if (i != 4 && !((t[i] >= '0' && t[i] <= '9') || (t[i] >= 'A' && t[i] <= 'F'))) return false;
    return true;
}

// The ending against what the keys and the run can show of it.
void check_ending(const ProgramEnding& ending, const ScriptTerminal& t, bool one_at_a_time) {
    const bool on_screen = t.output_terminal;
    const std::string_view out = t.stdout_bytes;
    if (on_screen) {
        check(out.empty());
        screen_text.read(console().screen);
    }
    switch (ending.reason) {
    case EndReason::none:
        // The player quit with a negative first stake, or input ended at a poll.
        check(game().stakes[stake_45] < 0 || t.ended_reads > 0);
        check(out.empty());
        check(run.key_waits == 0);
        return;
    case EndReason::breaks:
        // One at a time, the last key read is the one the game acted on.
        if (one_at_a_time) check(is_break_key(run.last_key));
        if (on_screen)
            check(screen_text.holds("*Break*"));
        else
            check(out == "*Break*");
        break;
    case EndReason::fatal: {
        check(error_message(ending.error_number) != "Unprintable error");
        if (ending.error_number == error_input_past_end) check(t.ended_reads > 0);
        char buffer[96];
        const std::string_view report = report_start(ending.error_number, buffer, sizeof buffer);
        if (on_screen) {
            check(screen_text.holds(report));
        } else {
            check(out.size() == 2 + report.size() + 9 + 2 && out.substr(0, 2) == "\r\n" &&
                  out.substr(2, report.size()) == report && is_hex_address(out.substr(2 + report.size(), 9)) &&
                  out.substr(out.size() - 2) == "\r\n");
        }
        break;
    }
    }
    // The key wait: on a terminal for input and output alone; one at a
    // time it takes the next key, the keys typed before it being dropped.
    const bool key_wait = t.input_terminal && on_screen;
    check(run.key_waits == (key_wait ? 1 : 0));
    check(run.key_wait_shown == key_wait);
    if (key_wait && one_at_a_time && run.keys_left_at_key_wait > 0)
        check(t.keys_read() == run.keys_read_at_key_wait + 1);
}

// The program's body as the process entry runs it: the generator seeded
// from the clock, then the game; the ending is noted on its way out to
// run_program's ending sequence.
void run_body() {
    try {
        random_seed(run.seed);
        run_game();
    } catch (const ProgramEnding& e) {
        run.ending = e;
        run.shows_before_ending = run.terminal->shows;
        run.last_key = run.terminal->last_read();
        run.in_ending = true;
        throw;
    }
}

// Set on the thread that runs the game.
thread_local bool pauses_skipped = false;

}  // namespace

// The ending's key wait pauses a quarter of a second before it reads a key,
// which would slow the fuzzer to a few runs a second: the game's pauses
// take no time here, and the key wait is noted as it pauses (the spin's
// pauses take none: a sleep of no time is no call).  Any other thread
// (libFuzzer's memory watch) sleeps as asked.
extern "C" int nanosleep(const timespec* wanted, timespec* left) {
    if (pauses_skipped) {
        note_key_wait();
        return 0;
    }
    const int error = clock_nanosleep(CLOCK_REALTIME, 0, wanted, left);
    if (error == 0) return 0;
    errno = error;
    return -1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Kept for the fuzzer's whole run, so that a run allocates little here.
    static ScriptTerminal terminal;
    static std::vector<KeyPress> keys;
    if (size < 4) return -1;
    pauses_skipped = true;
    const std::uint8_t mode = data[0];
    const bool one_at_a_time = (mode & 4) != 0;
    const long hundredths = ((long{data[1]} << 16) | (long{data[2]} << 8) | data[3]) % 8'640'000;
    terminal.input_terminal = (mode & 1) != 0;
    terminal.output_terminal = (mode & 2) != 0;
    keys.clear();
    for (std::size_t i = 4; i < size; ++i) {
        const std::uint8_t b = data[i];
        if (!terminal.input_terminal)
            keys.push_back(b ? KeyPress{b, 0} : KeyPress{0, 3});
        else if (b != 0)
            keys.push_back(KeyPress{b, 0});
        else if (i + 1 < size)
            keys.push_back(KeyPress{0, data[++i]});
    }
    terminal.start(keys.data(), keys.size(), one_at_a_time);
    terminal.on_show = on_show;
    run = Run{};
    run.terminal = &terminal;
    set_spin_pause_unit(std::chrono::nanoseconds(0));
    game() = GameState{};
    run.seed = clock_value(0, 0, 0, static_cast<int>(hundredths));
    run_program(&terminal, run_body);
    check(terminal.given_back && terminal.shows_after_give_back == 0);
    check(terminal.given_back_clear);  // the game's 40 columns are cleared away
    check(terminal.shows > run.shows_before_ending);  // the ending shows the screen as it leaves it
    const TextScreen& s = console().screen;
    check(s.cursor_shape == CursorShape::hidden && !s.key_line_on);
    check_ending(run.ending, terminal, one_at_a_time);
    return 0;
}
