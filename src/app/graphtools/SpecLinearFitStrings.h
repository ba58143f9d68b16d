#pragma once

// String-table numbers of the linear fit and its annotation box.
namespace SpecLinearFitStrings {
constexpr unsigned kErrorTitle = 11091;          // "Prismalytica Error"
constexpr unsigned kEqualSign = 11104;           // "="
constexpr unsigned kMseAbbreviation = 11105;     // "MSE"
constexpr unsigned kRmseAbbreviation = 11106;    // "RMSE"
constexpr unsigned kTitleFormat = 11107;         // "%1 Fit"
constexpr unsigned kParameterNameFormat = 11108; // "{%1}"
constexpr unsigned kUncertaintyFormat = 11109;   // "± %1"
constexpr unsigned kCorrelationSymbol = 11110;   // "r"
constexpr unsigned kLinearName = 11125;          // "Linear"
constexpr unsigned kInvalidInput = 11126;        // "Not enough selected points."
constexpr unsigned kEquationFormat = 11129;      // "m%1+b"
constexpr unsigned kSlopeSymbol = 11130;         // "m"
constexpr unsigned kInterceptSymbol = 11131;     // "b"
} // namespace SpecLinearFitStrings
