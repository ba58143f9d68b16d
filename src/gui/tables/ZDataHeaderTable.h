#pragma once

#include "gui/tables/ZTableSection.h"

#include "base/core/ISavable.h"

#include <QImage>
#include <QPointF>
#include <QRectF>

class ZDataSelectorGraphicsItem;
class ZDataToken;

namespace ZData {
class IDataBundle;
class IDataBundlenD;
class ZInputDataSourceChangedEventArgs;
} // namespace ZData

// A header column's pickers and data-set cell object while its column is away.
struct ZDataHeaderMemento : ZTableSupport::ColumnMemento {
    explicit ZDataHeaderMemento(int column) : ColumnMemento(column, DefaultInfo()) {}
    static ZTableSupport::ColumnInfo DefaultInfo();
    ZDataSelectorGraphicsItem *mMeasurementPicker = nullptr;  // not owned until restored or released
    ZDataSelectorGraphicsItem *mRunPicker = nullptr;
    QObject *mCellObject = nullptr;
};

// The two header rows above a data table's content: a run picker (data-set row) and a measurement
// picker per column, following the content's columns. Hides the run picker where a column follows
// the newest run on its own (time columns while auto time is on) or shows the index, marks columns
// fixed to one run with a lock, and shows where a drag of data or of columns would land. Derived
// headers make the pickers. GUI thread only.
class ZDataHeaderTable : public ZTableSection, public ISavable {
    Q_OBJECT
public:
    static constexpr int kDataSetRow = 0;
    static constexpr int kMeasurementRow = 1;

    ZDataHeaderTable(QGraphicsItem *parent, ZData::IDataBundlenD *bundle);
    ~ZDataHeaderTable() override;

    ZDataSelectorGraphicsItem *GetColumnRunPicker(int column) const;
    ZDataSelectorGraphicsItem *GetColumnMeasurementPicker(int column) const;
    ZDataSelectorGraphicsItem *FindRunSelectorForDataInputIndex(unsigned input) const;
    void UpdateDataSelectorData();
    void CheckFitRowHeightToContent(int row);

    // The drag feedback, for those who draw or check it.
    bool IsDataDragOver() const { return mDataDrag; }
    QRectF GetDropHighlight() const { return mDropHighlight; }
    int GetInsertionMarkerColumn() const { return mMarkerShown ? mMarkerColumn : -1; }
    // The column a column drag would be put in front of: the column under the point, plus one
    // right of its middle; -1 over no cell.
    int FindColumnMoveInsertion(const QPointF &point) const;

    std::unique_ptr<ZTableSupport::ColumnMemento> CreateColumnMemento(int column) override;
    void RestoreColumnMemento(ZTableSupport::ColumnMemento *memento, bool restoreInput) override;
    void OnLinkColumnsInserted(int first, int count) override;
    void OnLinkColumnsAboutToBeRemoved(int first, int count) override;
    void OnLinkColumnsRemoved(int first, int count) override;
    void OnLinkColumnSizeChanged(int column) override;

    virtual void ReleaseColumnMemento(ZTableSupport::ColumnMemento *memento, bool discard);
    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;
    virtual void EnableAutoTime(bool on);
    virtual bool IsAutoTimeEnabled() const { return mAutoTime; }
    virtual void ShowDataSetRow(bool show);
    virtual bool IsDataSetRowShown() const;

public slots:
    virtual void OnSelectorSizeChanged(ZDataSelectorGraphicsItem *selector, QSizeF size);

public:
    virtual void InsertNewColumnData(int column);

protected:
    void dragEnterEvent(QGraphicsSceneDragDropEvent *event) override;
    void dragLeaveEvent(QGraphicsSceneDragDropEvent *event) override;
    void dragMoveEvent(QGraphicsSceneDragDropEvent *event) override;
    void dropEvent(QGraphicsSceneDragDropEvent *event) override;
    // A data token dropped at an edge (replace false) or on a column (replace true).
    virtual void OnDataTokenDropped(ZDataToken &token, int column, bool replace);
    // Columns first..last dragged in front of insertion; checked to lie within the columns.
    virtual void OnColumnsDropped(int first, int last, int insertion) = 0;

public:
    virtual void OnInputDataSourceChanged(ZData::IDataBundle &bundle, ZData::ZInputDataSourceChangedEventArgs &args);

protected:
    virtual ZDataSelectorGraphicsItem *CreateRunPicker() = 0;
    virtual ZDataSelectorGraphicsItem *CreateMeasurementPicker() = 0;
    virtual void OnDataSetCellObjectRestored(int column, QObject *object);

    void OnLinkColumnsToSection(ZTableSection *section) override;
    void OnTableFontChanged() override;
    void DrawForeground(QPainter &painter) override;
    void DrawCellBackground(QPainter &painter, int row, int column, const QRectF &cell,
                            const ZTableSupport::CellAttributes &attributes) override;

    ZData::IDataBundlenD *GetBundle() const { return mBundle; }

private:
    // Whether the column's run picker stays hidden: an index column, or time with auto time on.
    bool HidesRunPicker(unsigned input) const;
    void PlacePicker(ZDataSelectorGraphicsItem *picker, int row, int column, unsigned input);
    void ShowMarker(int column, const QPointF &position);
    void HideMarker();
    void SubscribeToBundle(bool subscribe);

    ZData::IDataBundlenD *mBundle;  // not owned
    bool mDataDrag = false;
    QRectF mDropHighlight;
    bool mMarkerShown = false;
    int mMarkerColumn = -1;
    QPointF mMarkerPosition;
    QImage mDragImage;
    double mPickerMargin = 2.0;
    int mRowFitMargin = 2;
    bool mAutoTime = true;
    bool mFittingRow = false;
};
