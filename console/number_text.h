// Numbers to text: the one fixed text form of a single (sign, figure) and
// the item put_number writes (sign, figure, end blank).
#pragma once

#include "console/text_screen.h"

// The first sixteen significant digits of a positive finite single,
// correctly rounded (nearest, ties to even), and the power of ten of the
// first: x is about d.ddddddddddddddd x 10^first_power.
struct SixteenDigits {
    char digits[16];
    int first_power;
};
SixteenDigits sixteen_digits(float x);

// The sign and the figure, 2 to 13 bytes.
Text number_text(float value);
// The item number_text(value) + " " placed and written as put_text does.
void put_number(TextScreen& s, float value, bool end_line);
void put_number(float value, bool end_line);
