// The place in the source that called an operation, taken as a default
// argument (Here::current()), so that a fatal report can name the game's
// step.  The compiler builtins serve where std::source_location is missing.
#pragma once

struct Here {
    const char* file = "";
    unsigned number = 0;

    static constexpr Here current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE()) {
        return Here{file, line};
    }
    constexpr const char* file_name() const { return file; }
    constexpr unsigned line() const { return number; }
};
