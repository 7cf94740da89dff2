// The smallest terminal that shows the board, and the notice shown instead
// of the board while the terminal is smaller.
#pragma once

#include <string>
#include <vector>

// The smallest terminal that shows the board (row 25 shows when there is one).
constexpr int min_terminal_columns = 40;
constexpr int min_terminal_rows = 24;

// The notice fitted to the terminal's width: the words wrapped over rows,
// and a shorter text below 20 columns; at most `rows` lines.
std::vector<std::string> too_small_notice_lines(int columns, int rows);
