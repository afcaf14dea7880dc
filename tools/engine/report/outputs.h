// The per-sample table (--save) and the plot (--plot) of a fit.
#pragma once

#include <string>

#include "fit/fit_job.h"
#include "io/csv_table.h"
#include "options/option_values.h"

namespace tf1::engine {

// How --save writes its table: by default as the data file was written
// (its separator, decimal mark, code page and byte order mark), lines ended
// as the file's were, or with CR LF on Windows.
struct TableStyle {
    Delimiter delimiter = Delimiter::comma;  // white space is written as tabs (header names hold spaces)
    bool decimal_comma = false;
    bool crlf = false;
    bool cp1252 = false;
    bool byte_order_mark = false;
};

// --dialect: read (the file's own, the default), comma (1.5,2.5), semicolon
// (1,5;2,5, as spreadsheets in decimal-comma locales write) or tab (1.5 and
// 2.5 between tabs).  UsageError for anything else.
TableStyle save_table_style(const TextDialect& read, const std::string& dialect, const OptionSpelling& spell);

// The table of the record as fitted, one row per sample, in the file's own
// units: its time column (date-times as written; else t = k Ts, else the
// sample number k), u, the measured y (empty where it is missing), the model
// output and model output minus y (the offsets removed for the fit added
// back), under the file's header names.
std::string sample_table_csv(const FitReport& report, const TableStyle& style);
std::string sample_table_csv(const FitReport& report);  // in the dialect read

// An SVG image: the input, measured and model output beneath it on the same
// time axis, the residuals beneath that.
std::string plot_svg(const FitReport& report);

}  // namespace tf1::engine
