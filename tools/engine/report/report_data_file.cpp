/*
 * Describes where the data came from: the columns used, the file's dialect, the sample time's
 * source, missing y values, units and notes. data_file_text gives this as lines for the text
 * report and leaves out what does not apply, while put_data_file_json adds the same facts to an
 * existing object and writes null instead. The unit helpers build the words for the process and
 * controller gains from the units of u and y.
 */
#include "report/report_data_file.h"

#include "text/escape.h"
#include "text/text_format.h"

namespace tf1::engine {

namespace {

// The header is quoted only when the column has one: "u = column 2 'flow'", or just "u = column
// 2".
std::string column_words(const char* role, const UsedColumn& c) {
    return std::string(role) + " = column " + std::to_string(c.column) + (c.header.empty() ? "" : " '" + c.header + "'");
}

// An empty string here means that the file gave none, so it is written as null and a reader need
// not treat "" as a name.
nlohmann::json column_json(const UsedColumn& c) {
    const auto text_or_null = [](const std::string& s) {
        return s.empty() ? nlohmann::json(nullptr) : nlohmann::json(utf8_or_escaped(s));
    };
    return {{"column", c.column}, {"header", text_or_null(c.header)}, {"name", text_or_null(c.name)}, {"unit", text_or_null(c.unit)}};
}

// A single space stands for the remaining case, white space, however many blanks separated the
// cells.
const char* separator_text(Delimiter d) {
    return d == Delimiter::comma ? "," : d == Delimiter::semicolon ? ";" : d == Delimiter::tab ? "\t" : " ";
}

}  // namespace

namespace {

// With both units known this gives "degC/V". If one is missing, words take its place, as in "degC
// per unit of u" or "units of y per V", and with neither it is "units of y per unit of u", so the
// result is never empty.
std::string ratio_unit(const std::string& top, const std::string& bottom, const char* top_name, const char* bottom_name) {
    if (!top.empty() && !bottom.empty()) return top + "/" + bottom;
    return (top.empty() ? "units of " + std::string(top_name) : top) + " per " +
           (bottom.empty() ? "unit of " + std::string(bottom_name) : bottom);
}

}  // namespace

std::string process_gain_unit(const DataSet& d) { return ratio_unit(d.y_used.unit, d.u_used.unit, "y", "u"); }

// The controller takes y and gives u, so its gain has the process gain's ratio turned over.
std::string controller_gain_unit(const DataSet& d) { return ratio_unit(d.u_used.unit, d.y_used.unit, "u", "y"); }

std::string unit_suffix(const std::string& unit) { return unit.empty() ? std::string() : " " + unit; }

std::string data_file_text(const DataSet& d) {
    std::string out;
    // A column number of 0 means that no column was recorded; the dialect is then left out as
    // well. The JSON makes the same test.
    if (d.u_used.column > 0) {
        out += "  columns    " + column_words("u", d.u_used) + ", " + column_words("y", d.y_used);
        if (d.time.column > 0) out += ", time = column " + std::to_string(d.time.column) + (d.time.header.empty() ? "" : " '" + d.time.header + "'");
        out += " (" + d.columns_how + ")\n";
        out += "  file       " + dialect_words(d.dialect) + "\n";
    }
    if (d.missing_y > 0)
        out += "  missing    y at " + std::to_string(d.missing_y) + " of " + std::to_string(d.y.size()) +
               " samples (empty or NA cells): left out of the residuals; their u still drives the model\n";
    // Printed only when Ts was really taken from the time column; a time column beside a Ts from
    // the option shows up in the columns line alone.
    if (d.sample_time_source == SampleTimeSource::time_column && d.time.step)
        out += "  time       Ts = " + g(*d.time.step) + " s, the step of the time column " + d.time.name + "\n";
    for (const std::string& note : d.notes) out += "  note       " + note + "\n";
    return out;
}

void put_data_file_json(nlohmann::json& j, const DataSet& d) {
    const SampleTimeSource source = d.sample_time_source;
    j["ts_source"] = source == SampleTimeSource::none     ? nlohmann::json(nullptr)
                     : source == SampleTimeSource::option ? nlohmann::json("option")
                                                          : nlohmann::json("time_column");
    // Presence is judged by the column's name, but the "name" written below is the file's header,
    // so it can be null inside an object that exists.
    if (d.time.name.empty()) {
        j["time_column"] = nullptr;
    } else {
        const TimeColumn& t = d.time;
        j["time_column"] = {{"column", t.column},
                            {"name", t.header.empty() ? nlohmann::json(nullptr) : nlohmann::json(utf8_or_escaped(t.header))},
                            {"step", t.step ? nlohmann::json(*t.step) : nlohmann::json(nullptr)},
                            {"uneven", t.uneven.empty() ? nlohmann::json(nullptr) : nlohmann::json(utf8_or_escaped(t.uneven))}};
    }
    if (d.u_used.column > 0) {
        j["columns"] = {{"u", column_json(d.u_used)}, {"y", column_json(d.y_used)}, {"how", utf8_or_escaped(d.columns_how)}};
        const TextDialect& t = d.dialect;
        j["dialect"] = {{"separator", separator_text(t.delimiter)},
                        {"decimal", t.decimal_comma ? "," : "."},
                        {"decimal_detected", t.decimal_detected},
                        {"encoding", t.cp1252 ? "windows-1252" : "utf-8"},
                        {"byte_order_mark", t.byte_order_mark},
                        {"line_end", t.crlf ? "crlf" : "lf"}};
    } else {
        j["columns"] = nullptr;
        j["dialect"] = nullptr;
    }
    j["missing_y"] = d.missing_y;
    const auto unit_or_null = [](const std::string& s) {
        return s.empty() ? nlohmann::json(nullptr) : nlohmann::json(utf8_or_escaped(s));
    };
    // The two gain units always have text, since ratio_unit fills in words, whereas the units of u
    // and y can be null.
    j["units"] = {{"gain", utf8_or_escaped(process_gain_unit(d))},
                  {"controller_gain", utf8_or_escaped(controller_gain_unit(d))},
                  {"u", unit_or_null(d.u_used.unit)},
                  {"y", unit_or_null(d.y_used.unit)}};
    // Created as an array, because a default JSON value would be written as null when there are no
    // notes.
    nlohmann::json notes = nlohmann::json::array();
    for (const std::string& note : d.notes) notes.push_back(utf8_or_escaped(note));
    j["notes"] = notes;
}

}  // namespace tf1::engine
