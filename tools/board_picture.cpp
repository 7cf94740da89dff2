/* The board picture for the README: plays one turn of the test build in the
 * end-to-end harness and writes the 40 x 25 screen as SVG, one <rect> per
 * run of equal background in a row and one <text> per glyph, in the exact
 * RGB of the PC text colours.
 *
 *   board_picture [output.svg] [--first-board]
 *
 * The default output is doc/board.svg relative to the current directory;
 * --first-board stops at the first prompt instead of after the turn.
 */
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

#include "tests/e2e/harness.h"

using namespace std::chrono_literals;

namespace {

constexpr int cell_w = 16, cell_h = 24, font_px = 20;

std::string hex(std::uint32_t rgb) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%06X", rgb & 0xFFFFFF);
    return buf;
}

std::string xml_escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

// The arms of a box-drawing glyph, from the cell's centre: bit 0 up,
// 1 down, 2 left, 3 right; 0 for any other glyph.  Drawn as strokes they
// join from cell to cell, which font glyphs of a given size do not.
int box_arms(char32_t ch) {
    switch (ch) {
        case U'─': return 4 | 8;
        case U'│': return 1 | 2;
        case U'┌': return 2 | 8;
        case U'┐': return 2 | 4;
        case U'└': return 1 | 8;
        case U'┘': return 1 | 4;
        case U'├': return 1 | 2 | 8;
        case U'┤': return 1 | 2 | 4;
        default: return 0;
    }
}

std::string box_path(int row, int col, int arms, std::uint32_t fg) {
    const int cx = (col - 1) * cell_w + cell_w / 2, cy = (row - 1) * cell_h + cell_h / 2;
    const int top = (row - 1) * cell_h, bottom = row * cell_h, left = (col - 1) * cell_w, right = col * cell_w;
    auto seg = [&](int x, int y) { return "M" + std::to_string(cx) + " " + std::to_string(cy) + "L" + std::to_string(x) + " " + std::to_string(y); };
    std::string d;
    if (arms & 1) d += seg(cx, top);
    if (arms & 2) d += seg(cx, bottom);
    if (arms & 4) d += seg(left, cy);
    if (arms & 8) d += seg(right, cy);
    return "<path d=\"" + d + "\" stroke=\"" + hex(fg) + "\" stroke-width=\"2\" stroke-linecap=\"square\"/>\n";
}

// The grid as SVG; blinking glyphs fade in and out once a second.
std::string screen_svg(const e2e::Session& s) {
    std::string svg;
    const int w = 40 * cell_w, h = 25 * cell_h;
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(w) + "\" height=\"" +
           std::to_string(h) + "\" viewBox=\"0 0 " + std::to_string(w) + " " + std::to_string(h) + "\">\n";
    svg += "<g shape-rendering=\"crispEdges\">\n";
    for (int row = 1; row <= 25; ++row) {
        int col = 1;
        while (col <= 40) {
            std::uint32_t bg = s.cell(row, col).bg;
            int end = col;
            while (end < 40 && s.cell(row, end + 1).bg == bg) ++end;
            svg += "<rect x=\"" + std::to_string((col - 1) * cell_w) + "\" y=\"" + std::to_string((row - 1) * cell_h) +
                   "\" width=\"" + std::to_string((end - col + 1) * cell_w) + "\" height=\"" + std::to_string(cell_h) +
                   "\" fill=\"" + hex(bg) + "\"/>\n";
            col = end + 1;
        }
    }
    svg += "</g>\n";
    svg += "<g font-family=\"DejaVu Sans Mono, Menlo, Consolas, monospace\" font-size=\"" + std::to_string(font_px) +
           "\" text-anchor=\"middle\" xml:space=\"preserve\">\n";
    for (int row = 1; row <= 25; ++row) {
        for (int col = 1; col <= 40; ++col) {
            e2e::Cell c = s.cell(row, col);
            if (c.ch == U' ') continue;
            if (int arms = box_arms(c.ch)) {
                svg += box_path(row, col, arms, c.fg);
                continue;
            }
            svg += "<text x=\"" + std::to_string((col - 1) * cell_w + cell_w / 2) + "\" y=\"" +
                   std::to_string(row * cell_h - cell_h / 4) + "\" fill=\"" + hex(c.fg) + "\">" +
                   xml_escape(s.text_at(row, col, 1));
            if (c.blink)
                svg += "<animate attributeName=\"opacity\" values=\"1;0;1\" dur=\"1s\" repeatCount=\"indefinite\"/>";
            svg += "</text>\n";
        }
    }
    svg += "</g>\n</svg>\n";
    return svg;
}

}  // namespace

int main(int argc, char** argv) {
    std::string out_path = "doc/board.svg";
    bool first_board = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--first-board") first_board = true;
        else out_path = a;
    }

    bool failed = false;
    // Clock 0 makes the first spin stop on 2: the stakes below then win 5.
    e2e::Session s({.clock = "0", .on_failure = [&](const std::string& m) {
                        std::cerr << "board_picture: " << m << "\n";
                        failed = true;
                    }});
    auto step = [&](bool ok) {
        if (!ok) failed = true;
        return !failed;
    };
    if (!step(s.wait_for_text(24, "[ Press Space Bar ]", 10))) return 1;
    s.type(" ");
    if (!step(s.wait_for_text(17, "[How much on 45] ", 10))) return 1;
    if (!first_board) {
        const char* replies[6][2] = {{"45", ""}, {"20", ""}, {"10", "3"}, {"5", ""}, {"2", "5"}, {"1", "2"}};
        for (auto& r : replies) {
            if (!step(s.wait_for_text(17, std::string("[How much on ") + r[0] + "] ", 10))) return 1;
            s.type(std::string(r[1]) + "\r");
        }
        if (!step(s.wait_for_text(24, "[Press Space Bar]", 10))) return 1;
    }
    s.settle(200ms);

    std::ofstream out(out_path, std::ios::binary);
    out << screen_svg(s);
    if (!out) {
        std::cerr << "board_picture: cannot write " << out_path << "\n";
        return 1;
    }
    std::cout << "wrote " << out_path << "\n";
    return 0;
}
