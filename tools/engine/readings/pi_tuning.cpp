#include "readings/pi_tuning.h"

#include <algorithm>
#include <cmath>

namespace tf1::engine {

PiTuning simc_pi(double gain, double time_constant, double dead_time, std::optional<double> tau_c) {
    PiTuning t;
    if (!tau_c && !(dead_time > 0)) {
        t.reason = "the dead time is not positive, so the default tau_c = theta would ask for an infinitely fast "
                   "loop: give the closed-loop time constant with --tau-c SECONDS";
        return t;
    }
    PiSettings s;
    s.tau_c_default = !tau_c;
    s.tau_c = tau_c ? *tau_c : dead_time;
    const double sum = s.tau_c + dead_time;
    if (!(sum > 0)) {
        t.reason = "tau_c + theta is not positive: choose a larger --tau-c";
        return t;
    }
    s.kc = time_constant / (gain * sum);
    s.ti = std::min(time_constant, 4 * sum);
    if (!std::isfinite(s.kc) || !std::isfinite(s.ti)) {
        t.reason = "the settings are not finite";
        return t;
    }
    t.settings = s;
    return t;
}

}  // namespace tf1::engine
