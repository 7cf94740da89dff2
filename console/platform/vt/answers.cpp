// The terminal's answers read from key bytes: the cursor position report in
// the form of u6 and the DECRQSS answers from whole DCS strings (see answers.h).
#include "console/platform/vt/answers.h"

namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads b from i on: the literal, then (when number is given) a decimal
// number of at most four digits.
struct FormReader {
    std::string_view b;
    std::size_t i = 0;

    Fit literal(std::string_view text) {
        for (const char c : text) {
            if (i == b.size()) return Fit::partial;
            if (b[i] != c) return Fit::no;
            ++i;
        }
        return Fit::complete;
    }
    Fit number(int& value) {
        const std::size_t start = i;
        value = 0;
        while (i < b.size() && is_digit(b[i]) && i - start < 4) value = value * 10 + (b[i++] - '0');
        if (i == b.size()) return Fit::partial;
        return i > start ? Fit::complete : Fit::no;
    }
};

// The steps of a form in order: the first that does not fit completely
// decides.
template <typename... Parts>
Fit fit_all(Parts... parts) {
    Fit result = Fit::complete;
    ((result = result == Fit::complete ? parts() : result), ...);
    return result;
}

}  // namespace

ReportForm report_form(const std::string& u6) {
    ReportForm f;
    if (u6.empty()) return f;
    std::string pieces[3];
    int numbers = 0;
    for (const char* p = u6.c_str(); *p; ++p) {
        if (*p != '%') {
            if (numbers > 2) return ReportForm{};
            pieces[numbers] += *p;
            continue;
        }
        ++p;
        if (*p == 'd') {
            ++numbers;
        } else if (*p == '%') {
            if (numbers > 2) return ReportForm{};
            pieces[numbers] += '%';
        } else if (*p == 'p' && p[1] >= '1' && p[1] <= '9') {
            ++p;
        } else if (*p != 'i') {
            return ReportForm{};
        }
    }
    if (numbers != 2 || pieces[0].empty() || pieces[0][0] != '\x1b' || pieces[2].empty())
        return ReportForm{};
    f.before = pieces[0];
    f.between = pieces[1];
    f.after = pieces[2];
    return f;
}

AnswerRead read_position_report(const ReportForm& form, std::string_view b) {
    FormReader r{b};
    AnswerRead a;
    a.fit = fit_all([&] { return r.literal(form.before); }, [&] { return r.number(a.report.row); },
                    [&] { return r.literal(form.between); }, [&] { return r.number(a.report.column); },
                    [&] { return r.literal(form.after); });
    a.length = r.i;
    return a;
}

namespace {

// A number of one to three digits, 0..255.
bool channel_value(std::string_view t, long& value) {
    if (t.empty() || t.size() > 3) return false;
    value = 0;
    for (const char c : t) {
        if (!is_digit(c)) return false;
        value = value * 10 + (c - '0');
    }
    return value <= 255;
}

// The pieces of t between the separators, into out; their count, or
// N + 1 when there are more than N.
template <std::size_t N>
std::size_t split(std::string_view t, char separator, std::string_view (&out)[N]) {
    std::size_t n = 0;
    for (std::size_t at = 0;; ++n) {
        if (n == N) return N + 1;
        const std::size_t end = t.find(separator, at);
        out[n] = t.substr(at, end - at);
        if (end == std::string_view::npos) return n + 1;
        at = end + 1;
    }
}

// The 24-bit background among SGR parameters ("0;48;2;1;2;3" and the like),
// or -1.
long rendition_background(std::string_view parameters) {
    std::string_view groups[longest_unknown_sequence];
    const std::size_t n = split(parameters, ';', groups);
    if (n > std::size(groups)) return -1;
    auto rgb = [](std::string_view r, std::string_view g, std::string_view b) -> long {
        long cr = 0, cg = 0, cb = 0;
        if (!channel_value(r, cr) || !channel_value(g, cg) || !channel_value(b, cb)) return -1;
        return cr << 16 | cg << 8 | cb;
    };
    for (std::size_t i = 0; i < n; ++i) {
        if (groups[i] == "48" && i + 4 < n && groups[i + 1] == "2")
            return rgb(groups[i + 2], groups[i + 3], groups[i + 4]);
        // The colon form, with or without the colour space's number.
        std::string_view parts[6];
        const std::size_t k = split(groups[i], ':', parts);
        if (k < 5 || k > 6 || parts[0] != "48" || parts[1] != "2") continue;
        return k == 5 ? rgb(parts[2], parts[3], parts[4]) : rgb(parts[3], parts[4], parts[5]);
    }
    return -1;
}

}  // namespace

bool read_setting_string(std::string_view content, TerminalReport& out) {
    FormReader r{content};
    int validity = 0;
    // The number must be followed by something: at the end it would read as partial.
    if (r.number(validity) != Fit::complete || r.literal("$r") != Fit::complete) return false;
    const std::string_view body = content.substr(r.i);
    for (const char byte : body) {
        const auto c = static_cast<unsigned char>(byte);
        if (c < 0x20 || c > 0x7E) return false;
    }
    out = TerminalReport{};
    out.kind = TerminalReport::Kind::cursor_style;
    if (body.size() >= 3 && body.size() <= 4 && body.ends_with(" q") && is_digit(body[0]) &&
        (body.size() == 3 || is_digit(body[1]))) {
        out.style = std::stoi(std::string(body.substr(0, body.size() - 2)));
    } else if (body.ends_with("m")) {
        out.kind = TerminalReport::Kind::rendition;
        out.background = rendition_background(body.substr(0, body.size() - 1));
    }
    return true;
}
