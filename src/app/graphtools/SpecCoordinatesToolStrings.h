#pragma once

// String-table numbers of the coordinates tool's texts.
namespace SpecCoordinatesToolStrings {
constexpr unsigned kWavelengthSymbol = 11004;        // "λ"
constexpr unsigned kTimeSymbol = 11005;              // "t"
constexpr unsigned kConcentrationSymbol = 11009;     // "C"
constexpr unsigned kCompactFormat = 11084;           // "%1 %2, %3 %4"
constexpr unsigned kFluorescenceSymbol = 11132;      // "F"
constexpr unsigned kSymbolFormat = 11135;            // "%1:"
constexpr unsigned kValueFormat = 11136;             // "%1: %2 %3"
constexpr unsigned kInvalidValue = 11137;            // "---"
constexpr unsigned kEnterWavelengthPrompt = 11138;   // "Enter Wavelength"
constexpr unsigned kDragHint = 11283;                // "Drag ▢ onto a curve"
} // namespace SpecCoordinatesToolStrings
