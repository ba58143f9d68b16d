#pragma once

#include "app/pages/SpectrometerTypes.h"

class QDomElement;
class QString;
class ZDataSelectorGraphicsItem;

// A page's display (graphs, tables, run legend, live-scan inset) as pages and the page manager use
// it. Content 0 is the main graph, 1 and 2 the Concentration page's tables, 3 the live-scan graph.
// GUI thread.
class ISpectrometerPageDisplayContainer {
public:
    virtual ~ISpectrometerPageDisplayContainer() = default;
    virtual void TriggerDisplayTool(int content, SpectrometerTypes::DisplayToolsType tool) = 0;
    virtual void SetDisplayToolToggled(int content, SpectrometerTypes::DisplayToolsType tool, bool on) = 0;
    virtual bool IsDisplayToolToggled(int content, SpectrometerTypes::DisplayToolsType tool) = 0;
    virtual void SetReferenceSpectrum(int content, SpectrometerTypes::ReferenceSpectrumType type) = 0;
    virtual void SetRecording(bool recording) = 0;
    virtual void Activate(bool hasSolutionRuns) = 0;
    virtual void Deactivate() = 0;
    virtual ZDataSelectorGraphicsItem *GetDependentAxisSelector() = 0;  // not owned; null without graph
    virtual bool IsLinearFitShown() = 0;
    virtual bool IsSelectionToolShown() = 0;
    virtual bool IsMonitorToolShown() = 0;
    virtual void GetToolStates(bool &linearFit, bool &selection, bool &monitor) = 0;
    // "%1,%2": the live-scan inset's position.
    virtual QString GetLiveScanPosition() = 0;
    virtual void SetLiveScanPosition(const QString &position) = 0;
    virtual void SaveContents(QDomElement &element) = 0;
    virtual void OpenContents(const QDomElement &element) = 0;
    virtual void SaveRunLegend(QDomElement &element) = 0;
    virtual void OpenRunLegend(const QDomElement &element) = 0;
};
