/*
 * Keeps one shared list of sensor names, searched linearly.
 */
#include "data/core/SensorNumberFactory.h"

QStringList SensorNumberFactory::mSensorNameList;

SensorNumberFactory *SensorNumberFactory::Instance() {
    static SensorNumberFactory sInstance; // created on first use, freed at exit
    return &sInstance;
}

bool SensorNumberFactory::SensorNameUsed(const QString &name) const {
    return mSensorNameList.contains(name, Qt::CaseSensitive);
}

void SensorNumberFactory::AddSensorName(const QString &name) {
    // Checking first keeps each name in the list once; names differing only in case are both kept.
    if (!SensorNameUsed(name))
        mSensorNameList.append(name);
}
