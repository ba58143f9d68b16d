#pragma once

#include "gui/renderers/ZCurveFitDisplayItem.h"

// A fit class as an application writes one: the display item with the annotation look it keeps.
class PlainCurveFit : public ZCurveFitDisplayItem {
public:
    using ZCurveFitDisplayItem::ZCurveFitDisplayItem;
    QColor GetFillColor() const override { return mFill; }
    void SetFillColor(const QColor &colour) override { mFill = colour; }
    QColor GetOutlineColor() const override { return mOutline; }
    void SetOutlineColor(const QColor &colour) override { mOutline = colour; }
    qintptr GetFillStyle() const override { return mStyle; }
    void SetFillStyle(qintptr style) override { mStyle = style; }

private:
    QColor mFill, mOutline;
    qintptr mStyle = 0;
};
