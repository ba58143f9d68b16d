#pragma once

#include <QString>

// Data the user types into a table. So far its class-wide format of run names, which the
// application sets through the repository.
class ZUserEnteredDataMeasurement {
public:
    static void SetDefaultRunFormatString(const QString &format);
    static QString GetDefaultRunFormatString();
};
