// A second, independent formulation of the text form of a single, for the
// sampled sweep and the exhaustive check: sixteen digits from the C
// library's exact "%.15e", rounding and trimming done on the digit string,
// and the fixed form laid out digit by digit over the places 10^6..10^-7.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

// The sign and figure of a single, by the string formulation.
inline std::string reference_number_text(float value) {
    if (value == 0.0f) return " 0";
    const std::string sign = std::signbit(value) ? "-" : " ";
    char printed[40];
    std::snprintf(printed, sizeof printed, "%.15e", std::fabs(static_cast<double>(value)));
    // printed is d.ddddddddddddddde[+-]xx
    std::string sixteen = std::string(1, printed[0]) + std::string(printed + 2, 15);
    int first_power = std::atoi(printed + 18);

    // Seven digits, the eighth rounding half up, carried through the string.
    std::string seven = sixteen.substr(0, 7);
    if (sixteen[7] >= '5') {
        int i = 6;
        while (i >= 0 && seven[static_cast<std::size_t>(i)] == '9') seven[static_cast<std::size_t>(i--)] = '0';
        if (i < 0) {
            seven = "1000000";
            ++first_power;
        } else {
            ++seven[static_cast<std::size_t>(i)];
        }
    }
    while (seven.size() > 1 && seven.back() == '0') seven.pop_back();

    const int n = static_cast<int>(seven.size());
    const int last_power = first_power - n + 1;
    if (last_power >= -7 && first_power <= 6) {
        // Places 10^6 down to 10^-7, then strip what the fixed form never shows.
        std::string whole, fraction;
        for (int place = 6; place >= -7; --place) {
            const int index = first_power - place;
            const char digit = (index >= 0 && index < n) ? seven[static_cast<std::size_t>(index)] : '0';
            (place >= 0 ? whole : fraction).push_back(digit);
        }
        whole.erase(0, whole.find_first_not_of('0') == std::string::npos ? whole.size()
                                                                         : whole.find_first_not_of('0'));
        fraction.erase(fraction.find_last_not_of('0') + 1);
        return sign + whole + (fraction.empty() ? "" : "." + fraction);
    }
    char exponent[8];
    std::snprintf(exponent, sizeof exponent, "E%+03d", first_power);
    std::string figure = seven.substr(0, 1);
    if (n > 1) figure += "." + seven.substr(1);
    return sign + figure + exponent;
}
