// A data set ready to fit: the input and output columns picked from a table,
// centred as asked.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "io/csv_table.h"
#include "io/time_column.h"

namespace tf1::engine {

// What is removed from u and y before the fit (--detrend, --center): nothing,
// the mean, the first sample, or the least-squares straight line; automatic
// takes off the first samples and leaves the operating point to the fit.
// Every centring but none also estimates the operating point with the model
// (fit/drift_in_fit.h): what was taken off is a starting value, not the truth.
enum class Centering { none, mean, initial, linear, automatic };

// Where a fit's sample time came from: none, --ts, the file's time column.
enum class SampleTimeSource { none, option, time_column };

// Which columns of a file to read, and how.  No other column is read as a
// number: a column of notes or dates beside them is ignored.
struct ColumnChoice {
    // Header name or 1-based index.  Default: the columns named u and y;
    // without a header, columns 1 and 2; with one, the columns a rule picks
    // unambiguously (choose_columns in dataset.cpp), else an error that
    // lists the header.
    std::optional<std::string> u;
    std::optional<std::string> y;
    // The time column: a header name, 1-based index, or "none"; default the
    // column named t or time, if there is one.
    std::optional<std::string> time;
    // As the front spells them, for messages.
    std::string time_none = "--time none", time_by_number = "--time N", u_option = "--u", y_option = "--y";
    ReadSettings reading;
};

// A column of the file as a fit uses it.
struct UsedColumn {
    std::size_t column = 0;  // 1-based; 0: not from a file
    std::string header;      // its header name, UTF-8 (empty without one)
    std::string name, unit;  // from the header: "Temperatur", "°C"
};

struct DataSet {
    std::string file;
    // y is NaN where the file's cell is missing (empty, NA): such a sample
    // still drives the model through u, and is left out of the residuals.
    std::vector<double> u, y;
    std::string u_column, y_column;  // how the columns are named in the report: "'Temperatur [°C]'", "column 2"
    UsedColumn u_used, y_used;
    std::string columns_how;  // how the columns were chosen, one line
    std::size_t missing_y = 0;  // samples whose y is missing
    TextDialect dialect;      // how the file was written, for --save
    std::vector<double> time_values;  // the time column as read (seconds), if there is one
    std::vector<std::string> time_text;  // its cells as written, if they are date-times
    Centering centering = Centering::none;
    std::size_t initial_samples = 1;  // with Centering::initial: the offset is their mean
    double u_offset = 0, y_offset = 0;  // subtracted from the data before the fit
    double u_slope = 0, y_slope = 0;    // with Centering::linear: slope * k subtracted too (per sample)
    // With Centering::initial: u is constant over a lead-in of more than one
    // sample, so the input's
    // level before the record is known exactly (u_offset) and not estimated.
    bool u_level_known = false;
    // The file's time column, if it has one, and where the fit's sample
    // time came from, with what was noticed on the way (a --ts the column
    // disagrees with, ...).
    TimeColumn time;
    SampleTimeSource sample_time_source = SampleTimeSource::none;
    std::optional<double> sample_time;  // the record's own, as settled (before any decimation)
    std::vector<std::string> notes;
};

// Reads, picks and centres; throws InputError.
// With Centering::initial, the offset is the mean of the first
// `initial_samples` samples (the operating point of a record that starts at
// rest), 1 by default.
DataSet load_data_set(const std::string& path, const ColumnChoice& columns, Centering centering,
                      std::size_t initial_samples = 1);

// A data set from two series of equal length, named `name` in reports;
// centres as asked.  Throws InputError.
DataSet data_set_from_series(std::string name, std::vector<double> u, std::vector<double> y, std::string u_column,
                             std::string y_column, Centering centering, std::size_t initial_samples = 1);

const char* centering_name(Centering c);

// How the offset was taken, for reports: "mean", "initial value", "mean of
// the first 30 samples", ...
std::string centering_words(const DataSet& d);

}  // namespace tf1::engine
