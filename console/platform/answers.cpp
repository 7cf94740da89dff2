// The terminal's answers read from key bytes: the cursor position report in
// the form of u6 and the DECRQSS cursor-style answer (see answers.h).
#include "console/platform/answers.h"

namespace {

// Matches the front of a byte buffer against two answer shapes. Each reader moves one FormReader
// through steps joined by fit_all, and returns the fit with the number of bytes matched so far.
// Partial means the input ran out while everything before fitted. Nothing is kept between calls,
// so a retry with more bytes starts again from the first.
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
        // A number touching the end of the input is partial even after four digits, since the byte
        // that follows it is still unseen.
        if (i == b.size()) return Fit::partial;
        return i > start ? Fit::complete : Fit::no;
    }
};

// The steps of a form in order: the first that does not fit completely
// decides.
template <typename... Parts>
Fit fit_all(Parts... parts) {
    // The fold runs left to right and calls no further part after a misfit, so the reader's
    // position stays where matching stopped.
    Fit result = Fit::complete;
    ((result = result == Fit::complete ? parts() : result), ...);
    return result;
}

}  // namespace

ReportForm report_form(const std::string& u6) {
    ReportForm f;
    if (u6.empty()) return f;
    // The count of %d seen so far picks the piece being filled: ESC [%i%d;%dR gives "ESC [", ";"
    // and "R".
    std::string pieces[3];
    int numbers = 0;
    for (const char* p = u6.c_str(); *p; ++p) {
        if (*p != '%') {
            if (numbers > 2) return ReportForm{};
            pieces[numbers] += *p;
            continue;
        }
        // A % that ends the string leaves p on the terminator, which falls to the last branch and
        // returns before the loop could step past it.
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

AnswerRead read_style_report(std::string_view b) {
    FormReader r{b};
    AnswerRead a;
    a.report.kind = TerminalReport::Kind::cursor_style;
    const auto done = [&](Fit fit) {
        a.fit = fit;
        a.length = r.i;
        return a;
    };
    int validity = 0;
    const Fit head = fit_all([&] { return r.literal("\x1bP"); }, [&] { return r.number(validity); },
                             [&] { return r.literal("$r"); });
    if (head != Fit::complete) return done(head);
    const std::size_t text = r.i;
    while (r.i < b.size() && b[r.i] != '\x1b') {
        const auto c = static_cast<unsigned char>(b[r.i]);
        // The length limit makes an answer whose ESC never comes end as no instead of staying
        // partial.
        if (c < 0x20 || c > 0x7E || r.i - text >= longest_unknown_sequence) return done(Fit::no);
        ++r.i;
    }
    const Fit end = r.literal("\x1b\\");
    if (end != Fit::complete) return done(end);
    const std::string_view body = b.substr(text, r.i - 2 - text);
    // These checks leave stoi one or two digits, so it cannot throw; other text leaves style at
    // its initial value and still completes.
    if (body.size() >= 3 && body.size() <= 4 && body.ends_with(" q") && is_digit(body[0]) &&
        (body.size() == 3 || is_digit(body[1])))
        a.report.style = std::stoi(std::string(body.substr(0, body.size() - 2)));
    return done(Fit::complete);
}
