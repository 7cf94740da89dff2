/* Key strings from the terminfo entry of a named terminal. */
#include "tests/e2e/terminfo_keys.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

std::string terminfo_key_string(const std::string& term, const char* cap) {
    if (!cap) return {};
    // Load the entry without disturbing any terminal this process set up.
    TERMINAL* saved = cur_term;
    int err = 0;
    if (setupterm(term.c_str(), STDERR_FILENO, &err) != OK) {
        set_curterm(saved);
        return {};
    }
    TERMINAL* loaded = cur_term;
    char* s = tigetstr(const_cast<char*>(cap));
    std::string out = (s && s != reinterpret_cast<char*>(-1)) ? s : "";
    set_curterm(saved);
    del_curterm(loaded);
    return out;
}
