#pragma once

#include "app/pages/SpectrometerTypes.h"
#include "app/shell/SpectrometerRunItemPickerTool.h"

#include "gui/foundation/ZTextItemWidget.h"

#include "base/core/ExperimentUID.h"
#include "base/core/ISavable.h"
#include "base/events/ZEventHandlerHost.h"
#include "data/core/ZDataToken.h"

#include <QFont>
#include <QGraphicsWidget>
#include <QList>
#include <QMetaObject>
#include <QSet>
#include <QUuid>

#include <memory>
#include <vector>

class ISpectrometerRunLegendListener;
class QSvgRenderer;
namespace ZData {
class IDataMeasurement;
class ZDataSetAddedEventArgs;
class ZDataSetDeletedEventArgs;
}  // namespace ZData

// The run-name editor of a run legend: one line of at most 32 characters in a rounded frame.
// A child item of its legend; GUI thread.
class SpectrometerTextEditor : public ZTextItemWidget {
    Q_OBJECT
public:
    static constexpr int MaxLength = 32;

    explicit SpectrometerTextEditor(QGraphicsItem *parent);

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// The strip of run boxes beside a page's graph: one box per run of the page's measurement, in the
// order of recording, with the run's colour and name. A press makes a run active and offers rename
// and delete icons for five seconds; arrows scroll the strip when the boxes do not fit. Follows the
// repository: a new run becomes the active box at the next paint, a deleted run's box goes. Saved
// as "RunLegend". Created and owned by the page display (or the scene it is added to); reports to
// its listener, which it does not own. GUI thread.
class SpectrometerRunLegend : public QGraphicsWidget, public ZEventHandlerHost, public ISavable {
    Q_OBJECT
public:
    SpectrometerRunLegend(ISpectrometerRunLegendListener *listener, SpectrometerTypes::MeasurementType measurementType,
                          int runKind, QGraphicsItem *parent = nullptr, Qt::WindowFlags flags = {});
    ~SpectrometerRunLegend() override;

    void SetDataSource(const ZDataToken &token);
    void SetSolutionRun(unsigned solutionRun);
    void SetComparisonMode(bool on);
    void ActivateRun(unsigned run);
    bool GetActiveRunKey(ExperimentUID &runKey) const;
    bool GetActiveRunNumber(unsigned &run) const;
    void GetSelectedRuns(QList<ExperimentUID> &dataSources, QList<ExperimentUID> &dataSets) const;
    // The layout code: 3 (two sources and a calculation), 2 (two entries per run) or 1.
    void GetSelectedRunSources(QList<ExperimentUID> &dataSources, QList<ExperimentUID> &dataSets, int &layout) const;
    void OnRunNameChanged(const ExperimentUID &dataSource, const ExperimentUID &dataSet, unsigned run);
    void AcceptPendingEdit();

    void Save(QDomElement &parent) override;
    void Open(QDomElement &parent) override;

    // State as the page display and the tests read it.
    ExperimentUID GetMeasurementID() const { return mMeasurementID; }
    int GetItemCount() const { return int(mItems.size()); }
    const SpectrometerRunItem &GetItem(int index) const { return *mItems[size_t(index)]; }
    int GetActiveItemIndex() const { return mActiveIndex; }
    int GetFirstVisibleItem() const { return mFirstVisible; }
    unsigned GetSolutionRunNumber() const { return mSolutionRun; }
    bool IsComparisonMode() const { return mComparisonMode; }
    bool IsUsingCalculations() const { return mUsingCalculations; }
    bool IsOverflowing() const { return mOverflow; }
    bool IsShowingIcons() const { return mIconsShown; }
    bool IsEditing() const { return mEditing; }
    int GetIconTick() const { return mTickCount; }
    int GetIconTimerId() const { return mIconTimer; }
    // 1 until the fade starts at tick 39, then (50 - tick) / 12.
    double GetIconOpacity() const;
    QList<ExperimentUID> GetSelection() const { return mSelection; }
    SpectrometerTextEditor *GetEditor() const { return mEditor; }
    QFont GetLegendFont() const { return mFont; }
    bool CanDeleteActiveRun() const;

    // Layout in the legend's own coordinates.
    QRectF GetItemBox(int index) const;
    QRectF GetRenameIconRect(int index) const;
    QRectF GetDeleteIconRect(int index) const;
    QRectF GetArrowRect(int which) const;  // 0 the first box, 1 the second

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

public slots:
    void SlotTokenSourceTypeChange(ZDataToken newToken);

protected slots:
    void SlotEditingAccepted();
    void SlotEditingCanceled();
    void SlotEditingSizeChanged(QSizeF size);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent *event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    using Item = std::unique_ptr<SpectrometerRunItem>;

    ZData::IDataMeasurement *Measurement() const;
    void SubscribeToRunEvents();
    void UnsubscribeFromRunEvents();
    void OnDataSetAdded(ZData::IDataMeasurement &measurement, ZData::ZDataSetAddedEventArgs &args);
    void OnDataSetDeleted(ZData::IDataMeasurement &measurement, ZData::ZDataSetDeletedEventArgs &args);
    void AddPendingRun();

    ExperimentUID RunKey(const SpectrometerRunItem &item) const;
    int FindItemByKey(const ExperimentUID &key) const;
    bool IsSelected(const ExperimentUID &key) const { return mSelectedSet.contains(key.GetUuid()); }
    void AppendToSelection(const ExperimentUID &key);
    void RemoveFromSelection(int position);
    void SetActiveItem(int index, bool withIcons);
    void SelectItem(int index);
    bool DeselectAllExcept(const ExperimentUID &key);
    void ToggleComparisonMode();
    void SetUsingCalculations(bool on);
    void ClearItems();
    void MeasureItems();
    void MeasureItem(SpectrometerRunItem &item);
    void FillCalculation(SpectrometerRunItem &item);

    int ItemWidth(int index) const;
    double SlotX(int index, int first, bool arrows) const;
    QRectF BoxAt(int index, int first, bool arrows) const;
    QRectF IconSquare(int index, bool leading) const;
    void UpdateOverflow(int hint, bool reset);
    void EnsureActiveVisible();
    int ArrowHit(const QPointF &point) const;

    void StartIconTimer();
    void HideItemIcons();
    void StartRenaming();
    void FinishEditing();
    void DeleteRun();
    void UpdateCursor(const QPointF &point);

    ISpectrometerRunLegendListener *mListener;  // not owned; may be null
    SpectrometerTypes::MeasurementType mMeasurementType;
    int mRunKind;
    ExperimentUID mMeasurementID;
    std::vector<Item> mItems;
    QList<ExperimentUID> mSelection;
    QSet<QUuid> mSelectedSet;  // the selection's keys, for lookups in long legends
    int mActiveIndex = -1;
    int mFirstVisible = 0;
    unsigned mSolutionRun = 0;
    bool mComparisonMode = false;
    bool mPendingComparisonMode = false;
    bool mUsingCalculations = false;
    bool mOverflow = false;
    unsigned mPendingRun = 0;
    bool mIconsShown = false;
    bool mEditing = false;
    int mIconTimer = 0;
    int mTickCount = 0;
    int mPressedIcon = 0;
    SpectrometerTextEditor *mEditor = nullptr;  // child item
    QList<QMetaObject::Connection> mEditorConnections;
    int mEditorWidth = 0;
    QSvgRenderer *mRenameIcon = nullptr;  // child
    QSvgRenderer *mDeleteIcon = nullptr;  // child
    QRectF mRenameIconRect, mDeleteIconRect;
    QFont mFont;
    QFont mMeasuredFont;  // the painter's font the widths were last measured for
    // The measurements whose run events we follow (ours and, for absorbance, its partner).
    QList<ExperimentUID> mSubscribed;
};
