/*
 * Holds the option table as a constant array and gives access to it by name, as a span, and as
 * JSON. The array and its string literals last as long as the program, so the span and the
 * pointers handed out stay valid. Readers look entries up by literal names and take bounds and
 * words from them, so renaming an entry or removing its range also affects those calls. Words are
 * stored joined by "|" and split on request by option_words, which the JSON output uses too.
 */
#include "options/option_table.h"

namespace tf1::engine {
namespace {

using K = OptionKind;

// One entry per option; keep each one small.
constexpr OptionDescription kOptions[] = {
    {.name = "form", .kind = K::choice, .value = "2|3", .default_value = "3", .words = "2|3",
     .help = "2: (b0, a1) with b1 = 0; 3: (b0, b1, a1) (default 3)"},
    {.name = "u", .kind = K::column, .value = "COL",
     .help = "Input column: header name or 1-based index (default: the column named u; without a header column 1; "
             "else the column a rule finds unambiguously, the run says which)"},
    {.name = "y", .kind = K::column, .value = "COL",
     .help = "Output column: header name or 1-based index (default: the column named y; without a header column 2; "
             "else as for u)"},
    {.name = "init", .kind = K::list, .value = "LIST",
     .help = "Starting point b0,b1,a1 (or b0,a1); default: ARX + instrumental variables"},
    {.name = "center", .kind = K::text, .value = "auto|none|mean|initial[:N]", .default_value = "auto",
     .words = "auto|none|mean|initial", .low = 1, .high = 2147483647,
     .help = "The operating point: estimated with the model from the first samples (auto), or from the mean, the "
             "first sample or the mean of the first N (initial[:N]: the input's level then taken from them if u is "
             "constant there); none: the raw model, u and y as they are (default auto)"},
    {.name = "detrend", .kind = K::text, .value = "auto|none|mean|initial[:N]|linear", .default_value = "auto",
     .words = "auto|none|mean|initial|linear", .low = 1, .high = 2147483647,
     .help = "As --center, or linear: the least-squares straight line taken off u and y, and an offset and a slope "
             "of y and the input's level estimated with the model (default auto)"},
    {.name = "decimate", .kind = K::integer, .value = "K|auto", .default_value = "1", .words = "auto", .low = 1,
     .high = 1000000,
     .help = "Low-pass u and y (zero phase) and keep every K-th sample; auto: about 60 samples per time constant"},
    {.name = "ts", .kind = K::number, .value = "SECONDS", .low = 0, .low_open = true,
     .help = "Sample time in seconds: report the time constant and continuous-time equivalent (default: the step of "
             "the time column)"},
    {.name = "max-iter", .kind = K::integer, .value = "N", .low = 1, .high = 1000000,
     .help = "Iteration limit, counted in Jacobian evaluations (default 100 (p + 1))"},
    {.name = "threads", .kind = K::integer, .value = "N", .low = 0, .high = 256,
     .help = "Threads of each plug-in call on a long record, 1 to 256, or 0 for one per processor; with -j, jobs x "
             "threads stay within the processors (default: all processors, shared among the jobs; TF1_THREADS if set)"},
    {.name = "tol", .kind = K::number, .value = "X", .low = 0, .high = 1, .low_open = true, .high_open = true,
     .help = "ftol = xtol, greater than 0 and less than 1 (default sqrt(machine epsilon))"},
    {.name = "validate", .kind = K::file, .value = "FILE",
     .help = "Apply the estimate to a second data set and report its fit"},
    {.name = "delay", .kind = K::integer, .value = "N|auto[:MAX]", .default_value = "auto", .words = "auto", .low = 0,
     .high = 2147483646,
     .help = "Input delay in samples, or auto: search 0..MAX (MAX by default from the record, extended while the "
             "best is at the edge); default auto"},
    {.name = "tau-c", .kind = K::number, .value = "SECONDS", .low = 0,
     .help = "Closed-loop time constant of the PI settings (needs a sample time; default the dead time)"},
    {.name = "pi-rule", .kind = K::choice, .value = "simc|lambda|amigo", .default_value = "simc",
     .words = "simc|lambda|amigo",
     .help = "The rule of the PI settings to act on: simc (default), lambda (IMC, closed-loop time constant "
             "--imc-lambda) or amigo; every rule is shown with its check and its loop's responses"},
    {.name = "imc-lambda", .kind = K::number, .value = "SECONDS", .low = 0, .low_open = true,
     .help = "Closed-loop time constant of the lambda rule (needs a sample time; default the time constant tau, "
             "raised until the loop check passes)"},
    {.name = "integrating", .kind = K::flag,
     .help = "Read the model as an integrating process with dead time (a level, a position) and tune it by the "
             "integrating rule, its pole allowed at 1 (default: so read when the pole's 95% interval holds 1 or comes "
             "within 1/(10 n) of it)"},
    {.name = "joint", .kind = K::flag,
     .help = "Fit the data files together: one model and one delay for all, an operating point per file, each file "
             "simulated from its own rest (default: each file fitted alone)"},
    {.name = "unstable", .kind = K::choice, .value = "reflect|allow", .default_value = "reflect",
     .words = "reflect|allow",
     .help = "An unstable pole of the automatic start: reflect it inside the unit circle (default), or allow it"},
    {.name = "time", .kind = K::column, .value = "COL|none", .words = "none",
     .help = "Time column (seconds or ISO 8601 date-times): header name or 1-based index; its step is the sample "
             "time unless --ts is given; none: no time column (default: the column named t or time)"},
    {.name = "max-memory", .kind = K::text, .value = "SIZE",
     .help = "The memory a fit may take, such as 512M or 16G: a file or record that would need more is refused "
             "before it is read or fitted (default half of this computer's memory)"},
    {.name = "decimal-comma", .kind = K::flag,
     .help = "Numbers are written with a decimal comma (-1,5); cells are split at tabs, semicolons or spaces "
             "(default: read off the cells of a file not split at commas)"},
};

}  // namespace

// The span views the array itself, without a copy, and keeps its order; option_names in
// fit_options.cpp lists the options in that same order.
std::span<const OptionDescription> fit_option_table() { return kOptions; }

// The comparison is of text and must match exactly: "center" is found, "--center" and "Center" are
// not. read_fit_options relies on the null result to recognise an unknown option.
const OptionDescription* find_option(const std::string& name) {
    for (const OptionDescription& d : kOptions)
        if (name == d.name) return &d;
    return nullptr;
}

std::vector<std::string> option_words(const OptionDescription& option) {
    std::vector<std::string> words;
    std::string w;
    // The loop has no end condition because the terminating null has work to do: it closes the
    // last word. For "2|3", the bar stores "2" and the null stores "3" before the loop ends.
    for (const char* c = option.words;; ++c) {
        if (*c == '|' || *c == '\0') {
            // Empty pieces are dropped, so an entry without words gives an empty list, not a list
            // holding one empty word that an empty value would then match.
            if (!w.empty()) words.push_back(w);
            w.clear();
            // Leaving here, before ++c, keeps the pointer from being read past the end of the
            // string.
            if (*c == '\0') break;
        } else {
            w += *c;
        }
    }
    return words;
}

const char* option_kind_name(OptionKind kind) {
    // There is no default label, so a compiler that checks switches over enums can point out a new
    // kind that has no case.
    switch (kind) {
        case K::flag: return "flag";
        case K::choice: return "choice";
        case K::integer: return "integer";
        case K::number: return "number";
        case K::list: return "list";
        case K::column: return "column";
        case K::file: return "file";
        case K::text: return "text";
    }
    // Reached only by a value that matches no case; it keeps the function returning a valid
    // string.
    return "text";
}

// The kind names, keys and bounds written here are what readers of the JSON depend on, so a change
// to one of them changes that interface. The table is built anew on each call.
nlohmann::json option_table_json() {
    nlohmann::json table = nlohmann::json::array();
    for (const OptionDescription& d : kOptions) {
        // A list of pairs that each start with a string becomes a JSON object. An option without a
        // fixed default still gets its key, with an empty string, and one without words gets an
        // empty array.
        nlohmann::json o = {{"name", d.name},          {"kind", option_kind_name(d.kind)},
                            {"value", d.value},        {"default", d.default_value},
                            {"words", option_words(d)}, {"help", d.help}};
        // JSON has no infinity, and the library would write it as null, so an unbounded high is
        // recognised here and its key left out.
        const bool finite_high = d.high < std::numeric_limits<double>::infinity();
        // A text option has a range only when its high is finite: center and detrend have one, for
        // the N of initial:N, while max-memory keeps the infinite default and gets no bounds.
        if (d.kind == K::number || d.kind == K::integer || (d.kind == K::text && finite_high)) {
            // Bounds are doubles for integer options as well, so a low of 1 is written as 1.0. An
            // entry that sets no low of its own reports 0.
            o["low"] = d.low;
            if (finite_high) o["high"] = d.high;
            o["low_open"] = d.low_open;
            // Written even when high is absent; ts, for example, has low 0 with low_open true, no
            // high, and high_open false.
            o["high_open"] = d.high_open;
        }
        table.push_back(std::move(o));
    }
    return table;
}

}  // namespace tf1::engine
