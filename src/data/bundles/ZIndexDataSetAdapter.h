#pragma once

#include "data/bundles/ZDataSetAdapter.h"

class ZIndexMeasurement;

// A data adapter that presents the index measurement's values 1, 2, 3, …; owned by its caller.
class ZIndexDataSetAdapter : public ZDataSetAdapter {
public:
    explicit ZIndexDataSetAdapter(ZIndexMeasurement *measurement)
        : ZDataSetAdapter(nullptr)
        , mMeasurement(measurement) {}

    ZIndexMeasurement *GetIndexMeasurement() const { return mMeasurement; }

private:
    ZIndexMeasurement *mMeasurement; // not owned
};
