// The PC palette, and where its colours fall among the ANSI and 256-colour
// numbers.
#include "console/platform/vt/palette.h"

#include <array>

namespace {

// The PC text colours' reference RGB: the low eight at two thirds, the light
// ones a third brighter, brown with half its green.
constexpr std::uint32_t pc_palette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// PC colour order (blue first) to ANSI order (red first).
constexpr int pc_to_ansi_low[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The 256-colour index nearest to a PC colour: the 6 x 6 x 6 cube (16..231)
// and the grey ramp (232..255), by squared RGB distance, lowest index first.
int nearest_cube_index_of(int pc_colour) {
    const std::uint32_t rgb = pc_colour_rgb(pc_colour);
    const int r = static_cast<int>(rgb >> 16), g = static_cast<int>((rgb >> 8) & 0xFF),
              b = static_cast<int>(rgb & 0xFF);
    static constexpr int level[6] = {0, 95, 135, 175, 215, 255};
    int best = 16;
    long best_distance = -1;
    for (int i = 16; i < 256; ++i) {
        int cr, cg, cb;
        if (i < 232) {
            cr = level[(i - 16) / 36];
            cg = level[((i - 16) / 6) % 6];
            cb = level[(i - 16) % 6];
        } else {
            cr = cg = cb = 8 + 10 * (i - 232);
        }
        const long d = long(cr - r) * (cr - r) + long(cg - g) * (cg - g) + long(cb - b) * (cb - b);
        if (best_distance < 0 || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

}  // namespace

std::uint32_t pc_colour_rgb(int pc_colour) { return pc_palette[pc_colour & 15]; }

int pc_to_ansi(int pc_colour) { return pc_to_ansi_low[pc_colour & 7] + (pc_colour & 8); }

int nearest_cube_index(int pc_colour) {
    static const std::array<int, 16> table = [] {
        std::array<int, 16> t{};
        for (int pc = 0; pc < 16; ++pc) t[static_cast<std::size_t>(pc)] = nearest_cube_index_of(pc);
        return t;
    }();
    return table[static_cast<std::size_t>(pc_colour & 15)];
}

