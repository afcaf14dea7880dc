// A fit's report as one self-contained HTML page (--report): the pictures
// as inline SVG, the tables of the text report, and what made the page.
// No script, no fonts or styles fetched from anywhere: it opens from disk.
#pragma once

#include <string>

#include "fit/fit_job.h"
#include "options/option_values.h"

namespace tf1::engine {

struct ReportContext {
    std::string created;   // when the page was made, e.g. "2026-12-22 05:16:14 UTC"
    OptionValues options;  // the fit's options as given (name without dashes -> text)
};

std::string report_html(const FitReport& report, const ReportContext& context);

// The current time in UTC, as ReportContext::created writes it.
std::string utc_timestamp();

}  // namespace tf1::engine
