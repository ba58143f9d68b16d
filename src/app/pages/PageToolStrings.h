/*
 * Names the string-table numbers that the page tools pass to PageToolServices::LoadString, which
 * looks up the text.
 */
#pragma once

// String-table numbers of the page tools' texts.
namespace PageToolStrings {
// The unsigned base type matches LoadString's parameter, so a constant is passed without a cast.
// The numbers have gaps, so a new entry needs its explicit value.
enum : unsigned {
    // In this format and in the sample rate and wavelength ones, %1 takes the number and %2 the
    // unit. A translation may swap the markers but has to keep both.
    ValueUnitFormat = 10012,           // "%1 %2"
    SampleRateFormat = 10013,          // "%1 %2"
    WarningTitle = 10025,              // "Experiment Warning"
    ConcentrationLongName = 11007,
    AbsorbanceDisplayName = 11011,
    ToolsCaption = 11040,              // "Tools"
    LightSourceNameLabel = 11041,
    SolutionNameLabel = 11042,
    AnalysisWavelengthLabel = 11043,
    AnalysisWavelengthHint = 11044,
    IntegrationTimeLabel = 11045,
    AutoSetButton = 11046,
    AutoSetTooltip = 11047,
    ScansToAverageLabel = 11049,
    SmoothingLabel = 11050,
    SampleRateLabel = 11051,
    SampleRateTooltip = 11052,
    DecreaseButton = 11053,            // "-"
    DecreaseRateTooltip = 11054,
    IncreaseButton = 11055,            // "+"
    IncreaseRateTooltip = 11056,
    BandwidthLabel = 11057,
    SlopeInterceptTitleFormat = 11058, // "%1 vs. %2"
    SlopeLabel = 11059,
    InterceptLabel = 11060,
    ConcentrationAnalyzedLabel = 11061,
    FluorescenceGreenAxisName = 11067,
    FluorescenceVioletAxisName = 11068,
    WavelengthAndUnitFormat = 11088,   // "%1 %2"
    VerifyWavelengthChange = 11096,
    DefaultSlopeInterceptHint = 11123,
    VerifySmoothingChange1 = 11149,
    VerifySmoothingChange2 = 11150,
    VerifySmoothingChange3 = 11151,
    LockSmoothingTooltip = 11152,
    UnlockSmoothingTooltip = 11153
};
}  // namespace PageToolStrings
