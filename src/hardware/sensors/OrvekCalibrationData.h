#pragma once

// A linear calibration of a measurement's values: value x scale + offset. Owned by its macro.
class OrvekCalibrationData {
public:
    OrvekCalibrationData() = default;
    OrvekCalibrationData(double scale, double offset)
        : mScale(scale)
        , mOffset(offset) {}

    double GetScale() const { return mScale; }
    double GetOffset() const { return mOffset; }
    void SetScale(double scale) { mScale = scale; }
    void SetOffset(double offset) { mOffset = offset; }
    void SetCal(double scale, double offset) {
        mScale = scale;
        mOffset = offset;
    }
    double Apply(double value) const { return value * mScale + mOffset; }

private:
    double mScale = 1.0;
    double mOffset = 0.0;
};
