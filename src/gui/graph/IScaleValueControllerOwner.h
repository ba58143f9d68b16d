#pragma once

// What the scale values of an axis ask of the axis that owns them.
class IScaleValueControllerOwner {
public:
    virtual ~IScaleValueControllerOwner() = default;
    virtual double GetMinimumNumberOfMajorDivisions() const = 0;
    virtual double GetMaximumNumberOfMajorDivisions() const = 0;
    virtual bool IsHorizontal() const = 0;
};
