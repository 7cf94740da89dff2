// The real terminal: the only code that writes to the terminal.  It opens
// the controlling terminal, loads its strings from terminfo (or the built-in
// xterm table), enters raw mode, draws each frame of the renderer with one
// write(), reads and decodes keys, and gives the terminal back on every way
// out; tty_signals.cpp does the same from the signal handlers.
//
// Raw mode: ICANON, ECHO, ISIG and IEXTEN off (Ctrl+C and Ctrl+Z arrive as
// bytes 3 and 26), IXON off (Ctrl+S and Ctrl+Q are keys), ICRNL off (Enter
// arrives as 13), OPOST off (the renderer's LF moves down only and every
// byte reaches the terminal as built).
//
// Nothing is written before the game's first frame.  Then the game takes
// the screen: the alternate screen where terminfo has smcup (cleared where
// it has not), and on it the start-up questions: the user's cursor style
// (DECRQSS, where the terminal has Ss), whether a terminal that terminfo
// gives 8 or 16 colours keeps a 24-bit colour (a background set, then read
// back with DECRQSS) and how wide a box glyph shows (one glyph and a cursor
// position request, u7, where terminfo has it).  Every
// way out clears the game's screen and leaves the alternate screen, so the
// user's own screen comes back as it was, and puts back the user's cursor
// style: the answered one, else DECSCUSR 0 (the terminal's default).
//
// A terminal that cannot be driven (no cursor addressing, or no terminfo
// entry for a TERM that is not xterm-like) is refused at start-up while
// standard output is a terminal; with standard output redirected the game
// then runs headless.
#include "console/platform/posix/tty.h"

#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "console/platform/posix/headless.h"
#include "console/platform/vt/key_decoder.h"
#include "console/platform/vt/renderer.h"
#include "console/platform/vt/terminfo.h"
#include "console/platform/posix/tty_signals.h"

namespace {

// How long the start-up questions wait for their answers.
constexpr int answer_timeout_ms = 200;
// How long after the questions their answers may still come split by a slow
// link: till then a lone ESC waits for the rest of an answer (see
// keys_await_answers); the position answer, which comes last, ends it sooner.
constexpr int answers_awaited_ms = 5000;

// DECRQSS for DECSCUSR: the cursor style in force.
constexpr const char* ask_cursor_style = "\x1bP$q q\x1b\\";
// DECSCUSR 0: the cursor style the user chose in the terminal's settings.
constexpr const char* default_cursor_style = "\x1b[0 q";
// The largest style a cursor-style report can carry (one or two digits).
constexpr int longest_reported_cursor_style = 99;

// The colour test: a 24-bit background that no palette holds, set and read
// back with DECRQSS for SGR.  A terminal that keeps 24-bit colours repeats
// it; one that maps it to a palette colour answers with that.
constexpr long probe_background = 0x0C2238;
constexpr const char* set_probe_background = "\x1b[48;2;12;34;56m";
constexpr const char* ask_rendition = "\x1bP$qm\x1b\\";

// DECSCUSR n: set cursor style n.
std::string cursor_style_sequence(int style) { return "\x1b[" + std::to_string(style) + " q"; }

long long now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool locale_is_utf8() {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string saved = current ? current : "C";
    bool utf8 = false;
    if (std::setlocale(LC_CTYPE, "") != nullptr) {
        const char* codeset = nl_langinfo(CODESET);
        utf8 = codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
    }
    std::setlocale(LC_CTYPE, saved.c_str());
    return utf8;
}

// The DECRQSS questions, which are answered in the order asked.
enum class Question { cursor_style, rendition };

bool colorterm_is_truecolor() {
    const char* c = std::getenv("COLORTERM");
    return c && (std::strcmp(c, "truecolor") == 0 || std::strcmp(c, "24bit") == 0);
}

// TERM names a terminal that takes the built-in xterm strings when terminfo
// has no entry for it: xterm*, screen*, tmux*, rxvt*, linux*, vt1nn, vt2nn.
bool xterm_like(std::string_view term) {
    for (const std::string_view prefix : {"xterm", "screen", "tmux", "rxvt", "linux"})
        if (term.starts_with(prefix)) return true;
    return term.size() >= 5 && term.starts_with("vt") && (term[2] == '1' || term[2] == '2') &&
           std::isdigit(static_cast<unsigned char>(term[3])) &&
           std::isdigit(static_cast<unsigned char>(term[4]));
}

// Whether standard input has something to read (or has closed) within
// wait_ms (< 0: no limit); a signal's wake-up ends the wait early.
// A closed standard input counts as one that has closed.
bool input_ready(int wait_ms) {
    pollfd p[2] = {{STDIN_FILENO, POLLIN, 0}, {handover_wake_fd(), POLLIN, 0}};
    const int n = poll(p, p[1].fd >= 0 ? 2 : 1, wait_ms);
    return n > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void (*hand_over_hook)(HandOver) = nullptr;

void hand_over(HandOver point) {
    if (hand_over_hook != nullptr) hand_over_hook(point);
}

class Tty final : public Terminal {
public:
    int fd = -1;              // the terminal we draw on
    bool own_fd = false;      // opened /dev/tty ourselves
    bool stdin_tty = false;
    bool stdout_tty = false;
    bool active = false;      // entered: the hand-over record has the terminal
    bool probed = false;      // the start-up questions asked (on the game's first screen)
    TermCaps caps;
    RenderState state;
    TextScreen last{};        // the model as last shown, for repaints on resize
    bool have_last = false;
    std::unique_ptr<KeyDecoder> decoder;  // keys from the terminal
    std::deque<KeyPress> early_keys;  // typed while the start-up answers were awaited
    std::deque<Question> asked;       // DECRQSS questions not yet answered, in order
    ByteKeys bytes;                 // keys from a redirected standard input
    long long pending_since = -1;   // when an unfinished sequence began

    bool open_terminal();
    bool enter();
    void leave();
    void read_size();
    void handle_signal_news(bool repaint_now);
    bool send(const std::string& out);
    void take_screen();
    void ask_terminal();
    bool read_terminal(int wait_ms);
    void apply_terminal_report(const TerminalReport& report, bool in_time);
    std::string lowering_bytes(const TextScreen* model, bool clear);
    std::string handler_lowering_bytes();
    void update_handler_lowering();
    bool too_small() const;
    [[noreturn]] void hang_up();

    void show(TextScreen& screen) override;
    KeyRead read_key(KeyPress& out, int timeout_ms) override;
    bool output_is_terminal() const override { return stdout_tty; }
    bool input_is_terminal() const override { return stdin_tty; }
    void write_stdout(std::string_view text) override;
    void give_back(bool clear) override;
};

Tty the_tty;

bool Tty::open_terminal() {
    stdin_tty = isatty(STDIN_FILENO) == 1;
    stdout_tty = isatty(STDOUT_FILENO) == 1;
    if (stdout_tty) {
        fd = STDOUT_FILENO;
        return true;
    }
    // Above the standard descriptors: one of them may be closed, with no
    // /dev/null to fill it, and a later open must not pass for it.
    const int opened = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (opened >= 0) {
        fd = opened > STDERR_FILENO ? opened : fcntl(opened, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        if (fd != opened) close(opened);
    }
    if (fd >= 0) {
        own_fd = true;
        return true;
    }
    if (stdin_tty) {  // no controlling terminal to open: draw on standard input's
        fd = STDIN_FILENO;
        return true;
    }
    return false;
}

void Tty::read_size() {
    winsize ws{};
    if (ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        state.rows = ws.ws_row;
        state.columns = ws.ws_col;
    }
}

// Enter the run's terminal state: the modes as found saved, and raw mode
// entered through the hand-over record, which keeps both (nothing to write
// back yet: the screen is the user's until the first frame).  leave() undoes
// it.  False, with nothing changed, when the modes cannot be read or set.
bool Tty::enter() {
    termios saved{};
    if (tcgetattr(fd, &saved) != 0) return false;
    termios raw = saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (!handover_enter(fd, saved, raw)) return false;
    active = true;
    return true;
}

// Leave raw mode: the modes as found go back while the handlers still
// stand, so that no signal between the two finds the terminal half given
// back; the screen is lowered already, and no handler takes raw mode again.
void Tty::leave() {
    hand_over(HandOver::leaving);
    handover_leave();
    active = false;
}

// The terminal hung up (or closed): give back what can be given back and
// end as a hang-up does, or with a failure status where SIGHUP is ignored
// or blocked.
void Tty::hang_up() {
    if (active) {
        handover_give_back_now();
        leave();
    }
    handover_end_by_hang_up();
}

// Bytes to the terminal, only while the game's screen is up: bytes built
// before a stop are dropped (false), and the return from it repaints
// everything anyway.
bool Tty::send(const std::string& out) {
    const Written w = handover_write(out);
    if (w == Written::lost) hang_up();
    return w == Written::all;
}

// What lowers the game's screen: the renderer's share (colours, line
// drawing, cursor shown), the game's screen cleared, out of the alternate
// screen, and last the user's cursor style, since some terminals keep the
// cursor's look with the position that rmcup brings back.
std::string Tty::lowering_bytes(const TextScreen* model, bool clear) {
    const bool style = state.shape_changed;
    state.shape_changed = false;
    std::string out = render_lower(state, model, caps, clear || !caps.rmcup.empty()) + caps.rmcup;
    if (style) out += caps.cursor_style_reset;
    return out;
}

// The same bytes for the signal handlers, from a copy of the renderer's
// record with everything the game may have changed marked as changed.
std::string Tty::handler_lowering_bytes() {
    const RenderState kept = state;
    state.line_drawing = !caps.utf8;
    state.shape_changed = !caps.cursor_style.empty();
    std::string out = lowering_bytes(nullptr, true);
    state = kept;
    return out;
}

// They always fit: a terminal whose bytes could not is refused at start-up.
void Tty::update_handler_lowering() { handover_set_lower_bytes(handler_lowering_bytes()); }

// A DECRQSS answer: a refusal answers the oldest question still open.  A
// rendition counts only within the start-up wait (in_time): after it the
// frames are drawn in the colours terminfo gives.
void Tty::apply_terminal_report(const TerminalReport& report, bool in_time) {
    using Kind = TerminalReport::Kind;
    if (report.kind == Kind::cursor_position) {
        keys_await_answers(decoder.get(), -1);  // the last answer: none is on its way
        return;
    }
    Question q = Question::cursor_style;
    if (report.kind == Kind::rendition)
        q = Question::rendition;
    else if (report.style < 0 && !asked.empty())
        q = asked.front();
    for (auto it = asked.begin(); it != asked.end(); ++it) {
        if (*it == q) {
            asked.erase(it);
            break;
        }
    }
    if (q == Question::rendition) {
        if (in_time && report.background == probe_background) caps.truecolor = true;
        return;
    }
    if (caps.cursor_style.empty()) return;
    caps.cursor_style_reset = report.style >= 0
                                  ? cursor_style_sequence(report.style)
                                  : std::string(default_cursor_style);
    update_handler_lowering();
}

bool Tty::too_small() const {
    return handover_state() == HandOverState::up && (state.columns < min_terminal_columns || state.rows < min_terminal_rows);
}

// One read of what the terminal sent, within wait_ms (< 0: no limit),
// into the decoder, of no more bytes than it has room for.  False when
// nothing came; a closed terminal ends us.  A full decoder reads nothing:
// it always has a press to decode.
bool Tty::read_terminal(int wait_ms) {
    char buffer[256];
    const std::size_t room = std::min(keys_room(decoder.get()), sizeof buffer);
    if (room == 0) return true;
    if (!input_ready(wait_ms)) return false;
    const ssize_t got = read(STDIN_FILENO, buffer, room);
    if (got > 0) {
        keys_feed(decoder.get(), buffer, static_cast<std::size_t>(got));
        return true;
    }
    if (got == 0 || (errno != EINTR && errno != EAGAIN)) hang_up();  // end of file or EIO
    return false;
}

// The start-up questions, asked on the game's own screen.  The cursor
// position request goes last: terminals answer in order, so its answer also
// tells that no style answer is coming.  The box glyph is written at the
// start of row 2, so that a late position answer (ESC [ 2 ; 2 R) cannot be
// taken for a modified F3 key (ESC [ 1 ; m R).  Column 2 means one cell, and
// the renderer may then write glyph runs without placing each next cell
// absolutely.  Keys typed meanwhile are kept; answers that come too late are
// taken whenever they come (a style) or dropped (a position, a rendition).
// The colour test is only made where the position question ends the wait,
// and not on the Linux console, whose palette is the game's anyway; its
// background is gone (sgr0) before the glyph is written.
void Tty::ask_terminal() {
    const bool ask_style = !caps.cursor_style.empty();
    const bool ask_width = caps.utf8;
    const bool ask_colours = !caps.truecolor && !caps.pc_palette && !caps.u7.empty() &&
                             !caps.setaf.empty() && (caps.colours == 8 || caps.colours == 16);
    if (!stdin_tty || decoder == nullptr || (!ask_style && !ask_width && !ask_colours)) return;
    std::string out;
    if (ask_style) {
        out += ask_cursor_style;
        asked.push_back(Question::cursor_style);
    }
    if (ask_colours) {
        out += std::string(set_probe_background) + ask_rendition + caps.sgr0;
        asked.push_back(Question::rendition);
    }
    keys_await_answers(decoder.get(), now_ms() + answers_awaited_ms);
    if (caps.u7.empty()) {
        send(out);
        return;
    }
    if (ask_width) {
        const std::string place = terminfo_expand(caps.cup, 1, 0);
        if (!place.empty()) out += place + "\xe2\x94\x80";
    }
    out += caps.u7;
    send(out);
    state.row = state.column = 0;  // the cursor moved
    const long long deadline = now_ms() + answer_timeout_ms;
    for (;;) {
        KeyPress k;
        const DecodeResult r = keys_decode_next(decoder.get(), k, false);
        if (r == DecodeResult::key) {
            early_keys.push_back(k);
            continue;
        }
        if (r == DecodeResult::report) {
            const TerminalReport& report = keys_last_report(decoder.get());
            if (report.kind == TerminalReport::Kind::cursor_position) {
                caps.narrow_glyphs = ask_width && report.column == 2;
                keys_await_answers(decoder.get(), -1);
                return;
            }
            apply_terminal_report(report, true);
            continue;
        }
        const long long left = deadline - now_ms();
        if (left <= 0) return;
        read_terminal(static_cast<int>(left));
    }
}

// The game's screen up, on the first frame and after each return from the
// background: the handlers' lowering bytes first (every way out from here
// gives the terminal back), then the alternate screen or a clear; the
// questions the first time.  Nothing when the screen is not the game's to
// take (a stop came meanwhile: the return takes it).
void Tty::take_screen() {
    if (!probed && !caps.cursor_style.empty()) {
        // cnorm and the game's shapes change the look: the style always goes back.
        caps.cursor_style_reset = default_cursor_style;
        state.shape_changed = true;
    }
    update_handler_lowering();
    hand_over(HandOver::before_screen);
    const Written w = handover_raise(caps.smcup + caps.clear, [] { hand_over(HandOver::raising); });
    if (w == Written::lost) hang_up();
    if (handover_state() != HandOverState::up) return;
    hand_over(HandOver::after_screen);
    if (!probed) {
        probed = true;
        ask_terminal();
    }
}

// Pick up resizes and continues; repaint from the last shown model at once
// when asked (a wait for a key is going on).  The size is read again on a
// return too: a resize while stopped went to the shell.  A return first
// waits for the foreground and takes raw mode again, so nothing is drawn
// in the background; then the screen goes up again where the game had
// drawn one.
void Tty::handle_signal_news(bool repaint_now) {
    const SignalNews news = handover_drain_news();
    const bool returned = handover_state() == HandOverState::continued;
    if (!news.resized && !news.continued && !returned) return;
    if (news.continued || returned) {
        if (!handover_retake()) hang_up();  // in the background for good: nobody can bring it back
        hand_over(HandOver::continued);
    }
    read_size();
    if (handover_state() == HandOverState::down && have_last) take_screen();
    render_invalidate(state);
    if (repaint_now && have_last) send(render_frame(state, last, caps));
}

void Tty::show(TextScreen& screen) {
    if (active) {
        handle_signal_news(false);
        if (handover_state() == HandOverState::down && screen.used) take_screen();
        const std::string out = render_frame(state, screen, caps);
        if (!out.empty()) send(out);
        last = screen;
        last.pending_bells = 0;
        have_last = screen.used;
    }
    screen.pending_bells = 0;
}

KeyRead Tty::read_key(KeyPress& out, int timeout_ms) {
    const long long deadline = timeout_ms > 0 ? now_ms() + timeout_ms : 0;
    for (;;) {
        if (active) handle_signal_news(true);
        int wait_ms = timeout_ms < 0 ? -1 : 0;
        if (timeout_ms > 0) wait_ms = static_cast<int>(std::max(0LL, deadline - now_ms()));

        if (decoder != nullptr) {
            DecodeResult result = DecodeResult::key;
            if (!early_keys.empty()) {
                out = early_keys.front();
                early_keys.pop_front();
            } else {
                result = keys_decode_in_time(decoder.get(), out, pending_since, now_ms(), wait_ms);
            }
            if (result == DecodeResult::report) {
                apply_terminal_report(keys_last_report(decoder.get()), false);
                continue;
            }
            if (result == DecodeResult::key) {
                pending_since = -1;
                if (!too_small()) return KeyRead::key;
                // The board cannot be seen: the key does nothing but ring.
                send(caps.bel);
                continue;
            }
        } else {
            if (byte_keys_take(bytes, out)) return KeyRead::key;
            if (bytes.ended) return KeyRead::ended;
        }

        if (decoder != nullptr) {
            if (read_terminal(wait_ms)) continue;
        } else {
            if (input_ready(wait_ms)) {
                byte_keys_fill(bytes);
                continue;
            }
        }
        // Out of time, unless only the Esc wait ran out.
        if (decoder != nullptr && pending_since >= 0 && now_ms() - pending_since >= keys_esc_timeout_ms)
            continue;
        if (timeout_ms >= 0 && (timeout_ms == 0 || now_ms() >= deadline)) return KeyRead::none;
    }
}

void Tty::write_stdout(std::string_view text) { stdout_write_all(text); }

// Give the terminal back: the state falls before the lowering bytes go out,
// with the endings and the stop from outside held until they are out, so
// that no handler writes them a second time onto the user's screen; then
// leave raw mode.
void Tty::give_back(bool clear) {
    if (!active) return;
    hand_over(HandOver::before_give_back);
    handover_lower(lowering_bytes(have_last ? &last : nullptr, clear), [] { hand_over(HandOver::lowering); });
    hand_over(HandOver::given_back);
    leave();
}

}  // namespace

void tty_on_hand_over(void (*hook)(HandOver)) { hand_over_hook = hook; }

Terminal* tty_open(std::string& failure) {
    Tty& t = the_tty;
    failure.clear();
    if (t.active) return &t;
    if (!t.open_terminal()) return nullptr;

    const char* term = std::getenv("TERM");
    const std::string name = term ? term : "";
    // A terminal the game cannot drive: refused where the game would be
    // seen, headless where standard output goes elsewhere.
    auto refuse = [&](const std::string& why) -> Terminal* {
        if (t.stdout_tty) failure = "this terminal (TERM=" + name + ") " + why;
        if (t.own_fd) close(t.fd);
        t.fd = -1;
        t.own_fd = false;
        return nullptr;
    };
    const bool from_terminfo = !name.empty() && terminfo_setup(nullptr, t.fd);
    if (from_terminfo ? terminfo_string("cup").empty() : !xterm_like(name))
        return refuse(from_terminfo ? "cannot place the cursor" : "has no terminfo entry");
    t.caps = from_terminfo ? term_caps_from_terminfo() : term_caps_builtin();
    t.caps.truecolor = colorterm_is_truecolor();
    // The Linux console's 16 colours are the PC's own.
    t.caps.pc_palette = name.starts_with("linux");
    t.caps.utf8 = locale_is_utf8();
    t.state = RenderState{};
    {
        // The signal handlers give the terminal back from a fixed buffer:
        // strings too long for it are refused, not cut.  The longest style
        // a report can set is counted in.
        const std::string reset = t.caps.cursor_style_reset;
        t.caps.cursor_style_reset = cursor_style_sequence(longest_reported_cursor_style);
        const std::size_t needed = t.handler_lowering_bytes().size();
        t.caps.cursor_style_reset = reset;
        if (needed > handover_lower_capacity)
            return refuse("needs more than " + std::to_string(handover_lower_capacity) +
                          " bytes to give the screen back");
    }

    if (from_terminfo && terminfo_number("lines") > 0 && terminfo_number("cols") > 0) {
        t.state.rows = terminfo_number("lines");
        t.state.columns = terminfo_number("cols");
    }
    t.read_size();
    if (t.stdin_tty) {
        t.decoder.reset(keys_decoder_new(from_terminfo));
    } else {
        t.bytes = ByteKeys{};
        t.bytes.fd = STDIN_FILENO;
    }
    if (!t.enter()) {
        const std::string why = std::string("cannot be set to raw mode: ") + std::strerror(errno);
        t.decoder.reset();
        return refuse(why);
    }
    return &t;
}
