// Which rule gives the PI settings the reports advise, and the lambda rule's
// closed-loop time constant: chosen by options (--pi-rule, --imc-lambda), read
// by the tuning in readings/.
#pragma once

#include <optional>
#include <string_view>

namespace tf1::engine {

enum class PiRule { simc, lambda, amigo };

struct PiRuleChoice {
    PiRule rule = PiRule::simc;
    std::optional<double> lambda;  // seconds; none: the lambda rule's default
};

// The option's words, and the names the reports print.
inline constexpr std::string_view pi_rule_word(PiRule r) {
    return r == PiRule::simc ? "simc" : r == PiRule::lambda ? "lambda" : "amigo";
}
inline constexpr std::string_view pi_rule_name(PiRule r) {
    return r == PiRule::simc ? "SIMC" : r == PiRule::lambda ? "lambda" : "AMIGO";
}

}  // namespace tf1::engine
