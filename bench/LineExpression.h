/*
 * A calculation expression that depends on one data source, named at construction, and turns a
 * bundle's row into a point, reporting the outcome as an int: 0 with the point filled, 4 with it
 * untouched.
 */
#pragma once

#include "calculator/expressions/ICalculationExpression.h"
#include "data/bundles/IDataBundlenD.h"
#include "data/core/ZDataPoint2D.h"

#include <QList>

// y = 2x + 1 over the bundle's first input, x the row.
class LineExpression : public ZCalculationSupport::ICalculationExpression {
public:
    explicit LineExpression(const ExperimentUID &source) {
        ZExpressionDataDependencyInfo info;
        info.dataSource = source;
        mDependencies = {info};
    }
    bool IsClassifiedAsAnEquation() override { return true; }
    bool IsExpressionValid(bool) override { return true; }
    // The single-value form computes nothing and leaves its output argument as it was.
    int OnEvaluate(ZDataValue, ZDataValue &) override { return 2; }
    void GetExpressionDataDependencies(QList<ZExpressionDataDependencyInfo> &list) override { list = mDependencies; }
    int OnEvaluate(const ExperimentUID &, unsigned int row, ZData::IDataBundlenD *bundle, bool,
                   ZDataPoint2D &point) override {
        ZDataValue x;
        // The order matters: the null test guards the size call, and the row is bounded before it
        // is read.
        if (!bundle || row >= bundle->GetAlignedDataSize() ||
            bundle->GetDataFromInput(0, row, x) != ZData::DataError::NoError || x.IsEmpty())
            return 4;
        point.x = ZDataValue(double(row));
        // An input of 3 in row 5 gives the point (5, 7).
        point.y = ZDataValue(2.0 * x.GetNumber() + 1.0);
        return 0;
    }
    QList<ZExpressionDataDependencyInfo> mDependencies;
};
