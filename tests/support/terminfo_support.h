// Terminfo calls only tests need: another terminal's string read without
// disturbing the current entry, and the current entry dropped.
#pragma once

#include <string>

// The string capability `cap` of terminal `terminal`'s entry, without its
// padding; empty when either is missing.  The current entry stays current.
std::string terminfo_string_of(const char* terminal, const char* cap);

// Frees the current entry; none is current afterwards.
void terminfo_release();
