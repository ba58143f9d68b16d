#pragma once

#include "base/core/ExperimentUID.h"

#include <QString>

#include <array>

// Runs recording and calibration for each page. So far it holds the application's own run
// parameters: what each run records of the page's settings, streamed into the document as values.
// GUI thread.
class SpectrometerController {
public:
    enum RunParameter {
        SpecMeasType,
        SpecRunType,
        SpecRunNum,
        SolnRunNum,
        ConcRunNum,
        ConcGroupNum,
        Wavelength,
        WavelengthStr,
        IntegrationTime,
        NumScansAvg,
        SmoothAmt,
        SGSmoothing,
        SGSmoothLock,
        Bandwidth,
        RunParameterCount
    };

    // Adds the application's parameters to the run parameter manager, each under a new id and
    // saved as a value; false when the manager is not started or refuses one.
    bool SetUpRunParameters();
    ExperimentUID GetRunParameterID(RunParameter parameter) const { return mRunParameterIDs[parameter]; }
    static QString GetRunParameterName(RunParameter parameter);

private:
    std::array<ExperimentUID, RunParameterCount> mRunParameterIDs{};
};
