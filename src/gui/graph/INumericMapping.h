#pragma once

// Turns data values into pixels along one direction and back; implemented by the axes.
class INumericMapping {
public:
    virtual ~INumericMapping() = default;
    virtual void SetOriginLocationInPixelSpace(int pixel) = 0;
    virtual double ValueToPixel(double value) const = 0;
    virtual double PixelToValue(double pixel) const = 0;
    virtual double PixelChangeToValueChange(int pixels) const = 0;
    virtual double PixelChangeToValueChange(int pixels, double minimum, double maximum) const = 0;
    virtual double ValueChangeToPixelChange(double difference) const = 0;
};
