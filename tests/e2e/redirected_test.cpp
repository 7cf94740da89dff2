/* The real test build with no terminal at all: standard input from a pipe,
 * standard output to a pipe, no controlling terminal.  The bytes of input
 * are the keys typed, one for one, as the README and the manual page tell
 * their readers; the reports they quote are the ones checked here.
 *
 * Also the endings that no script can reach: an allocation that fails, in
 * the test build, ends through the normal report and gives the terminal
 * back.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/e2e/harness.h"

namespace {

using namespace e2e;

struct PipedRun {
    ExitStatus status;
    std::string out;  // everything written to standard output
};

// Runs the test build in a session of its own (so it has no controlling
// terminal), feeds `input` to its standard input and collects its standard
// output until it ends or the hang guard runs out.
PipedRun run_piped(const std::string& input, const std::string& extra_env = "") {
    PipedRun run;
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) {
        ADD_FAILURE() << "pipe failed";
        return run;
    }
    std::string program = MARVON_TEST_BINARY;
    std::vector<std::string> env_s = {"PATH=/usr/bin:/bin", "TERM=xterm-256color",
                                      "MARVON_CLOCK=45296.25", "MARVON_PAUSE_US=0"};
    if (!extra_env.empty()) env_s.push_back(extra_env);
    std::vector<char*> argv = {program.data(), nullptr}, envp;
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    // The input waits in the pipe before the program starts, so that a
    // program that ends before reading all of it leaves no write to fail.
    signal(SIGPIPE, SIG_IGN);
    const int capacity = fcntl(in[1], F_GETPIPE_SZ);
    if (capacity < 0 || input.size() > static_cast<std::size_t>(capacity) ||
        write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size()))
        ADD_FAILURE() << "the input does not fit in the pipe";
    close(in[1]);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        dup2(in[0], 0);
        dup2(out[1], 1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        closefrom(3);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);

    auto deadline = std::chrono::steady_clock::now() + hang_guard;
    char buf[4096];
    for (;;) {
        auto left = std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
        pollfd p{out[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        run.out.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    // Standard output closes a moment before the process is gone.
    int wstatus = 0;
    while (waitpid(pid, &wstatus, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &wstatus, 0);
            return run;  // not ended: status.ended stays false
        }
        usleep(1000);
    }
    run.status.ended = true;
    run.status.exited = WIFEXITED(wstatus);
    run.status.code = run.status.exited ? WEXITSTATUS(wstatus) : -1;
    run.status.signal = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
    return run;
}

std::string source_file(const std::string& path) {
    std::ifstream in(std::string(MARVON_SOURCE_DIR) + "/" + path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

}  // namespace

// The README's script: the space bar, a stake of 10 on 45, four empty
// replies, 5 on 1, the space bar after the spin, and -1 to quit.
TEST(Piped, TheReadmeScriptPlaysATurnAndQuits) {
    const std::string script = " 10\r\r\r\r\r5\r -1\r";
    EXPECT_NE(source_file("README.md").find("printf ' 10\\r\\r\\r\\r\\r5\\r -1\\r' | "),
              std::string::npos)
        << "the README no longer shows the script this test plays";
    PipedRun run = run_piped(script);
    EXPECT_TRUE(run.status.is_exit(0)) << run.status.describe();
    EXPECT_EQ(run.out, "") << "quitting writes nothing";
}

// The reports a script can reach, to the byte, with their fixed steps.
TEST(Piped, ReportsOfTheBetStage) {
    struct Case {
        const char* what;
        std::string input;
        std::string report;
    } cases[] = {
        {"input ends inside a reply", " 10\r5",
         "\r\nInput past end of file in module MARVON   at address 0E41:0027\r\n"},
        {"a stake beyond the single range", " 1E39\r",
         "\r\nOverflow in module MARVON   at address 0E41:0029\r\n"},
        {"a number beyond the double range", " 1E400\r",
         "\r\nOverflow in module MARVON   at address 0E41:0029\r\n"},
        {"a type mark the number does not fit", " 40000%\r",
         "\r\nType mismatch in module MARVON   at address 0E41:0029\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PipedRun run = run_piped(c.input);
        EXPECT_TRUE(run.status.is_exit(0)) << run.status.describe();
        EXPECT_EQ(run.out, c.report);
    }
}

// The manual page's example report is the one the program writes.
TEST(Piped, TheManualPagesReportIsTheProgramsOwn) {
    PipedRun run = run_piped(" 1E39\r");
    std::string line = run.out.substr(0, run.out.find("\r\n", 2)).substr(2);
    EXPECT_NE(source_file("doc/marvon.6").find("\n" + line + "\n"), std::string::npos)
        << "doc/marvon.6 does not show: " << line;
}

// Input that ends while the game waits for the space bar ends it quietly.
TEST(Piped, InputEndingAtASpaceBarWaitQuits) {
    for (std::string input : {"", " 1\r2\r3\r4\r5\r6\r"}) {
        SCOPED_TRACE(input);
        PipedRun run = run_piped(input);
        EXPECT_TRUE(run.status.is_exit(0)) << run.status.describe();
        EXPECT_EQ(run.out, "");
    }
}

// An allocation that fails is the fatal "Out of memory" through the normal
// report, with no terminal and on one, where the key wait comes and the
// terminal is given back afterwards.  The n-th allocation after start-up
// fails: the first ones are the title's texts with any standard library (a
// later n may land in taking a reply's item, which asks again instead).
TEST(OutOfMemory, PipedReport) {
    static const std::regex report(
        "\r\nOut of memory in module MARVON   at address [0-9A-F]{4}:[0-9A-F]{4}\r\n");
    for (int n : {1, 2}) {
        SCOPED_TRACE(n);
        PipedRun run =
            run_piped(" 10\r\r\r\r\r5\r -1\r", "MARVON_FAIL_ALLOCATION=" + std::to_string(n));
        EXPECT_TRUE(run.status.is_exit(0)) << run.status.describe();
        EXPECT_TRUE(std::regex_match(run.out, report)) << run.out;
    }
}

TEST(OutOfMemory, OnTheTerminalWithKeyWaitAndRestore) {
    static const std::regex report("Out of memory in module MARVON   at address [0-9A-F]{4}:[0-9A-F]{4}");
    for (int n : {1, 2, 3}) {
        SCOPED_TRACE(n);
        Game g({.env = {"MARVON_FAIL_ALLOCATION=" + std::to_string(n)}});
        ASSERT_TRUE(g.s.wait_until(
            [&] {
                for (int r = 1; r <= 25; ++r)
                    if (g.s.row_text(r).find("Hit any key to return to system") != std::string::npos)
                        return true;
                return false;
            },
            "the key wait"));
        g.s.settle();
        std::string screen = g.s.dump();
        std::string joined;
        for (int r = 1; r <= 25; ++r) joined += g.s.row_text(r);
        EXPECT_TRUE(std::regex_search(joined, report)) << screen;
        ExitStatus st = g.s.type_until_exit("k");
        EXPECT_TRUE(st.is_exit(0)) << st.describe();
        EXPECT_TRUE(g.s.modes_restored()) << modes_why(g.s);
        EXPECT_TRUE(g.s.cursor_visible());
    }
}
