#pragma once

#include "gui/graph/IPlotAreaBehaviorControl.h"
#include "gui/graph/ZAxisUsage.h"
#include "gui/graph/ZLinearScaleValues.h"

#include "base/xml/ZCheckListWithStateType.h"
#include "data/core/ZAdapterToken.h"
#include "data/core/ZDataDefs.h"
#include "data/core/ZDataToken.h"

#include <QPointer>
#include <QString>
#include <QUndoCommand>

class ZLinearAxis;
class ZPlotArea;

// The undo commands a plot area pushes for changes of its independent axis, its dependent axes
// and its plot-wide settings. Each looks at its plot area through a guarded pointer: once the
// plot area is gone, undo and redo do nothing. None merges. GUI thread only.

// The independent measurement; undo also puts the independent axis' scale back.
class ZRedoUndoIndependentMeasurementChange : public QUndoCommand {
public:
    ZRedoUndoIndependentMeasurementChange(ZPlotArea &plotArea, const ZDataToken &newToken,
                                          const ZDataToken &oldToken);
    void redo() override;
    void undo() override;

private:
    QPointer<ZPlotArea> mPlotArea;
    ZDataToken mOldToken;
    ZDataToken mNewToken;
    QString mOldName;
    bool mHasScale = false;
    ZLinearScaleValuesStateControls mScale;
};

// Adds a dependent axis at a usage; the plot area's item tree owns the axis throughout.
class UndoLinearAxisCreation : public QUndoCommand {
public:
    UndoLinearAxisCreation(ZPlotArea *plotArea, ZLinearAxis *axis, const ZAxisUsage &usage);
    void redo() override;
    void undo() override;
    bool IsRemoved() const { return mRemoved; }

private:
    QPointer<ZPlotArea> mPlotArea;
    QPointer<ZLinearAxis> mAxis;
    ZAxisUsage mUsage;
    bool mRemoved = false;
};

// Takes the dependent axis at a usage out of the layout (hidden, still a child item).
class UndoLinearAxisDelete : public QUndoCommand {
public:
    UndoLinearAxisDelete(ZPlotArea *plotArea, const ZAxisUsage &usage);
    void redo() override;
    void undo() override;
    ZLinearAxis *GetAxis() const { return mAxis; }

private:
    QPointer<ZPlotArea> mPlotArea;
    QPointer<ZLinearAxis> mAxis;
    ZAxisUsage mUsage;
    bool mRemoved = false;
};

// The unit of the independent axis, in every render set and on the axis itself.
class ZRedoUndoPlotAreaUnitOfMeasureChange : public QUndoCommand {
public:
    ZRedoUndoPlotAreaUnitOfMeasureChange(ZPlotArea &plotArea, ZData::UnitType::Enum newUnit,
                                         const QString &newUnitName);
    void redo() override;
    void undo() override;

private:
    void Apply(ZData::UnitType::Enum unit);
    QPointer<ZPlotArea> mPlotArea;
    ZData::UnitType::Enum mOldUnit = ZData::UnitType::Enum(0);
    ZData::UnitType::Enum mNewUnit;
    QString mOldUnitName;
    QString mNewUnitName;
    bool mHasScale = false;
    ZLinearScaleValuesStateControls mScale;
};

// A data adapter of the independent axis; undo applies the token that reverses it.
class ZRedoUndoPlotAreaAdapterChange : public QUndoCommand {
public:
    ZRedoUndoPlotAreaAdapterChange(ZPlotArea &plotArea, const ZAdapterToken &adapter);
    void redo() override;
    void undo() override;
    const ZAdapterToken &GetUndoAdapter() const { return mUndoAdapter; }

private:
    void Apply(const ZAdapterToken &adapter);
    QPointer<ZPlotArea> mPlotArea;
    ZAdapterToken mAdapter;
    ZAdapterToken mUndoAdapter;
};

// The plot area's curve-fit check list and its shown state.
class ZRedoUndoPlotAreaCurveFitUpdate : public QUndoCommand {
public:
    ZRedoUndoPlotAreaCurveFitUpdate(ZPlotArea *plotArea, const ZCheckListWithStateType &list);
    void redo() override;
    void undo() override;

private:
    void Apply(const ZCheckListWithStateType &list);
    QPointer<ZPlotArea> mPlotArea;
    ZCheckListWithStateType mAfter;
    ZCheckListWithStateType mBefore;
};

// What the plot area does with a newly recorded data set.
class ZUndoRedoBehaviorWhenNewDataSetAdded : public QUndoCommand {
public:
    ZUndoRedoBehaviorWhenNewDataSetAdded(ZPlotArea *plotArea,
                                         IPlotAreaBehaviorControl::RendererActionWhenDataSetAdded oldAction,
                                         IPlotAreaBehaviorControl::RendererActionWhenDataSetAdded newAction);
    void redo() override;
    void undo() override;

private:
    QPointer<ZPlotArea> mPlotArea;
    IPlotAreaBehaviorControl::RendererActionWhenDataSetAdded mOld;
    IPlotAreaBehaviorControl::RendererActionWhenDataSetAdded mNew;
};
