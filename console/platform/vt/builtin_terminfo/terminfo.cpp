// The terminfo stand-ins of the browser build, and an expander of
// parametrised strings for the built-in xterm table: a stack machine over
// integer parameters, as terminfo(5) describes its % codes.  Strings and
// character output (%s, %c of text) are not needed by that table.
#include "term.h"

#include <cstdarg>
#include <string>

TERMINAL* cur_term = nullptr;

int setupterm(const char*, int, int* err) {
    if (err != nullptr) *err = 0;
    return ERR;
}

int del_curterm(TERMINAL*) { return OK; }
TERMINAL* set_curterm(TERMINAL*) { return nullptr; }
char* tigetstr(const char*) { return nullptr; }
int tigetnum(const char*) { return -2; }
int tigetflag(const char*) { return -1; }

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
