// The real terminal's key reading, through Tty::read_key in a pseudo-terminal:
// a child opens the pty as its terminal and reports every press it reads,
// while the test types into the master side.  The Esc key sends one byte
// with nothing after it, so only the Esc timeout can deliver it.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "console/platform/posix/tty.h"

void PrintTo(const KeyPress& k, std::ostream* os) {
    *os << "(" << int(k.character) << ", " << int(k.scan) << ")";
}

namespace {

using Clock = std::chrono::steady_clock;

// The child ends after reading this press.
constexpr KeyPress quit_key{'q', 0};

class TtyChild {
public:
    // The child reads with this timeout: < 0 waits without limit.
    explicit TtyChild(int timeout_ms) {
        int report[2];
        if (pipe(report) != 0) return;
        winsize ws{};
        ws.ws_row = 25;
        ws.ws_col = 80;
        pid_ = forkpty(&master_, nullptr, nullptr, &ws);
        if (pid_ == 0) {
            close(report[0]);
            setenv("TERM", "xterm-256color", 1);
            setenv("LC_ALL", "C.UTF-8", 1);
            std::string failure;
            Terminal* t = tty_open(failure);
            if (t == nullptr) _exit(2);
            for (;;) {
                KeyPress k;
                if (t->read_key(k, timeout_ms) != KeyRead::key) continue;
                const unsigned char bytes[2] = {k.character, k.scan};
                if (write(report[1], bytes, 2) != 2) break;
                if (k == quit_key) break;
            }
            t->give_back(false);
            _exit(0);
        }
        close(report[1]);
        reports_ = report[0];
        if (master_ >= 0) fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~TtyChild() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
        if (reports_ >= 0) close(reports_);
    }
    TtyChild(const TtyChild&) = delete;
    TtyChild& operator=(const TtyChild&) = delete;

    bool started() const { return pid_ > 0 && master_ >= 0 && reports_ >= 0; }

    void type(const std::string& bytes) {
        ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // The next press the child reads, within 30 s (a guard against a hang:
    // the press comes as soon as the child has it).  What the child
    // writes to its terminal meanwhile is read and dropped; a cursor-position
    // request is answered as a terminal would (one-column glyphs).
    std::optional<KeyPress> next_press() {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < deadline) {
            pollfd p[2] = {{reports_, POLLIN, 0}, {master_, POLLIN, 0}};
            if (poll(p, 2, 20) <= 0) continue;
            if (p[1].revents & POLLIN) {
                char out[1024];
                const ssize_t n = read(master_, out, sizeof out);
                if (n > 0 && std::string(out, static_cast<std::size_t>(n)).find("\x1b[6n") != std::string::npos)
                    type("\x1b[2;2R");
            }
            if (p[0].revents & POLLIN) {
                unsigned char bytes[2];
                if (read(reports_, bytes, 2) != 2) return std::nullopt;
                return KeyPress{bytes[0], bytes[1]};
            }
        }
        return std::nullopt;
    }

private:
    pid_t pid_ = -1;
    int master_ = -1;
    int reports_ = -1;
};

struct EscCase {
    const char* name;
    int timeout_ms;
};

void PrintTo(const EscCase& c, std::ostream* os) { *os << c.name; }

class TtyEsc : public testing::TestWithParam<EscCase> {};

TEST_P(TtyEsc, LoneEscIsTheEscKeyOnceTheTimeoutPasses) {
    TtyChild child(GetParam().timeout_ms);
    ASSERT_TRUE(child.started());
    const KeyPress esc{27, 1};
    child.type("\x1b");
    EXPECT_EQ(child.next_press(), esc);
    // The decoder is left clean: what follows decodes as itself.
    child.type("a");
    EXPECT_EQ(child.next_press(), (KeyPress{'a', 0}));
    // Two lone Escs in a row.
    child.type("\x1b");
    EXPECT_EQ(child.next_press(), esc);
    child.type("\x1b");
    EXPECT_EQ(child.next_press(), esc);
    child.type("q");
    EXPECT_EQ(child.next_press(), quit_key);
}

TEST_P(TtyEsc, EscThatStartsASequenceIsNotTakenAlone) {
    TtyChild child(GetParam().timeout_ms);
    ASSERT_TRUE(child.started());
    child.type("\x1b[A");
    EXPECT_EQ(child.next_press(), (KeyPress{0, 72}));  // Up
    child.type("\x1bx");
    EXPECT_EQ(child.next_press(), (KeyPress{0, 45}));  // Alt+X
    child.type("q");
    EXPECT_EQ(child.next_press(), quit_key);
}

// Waiting without limit, waiting longer than the Esc timeout, and polling.
INSTANTIATE_TEST_SUITE_P(Waits, TtyEsc,
                         testing::Values(EscCase{"no_limit", -1}, EscCase{"long", 5000},
                                         EscCase{"polling", 0}),
                         [](const auto& p) { return std::string(p.param.name); });

// The descriptors open now, as a list of numbers.
std::string open_descriptors() {
    std::string fds;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return "?";
    const int own = dirfd(dir);
    while (const dirent* e = readdir(dir))
        if (e->d_name[0] != '.' && std::atoi(e->d_name) != own) fds += std::string(e->d_name) + " ";
    closedir(dir);
    return fds;
}

// A terminal that cannot be set to raw mode is refused with nothing left
// behind: no descriptor, no signal stack but the one it found (a
// sanitizer keeps one of its own), no handler.  The change fails
// (EIO) for a process group in the background of its terminal and orphaned:
// the game runs in a group of its own whose parent has gone, while the
// session leader keeps the foreground.
TEST(TtyOpen, RefusedRawModeLeavesNothingBehind) {
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int master = -1;
    const pid_t leader = forkpty(&master, nullptr, nullptr, &ws);
    ASSERT_GE(leader, 0);
    if (leader == 0) {
        close(report[0]);
        if (fork() == 0) {
            const pid_t middle = getpid();
            if (fork() == 0) {
                setpgid(0, 0);
                while (getppid() == middle) usleep(1000);  // orphaned once the middle one is gone
                setenv("TERM", "xterm-256color", 1);
                const std::string before = open_descriptors();
                stack_t stack_before{};
                sigaltstack(nullptr, &stack_before);
                std::string failure;
                const Terminal* t = tty_open(failure);
                std::string found;
                if (t != nullptr || failure.find("raw mode") == std::string::npos) found += "opened; ";
                if (open_descriptors() != before) found += "descriptors " + before + "-> " + open_descriptors() + "; ";
                stack_t ss{};
                sigaltstack(nullptr, &ss);
                if ((ss.ss_flags & SS_DISABLE) != (stack_before.ss_flags & SS_DISABLE) ||
                    ((ss.ss_flags & SS_DISABLE) == 0 && ss.ss_sp != stack_before.ss_sp))
                    found += "signal stack left; ";
                struct sigaction sa{};
                sigaction(SIGTERM, nullptr, &sa);
                if (sa.sa_handler != SIG_DFL) found += "SIGTERM handler left; ";
                if (found.empty()) found = "clean";
                [[maybe_unused]] const ssize_t n = write(report[1], found.data(), found.size());
                _exit(0);
            }
            _exit(0);
        }
        close(report[1]);
        wait(nullptr);
        sleep(30);  // ended by the test
        _exit(0);
    }
    close(report[1]);
    std::string found;
    pollfd p{report[0], POLLIN, 0};
    char buffer[512];
    for (ssize_t n; poll(&p, 1, 30000) > 0 && (n = read(report[0], buffer, sizeof buffer)) > 0;)
        found.append(buffer, static_cast<std::size_t>(n));
    EXPECT_EQ(found, "clean");
    kill(leader, SIGKILL);
    waitpid(leader, nullptr, 0);
    close(master);
    close(report[0]);
}

}  // namespace
