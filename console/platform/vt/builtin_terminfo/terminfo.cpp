// The terminfo stand-ins of the browser and Windows builds, and an expander
// of parametrised strings for the built-in tables: a stack machine over
// integer parameters, as terminfo(5) describes its % codes.  Strings and
// character output (%s, %c of text) are not needed by those tables.
//
// One entry is built in, "windows-console": the VT sequences of the Windows
// console (Windows 10 1511 and later, and its terminal), which has no
// terminfo database.  Keys are not in it: the console gives them as key
// events, not as sequences.
#include "term.h"

#include <cstdarg>
#include <cstring>
#include <string>

struct builtin_terminal {
    const char* name;
};

TERMINAL* cur_term = nullptr;

namespace {

TERMINAL windows_console{"windows-console"};

struct StringCap {
    const char* name;
    const char* value;
};

// The sequences the renderer and the console's give-back use, as the
// console takes them: cursor moves (CUP, CHA, CUF, BS, CR), erasing
// (ED, ECH, which fill with the current background, hence bce), SGR with
// 256 colours (24-bit ones are sent without a capability), the cursor shown
// or hidden (DECTCEM) and its shape (DECSCUSR, 0 the user's own), and the
// alternate screen (1049).
constexpr StringCap windows_console_strings[] = {
    {"cup", "\x1b[%i%p1%d;%p2%dH"},
    {"hpa", "\x1b[%i%p1%dG"},
    {"cuf", "\x1b[%p1%dC"},
    {"cuf1", "\x1b[C"},
    {"cub1", "\b"},
    {"cr", "\r"},
    {"home", "\x1b[H"},
    {"clear", "\x1b[H\x1b[2J"},
    {"ech", "\x1b[%p1%dX"},
    {"sgr0", "\x1b[m"},
    {"setaf", "\x1b[%?%p1%{8}%<%t3%p1%d%e%p1%{16}%<%t9%p1%{8}%-%d%e38;5;%p1%d%;m"},
    {"setab", "\x1b[%?%p1%{8}%<%t4%p1%d%e%p1%{16}%<%t10%p1%{8}%-%d%e48;5;%p1%d%;m"},
    {"bold", "\x1b[1m"},
    {"blink", "\x1b[5m"},
    {"civis", "\x1b[?25l"},
    {"cnorm", "\x1b[?25h"},
    {"bel", "\a"},
    {"Ss", "\x1b[%p1%d q"},
    {"Se", "\x1b[0 q"},
    {"smcup", "\x1b[?1049h"},
    {"rmcup", "\x1b[?1049l"},
};

}  // namespace

int setupterm(const char* name, int, int* err) {
    const bool known = name != nullptr && std::strcmp(name, windows_console.name) == 0;
    if (err != nullptr) *err = known ? 1 : 0;
    if (!known) return ERR;
    cur_term = &windows_console;
    return OK;
}

int del_curterm(TERMINAL* t) {
    if (t == cur_term) cur_term = nullptr;
    return OK;
}

TERMINAL* set_curterm(TERMINAL* t) {
    TERMINAL* before = cur_term;
    cur_term = t;
    return before;
}

char* tigetstr(const char* name) {
    if (cur_term == nullptr) return nullptr;
    for (const StringCap& c : windows_console_strings)
        if (std::strcmp(c.name, name) == 0) return const_cast<char*>(c.value);
    return nullptr;
}

int tigetnum(const char* name) {
    if (cur_term != nullptr && std::strcmp(name, "colors") == 0) return 256;
    return -2;
}

int tigetflag(const char* name) {
    if (cur_term != nullptr && std::strcmp(name, "bce") == 0) return 1;
    return cur_term != nullptr ? 0 : -1;
}

namespace {

struct Machine {
    int params[9] = {};
    int stack[32] = {};
    int depth = 0;
    int vars[52] = {};

    void push(int v) {
        if (depth < 32) stack[depth++] = v;
    }
    int pop() { return depth > 0 ? stack[--depth] : 0; }
};

// Skips from after a %t (or %e) whose branch is not taken to the start of
// the next branch: past the matching %e (when to_else) or %;.
const char* skip_branch(const char* p, bool to_else) {
    int nesting = 0;
    for (; *p; ++p) {
        if (p[0] != '%' || p[1] == '\0') continue;
        ++p;
        if (*p == '?') ++nesting;
        else if (*p == ';') {
            if (nesting == 0) return p + 1;
            --nesting;
        } else if (*p == 'e' && to_else && nesting == 0) {
            return p + 1;
        }
    }
    return p;
}

int binary(char op, int a, int b) {
    switch (op) {
        case '+': return a + b;
        case '-': return a - b;
        case '*': return a * b;
        case '/': return b != 0 ? a / b : 0;
        case 'm': return b != 0 ? a % b : 0;
        case '&': return a & b;
        case '|': return a | b;
        case '^': return a ^ b;
        case '=': return a == b;
        case '<': return a < b;
        case '>': return a > b;
        case 'A': return a && b;
        case 'O': return a || b;
        default: return 0;
    }
}

// How many parameters the format reads: its highest %pN.  The callers
// pass just those, so no more may be taken from the argument list.
int parameters_used(const char* format) {
    int n = 0;
    for (const char* p = format; *p; ++p) {
        if (p[0] != '%' || p[1] == '\0') continue;
        ++p;
        if (p[0] == 'p' && p[1] >= '1' && p[1] <= '9' && p[1] - '0' > n) n = p[1] - '0';
    }
    return n;
}

}  // namespace

char* tiparm(const char* format, ...) {
    static std::string out;
    Machine m;
    va_list args;
    va_start(args, format);
    const int used = parameters_used(format);
    for (int i = 0; i < used; ++i) m.params[i] = va_arg(args, int);
    va_end(args);

    out.clear();
    for (const char* p = format; *p;) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        ++p;
        const char code = *p ? *p++ : '\0';
        switch (code) {
            case '%': out += '%'; break;
            case 'd': out += std::to_string(m.pop()); break;
            case 'c': out += static_cast<char>(m.pop()); break;
            case 'i': ++m.params[0]; ++m.params[1]; break;
            case 'p':
                if (*p >= '1' && *p <= '9') m.push(m.params[*p++ - '1']);
                break;
            case 'P':
                if (*p >= 'a' && *p <= 'z') m.vars[*p++ - 'a'] = m.pop();
                else if (*p >= 'A' && *p <= 'Z') m.vars[26 + *p++ - 'A'] = m.pop();
                break;
            case 'g':
                if (*p >= 'a' && *p <= 'z') m.push(m.vars[*p++ - 'a']);
                else if (*p >= 'A' && *p <= 'Z') m.push(m.vars[26 + *p++ - 'A']);
                break;
            case '\'':
                m.push(static_cast<unsigned char>(*p));
                if (*p) ++p;
                if (*p == '\'') ++p;
                break;
            case '{': {
                int v = 0;
                while (*p >= '0' && *p <= '9') v = v * 10 + (*p++ - '0');
                if (*p == '}') ++p;
                m.push(v);
                break;
            }
            case '!': m.push(!m.pop()); break;
            case '~': m.push(~m.pop()); break;
            case '?': break;
            case 't':
                if (!m.pop()) p = skip_branch(p, true);
                break;
            case 'e': p = skip_branch(p, false); break;
            case ';': break;
            default: {
                const int b = m.pop();
                const int a = m.pop();
                m.push(binary(code, a, b));
            }
        }
    }
    return out.data();
}
