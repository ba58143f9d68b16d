#pragma once

#include "data/analysis/FakeBundle2D.h"

#include <limits>

// A discrete bundle over plain vectors that the renderer draws from, with the switches a real
// bundle reports: collecting, regular interval. Raises appended-data events like the bundle.
class DrawingBundle : public FakeBundle2D {
public:
    bool IsDiscreteData() const override { return true; }
    bool IsActivelyCollectingData() const override { return mCollecting; }
    bool BundleHasRegularInterval() const override { return mRegular; }
    double GetBundleRegularInterval() const override { return mInterval; }
    bool IsReportingRealignment() const override { return mRealigning; }
    bool GetErrorVisibility(unsigned input) const override { return input < 2 && mErrorsShown[input]; }
    void SetErrorVisibility(unsigned input, bool visible) override {
        if (input < 2)
            mErrorsShown[input] = visible;
    }
    void RaiseAppended(quint32 first, quint32 last) {
        ZData::ZBundleDataChangedEventArgs args(first, last, last, ZData::DataValueChangeAction::Appended,
                                                ZData::BundleDataChangeAction::MeasurementDataChanged,
                                                ZData::DataValueChangeAction::Appended, false);
        BundleDataChanged.Raise(*this, args);
    }
    // Rows given new values in place, as a recording that replaces its rows (a live spectrum).
    void RaiseModified(quint32 first, quint32 last) {
        ZData::ZBundleDataChangedEventArgs args(first, last, last, ZData::DataValueChangeAction::Modified,
                                                ZData::BundleDataChangeAction::MeasurementDataChanged,
                                                ZData::DataValueChangeAction::Modified, false);
        BundleDataChanged.Raise(*this, args);
    }

    bool mCollecting = false;
    bool mRegular = false;
    double mInterval = 0.0;
    bool mRealigning = false; // answered while an event is raised
    bool mErrorsShown[2] = {false, false};
};

// A value of the given kind (low byte) and attribute bits.
inline ZDataValue Valued(double number, unsigned kind = 1, unsigned attributes = 0) {
    ZDataValue value(number);
    value.SetFlags((attributes & ~0xFFu) | kind);
    return value;
}
