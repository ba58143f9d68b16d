#pragma once

#include <QString>

// The independent variable "frequency" of spectra of bundles. So far its class-wide default name,
// which the application sets through the repository.
class ZFrequencyMeasurement {
public:
    static void SetDefaultName(const QString &name);
    static QString GetDefaultName();
};
