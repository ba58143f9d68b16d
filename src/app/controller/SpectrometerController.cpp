#include "app/controller/SpectrometerController.h"

#include "base/core/ZExperimentUIDManager.h"
#include "data/core/IDataParameterControl.h"

#include <QDebug>

QString SpectrometerController::GetRunParameterName(RunParameter parameter) {
    static const char *const names[RunParameterCount] = {
        "SpecMeasType", "SpecRunType",   "SpecRunNum",  "SolnRunNum", "ConcRunNum",  "ConcGroupNum", "Wavelength",
        "WavelengthStr", "IntegrationTime", "NumScansAvg", "SmoothAmt", "SGSmoothing", "SGSmoothLock", "Bandwidth"};
    return parameter >= 0 && parameter < RunParameterCount ? QString::fromLatin1(names[parameter]) : QString();
}

bool SpectrometerController::SetUpRunParameters() {
    ZData::IDataParameterControl *control = ZData::RunParameterControl();
    if (!control) {
        qWarning() << "SpectrometerController::SetUpRunParameters: no run parameter manager";
        return false;
    }
    bool all = true;
    for (int i = 0; i < RunParameterCount; ++i) {
        const auto parameter = RunParameter(i);
        mRunParameterIDs[i] = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
        if (control->AddRunParameter(mRunParameterIDs[i], GetRunParameterName(parameter),
                                     ZData::DataParameter::Attribute::SavedAsValue) != 0) {
            qWarning() << "SpectrometerController::SetUpRunParameters: cannot add" << GetRunParameterName(parameter);
            all = false;
        }
    }
    return all;
}
