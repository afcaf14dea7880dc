#include "report/outputs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/double_chars.h"

#include "core/numbers.h"
#include "text/utf8.h"
#include "report/svg_axes.h"
#include "report/svg_charts.h"

namespace tf1::engine {

namespace {

// Lines end as the platform's own programs expect them, or as the file read did.
#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

char separator_of(Delimiter d) { return d == Delimiter::comma ? ',' : d == Delimiter::semicolon ? ';' : '\t'; }

// A header cell, in double quotes where it holds the separator or a quote.
std::string header_cell(const std::string& name, const TableStyle& style) {
    const std::string text = style.cp1252 ? cp1252_from_utf8(name) : name;
    if (text.find(separator_of(style.delimiter)) == std::string::npos && text.find('"') == std::string::npos) return text;
    std::string quoted = "\"";
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// With an offset added back, to 15 digits: the sum's last bits are the
// addition's, not the data's (20.056, not 20.056000000000001).  Appended
// to `out`, nothing for a missing value.
void append_number_cell(std::string& out, double x, const TableStyle& style, bool offset_added = false) {
    if (std::isnan(x)) return;
    char digits[40];
    char* end = digits;
    if (offset_added) {
        end = fifteen_digits(digits, digits + sizeof digits, x);
    } else {
        const auto [last, ec] = double_to_chars(digits, digits + sizeof digits, x);
        end = ec == std::errc() ? last : std::copy_n("nan", 3, digits);
    }
    if (style.decimal_comma) std::replace(digits, end, '.', ',');
    out.append(digits, end);
}

std::string with_unit(const std::string& name, const std::string& unit) {
    return unit.empty() ? name : name + " [" + unit + "]";
}

}  // namespace

TableStyle save_table_style(const TextDialect& read, const std::string& dialect, const OptionSpelling& spell) {
    TableStyle style;
    style.crlf = read.crlf || kWindows;
    style.cp1252 = read.cp1252;
    style.byte_order_mark = read.byte_order_mark;
    const std::string d = dialect.empty() ? "read" : option_choice(spell, "dialect", dialect, {"read", "comma", "semicolon", "tab"});
    if (d == "read") {
        style.delimiter = read.delimiter == Delimiter::whitespace ? Delimiter::tab : read.delimiter;
        style.decimal_comma = read.decimal_comma && style.delimiter != Delimiter::comma;
    } else {
        style.delimiter = d == "comma" ? Delimiter::comma : d == "semicolon" ? Delimiter::semicolon : Delimiter::tab;
        style.decimal_comma = d == "semicolon";
    }
    return style;
}

std::string sample_table_csv(const FitReport& r) { return sample_table_csv(r, save_table_style(r.data.dialect, "", {})); }

std::string sample_table_csv(const FitReport& r, const TableStyle& style) {
    const DataSet& d = r.data;
    const std::string end = style.crlf ? "\r\n" : "\n";
    const char sep = separator_of(style.delimiter);
    // Sample j of the record as fitted is sample j K of the file.
    const std::size_t factor = r.decimation ? static_cast<std::size_t>(r.decimation->factor) : 1;
    const bool file_time = !d.time_values.empty();
    const std::string time_name = file_time ? (d.time.header.empty() ? "t [s]" : d.time.header) : r.sample_time ? "t [s]" : "k";
    const std::string u_name = d.u_used.header.empty() ? "u" : d.u_used.header;
    const std::string y_name = d.y_used.header.empty() ? "y" : d.y_used.header;
    const std::string& unit = d.y_used.unit;
    std::string out = style.byte_order_mark ? "\xEF\xBB\xBF" : "";
    for (const std::string& name : {time_name, u_name, y_name, with_unit("model", unit), with_unit("residual", unit)})
        out += (name == time_name ? "" : std::string(1, sep)) + header_cell(name, style);
    out += end;
    out.reserve(out.size() + d.u.size() * 96);
    std::size_t part = 0;  // with --joint, the record sample k is of: written at its own levels and times
    for (std::size_t k = 0; k < d.u.size(); ++k) {
        while (part + 1 < r.joint.size() && k >= r.joint[part + 1].first) ++part;
        const DataSet& own = r.joint.empty() ? d : r.joint[part].data;
        const std::size_t i = (r.joint.empty() ? k : k - r.joint[part].first) * factor;
        const double at = static_cast<double>(i);
        const double time = !own.time_values.empty() && i < own.time_values.size() ? own.time_values[i]
                            : r.sample_time ? static_cast<double>(r.joint.empty() ? k : i) * *r.sample_time
                                            : static_cast<double>(r.joint.empty() ? k : i);
        const double y_level = own.y_offset + own.y_slope * at;
        const bool u_moved = own.u_offset != 0 || own.u_slope != 0, y_moved = own.y_offset != 0 || own.y_slope != 0;
        // Date-times as the file wrote them; seconds in the file's decimal mark.
        if (i < own.time_text.size()) out += own.time_text[i];
        else append_number_cell(out, time, style);
        out += sep;
        append_number_cell(out, d.u[k] + (own.u_offset + own.u_slope * at), style, u_moved);
        out += sep;
        append_number_cell(out, d.y[k] + y_level, style, y_moved);
        out += sep;
        append_number_cell(out, r.model_output[k] + y_level, style, y_moved);
        out += sep;
        append_number_cell(out, std::isnan(d.y[k]) ? d.y[k] : r.outcome.residual[k], style);
        out += end;
    }
    return out;
}

std::string plot_svg(const FitReport& r) {
    TimeSeries t;
    t.title = r.data.file;
    t.u = &r.data.u;
    t.y = &r.data.y;
    t.model = &r.model_output;
    t.residual = &r.outcome.residual;
    t.sample_time = r.sample_time;
    t.u_name = r.data.u_column;
    t.y_name = r.data.y_column;
    t.fit_percent = r.stats.fit_percent;
    SvgPicture picture = time_series_chart(t);
    // The file's name heads a standalone picture; the report page has its own heading.
    picture.height += 24;
    picture.body = "<text x=\"80\" y=\"18\" font-size=\"14\">" + xml_escaped(r.data.file) + "</text>\n<g transform=\"translate(0 24)\">\n" +
                   picture.body + "</g>\n";
    return svg_document(picture);
}

}  // namespace tf1::engine
