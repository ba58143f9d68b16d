#pragma once

#include "gui/graphtools/ZGraphTool.h"
#include "gui/graphtools/ZSelectionToolSelectionDefinition.h"

#include "gui/graph/ZLinearAxisCustomer.h"

#include "base/core/ExperimentUID.h"

#include <QColor>
#include <QVector>

class ZAttachableAnnotation;
class ZLinearAxis;
class ZMouseReleaseEventArgs;
namespace ZData {
class IDataBundle;
class IDataInfo;
class ZDataSymbolChangedEventArgs;
class ZInputDataSetDeletedEventArgs;
} // namespace ZData

// The box with which the user marks a region of a line graph: its horizontal extent selects an x
// range and its vertical extent a y range of the data of one renderer, kept as two selections in
// that renderer's bundle, where statistics, fits and exclusions act on them. The box keeps its data
// rectangle through zoom and pan; moving or resizing it moves the selections. Child item of the
// plot area's data area, laid over it; owns its annotation. GUI thread.
class ZGraphSelectionTool : public ZGraphTool, public ZLinearAxisCustomer {
    Q_OBJECT
public:
    // Fill, border and opacities of the box in one state.
    struct Look {
        QColor mFillColor;
        QColor mBorderColor;
        int mFocusedOpacity;
        int mNotFocusedOpacity;
    };
    using RendererLists = QVector<QVector<ZTwoDimensionDataRendererInputDefinition>>;

    ZGraphSelectionTool(QGraphicsWidget *parent, ExperimentUID selectionScope, ZPlotArea *plotArea,
                        ZGraphVisualLayerer *layerer, int sequence);
    ~ZGraphSelectionTool() override;

    virtual void InitializeColors();
    ZGraphVisualLayeredItem GetGraphVisualLayeredItem() override;
    virtual void InitializeActiveDataRenderers(RendererLists &lists);
    virtual void UpdateSelectionsInAssociatedBundles(const QRectF &rect);
    virtual void SetActivationOfSelectionsInAssociatedBundles(bool active);
    virtual void AddSelectionsInAssociatedBundles();
    virtual void RemoveSelectionsInAssociatedBundles();
    virtual bool GetSelectionActive();
    virtual void RefreshActiveDataRenderers();
    virtual void ClearActiveDataRenderers();
    virtual void StartListeningToAxes();
    void AxisScalingHasChanged(const ZLinearAxis &axis) override;
    void AxisGeometryHasChanged(const ZLinearAxis &axis) override { AxisScalingHasChanged(axis); }
    void AxisTranslationHasChanged(const ZLinearAxis &axis) override { AxisScalingHasChanged(axis); }
    void AxisBeingDestroyed(const ZLinearAxis &axis) override;
    void AxisChangingUnitOfMeasure(const ZLinearAxis &axis, ZData::UnitType::Enum from,
                                   ZData::UnitType::Enum to) override;
    virtual void OnInputDataSetDeleted(ZData::IDataBundle &bundle, ZData::ZInputDataSetDeletedEventArgs &args);
    virtual void UpdateUnitValues();

    bool ContainsGraphicsItem(QGraphicsItem *item) override;
    void SaveAttributes(QDomElement &e) override;
    void RestoreAttributes(QDomElement &e) override;
    bool IsActiveTool() const override;
    void DeleteTool(const ZDataToken &token) override;
    void RestoreTool(const ZDataToken &token) override;
    using ZGraphTool::DeleteTool;
    using ZGraphTool::RestoreTool;
    void HideControlPoints() override;
    void GetAssociatedGraphVisualLayeredItems(QVector<ZGraphVisualLayeredItem> &items) override;

    void SetSelectionEnabled(bool enabled);
    void SetSelectionActive(bool active) { SetActivationOfSelectionsInAssociatedBundles(active); }
    void SetColor(QColor colour);
    void OnColorChanged(ZData::IDataInfo &info, ZData::ZDataSymbolChangedEventArgs &args);
    bool AddAssociatedAxis(ZLinearAxis *axis, QVector<ZLinearAxis *> &list, bool unused);
    bool RemoveAssociatedAxis(const ZLinearAxis *axis, QVector<ZLinearAxis *> &list, bool unregister);

    void OnBoxMoved(unsigned int flags, QPointF delta);
    void OnBoxReleased(bool &handled, ZMouseReleaseEventArgs &args);
    void OnResizeBox(int *);
    void OnFocusChanged(QGraphicsWidget *widget);

    ZAttachableAnnotation *GetAnnotation() const { return mAnnotation; }
    ZSelectionToolSelectionDefinition &GetDefinition() { return mDefinition; }
    bool IsSelectionEnabled() const { return mSelectionEnabled; }
    const Look &GetEnabledLook() const { return mEnabledLook; }
    const Look &GetDisabledLook() const { return mDisabledLook; }
    const RendererLists &GetRendererDefinitions() const { return mRendererDefinitions; }
    const QVector<ZLinearAxis *> &GetDependentAxes() const { return mDependentAxes; }
    const QVector<ZLinearAxis *> &GetIndependentAxes() const { return mIndependentAxes; }
    // Independent begin and end, dependent begin and end, in data units.
    double GetIndependentBegin() const { return mIndependentBegin; }
    double GetIndependentEnd() const { return mIndependentEnd; }
    double GetDependentBegin() const { return mDependentBegin; }
    double GetDependentEnd() const { return mDependentEnd; }
    void SetControlElementInset(double inset) { mControlElementInset = inset; }

protected:
    void SubscribeToData(bool subscribe);
    void PlaceBoxFromDataRectangle();
    void PlaceControlElements();
    QRectF MainBoxGeometry() const;
    void ApplyLook(const Look &look);

    ZAttachableAnnotation *mAnnotation = nullptr;  // owned
    double mIndependentBegin = 0.0;
    double mIndependentEnd = 0.0;
    double mDependentBegin = 0.0;
    double mDependentEnd = 0.0;
    double mControlElementInset = 0.0;
    Look mEnabledLook;
    Look mDisabledLook;
    ExperimentUID mSelectionScope;
    bool mSelectionEnabled = true;
    RendererLists mRendererDefinitions;
    QVector<ZLinearAxis *> mDependentAxes;
    QVector<ZLinearAxis *> mIndependentAxes;
    ZSelectionToolSelectionDefinition mDefinition;

private:
    // What the data subscriptions were made on, so that they are undone on the same objects.
    ZData::IDataInfo *mSubscribedInfo = nullptr;
    ZData::IDataBundle *mSubscribedBundle = nullptr;
    bool mPlacingFromData = false;
};
