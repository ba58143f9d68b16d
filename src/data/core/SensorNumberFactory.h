#pragma once

#include <QString>
#include <QStringList>

// Process-wide list of the sensor names in use, so that the hardware layer can spot a duplicate
// name. The list only grows, is never saved, and is used on the GUI thread only.
class SensorNumberFactory {
public:
    static SensorNumberFactory *Instance();

    bool SensorNameUsed(const QString &name) const; // exact, case-sensitive
    void AddSensorName(const QString &name);

private:
    SensorNumberFactory() = default;

    static QStringList mSensorNameList;
};
