/*
 * Turns the option texts a front hands over into one FitOptions, throwing UsageError at the first
 * value it refuses. read_fit_options rejects unknown names, then reads the options that are
 * present, mostly through small helpers that take ranges and words from the option table. Order
 * matters in two places: the form comes before init, whose length it fixes, and center comes
 * before detrend, which is compared with what center left in the result.
 */
#include "options/fit_options.h"

#include <limits>

#include "core/errors.h"
#include "io/memory_limit.h"

namespace tf1::engine {
namespace {

// The name must be in the table, because the pointer is dereferenced without a test; the callers
// here pass literals, not the user's text.
const OptionDescription& entry(const char* name) { return *find_option(name); }

// A value read by its entry's range or words.
double number_value(const OptionSpelling& spell, const char* name, const std::string& text) {
    const OptionDescription& d = entry(name);
    return option_number(spell, name, text, d.low, d.low_open, d.high, d.high_open);
}

// Only for entries with a finite high: the table keeps bounds as doubles, and its default of
// infinity has no long long value to convert to.
long long integer_value(const OptionSpelling& spell, const char* name, const std::string& text) {
    const OptionDescription& d = entry(name);
    return option_integer(spell, name, text, static_cast<long long>(d.low), static_cast<long long>(d.high));
}

std::string choice_value(const OptionSpelling& spell, const char* name, const std::string& text) {
    return option_choice(spell, name, text, option_words(entry(name)));
}

std::string option_names(const OptionSpelling& spell) {
    std::string names;
    for (const OptionDescription& d : fit_option_table()) names += (names.empty() ? "" : ", ") + spell(d.name);
    return names;
}

struct CenteringChoice {
    Centering method = Centering::automatic;
    std::size_t initial_samples = 1;
};

// none, mean, initial, initial:N (the mean of the first N samples) and, when
// allowed, linear.
CenteringChoice read_centering(const OptionSpelling& spell, const char* name, const std::string& text) {
    const OptionDescription& d = entry(name);
    CenteringChoice c;
    const std::string::size_type colon = text.find(':');
    // Only the exact word before the colon selects this branch, so mean:3 falls through to
    // option_choice and is refused there as an unknown word.
    if (colon != std::string::npos && text.compare(0, colon, "initial") == 0) {
        c.method = Centering::initial;
        // The prefix is added to the name after a space so that a bad N is reported as a fault of
        // the initial: part; the error's option name is cut at that space again.
        c.initial_samples = static_cast<std::size_t>(
            option_integer(spell, std::string(name) + " initial:", text.substr(colon + 1), static_cast<long long>(d.low),
                           static_cast<long long>(d.high)));
        return c;
    }
    // The entry's words decide whether linear is accepted: detrend lists it and center does not,
    // so one reader serves both.
    const std::string m = option_choice(spell, name, text, option_words(d));
    // The last alternative can only be none, since option_choice returns nothing but the entry's
    // own words.
    c.method = m == "mean" ? Centering::mean : m == "initial" ? Centering::initial
               : m == "linear" ? Centering::linear : m == "auto" ? Centering::automatic : Centering::none;
    return c;
}

// --detrend takes --center's values and `linear`; both may be given only
// when they agree.
void read_detrend(const OptionValues& values, const OptionSpelling& spell, FitOptions& o) {
    const auto at = values.find("detrend");
    if (at == values.end()) return;
    const CenteringChoice c = read_centering(spell, "detrend", at->second);
    // Compares with the values already stored from center, so center has to be read first. The
    // comparison is of meaning, not text: initial and initial:1 agree, because a plain initial
    // keeps the count of 1.
    if (values.count("center") && (c.method != o.centering || c.initial_samples != o.initial_samples))
        throw UsageError(spell("center") + " " + values.at("center") + " and " + spell("detrend") + " " + at->second +
                         " disagree: give one of them",
                         "center");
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
    // The general message for a whole number does not mention auto, so it is replaced. The range
    // in the new text is written out and has to be kept equal to the table's entry by hand.
    try {
        o.decimate = static_cast<int>(integer_value(spell, "decimate", at->second));
    } catch (const UsageError&) {
        throw UsageError(spell("decimate") + " must be auto or a whole number from 1 to 1000000, got '" + at->second +
                         "'", "decimate");
    }
}

}  // namespace

FitOptions read_fit_options(const OptionValues& values, const OptionSpelling& spell) {
    // All names are checked before any value is read, so a misspelt option is reported ahead of a
    // bad value elsewhere.
    for (const auto& [name, text] : values) {
        if (!find_option(name)) throw UsageError("unknown option " + spell(name) + "; the options are " + option_names(spell), name);
    }
    // Returns a pointer into values, or null when the option is absent, which lets each option
    // below keep its default by simply being skipped.
    auto given = [&](const char* name) -> const std::string* {
        const auto at = values.find(name);
        return at == values.end() ? nullptr : &at->second;
    };

    FitOptions o;
    o.spelling = spell;
    // The spellings are stored with the column choice so that messages made later can name the
    // options as the user writes them. The false leaves N unquoted, as a number would be: time=N
    // beside time='none' when there is no prefix.
    o.columns.time_none = spell.with_value("time", "none");
    o.columns.time_by_number = spell.with_value("time", "N", false);
    o.columns.u_option = spell("u");
    o.columns.y_option = spell("y");
    o.columns.reading.decimal_comma_option = spell.flag("decimal-comma");
    if (const std::string* v = given("form"))
        o.form = choice_value(spell, "form", *v) == "2" ? Form::two_parameter : Form::three_parameter;
    if (const std::string* v = given("u")) o.columns.u = *v;
    if (const std::string* v = given("y")) o.columns.y = *v;
    if (const std::string* v = given("time")) {
        if (v->empty()) throw UsageError(spell("time") + " takes a column name, a 1-based column number or none", "time");
        o.columns.time = *v;
    }
    o.columns.reading.memory.option = spell("max-memory");
    if (const std::string* v = given("max-memory")) {
        const std::optional<std::uint64_t> bytes = parse_byte_size(*v);
        if (!bytes)
            throw UsageError(spell("max-memory") + " must be a size of at least 1 byte, in bytes or with K, M, G or T "
                             "(powers of 1024: 512M, 16G), got '" + *v + "'",
                             "max-memory");
        o.columns.reading.memory.bytes = *bytes;
        o.columns.reading.memory.given = spell.with_value("max-memory", *v);
    }
    // A flag has no words in the table, so the two accepted ones are given here; other spellings
    // such as 1 or yes are refused.
    if (const std::string* v = given("decimal-comma"))
        o.columns.reading.decimal_comma = option_choice(spell, "decimal-comma", *v, {"true", "false"}) == "true";
    if (const std::string* v = given("init")) {
        std::vector<double> start = option_list(spell, "init", *v);
        const std::size_t p = static_cast<std::size_t>(parameter_count(o.form));
        // The form is settled by now, so with form 2, which has b0 and a1 only, a list of three
        // numbers is refused.
        if (start.size() != p)
            throw UsageError(spell("init") + " takes " + std::to_string(p) + " values (" + parameter_list_name(o.form) +
                             " for the " + form_name(o.form) + "), got " + std::to_string(start.size()),
                             "init");
        o.init = std::move(start);
    }
    if (const std::string* v = given("center")) {
        const CenteringChoice c = read_centering(spell, "center", *v);
        o.centering = c.method;
        o.initial_samples = c.initial_samples;
    }
    read_detrend(values, spell, o);
    read_decimate(values, spell, o);
    if (const std::string* v = given("ts")) o.sample_time = number_value(spell, "ts", *v);
    if (const std::string* v = given("max-iter"))
        o.max_iterations = static_cast<int>(integer_value(spell, "max-iter", *v));
    if (const std::string* v = given("threads"))
        o.plugin_threads = static_cast<int>(integer_value(spell, "threads", *v));
    if (const std::string* v = given("tol")) o.tolerance = number_value(spell, "tol", *v);
    if (const std::string* v = given("validate")) {
        if (v->empty()) throw UsageError(spell("validate") + " needs a file name; the name given is empty", "validate");
        o.validate = *v;
    }
    // Replaces the whole default, including its automatic search, so a plain number also turns the
    // search off.
    if (const std::string* v = given("delay")) o.delay = read_delay_option(spell, "delay", *v);
    // Whether there is a sample time for it is known once the file is read
    // (settle_sample_time): it may come from the file's time column.
    if (const std::string* v = given("tau-c")) {
        o.tau_c = number_value(spell, "tau-c", *v);
    }
    if (const std::string* v = given("pi-rule")) {
        const std::string rule = choice_value(spell, "pi-rule", *v);
        o.pi_rule.rule = rule == "lambda" ? PiRule::lambda : rule == "amigo" ? PiRule::amigo : PiRule::simc;
    }
    if (const std::string* v = given("imc-lambda")) o.pi_rule.lambda = number_value(spell, "imc-lambda", *v);
    if (const std::string* v = given("integrating"))
        o.integrating = option_choice(spell, "integrating", *v, {"true", "false"}) == "true";
    if (const std::string* v = given("joint"))
        o.joint = option_choice(spell, "joint", *v, {"true", "false"}) == "true";
    if (const std::string* v = given("unstable"))
        o.keep_unstable_start = choice_value(spell, "unstable", *v) == "allow";
    return o;
}

}  // namespace tf1::engine
