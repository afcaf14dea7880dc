// The options that shape a fit, each declared once: its name, the kind of
// value it takes, its range or words, its default and its help.  Every front
// is built from this table: the command's parser, the C interface's checks,
// Python's keywords and the page's form (which reads it as JSON).
#pragma once

#include <limits>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <vector>

namespace tf1::engine {

enum class OptionKind {
    flag,     // no value on the command line; true or false elsewhere
    choice,   // one of `words`
    integer,  // a whole number in [low, high], or one of `words`
    number,   // a finite number in its range, ends open as marked
    list,     // comma-separated numbers
    column,   // a column of the data file: header name or 1-based index, or one of `words`
    file,     // the path of a file the fit reads
    text,     // anything else, read by its own reader (`value` says its form)
};

struct OptionDescription {
    const char* name;        // without dashes
    OptionKind kind;
    const char* value = "";  // how help shows the value, e.g. "SECONDS"
    const char* default_value = "";  // as text; "" when the default is worked out from the data
    const char* words = "";  // "|"-separated words the value may be
    double low = 0, high = std::numeric_limits<double>::infinity();
    bool low_open = false, high_open = false;
    const char* help = "";
    bool flag() const { return kind == OptionKind::flag; }
};

// The options in the order the help lists them.
std::span<const OptionDescription> fit_option_table();

// The entry named `name`, or nullptr.
const OptionDescription* find_option(const std::string& name);

// The table as JSON, for the page and the C interface:
// [{"name", "kind", "value", "default", "words": [...], "low", "high",
//   "low_open", "high_open", "help"}] (low and high only for numbers, and
// high only when finite).
nlohmann::json option_table_json();

const char* option_kind_name(OptionKind kind);

// The entry's words, split at "|".
std::vector<std::string> option_words(const OptionDescription& option);

}  // namespace tf1::engine
