// tf1: fits the first-order transfer-function model to measured data with
// the tf1 plug-in, simulates data sets through it, and checks its Jacobian.
// A thin front: the options that shape a fit, their checks, the fit, its
// report and the exit status all come from the engine.
#include <CLI/CLI.hpp>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>

#include "fit/derivative_check.h"
#include "fit/fit_run.h"
#include "fit/plugin_threads.h"
#include "core/errors.h"
#include "fit_messages.h"
#include "options/fit_options.h"
#include "core/numbers.h"
#include "core/ordered_runner.h"
#include "io/output_paths.h"
#include "report/export.h"
#include "report/outputs.h"
#include "fit/plugin.h"
#include "report/report.h"
#include "report/report_html.h"
#include "fit/simulate.h"
#include "fit/fit_cost.h"
#include "io/memory_limit.h"
#include "platform/command_line.h"
#include "platform/file_names.h"
#include "platform/memory.h"
#include "platform/terminal.h"
#include "tf1_version.h"

namespace tf1::engine {
namespace {

// Handed to the engine's option readers together with the bare option name, such as "jobs" or
// "seed".
const OptionSpelling kDashes{"--"};

const char* const kOpenedWithoutCommand =
    "tf1 is a command: open a command prompt (cmd.exe or PowerShell) in this folder and give it a\n"
    "subcommand, for instance\n"
    "    tf1 fit examples\\heater.csv --delay auto --center initial:30 --report heater-report.html\n"
    "README-Windows.txt beside tf1.exe tells more.\n"
    "\n"
    "Press a key to close this window.\n";

// Everything for standard output goes through print(), which keeps the
// reason of the first failed write for the final message (the stream's
// error flag alone does not say why).
int stdout_error = 0;

// A failed write does not throw: the reason waits in stdout_error until finish_standard_output()
// turns it into a message and an exit status.
void print(const std::string& text) {
    // Cleared first, so that an error left over from an earlier call is not taken for this write's
    // reason; a short write that sets no errno counts as EIO.
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() && stdout_error == 0)
        stdout_error = errno != 0 ? errno : EIO;
}

// An empty option means that none was given, since refuse_empty_values() has already turned away
// an empty value that was typed.
std::filesystem::path plugin_path(const std::string& option) {
    return option.empty() ? default_plugin_path() : platform::native_path(option);
}

std::unique_ptr<Plugin> load_plugin(const std::string& option) { return std::make_unique<Plugin>(plugin_path(option)); }

// Options given on the command line, as typed; CLI11 only collects them.
struct GivenOptions {
    // CLI11 keeps a reference to the string it fills. A std::map leaves its elements where they
    // are when others are added, so those references stay good; the object itself must not be
    // moved or copied between add() and the parse.
    std::map<std::string, std::string> storage;
    std::map<std::string, CLI::Option*> options;

    // Only an option with a value gets an entry in storage; given() relies on this to tell it from
    // a flag.
    void add(CLI::App& app, const OptionDescription& d) {
        if (d.flag()) options[d.name] = app.add_flag("--" + std::string(d.name), d.help);
        else options[d.name] = app.add_option("--" + std::string(d.name), storage[d.name], d.help)->type_name(d.value);
    }
    // Returns just what was typed, so the engine can tell an option left out from one given its
    // default. A flag that was typed gets the value "true".
    OptionValues given() const {
        OptionValues v;
        for (const auto& [name, option] : options)
            if (option->count() > 0) v[name] = storage.count(name) ? storage.at(name) : "true";
        return v;
    }
};

// Numbers stay text here, defaults included, so that jobs passes through the same range check
// whether it was typed or not.
struct FitCommand {
    std::vector<std::string> files;
    GivenOptions fit_options;
    std::string save, dialect, plot, report, plugin, jobs = "1";
    bool json = false, verbose = false;
};

// Checks the options, builds the request and lets run_fits call back with each result, which is
// printed and written there. A usage error is thrown to main before any fit starts; a failed fit
// is reported in the callback and only raises the status returned.
int run_fit_command(const FitCommand& c) {
    const bool joint = c.fit_options.given().count("joint") > 0;  // the files are one fit
    // Each of these options names a single path, which the reports of several separate fits would
    // have to share. With --joint there is one fit, hence one report, however many files there
    // are.
    if ((!c.save.empty() || !c.plot.empty() || !c.report.empty()) && c.files.size() != 1 && !joint)
        throw UsageError("--save, --plot and --report take exactly one input file (or several with --joint)");
    FitRequest request;
    request.files = c.files;
    request.values = c.fit_options.given();
    request.spelling = kDashes;
    request.plugin = plugin_path(c.plugin);
    request.jobs = static_cast<int>(option_integer(kDashes, "jobs", c.jobs, 1, 1024));
    request.dash_is_standard_input = true;  // "-": standard input, which can be read once
    if (!c.dialect.empty() && c.save.empty()) throw UsageError("--dialect is the dialect of --save's table: give --save too");
    // The data file has not been read yet, so an empty dialect stands in for its own and the
    // result is dropped. The style really used is worked out in the callback from r->data.dialect.
    save_table_style({}, c.dialect, kDashes);  // checks the value before any fit
    request.verbose = c.verbose;
    request.progress = platform::is_terminal(platform::StandardStream::error);
    // Announced to the run before it starts; the callback later writes to the same paths through
    // the RunOutputs it is given.
    if (!c.save.empty()) request.outputs.push_back({"--save", c.save});
    if (!c.plot.empty()) request.outputs.push_back({"--plot", c.plot});
    if (!c.report.empty()) request.outputs.push_back({"--report", c.report});
    // Captures request by reference, so request has to live until run_fits returns.
    request.events = [&](const std::string& file) { return stderr_messages(file, request.verbose, request.progress); };

    int status = kSuccess;
    // With an error set, the callback returns before it touches r; below that branch r is
    // dereferenced without a test.
    run_fits(request, [&](std::size_t i, const FitReport* r, const std::exception_ptr& error, const RunOutputs& outputs) {
        if (error) {
            try {
                std::rethrow_exception(error);
            } catch (const std::exception& e) {
                std::cerr << "tf1: " << message_of(e) << "\n";
                // The largest code wins, so a later file that succeeds cannot hide an earlier
                // failure.
                status = std::max<int>(status, exit_status_of(e));
                // Still one line per file, so that line i is file i.
                if (c.json) print(error_json(c.files[i], message_of(e)).dump() + "\n");
            }
            return;
        }
        // In text form a blank line separates the reports, with none before the first; in JSON
        // each report stays on a line of its own.
        if (c.json) print(json_report(*r).dump() + "\n");
        else print((i > 0 ? "\n" : "") + text_report(*r));
        // A withheld result is still printed and its files are still written; only the exit status
        // tells a script about it.
        if (r->withholding.withheld) status = std::max<int>(status, kNotConverged);
        // In turn; the first that cannot be made or written stops the rest.
        std::string making;
        // The making text is set before each output because std::bad_alloc does not say what was
        // being built. Both handlers stay inside the callback, so a failed output ends up in the
        // status and not as an exception through run_fits.
        try {
            if (!c.save.empty()) {
                making = "--save " + c.save;
                outputs.write(c.save, sample_table_csv(*r, save_table_style(r->data.dialect, c.dialect, kDashes)));
            }
            if (!c.plot.empty()) {
                making = "--plot " + c.plot;
                outputs.write(c.plot, plot_svg(*r));
            }
            if (!c.report.empty()) {
                making = "--report " + c.report;
                outputs.write(c.report, report_html(*r, {utc_timestamp(), request.values}));
            }
        } catch (const OutputError& e) {
            std::cerr << "tf1: " << e.what() << "\n";
            status = std::max<int>(status, kUsageOrInput);
        } catch (const std::bad_alloc&) {
            std::cerr << "tf1: " << making << ": not enough memory to make it for " << r->data.u.size()
                      << " samples; nothing was written\n";
            status = std::max<int>(status, kUsageOrInput);
        }
    });
    return status;
}

// Fits one file with the fit's own options and prints the model and its PI
// settings as code and equations (the same fit gives the same bits, so the
// export is that of the fit run with these options).
struct ExportCommand {
    std::string file;
    GivenOptions fit_options;
    std::string plugin;
    bool json = false;
};

// Works as run_fit_command does, but for one file, and an error is passed on to main for printing
// instead of being printed in the callback.
int run_export_command(const ExportCommand& c) {
    FitRequest request;
    request.files = {c.file};
    request.values = c.fit_options.given();
    // Has to be refused here because the engine's option table, from which the export's options
    // are made, is shared with fit.
    if (request.values.count("joint"))
        throw UsageError("--joint: an export is of one file's fit; fit the files with --joint instead", "joint");
    request.spelling = kDashes;
    request.plugin = plugin_path(c.plugin);
    request.progress = platform::is_terminal(platform::StandardStream::error);
    request.events = [&](const std::string& file) { return stderr_messages(file, false, request.progress); };
    std::exception_ptr failure;
    int status = kSuccess;
    run_fits(request, [&](std::size_t, const FitReport* r, const std::exception_ptr& error, const RunOutputs&) {
        // Null after a good fit. The error is kept and thrown again once run_fits has returned, so
        // that main gives the message and the status.
        failure = error;
        if (!r) return;
        const ModelExport e = build_export(*r);
        print(c.json ? export_json(e).dump() + "\n" : export_text(e));
        if (r->withholding.withheld) status = kNotConverged;
    });
    if (failure) std::rethrow_exception(failure);
    return status;
}

// "about 12 minutes", "about 40 seconds".
std::string duration_words(double seconds) {
    // Each larger unit takes over at two of itself, so minutes and hours never need a singular:
    // 119 s stays in seconds, 720 s gives "12 minutes" and 7200 s gives "2 hours". The caller adds
    // the word "about".
    char text[64];
    if (seconds < 120) std::snprintf(text, sizeof text, "%.0f seconds", seconds);
    else if (seconds < 7200) std::snprintf(text, sizeof text, "%.0f minutes", seconds / 60);
    else std::snprintf(text, sizeof text, "%.0f hours", seconds / 3600);
    return text;
}

// Values stay as typed until run_simulate_command reads them; the defaults are text too and go
// through the same checks.
struct SimulateCommand {
    std::string params, n = "500", input = "prbs", noise = "0", seed = "1", delay = "0", out, plugin, max_memory;
};

// Options, output path and memory are checked before the plug-in is loaded, and the expected time
// is told before the simulation begins, so a slip in the command costs no long wait.
int run_simulate_command(const SimulateCommand& c) {
    SimulationPlan plan;
    plan.params = option_list(kDashes, "params", c.params);
    // The number of values chooses the form of the model, so a count that fits neither form is
    // refused here.
    if (!form_with_count(static_cast<long long>(plan.params.size())))
        throw UsageError("--params takes 3 values (b0,b1,a1) or 2 values (b0,a1), got " +
                         std::to_string(plan.params.size()));
    // The upper limit is 2^31 - 1 = 2147483647, the number that the help text of --n gives.
    plan.n = static_cast<std::size_t>(option_integer(kDashes, "n", c.n, 1, std::numeric_limits<std::int32_t>::max()));
    const std::string input = option_choice(kDashes, "input", c.input, {"prbs", "step", "white"});
    plan.input = input == "step" ? InputSignal::step : input == "white" ? InputSignal::white : InputSignal::prbs;
    plan.noise = option_number(kDashes, "noise", c.noise, 0, false, std::numeric_limits<double>::infinity(), false);
    plan.seed = option_seed(kDashes, "seed", c.seed);
    std::optional<RunOutputs> checked;
    // Holds a value exactly when --out was given, which is the condition under which the last step
    // dereferences it. It is built here so that the output path is looked at before the simulation
    // and not after it.
    if (!c.out.empty()) checked.emplace(std::vector<RunFile>{{"--out", c.out}}, std::vector<RunFile>{{"plug-in", platform::utf8_name(plugin_path(c.plugin))}});
    plan.delay = static_cast<std::size_t>(option_integer(kDashes, "delay", c.delay, 0, std::numeric_limits<std::int32_t>::max()));
    if (!c.max_memory.empty()) {
        const std::optional<std::uint64_t> bytes = parse_byte_size(c.max_memory);
        if (!bytes)
            throw UsageError("--max-memory must be a size of at least 1 byte, in bytes or with K, M, G or T (powers of "
                             "1024: 512M, 16G), got '" + c.max_memory + "'");
        // The limit travels with the option as it was typed, for example "--max-memory 512M".
        // Without the option both fields keep the plan's own defaults.
        plan.memory.bytes = *bytes;
        plan.memory.given = "--max-memory " + c.max_memory;
    }
    // Has to come before simulate(), which fills whole vectors of samples; the CSV text is then
    // built in memory as well.
    check_simulation_memory(plan);
    const std::unique_ptr<Plugin> plugin = load_plugin(c.plugin);
    // A long simulation is said before it starts: its cost grows as n^2.
    if (const double seconds = simulation_seconds(*plugin, plan); seconds >= kAnnouncedFitSeconds)
        std::cerr << "tf1: simulating " << plan.n << " samples through the plug-in will take about "
                  << duration_words(seconds) << " (its convolution grows as n^2)\n";
    std::vector<double> u, y;
    simulate(*plugin, plan, u, y);
    // The whole table is made before a byte is written, so a failure while making it leaves no
    // partial output.
    const std::string csv = data_set_csv(u, y);
    if (c.out.empty()) print(csv);
    else checked->write(c.out, csv);
    return kSuccess;
}

struct CheckCommand {
    std::string plugin, form = "3", timeout = "30";
    std::vector<std::string> params;
};

// Each name=value pair begins with a space, so the text can follow a word directly. x must not
// hold more values than the form has names; run_check_command makes sure of that when it reads the
// points.
std::string point_text(Form form, const std::vector<double>& x) {
    std::string s;
    for (std::size_t i = 0; i < x.size(); ++i) s += std::string(" ") + parameter_names(form)[i] + "=" + format_double(x[i]);
    return s;
}

// Gives results.size() when no point has a fault, so the result may be used as an index only after
// a faulty point has been counted.
std::size_t first_faulty(const std::vector<PointCheck>& results) {
    std::size_t k = 0;
    while (k < results.size() && results[k].faults.empty()) ++k;
    return k;
}

// Prints one line for each point with its faults below, then a verdict on all of them. A mismatch
// or a fault gives kNotConverged; points that could not be judged become a UsageError; success
// needs every point to have been checked and found in agreement.
int run_check_command(const CheckCommand& c) {
    const Form form = option_choice(kDashes, "form", c.form, {"2", "3"}) == "2" ? Form::two_parameter
                                                                                 : Form::three_parameter;
    const double timeout = option_number(kDashes, "timeout", c.timeout, 0, true, 86400, false);
    const std::size_t p = static_cast<std::size_t>(parameter_count(form));
    std::vector<std::vector<double>> points;
    for (const std::string& text : c.params) {
        points.push_back(option_list(kDashes, "params", text));
        // Tested as each point is read, so a wrong count is reported before the plug-in is loaded
        // or any point is run.
        if (points.back().size() != p)
            throw UsageError("--params takes " + std::to_string(p) + " values (" + parameter_list_name(form) +
                             " for the " + form_name(form) + "), got " + std::to_string(points.back().size()));
    }
    if (points.empty()) points = default_check_points(form);
    const std::unique_ptr<Plugin> plugin = load_plugin(c.plugin);

    const std::vector<PointCheck> results = check_derivatives(*plugin, form, points, timeout);
    print("Jacobian check of " + platform::utf8_name(plugin->path()) + " (" + form_name(form) +
          "), 200 residuals: each column against central differences, relative to the column's size; the residuals "
          "and the columns against the difference equation, every output and the work region marked before each call\n");
    std::size_t wrong = 0, not_finite = 0, unresolved = 0, faulty = 0;
    for (const PointCheck& r : results) {
        char line[200];
        // The column error counts only where the residuals are finite and the differences can
        // resolve the column; elsewhere it is no evidence against the Jacobian.
        const bool mismatch = r.finite && r.resolved && r.column_error > kColumnTolerance;
        // Faults come before the "not checked" cases, so a point with a fault is never passed off
        // as merely unchecked. A point with both a fault and a mismatch goes to the last branch,
        // which shows the column error, and its faults follow underneath.
        if (!r.faults.empty() && !mismatch)
            std::snprintf(line, sizeof line, ": WRONG\n");
        else if (!r.finite)
            std::snprintf(line, sizeof line, ": not checked, the residuals are not finite here\n");
        else if (!r.resolved)
            std::snprintf(line, sizeof line,
                          ": not checked, a column is too small beside the residuals for their differences to show it\n");
        else
            std::snprintf(line, sizeof line, ": column error %.2g (chkder score median %.3f, %.1f%% above 0.5): %s\n",
                          r.column_error, r.median_err, 100 * r.fraction_good, mismatch ? "MISMATCH" : "agrees");
        print("  at" + point_text(form, r.params) + line);
        for (const std::string& fault : r.faults) print("      " + fault + "\n");
        // A point can add to both wrong and faulty. The two counts below leave out points with
        // faults, so that a failure of the plug-in is not also blamed on the choice of point.
        wrong += mismatch ? 1 : 0;
        faulty += r.faults.empty() ? 0 : 1;
        not_finite += r.finite || !r.faults.empty() ? 0 : 1;
        unresolved += r.finite && !r.resolved && r.faults.empty() ? 1 : 0;
    }
    // Looked at before the points that could not be checked: with one mismatch and one point that
    // is not finite, the verdict is the mismatch.
    if (wrong > 0 || faulty > 0) {
        if (wrong > 0) print("The Jacobian does not agree with the residuals.\n");
        // The summary quotes just the first fault of the first faulty point; the others were
        // printed in the loop above.
        if (faulty > 0)
            print("The plug-in does not compute the model at " + std::to_string(faulty) + " of " +
                  std::to_string(results.size()) + " points: " + results[first_faulty(results)].faults.front() + ".\n");
        return kNotConverged;
    }
    const std::string of = " of " + std::to_string(results.size()) + " points";
    // Nothing was found wrong, but agreement cannot be claimed either, so the user is asked for
    // other points. This message goes first if there are unresolved points too.
    if (not_finite > 0)
        throw UsageError("the residuals are not finite at " + std::to_string(not_finite) + of +
                         ": choose points where the model output stays within the range of a double");
    if (unresolved > 0)
        throw UsageError("a column is too small beside the residuals to be checked at " + std::to_string(unresolved) +
                         of + ": choose points where no parameter's effect is negligible beside the others");
    print("The Jacobian agrees with the residuals.\n");
    return kSuccess;
}

// An option given an empty value ("--save ''", "--plugin $UNSET") is a slip,
// never the same as not giving it: said before anything runs.
void refuse_empty_values(const CLI::App& command) {
    for (const CLI::Option* o : command.get_options()) {
        if (o->get_type_size_min() == 0 || o->count() == 0) continue;  // a flag, or not given
        bool fit_option = false;  // the engine's reader says what each of those takes
        for (const OptionDescription& d : fit_option_table()) fit_option = fit_option || o->check_lname(d.name);
        if (fit_option) continue;
        // Looks at each value and not only the last, since FILE and check's --params can hold
        // several.
        for (const std::string& value : o->results())
            if (value.empty())
                throw UsageError((o->get_positional() ? "a file name" : o->get_name()) +
                                 " needs a value; the value given is empty");
    }
}

// A report that did not reach standard output (a full disk, a closed pipe)
// is an error like any other failed write.
int finish_standard_output() {
    // Output may still sit in the stream's buffer, so a full disk can show up only at this flush;
    // the function therefore has to run after the last print().
    errno = 0;
    if (std::fflush(stdout) != 0 && stdout_error == 0) stdout_error = errno != 0 ? errno : EIO;
    // The stream's own error flag is asked too, in case a write failed without leaving a reason in
    // stdout_error; the message then falls back to EIO.
    if (stdout_error == 0 && !std::ferror(stdout)) return kSuccess;
    std::cerr << "tf1: cannot write to standard output: " << std::strerror(stdout_error != 0 ? stdout_error : EIO)
              << "\n";
    return kUsageOrInput;
}

}  // namespace
}  // namespace tf1::engine

// Parsing only fills the four command structs; one run_ function then does the work. An exception
// from it becomes a message on standard error and an exit status, and standard output is flushed
// last, so that its failure can still change the status.
int main(int argc, char** argv) {
    using namespace tf1::engine;
    // The arguments as UTF-8 (on Windows, from the wide command line).
    const std::vector<std::string> arguments = platform::utf8_arguments(argc, argv);
    // A child process started by `check` to run the plug-in (Windows).
    if (const std::optional<int> status = platform::run_child_task_if_asked(arguments, {derivative_check_task()}))
        return *status;
    // A child started for a plug-in check has already returned above, so this set-up is done only
    // in a process that goes on to read a command.
    platform::prepare_console();
    platform::keep_freed_memory();
    platform::remove_temporary_files_on_signals();
    CLI::App app{"tf1: fit the first-order model (b0 + b1 q^-1)/(1 + a1 q^-1) to data with the tf1 plug-in"};
    // Exactly one subcommand must be given; the choice between the commands at the end of main
    // depends on it.
    app.require_subcommand(1);
    app.set_version_flag("--version", "tf1 " TF1_VERSION);

    // CLI11 writes into the fields of this struct and of the three below through references, so
    // they have to outlive app.parse().
    FitCommand fit;
    CLI::App* f = app.add_subcommand("fit", "Fit the model to each data file and report the estimate");
    f->add_option("FILE", fit.files, "Data files: columns of numbers, comma, semicolon, tab or space separated, optional header")
        ->required();
    // The export command reads the same table, so an option added there appears in both
    // subcommands.
    for (const OptionDescription& d : fit_option_table()) fit.fit_options.add(*f, d);
    f->add_flag("--json", fit.json, "One JSON object per input file, one per line");
    f->add_option("--save", fit.save,
                  "Write time, u, y, model output and residual per sample, in the data file's units, to this CSV file");
    f->add_option("--dialect", fit.dialect,
                  "The --save table's dialect: read (as the data file is written, the default), comma (1.5,2.5), "
                  "semicolon (1,5;2,5) or tab")
        ->type_name("read|comma|semicolon|tab");
    f->add_option("--plot", fit.plot, "Write the input, measured and model output, and the residuals, to this SVG file");
    f->add_option("--report", fit.report, "Write the fit's report with its pictures to this self-contained HTML file");
    f->add_option("-j,--jobs", fit.jobs, "Fit this many files at once, 1 to 1024 (default 1)")->type_name("N");
    f->add_flag("-v,--verbose", fit.verbose, "A progress line per iteration on stderr");
    f->add_option("--plugin", fit.plugin, "The plug-in to load (default: the one installed beside this program)");

    ExportCommand exp;
    CLI::App* x = app.add_subcommand(
        "export", "Fit a data file with the fit's options and write the model and PI settings as scipy.signal and "
                  "Octave code, the difference equation and the PI block's parallel and ideal forms");
    x->add_option("FILE", exp.file, "The data file, as for fit")->required();
    for (const OptionDescription& d : fit_option_table()) exp.fit_options.add(*x, d);
    x->add_flag("--json", exp.json, "The export as one JSON object (the fit's \"export\" field)");
    x->add_option("--plugin", exp.plugin, "The plug-in to load (default: the one installed beside this program)");

    SimulateCommand sim;
    CLI::App* s = app.add_subcommand("simulate", "Write a data set made through the plug-in, as CSV");
    s->add_option("--params", sim.params, "b0,b1,a1 (or b0,a1)")->required();
    // The defaults named in these help texts repeat the initialisers in SimulateCommand; a change
    // to one needs the same change to the other.
    s->add_option("--n", sim.n, "Number of samples, 1 to 2147483647 (default 500)");
    s->add_option("--input", sim.input, "Input signal: prbs, step, white (default prbs)");
    s->add_option("--noise", sim.noise, "Standard deviation of white Gaussian noise added to y (default 0)");
    s->add_option("--seed", sim.seed, "Seed of the random numbers, 0 to 2^64 - 1 (default 1)");
    s->add_option("--delay", sim.delay, "The output answers the input this many samples later, 0 before the record (default 0)");
    s->add_option("--out", sim.out, "Write to this file instead of standard output");
    s->add_option("--max-memory", sim.max_memory, "The memory the simulation may take, such as 512M or 16G (default half of this computer's memory)")->type_name("SIZE");
    s->add_option("--plugin", sim.plugin, "The plug-in to load (default: the one installed beside this program)");

    CheckCommand chk;
    CLI::App* c = app.add_subcommand("check", "Compare the plug-in's Jacobian with differences of its residuals");
    c->add_option("--plugin", chk.plugin, "The plug-in to check (default: the one installed beside this program)");
    c->add_option("--form", chk.form, "2 or 3 (default 3)");
    // The target is a vector of strings: each use of the option adds one element, a whole
    // comma-separated point that run_check_command splits later.
    c->add_option("--params", chk.params, "A point b0,b1,a1 (or b0,a1); may be given several times");
    c->add_option("--timeout", chk.timeout, "Seconds the plug-in may take before it is said to hang (default 30)")
        ->type_name("SECONDS");

    // Opened from Explorer (no arguments, the console as input): the help in
    // a window that stays until it has been read, not a usage error that
    // closes it at once.  From a script, the usage error as ever.
    if (arguments.size() == 1 && platform::input_is_console_window()) {
        // The one argument is the program's own name. The text is flushed before the wait, as it
        // could otherwise stay in the buffer until the key is pressed.
        print(app.help("tf1") + "\n" + kOpenedWithoutCommand);
        std::fflush(stdout);
        platform::wait_for_key();
        return kUsageOrInput;
    }

    try {
        // The pointers borrow from arguments, which is const and lives to the end of main. The
        // UTF-8 copies are parsed in place of argv, so names have the same encoding on each
        // platform.
        std::vector<const char*> pointers;
        for (const std::string& a : arguments) pointers.push_back(a.c_str());
        app.parse(static_cast<int>(pointers.size()), pointers.data());
    } catch (const CLI::ParseError& e) {
        // CLI11 reports --help and --version as ParseErrors too: exit() prints the text and
        // returns 0 for them. Its various other codes are all mapped to kUsageOrInput.
        const int code = app.exit(e);
        return code == 0 ? kSuccess : kUsageOrInput;
    }

    int status = kSuccess;
    try {
        // A subcommand tests true once it has been parsed. As one of the four is certain to be
        // there, check needs no test and takes the last place.
        refuse_empty_values(*f ? *f : *x ? *x : *s ? *s : *c);
        status = *f ? run_fit_command(fit) : *x ? run_export_command(exp) : *s ? run_simulate_command(sim) : run_check_command(chk);
    } catch (const std::exception& e) {
        std::cerr << "tf1: " << message_of(e) << "\n";
        status = exit_status_of(e);
    }
    // The flush is attempted even after a failed command, and the larger code is returned: a fit
    // that succeeded but whose report could not be written still ends in an error.
    return std::max<int>(status, finish_standard_output());
}
