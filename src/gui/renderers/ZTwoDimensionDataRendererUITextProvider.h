/*
 * Supplies default label texts and two QString::arg patterns through virtual const methods, so a
 * subclass can replace one text and keep the others.
 */
#pragma once

#include <QString>

// The texts of a two-dimensional renderer's statistics labels: fixed literals.
class ZTwoDimensionDataRendererUITextProvider {
public:
    virtual ~ZTwoDimensionDataRendererUITextProvider() = default;

    virtual QString GetMinimumStatisticText() const { return QStringLiteral("ZTDDR Minimum"); }
    virtual QString GetMaximumStatisticText() const { return QStringLiteral("ZTDDR Maximum"); }
    virtual QString GetMeanStatisticText() const { return QStringLiteral("ZTDDR Mean"); }
    virtual QString GetStandardDeviationStatisticText() const { return QStringLiteral("ZTDDR Standard Deviation"); }
    virtual QString GetStatisticWithUnitsFormat() const { return QStringLiteral("ZTDDR %1: %2 %3"); }
    // Given "Mean" and "2.5" in that order, the pattern yields "ZTDDR Mean: 2.5".
    virtual QString GetStatisticFormat() const { return QStringLiteral("ZTDDR %1: %2"); }
};
