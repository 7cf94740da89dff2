// Numbers to text: the one fixed text form of a single (sign, figure) and
// the item put_number writes (sign, figure, end blank).
#pragma once

#include "console/text_screen.h"

// The sign and the figure, 2 to 13 bytes.
Text number_text(float value);
// The item number_text(value) + " " placed and written as put_text does.
void put_number(TextScreen& s, float value, bool end_line);
void put_number(float value, bool end_line);
