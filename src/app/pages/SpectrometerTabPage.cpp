/*
 * Runs one tab of a spectrometer page: a display with graphs, tables and legend, plus a tool panel
 * on the analysis and time pages. Methods branch on mPageKind and mTab, turn run numbers and
 * measurement tokens from the controller into display contents, and remember a solution run, a
 * concentration run and a concentration group, where run 0 means none. Choosing a solution run
 * goes through SelectSolutionRun, which looks up its concentration run and hands over to
 * ShowConcentrationRun; a run left pending is resolved in Activate. A derived page lets the user
 * switch between two measurements and redirects the time source to the chosen one.
 */
#include "app/pages/SpectrometerTabPage.h"

#include "app/pages/ISpectrometerPageOwner.h"
#include "app/pages/PageToolServices.h"
#include "app/pages/SpectrometerPageGeometry.h"
#include "app/pages/SpectrometerPageTools.h"
#include "app/pages/SpectrometerTable.h"
#include "app/pages/SpectrometerView.h"

#include "app/controller/IDataParameterHelper.h"
#include "app/controller/ISpectrometerController.h"
#include "app/graph/IExtendedDataSelector.h"
#include "app/graph/SpectrometerTwoDimensionDataRender.h"

#include "data/core/IDataParameterControl.h"
#include "data/core/ZDataIdentifiers.h"

#include <QGuiApplication>
#include <QRectF>
#include <QVector>

namespace {

using namespace SpectrometerTypes;

// Run kinds handed to the tool panel and to the display's setup: the analysis page works with the
// first, the concentration and time pages with the second.
constexpr int kSolutionRunKind = 2;
constexpr int kTimeRunKind = 0;
// Ids for PageToolServices::LoadString, used for the column titles of an export.
constexpr unsigned kFluorescenceName = 11013;
constexpr unsigned kUnknownNameFormat = 11006;     // "Unknown %1"
constexpr unsigned kUnknownConcentrationName = 11008;
// Counterparts of a time measurement: its unknown-sample twin and its spectrum.
constexpr int kUnknownCounterpart = ISpectrometerController::KnownUnknownRelation;
constexpr int kSpectrumCounterpart = ISpectrometerController::WavelengthSpectrumRelation;

// A token counts as null by its source alone, so one that has a source but no data set still
// passes as usable.
bool IsNull(const ZDataToken &token) {
    return token.GetDataSourceID().IsNull();
}

// The flags are stored unchanged and the name stays empty unless a caller gives one.
ZDataExportElement Element(const ExperimentUID &source, const ExperimentUID &set, quint32 flags,
                           const QString &name = QString()) {
    ZDataExportElement element;
    element.mMeasurementID = source;
    element.mDataSetID = set;
    element.mFlags = flags;
    element.mName = name;
    return element;
}

ZDataExportElement Element(const ZDataToken &token, quint32 flags, const QString &name = QString()) {
    return Element(token.GetDataSourceID(), token.GetDataSetID(), flags, name);
}

}  // namespace

// Builds the tool panel before the display, because the connections below need both. Page kinds
// other than analysis and time get no panel, so later code checks mPageTools before calling it.
SpectrometerTabPage::SpectrometerTabPage(int pageKind, int tab, QWidget *parent)
    : QFrame(parent), mPageKind(pageKind), mTab(tab) {
    setObjectName(QStringLiteral("SpectrometerPage"));
    setFrameStyle(QFrame::NoFrame);
    setAutoFillBackground(true);

    // The tool mask depends on the tab: 0x2f is 0x2b plus the bit 0x4, so tab 0 lacks one tool
    // that the other tabs have. Activate passes the same masks to ApplyToSpectrometer, so change
    // both places together.
    if (pageKind == PageType::AnalyzeSolutionPage) {
        mPageTools = new SpectrometerPageTools(tab == 0 ? 0x2b : 0x2f, pageKind, SpectrumKind(), kSolutionRunKind, this);
        connect(mPageTools, &SpectrometerPageTools::SignalPageToolsWidthAnimated, this,
                &SpectrometerTabPage::SlotPageToolsWidthAnimated);
    } else if (pageKind == PageType::TimePage) {
        // Activate repeats this mask for the time page; the two must stay equal.
        mPageTools = new SpectrometerPageTools(0x380, pageKind, TimeKind(), kTimeRunKind, this);
        connect(mPageTools, &SpectrometerPageTools::SignalSlopeInterceptChanged, this,
                &SpectrometerTabPage::SlotSlopeInterceptChanged);
        connect(mPageTools, &SpectrometerPageTools::SignalPageToolsWidthAnimated, this,
                &SpectrometerTabPage::SlotPageToolsWidthAnimated);
    }

    mDisplay = new SpectrometerView(this, pageKind, tab, HasSolutionRuns());
    // These two signals run straight from the panel to the display, without passing through the
    // page.
    if (mPageTools) {
        connect(mPageTools, &SpectrometerPageTools::SignalPageToolsRunNameChanged, mDisplay,
                &SpectrometerView::SlotPageToolsRunNameChanged);
        connect(mPageTools, &SpectrometerPageTools::SignalPageToolsSGSmoothingSpanChanged, mDisplay,
                &SpectrometerView::SlotPageToolsSGSmoothingSpanChanged);
    }
    // An activated run goes to a different receiver on each page: on the time page to this object,
    // which looks up the matching calculation, and on the analysis page to the tool panel, which
    // also follows renames and the wavelength picked on the graph.
    if (pageKind == PageType::TimePage) {
        connect(mDisplay, &SpectrometerView::SignalRunActivated, this, &SpectrometerTabPage::SlotStandardRunActivated);
    } else if (pageKind == PageType::AnalyzeSolutionPage && mPageTools) {
        connect(mDisplay, &SpectrometerView::SignalCoordinateWavelengthSpecified, mPageTools,
                &SpectrometerPageTools::SlotWavelengthSpecified);
        connect(mDisplay, &SpectrometerView::SignalCoordinateWavelengthChanged, mPageTools,
                &SpectrometerPageTools::SlotWavelengthChanged);
        connect(mDisplay, &SpectrometerView::SignalRunActivated, mPageTools, &SpectrometerPageTools::SlotRunActivated);
        connect(mDisplay, &SpectrometerView::SignalRunRenamed, mPageTools, &SpectrometerPageTools::SlotRunRenamed);
    }
    // Comes last because LayoutDisplay returns without doing anything while mDisplay is null.
    LayoutDisplay();
}

SpectrometerTabPage::~SpectrometerTabPage() = default;

// The preset intensity type is the answer whenever GetMeasurementTypeForTab leaves the variable
// untouched.
MeasurementType SpectrometerTabPage::SpectrumKind() const {
    MeasurementType type = IntensityMeasurement;
    GetMeasurementTypeForTab(mTab, false, type);
    return type;
}

// Same lookup as SpectrumKind with the time flag set, and with time intensity as the preset.
MeasurementType SpectrometerTabPage::TimeKind() const {
    MeasurementType type = TimeIntensityMeasurement;
    GetMeasurementTypeForTab(mTab, true, type);
    return type;
}

// Describes the contents to the display as rectangles in fractions of its area, given as x, y,
// width and height. Page kinds not listed get no contents.
void SpectrometerTabPage::LayoutDisplay() {
    if (!mDisplay)
        return;
    // The legend strip scales with the user interface; the concentration page passes a height of 0
    // instead.
    const double legendHeight = 40.0 * PageToolServices::ScaleFactor();
    switch (mPageKind) {
    case PageType::AnalyzeSolutionPage:
        mDisplay->SetupDisplay({QRectF(0, 0, 1, 1)}, mPageKind, mTab, SpectrumKind(), SpectrumKind(), legendHeight,
                               kSolutionRunKind);
        break;
    case PageType::ConcentrationPage:
        // The first rectangle takes the right 70 percent; the left 30 percent is split 80 to 20
        // between the other two. Elsewhere in the class contents 1 and 2 receive the known and
        // unknown concentrations, and content 3 a spectrum.
        mDisplay->SetupDisplay({QRectF(0.3, 0, 0.7, 1), QRectF(0, 0, 0.3, 0.8), QRectF(0, 0.8, 0.3, 0.2)}, mPageKind,
                               mTab, TimeKind(), SpectrumKind(), 0.0, kTimeRunKind);
        // The live scan lies on top of the first rectangle: it spans 0.6 to 0.9 across, within
        // that rectangle's 0.3 to 1.0.
        mDisplay->CreateLiveScanGraph(QRectF(0.6, 0.2, 0.3, 0.3), mPageKind, mTab, SpectrumKind(), true);
        break;
    case PageType::TimePage:
        mDisplay->SetupDisplay({QRectF(0, 0, 1, 1)}, mPageKind, mTab, TimeKind(), SpectrumKind(), legendHeight,
                               kTimeRunKind);
        mDisplay->CreateLiveScanGraph(QRectF(0.6, 0.2, 0.25, 0.3), mPageKind, mTab, SpectrumKind(), true);
        break;
    default:
        break;
    }
}

// The measurement selector of content 0. It can be null, so callers check it before use.
IExtendedDataSelector *SpectrometerTabPage::DependentSelector() const {
    return mDisplay ? mDisplay->GetContentDataSelector(0, true) : nullptr;
}

// Gives a null id on other page kinds or without a controller. Tab 0 reads absorbance over time,
// the other tabs intensity over time; SpectrometerCommonMeasurementPage answers with the user's
// choice instead.
ExperimentUID SpectrometerTabPage::GetTimeDataSourceID() {
    ISpectrometerController *controller = PageToolServices::Controller();
    if (mPageKind != PageType::ConcentrationPage || !controller)
        return {};
    const MeasurementType kind = mTab == 0 ? TimeAbsorbanceMeasurement : TimeIntensityMeasurement;
    return controller->GetMeasurementDataToken(kind, false).GetDataSourceID();
}

// Each title is written only if its index is in range, so a caller's string survives an unknown
// page or tab, and the result is true either way. Tab titles have consecutive ids: tab 2 loads
// 11064.
bool SpectrometerTabPage::GetTitles(QString &pageTitle, QString &tabTitle) {
    static const unsigned pageTitles[] = {11014, 11015, 11016, 11017};
    if (mPageKind >= 0 && mPageKind <= 3)
        pageTitle = PageToolServices::LoadString(pageTitles[mPageKind]);
    if (mTab >= 0 && mTab <= 2)
        tabTitle = PageToolServices::LoadString(11062 + unsigned(mTab));
    // The tab title also names the solution run, but only if the lookup returns 0, its success
    // value, and the name is not empty.
    if ((mPageKind == PageType::ConcentrationPage || mPageKind == PageType::TimePage) && mSolutionRun != 0) {
        QVariant name;
        ZData::IDataParameterControl *control = ZData::RunParameterControl();
        if (control && control->GetRunParameterValue(name, mSolutionRun, ZData::DataParameter::RunName) == 0 &&
            !name.toString().isEmpty()) {
            // Right-to-left layouts put the run name in front of the tab title. The two-argument
            // form of arg replaces both markers in one pass, so a run name that itself contains
            // "%1" is not expanded again.
            const bool rightToLeft = QGuiApplication::layoutDirection() == Qt::RightToLeft;
            tabTitle = (rightToLeft ? QStringLiteral("%2 %1") : QStringLiteral("%1 %2")).arg(tabTitle, name.toString());
        }
    }
    return true;
}

void SpectrometerTabPage::UpdateLanguage() {
    if (mPageTools)
        mPageTools->UpdateLanguage();
    if (mDisplay)
        mDisplay->UpdateLanguage();
}

bool SpectrometerTabPage::IsPageToolsShown() {
    return mPageTools && mPageTools->IsExpanded();
}

// Acts only on a real change of state, so asking for the state the panel already has does not run
// its slot again.
void SpectrometerTabPage::SetPageToolsShown(bool shown) {
    if (mPageTools && mPageTools->IsExpanded() != shown)
        mPageTools->SlotTabFrameStateChanged(shown);
}

// Bit masks of the display tools for each page. They build on each other: 885 is the default 373
// plus 512, and tab 0 of the analysis page adds 1024 and 8 to reach 1917.
int SpectrometerTabPage::GetDisplayToolsMask() {
    switch (mPageKind) {
    case PageType::AnalyzeSolutionPage:
        return mTab == 0 ? 1917 : 885;
    case PageType::ConcentrationPage:
        return 8438;
    case PageType::TimePage:
        return 29175;
    default:
        return 373;
    }
}

// The measurement type is ignored here; the tokens alone decide what is shown. False means there
// is no display or it turned the tokens down.
bool SpectrometerTabPage::SetContentMeasurement(MeasurementType, int content, const ZDataToken &independent,
                                                const ZDataToken &dependent) {
    return mDisplay && mDisplay->SetContentDataTokens(content, independent, dependent);
}

bool SpectrometerTabPage::SetContentSecondMeasurement(MeasurementType, int content, const ZDataToken &token) {
    return mDisplay && mDisplay->SetContentSecondDependentToken(content, token);
}

// Calls meant for another page or tab are dropped here, so a caller may offer the same pair to
// several pages.
void SpectrometerTabPage::SetMeasurementPair(int page, int tab, const ZDataToken &first, const ZDataToken &second) {
    if (page != mPageKind || tab != mTab)
        return;
    IExtendedDataSelector *selector = DependentSelector();
    if (!selector)
        return;
    // Tab 0 of the time page is left out because SetMeasurementChoices connects it. SLOT() turns
    // the signature into text, so a renamed slot or a changed parameter type still compiles and
    // fails only at run time.
    if ((mPageKind == PageType::TimePage && mTab != 0) || (mPageKind == PageType::AnalyzeSolutionPage && mTab == 0))
        selector->ConnectMeasurementChange(this, SLOT(SlotRequestMeasurementChange(IDataSelector *, ZDataToken &)));
    selector->SetTokenPair(first, second);
}

// Takes a list of any length where SetMeasurementPair takes two tokens, with the same filter on
// page and tab.
void SpectrometerTabPage::SetMeasurementChoices(int page, int tab, const QList<ZDataToken> &tokens) {
    if (page != mPageKind || tab != mTab)
        return;
    IExtendedDataSelector *selector = DependentSelector();
    if (!selector)
        return;
    if (mPageKind == PageType::TimePage && mTab == 0)
        selector->ConnectMeasurementChange(this, SLOT(SlotRequestMeasurementChange(IDataSelector *, ZDataToken &)));
    selector->SetTokenList(QVector<ZDataToken>(tokens.begin(), tokens.end()));
}

// Only the concentration and time pages depend on a solution run that has an analysis wavelength;
// other kinds answer true without asking. The constructor calls this before mDisplay exists, so it
// must not use the display.
bool SpectrometerTabPage::HasSolutionRuns() {
    if (mPageKind != PageType::ConcentrationPage && mPageKind != PageType::TimePage)
        return true;
    IDataParameterHelper *helper = PageToolServices::ParameterHelper();
    int run = 0;
    return helper && helper->GetFirstSolutionRunWithWavelength(SpectrumKind(), run);
}

// On the analysis page the tool panel holds the selected run; elsewhere it is the tab's solution
// run. When the result is false, run is left as it was.
bool SpectrometerTabPage::GetSelectedRun(ZRunNumber &run) {
    if (mPageKind == PageType::AnalyzeSolutionPage) {
        int current = 0;
        if (!mPageTools || !mPageTools->GetCurrentRun(current))
            return false;
        run = ZRunNumber(current);
        return true;
    }
    if (mSolutionRun == 0)
        return false;
    run = mSolutionRun;
    return true;
}

// Differs from GetSelectedRun in refusing the analysis page, where mSolutionRun only carries the
// legend's run from one activation to the next.
bool SpectrometerTabPage::GetSolutionRun(ZRunNumber &run) {
    if ((mPageKind != PageType::ConcentrationPage && mPageKind != PageType::TimePage) || mSolutionRun == 0)
        return false;
    run = mSolutionRun;
    return true;
}

// The active run is the concentration run on the concentration page and the legend's active run on
// the others, so its number need not match GetSolutionRun.
bool SpectrometerTabPage::GetActiveRun(ZRunNumber &run) {
    if (mPageKind == PageType::ConcentrationPage) {
        if (mConcentrationRun == 0)
            return false;
        run = mConcentrationRun;
        return true;
    }
    unsigned active = 0;
    if (!mDisplay || !mDisplay->GetActiveRunNumber(active))
        return false;
    run = active;
    return true;
}

// A start only informs the tool panel, if there is one, and returns. A stop goes on, so that a tab
// without a solution run can adopt the run just recorded.
void SpectrometerTabPage::SetRecordingState(bool recording, ZRunNumber run, bool allTabs) {
    if ((mPageKind == PageType::AnalyzeSolutionPage || mPageKind == PageType::TimePage) && mPageTools) {
        if (recording) {
            mPageTools->SetRecordingStarted(run);
            return;
        }
        mPageTools->SetRecordingStopped();
    } else if (recording) {
        return;
    }
    // A tab that already has a solution run keeps it, and the analysis page does not adopt one
    // here.
    if (mSolutionRun != 0 || mPageKind == PageType::AnalyzeSolutionPage)
        return;
    IDataParameterHelper *helper = PageToolServices::ParameterHelper();
    ISpectrometerController *controller = PageToolServices::Controller();
    double wavelength = -1;
    // The wavelength's value is not used; the call serves as the test that the run has one,
    // without which the tab cannot analyse it.
    if (helper && helper->IsRunOnTab(run, mTab) && helper->GetRunWavelength(run, wavelength)) {
        mSolutionRun = run;
        int group = 0;
        // Without a concentration group the run is still adopted, but contents 1 and 2 keep their
        // present measurements.
        if (helper->GetRunConcentrationGroup(run, group)) {
            mConcentrationGroup = group;
            if (controller && mDisplay) {
                const ExperimentUID time = GetTimeDataSourceID();
                mDisplay->SetContentDataTokens(1, controller->GetKnownConcentrationDataToken(unsigned(group)),
                                               controller->GetRunDataToken(time, 0));
                mDisplay->SetContentDataTokens(2, controller->GetUnknownConcentrationDataToken(unsigned(group)),
                                               controller->GetCounterpartDataToken(time, kUnknownCounterpart));
            }
        }
    }
    if (allTabs && mPageKind == PageType::TimePage && mPageTools)
        mPageTools->ShowLineFitRun(0);
}

// Makes a run the tab's solution run and brings the group, concentration run, display, tools and
// owner in line with it. For a run 4 with concentration run 2 in group 1 it calls
// ShowConcentrationRun(2, 1, false), reports run 2 as analysed and stops the tables from taking
// new data.
void SpectrometerTabPage::SelectSolutionRun(ZRunNumber run) {
    // Set before the rest because ShowConcentrationRun passes mSolutionRun to the display.
    mSolutionRun = run;
    IDataParameterHelper *helper = PageToolServices::ParameterHelper();
    ISpectrometerController *controller = PageToolServices::Controller();
    if (mPageKind == PageType::ConcentrationPage) {
        // Starts from the tab's present group. A run with a concentration run but no group of its
        // own can therefore keep it, while a run with neither, or a missing helper, falls back to
        // group 0.
        int group = mConcentrationGroup;
        bool analysed = false;
        if (helper) {
            const bool found = helper->GetRunConcentrationGroup(run, group);
            int concentrationRun = 0, type = 0;
            if (helper->GetRunConcentrationRun(run, concentrationRun, type) && concentrationRun != 0) {
                ShowConcentrationRun(ZRunNumber(concentrationRun), group, false);
                if (controller)
                    controller->SetAnalysedSolutionRun(true, unsigned(concentrationRun));
                if (mDisplay)
                    mDisplay->SetTablesRespondToNewData(false);
                analysed = true;
            } else if (!found) {
                group = 0;
            }
        } else {
            group = 0;
        }
        // A run not analysed yet shows no concentration run, and its tables must respond to new
        // data so that measured values can enter them.
        if (!analysed) {
            ShowConcentrationRun(0, group, false);
            if (controller)
                controller->SetAnalysedSolutionRun(false, 0);
            if (mDisplay)
                mDisplay->SetTablesRespondToNewData(true);
        }
        // The clamp matters because a negative group would wrap when converted: -1 would become
        // 4294967295 with a 32-bit unsigned.
        if (mDisplay)
            mDisplay->SyncUnknownRows(unsigned(qMax(group, 0)));
    }
    if ((mPageKind == PageType::ConcentrationPage || mPageKind == PageType::TimePage) && mDisplay) {
        // The second argument depends on the occasion: 1 on this selection, 2 after a deletion and
        // 0 from Activate.
        mDisplay->SetSolutionRun(mSolutionRun, 1, true, mPageKind == PageType::TimePage);
        if (mPageKind == PageType::TimePage && mPageTools) {
            mPageTools->ShowLineFitRun(mSolutionRun);
            mPageTools->SetBandwidthRun(mSolutionRun);
        }
    }
    if ((mPageKind == PageType::ConcentrationPage || mPageKind == PageType::TimePage) && mSolutionRun != 0 && helper)
        helper->ApplyRunIntegrationTime(mSolutionRun);
    // The owner hears of the run last, when the tab's own state and contents already follow it.
    if (ISpectrometerPageOwner *owner = PageToolServices::PageOwner())
        owner->SetSolutionRun(mPageKind, mTab, run);
}

// Has three outcomes. A new run, or force, points the contents at that run's data sets; the same
// run with another group only swaps the concentrations and their measurements; the same run and
// group change nothing. Callers must have set mSolutionRun first.
void SpectrometerTabPage::ShowConcentrationRun(ZRunNumber concentrationRun, int group, bool force) {
    ISpectrometerController *controller = PageToolServices::Controller();
    const ExperimentUID time = GetTimeDataSourceID();
    if (force || concentrationRun != mConcentrationRun) {
        // Stored before the checks for display and controller, so the numbers are remembered even
        // if nothing can be drawn.
        mConcentrationRun = concentrationRun;
        mConcentrationGroup = group;
        if (mDisplay)
            mDisplay->SetConcentrationRun(mSolutionRun, concentrationRun);
        if (!controller || !mDisplay)
            return;
        const ZDataToken known = controller->GetKnownConcentrationDataToken(unsigned(group));
        const ZDataToken unknown = controller->GetUnknownConcentrationDataToken(unsigned(group));
        // The run's own sets; before the first Keep the one it will make, named by the run.
        const auto runSet = [&](const ExperimentUID &source) {
            return controller->GetRunDataToken(source, concentrationRun);
        };
        mDisplay->SetContentDataTokens(1, known, runSet(time));
        // The unknown samples have their own time measurement. It is found as the counterpart of
        // the known one, and only then is the run's set looked up in it.
        const ZDataToken unknownTime = controller->GetCounterpartDataToken(time, kUnknownCounterpart);
        mDisplay->SetContentDataTokens(2, unknown, runSet(unknownTime.GetDataSourceID()));
        const ZDataToken spectrum = controller->GetCounterpartDataToken(time, kSpectrumCounterpart);
        const ZDataToken spectra = runSet(spectrum.GetDataSourceID());
        mDisplay->ShowRunDataSet(spectra.GetDataSetID(), concentrationRun);
        // Only tab 0 of the concentration page draws the unknown points again here.
        if (mPageKind == PageType::ConcentrationPage && mTab == 0)
            mDisplay->ShowUnknownPoints(mSolutionRun);
        return;
    }
    if (group == mConcentrationGroup)
        return;
    mConcentrationGroup = group;
    if (!controller || !mDisplay)
        return;
    const ZDataToken known = controller->GetKnownConcentrationDataToken(unsigned(group));
    const ZDataToken unknown = controller->GetUnknownConcentrationDataToken(unsigned(group));
    // Run number 0 is passed because this path follows a change of group, not a particular
    // concentration run. Unlike the path above it also renews content 0 and the spectrum in
    // content 3.
    const ZDataToken timeToken = controller->GetRunDataToken(time, 0);
    mDisplay->SetContentDataTokens(0, known, timeToken);
    mDisplay->SetContentDataTokens(1, known, timeToken);
    mDisplay->SetContentDataTokens(2, unknown, controller->GetCounterpartDataToken(time, kUnknownCounterpart));
    mDisplay->SetContentDependentToken(3, controller->GetCounterpartDataToken(time, kSpectrumCounterpart));
}

// Reacts only if the concentration run belongs to the solution run this tab shows; other tabs'
// runs pass by.
void SpectrometerTabPage::OnConcentrationRunAssociated(ConcentrationRunNumber concentrationRun,
                                                       SolutionRunNumber solutionRun) {
    if (mPageKind != PageType::ConcentrationPage || solutionRun != mSolutionRun)
        return;
    int group = 1;
    IDataParameterHelper *helper = PageToolServices::ParameterHelper();
    // Group 1 is the fallback here, where SelectSolutionRun uses 0. It is assigned again because a
    // failed lookup might have changed the variable.
    if (!helper || !helper->GetRunConcentrationGroup(solutionRun, group))
        group = 1;
    ShowConcentrationRun(concentrationRun, group, false);
}

// Ignores any run but the one shown. The group is kept, so only the link to the concentration run
// goes.
void SpectrometerTabPage::ClearConcentrationRun(ConcentrationRunNumber run) {
    if (run != mConcentrationRun)
        return;
    mConcentrationRun = 0;
    if (mDisplay)
        mDisplay->SetConcentrationRun(mSolutionRun, 0);
}

void SpectrometerTabPage::OnConcentrationCalculationAdded(const ZDataToken &calculation, ZRunNumber,
                                                          SolutionRunNumber solutionRun) {
    if (mPageKind != PageType::TimePage)
        return;
    // A calculation follows the measurements in the selector: position 2 on tab 0, position 1 on
    // the others. SlotStandardRunActivated writes to the same positions, so the two must agree.
    if (IExtendedDataSelector *selector = DependentSelector())
        selector->SetTokenAt(mTab == 0 ? 2 : 1, calculation);
    if (mDisplay)
        mDisplay->OnConcentrationCalculationAdded(calculation, true, solutionRun);
}

// Returns true only if the tab lost its solution run and found no successor. If run 2 is deleted
// and the helper offers run 5, the tab moves to 5 and returns false; if it offers nothing, or
// still names 2, the tab is cleared and returns true.
bool SpectrometerTabPage::OnSolutionRunDeleted(ZRunNumber run) {
    bool cleared = false;
    // The test against 0 is needed because 0 stands for no solution run and would otherwise match
    // a tab that has none.
    const bool wasSolutionRun = run == mSolutionRun && run != 0;
    if (wasSolutionRun && (mPageKind == PageType::ConcentrationPage || mPageKind == PageType::TimePage)) {
        IDataParameterHelper *helper = PageToolServices::ParameterHelper();
        int next = 0;
        if (helper && helper->GetFirstSolutionRunWithWavelength(SpectrumKind(), next) && next != 0 &&
            ZRunNumber(next) != run) {
            mSolutionRun = ZRunNumber(next);
            int concentrationRun = 0, type = 0, group = 0;
            // A failed lookup must give 0 here, or the successor would inherit the concentration
            // run of the deleted solution run.
            mConcentrationRun = helper->GetRunConcentrationRun(mSolutionRun, concentrationRun, type)
                                    ? ZRunNumber(concentrationRun)
                                    : 0;
            mConcentrationGroup = helper->GetRunConcentrationGroup(mSolutionRun, group) ? group : 0;
            if (mDisplay) {
                mDisplay->SetSolutionRun(mSolutionRun, 2, true, mPageKind == PageType::TimePage);
                if (mPageKind == PageType::ConcentrationPage)
                    mDisplay->SyncUnknownRows(unsigned(qMax(mConcentrationGroup, 0)));
            }
            if (mPageKind == PageType::TimePage && mPageTools)
                mPageTools->ShowLineFitRun(mSolutionRun);
        } else {
            mSolutionRun = 0;
            mConcentrationRun = 0;
            mConcentrationGroup = 0;
            if (mDisplay) {
                mDisplay->OnSolutionRunDeleted(run, true, true);
                if (mPageKind == PageType::ConcentrationPage) {
                    mDisplay->UpdateUnknownHighlight(0);
                    mDisplay->SyncUnknownRows(0);
                }
            }
            cleared = true;
        }
        // Called for a successor as well as for a cleared tab; in the second case mSolutionRun is
        // already 0.
        if (ISpectrometerPageOwner *owner = PageToolServices::PageOwner())
            owner->UpdateLinearFitButton(run, mSolutionRun);
    }
    // The analysis page forgets whichever run is deleted. The time page does so only when left
    // without a solution run, since otherwise ShowLineFitRun has already moved the panel to the
    // successor.
    if (mPageTools && (mPageKind == PageType::AnalyzeSolutionPage ||
                       (mPageKind == PageType::TimePage && wasSolutionRun && mSolutionRun == 0)))
        mPageTools->ForgetRun(run);
    return cleared;
}

// Changes to runs other than the tab's own leave the marker alone.
void SpectrometerTabPage::OnSolutionRunWavelengthModified(ZRunNumber run) {
    if ((mPageKind == PageType::ConcentrationPage || mPageKind == PageType::TimePage) && run == mSolutionRun &&
        mDisplay)
        mDisplay->UpdateLiveScanWavelengthMarker(run);
}

void SpectrometerTabPage::OnSlopeInterceptChanged(SolutionRunNumber run) {
    if (mPageKind == PageType::TimePage && run == mSolutionRun && mPageTools)
        mPageTools->ShowLineFitRun(run);
}

// Chooses the run to select without changing any state. With run 3 offered and lacking a
// wavelength, a tab on run 5 that has one gets 5; a tab with no run gets the first that has one,
// say 2; if none has one, 3 comes back as offered.
SpectrometerTabPage::ZRunNumber SpectrometerTabPage::AnalysableSolutionRun(ZRunNumber offered) const {
    if (mPageKind != PageType::ConcentrationPage && mPageKind != PageType::TimePage)
        return offered;
    IDataParameterHelper *helper = PageToolServices::ParameterHelper();
    if (!helper || helper->HasRunWavelength(offered))
        return offered;
    // A solution without an analysis wavelength cannot be analysed here (the page would only warn
    // that none exists): the tab keeps its own solution while that has one, else takes the first
    // that has one. The run without stays offered, disabled, under "Active Solution".
    if (mSolutionRun != 0 && helper->HasRunWavelength(mSolutionRun))
        return mSolutionRun;
    int first = 0;
    if (helper->GetFirstSolutionRunWithWavelength(SpectrumKind(), first) && first > 0)
        return ZRunNumber(first);
    return offered;
}

// Brings the tab to the front. A pending run is settled first, because the display and the
// integration time below are set up from mSolutionRun.
void SpectrometerTabPage::Activate(bool hasSolutionRuns) {
    ISpectrometerController *controller = PageToolServices::Controller();
    if (mPendingSolutionRun != 0) {
        const ZRunNumber pending = AnalysableSolutionRun(mPendingSolutionRun);
        // Compares the resolved run, not the pending number, so a pending run that falls back to
        // the tab's own causes no new selection; only the bandwidth tool is refreshed.
        if (pending == mSolutionRun) {
            if (mPageTools)
                mPageTools->SetBandwidthRun(pending);
        } else if (mPageKind == PageType::ConcentrationPage || mPageKind == PageType::TimePage) {
            SelectSolutionRun(pending);
            if (ISpectrometerPageOwner *owner = PageToolServices::PageOwner())
                owner->SetSelectedRun(mSolutionRun);
        } else if (mPageKind == PageType::AnalyzeSolutionPage) {
            // On the analysis page a pending run only moves the legend; there is no concentration
            // run or group to look up.
            mSolutionRun = pending;
            if (mDisplay)
                mDisplay->ActivateLegendRun(pending);
        }
        // Cleared once used, or the next activation would override whatever run the user has
        // picked since.
        mPendingSolutionRun = 0;
    }
    if (controller)
        controller->SetAnalysedSolutionRun(false, 0);
    // A fluorescence tab's concentration graph and table were given their measurements while an
    // opened document's hardware was read, before the concentrations were: X read time. The
    // absorbance tab takes its sets again from its solution run; this tab takes them here.
    if (mDisplay && controller && mPageKind == PageType::ConcentrationPage && mTab != 0) {
        const ZDataToken known = controller->GetKnownConcentrationDataToken(0);
        const MeasurementType type =
            mTab == 1 ? TimeFluorescence405Measurement : TimeFluorescence500Measurement;
        // Visits contents 0 and 1, and none if the controller has no known concentrations. A
        // content without a y measurement, or whose x already comes from the right source, is left
        // as it is.
        for (int content = 0; content < 2 && !known.GetDataSourceID().IsNull(); ++content) {
            const ZDataToken x = mDisplay->GetContentDataToken(content, 0);
            const ZDataToken y = mDisplay->GetContentDataToken(content, 1);
            if (!y.GetDataSourceID().IsNull() && x.GetDataSourceID() != known.GetDataSourceID())
                SetContentMeasurement(type, content, known, y);
        }
    }
    if (mDisplay) {
        mDisplay->Activate(hasSolutionRuns);
        if (mPageKind == PageType::ConcentrationPage) {
            // The tables accept new data only while no concentration run exists, the same rule
            // SelectSolutionRun applies.
            const bool analysed = mConcentrationRun != 0;
            mDisplay->SetTablesRespondToNewData(!analysed);
            mDisplay->SetSolutionRun(mSolutionRun, 0, analysed, false);
        } else {
            mDisplay->SetSolutionRun(mSolutionRun, 0, false, mPageKind == PageType::TimePage);
        }
    }
    if (mPageTools) {
        // The panel's settings are applied again on each activation, with the masks the
        // constructor used.
        if (mPageKind == PageType::TimePage)
            mPageTools->ApplyToSpectrometer(0x380);
        else if (mPageKind == PageType::AnalyzeSolutionPage)
            mPageTools->ApplyToSpectrometer(mTab == 0 ? 0x2b : 0x2f);
    }
    if ((mPageKind == PageType::ConcentrationPage || mPageKind == PageType::TimePage) && mSolutionRun != 0) {
        if (IDataParameterHelper *helper = PageToolServices::ParameterHelper())
            helper->ApplyRunIntegrationTime(mSolutionRun);
    }
}

// On the analysis page the legend's active run is kept in mSolutionRun, or 0 if it has none, so
// the next Activate can tell whether a pending run differs from it.
void SpectrometerTabPage::Deactivate() {
    if (!mDisplay)
        return;
    mDisplay->Deactivate();
    if (mPageKind == PageType::AnalyzeSolutionPage) {
        unsigned active = 0;
        mSolutionRun = mDisplay->GetActiveRunNumber(active) ? ZRunNumber(active) : 0;
    }
}

ISpectrometerPageDisplayContainer *SpectrometerTabPage::GetDisplayContainer() {
    return mDisplay;
}

// Returns null off the concentration page or when the display reports no keep state. The row is
// received only because GetKeepState delivers both values.
ISpectrometerTable *SpectrometerTabPage::GetSpectrometerTable() {
    // The table whose row the keep button serves: where the next kept value belongs.
    bool standards = true;
    int row = -1;
    if (mPageKind != PageType::ConcentrationPage || !mDisplay || !mDisplay->GetKeepState(standards, row))
        return nullptr;
    return standards ? mDisplay->GetStandardsTable() : mDisplay->GetUnknownsTable();
}

void SpectrometerTabPage::ResetRunTools() {
    if (mPageTools)
        mPageTools->ResetRunTools();
}

void SpectrometerTabPage::SavePageTools(QDomElement &element, int toolsMask) {
    if (mPageTools)
        mPageTools->Save(element, toolsMask);
}

void SpectrometerTabPage::OpenPageTools(const QDomElement &element, int toolsMask) {
    if (mPageTools)
        mPageTools->Open(element, toolsMask);
}

// Puts back remembered numbers without the wider effects of SelectSolutionRun: the owner is not
// told and contents 1 and 2 receive no new tokens. On the analysis page the run belongs to the
// tool panel, so mSolutionRun stays as it is.
void SpectrometerTabPage::RestoreRun(ZRunNumber run) {
    if (mPageKind == PageType::AnalyzeSolutionPage) {
        if (mPageTools)
            mPageTools->RestoreRun(run);
        return;
    }
    if (mPageKind != PageType::ConcentrationPage && mPageKind != PageType::TimePage)
        return;
    mSolutionRun = run;
    if (mPageKind == PageType::TimePage) {
        if (mPageTools)
            mPageTools->ShowLineFitRun(run);
        return;
    }
    IDataParameterHelper *helper = PageToolServices::ParameterHelper();
    if (!helper)
        return;
    int group = 0, concentrationRun = 0, type = 0;
    // A failed lookup leaves the earlier value in place, both for the group and for the
    // concentration run below.
    if (helper->GetRunConcentrationGroup(run, group))
        mConcentrationGroup = group;
    if (helper->GetRunConcentrationRun(run, concentrationRun, type))
        mConcentrationRun = ZRunNumber(concentrationRun);
    if (mDisplay)
        mDisplay->SyncUnknownRows(unsigned(qMax(mConcentrationGroup, 0)));
}

void SpectrometerTabPage::ApplyRunSmoothingSpan(int, int, ZRunNumber run) {
    IDataParameterHelper *helper = PageToolServices::ParameterHelper();
    if (!helper || !mDisplay)
        return;
    int span = 0;
    // A run without a stored smoothing span is shown with 29, whatever the failed lookup may have
    // left in span.
    if (!helper->GetRunSGSmoothing(run, span))
        span = 29;
    mDisplay->SlotPageToolsSGSmoothingSpanChanged(span);
}

void SpectrometerTabPage::Clear() {
    if (mDisplay)
        mDisplay->ClearDisplay();
    if (mPageTools)
        mPageTools->Reset();
    mSolutionRun = 0;
    mConcentrationRun = 0;
    mConcentrationGroup = 0;
}

// Repeats the setup the constructor made; the display object and its connections stay the same.
void SpectrometerTabPage::RebuildDisplay() {
    LayoutDisplay();
}

void SpectrometerTabPage::AddCoordinatesTool() {
    if (mDisplay)
        mDisplay->TriggerDisplayTool(0, CoordinatesDisplayTool);
}

// Both exporters use mDisplay without checking it, so this test must come first.
bool SpectrometerTabPage::GetExportElements(ZData::ZAlignmentMode::Enum &alignment, int &columnsPerRun,
                                            ZDataExportElements &elements) {
    if (!mDisplay)
        return false;
    if (mPageKind == PageType::ConcentrationPage)
        return ExportSolutionTables(alignment, columnsPerRun, elements);
    return ExportLegendRuns(alignment, columnsPerRun, elements);
}

// Exports the known and the unknown table side by side. Elements are appended only after the
// checks on tab and controller, so a false result leaves the list unchanged.
bool SpectrometerTabPage::ExportSolutionTables(ZData::ZAlignmentMode::Enum &alignment, int &columnsPerRun,
                                               ZDataExportElements &elements) {
    alignment = ZData::ZAlignmentMode::Index;
    // The first argument is the content, 1 for the known and 2 for the unknown samples; the second
    // is the axis, 0 for concentrations and 1 for measured values.
    const ZDataToken known0 = mDisplay->GetContentDataToken(1, 0);
    const ZDataToken known1 = mDisplay->GetContentDataToken(1, 1);
    const ZDataToken unknown0 = mDisplay->GetContentDataToken(2, 0);
    const ZDataToken unknown1 = mDisplay->GetContentDataToken(2, 1);
    // Both tables' concentrations have the short name "Concentration": the unknowns' column is
    // named as their other columns are, so that no two columns share a title.
    const ZDataExportElement unknownConcentration =
        Element(unknown0, 21 | ZDataExportElement::CustomName,
                PageToolServices::LoadString(kUnknownNameFormat).arg(PageToolServices::LoadString(kUnknownConcentrationName)));
    // Tab 0 exports absorbance and transmittance for each table. Both columns use the data set id
    // of the displayed measurement and differ only in their source, hence two columns per run.
    if (mTab == 0) {
        ISpectrometerController *controller = PageToolServices::Controller();
        if (!controller)
            return false;
        columnsPerRun = 2;
        auto source = [controller](MeasurementType kind, bool unknown) {
            return controller->GetMeasurementDataToken(kind, unknown).GetDataSourceID();
        };
        elements.append(Element(known0, 21));
        elements.append(Element(source(TimeAbsorbanceMeasurement, false), known1.GetDataSetID(), 21));
        elements.append(Element(source(TimeTransmittanceMeasurement, false), known1.GetDataSetID(), 21));
        elements.append(unknownConcentration);
        elements.append(Element(source(TimeAbsorbanceMeasurement, true), unknown1.GetDataSetID(), 5));
        elements.append(Element(source(TimeTransmittanceMeasurement, true), unknown1.GetDataSetID(), 5));
        return true;
    }
    if (mTab != 1 && mTab != 2)
        return false;
    columnsPerRun = 1;
    elements.append(Element(known0, 21));
    // Carries 53, which is 21 plus 32, and a title of its own, unlike the measured columns of tab
    // 0.
    elements.append(Element(known1, 53, PageToolServices::LoadString(kFluorescenceName)));
    elements.append(unknownConcentration);
    elements.append(Element(unknown1, 5));
    return true;
}

bool SpectrometerTabPage::ExportLegendRuns(ZData::ZAlignmentMode::Enum &alignment, int &columnsPerRun,
                                           ZDataExportElements &elements) {
    // Zeroed first so that a false result reports no columns.
    columnsPerRun = 0;
    alignment = mPageKind == PageType::AnalyzeSolutionPage ? ZData::ZAlignmentMode::Index
                                                           : ZData::ZAlignmentMode::Time_Interleaved;
    QList<ExperimentUID> sources;
    QList<ExperimentUID> sets;
    int layout = 0;
    if (!mDisplay->GetLegendRunSources(sources, sets, layout) || sources.isEmpty())
        return false;
    columnsPerRun = layout;
    // The two values share the bits that sum to 27 and differ in one: 283 is 256 plus 27, 539 is
    // 512 plus 27.
    const quint32 flags = mPageKind == PageType::AnalyzeSolutionPage ? 283 : 539;
    ExperimentUID fluorescence;
    // On tab 0 the id stays null, and a null id keeps AppendLegendRunElements from giving any
    // column the fluorescence title.
    if (mTab == 1 || mTab == 2) {
        if (ISpectrometerController *controller = PageToolServices::Controller())
            fluorescence = controller->GetPageDataToken(mPageKind, mTab, false).GetDataSourceID();
    }
    unsigned quickCalcType = 0;
    ExperimentUID quickCalcSource;
    const bool quickCalc = mDisplay->GetYAxisQuickCalcSource(quickCalcType, quickCalcSource);
    AppendLegendRunElements(sources, sets, columnsPerRun, flags, fluorescence,
                            PageToolServices::LoadString(kFluorescenceName), quickCalc, quickCalcType, quickCalcSource,
                            elements);
    return true;
}

// Appends the legend's entries run by run and, with a quick calculation, repeats the calculated
// entry at the end of its run. With two entries per run, four entries and the second calculated,
// the order is 0, 1, 1 again, 2, 3, 3 again, and columnsPerRun grows from 2 to 3.
void SpectrometerTabPage::AppendLegendRunElements(const QList<ExperimentUID> &sources, const QList<ExperimentUID> &sets,
                                                  int &columnsPerRun, quint32 flags, const ExperimentUID &fluorescence,
                                                  const QString &fluorescenceName, bool quickCalc,
                                                  unsigned quickCalcType, const ExperimentUID &quickCalcSource,
                                                  ZDataExportElements &elements) {
    // The lists are read in step, so the shorter one sets the limit.
    const int count = qMin(sources.size(), sets.size());
    auto append = [&](int i, quint32 entryFlags) {
        const bool named = !fluorescence.IsNull() && sources[i] == fluorescence;
        elements.append(Element(sources[i], sets[i], named ? entryFlags | ZDataExportElement::CustomName : entryFlags,
                                named ? fluorescenceName : QString()));
    };
    if (!quickCalc) {
        for (int i = 0; i < count; ++i)
            append(i, flags);
        return;
    }
    // Types other than 4 and 7 add no flag, yet the entry is still repeated.
    const quint32 quick = quickCalcType == 4   ? ZDataExportElement::QuickCalcInverse
                          : quickCalcType == 7 ? ZDataExportElement::QuickCalcNaturalLog
                                               : 0;
    // A count below 1 would never advance through the list.
    const int perRun = qMax(columnsPerRun, 1);
    // Which entry of a run carries the quick-calculated source; other layouts repeat their first.
    int calculated = 0;
    // Decided from the first run only, so the runs must list their sources in the same order. If
    // the source is not among the entries tested, the last place of the layout is taken.
    if (perRun == 2 && count > 0)
        calculated = sources[0] == quickCalcSource ? 0 : 1;
    else if (perRun == 3 && count > 0)
        calculated = sources[0] == quickCalcSource ? 0 : (count > 1 && sources[1] == quickCalcSource) ? 1 : 2;
    for (int first = 0; first < count; first += perRun) {
        const int end = qMin(first + perRun, count);
        for (int i = first; i < end; ++i)
            append(i, flags);
        // A last run cut short may lack the calculated entry. With five entries in pairs and the
        // second calculated, the final group holds only entry 4, and entry 5 must not be read.
        if (first + calculated < end)
            append(first + calculated, flags | quick);
    }
    // Counts the repeated entry, so the caller's columns per run match what was appended.
    columnsPerRun = perRun + 1;
}

// Triggers the tool only when the controller and the display disagree about the fit for this run,
// so a display that already agrees is left alone. The owner's button then takes the state the
// display reports, not the one requested.
void SpectrometerTabPage::AlignLinearFit(ZRunNumber run) {
    ISpectrometerController *controller = PageToolServices::Controller();
    if (!controller || !mDisplay)
        return;
    if (controller->IsLinearFitShown(run) != mDisplay->IsLinearFitShown()) {
        mDisplay->TriggerDisplayTool(0, LinearFitDisplayTool);
        if (ISpectrometerPageOwner *owner = PageToolServices::PageOwner())
            owner->SetDisplayToolChecked(LinearFitDisplayTool, mDisplay->IsLinearFitShown());
    }
}

// Follows a change in the y-axis selector. The time page renews the spectrum in content 3 and the
// state of the fit and selection tools; the analysis page sets the chosen token's partner as the
// second y measurement.
void SpectrometerTabPage::SlotRequestMeasurementChange(IDataSelector *, ZDataToken &token) {
    IExtendedDataSelector *selector = DependentSelector();
    if (!selector || !mDisplay)
        return;
    ISpectrometerController *controller = PageToolServices::Controller();
    if (mPageKind == PageType::TimePage && controller) {
        // A sensor measurement has a spectrum counterpart of its own. Anything else is treated as
        // a calculation: the solution run's calculations are added to content 0, and the tab's
        // plain spectrum kind fills content 3. A null token leaves the present spectrum in place.
        if (int(token.GetDataSourceType()) == ZData::DataSourceType::SensorMeasurement) {
            const ZDataToken spectrum = controller->GetCounterpartDataToken(token.GetDataSourceID(), kSpectrumCounterpart);
            if (!IsNull(spectrum))
                mDisplay->SetContentDependentToken(3, spectrum);
        } else {
            QVector<unsigned> runs;
            QVector<ZDataToken> calculations;
            if (controller->GetSolutionRunCalculationTokens(mSolutionRun, runs, calculations))
                mDisplay->AddContentYMeasurements(0, calculations);
            const ZDataToken inset = controller->GetMeasurementDataToken(
                mTab == 0 ? AbsorbanceMeasurement : IntensityMeasurement, false);
            if (!IsNull(inset))
                mDisplay->SetContentDependentToken(3, inset);
        }
        unsigned active = 0;
        // The fit belongs to a run, so without an active run in the legend the tool buttons stay
        // as they are.
        if (mDisplay->GetActiveRunNumber(active)) {
            AlignLinearFit(active);
            if (ISpectrometerPageOwner *owner = PageToolServices::PageOwner())
                owner->SetDisplayToolChecked(SelectionDisplayTool, mDisplay->IsSelectionToolShown());
        }
    } else if (mPageKind == PageType::AnalyzeSolutionPage) {
        ZDataToken partner;
        if (selector->GetPairedToken(token, partner))
            mDisplay->SetContentSecondDependentToken(0, partner);
    }
}

// Values set in the panel are stored with the solution run; without one there is nothing to attach
// them to and they are dropped here.
void SpectrometerTabPage::SlotSlopeInterceptChanged(double slope, double intercept) {
    ISpectrometerController *controller = PageToolServices::Controller();
    if (mSolutionRun != 0 && controller)
        controller->SetSolutionRunSlopeAndIntercept(mSolutionRun, slope, intercept, 1);
}

// The owner's buttons are refreshed for any page kind; the rest serves the time page, where a
// calculation is identified by the solution run together with the activated run.
void SpectrometerTabPage::SlotStandardRunActivated(ZData::ZRunNumber run) {
    if (ISpectrometerPageOwner *owner = PageToolServices::PageOwner())
        owner->UpdateToolButtons();
    if (mPageKind != PageType::TimePage)
        return;
    ISpectrometerController *controller = PageToolServices::Controller();
    ZDataToken calculation;
    IExtendedDataSelector *selector = DependentSelector();
    if (controller && selector && controller->GetConcentrationCalculationToken(mSolutionRun, run, calculation))
        selector->SetTokenAt(mTab == 0 ? 2 : 1, calculation);
}

void SpectrometerTabPage::SlotPageToolsWidthAnimated(int width) {
    SpectrometerPageGeometry::FollowToolsWidth(this, mPageTools, mDisplay, width);
}

void SpectrometerTabPage::resizeEvent(QResizeEvent *event) {
    QFrame::resizeEvent(event);
    SpectrometerPageGeometry::Layout(this, mPageTools, mDisplay);
}

// ---- SpectrometerCommonMeasurementPage ----

SpectrometerCommonMeasurementPage::SpectrometerCommonMeasurementPage(int pageKind, int tab, QWidget *parent)
    : SpectrometerTabPage(pageKind, tab, parent) {}

// Until the user chooses, the first measurement of the pair stands in, so the page has a time
// source as soon as SetMeasurementPair succeeds.
ExperimentUID SpectrometerCommonMeasurementPage::GetTimeDataSourceID() {
    return IsNull(mChosenMeasurement) ? mFirstMeasurement.GetDataSourceID() : mChosenMeasurement.GetDataSourceID();
}

bool SpectrometerCommonMeasurementPage::SetContentMeasurement(MeasurementType type, int content,
                                                              const ZDataToken &independent,
                                                              const ZDataToken &dependent) {
    // Content 0 decides the page's measurement, so its y token becomes the current choice even if
    // the display then refuses it.
    if (content == 0)
        mChosenMeasurement = dependent;
    return SpectrometerTabPage::SetContentMeasurement(type, content, independent, dependent);
}

// Unlike the base method, it connects on whichever tab it serves, and only once the selector has
// accepted the pair; a refused pair leaves the remembered measurements unchanged.
void SpectrometerCommonMeasurementPage::SetMeasurementPair(int page, int tab, const ZDataToken &first,
                                                           const ZDataToken &second) {
    if (page != mPageKind || tab != mTab)
        return;
    IExtendedDataSelector *selector = DependentSelector();
    if (!selector || !selector->SetTokenPair(first, second))
        return;
    selector->ConnectMeasurementChange(this, SLOT(SlotRequestMeasurementChange(IDataSelector *, ZDataToken &)));
    mFirstMeasurement = first;
    mSecondMeasurement = second;
}

void SpectrometerCommonMeasurementPage::SlotRequestMeasurementChange(IDataSelector *, ZDataToken &token) {
    // Stored before anything else because GetTimeDataSourceID answers from it, and the contents
    // set below must belong to the new choice.
    mChosenMeasurement = token;
    ISpectrometerController *controller = PageToolServices::Controller();
    if (!mDisplay)
        return;
    const ExperimentUID source = token.GetDataSourceID();
    // Without a concentration run only the y tokens need replacing: the standards, the spectrum
    // and the unknowns. A null counterpart leaves its content as it was.
    if (mConcentrationRun == 0) {
        mDisplay->SetContentDependentToken(1, token);
        if (!controller)
            return;
        const ZDataToken inset = controller->GetCounterpartDataToken(source, kSpectrumCounterpart);
        if (!IsNull(inset))
            mDisplay->SetContentDependentToken(3, inset);
        const ZDataToken unknown = controller->GetCounterpartDataToken(source, kUnknownCounterpart);
        if (!IsNull(unknown))
            mDisplay->SetContentDependentToken(2, unknown);
        return;
    }
    // Stops a nested call for the same source while the switch below is still in progress.
    if (source == mRememberedSource)
        return;
    mRememberedSource = source;
    // Must be forced: the run number has not changed, so ShowConcentrationRun would otherwise keep
    // the contents of the previous measurement.
    ShowConcentrationRun(mConcentrationRun, mConcentrationGroup, true);
    if (controller) {
        const ZDataToken inset = controller->GetCounterpartDataToken(source, kSpectrumCounterpart);
        if (!IsNull(inset))
            mDisplay->SetContentDependentToken(3, inset);
    }
    // Reset once the switch is done, so that choosing the same measurement again later is not
    // taken for a nested call.
    mRememberedSource = ExperimentUID();
    AlignLinearFit(mConcentrationRun);
}
