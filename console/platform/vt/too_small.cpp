// The too-small notice's words, from the smallest size the board needs,
// wrapped to the terminal's width (see too_small.h).
#include "console/platform/vt/too_small.h"

#include <algorithm>
#include <string_view>

std::vector<std::string> too_small_notice_lines(int columns, int rows) {
    const std::string size = std::to_string(min_terminal_columns) + " x " + std::to_string(min_terminal_rows);
    const std::string words = columns >= 20 ? "Please make the window at least " + size : size + " needed";
    const std::string_view text = words;
    const auto width = static_cast<std::size_t>(std::max(columns, 1));
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size() && static_cast<int>(lines.size()) < rows) {
        std::size_t end = std::min(text.size(), at + width);
        if (end < text.size() && text[end] != ' ') {
            const std::size_t space = text.rfind(' ', end);
            if (space != std::string_view::npos && space > at) end = space;
        }
        lines.emplace_back(text.substr(at, end - at));
        at = end;
        while (at < text.size() && text[at] == ' ') ++at;
    }
    return lines;
}
