// The fitted model and its PI settings as something to paste elsewhere:
// code for scipy.signal and for Octave's control package, the difference
// equation, and the PI block's parallel and ideal forms with their units.
// Built once from the result; `tf1 export` prints it and the JSON carries
// it as "export".  Every number is written with 17 significant digits, so
// that it reads back as the same double.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "fit/fit_job.h"

namespace tf1::engine {

struct SignalNames {
    std::string name, unit;  // name: the file's header, or "u" / "y"; unit: empty without one
};

struct PiExport {
    double kc = 0, ti = 0, ts = 0;
    double kp = 0, ki = 0;  // parallel form: Kp = Kc, Ki = Kc / Ti
    std::string kc_unit, ki_unit;
    std::vector<double> numerator, denominator;  // C(z) at Ts, as the loop was checked
    std::string difference_equation, scipy, octave;
};

struct ModelExport {
    SignalNames input, output;
    std::string gain_unit;
    // G(z) = (b0 z + b1) / (z^(d+1) + a1 z^d): the delay as trailing zeros of the denominator.
    std::vector<double> numerator, denominator;
    double ts = 1;  // seconds; 1 sample without a sample time
    bool ts_known = false;
    std::size_t delay = 0;
    std::string difference_equation, scipy, octave;
    // A withheld fit still exports its model, marked so wherever it goes.
    bool withheld = false;
    std::string withheld_reason;
    std::optional<PiExport> pi;
    std::string pi_reason;  // why there is no PI export: withheld with its reason, or none
    bool pi_withheld = false;
    std::vector<double> step_response;  // the engine's, the delay's leading zeros included
};

ModelExport build_export(const FitReport& report);
nlohmann::json export_json(const ModelExport& e);
std::string export_text(const ModelExport& e);

// A double as the shortest form that reads back as itself within 17 digits.
std::string exact_number(double x);

}  // namespace tf1::engine
