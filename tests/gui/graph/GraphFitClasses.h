/*
 * Test classes that let a plot area build real curve-fit items. Each level overrides one factory
 * method to return the next: the plot area makes a FitRenderSet, which makes FitRenderers, whose
 * AddCurveFit makes a PlainCurveFit. FitMenuOwner stands beside this chain, translating between
 * menu indices and fit types and recording what the plot area reports to its owner.
 */
#pragma once

#include "../renderers/PlainCurveFit.h"

#include "gui/graph/IPlotAreaOwner.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/graph/ZRenderSet.h"
#include "gui/renderers/ZCurveFitDisplayItem.h"
#include "gui/renderers/ZCurveFitRenderer.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "data/core/ZDataToken.h"

#include <QList>

// A renderer as the application's: it makes the fit items that a document names.
class FitRenderer : public ZTwoDimensionDataRender {
public:
    using ZTwoDimensionDataRender::ZTwoDimensionDataRender;
    ZCurveFitDisplayItem *AddCurveFit(ZPlotAreaSupportedCurveFits type, bool restoring, bool visible) override {
        // `visible` goes to the base call alone; the item returned is the one made below.
        ZTwoDimensionDataRender::AddCurveFit(type, restoring, visible);
        auto *item = new PlainCurveFit(parentWidget(), GetDataBundle(), this, GetOwner(),
                                              GetCurveFitDisplayOwner(), GetPlotArea(), GetDependentAxis(), type,
                                              restoring);
        AppendCurveFit(item);
        // An item may come without a renderer; one that has it takes this renderer's rectangle.
        if (item->GetCurveFitRenderer())
            item->GetCurveFitRenderer()->setGeometry(geometry());
        return item;
    }
};

class FitRenderSet : public ZRenderSet {
public:
    using ZRenderSet::ZRenderSet;
    ZTwoDimensionDataRender *CreateDataRenderer(QGraphicsWidget *parent, ZData::IDataBundle2D *bundle,
                                                ZLinearAxis *independent, ZLinearAxis *dependent,
                                                ZPlotArea *plotArea, bool, bool show) override {
        // The unnamed flag is dropped and false passed in its place.
        return new FitRenderer(parent, bundle, this, this, independent, dependent, plotArea, false, show);
    }
};

class FitPlotArea : public ZPlotArea {
public:
    using ZPlotArea::ZPlotArea;
    ZRenderSet *CreateRenderSet() override { return new FitRenderSet(this); }
};

// Menu index i shows fit type i + 1; an old file's menu index i is today's i + 2.
class FitMenuOwner : public IPlotAreaOwner {
public:
    int GetCurveFitTypeForMenuIndex(int menuIndex) override { return menuIndex + 1; }
    // Inverse of the method above: types 1 to 24 give 0 to 23, while 0 or 25 gives -1.
    int GetCurveFitMenuIndexForType(int type) override { return type >= 1 && type <= 24 ? type - 1 : -1; }
    int ConvertOldCurveFitMenuIndex(int oldIndex) override { return oldIndex + 2; }
    void InitializeCurveFitChecklist(ZCheckListWithStateType &list) override {
        ++initialized;
        list.mStates[5] = true;
    }
    // Tokens stay in the order of the calls, repeats included.
    void RenderSetRestored(ZPlotArea *, const ZDataToken &token) override { restored.append(token); }
    int initialized = 0;
    QList<ZDataToken> restored;
};
