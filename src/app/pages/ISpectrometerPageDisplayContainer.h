#pragma once

#include "app/pages/SpectrometerTypes.h"

#include "base/core/ExperimentUID.h"

#include <QRectF>
#include <QSizeF>

class QDomElement;
class QGraphicsScene;
class QGraphicsView;
class QString;
class QWidget;
class SpectrometerTwoDimensionDataRender;
class ZDataSelectorGraphicsItem;
namespace ZData { class IDataSource; }

// A page's display (graphs, tables, run legend, live-scan inset) as pages, the page manager and
// the display tool bar use it. Content 0 is the main graph, 1 and 2 the Concentration page's
// tables, 3 the live-scan graph. Every operation does nothing (false, null) when the content it
// needs is missing. GUI thread.
class ISpectrometerPageDisplayContainer {
public:
    virtual ~ISpectrometerPageDisplayContainer() = default;
    virtual void TriggerDisplayTool(int content, SpectrometerTypes::DisplayToolsType tool) = 0;
    virtual void SetDisplayToolToggled(int content, SpectrometerTypes::DisplayToolsType tool, bool on) = 0;
    virtual bool IsDisplayToolToggled(int content, SpectrometerTypes::DisplayToolsType tool) = 0;
    // input 0 is the independent measurement, 1 the dependent one.
    virtual bool GetContentDataSourceID(int content, int input, ExperimentUID &sourceId) = 0;
    virtual void SetReferenceSpectrum(int content, SpectrometerTypes::ReferenceSpectrumType type) = 0;
    virtual void AcceptRunLegendEditing() = 0;
    virtual void SetRecording(bool recording) = 0;
    virtual void Activate(bool useAppearanceBackground) = 0;
    virtual void Deactivate() = 0;
    // Null editor or editing false: the in-place edit is over.
    virtual void TrackCellEditor(QWidget *editor, bool editing) = 0;
    virtual QRectF GetSceneRect() = 0;
    virtual QGraphicsScene *GetScene() = 0;  // not owned
    virtual QGraphicsView *GetView() = 0;    // not owned
    virtual ZDataSelectorGraphicsItem *GetDependentAxisSelector() = 0;  // not owned; null without graph
    virtual SpectrometerTwoDimensionDataRender *GetCurrentRunRenderer() = 0;  // not owned
    // With holdSize the size stands for the view's while laying out (a snapshot at another size).
    virtual void UpdateLayout(const QSizeF &size, bool holdSize) = 0;
    virtual bool GetKeepState(bool &onStandardsTable, int &row) = 0;
    virtual bool IsLinearFitShown() = 0;
    virtual bool IsSelectionToolShown() = 0;
    virtual bool IsMonitorToolShown() = 0;
    virtual bool GetToolStates(bool &linearFit, bool &selection, bool &monitor) = 0;
    // The inset as fractions of the scene; all zero without one.
    virtual QRectF GetLiveScanRect() = 0;
    virtual void SetLiveScanRect(const QRectF &fractions) = 0;
    // "%1,%2": the inset's position as fractions of the graph holding it; empty without inset.
    virtual QString GetLiveScanPosition() = 0;
    virtual void SetLiveScanPosition(const QString &position) = 0;
    // Whether the user dragged the inset where it stands (or a document says so): then the
    // program never moves it to keep it clear of the data. A display without inset says no.
    virtual bool IsLiveScanPlacedByUser() { return false; }
    virtual void SetLiveScanPlacedByUser(bool) {}
    // Around a snapshot's layout at another size (UpdateLayout with a held size, and back): the
    // boxes and the inset keep their places in the graph, the program's own moved clear of what
    // that layout draws, and stand exactly where they stood once the layout is back.
    virtual void BeginSnapshotLayout() {}
    virtual void EndSnapshotLayout() {}
    virtual void SaveContents(QDomElement &pageElement) = 0;
    virtual void OpenContents(const QDomElement &pageElement) = 0;
    virtual void SaveRunLegend(QDomElement &element) = 0;
    virtual void OpenRunLegend(const QDomElement &element) = 0;
};
