/*
 * Turns a table file, or two series handed over directly, into a centred DataSet. Loading reads
 * the text once and derives the layout from it, settles which columns are u, y and time, and only
 * then reads those columns as numbers. Where a header exists but does not settle u and y, a rule
 * first reads the whole table and decides by names and values, or refuses. Both entry points meet
 * in the same centring step, which checks the values, computes offsets and slopes, subtracts them
 * in place and keeps them in the set. Facts known only from the file, such as dialect and time
 * values, are filled in after that step.
 */
#include "io/dataset.h"

#include <algorithm>
#include <cmath>

#include "io/column_names.h"
#include "numerics/detrend.h"

namespace tf1::engine {
namespace {

// Resolves what the user wrote to a 0-based column index. Text made only of digits is taken as a
// 1-based column number, even if a header cell has the same text; anything else must equal a
// header cell exactly. The option text serves only the message about a doubled name.
std::size_t find_column(const TableLayout& table, const std::string& file, const std::string& wanted,
                        const std::string& role, const std::string& option) {
    const bool is_index = !wanted.empty() && std::all_of(wanted.begin(), wanted.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (is_index) {
        // More than nine digits become 0, which the range test below refuses. This keeps
        // std::stoul from throwing its own out_of_range in place of an InputError.
        const std::size_t index = wanted.size() > 9 ? 0 : std::stoul(wanted);
        if (index < 1 || index > table.width)
            throw InputError(file + ": no column " + wanted + " for " + role + " (the file has " +
                             std::to_string(table.width) + " columns)");
        // The user counts from 1, the code from 0: "3" gives index 2.
        return index - 1;
    }
    const auto at = std::find(table.header.begin(), table.header.end(), wanted);
    if (at == table.header.end()) {
        std::string names;
        for (const std::string& h : table.header) names += (names.empty() ? "" : ", ") + h;
        throw InputError(file + ": no column named '" + wanted + "' for " + role +
                         (table.header.empty() ? std::string(" (the file has no header)") : " (columns: " + names + ")"));
    }
    const std::size_t first = static_cast<std::size_t>(at - table.header.begin());
    // A name that heads two columns does not say which one is meant.
    const auto again = std::find(at + 1, table.header.end(), wanted);
    if (again != table.header.end())
        throw InputError(file + ": columns " + std::to_string(first + 1) + " and " +
                         std::to_string(again - table.header.begin() + 1) + " are both named '" + wanted + "'; choose " +
                         role + " by its column number" + (option.empty() ? "" : " (" + option + ")"));
    return first;
}

// The time column: as given, none, or the first column named t or time
// that is neither u nor y.
std::optional<std::size_t> find_time_column(const TableLayout& table, const std::string& file,
                                            const ColumnChoice& choice, std::size_t uc, std::size_t yc) {
    // Tested before any header lookup, so a column headed "none" can be chosen as time only by its
    // number.
    if (choice.time && *choice.time == "none") return std::nullopt;
    if (choice.time) {
        const std::size_t tc = find_column(table, file, *choice.time, "the time", choice.time_by_number);
        if (tc == uc || tc == yc)
            throw InputError(file + ": the time column " + *choice.time + " is also " + (tc == uc ? "u" : "y"));
        return tc;
    }
    for (std::size_t c = 0; c < table.header.size(); ++c)
        if (named_as_time(table.header[c]) && c != uc && c != yc) return c;
    return std::nullopt;
}

// Names a column for messages and reports: the quoted header cell, or "column 3" for index 2 when
// there is no header or that cell is empty.
std::string describe(const TableLayout& table, std::size_t c) {
    return table.header.empty() || table.header[c].empty() ? "column " + std::to_string(c + 1)
                                                            : "'" + table.header[c] + "'";
}

// Words for the overflow message in data_set_from_series. Centering::none would read as the
// straight line here, but it subtracts zero from values already checked, so that message is not
// reached with it.
const char* removed_part(Centering c) {
    return c == Centering::mean                                          ? "the mean"
           : c == Centering::initial || c == Centering::automatic ? "the first sample"
                                                                        : "the straight line";
}

}  // namespace

const char* centering_name(Centering c) {
    switch (c) {
        case Centering::none: return "none";
        case Centering::mean: return "mean";
        case Centering::initial: return "initial";
        case Centering::linear: return "linear";
        case Centering::automatic: return "auto";
    }
    // Reached only with a value that is none of the enumerators. Leaving out a default case lets
    // the compiler warn when a new enumerator is not handled above.
    return "";
}

std::string centering_words(const DataSet& d) {
    switch (d.centering) {
        case Centering::none: return "none";
        case Centering::mean: return "mean";
        case Centering::initial:
            // data_set_from_series stores at least 1 here, so a request for 0 samples also reads
            // "initial value".
            return d.initial_samples > 1 ? "mean of the first " + std::to_string(d.initial_samples) + " samples"
                                         : "initial value";
        case Centering::linear: return "straight line";
        case Centering::automatic: return "first sample";
    }
    return "";
}

// The numbers of a row as read, its line number and the set's copies of them.
constexpr std::size_t kBytesPerRowRead = 48;
namespace {

// Lists the header as "1 'a', 2 'b'", numbered from 1 so that a number can be given back as a
// column choice.
std::string header_list(const TableLayout& table) {
    std::string names;
    for (std::size_t c = 0; c < table.header.size(); ++c)
        names += (c ? ", " : "") + std::to_string(c + 1) + " '" + table.header[c] + "'";
    return names;
}

// The columns of a fit: u and y, and the time column if any.
struct ColumnRoles {
    // 0-based indices. The text in `how` ends up as the data set's columns_how.
    std::size_t u = 0, y = 1;
    std::optional<std::size_t> time;
    std::string how;
};

// Few distinct values among many samples: an input held between steps (a
// step test, a PRBS), not a measured output.
bool held_between_steps(std::vector<double> v) {
    // NaN has to go before sorting: it has no place in the order std::sort relies on. The vector
    // is taken by value because it is cut and reordered here.
    std::erase_if(v, [](double x) { return std::isnan(x); });
    std::sort(v.begin(), v.end());
    const std::size_t levels = static_cast<std::size_t>(std::unique(v.begin(), v.end()) - v.begin());
    // At most 20 levels, each standing for ten samples or more on average: 3 levels need at least
    // 30 samples, 20 need 200, and 21 levels fail whatever the length.
    return levels <= 20 && 10 * levels <= v.size();
}

// The comparison is negated so that a NaN on either side also counts as not rising. A single value
// shows no direction and gives false.
bool strictly_increasing(const std::vector<double>& v) {
    for (std::size_t k = 1; k < v.size(); ++k)
        if (!(v[k] > v[k - 1])) return false;
    return v.size() > 1;
}

// With a header but no column named u and y (nor given): the time column
// by its name or, failing that, as the one column whose values rise
// strictly; of the two columns left, the input is the one whose name reads
// as an input or whose values are held between steps, where nothing says
// otherwise.  Anything else is refused with the header's names.
ColumnRoles choose_by_rule(std::string_view text, const std::string& path, const TableLayout& table,
                           const ColumnChoice& choice, std::optional<std::size_t> u, std::optional<std::size_t> y,
                           std::optional<std::size_t> time, bool time_none) {
    const std::string give = "give " + choice.u_option + " and " + choice.y_option + " (a header name or a column number)";
    // Builds the error instead of throwing it, so each caller writes `throw refuse(...)` and the
    // end of the path stays visible there.
    const auto refuse = [&](const std::string& why) -> InputError {
        return InputError(path + ": which column is the input u and which the output y? " + why + "; the header names " +
                          header_list(table) + ": " + give);
    };
    std::vector<ColumnRequest> all(table.width);
    // Column c is requested at position c, so read.columns[c] below is the file's column c.
    // Missing cells are allowed throughout, so a gap does not stop the choice; a column already
    // known as time is read as such, which lets it hold date-times.
    for (std::size_t c = 0; c < table.width; ++c)
        all[c] = {c, time && *time == c ? CellKind::time : CellKind::number, true};
    Table read;
    try {
        read = read_columns(text, path, table, all, choice.reading);
    } catch (const InputError& e) {
        // A notes column is enough to end up here, since the rule compares values and needs
        // numbers throughout. The reader's own message is kept inside the refusal.
        throw refuse(std::string("no column is named u or y, and not every column holds numbers (") + e.what() + ")");
    }
    std::vector<std::size_t> left;
    // An unset optional compares unequal to every index, so only roles already settled are left
    // out.
    for (std::size_t c = 0; c < table.width; ++c)
        if (c != u && c != y && c != time) left.push_back(c);
    // The number of roles still open, 1 or 2: the caller comes here only when u or y is unset.
    const std::size_t needed = (u ? 0 : 1) + (y ? 0 : 1);
    std::string how;
    if (time) how = "time '" + table.header[*time] + "' by its name";
    // Values are searched for a time column only when exactly one column is to spare. With three
    // columns and nothing settled, left is 3 and needed is 2, so one may be time; with two columns
    // both are needed and a rising one stays a candidate for u or y.
    if (!time && !time_none && left.size() == needed + 1) {
        std::vector<std::size_t> rising;
        for (const std::size_t c : left)
            if (strictly_increasing(read.columns[c])) rising.push_back(c);
        // Two rising columns leave open which one is time. Nothing is removed then, and the count
        // below leads to the refusal.
        if (rising.size() == 1) {
            time = rising.front();
            std::erase(left, *time);
            how = "time '" + table.header[*time] + "' as the one column that rises throughout";
        }
    }
    if (left.size() != needed)
        throw refuse("no column is named u or y, and " + std::to_string(left.size()) + " columns are left to choose from" +
                     (time ? " besides the time column" : ""));
    ColumnRoles roles;
    roles.time = time;
    const auto name_of = [&](std::size_t c) { return "'" + table.header[c] + "'"; };
    if (needed == 1) {
        (u ? roles.y : roles.u) = left.front();
        // The column left over has just gone to the open role; these two lines put the given index
        // in the other role and leave the open one as it is.
        roles.u = u.value_or(roles.u);
        roles.y = y.value_or(roles.y);
        how += std::string(how.empty() ? "" : "; ") + (u ? "y" : "u") + " " + name_of(left.front()) + " as the one column left";
        roles.how = how;
        return roles;
    }
    // Two columns, a and b: which is the input?
    const std::size_t a = left[0], b = left[1];
    // Two independent votes, each positive when it speaks for a as the input, negative for b and
    // zero when it cannot tell. If both columns are held, or neither is, the values vote is zero.
    const int names = input_or_output_name(table.header[a]) - input_or_output_name(table.header[b]);
    const bool held_a = held_between_steps(read.columns[a]), held_b = held_between_steps(read.columns[b]);
    const int values = held_a == held_b ? 0 : held_a ? 1 : -1;
    // A negative product means the votes contradict each other, as with names 1 and values -1. One
    // vote is enough if the other is zero; two zeros decide nothing.
    if (names * values < 0 || (names == 0 && values == 0))
        throw refuse(names * values < 0 ? "no column is named u or y, and the names " + name_of(a) + " and " + name_of(b) +
                                              " say the opposite of their values"
                                        : "no column is named u or y, and neither the names " + name_of(a) + " and " +
                                              name_of(b) + " nor their values tell the input from the output");
    // Past the refusal the votes cannot have opposite signs and are not both zero, so one positive
    // vote settles a as the input, and otherwise b is.
    const bool a_input = names > 0 || values > 0;
    roles.u = a_input ? a : b;
    roles.y = a_input ? b : a;
    std::string why;
    if (names != 0) why = "by their names (an input's and an output's)";
    if (values != 0) why += std::string(why.empty() ? "" : " and ") + "by their values (u holds few levels, held between steps; y varies)";
    how += std::string(how.empty() ? "" : "; ") + "of the two left, u and y " + why;
    roles.how = how;
    return roles;
}

// Describes a chosen column for reports, turning the 0-based index back into a 1-based one.
// Without a header, the header, name and unit stay empty.
UsedColumn used(const TableLayout& table, std::size_t c) {
    UsedColumn used;
    used.column = c + 1;
    if (c < table.header.size()) {
        used.header = table.header[c];
        const ColumnName n = split_column_name(used.header);
        used.name = n.name;
        used.unit = n.unit;
    }
    return used;
}

}  // namespace

// The steps depend on each other: the roles must be settled before the final read, gaps in u are
// refused while the file's line numbers are at hand, and the time fields are filled last because
// data_set_from_series returns a new set.
DataSet load_data_set(const std::string& path, const ColumnChoice& choice, Centering centering,
                      std::size_t initial_samples) {
    const std::string text = read_text_file(path, choice.reading);
    const TableLayout table = table_layout(text, path, choice.reading);
    const auto has = [&](const char* name) {
        return std::find(table.header.begin(), table.header.end(), name) != table.header.end();
    };
    std::optional<std::size_t> u, y;
    // An explicit choice wins over a column named u. The has() test comes first because
    // find_column throws when the name is absent; a header with two columns named u is still
    // refused there.
    if (choice.u) u = find_column(table, path, *choice.u, "u", "");
    else if (has("u")) u = find_column(table, path, "u", "u", "");
    if (choice.y) y = find_column(table, path, *choice.y, "y", "");
    else if (has("y")) y = find_column(table, path, "y", "y", "");
    ColumnRoles roles;
    const bool time_none = choice.time && *choice.time == "none";
    if (u && y) {
        roles.u = *u;
        roles.y = *y;
        roles.how = choice.u && choice.y ? "as given" : !choice.u && !choice.y ? "by their names" : "as given and by name";
    } else if (table.header.empty()) {
        // A role that was not given falls back to its fixed position, whatever the other one is.
        // With u given as column 2 and y left out, both are index 1 and the same-column check
        // below refuses them.
        roles.u = u.value_or(0);
        roles.y = y.value_or(1);
        roles.how = "by position (the file has no header)";
    } else {
        if (table.width < 2)
            throw InputError(path + ": needs at least two columns, an input and an output (found " +
                             std::to_string(table.width) + ")");
        std::optional<std::size_t> named_time;
        // SIZE_MAX stands for a role not settled yet. No column has that index, so the clash test
        // in find_time_column passes for it.
        if (choice.time && !time_none) named_time = find_time_column(table, path, choice, u.value_or(SIZE_MAX), y.value_or(SIZE_MAX));
        else if (!time_none)
            for (std::size_t c = 0; c < table.header.size() && !named_time; ++c)
                if (named_as_time(table.header[c]) && c != u && c != y) named_time = c;
        roles = choose_by_rule(text, path, table, choice, u, y, named_time, time_none);
    }
    const std::size_t uc = roles.u, yc = roles.y;
    // Catches the choice by position in a file with one column, where y is index 1 and the width
    // is 1. It must come before the header and columns are indexed below.
    if (std::max(uc, yc) >= table.width)
        throw InputError(path + ": needs at least two columns, an input and an output (found " +
                         std::to_string(table.width) + ")");
    if (uc == yc) throw InputError(path + ": u and y are the same column (" + describe(table, uc) + ")");
    // Only choose_by_rule sets roles.time; on the other paths the time column is looked up here,
    // now that u and y are known and can be excluded.
    const std::optional<std::size_t> tc = roles.time ? roles.time : find_time_column(table, path, choice, uc, yc);

    // The order fixes the result: columns[0] is u, columns[1] is y and columns[2] is time if
    // present. u may have missing cells at this stage so that the check below can list their lines
    // together instead of stopping at the first. A missing time cell is an error.
    std::vector<ColumnRequest> wanted{{uc, CellKind::number, true}, {yc, CellKind::number, true}};
    if (tc) wanted.push_back({*tc, CellKind::time});
    Table read;
    try {
        read = read_columns(text, path, table, wanted, choice.reading);
    } catch (const std::bad_alloc&) {
        // Lines are counted from the text, which is still held, since the failed read left no rows
        // to count. A million lines are reported as about 48,000,000 bytes.
        const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        throw InputError(path + ": the system has not enough memory for the numbers of its " + std::to_string(lines) +
                         " lines (about " + byte_size_text(lines * kBytesPerRowRead) + ")");
    }
    // The input drives the model at every sample: it must be complete.
    std::vector<std::size_t> missing_u;
    std::size_t missing_y = 0;
    for (std::size_t k = 0; k < read.rows(); ++k) {
        if (std::isnan(read.columns[0][k])) missing_u.push_back(read.lines[k]);
        if (std::isnan(read.columns[1][k])) ++missing_y;
    }
    if (!missing_u.empty()) {
        std::string more;
        // The first missing line already stands in the message's file:line:column prefix, so the
        // list starts at the second and shows at most five. With 9 missing, five are listed and
        // "and 3 more" follows.
        for (std::size_t i = 1; i < std::min<std::size_t>(missing_u.size(), 6); ++i)
            more += (i > 1 ? ", " : "") + std::to_string(missing_u[i]);
        if (missing_u.size() > 6) more += " and " + std::to_string(missing_u.size() - 6) + " more";
        throw InputError(path + ":" + std::to_string(missing_u.front()) + ":" + std::to_string(uc + 1) +
                         ": the input u (" + describe(table, uc) + ") is missing (empty or NA)" +
                         (more.empty() ? "" : ", and at line" + std::string(missing_u.size() > 2 ? "s " : " ") + more) +
                         ": the model needs the input at every sample (a missing y is left out of the fit)");
    }
    // With no rows at all, 0 equals 0 and the file is refused here too.
    if (missing_y == read.rows()) throw InputError(path + ": the output y (" + describe(table, yc) + ") has no values");
    // Moves out only columns 0 and 1. The time column and the line numbers stay in `read` and are
    // used below.
    DataSet d = data_set_from_series(path, std::move(read.columns[0]), std::move(read.columns[1]), describe(table, uc),
                                     describe(table, yc), centering, initial_samples);
    d.missing_y = missing_y;
    d.u_used = used(table, uc);
    d.y_used = used(table, yc);
    d.columns_how = roles.how;
    d.dialect = table.dialect;
    if (tc) {
        // The spacing is worked out from the time values before they are moved into the set three
        // lines down; swapping the two would hand over an emptied vector.
        d.time = time_column_spacing(describe(table, *tc), read.columns[2], read.lines, read.time_unit);
        d.time.header = table.header.empty() ? "" : table.header[*tc];
        d.time.column = *tc + 1;
        d.time_values = std::move(read.columns[2]);
        d.time_text = std::move(read.time_text);
    }
    return d;
}

// Takes the series by value and centres them in place, so a caller that still needs the raw
// numbers must keep a copy or add the offsets back. Once the checks pass, u is finite throughout
// and y is finite or NaN.
DataSet data_set_from_series(std::string name, std::vector<double> u, std::vector<double> y, std::string u_column,
                             std::string y_column, Centering centering, std::size_t initial_samples) {
    if (u.size() != y.size())
        throw InputError(name + ": u and y differ in length (" + std::to_string(u.size()) + " and " +
                         std::to_string(y.size()) + ")");
    if (u.empty()) throw InputError(name + ": no samples");
    // Series handed over directly (a file's cells are checked as they are
    // read): u is needed at every sample; a NaN in y is a missing value.
    for (const auto& [series, values] : {std::pair{"u", &u}, std::pair{"y", &y}})
        for (std::size_t k = 0; k < values->size(); ++k) {
            // The pointer comparison tells which series is being checked: NaN passes for y only,
            // and an infinity is refused in both.
            const double v = (*values)[k];
            if (std::isfinite(v) || (std::isnan(v) && values == &y)) continue;
            throw InputError(name + ": " + series + " at sample " + std::to_string(k + 1) + " is not a finite value (" +
                             (std::isnan(v) ? "NaN" : v > 0 ? "inf" : "-inf") + ")");
        }
    DataSet d;
    d.file = std::move(name);
    d.u = std::move(u);
    d.y = std::move(y);
    d.u_column = std::move(u_column);
    d.y_column = std::move(y_column);
    d.centering = centering;
    d.missing_y = static_cast<std::size_t>(std::count_if(d.y.begin(), d.y.end(), [](double v) { return std::isnan(v); }));
    // The offsets are taken over the samples whose y is there.
    const auto observed = [](std::vector<double> v) {
        // Works on its own copy, so d.y keeps its gaps and stays aligned with d.u sample by
        // sample. The order of the remaining values is unchanged.
        std::erase_if(v, [](double x) { return std::isnan(x); });
        return v;
    };
    // A line is fitted against the sample position. Dropping the gaps as the other centrings do
    // would shift each later sample to a smaller k and change the slope.
    if (d.missing_y > 0 && centering == Centering::linear)
        throw InputError(d.file + ": y is missing at " + std::to_string(d.missing_y) +
                         " samples: the straight line is not removed from a record with gaps (--detrend mean or initial "
                         "are)");
    if (centering == Centering::mean) {
        // u has no gaps, so its mean runs over the whole record, including samples whose y is
        // missing.
        d.u_offset = mean_of(d.u);
        d.y_offset = mean_of(observed(d.y));
    } else if (centering == Centering::initial) {
        // One sample, or the mean of a steady lead-in: the fewer noisy
        // samples, the more noise the offset carries into every residual.
        if (initial_samples > d.u.size())
            throw InputError(d.file + ": initial:" + std::to_string(initial_samples) + " asks for the mean of the first " +
                             std::to_string(initial_samples) + " samples, but the record has " + std::to_string(d.u.size()));
        // 0 is treated as 1. The record is not empty and the length was checked just above, so k
        // never reaches past its end.
        const std::size_t k = std::max<std::size_t>(initial_samples, 1);
        d.initial_samples = k;
        // For y, gaps inside the lead-in are skipped: with k = 3 and 2, NaN, 4 the offset is 3,
        // the mean of the two values present.
        const auto lead_in = [k, &observed](const std::vector<double>& v) {
            return k == 1 ? v.front() : mean_of(observed(std::vector<double>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k))));
        };
        // Must come before lead_in(d.y): with no value present, k = 1 would return NaN as the
        // offset and a larger k would average an empty vector.
        if (std::all_of(d.y.begin(), d.y.begin() + static_cast<std::ptrdiff_t>(k), [](double v) { return std::isnan(v); }))
            throw InputError(d.file + ": y is missing in " + (k == 1 ? std::string("the first sample") :
                             "all of the first " + std::to_string(k) + " samples") + ": there is no initial value to take the offset from");
        // Known when the lead-in shows it: more than one sample, all equal.
        d.u_level_known = k > 1 && std::all_of(d.u.begin(), d.u.begin() + static_cast<std::ptrdiff_t>(k),
                                      [&](double v) { return v == d.u.front(); });
        // Takes the level itself when it is constant, since a mean of equal values can differ from
        // them by rounding. The centred u is then exactly zero over the lead-in.
        d.u_offset = d.u_level_known ? d.u.front() : lead_in(d.u);
        d.y_offset = lead_in(d.y);
    } else if (centering == Centering::automatic) {
        // A starting value of the operating point, which the fit estimates
        // (the input's level too: a record may start just after a move).
        d.u_offset = d.u.front();
        // y may start with gaps, so its offset can come from a later sample than u's: y of NaN, 5,
        // 6 gives 5, while u's offset is still its first value.
        const std::vector<double> seen = observed(d.y);
        if (seen.empty()) throw InputError(d.file + ": y is missing at every sample");
        d.y_offset = seen.front();
    } else if (centering == Centering::linear) {
        // The offset is the line's value at k = 0, matching the subtraction below. For 1, 3, 5 the
        // offset is 1 and the slope 2, which leaves zeros.
        const Line lu = fit_line(d.u), ly = fit_line(d.y);
        d.u_offset = lu.offset;
        d.u_slope = lu.slope;
        d.y_offset = ly.offset;
        d.y_slope = ly.slope;
    }
    // One formula serves every centring, because offsets and slopes not set above are zero. A
    // missing y stays NaN through the subtraction, so the gaps survive.
    for (std::size_t k = 0; k < d.u.size(); ++k) {
        const double at = static_cast<double>(k);
        d.u[k] -= d.u_offset + d.u_slope * at;
        d.y[k] -= d.y_offset + d.y_slope * at;
        // Finite values can still overflow when subtracted: 1.7e308 with an offset of -1.7e308
        // gives infinity. A NaN in y is accepted here as a gap.
        if (!std::isfinite(d.u[k]) || !(std::isfinite(d.y[k]) || std::isnan(d.y[k])))
            throw InputError(d.file + ": removing " + removed_part(centering) + " takes " +
                             (std::isfinite(d.u[k]) ? "y" : "u") + " at sample " + std::to_string(k + 1) +
                             " beyond the range of a double");
    }
    return d;
}

}  // namespace tf1::engine
