#pragma once

#include "../graphtools/GraphToolDataSupport.h"
#include "PlainCurveFit.h"

#include "gui/renderers/ZCurveFitDisplayItem.h"
#include "gui/renderers/ZCurveFitRenderer.h"

#include "calculator/expressions/ICalculationManager.h"

#include "data/bundles/IDataBundleCurveFit.h"
#include "data/core/ZDataRepository.h"

#include <QJsonArray>

// A started repository and a plot; runs become renderers of the first render set, and fits are
// display items of those renderers with the render set as their owners.
class CurveFitTest : public GraphToolDataTest {
protected:
    ZCurveFitDisplayItem *AddFit(ZTwoDimensionDataRender *renderer, ZPlotAreaSupportedCurveFits type,
                                 bool restoring = false) {
        ZRenderSet *set = plot->plotArea->GetRenderSetAt(0);
        auto *item = new PlainCurveFit(plot->Area(), renderer->GetDataBundle(), renderer, set, set,
                                              plot->plotArea, plot->Y(), type, restoring);
        renderer->AppendCurveFit(item);
        if (item->GetCurveFitRenderer())
            item->GetCurveFitRenderer()->setGeometry(renderer->geometry());
        return item;
    }
    static bool WaitForResults(ZCurveFitDisplayItem *item) {
        return ProcessEventsUntil([item] { return item->GetResultsCurrent() && !item->GetFitInProgress(); });
    }
    void SetRange(ZLinearAxis *axis, double low, double high) {
        axis->SetUnitMinimumAndMaximumValues(low, high);
        plot->plotArea->LayoutAxesAndDataArea();
    }
    static QJsonArray Json(const QVector<double> &values) {
        QJsonArray array;
        for (double v : values)
            array.append(v);
        return array;
    }
};

// Starts the calculator for one test (it registers itself as the repository's calculation
// services, so user formulas come from it); stopped however the test ends.
struct CalculatorRunning {
    CalculatorRunning() {
        ZCalcParserLib::StartCalculationManager();
        ZCalcParserLib::CalculationManager()->Reset();
    }
    ~CalculatorRunning() { ZCalcParserLib::StopCalculationManager(); }
};

