#pragma once

#include "gui/graph/ZLinearAxisCustomer.h"
#include "gui/renderers/KBW_ArrowHead.h"
#include "gui/renderers/ZDataRenderBasicProperties.h"

#include "base/events/ZEventHandlerHost.h"
#include "base/locale/ZNumberFormatter.h"
#include "data/core/ZDataDefs.h"
#include "data/core/ZDataValue.h"

#include <QColor>
#include <QFont>
#include <QGraphicsWidget>
#include <QRectF>
#include <QString>

class ZAdapterToken;
class ZLinearAxis;
class ZPlotArea;
class ZTwoDimensionDataRender;

// Marks one value on one axis of a plot area: a line over the data area at the value, an arrow
// head, an optional soft band and a label such as "SVR %1: %2 %3". Laid over the data area as a
// band next to the value; follows every change of its controlling axis, whose customer it is.
// Owned by its owner renderer or by whoever made it; GUI thread only.
class ZSingleValueRenderer : public QGraphicsWidget,
                             public ZDataRenderBasicProperties,
                             public ZLinearAxisCustomer,
                             public ZEventHandlerHost {
    Q_OBJECT
public:
    enum ZDataValueRole { HardThreshold = 0, SoftThreshold = 1, UpperLimit = 2, LowerLimit = 3 };
    enum ArrowDirection { NoArrow = 0, Up = 1, Down = 2, Left = 3, Right = 4 };

    ZSingleValueRenderer(QGraphicsWidget *parent, ZTwoDimensionDataRender *ownerRenderer, ZLinearAxis *axis,
                         ZPlotArea *plotArea, QString name, ZDataValue value, ZData::UnitType::Enum unit,
                         ZDataValueRole role, QColor colour, double opacity, QFont font);
    ~ZSingleValueRenderer() override;

    // The name a role shows when none is given; empty for a role outside 0..3.
    static QString RoleName(int role);

    virtual void SetUnitOfMeasure(ZData::UnitType::Enum unit);
    virtual void UpdateValueAnnotation();
    // Appearance changes are drawn at the next repaint.
    void OnLineStyleChanged() override { update(); }
    void OnActiveChanged() override { update(); }
    void OnLineThicknessSettingChanged() override { update(); }
    void OnUseSolidLineChanged() override { update(); }
    void OnShowDataSymbolChanged() override { update(); }
    void OnDataSymbolChanged() override { update(); }
    void OnDataSymbolSizeChanged() override { update(); }
    void OnApplyMasterOpacityChanged() override { update(); }
    void OnAntialiasedDrawingChanged() override { update(); }
    void OnMasterOpacityChanged() override { update(); }
    void OnBaseColorChanged() override { update(); }
    virtual void UpdateGeometry();

    void AxisDivisionSettingsHaveChanged(const ZLinearAxis &) override {}
    void AxisScalingHasChanged(const ZLinearAxis &) override { UpdateGeometry(); }
    void AxisGeometryHasChanged(const ZLinearAxis &axis) override { AxisScalingHasChanged(axis); }
    void AxisTranslationHasChanged(const ZLinearAxis &) override { UpdateGeometry(); }
    void AxisBeingDestroyed(const ZLinearAxis &axis) override;

    void SetControllingAxis(ZLinearAxis *axis);
    ZLinearAxis *GetControllingAxis() const { return mAxis; }
    void SetPlotArea(ZPlotArea *plotArea);
    void SetValue(const ZDataValue &value);
    ZDataValue GetValue() const { return mValue; }
    void SetNumberFormatter(const ZNumberFormatter &formatter);
    void SetBaseFont(const QFont &font);
    virtual void SetAdapterToken(const ZAdapterToken &token);
    QRectF MeasureText(const QString &text) const;

    QString GetName() const { return mName; }
    ZPlotArea *GetPlotArea() const { return mPlotArea; }
    const ZNumberFormatter &GetNumberFormatter() const { return mFormatter; }
    double GetOpacity() const { return mOpacity; }
    QFont GetLabelFont() const { return mFont; }
    QString GetLabelText() const { return mLabelText; }
    QRectF GetLabelRect() const { return mLabelRect; }
    int GetArrowDirection() const { return mArrowDirection; }
    ZDataValueRole GetRole() const { return mRole; }
    const KBW_ArrowHead &GetArrowHead() const { return mArrowHead; }
    // The arrow's tip and angle as last painted (widget coordinates); no arrow: angle NaN.
    QPointF GetLastArrowTip() const { return mLastArrowTip; }
    double GetLastArrowAngle() const { return mLastArrowAngle; }
    // Whether the value can be shown: a value that is no number hides the line.
    bool HasDrawableValue() const { return mDrawable; }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // Set directly by owners, who then call UpdateValueAnnotation and UpdateGeometry.
    ZDataValue mFirstExtraValue;
    ZDataValue mSecondExtraValue;
    double mFirstBandExtent = 20.0;
    double mSecondBandExtent = 20.0;
    double mBandWidth = 40.0;
    bool mBandGradient = false;
    bool mShowUnits = false;
    int mDisplayedValue = 0; // 0 the value, 1 the first extra value, 2 the second
    bool mLabelBeside = false;

protected:
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QGraphicsSceneResizeEvent *event) override;
    // For renderers that build their own label: the text placement measures.
    void SetLabelText(const QString &text) { mLabelText = text; }

    QString mName;
    ZData::UnitType::Enum mUnit;
    ZTwoDimensionDataRender *mOwnerRenderer = nullptr; // looks only

private:
    QString mLabelText;
    ZLinearAxis *mAxis = nullptr;      // looks only; we are its customer
    ZPlotArea *mPlotArea = nullptr;    // looks only
    ZDataValue mValue;
    ZNumberFormatter mFormatter;
    double mOpacity = 1.0;
    QFont mFont;
    QRectF mLabelRect;
    ZDataValueRole mRole;
    int mArrowDirection = NoArrow;
    KBW_ArrowHead mArrowHead{4.0, 19.0, 7.0, 2.0, 1.0};
    bool mDrawable = false;
    bool mUpdatingGeometry = false;
    QPointF mLastArrowTip;
    double mLastArrowAngle = 0;
};
