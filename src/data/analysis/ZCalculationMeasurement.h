#pragma once

#include <QString>

// A measurement computed from other repository data. So far its class-wide default names of the
// model and set data sets, which the application sets through the repository.
class ZCalculationMeasurement {
public:
    static void SetModelDataSetDefaultName(const QString &name);
    static void SetSetDataSetDefaultName(const QString &name);
    static QString GetModelDataSetDefaultName();
    static QString GetSetDataSetDefaultName();
};
