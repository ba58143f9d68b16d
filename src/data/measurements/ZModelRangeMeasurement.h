#pragma once

#include <QString>

// The evenly spaced values a model is evaluated over. So far its class-wide default name of the
// range data set, which the application sets through the repository.
class ZModelRangeMeasurement {
public:
    static void SetRangeDataSetDefaultName(const QString &name);
    static QString GetRangeDataSetDefaultName();
};
