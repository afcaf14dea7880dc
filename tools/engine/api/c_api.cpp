// The engine's C interface (tf1_engine.h): a thin shell over the same calls
// that the `tf1` command makes.
// The engine defines the deprecated calls too.
#define TF1E_KEEP_DEPRECATED
#include "api/tf1_engine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "core/errors.h"
#include "fit/fit_run.h"
#include "options/option_table.h"
#include "io/output_paths.h"
#include "report/outputs.h"
#include "platform/file_names.h"
#include "fit/plugin.h"
#include "report/report.h"
#include "report/report_html.h"
#include "tf1_version.h"

// What a caller holds as an opaque handle. tf1e_fit fills all three members before handing it out,
// and the calls that read it take it const, so a fit stays as made until tf1e_fit_free deletes it.
struct tf1e_fit {
    tf1::engine::FitReport report;
    std::vector<tf1::engine::RunFile> inputs;  // the files the fit read, never to be written over
    tf1::engine::OptionValues options;  // as given, for the report page
};

namespace {

using namespace tf1::engine;

// Texts leave the interface in malloc blocks because tf1e_free releases them with std::free;
// memory from new would not match. The extra byte takes the terminator along: "abc" fills 4 bytes.
// NULL means that malloc failed.
char* copy_text(const std::string& s) {
    char* out = static_cast<char*>(std::malloc(s.size() + 1));
    if (out) std::memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

// The options object: string values only, as typed on a command line.
OptionValues option_values(const char* text) {
    // A key given twice would be read as its last value without a word.
    std::vector<std::string> keys;
    std::string twice;
    // The parsed object holds one value per key, so a repeat shows only during parsing. Keys of
    // the outermost object come at depth 1; deeper ones are ignored. With {"ts": "1", "ts": "2"}
    // the second key event finds "ts" already in the list and sets twice.
    const nlohmann::json::parser_callback_t note_keys = [&](int depth, nlohmann::json::parse_event_t event,
                                                            nlohmann::json& parsed) {
        if (depth == 1 && event == nlohmann::json::parse_event_t::key && parsed.is_string()) {
            const std::string key = parsed.get<std::string>();
            if (twice.empty() && std::find(keys.begin(), keys.end(), key) != keys.end()) twice = key;
            keys.push_back(key);
        }
        // True keeps the element: the callback watches and filters nothing.
        return true;
    };
    // With exceptions turned off, malformed text yields a discarded value, which is not an object,
    // so broken JSON and a bare array meet the same UsageError below. A NULL text counts as an
    // empty object.
    const nlohmann::json j = nlohmann::json::parse(text ? text : "{}", note_keys, false);
    if (!j.is_object()) throw UsageError("the options must be a JSON object");
    if (!twice.empty()) throw UsageError("option " + twice + " is given twice; give it once", twice);
    OptionValues values;
    for (const auto& [key, value] : j.items()) {
        // {"max-iter": "50"} is taken, {"max-iter": 50} is refused.
        if (!value.is_string()) throw UsageError("option " + key + ": the value must be text");
        // A path would be read only up to the NUL: another file.
        if (value.get<std::string>().find('\0') != std::string::npos)
            throw UsageError("option " + key + ": the value cannot hold a NUL character");
        values[key] = value.get<std::string>();
    }
    return values;
}

// Removes the key while reading it, so the values left over no longer hold it. The fallback stands
// in for a missing key only: a key given with an empty text returns that empty text.
std::string take(OptionValues& values, const char* key, const std::string& fallback) {
    const auto at = values.find(key);
    if (at == values.end()) return fallback;
    // Copied before the erase, which destroys the string that the iterator points to.
    std::string v = at->second;
    values.erase(at);
    return v;
}

// The C interface's number of each status; the switch has no default, so
// that a status added to the solver cannot go without one.
int status_code(FitStatus status) {
    switch (status) {
        case FitStatus::converged: return TF1E_STATUS_CONVERGED;
        case FitStatus::max_iterations: return TF1E_STATUS_MAX_ITERATIONS;
        case FitStatus::max_evaluations: return TF1E_STATUS_MAX_EVALUATIONS;
        case FitStatus::ftol_too_small: return TF1E_STATUS_FTOL_TOO_SMALL;
        case FitStatus::xtol_too_small: return TF1E_STATUS_XTOL_TOO_SMALL;
        case FitStatus::gtol_too_small: return TF1E_STATUS_GTOL_TOO_SMALL;
        case FitStatus::rank_deficient: return TF1E_STATUS_RANK_DEFICIENT;
        case FitStatus::non_finite: return TF1E_STATUS_NON_FINITE;
        case FitStatus::improper_input: return TF1E_STATUS_IMPROPER_INPUT;
        case FitStatus::local_minimum: return TF1E_STATUS_LOCAL_MINIMUM;
        case FitStatus::unstable: return TF1E_STATUS_UNSTABLE;
    }
    // Reached only by a value outside the cases above. TF1E_STATUS_NO_FIT is -1 too, so the number
    // names no status.
    return -1;
}

// tf1e_status_name searches this list, so a status added to status_code must be added here as
// well; otherwise its number would get NULL instead of a name.
constexpr FitStatus kStatuses[] = {FitStatus::converged,      FitStatus::max_iterations, FitStatus::max_evaluations,
                                   FitStatus::ftol_too_small, FitStatus::xtol_too_small, FitStatus::gtol_too_small,
                                   FitStatus::rank_deficient, FitStatus::non_finite,     FitStatus::improper_input,
                                   FitStatus::local_minimum,  FitStatus::unstable};

// The engine's events passed on to the caller's callbacks.
FitEvents events_for(const tf1e_callbacks* callbacks, void* user) {
    // A callback that is NULL leaves its event unset. The lambdas capture the function pointer and
    // user by value, not the callbacks pointer, so they stay usable after that struct is gone.
    FitEvents events;
    if (!callbacks) return events;
    if (callbacks->progress)
        events.progress = [f = callbacks->progress, user](const FitProgress& p) {
            // Filled by position, so the order must match the members of tf1e_progress.
            const tf1e_progress c{p.phase, p.iteration, p.rss, p.evaluations, p.seconds};
            f(&c, user);
        };
    if (callbacks->warning)
        events.warning = [f = callbacks->warning, user](const FitWarning& w) {
            f(static_cast<int>(w.kind), w.message.c_str(), user);
        };
    return events;
}

// Puts a caller's possibly uninitialised struct into the "no error" state, so that its message may
// be passed to tf1e_free after any outcome.
void clear_error(tf1e_error* error) {
    if (!error) return;
    error->code = TF1E_OK;
    error->kind = 0;
    error->option = nullptr;
    error->message = nullptr;
}

// The option's name as the table spells it (a static string), or NULL.
const char* static_option_name(const std::string& name) {
    if (name.empty()) return nullptr;
    // Hands out the table's own pointer, not one into name, which may be gone by the time the
    // caller reads error->option.
    if (const OptionDescription* d = find_option(name)) return d->name;
    // A name the table lacks is compared with these, and the matching literal is returned, again
    // because it outlives the call. Other names give NULL.
    static constexpr const char* kApiOptions[] = {"plugin", "name", "options"};
    for (const char* o : kApiOptions)
        if (name == o) return o;
    return nullptr;
}

// The form for the calls that report only a text. The message is a malloc copy that the caller
// frees; without an error pointer just the code is returned.
int fail(const std::exception& e, char** error) {
    if (error) *error = copy_text(message_of(e));
    return exit_status_of(e);
}

// The structured form: the code is returned and also stored, next to the kind, the option at fault
// and a message the caller must free.
int fail(const std::exception& e, tf1e_error* error) {
    const int code = exit_status_of(e);
    if (error) {
        error->code = code;
        error->kind = static_cast<int>(error_kind_of(e));
        error->option = static_option_name(error_option(e));
        error->message = copy_text(message_of(e));
    }
    return code;
}

// The request as the engine's FitRequest: options from the JSON text, the
// plug-in among them.
FitRequest engine_request(const tf1e_request& r) {
    FitRequest request;
    request.values = option_values(r.options);
    // Taken out of the values, so the options kept with the result do not include the plug-in. A
    // missing key and an empty path end in the same error.
    const std::string plugin_path = take(request.values, "plugin", "");
    if (plugin_path.empty()) throw UsageError("option plugin: the path of the plug-in is required", "plugin");
    request.plugin = platform::native_path(plugin_path);
    request.spelling = OptionSpelling{"", true};
    // The plug-in reads TF1_THREADS at each call; setting it here could
    // overlap another thread's call.
    request.threads_refusal = "option threads: set TF1_THREADS in the environment before the first fit instead "
                              "(os.environ['TF1_THREADS'] = '4'; 0: one per processor)";
    // A file takes precedence: u, y and n are then not looked at, and "name" is not taken out of
    // the values.
    if (r.file) {
        request.files.push_back(r.file);
    } else {
        // Null pointers pass when n is 0; the two assigns then make an empty series.
        if (r.n > 0 && (!r.u || !r.y)) throw UsageError("u and y must not be null");
        FitSeries series;
        series.name = take(request.values, "name", "data");
        series.u.assign(r.u, r.u + r.n);
        series.y.assign(r.y, r.y + r.n);
        request.series = std::move(series);
    }
    // The version must be tested first: a version 1 struct ends at user, so reading more_count or
    // more from it would run past the caller's memory.
    if (r.version >= 2 && r.more_count > 0) {
        if (!r.more) throw UsageError("more records are counted (more_count) but not given (more is null)");
        for (std::size_t i = 0; i < r.more_count; ++i) {
            const tf1e_record& m = r.more[i];
            if (m.file) {
                // Files join the first record's list and series go to joint_series, so the order
                // between a file and a series in more is not kept.
                request.files.push_back(m.file);
                continue;
            }
            if (m.n > 0 && (!m.u || !m.y)) throw UsageError("u and y of record " + std::to_string(i + 2) + " must not be null");
            FitSeries series;
            // The request's own record counts as the first, so more[0] is "record 2". Files count
            // as well: an unnamed series at more[1] after a file is "record 3".
            series.name = m.name ? m.name : "record " + std::to_string(i + 2);
            series.u.assign(m.u, m.u + m.n);
            series.y.assign(m.y, m.y + m.n);
            request.joint_series.push_back(std::move(series));
        }
        // Only looked up, not taken, so "joint" stays among the values for the run. The text must
        // be exactly "true".
        const auto joint = request.values.find("joint");
        if (joint == request.values.end() || joint->second != "true")
            throw UsageError("option joint: more records are fitted only together with the first; give \"joint\": "
                             "\"true\" (or fit each alone)",
                             "joint");
    }
    // The callbacks struct is copied into the lambda, so the request does not depend on the
    // caller's copy. The string argument is ignored: the same callbacks serve whatever it names.
    if (r.callbacks) request.events = [c = *r.callbacks, user = r.user](const std::string&) { return events_for(&c, user); };
    return request;
}

int old_call(const tf1e_request& request, tf1e_result** fit, char** error) {
    // Left uninitialised because tf1e_fit clears it before anything can fail.
    tf1e_error e;
    const int code = tf1e_fit(&request, fit, &e);
    // Ownership of the message passes to the caller, or it is freed here when nobody wants it. On
    // success it is NULL, which also resets *error.
    if (error) *error = e.message;
    else tf1e_free(e.message);
    return code;
}

}  // namespace

extern "C" {

// Turns the request into a FitRequest, runs it and moves the report into a new result. Both
// outputs are reset first, so each error path leaves *fit NULL; exceptions from any step end in
// the one catch, where fail makes the code and message.
int tf1e_fit(const tf1e_request* request, tf1e_result** fit, tf1e_error* error) {
    if (fit) *fit = nullptr;
    clear_error(error);
    try {
        if (!request) throw UsageError("no request given");
        if (request->version != 1 && request->version != TF1E_REQUEST_VERSION)
            throw UsageError("request version " + std::to_string(request->version) + " is not known (this engine: " +
                             std::to_string(TF1E_REQUEST_VERSION) + ")");
        const FitRequest r = engine_request(*request);
        // Owned here until release, so an exception on the way frees it.
        auto result = std::make_unique<tf1e_result>();
        std::exception_ptr failure;
        // The callback only stores the report and the exception; the exception is rethrown after
        // run_fits has returned, not through it.
        const FitRun run = run_fits(r, [&](std::size_t, FitReport* report, const std::exception_ptr& e, const RunOutputs&) {
            if (report) result->report = std::move(*report);
            failure = e;
        });
        if (failure) std::rethrow_exception(failure);
        result->inputs = run.inputs;
        result->options = r.values;
        // A withheld result changes only the code: the fit is still handed over, with its report.
        const int status = result->report.withholding.withheld ? kNotConverged : kSuccess;
        // Without a place to put it, the result is deleted on return and the caller gets the
        // status alone.
        if (fit) *fit = result.release();
        return status;
    } catch (const std::exception& e) {
        return fail(e, error);
    }
}

int tf1e_fit_series(const char* options, const double* u, const double* y, size_t n, tf1e_result** fit, char** error) {
    return tf1e_fit_series_ex(options, u, y, n, nullptr, nullptr, fit, error);
}

int tf1e_fit_series_ex(const char* options, const double* u, const double* y, size_t n,
                       const tf1e_callbacks* callbacks, void* user, tf1e_result** fit, char** error) {
    tf1e_request request{TF1E_REQUEST_VERSION, options, nullptr, u, y, n, callbacks, user, nullptr, 0};
    return old_call(request, fit, error);
}

int tf1e_fit_file(const char* options, const char* path, const tf1e_callbacks* callbacks, void* user, tf1e_result** fit,
                  char** error) {
    // Must be caught here: a NULL file in the request means a series, so tf1e_fit would go on with
    // an empty one instead of reporting the missing path.
    if (!path) {
        if (fit) *fit = nullptr;
        if (error) *error = copy_text("no data file given");
        return kUsageOrInput;
    }
    tf1e_request request{TF1E_REQUEST_VERSION, options, path, nullptr, nullptr, 0, callbacks, user, nullptr, 0};
    return old_call(request, fit, error);
}

char* tf1e_option_table(void) { return copy_text(option_table_json().dump()); }

int tf1e_fit_status(const tf1e_result* fit) { return fit ? status_code(fit->report.outcome.status) : TF1E_STATUS_NO_FIT; }

const char* tf1e_status_name(int status) {
    // Searches by number through status_code, so numbers and names cannot drift apart.
    for (const FitStatus s : kStatuses)
        if (status_code(s) == status) return status_word(s);
    return nullptr;
}

// No exception leaves the interface: a text that cannot be made is NULL.
char* tf1e_fit_json(const tf1e_result* fit) {
    if (!fit) return nullptr;
    try {
        // dump throws on text that is not valid UTF-8; the catch turns that into NULL.
        return copy_text(json_report(fit->report).dump());
    } catch (const std::exception&) {
        return nullptr;
    }
}

char* tf1e_fit_text(const tf1e_result* fit) {
    if (!fit) return nullptr;
    try {
        return copy_text(text_report(fit->report));
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Callers size the buffers for tf1e_fit_samples by this; both go by the length of data.u.
size_t tf1e_fit_size(const tf1e_result* fit) { return fit ? fit->report.data.u.size() : 0; }

void tf1e_fit_samples(const tf1e_result* fit, double* model_output, double* residual) {
    if (!fit) return;
    const FitReport& r = fit->report;
    for (std::size_t i = 0; i < r.data.u.size(); ++i) {
        if (model_output) model_output[i] = r.model_output[i];
        if (residual) residual[i] = r.outcome.residual[i];
    }
}

int tf1e_fit_write(const tf1e_result* fit, const char* kind, const char* path, char** error) {
    if (error) *error = nullptr;
    try {
        if (!fit) throw UsageError("no fit to write (the fit is NULL: the call that made it failed)");
        // A NULL kind becomes an empty text and is refused below as unknown.
        const std::string k = kind ? kind : "";
        if (!path) throw UsageError("no path given");
        if (k != "save" && k != "plot" && k != "report")
            throw UsageError("unknown kind of output '" + k + "' (save, plot, report)");
        // Built from the planned output and the files the fit read before any contents are made;
        // if it throws, no write is reached.
        const RunOutputs checked({{k, path}}, fit->inputs);
        if (k == "save") checked.write(path, sample_table_csv(fit->report));
        else if (k == "plot") checked.write(path, plot_svg(fit->report));
        else checked.write(path, report_html(fit->report, {utc_timestamp(), fit->options}));
        return kSuccess;
    } catch (const std::exception& e) {
        return fail(e, error);
    }
}

void tf1e_fit_free(tf1e_result* fit) { delete fit; }

// Pairs with the malloc in copy_text; a fit goes to tf1e_fit_free instead.
void tf1e_free(char* text) { std::free(text); }

const char* tf1e_version(void) { return TF1_VERSION; }

}  // extern "C"
