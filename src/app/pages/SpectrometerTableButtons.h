#pragma once

#include <QGraphicsWidget>

class ISpectrometerTable;
class ISpectrometerTableKeepWidgetListener;
class QGraphicsScene;
class QSvgRenderer;
class SpectrometerTable;

// A small round button beside a Concentration page table row, drawn from its SVG icon. The scene
// owns it. GUI thread.
class SpectrometerTableButton : public QGraphicsWidget {
    Q_OBJECT
public:
    enum Kind { Keep, AddUnknown, RemoveUnknown };
    SpectrometerTableButton(Kind kind, SpectrometerTable *table);
    ~SpectrometerTableButton() override;

    Kind GetKind() const { return mKind; }
    // Hidden: invisible and below the tables; shown: visible above them.
    void SetHidden(bool hidden);
    bool IsHidden() const { return mHidden; }
    int mRow = -1;
    int mColumn = -1;
    SpectrometerTable *mTable;                                 // looks only
    ISpectrometerTableKeepWidgetListener *mListener = nullptr;  // looks only

    QRectF GetIconRect() const { return mIconRect; }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    QSizeF sizeHint(Qt::SizeHint which, const QSizeF &constraint) const override;

private:
    Kind mKind;
    bool mHidden = true;
    QSvgRenderer *mIcon;  // child object
    QRectF mIconRect;
};

// The keep button: takes the value on show into its row and tells its listener.
class SpectrometerTableKeepWidget : public SpectrometerTableButton {
public:
    explicit SpectrometerTableKeepWidget(SpectrometerTable *table) : SpectrometerTableButton(Keep, table) {}
};

// Appends an unknowns row.
class SpectrometerTableAddUnknown : public SpectrometerTableButton {
public:
    explicit SpectrometerTableAddUnknown(SpectrometerTable *table) : SpectrometerTableButton(AddUnknown, table) {}
};

// Removes the unknowns row it stands beside.
class SpectrometerTableRemoveUnknown : public SpectrometerTableButton {
public:
    explicit SpectrometerTableRemoveUnknown(SpectrometerTable *table) : SpectrometerTableButton(RemoveUnknown, table) {}
};

// The keep, add-row and remove-row buttons of the Concentration page's tables, placed beside the
// rows they act on. The page display owns this; the scene owns the buttons. GUI thread.
class SpectrometerTableButtons {
public:
    SpectrometerTableButtons(SpectrometerTable *standards, SpectrometerTable *unknowns,
                             ISpectrometerTableKeepWidgetListener *keepListener, QGraphicsScene *scene);
    ~SpectrometerTableButtons();
    SpectrometerTableButtons(const SpectrometerTableButtons &) = delete;
    SpectrometerTableButtons &operator=(const SpectrometerTableButtons &) = delete;

    void SetRecording(bool recording);
    void OnCellSelected(ISpectrometerTable *table, int row, int column, const QRectF &cell, bool byMouse,
                        bool recording);
    bool UpdateAddButton(ISpectrometerTable *table);
    void OnRowCountChanged(ISpectrometerTable *table, int count, bool added);
    void OnSamplingTargetCleared(ISpectrometerTable *table);
    void RepositionButtons(bool force);
    void PositionRemoveButton();
    bool GetKeepState(bool &onStandardsTable, int &row) const;

    SpectrometerTableKeepWidget *GetKeepButton() const { return mKeep; }
    SpectrometerTableAddUnknown *GetAddButton() const { return mAdd; }
    SpectrometerTableRemoveUnknown *GetRemoveButton() const { return mRemove; }

private:
    int UnknownRows() const;

    int mUnknownRowCount = 0;
    QGraphicsScene *mScene;
    SpectrometerTable *mStandards;  // looks only
    SpectrometerTable *mUnknowns;   // looks only
    SpectrometerTableKeepWidget *mKeep = nullptr;       // the scene's
    SpectrometerTableAddUnknown *mAdd = nullptr;        // the scene's
    SpectrometerTableRemoveUnknown *mRemove = nullptr;  // the scene's
};
