/*
 * Translates between page tabs and measurement kinds and checks that a page and a tab belong
 * together. Outputs are written only on success, so a caller's preset value survives a refusal.
 */
#include "app/pages/SpectrometerTypes.h"

namespace SpectrometerTypes {

bool IsFluorescenceTab(int tab) {
    return tab == TabType::Fluorescence405Tab || tab == TabType::Fluorescence500Tab;
}

// Tab 0 yields an absorbance kind, never transmittance, so going from TransmittanceMeasurement to
// its tab and back ends at AbsorbanceMeasurement.
bool GetMeasurementTypeForTab(int tab, bool timeRun, MeasurementType &type) {
    switch (tab) {
    case TabType::AbsorbanceTransmittanceTab:
        type = timeRun ? TimeAbsorbanceMeasurement : AbsorbanceMeasurement;
        return true;
    case TabType::Fluorescence405Tab:
        type = timeRun ? TimeFluorescence405Measurement : Fluorescence405Measurement;
        return true;
    case TabType::Fluorescence500Tab:
        type = timeRun ? TimeFluorescence500Measurement : Fluorescence500Measurement;
        return true;
    default:
        return false;
    }
}

bool GetTabForMeasurementType(MeasurementType type, int &tab) {
    switch (type) {
    case AbsorbanceMeasurement:
    case TransmittanceMeasurement:
    case TimeAbsorbanceMeasurement:
    case TimeTransmittanceMeasurement:
        tab = TabType::AbsorbanceTransmittanceTab;
        return true;
    case Fluorescence405Measurement:
    case TimeFluorescence405Measurement:
        tab = TabType::Fluorescence405Tab;
        return true;
    case Fluorescence500Measurement:
    case TimeFluorescence500Measurement:
        tab = TabType::Fluorescence500Tab;
        return true;
    // Refused even though LightTab exists, so callers must check the result before using tab.
    case IntensityMeasurement:
    case TimeIntensityMeasurement:
        return false;
    }
    return false;  // a value read from outside the enumeration
}

// Page 0 goes with tab 3 alone, pages 1 to 3 with tabs 0 to 2: (2, 1) passes, (0, 0) and (1, 3)
// are refused.
bool ValidatePageAndTab(int page, int tab, int &outPage, int &outTab) {
    const bool solutionPage = page >= PageType::AnalyzeSolutionPage && page <= PageType::TimePage;
    const bool valid = solutionPage ? tab >= 0 && tab <= TabType::Fluorescence500Tab
                                    : page == PageType::AnalyzeLightPage && tab == TabType::LightTab;
    if (valid) {
        outPage = page;
        outTab = tab;
    }
    return valid;
}

}  // namespace SpectrometerTypes
