// Numbers of a fit's report that have no finite value, and why: the text
// report prints the reason in the number's place, the JSON report writes
// null and the reason beside it as "<name>_reason".
#pragma once

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tf1::engine {

struct FitReport;

// JSON name of the number (e.g. "aic", "stderr", "covariance") -> reason.
using NumberReasons = std::map<std::string, std::string>;

// x * 2^exponent in decimal, e.g. "1.23e+568", for any x and exponent.
std::string decimal_approx(double x, int exponent);

// "about 1.23e+568, beyond the range of doubles" (or "below" for an underflow):
// x * 2^exponent, which a double cannot hold.
std::string beyond_doubles(double x, int exponent);

// Reasons for the numbers of the report that are still unexplained.
void explain_numbers(const FitReport& report, NumberReasons& reasons);

// The reason for `name`, or a plain "not finite".
std::string reason_for(const NumberReasons& reasons, const std::string& name);

// j[name] = x when x is finite; else j[name] = null and j[name + "_reason"].
void put_number(nlohmann::json& j, const std::string& name, std::optional<double> x, const NumberReasons& reasons);

// A p by p row-major matrix as rows, with nulls and "<name>_reason" as above.
void put_matrix(nlohmann::json& j, const std::string& name, const std::vector<double>& values, std::size_t p,
                const NumberReasons& reasons);

// The reasons whose names start with `prefix`, named without it (for a nested object).
NumberReasons prefixed(const NumberReasons& reasons, const std::string& prefix);

// The formatted x when finite, else the reason for `name`.
std::string shown(const std::string& formatted, double x, const NumberReasons& reasons, const std::string& name);

}  // namespace tf1::engine
