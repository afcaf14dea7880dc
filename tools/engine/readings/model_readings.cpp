#include "readings/model_readings.h"

namespace tf1::engine {

ModelReadings read_model(Form form, const std::vector<double>& params, const Covariances& covariances,
                         const ReadingConditions& at) {
    ModelReadings m;
    const double t = at.t_quantile;
    m.derived = derived_quantities(form, params, covariances, at.sample_time);
    m.derived.pole = with_intervals(m.derived.pole, t);
    m.derived.dc_gain = with_intervals(m.derived.dc_gain, t);
    if (m.derived.time_constant) m.derived.time_constant = with_intervals(*m.derived.time_constant, t);
    if (!at.sample_time) return m;

    // A decimated record's dead time, read off the coarse model as held, is
    // short by the filter's shift (zero without decimation).
    m.fopdt = fopdt_equivalent(form, params, covariances, *at.sample_time, at.delay, t, at.dead_time_shift);
    if (!m.fopdt->model) {
        m.pi = PiTuning{};
        m.pi->reason = "no first-order-plus-dead-time equivalent to tune for (see above)";
        return m;
    }
    Fopdt& f = *m.fopdt->model;
    f.gain = with_intervals(f.gain, t);
    f.time_constant = with_intervals(f.time_constant, t);
    f.dead_time = with_intervals(f.dead_time, t);
    m.pi = simc_pi(*f.gain.value, *f.time_constant.value, *f.dead_time.value,
                   at.control_sample_time.value_or(*at.sample_time), at.tau_c);
    if (m.pi->settings) propagate_spreads(*m.pi->settings, f, form, covariances);
    return m;
}

}  // namespace tf1::engine
