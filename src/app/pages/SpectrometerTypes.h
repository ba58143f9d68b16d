#pragma once

#include "data/core/ZRunNumber.h"

// The vocabulary of the page layer: page, tab and measurement kinds, the tool masks and the
// mappings between tabs and measurements. Passed as plain ints in signals, slots and documents.
namespace SpectrometerTypes {

namespace PageType {
enum Enum { AnalyzeLightPage = 0, AnalyzeSolutionPage = 1, ConcentrationPage = 2, TimePage = 3 };
}

namespace TabType {
enum Enum { AbsorbanceTransmittanceTab = 0, Fluorescence405Tab = 1, Fluorescence500Tab = 2, LightTab = 3 };
}

enum MeasurementType {
    IntensityMeasurement = 0,
    AbsorbanceMeasurement = 1,
    TransmittanceMeasurement = 2,
    Fluorescence405Measurement = 3,
    Fluorescence500Measurement = 4,
    TimeIntensityMeasurement = 5,
    TimeAbsorbanceMeasurement = 6,
    TimeTransmittanceMeasurement = 7,
    TimeFluorescence405Measurement = 8,
    TimeFluorescence500Measurement = 9
};

// Controls of the display tool bar; bit n of a DisplayToolsMask shows control n (bits 0 and 2 are
// the pages' own and have no control).
enum DisplayToolsType {
    RunPickerDisplayTool = 1,
    CalibrateDisplayTool = 3,
    ScaleToFitDisplayTool = 4,
    CoordinatesDisplayTool = 5,
    AnnotationDisplayTool = 6,
    LinearFitDisplayTool = 7,
    ComparisonDisplayTool = 8,
    ColorSpectrumDisplayTool = 9,
    DualAxesDisplayTool = 10,
    ReferenceSpectraDisplayTool = 11,
    SelectionDisplayTool = 12,
    LiveScanDisplayTool = 13,
    MonitorDisplayTool = 14
};

// The index of the reference-spectra tool's entry: 0 none, 1 to 9 the stored spectra.
using ReferenceSpectrumType = int;

// Which page tools a page owns, saves, opens and applies to the spectrometer. 0x40 is unused.
namespace PageToolsMask {
enum Enum {
    RunName = 0x1,
    AnalysisWavelength = 0x2,
    IntegrationTime = 0x4,
    ScansToAverage = 0x8,
    Smoothing = 0x10,
    SavitzkyGolaySmoothing = 0x20,
    SampleRate = 0x80,
    Bandwidth = 0x100,
    LineFit = 0x200
};
}

// Run numbers of a run recorded on the Analyze Solution page and of a concentration run.
using SolutionRunNumber = ZData::ZRunNumber;
using ConcentrationRunNumber = ZData::ZRunNumber;
// Where a solution run's slope and intercept came from: -1 a new record, 0 the concentration fit.
using SlopeInterceptSource = int;

bool IsFluorescenceTab(int tab);
// Tabs 0 to 2 only; type is left alone otherwise.
bool GetMeasurementTypeForTab(int tab, bool timeRun, MeasurementType &type);
// Kinds 1 to 4 and 6 to 9 only; tab is left alone otherwise.
bool GetTabForMeasurementType(MeasurementType type, int &tab);
// A page and tab read from a document; copied out only when they belong together.
bool ValidatePageAndTab(int page, int tab, int &outPage, int &outTab);

}  // namespace SpectrometerTypes
