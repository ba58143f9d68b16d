/*
 * Declares the calls through which a measurement page, or a single tab of one, is driven, without
 * holding state or supplying any bodies. Callers use the same interface for both: IsTabbed tells
 * them apart, and GetTab and SetCurrentTab hand back a tab as another ISpectrometerPage. Several
 * queries return a bool and deliver their result through reference parameters. Since the methods
 * are pure virtual, adding one here obliges every concrete page class to implement or inherit it.
 */
#pragma once

#include "app/pages/ISpectrometerPageInfo.h"
#include "app/pages/SpectrometerTypes.h"

#include "data/storage/ZDataExport.h"

#include <QList>
#include <QObject>

// These types appear below only as pointers and references, so declaring them is enough; a source
// file that uses their members must include their headers.
class QDomElement;
class ZDataToken;
class ISpectrometerPageDisplayContainer;
class ISpectrometerTable;

// A measurement page or one tab of it, as the page manager and the rest of the application drive
// it. A tabbed page forwards most calls to the tab page of its current tab and answers null, 0 or
// false when there is none. GUI thread.
class ISpectrometerPage : public ISpectrometerPageInfo {
public:
    using ZRunNumber = ZData::ZRunNumber;
    using MeasurementType = SpectrometerTypes::MeasurementType;

    virtual void UpdateLanguage() = 0;
    virtual bool IsPageToolsShown() = 0;
    virtual void SetPageToolsShown(bool shown) = 0;
    virtual int GetDisplayToolsMask() = 0;
    virtual bool SetContentMeasurement(MeasurementType type, int content, const ZDataToken &independent,
                                       const ZDataToken &dependent) = 0;
    virtual bool SetContentSecondMeasurement(MeasurementType type, int content, const ZDataToken &token) = 0;
    virtual void SetMeasurementPair(int page, int tab, const ZDataToken &first, const ZDataToken &second) = 0;
    virtual void SetMeasurementChoices(int page, int tab, const QList<ZDataToken> &tokens) = 0;
    virtual bool HasSolutionRuns() = 0;
    // This query and the two after it pass the run back by reference. Test the returned bool
    // before using run: a tabbed page without a current tab page answers false.
    virtual bool GetSelectedRun(ZRunNumber &run) = 0;
    virtual bool GetSolutionRun(ZRunNumber &run) = 0;
    virtual bool GetActiveRun(ZRunNumber &run) = 0;
    virtual void SetRecordingState(bool recording, ZRunNumber run, bool allTabs) = 0;
    virtual void SelectSolutionRun(ZRunNumber run) = 0;
    virtual void SetPendingSolutionRun(ZRunNumber run) = 0;
    virtual bool OnSolutionRunDeleted(ZRunNumber run) = 0;
    virtual void OnSourceRunDeleted(ZRunNumber run) = 0;
    virtual void OnConcentrationRunAssociated(SpectrometerTypes::ConcentrationRunNumber concentrationRun,
                                              SpectrometerTypes::SolutionRunNumber solutionRun) = 0;
    virtual void ClearConcentrationRun(SpectrometerTypes::ConcentrationRunNumber run) = 0;
    virtual void OnConcentrationCalculationAdded(const ZDataToken &calculation, ZRunNumber run,
                                                 SpectrometerTypes::SolutionRunNumber solutionRun) = 0;
    // Takes a ZRunNumber, whereas OnSlopeInterceptChanged takes a SolutionRunNumber. Keep the two
    // kinds of number apart when calling them.
    virtual void OnSolutionRunWavelengthModified(ZRunNumber run) = 0;
    virtual void OnSlopeInterceptChanged(SpectrometerTypes::SolutionRunNumber run) = 0;
    virtual void Activate(bool hasSolutionRuns) = 0;
    virtual void Deactivate() = 0;
    virtual ISpectrometerPageDisplayContainer *GetDisplayContainer() = 0;  // not owned; null without display
    virtual ISpectrometerTable *GetSpectrometerTable() = 0;  // not owned; null on pages without a table
    virtual bool IsTabbed() = 0;
    // Test the result for null before using it, as a tab page may be missing; the same goes for
    // SetCurrentTab.
    virtual ISpectrometerPage *GetTab(int tab) = 0;
    virtual ISpectrometerPage *SetCurrentTab(int tab) = 0;
    virtual void SetTabsEnabled(int keptTab, bool all) = 0;
    virtual void SetFluorescenceTabsShown(bool shown) = 0;
    virtual void ResetRunTools() = 0;
    // Writes into the caller's element, while OpenPageTools only reads from its own; both limit
    // the work by the mask they are given.
    virtual void SavePageTools(QDomElement &element, int toolsMask) = 0;
    virtual void OpenPageTools(const QDomElement &element, int toolsMask) = 0;
    virtual void RestoreRun(ZRunNumber run) = 0;
    virtual void ApplyRunSmoothingSpan(int page, int tab, ZRunNumber run) = 0;
    virtual void Clear() = 0;
    virtual void RebuildDisplay() = 0;
    virtual void AddCoordinatesTool() = 0;
    // Hands back three results by reference, so the caller supplies the variables and should read
    // them only after a true return.
    virtual bool GetExportElements(ZData::ZAlignmentMode::Enum &alignment, int &columnsPerRun,
                                   ZDataExportElements &elements) = 0;
};

// Pages answer qt_metacast("ISpectrometerPage").
Q_DECLARE_INTERFACE(ISpectrometerPage, "ISpectrometerPage")
