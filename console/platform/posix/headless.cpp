// The headless form: no terminal at all (as in CI).  Keys are the bytes of
// standard input one for one, show() draws nothing but still takes the
// pending bells, and the endings' texts go to standard output.
#include "console/platform/posix/headless.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

class Headless final : public Terminal {
public:
    ByteKeys keys;

    void show(TextScreen& screen) override { screen.pending_bells = 0; }

    KeyRead read_key(KeyPress& out, int timeout_ms) override {
        for (;;) {
            if (byte_keys_take(keys, out)) return KeyRead::key;
            if (keys.ended) return KeyRead::ended;
            pollfd p{keys.fd, POLLIN, 0};
            const int n = poll(&p, 1, timeout_ms);
            if (n < 0 && errno == EINTR) continue;
            if (n == 0) return KeyRead::none;
            if (!byte_keys_fill(keys) && !keys.ended && timeout_ms >= 0) return KeyRead::none;
        }
    }

    bool output_is_terminal() const override { return isatty(STDOUT_FILENO) == 1; }
    bool input_is_terminal() const override { return isatty(STDIN_FILENO) == 1; }

    void write_stdout(std::string_view bytes) override { stdout_write_all(bytes); }

    void give_back(bool) override {}
};

Headless headless;

}  // namespace

void stdout_write_all(std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = write(STDOUT_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // EPIPE, ENOSPC, EBADF: the text is lost, the run goes on
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

bool byte_keys_take(ByteKeys& k, KeyPress& out) {
    if (k.start >= k.end) return false;
    out = key_from_byte(k.buffer[k.start++]);
    return true;
}

bool byte_keys_fill(ByteKeys& k) {
    if (k.ended) return false;
    k.start = k.end = 0;
    for (;;) {
        const ssize_t n = read(k.fd, k.buffer, sizeof k.buffer);
        if (n > 0) {
            k.end = static_cast<int>(n);
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
        k.ended = true;  // end of file, or an input that can no longer be read
        return false;
    }
}

Terminal* headless_terminal() {
    std::signal(SIGPIPE, SIG_IGN);
    return &headless;
}
