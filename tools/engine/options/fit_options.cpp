#include "options/fit_options.h"

#include <limits>

#include "core/errors.h"
#include "io/memory_limit.h"

namespace tf1::engine {
namespace {

constexpr OptionDescription kOptions[] = {
    {"form", "2|3", "2: (b0, a1) with b1 = 0; 3: (b0, b1, a1) (default 3)"},
    {"u", "COL",
     "Input column: header name or 1-based index (default: the column named u; without a header column 1; else the "
     "column a rule finds unambiguously, the run says which)"},
    {"y", "COL", "Output column: header name or 1-based index (default: the column named y; without a header column 2; "
                 "else as for u)"},
    {"init", "LIST", "Starting point b0,b1,a1 (or b0,a1); default: ARX + instrumental variables"},
    {"center", "auto|none|mean|initial[:N]",
     "The operating point: estimated with the model from the first samples (auto), or from the mean, the first "
     "sample or the mean of the first N (initial[:N]: the input's level then taken from them if u is constant there); "
     "none: the raw model, u and y as they are (default auto)"},
    {"detrend", "auto|none|mean|initial[:N]|linear",
     "As --center, or linear: the least-squares straight line taken off u and y, and an offset and a slope of y "
     "and the input's level estimated with the model (default auto)"},
    {"decimate", "K|auto",
     "Low-pass u and y (zero phase) and keep every K-th sample; auto: about 60 samples per time constant"},
    {"ts", "SECONDS", "Sample time in seconds: report the time constant and continuous-time equivalent (default: the step of the time column)"},
    {"max-iter", "N", "Iteration limit, counted in Jacobian evaluations (default 100 (p + 1))"},
    {"threads", "N",
     "Threads of each plug-in call on a long record, 1 to 256, or 0 for one per processor; with -j, jobs x threads "
     "stay within the processors (default: all processors, shared among the jobs; TF1_THREADS if set)"},
    {"tol", "X", "ftol = xtol, greater than 0 and less than 1 (default sqrt(machine epsilon))"},
    {"validate", "FILE", "Apply the estimate to a second data set and report its fit"},
    {"delay", "N|auto[:MAX]",
     "Input delay in samples, or auto: search 0..MAX (MAX by default from the record, extended while the best is at "
     "the edge); default auto"},
    {"tau-c", "SECONDS", "Closed-loop time constant of the PI settings (needs a sample time; default the dead time)"},
    {"unstable", "reflect|allow", "An unstable pole of the automatic start: reflect it inside the unit circle (default), or allow it"},
    {"time", "COL|none",
     "Time column (seconds or ISO 8601 date-times): header name or 1-based index; its step is the sample time "
     "unless --ts is given; none: no time column (default: the column named t or time)"},
    {"max-memory", "SIZE",
     "The memory a fit may take, such as 512M or 16G: a file or record that would need more is refused before it is "
     "read or fitted (default half of this computer's memory)"},
    {"decimal-comma", "",
     "Numbers are written with a decimal comma (-1,5); cells are split at tabs, semicolons or spaces (default: read "
     "off the cells of a file not split at commas)",
     true},
};

std::string option_names(const OptionSpelling& spell) {
    std::string names;
    for (const OptionDescription& d : kOptions) names += (names.empty() ? "" : ", ") + spell(d.name);
    return names;
}

struct CenteringChoice {
    Centering method = Centering::automatic;
    std::size_t initial_samples = 1;
};

// none, mean, initial, initial:N (the mean of the first N samples) and, when
// allowed, linear.
CenteringChoice read_centering(const OptionSpelling& spell, const std::string& name, const std::string& text,
                               bool linear) {
    CenteringChoice c;
    const std::string::size_type colon = text.find(':');
    if (colon != std::string::npos && text.compare(0, colon, "initial") == 0) {
        c.method = Centering::initial;
        c.initial_samples = static_cast<std::size_t>(
            option_integer(spell, name + " initial:", text.substr(colon + 1), 1, std::numeric_limits<std::int32_t>::max()));
        return c;
    }
    std::vector<std::string> choices{"auto", "none", "mean", "initial"};
    if (linear) choices.push_back("linear");
    const std::string m = option_choice(spell, name, text, choices);
    c.method = m == "mean" ? Centering::mean : m == "initial" ? Centering::initial
               : m == "linear" ? Centering::linear : m == "auto" ? Centering::automatic : Centering::none;
    return c;
}

// --detrend takes --center's values and `linear`; both may be given only
// when they agree.
void read_detrend(const OptionValues& values, const OptionSpelling& spell, FitOptions& o) {
    const auto at = values.find("detrend");
    if (at == values.end()) return;
    const CenteringChoice c = read_centering(spell, "detrend", at->second, true);
    if (values.count("center") && (c.method != o.centering || c.initial_samples != o.initial_samples))
        throw UsageError(spell("center") + " " + values.at("center") + " and " + spell("detrend") + " " + at->second +
                         " disagree: give one of them");
    o.centering = c.method;
    o.initial_samples = c.initial_samples;
}

void read_decimate(const OptionValues& values, const OptionSpelling& spell, FitOptions& o) {
    const auto at = values.find("decimate");
    if (at == values.end()) return;
    if (at->second == "auto") {
        o.decimate_auto = true;
        return;
    }
    try {
        o.decimate = static_cast<int>(option_integer(spell, "decimate", at->second, 1, 1000000));
    } catch (const UsageError&) {
        throw UsageError(spell("decimate") + " must be auto or a whole number from 1 to 1000000, got '" + at->second +
                         "'");
    }
}

}  // namespace

std::span<const OptionDescription> fit_option_table() { return kOptions; }

FitOptions read_fit_options(const OptionValues& values, const OptionSpelling& spell) {
    for (const auto& [name, text] : values) {
        bool known = false;
        for (const OptionDescription& d : kOptions) known = known || name == d.name;
        if (!known) throw UsageError("unknown option " + spell(name) + "; the options are " + option_names(spell));
    }
    auto given = [&](const char* name) -> const std::string* {
        const auto at = values.find(name);
        return at == values.end() ? nullptr : &at->second;
    };
    constexpr double inf = std::numeric_limits<double>::infinity();

    FitOptions o;
    o.spelling = spell;
    o.columns.time_none = spell.with_value("time", "none");
    o.columns.time_by_number = spell.with_value("time", "N", false);
    o.columns.u_option = spell("u");
    o.columns.y_option = spell("y");
    o.columns.reading.decimal_comma_option = spell.flag("decimal-comma");
    if (const std::string* v = given("form"))
        o.form = option_choice(spell, "form", *v, {"2", "3"}) == "2" ? Form::two_parameter : Form::three_parameter;
    if (const std::string* v = given("u")) o.columns.u = *v;
    if (const std::string* v = given("y")) o.columns.y = *v;
    if (const std::string* v = given("time")) {
        if (v->empty()) throw UsageError(spell("time") + " takes a column name, a 1-based column number or none");
        o.columns.time = *v;
    }
    o.columns.reading.memory.option = spell("max-memory");
    if (const std::string* v = given("max-memory")) {
        const std::optional<std::uint64_t> bytes = parse_byte_size(*v);
        if (!bytes)
            throw UsageError(spell("max-memory") + " must be a size of at least 1 byte, in bytes or with K, M, G or T "
                             "(powers of 1024: 512M, 16G), got '" + *v + "'");
        o.columns.reading.memory.bytes = *bytes;
        o.columns.reading.memory.given = spell.with_value("max-memory", *v);
    }
    if (const std::string* v = given("decimal-comma"))
        o.columns.reading.decimal_comma = option_choice(spell, "decimal-comma", *v, {"true", "false"}) == "true";
    if (const std::string* v = given("init")) {
        std::vector<double> start = option_list(spell, "init", *v);
        const std::size_t p = static_cast<std::size_t>(parameter_count(o.form));
        if (start.size() != p)
            throw UsageError(spell("init") + " takes " + std::to_string(p) + " values (" + parameter_list_name(o.form) +
                             " for the " + form_name(o.form) + "), got " + std::to_string(start.size()));
        o.init = std::move(start);
    }
    if (const std::string* v = given("center")) {
        const CenteringChoice c = read_centering(spell, "center", *v, false);
        o.centering = c.method;
        o.initial_samples = c.initial_samples;
    }
    read_detrend(values, spell, o);
    read_decimate(values, spell, o);
    if (const std::string* v = given("ts")) o.sample_time = option_number(spell, "ts", *v, 0, true, inf, false);
    if (const std::string* v = given("max-iter"))
        o.max_iterations = static_cast<int>(option_integer(spell, "max-iter", *v, 1, 1000000));
    if (const std::string* v = given("threads"))
        o.plugin_threads = static_cast<int>(option_integer(spell, "threads", *v, 0, 256));
    if (const std::string* v = given("tol")) o.tolerance = option_number(spell, "tol", *v, 0, true, 1, true);
    if (const std::string* v = given("validate")) {
        if (v->empty()) throw UsageError(spell("validate") + " needs a file name; the name given is empty");
        o.validate = *v;
    }
    if (const std::string* v = given("delay")) o.delay = read_delay_option(spell, "delay", *v);
    // Whether there is a sample time for it is known once the file is read
    // (settle_sample_time): it may come from the file's time column.
    if (const std::string* v = given("tau-c")) {
        o.tau_c = option_number(spell, "tau-c", *v, 0, false, inf, false);
    }
    if (const std::string* v = given("unstable"))
        o.keep_unstable_start = option_choice(spell, "unstable", *v, {"reflect", "allow"}) == "allow";
    return o;
}

}  // namespace tf1::engine
