/*
 * Gives a test a spectrometer window filled in by hand: an owner that looks pages up by number,
 * pages that hand out a table, and tables that report a selection. The test writes the public
 * fields and the code under test reads them back through the interfaces. In the other direction,
 * the fakes record just the concentration runs they are told to clear. Pointers lead from owner to
 * page to table and none is deleted here, so the test must keep each object alive while it can
 * still be asked for.
 */
#pragma once

#include "app/pages/ISpectrometerPage.h"
#include "app/pages/ISpectrometerPageOwner.h"
#include "app/pages/ISpectrometerTable.h"

#include "data/storage/ZDataExport.h"

#include <QDomElement>
#include <QMap>
#include <QPair>
#include <QString>

// A page table that reports the row the test selected and what its first column shows.
class FakeSpectrometerTable : public ISpectrometerTable {
public:
    // Both outputs are written even when the result is false, so a caller that ignores the result
    // sees the fields' values: true and -1 on a fresh table.
    bool GetSelectedRow(bool &standards, int &row) override {
        standards = mStandards;
        row = mRow;
        return mSelected;
    }
    // The argument decides, not mStandards: a test can fill both columns and get either one
    // whichever table holds the selection. A kind other than StandardsRows gets the unknowns'
    // column.
    ExperimentUID GetFirstColumnMeasurement(RowKind rows) override {
        return rows == StandardsRows ? mStandardsColumn : mUnknownsColumn;
    }
    // The rows themselves are no concern of the controller's tests: a table without rows.
    bool IsUnknownsTable() const override { return !mStandards; }
    bool AddRow() override { return false; }
    bool RemoveRow(int) override { return false; }
    bool GetTableHeight(double &) const override { return false; }
    bool GetCellRect(int, QRectF &) const override { return false; }
    bool GetRowRect(int, QRectF &) const override { return false; }
    bool GetLastCompleteRowRect(QRectF &) const override { return false; }
    // Succeeds with a count of 0, unlike the geometry queries above, which fail and leave their
    // outputs as the caller had them.
    bool CountCompleteRows(int &count) const override {
        count = 0;
        return true;
    }
    bool GetRowCount(int &count) const override {
        count = 0;
        return true;
    }
    bool GetVisibleRows(int &, int &) const override { return false; }
    // Reports success without writing either token, so the caller goes on with what it passed in.
    bool GetDataTokens(ZDataToken &, ZDataToken &) const override { return true; }
    bool SetCellEditable(int, int, bool) override { return false; }

    // Must be set for a selection to count; setting mRow alone still makes GetSelectedRow answer
    // false.
    bool mSelected = false;
    // Serves two answers: the kind given with the selected row and, inverted, IsUnknownsTable.
    // Changing it changes both.
    bool mStandards = true;
    // Not checked against the row count: with mSelected true and mRow 2, row 2 is reported
    // although GetRowCount still gives 0.
    int mRow = -1;
    ExperimentUID mStandardsColumn;
    ExperimentUID mUnknownsColumn;
};

// A page that answers its selected solution run and hands out its table; every other call does
// nothing. Not tabbed.
class FakeSpectrometerPage : public ISpectrometerPage {
public:
    void UpdateLanguage() override {}
    bool IsPageToolsShown() override { return false; }
    void SetPageToolsShown(bool shown) override {}
    int GetDisplayToolsMask() override { return 0; }
    bool SetContentMeasurement(MeasurementType type, int content, const ZDataToken &independent, const ZDataToken &dependent) override { return false; }
    bool SetContentSecondMeasurement(MeasurementType type, int content, const ZDataToken &token) override { return false; }
    void SetMeasurementPair(int page, int tab, const ZDataToken &first, const ZDataToken &second) override {}
    void SetMeasurementChoices(int page, int tab, const QList<ZDataToken> &tokens) override {}
    bool HasSolutionRuns() override { return false; }
    // Independent of mSolutionRun: this fails and leaves `run` unwritten even when a solution run
    // is set.
    bool GetSelectedRun(ZRunNumber &run) override { return false; }
    // The field serves as both value and result: 7 gives run 7 and true, 0 gives run 0 and false.
    bool GetSolutionRun(ZRunNumber &run) override {
        run = mSolutionRun;
        return mSolutionRun != 0;
    }
    bool GetActiveRun(ZRunNumber &run) override { return false; }
    void SetRecordingState(bool recording, ZRunNumber run, bool allTabs) override {}
    void SelectSolutionRun(ZRunNumber run) override {}
    void SetPendingSolutionRun(ZRunNumber run) override {}
    bool OnSolutionRunDeleted(ZRunNumber run) override { return false; }
    void OnSourceRunDeleted(ZRunNumber run) override {}
    void OnConcentrationRunAssociated(SpectrometerTypes::ConcentrationRunNumber concentrationRun, SpectrometerTypes::SolutionRunNumber solutionRun) override {}
    // Appends in call order and keeps duplicates, so a test can check how often and in which order
    // runs were cleared. Clear() does not empty the list.
    void ClearConcentrationRun(SpectrometerTypes::ConcentrationRunNumber run) override {
        mClearedConcentrationRuns.append(run);
    }
    void OnConcentrationCalculationAdded(const ZDataToken &calculation, ZRunNumber run, SpectrometerTypes::SolutionRunNumber solutionRun) override {}
    void OnSolutionRunWavelengthModified(ZRunNumber run) override {}
    void OnSlopeInterceptChanged(SpectrometerTypes::SolutionRunNumber run) override {}
    void Activate(bool hasSolutionRuns) override {}
    void Deactivate() override {}
    ISpectrometerPageDisplayContainer *GetDisplayContainer() override { return nullptr; }
    ISpectrometerTable *GetSpectrometerTable() override { return mTable; }
    // Agrees with GetTab and SetCurrentTab, which give null. Pages for tabs are set up in the
    // owner's mTabPages instead.
    bool IsTabbed() override { return false; }
    ISpectrometerPage *GetTab(int tab) override { return nullptr; }
    ISpectrometerPage *SetCurrentTab(int tab) override { return nullptr; }
    void SetTabsEnabled(int keptTab, bool all) override {}
    void SetFluorescenceTabsShown(bool shown) override {}
    void ResetRunTools() override {}
    void SavePageTools(QDomElement &element, int toolsMask) override {}
    void OpenPageTools(const QDomElement &element, int toolsMask) override {}
    void RestoreRun(ZRunNumber run) override {}
    void ApplyRunSmoothingSpan(int page, int tab, ZRunNumber run) override {}
    void Clear() override {}
    void RebuildDisplay() override {}
    void AddCoordinatesTool() override {}
    bool GetExportElements(ZData::ZAlignmentMode::Enum &alignment, int &columnsPerRun, ZDataExportElements &elements) override { return false; }
    int GetPageType() override { return mPageType; }
    int GetTabType() override { return 0; }
    bool GetTitles(QString &pageTitle, QString &tabTitle) override { return false; }
    ZData::ZRunNumber mSolutionRun = 0;  // 0: none selected
    QList<unsigned> mClearedConcentrationRuns;
    // Nothing ties this to the key the page is stored under in the owner's mPages; a test whose
    // code uses both has to set both.
    int mPageType = 0;
    ISpectrometerTable *mTable = nullptr;
};

// The page manager: the pages the test put at page and tab.
class FakeSpectrometerPageOwner : public ISpectrometerPageOwner {
public:
    // Set separately from the maps: a page stored in mPages does not become current by itself.
    ISpectrometerPage *GetCurrentPage() override { return mCurrent; }
    // QMap::value gives a null pointer for a page that was not put in, and adds no entry for it.
    ISpectrometerPage *GetPage(int page) override { return mPages.value(page); }
    // Looks in its own map, with no fallback to mPages: after setting just mPages[2],
    // GetTabPage(2, 0) is still null.
    ISpectrometerPage *GetTabPage(int page, int tab) override { return mTabPages.value(qMakePair(page, tab)); }
    int GetLastSolutionTab() override { return 0; }
    void SetSolutionRun(int, int, SpectrometerTypes::SolutionRunNumber) override {}
    void UpdateLinearFitButton(ZData::ZRunNumber, ZData::ZRunNumber) override {}
    void OnSolutionRunsOfTabRemoved(int) override {}
    void OnTimeRunsOfTabRemoved(int) override {}
    void UpdateToolButtons() override {}
    void SetDisplayToolChecked(SpectrometerTypes::DisplayToolsType, bool) override {}
    bool IsDisplayToolChecked(SpectrometerTypes::DisplayToolsType) override { return false; }
    bool SetSelectedRun(ZData::ZRunNumber) override { return false; }

    ISpectrometerPage *mCurrent = nullptr;
    QMap<int, ISpectrometerPage *> mPages;
    QMap<QPair<int, int>, ISpectrometerPage *> mTabPages;
};
