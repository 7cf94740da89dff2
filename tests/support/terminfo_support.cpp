// Terminfo calls only tests need (see terminfo_support.h), on the terminfo
// library itself beside the program's own terminfo.cpp.
#include "tests/support/terminfo_support.h"

#include "console/platform/vt/terminfo.h"

// The library's header comes last: it defines a macro for every capability name.
#include <curses.h>
#include <term.h>
#include <unistd.h>

std::string terminfo_string_of(const char* terminal, const char* cap) {
    if (cap == nullptr) return {};
    TERMINAL* saved = cur_term;
    int err = 0;
    if (setupterm(terminal, STDERR_FILENO, &err) != OK) {
        set_curterm(saved);
        return {};
    }
    TERMINAL* loaded = cur_term;
    std::string out = terminfo_string(cap);
    set_curterm(saved);
    del_curterm(loaded);
    return out;
}

void terminfo_release() {
    if (cur_term != nullptr) del_curterm(cur_term);
}
