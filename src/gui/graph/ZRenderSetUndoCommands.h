#pragma once

#include "gui/graph/ZAvailableDataSetListItem.h"
#include "gui/graph/ZLinearScaleValues.h"
#include "gui/renderers/ITwoDimensionDataRendererOwner.h"

#include "data/core/ZAdapterToken.h"
#include "data/core/ZDataDefs.h"
#include "data/core/ZDataToken.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QUndoCommand>
#include <QVector>

class ZPlotArea;
class ZRenderSet;
class ZTwoDimensionDataRender;

// The undo commands of a render set: which measurement it shows, whether it exists, which data,
// unit and adapter its dependent axis shows, and the curve fits of its active renderers. A
// command that has taken renderers out of the graph is their owner until it hands them back, and
// deletes those it still holds when it is destroyed. None merges. GUI thread only.

// What a command holding renderers hears from them: the list moves are the subclasses'; the
// rest is of no interest while the renderers are out of the graph.
class ZHeldRendererOwner : public ITwoDimensionDataRendererOwner {
public:
    void TwoDimensionDataRenderBeingCreated(ZTwoDimensionDataRender &) override {}
    void TwoDimensionDataRenderDataAttributesChanged(ZTwoDimensionDataRender &,
                                                     ZData::DataValueChangeAction::Enum) override {}
    void TwoDimensionDataRenderRequestingActivationChange(ZTwoDimensionDataRender &, bool, bool, bool) override {}
    void TwoDimensionDataRenderActivationChanged(ZTwoDimensionDataRender &, bool) override {}
    void TwoDimensionDataRenderVisibilityChanged(ZTwoDimensionDataRender &, ZDataToken &, bool) override {}
    void TwoDimensionDataRenderTypeChanged(ZTwoDimensionDataRender &, ZData::DataSourceType::Enum, ZDataToken &,
                                           ZData::DataSourceType::Enum, ZDataToken &) override {}
    qint64 GetOwnerInstanceIdentifier() override { return 0; }
    void TwoDimensionDataRenderNameChanged(ZTwoDimensionDataRender &, ZDataToken &) override {}
    void TwoDimensionDataRenderLockChanged(ZTwoDimensionDataRender &, ZDataToken &, bool) override {}
    unsigned GetNumberOfShownRenderers() override { return 0; }
    bool GetShowCurveFits() const override { return true; }
    void TwoDimensionDataRendererAppearanceChanged(ZTwoDimensionDataRender &, RendererAppearanceElement,
                                                   RendererAppearanceAction) override {}

protected:
    // Lets go of the renderers and deletes them.
    static void DeleteHeld(QList<ZTwoDimensionDataRender *> &renderers);
};

// Swaps a render set's whole state (renderers, removed renderers, primary tokens) with the one
// it held, and both axes' scales with it.
class ZRedoUndoRenderSetMeasurementChange : public QUndoCommand, public ZHeldRendererOwner {
public:
    ZRedoUndoRenderSetMeasurementChange(ZRenderSet &renderSet, const ZDataToken &newToken,
                                        const ZDataToken &independentToken, const QString &name);
    ~ZRedoUndoRenderSetMeasurementChange() override;

    void TwoDimensionDataRenderDataSetDeleted(ZTwoDimensionDataRender &renderer) override;
    void TwoDimensionDataRenderDataSetRecovered(ZTwoDimensionDataRender &renderer) override;
    void TwoDimensionDataRenderBeingDestroyed(ZTwoDimensionDataRender &renderer, ZDataToken &token) override;

    const QList<ZTwoDimensionDataRender *> &GetHeldPreviousRenderers() const { return mPreviousRenderers; }
    const QList<ZTwoDimensionDataRender *> &GetHeldChangedRenderers() const { return mChangedRenderers; }

protected:
    // The render set's state into the lists given; the set is empty afterwards.
    void TakeState(QList<ZTwoDimensionDataRender *> &renderers, QList<ZTwoDimensionDataRender *> &removed,
                   QList<ZDataToken> &tokens);
    // The lists back to the render set, emptied.
    void ReturnState(QList<ZTwoDimensionDataRender *> &renderers, QList<ZTwoDimensionDataRender *> &removed,
                     QList<ZDataToken> &tokens);
    void ApplyScales(const ZLinearScaleValuesStateControls &dependent,
                     const ZLinearScaleValuesStateControls &independent);
    void ChangeText(const QString &from, bool independent);

    ZRenderSet *mRenderSet; // looks only
    ZDataToken mNewToken;
    QString mName;
    ZDataToken mPreviousPrimaryToken;
    ZDataToken mIndependentToken;
    ZDataToken mNaturalIndependentToken;
    QString mDependentAxisName;
    QString mIndependentName;
    QVector<ZAvailableDataSetListItem> mDataSetChoice;
    bool mUseDataSetChoice = false;
    ZLinearScaleValuesStateControls mPreviousDependentScale, mPreviousIndependentScale;
    ZLinearScaleValuesStateControls mChangedDependentScale, mChangedIndependentScale;
    QList<ZTwoDimensionDataRender *> mPreviousRenderers, mPreviousRemovedRenderers; // owned while held
    QList<ZDataToken> mPreviousTokens;
    bool mHoldsPrevious = false;
    QList<ZTwoDimensionDataRender *> mChangedRenderers, mChangedRemovedRenderers; // owned while held
    QList<ZDataToken> mChangedTokens;
    bool mHoldsChanged = false;
};

class ZRedoUndoRenderSetDependentMeasurementChange : public ZRedoUndoRenderSetMeasurementChange {
public:
    ZRedoUndoRenderSetDependentMeasurementChange(ZRenderSet &renderSet, const ZDataToken &newToken,
                                                 const ZDataToken &previousToken, const QString &name, bool replace);
    void redo() override;
    void undo() override;

private:
    ZDataToken mPreviousToken;
    bool mReplace;
};

class ZRedoUndoRenderSetIndependentMeasurementChange : public ZRedoUndoRenderSetMeasurementChange {
public:
    ZRedoUndoRenderSetIndependentMeasurementChange(ZRenderSet &renderSet, const ZDataToken &newToken,
                                                   const ZDataToken &previousToken, const QString &name);
    void redo() override;
    void undo() override;
};

// A new dependent axis' render set joining the plot area; owns the render set after an undo.
class UndoRenderSetCreation : public ZRedoUndoRenderSetDependentMeasurementChange {
public:
    UndoRenderSetCreation(ZPlotArea *plotArea, const ZDataToken &token, ZRenderSet *renderSet);
    ~UndoRenderSetCreation() override;
    void redo() override;
    void undo() override;
    bool OwnsRenderSet() const { return mOwnsRenderSet; }

private:
    QPointer<ZPlotArea> mPlotArea;
    ZRenderSet *mCreated; // owned when mOwnsRenderSet
    bool mOwnsRenderSet = false;
};

// A render set leaving the plot area; owns it after a redo.
class UndoRenderSetDeletion : public QUndoCommand {
public:
    UndoRenderSetDeletion(ZPlotArea *plotArea, ZRenderSet *renderSet);
    ~UndoRenderSetDeletion() override;
    void redo() override;
    void undo() override;
    bool OwnsRenderSet() const { return mOwnsRenderSet; }

private:
    QPointer<ZPlotArea> mPlotArea;
    ZRenderSet *mRenderSet; // owned when mOwnsRenderSet
    bool mOwnsRenderSet = false;
};

// The renderers of one measurement or run, taken out or given back.
class ZRenderSetRedoUndoAddOrRemoveRenderer : public QUndoCommand, public ZHeldRendererOwner {
public:
    ZRenderSetRedoUndoAddOrRemoveRenderer(ZRenderSet &renderSet, const ZDataToken &token, const QString &name);
    ~ZRenderSetRedoUndoAddOrRemoveRenderer() override;
    void redo() override {}
    void undo() override;

    void TwoDimensionDataRenderDataSetDeleted(ZTwoDimensionDataRender &renderer) override;
    void TwoDimensionDataRenderDataSetRecovered(ZTwoDimensionDataRender &renderer) override;
    void TwoDimensionDataRenderBeingDestroyed(ZTwoDimensionDataRender &renderer, ZDataToken &token) override;

    bool HoldsRenderers() const { return mHoldsRenderers; }
    const QList<ZTwoDimensionDataRender *> &GetRenderers() const { return mRenderers; }
    const QList<ZTwoDimensionDataRender *> &GetRemovedRenderers() const { return mRemovedRenderers; }

protected:
    ZRenderSet *mRenderSet; // looks only
    ZDataToken mToken;
    bool mHoldsRenderers = false;
    QList<ZTwoDimensionDataRender *> mRenderers;        // owned while held
    QList<ZTwoDimensionDataRender *> mRemovedRenderers; // owned while held
    QString mName;
    ZLinearScaleValuesStateControls mDependentScale, mIndependentScale;
    bool mHasDependentScale = false, mHasIndependentScale = false;
};

class ZRedoUndoRenderSetAddData : public ZRenderSetRedoUndoAddOrRemoveRenderer {
public:
    ZRedoUndoRenderSetAddData(ZRenderSet &renderSet, const ZDataToken &token, const QString &name);
    void redo() override;
    void undo() override;

private:
    QVector<ZAvailableDataSetListItem> mDataSetChoice;
    bool mUseDataSetChoice = false;
    bool mAddData = true;
};

class ZRedoUndoRenderSetRemoveData : public ZRenderSetRedoUndoAddOrRemoveRenderer {
public:
    ZRedoUndoRenderSetRemoveData(ZRenderSet &renderSet, const ZDataToken &token, const QString &name);
    void redo() override;
    void undo() override;
};

class ZRedoUndoRenderSetUnitOfMeasureChange : public QUndoCommand {
public:
    ZRedoUndoRenderSetUnitOfMeasureChange(ZRenderSet &renderSet, ZData::UnitType::Enum newUnit, const QString &name);
    void redo() override;
    void undo() override;

private:
    ZRenderSet *mRenderSet; // looks only
    ZData::UnitType::Enum mNewUnit;
    QString mName;
    ZData::UnitType::Enum mPreviousUnit;
    ZLinearScaleValuesStateControls mDependentScale, mIndependentScale;
    bool mHasDependentScale = false, mHasIndependentScale = false;
};

class ZRedoUndoRenderSetAdapterChange : public QUndoCommand {
public:
    ZRedoUndoRenderSetAdapterChange(ZRenderSet &renderSet, const ZAdapterToken &adapter);
    void redo() override;
    void undo() override;
    const ZAdapterToken &GetUndoAdapter() const { return mUndoAdapter; }

private:
    ZRenderSet *mRenderSet; // looks only
    ZLinearScaleValuesStateControls mDependentScale, mIndependentScale;
    bool mHasDependentScale = false, mHasIndependentScale = false;
    ZAdapterToken mRedoAdapter;
    ZAdapterToken mUndoAdapter;
};

// Both act on the renderers active when the command was made; one deleted since is skipped.
class ZRedoUndoRenderSetAddRemoveCurveFit : public QUndoCommand {
public:
    ZRedoUndoRenderSetAddRemoveCurveFit(ZRenderSet &renderSet, int fit, bool add, bool flag, const QString &text);
    void redo() override;
    void undo() override;

private:
    void Apply(bool add);
    ZRenderSet *mRenderSet; // looks only
    int mFit;
    bool mAdd;
    bool mFlag;
    QList<QPointer<ZTwoDimensionDataRender>> mRenderers;
    QList<QPointer<ZTwoDimensionDataRender>> mChanged;  // what the last redo added to or took from
};

class ZRedoUndoRenderSetCurveFitVisibility : public QUndoCommand {
public:
    ZRedoUndoRenderSetCurveFitVisibility(ZRenderSet &renderSet, bool show, const QString &text);
    void redo() override;
    void undo() override;

private:
    void Apply(bool show);
    ZRenderSet *mRenderSet; // looks only
    bool mShow;
    QList<QPointer<ZTwoDimensionDataRender>> mRenderers;
};
