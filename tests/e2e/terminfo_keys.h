/* Key strings from the terminfo entry of a named terminal, kept apart from
 * the harness because <term.h> defines macros with common names. */
#pragma once

#include <string>

// The string of capability `cap` (kcub1, kf1, ...) for terminal `term`;
// empty when the entry or the capability is missing.
std::string terminfo_key_string(const std::string& term, const char* cap);
