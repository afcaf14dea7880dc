// The options of a fit as checked values, read from the text the fronts
// hand over, by the table of options (option_table.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "io/dataset.h"
#include "options/delay.h"
#include "core/form.h"
#include "core/pi_rule.h"
#include "options/option_table.h"
#include "options/option_values.h"

namespace tf1::engine {

struct FitOptions {
    Form form = Form::three_parameter;
    ColumnChoice columns;
    // By default the operating point is estimated with the model and the
    // delay searched: a record at an operating point with a dead time, as
    // process tests are, fits without options.
    Centering centering = Centering::automatic;
    std::size_t initial_samples = 1;  // initial:N, the mean of the first N samples
    std::optional<std::vector<double>> init;
    std::optional<double> sample_time;
    int max_iterations = 0;  // 0: 100 (p + 1)
    double tolerance = 0;    // 0: sqrt(machine epsilon)
    // --threads N: threads of each plug-in call (0: one per processor); the
    // command sets TF1_THREADS from it (fit/plugin_threads.h).
    std::optional<int> plugin_threads;
    // Fits this process runs at once (the command's -j): the delay screen's
    // threads share the processors among them, as the plug-in's do.
    int concurrent_fits = 1;
    std::optional<std::string> validate;
    bool keep_unstable_start = false;  // --unstable allow: the automatic start keeps an unstable pole
    bool verbose = false;   // a progress line per iteration on stderr
    bool progress = false;  // progress lines once a fit has run for a while
    DelayChoice delay{.automatic = true};  // the input delay, given or searched
    std::optional<double> tau_c;    // closed-loop time constant of the PI settings
    PiRuleChoice pi_rule;           // --pi-rule, --imc-lambda
    bool integrating = false;       // read the model as an integrating process (its pole may reach 1)
    bool joint = false;             // --joint: the data sets fitted together (fit/joint_fit.h)
    // Decimation before the fit (--decimate K|auto): keep every K-th sample
    // of the low-passed record; 1 and not automatic: none.
    int decimate = 1;
    bool decimate_auto = false;
    OptionSpelling spelling;  // how the front spells the options, for messages made after reading
};

// Reads and checks the given values; absent options keep their defaults.
// Throws UsageError naming the option, spelled as the front spells it.
FitOptions read_fit_options(const OptionValues& values, const OptionSpelling& spell);

}  // namespace tf1::engine
