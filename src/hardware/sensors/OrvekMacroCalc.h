#pragma once

#include "hardware/sensors/OrvekMacroOperation.h"

#include "base/numeric/ZPointEx.h"

#include <QString>
#include <QVector>

#include <memory>

class EquationParserNode;
class OrvekMacroOpInput;
class OrvekMeasurementMacro;
class OrvekSensor;

// Evaluates a measurement's datasheet equation: parses it once into a tree of operations, binds
// its bracketed measurement IDs to the macros of its sensor and evaluates the tree once per
// computation. Owned by its macro; used on the hardware layer's polling thread.
class OrvekMacroCalc {
public:
    explicit OrvekMacroCalc(OrvekSensor *sensor);
    virtual ~OrvekMacroCalc();
    OrvekMacroCalc(const OrvekMacroCalc &) = delete;
    OrvekMacroCalc &operator=(const OrvekMacroCalc &) = delete;

    // The tree's root; null (no tree) when the text does not parse or names an unknown function.
    OrvekMacroOperation *BuildCalculation(const QString &equation);
    OrvekMacroOperation *BuildCalculation(const EquationParserNode *node, OrvekMacroOperation *parent);
    // Binds every input to its measurement's macro; an unknown ID deletes the tree.
    bool ResolveInputs();
    void Reset();
    // Evaluates the tree at the point's time; on a result the point takes its time and value.
    bool DoCalc(ZPointEx<double> &point);
    // Whether the tree evaluates a block as DoCalc does each sample (see OrvekMacroOperation).
    bool CanCalcBlock(const OrvekMeasurementMacro *owner) const;
    // The tree over a block, each sample at its time in times; only when CanCalcBlock.
    OrvekMacroOperation::BlockResult CalcBlock(int count, const double *times);
    virtual bool HasRegularTimeInterval();
    virtual bool IsFirstValueOnInterval();

    QString GetEquation() const { return mEquation; }
    OrvekMacroOperation *GetRoot() const { return mRoot.get(); }

private:
    QString mEquation;
    std::unique_ptr<OrvekMacroOperation> mRoot;
    OrvekSensor *mSensor;                // not owned
    QVector<OrvekMacroOpInput *> mInputs; // in the tree
};
