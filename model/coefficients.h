// The model's coefficients and its two parameter forms.
#pragma once

namespace tf1::model {

// (b0 + b1 q^-1) / (1 + a1 q^-1); b1 is +0.0 in the two-parameter form.
struct Coefficients {
    double b0;
    double b1;
    double a1;
};

enum class Form { two_parameter, three_parameter };

}  // namespace tf1::model
