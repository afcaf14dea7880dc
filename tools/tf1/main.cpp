// tf1: fits the first-order transfer-function model to measured data with
// the tf1 plug-in, simulates data sets through it, and checks its Jacobian.
//
// Exit status: 0 every fit converged (or the check passed); 1 a fit stopped
// without converging (or the check found a mismatch); 2 a usage or input
// error; 3 the plug-in cannot be loaded or lacks a function.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <memory>
#include <thread>

#include "atomic_file.h"
#include "csv_table.h"
#include "derivative_check.h"
#include "fit_job.h"
#include "numbers.h"
#include "outputs.h"
#include "plugin.h"
#include "report.h"
#include "simulate.h"

namespace tf1::tool {
namespace {

constexpr int kConverged = 0, kNotConverged = 1, kUsageOrInput = 2, kPluginFailure = 3;

class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::unique_ptr<Plugin> load_plugin(const std::string& option) {
    return std::make_unique<Plugin>(option.empty() ? default_plugin_path() : std::filesystem::path(option));
}

std::vector<double> parameter_list(const std::string& text, const char* option, std::size_t want_min,
                                   std::size_t want_max) {
    std::vector<double> v;
    try {
        v = parse_double_list(text);
    } catch (const std::invalid_argument& e) {
        throw UsageError(std::string(option) + ": " + e.what());
    }
    if (v.size() < want_min || v.size() > want_max) {
        const std::string want = want_min == want_max ? std::to_string(want_min)
                                                      : std::to_string(want_min) + " or " + std::to_string(want_max);
        throw UsageError(std::string(option) + " takes " + want + " values (" +
                         (want_min == want_max ? (want_min == 2 ? "b0,a1 for the two-parameter form" : "b0,b1,a1 for the three-parameter form")
                                               : "b0,b1,a1 or b0,a1") +
                         "), got " + std::to_string(v.size()));
    }
    return v;
}

struct FitCommand {
    std::vector<std::string> files;
    int form = 3;
    std::string u, y, init, center = "none", validate, save, plot, plugin;
    double ts = 0;
    int max_iter = 0, jobs = 1;
    double tol = 0;
    bool json = false, verbose = false;
};

int run_fit_command(const FitCommand& c) {
    FitOptions options;
    options.form = c.form == 2 ? Form::two_parameter : Form::three_parameter;
    const std::size_t p = static_cast<std::size_t>(c.form);
    if (!c.u.empty()) options.columns.u = c.u;
    if (!c.y.empty()) options.columns.y = c.y;
    if (!c.init.empty()) options.init = parameter_list(c.init, "--init", p, p);
    options.centering = c.center == "mean" ? Centering::mean : c.center == "initial" ? Centering::initial : Centering::none;
    if (c.ts > 0) options.sample_time = c.ts;
    options.max_iterations = c.max_iter;
    options.tolerance = c.tol;
    if (!c.validate.empty()) options.validate = c.validate;
    options.verbose = c.verbose;
    options.progress = isatty(STDERR_FILENO) != 0;
    if ((!c.save.empty() || !c.plot.empty()) && c.files.size() != 1)
        throw UsageError("--save and --plot take exactly one input file");

    const std::unique_ptr<Plugin> plugin = load_plugin(c.plugin);

    // Each fit has its own data block, so fits run concurrently; results
    // are reported in the order the files were given.
    std::vector<std::unique_ptr<FitReport>> reports(c.files.size());
    std::vector<std::string> errors(c.files.size());
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t i; (i = next++) < c.files.size();) {
            try {
                reports[i] = std::make_unique<FitReport>(run_fit(*plugin, c.files[i], options));
            } catch (const std::exception& e) {
                errors[i] = e.what();
            }
        }
    };
    const std::size_t threads = std::min<std::size_t>(static_cast<std::size_t>(std::max(1, c.jobs)), c.files.size());
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (std::thread& t : pool) t.join();

    int status = kConverged;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
        if (!errors[i].empty()) {
            std::cerr << "tf1: " << errors[i] << "\n";
            status = std::max(status, kUsageOrInput);
            continue;
        }
        const FitReport& r = *reports[i];
        if (c.json) std::cout << json_report(r).dump() << "\n";
        else std::cout << (i > 0 ? "\n" : "") << text_report(r);
        if (!r.outcome.converged) status = std::max(status, kNotConverged);
        try {
            if (!c.save.empty()) write_file_atomically(c.save, sample_table_csv(r));
            if (!c.plot.empty()) write_file_atomically(c.plot, plot_svg(r));
        } catch (const OutputError& e) {
            std::cerr << "tf1: " << e.what() << "\n";
            status = std::max(status, kUsageOrInput);
        }
    }
    std::cout.flush();
    return status;
}

struct SimulateCommand {
    std::string params, input = "prbs", out, plugin;
    long long n = 500;
    double noise = 0;
    unsigned long long seed = 1;
};

int run_simulate_command(const SimulateCommand& c) {
    SimulationPlan plan;
    plan.params = parameter_list(c.params, "--params", 2, 3);
    plan.n = static_cast<std::size_t>(c.n);
    plan.input = c.input == "step" ? InputSignal::step : c.input == "white" ? InputSignal::white : InputSignal::prbs;
    plan.noise = c.noise;
    plan.seed = c.seed;
    const std::unique_ptr<Plugin> plugin = load_plugin(c.plugin);
    std::vector<double> u, y;
    simulate(*plugin, plan, u, y);
    const std::string csv = data_set_csv(u, y);
    if (c.out.empty()) std::cout << csv;
    else write_file_atomically(c.out, csv);
    return 0;
}

struct CheckCommand {
    std::string plugin;
    int form = 3;
    std::vector<std::string> params;
};

int run_check_command(const CheckCommand& c) {
    const Form form = c.form == 2 ? Form::two_parameter : Form::three_parameter;
    const std::size_t p = static_cast<std::size_t>(c.form);
    std::vector<std::vector<double>> points;
    for (const std::string& text : c.params) points.push_back(parameter_list(text, "--params", p, p));
    if (points.empty()) points = default_check_points(form);
    const std::unique_ptr<Plugin> plugin = load_plugin(c.plugin);

    std::cout << "Jacobian check of " << plugin->path().string() << " (" << (p == 2 ? "two" : "three")
              << "-parameter form), MINPACK chkder over 200 residuals\n";
    bool all = true;
    for (const PointCheck& r : check_derivatives(*plugin, form, points)) {
        std::cout << "  at";
        for (std::size_t i = 0; i < p; ++i) std::cout << " " << parameter_names(form)[i] << "=" << format_double(r.params[i]);
        char line[160];
        std::snprintf(line, sizeof line, ": score min %.3f, median %.3f, %.1f%% above 0.5: %s\n", r.min_err, r.median_err,
                      100 * r.fraction_good, r.pass ? "agrees" : "MISMATCH");
        std::cout << line;
        all = all && r.pass;
    }
    std::cout << (all ? "The Jacobian agrees with the residuals.\n" : "The Jacobian does not agree with the residuals.\n");
    return all ? 0 : 1;
}

}  // namespace
}  // namespace tf1::tool

int main(int argc, char** argv) {
    using namespace tf1::tool;
    CLI::App app{"tf1: fit the first-order model (b0 + b1 q^-1)/(1 + a1 q^-1) to data with the tf1 plug-in"};
    app.require_subcommand(1);
    app.set_version_flag("--version", "tf1 " TF1_VERSION);

    FitCommand fit;
    CLI::App* f = app.add_subcommand("fit", "Fit the model to each data file and report the estimate");
    f->add_option("FILE", fit.files, "Data files: columns of numbers, comma, semicolon, tab or space separated, optional header")
        ->required()
        ->check(CLI::ExistingFile);
    f->add_option("--form", fit.form, "2: (b0, a1) with b1 = 0; 3: (b0, b1, a1)")->check(CLI::IsMember({2, 3}))->default_val(3);
    f->add_option("--u", fit.u, "Input column: header name or 1-based index (default: 'u', else column 1)");
    f->add_option("--y", fit.y, "Output column: header name or 1-based index (default: 'y', else column 2)");
    f->add_option("--init", fit.init, "Starting point b0,b1,a1 (or b0,a1); default: ARX + instrumental variables");
    f->add_option("--center", fit.center, "Remove an offset first: none, mean, initial")
        ->check(CLI::IsMember({"none", "mean", "initial"}))
        ->default_val("none");
    f->add_option("--ts", fit.ts, "Sample time in seconds: report the time constant and continuous-time equivalent")
        ->check(CLI::PositiveNumber);
    f->add_option("--max-iter", fit.max_iter, "Iteration limit (default 100 (p + 1))")->check(CLI::PositiveNumber);
    f->add_option("--tol", fit.tol, "ftol = xtol (default sqrt(machine epsilon))")->check(CLI::PositiveNumber);
    f->add_option("--validate", fit.validate, "Apply the estimate to a second data set and report its fit")
        ->check(CLI::ExistingFile);
    f->add_flag("--json", fit.json, "One JSON object per input file, one per line");
    f->add_option("--save", fit.save, "Write u, y, model output and residual per sample to this CSV file");
    f->add_option("--plot", fit.plot, "Write measured and model output, and the residuals, to this SVG file");
    f->add_option("-j,--jobs", fit.jobs, "Fit this many files at once")->check(CLI::PositiveNumber)->default_val(1);
    f->add_flag("-v,--verbose", fit.verbose, "A progress line per iteration on stderr");
    f->add_option("--plugin", fit.plugin, "The plug-in to load (default: the one installed beside this program)");

    SimulateCommand sim;
    CLI::App* s = app.add_subcommand("simulate", "Write a data set made through the plug-in, as CSV");
    s->add_option("--params", sim.params, "b0,b1,a1 (or b0,a1)")->required();
    s->add_option("--n", sim.n, "Number of samples")->check(CLI::Range(1LL, 2147483647LL))->default_val(500);
    s->add_option("--input", sim.input, "Input signal: prbs, step, white")
        ->check(CLI::IsMember({"prbs", "step", "white"}))
        ->default_val("prbs");
    s->add_option("--noise", sim.noise, "Standard deviation of white Gaussian noise added to y")
        ->check(CLI::NonNegativeNumber)
        ->default_val(0);
    s->add_option("--seed", sim.seed, "Seed of the random numbers")->default_val(1);
    s->add_option("--out", sim.out, "Write to this file instead of standard output");
    s->add_option("--plugin", sim.plugin, "The plug-in to load (default: the one installed beside this program)");

    CheckCommand chk;
    CLI::App* c = app.add_subcommand("check", "Compare the plug-in's Jacobian with its residuals (MINPACK chkder)");
    c->add_option("--plugin", chk.plugin, "The plug-in to check (default: the one installed beside this program)");
    c->add_option("--form", chk.form, "2 or 3")->check(CLI::IsMember({2, 3}))->default_val(3);
    c->add_option("--params", chk.params, "A point b0,b1,a1 (or b0,a1); may be given several times");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int code = app.exit(e);
        return code == 0 ? 0 : kUsageOrInput;
    }

    try {
        if (*f) return run_fit_command(fit);
        if (*s) return run_simulate_command(sim);
        return run_check_command(chk);
    } catch (const PluginError& e) {
        std::cerr << "tf1: " << e.what() << "\n";
        return kPluginFailure;
    } catch (const UsageError& e) {
        std::cerr << "tf1: " << e.what() << "\n";
        return kUsageOrInput;
    } catch (const std::exception& e) {
        std::cerr << "tf1: " << e.what() << "\n";
        return kUsageOrInput;
    }
}
