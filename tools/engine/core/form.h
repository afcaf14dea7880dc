// The model's two forms and their vocabulary: parameter count, names and
// how the reports call them.  Everything that speaks of a form asks here.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tf1::engine {

enum class Form { two_parameter = 2, three_parameter = 3 };

inline int parameter_count(Form form) { return static_cast<int>(form); }

// "b0", "a1" or "b0", "b1", "a1": the order of the parameter vector.
inline std::span<const char* const> parameter_names(Form form) {
    static constexpr const char* two[] = {"b0", "a1"};
    static constexpr const char* three[] = {"b0", "b1", "a1"};
    if (form == Form::two_parameter) return two;
    return three;
}

// "two-parameter form" or "three-parameter form".
inline const char* form_name(Form form) {
    return form == Form::two_parameter ? "two-parameter form" : "three-parameter form";
}

// How a starting point or parameter list is written: "b0,a1" or "b0,b1,a1".
inline const char* parameter_list_name(Form form) { return form == Form::two_parameter ? "b0,a1" : "b0,b1,a1"; }

// The form with `count` parameters, if there is one.
inline std::optional<Form> form_with_count(long long count) {
    if (count == 2) return Form::two_parameter;
    if (count == 3) return Form::three_parameter;
    return std::nullopt;
}

// b1 of a parameter vector: +0.0 in the two-parameter form.
inline double b1_of(Form form, std::span<const double> params) {
    return form == Form::three_parameter ? params[1] : 0.0;
}

}  // namespace tf1::engine
