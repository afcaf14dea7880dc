#include "io/dataset.h"

#include <algorithm>
#include <cmath>

#include "numerics/detrend.h"

namespace tf1::engine {
namespace {

std::size_t find_column(const TableLayout& table, const std::string& file, const std::string& wanted,
                        const std::string& role, const std::string& option) {
    const bool is_index = !wanted.empty() && std::all_of(wanted.begin(), wanted.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (is_index) {
        const std::size_t index = wanted.size() > 9 ? 0 : std::stoul(wanted);
        if (index < 1 || index > table.width)
            throw InputError(file + ": no column " + wanted + " for " + role + " (the file has " +
                             std::to_string(table.width) + " columns)");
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

bool named_as_time(const std::string& name) {
    std::string lower = name;
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return name == "t" || lower == "time";
}

// The time column: as given, none, or the first column named t or time
// that is neither u nor y.
std::optional<std::size_t> find_time_column(const TableLayout& table, const std::string& file,
                                            const ColumnChoice& choice, std::size_t uc, std::size_t yc) {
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

std::string describe(const TableLayout& table, std::size_t c) {
    return table.header.empty() || table.header[c].empty() ? "column " + std::to_string(c + 1)
                                                            : "'" + table.header[c] + "'";
}

const char* removed_part(Centering c) {
    return c == Centering::mean ? "the mean" : c == Centering::initial ? "the first sample" : "the straight line";
}

}  // namespace

const char* centering_name(Centering c) {
    switch (c) {
        case Centering::none: return "none";
        case Centering::mean: return "mean";
        case Centering::initial: return "initial";
        case Centering::linear: return "linear";
    }
    return "";
}

std::string centering_words(const DataSet& d) {
    switch (d.centering) {
        case Centering::none: return "none";
        case Centering::mean: return "mean";
        case Centering::initial:
            return d.initial_samples > 1 ? "mean of the first " + std::to_string(d.initial_samples) + " samples"
                                         : "initial value";
        case Centering::linear: return "straight line";
    }
    return "";
}

DataSet load_data_set(const std::string& path, const ColumnChoice& choice, Centering centering,
                      std::size_t initial_samples) {
    const std::string text = read_text_file(path);
    const TableLayout table = table_layout(text, path, choice.reading);
    std::size_t uc = 0, yc = 1;
    const bool named = std::find(table.header.begin(), table.header.end(), "u") != table.header.end() &&
                       std::find(table.header.begin(), table.header.end(), "y") != table.header.end();
    if (choice.u) uc = find_column(table, path, *choice.u, "u", "");
    else if (named) uc = find_column(table, path, "u", "u", "");
    if (choice.y) yc = find_column(table, path, *choice.y, "y", "");
    else if (named) yc = find_column(table, path, "y", "y", "");
    if (std::max(uc, yc) >= table.width)
        throw InputError(path + ": needs at least two columns, an input and an output (found " +
                         std::to_string(table.width) + ")");
    if (uc == yc) throw InputError(path + ": u and y are the same column (" + describe(table, uc) + ")");
    const std::optional<std::size_t> tc = find_time_column(table, path, choice, uc, yc);

    std::vector<ColumnRequest> wanted{{uc, CellKind::number}, {yc, CellKind::number}};
    if (tc) wanted.push_back({*tc, CellKind::time});
    Table read = read_columns(text, path, table, wanted, choice.reading);
    DataSet d = data_set_from_series(path, std::move(read.columns[0]), std::move(read.columns[1]), describe(table, uc),
                                     describe(table, yc), centering, initial_samples);
    if (tc) {
        d.time = time_column_spacing(describe(table, *tc), read.columns[2], read.lines, read.time_unit);
        d.time.header = table.header.empty() ? "" : table.header[*tc];
        d.time.column = *tc + 1;
    }
    return d;
}

DataSet data_set_from_series(std::string name, std::vector<double> u, std::vector<double> y, std::string u_column,
                             std::string y_column, Centering centering, std::size_t initial_samples) {
    if (u.size() != y.size())
        throw InputError(name + ": u and y differ in length (" + std::to_string(u.size()) + " and " +
                         std::to_string(y.size()) + ")");
    if (u.empty()) throw InputError(name + ": no samples");
    DataSet d;
    d.file = std::move(name);
    d.u = std::move(u);
    d.y = std::move(y);
    d.u_column = std::move(u_column);
    d.y_column = std::move(y_column);
    d.centering = centering;
    if (centering == Centering::mean) {
        d.u_offset = mean_of(d.u);
        d.y_offset = mean_of(d.y);
    } else if (centering == Centering::initial) {
        // One sample, or the mean of a steady lead-in: the fewer noisy
        // samples, the more noise the offset carries into every residual.
        const std::size_t k = std::clamp<std::size_t>(initial_samples, 1, d.u.size());
        d.initial_samples = k;
        const auto lead_in = [k](const std::vector<double>& v) {
            return k == 1 ? v.front() : mean_of(std::vector<double>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k)));
        };
        d.u_offset = lead_in(d.u);
        d.y_offset = lead_in(d.y);
    } else if (centering == Centering::linear) {
        const Line lu = fit_line(d.u), ly = fit_line(d.y);
        d.u_offset = lu.offset;
        d.u_slope = lu.slope;
        d.y_offset = ly.offset;
        d.y_slope = ly.slope;
    }
    for (std::size_t k = 0; k < d.u.size(); ++k) {
        const double at = static_cast<double>(k);
        d.u[k] -= d.u_offset + d.u_slope * at;
        d.y[k] -= d.y_offset + d.y_slope * at;
        if (!std::isfinite(d.u[k]) || !std::isfinite(d.y[k]))
            throw InputError(d.file + ": removing " + removed_part(centering) + " takes " +
                             (std::isfinite(d.u[k]) ? "y" : "u") + " at sample " + std::to_string(k + 1) +
                             " beyond the range of a double");
    }
    return d;
}

}  // namespace tf1::engine
