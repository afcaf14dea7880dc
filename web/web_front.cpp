// The page's front over the engine, compiled to WebAssembly: what `tf1 fit
// FILE --json --save CSV --report HTML` does for one file, with the files in
// emscripten's in-memory file system and the outcome handed back as JSON.
// The page's worker (web/worker.js) writes the uploaded files there, calls
// tf1w_fit and reads the outputs back.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/errors.h"
#include "fit/fit_events.h"
#include "fit/fit_run.h"
#include "io/csv_table.h"
#include "io/dataset.h"
#include "io/output_paths.h"
#include "report/outputs.h"
#include "options/fit_options.h"
#include "options/option_table.h"
#include "report/report.h"
#include "report/report_html.h"
#include "tf1_version.h"

// To the worker, which posts it to the page: the fit runs in the worker's
// only thread, so the page hears of it while it runs.
EM_JS(void, post_progress, (const char* phase, int iteration, double rss, int evaluations, double seconds, int total), {
    if (Module.onProgress)
        Module.onProgress({phase : UTF8ToString(phase), iteration, rss, evaluations, seconds, total});
});

// A warning the command prints as it comes (that the fit will take long),
// to the page at once.
EM_JS(void, post_warning, (const char* text), {
    if (Module.onWarning) Module.onWarning(UTF8ToString(text));
});

namespace tf1::engine {
namespace {

// The page names its fields after the command's options, so its messages
// spell them as the command does.
const OptionSpelling kDashes{"--"};

char* copy_text(const std::string& s) {
    char* out = static_cast<char*>(std::malloc(s.size() + 1));
    if (out) std::memcpy(out, s.c_str(), s.size() + 1);
    return out;
}

std::string text_of(const nlohmann::json& request, const char* key) {
    const auto at = request.find(key);
    return at != request.end() && at->is_string() ? at->get<std::string>() : std::string();
}

// The request's "options" that are texts: all of them, or only those named.
OptionValues request_options(const nlohmann::json& request, std::initializer_list<const char*> only = {}) {
    OptionValues values;
    const auto o = request.find("options");
    if (o == request.end() || !o->is_object()) return values;
    for (const auto& item : o->items()) {
        const std::string& name = item.key();
        const bool wanted = only.size() == 0 || std::find(only.begin(), only.end(), name) != only.end();
        if (wanted && item.value().is_string()) values[name] = item.value().get<std::string>();
    }
    return values;
}

// request: {"file": path, "more_files": [path, ...] (with --joint), "options": {name: text},
// "json": path, "save": path, "report": path}.
nlohmann::json fit(const nlohmann::json& request) {
    FitRequest r;
    r.values = request_options(request);
    r.files.push_back(text_of(request, "file"));
    if (const auto more = request.find("more_files"); more != request.end() && more->is_array())
        for (const auto& f : *more)
            if (f.is_string()) r.files.push_back(f.get<std::string>());
    // One page shows one fit: several files are one joint fit.
    if (r.files.size() > 1 && !r.values.count("joint"))
        throw UsageError("several data files are fitted together only with --joint: tick it, or choose one file",
                         "joint");
    r.spelling = kDashes;
    // The module has one thread: the page cannot share a call among more.
    r.threads_refusal = "--threads: the page fits in one thread; leave it empty";
    // The outputs are checked against the inputs before the fit, as the
    // command checks them.
    const std::string json_path = text_of(request, "json"), save = text_of(request, "save"),
                      report = text_of(request, "report");
    r.outputs = {{"--json", json_path}, {"--save", save}, {"--report", report}};
    r.events = [](const std::string&) {
        FitEvents events;
        events.progress = [](const FitProgress& p) {
            post_progress(p.phase, p.iteration, p.rss, p.evaluations, p.seconds, p.total);
        };
        // As the command: a reflected start is said in the report's start line.
        events.warning = [](const FitWarning& w) {
            if (w.kind == WarningKind::long_fit) post_warning(w.message.c_str());
        };
        return events;
    };

    std::exception_ptr failure;
    nlohmann::json answer;
    run_fits(r, [&](std::size_t, const FitReport* fitted, const std::exception_ptr& error, const RunOutputs& outputs) {
        failure = error;
        if (!fitted) return;
        outputs.write(json_path, json_report(*fitted).dump() + "\n");
        outputs.write(save, sample_table_csv(*fitted));
        outputs.write(report, report_html(*fitted, {utc_timestamp(), r.values}));
        answer = {{"status", fitted->outcome.converged ? kSuccess : kNotConverged}};
    });
    if (failure) std::rethrow_exception(failure);
    return answer;
}

// A failure as the page places it: {"status", "message", "kind", and
// "option" (the option's name) or "file" (the data file's path) when it is
// about one}.
nlohmann::json failure(const std::exception& e) {
    static constexpr const char* kKinds[] = {"", "usage", "input", "output", "plugin", "other"};
    nlohmann::json answer = {{"status", exit_status_of(e)}, {"message", message_of(e)},
                             {"kind", kKinds[static_cast<int>(error_kind_of(e))]}};
    if (const std::string option = error_option(e); !option.empty()) answer["option"] = option;
    if (const std::string file = error_file(e); !file.empty()) answer["file"] = file;
    return answer;
}

// The answer to a request in JSON text: answer_of's, or failure()'s when
// the request cannot be parsed or answer_of throws.
template <class AnswerOf>
char* answer_to(const char* request, AnswerOf answer_of) {
    nlohmann::json answer;
    try {
        answer = answer_of(nlohmann::json::parse(request ? request : "{}"));
    } catch (const std::exception& e) {
        answer = failure(e);
    }
    return copy_text(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace
}  // namespace tf1::engine

extern "C" {

// The options a fit takes, the engine's table (option_table.h):
// {"version", "options": [{"name", "kind", "value", "default", "words", "help", ...}]}.
EMSCRIPTEN_KEEPALIVE char* tf1w_option_table() {
    nlohmann::json table = nlohmann::json::array();
    for (nlohmann::json& option : tf1::engine::option_table_json())
        if (option["name"] != "threads") table.push_back(std::move(option));  // the module has one thread
    return tf1::engine::copy_text(nlohmann::json{{"version", TF1_VERSION}, {"options", table}}.dump());
}

// One fit: {"status": 0 or 1} once the outputs are written, else
// {"status": 2 or 3, "message": the command's message without "tf1: ",
// "kind", "option" or "file"} (failure()).
EMSCRIPTEN_KEEPALIVE char* tf1w_fit(const char* request) {
    return tf1::engine::answer_to(request, tf1::engine::fit);
}

// The columns of a data file as the fit will read them (with the request's
// --decimal-comma): {"columns": [{"name": header name}, ...] (no names
// without a header)}, and the record as the fit will take it (the request's
// --u, --y and --time, else the engine's rule): {"record": {"u", "y", "time"
// (or absent), "u_column", "y_column", "how", "samples", "step"}}, at most
// about 2000 points of each; where the rule picks no columns, "record_message"
// says why.  A file that cannot be read: {"status": 2, "message"}.
EMSCRIPTEN_KEEPALIVE char* tf1w_columns(const char* request) {
    using namespace tf1::engine;
    return answer_to(request, [](const nlohmann::json& r) {
        const FitOptions options = read_fit_options(request_options(r, {"decimal-comma", "u", "y", "time"}), kDashes);
        const std::string file = text_of(r, "file");
        const TableLayout layout = table_layout(read_text_file(file, options.columns.reading), file, options.columns.reading);
        nlohmann::json columns = nlohmann::json::array();
        for (std::size_t c = 0; c < layout.width; ++c)
            columns.push_back(c < layout.header.size() ? nlohmann::json{{"name", layout.header[c]}}
                                                        : nlohmann::json::object());
        nlohmann::json answer = {{"columns", columns}};
        try {
            const DataSet d = load_data_set(file, options.columns, Centering::none);
            const std::size_t n = d.u.size(), step = n > 2000 ? (n + 1999) / 2000 : 1;
            // A missing y is NaN, which JSON writes as null.
            nlohmann::json u = nlohmann::json::array(), y = nlohmann::json::array(), t = nlohmann::json::array();
            for (std::size_t k = 0; k < n; k += step) {
                u.push_back(d.u[k]);
                y.push_back(d.y[k]);
                if (d.time_values.size() == n) t.push_back(d.time_values[k]);
            }
            nlohmann::json record{{"u", u}, {"y", y}, {"u_column", d.u_column}, {"y_column", d.y_column},
                                  {"u_header", d.u_used.header}, {"y_header", d.y_used.header},
                                  {"u_unit", d.u_used.unit}, {"y_unit", d.y_used.unit},
                                  {"how", d.columns_how}, {"samples", n}, {"step", step}};
            if (!t.empty()) record["time"] = t;
            answer["record"] = record;
        } catch (const std::exception& e) {
            answer["record_message"] = e.what();
        }
        return answer;
    });
}

// Before an upload is read into the module: {"name", "size", "options"} ->
// {"status": 0}, or {"status": 2, "message"} for a file too large for the
// memory limit (the request's --max-memory, else half of what the module's
// heap may grow to), in the command's words.
EMSCRIPTEN_KEEPALIVE char* tf1w_size_check(const char* request) {
    using namespace tf1::engine;
    return answer_to(request, [](const nlohmann::json& r) {
        const FitOptions options = read_fit_options(request_options(r, {"max-memory"}), kDashes);
        const std::string refusal =
            file_size_refusal(text_of(r, "name"), r.value("size", std::uint64_t{0}), options.columns.reading);
        return refusal.empty() ? nlohmann::json{{"status", kSuccess}}
                               : nlohmann::json{{"status", kUsageOrInput}, {"message", refusal}, {"kind", "input"},
                                                {"file", text_of(r, "name")}};
    });
}

EMSCRIPTEN_KEEPALIVE void tf1w_free(char* text) { std::free(text); }

}  // extern "C"
