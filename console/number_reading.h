// Text to numbers: the value of a typed text, exact to the bit, with the
// fatal errors "Overflow" (6) and "Type mismatch" (13).
#pragma once

#include <string_view>

#include "console/errors.h"

// Returns a double, 0 when the text holds no number; never NaN or infinity.
double number_from_text(std::string_view text,
                        Here where = {});
