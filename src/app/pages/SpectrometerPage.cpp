/*
 * Couples a tools panel and a display into one page and forwards the page manager's calls to them.
 * Run names and smoothing spans travel from the panel to the display; for page kind 0, run
 * activation and renaming travel back. The panel is the source of the selected run, the display
 * that of the runs to export. The two are placed by hand, on resize and while the panel's width
 * animates.
 */
#include "app/pages/SpectrometerPage.h"

#include "app/pages/PageToolServices.h"
#include "app/pages/SpectrometerPageGeometry.h"
#include "app/pages/SpectrometerPageTools.h"
#include "app/pages/SpectrometerView.h"

#include "app/controller/IDataParameterHelper.h"
#include "app/controller/ISpectrometerController.h"
#include "app/graph/IExtendedDataSelector.h"

#include <QRectF>
#include <QVector>

namespace {

// The same value as kLightTools in the page manager, which passes it to SavePageTools and
// OpenPageTools; here it builds the panel and selects what Activate applies.
constexpr int kLightPageTools = 0x2d;
constexpr int kLightDisplayTools = 2933;
constexpr int kOtherDisplayTools = 373;
constexpr quint32 kLightExportFlags = 283;
constexpr int kLightRunKind = 1;

}  // namespace

SpectrometerPage::SpectrometerPage(int pageKind, QWidget *parent) : QFrame(parent), mPageKind(unsigned(pageKind)) {
    setObjectName(QStringLiteral("SpectrometerPage"));
    setFrameStyle(QFrame::NoFrame);
    // The panel exists before the display because most connections below need both. The width
    // signal may be connected earlier, since mDisplay starts as null and the geometry helper
    // accepts a null display.
    mPageTools = new SpectrometerPageTools(pageKind == 0 ? kLightPageTools : 0, pageKind,
                                           SpectrometerTypes::IntensityMeasurement, kLightRunKind, this);
    connect(mPageTools, &SpectrometerPageTools::SignalPageToolsWidthAnimated, this,
            &SpectrometerPage::SlotPageToolsWidthAnimated);
    mDisplay = new SpectrometerView(this, pageKind, SpectrometerTypes::TabType::LightTab, true);
    connect(mPageTools, &SpectrometerPageTools::SignalPageToolsRunNameChanged, mDisplay,
            &SpectrometerView::SlotPageToolsRunNameChanged);
    connect(mPageTools, &SpectrometerPageTools::SignalPageToolsSGSmoothingSpanChanged, mDisplay,
            &SpectrometerView::SlotPageToolsSGSmoothingSpanChanged);
    if (pageKind == 0) {
        // Set up before the two connections that follow, so runs activated during this first setup
        // do not reach the panel. RebuildDisplay repeats the setup with them in place.
        SetupDisplay();
        connect(mDisplay, &SpectrometerView::SignalRunActivated, mPageTools, &SpectrometerPageTools::SlotRunActivated);
        connect(mDisplay, &SpectrometerView::SignalRunRenamed, mPageTools, &SpectrometerPageTools::SlotRunRenamed);
    }
}

SpectrometerPage::~SpectrometerPage() = default;

void SpectrometerPage::SetupDisplay() {
    if (!mDisplay)
        return;
    mDisplay->SetupDisplay({QRectF(0, 0, 1, 1)}, int(mPageKind), SpectrometerTypes::TabType::LightTab,
                           SpectrometerTypes::IntensityMeasurement, SpectrometerTypes::IntensityMeasurement,
                           40.0 * PageToolServices::ScaleFactor(), kLightRunKind);
}

// The tab title is left as the caller passed it, because this page has no tabs.
bool SpectrometerPage::GetTitles(QString &pageTitle, QString &) {
    pageTitle = PageToolServices::LoadString(11014);
    return true;
}

void SpectrometerPage::UpdateLanguage() {
    if (mDisplay)
        mDisplay->UpdateLanguage();
    if (mPageTools)
        mPageTools->UpdateLanguage();
}

bool SpectrometerPage::IsPageToolsShown() {
    return mPageTools && mPageTools->IsExpanded();
}

void SpectrometerPage::SetPageToolsShown(bool shown) {
    // The slot runs only when the state differs, so restoring a document that agrees with the
    // panel starts no change of width.
    if (mPageTools && mPageTools->IsExpanded() != shown)
        mPageTools->SlotTabFrameStateChanged(shown);
}

int SpectrometerPage::GetDisplayToolsMask() {
    return mPageKind == 0 ? kLightDisplayTools : kOtherDisplayTools;
}

bool SpectrometerPage::SetContentMeasurement(MeasurementType, int content, const ZDataToken &independent,
                                             const ZDataToken &dependent) {
    return mDisplay && mDisplay->SetContentDataTokens(content, independent, dependent);
}

void SpectrometerPage::SetMeasurementPair(int page, int tab, const ZDataToken &first, const ZDataToken &second) {
    // A pair meant for another page or tab is ignored rather than shown here.
    if (tab != SpectrometerTypes::TabType::LightTab || page != int(mPageKind) || !mDisplay)
        return;
    if (IExtendedDataSelector *selector = mDisplay->GetContentDataSelector(0, true))
        selector->SetTokenPair(first, second);
}

// Run 0 counts as no selection. On false the caller's run is untouched, and the page manager then
// saves the panel's settings instead of a run number.
bool SpectrometerPage::GetSelectedRun(ZRunNumber &run) {
    int current = 0;
    if (!mPageTools || !mPageTools->GetCurrentRun(current) || current == 0)
        return false;
    run = ZRunNumber(current);
    return true;
}

bool SpectrometerPage::GetActiveRun(ZRunNumber &run) {
    return GetSelectedRun(run);
}

// The run matters only at the start; stopping needs none, and the manager may pass 0 for it.
void SpectrometerPage::SetRecordingState(bool recording, ZRunNumber run, bool) {
    if (mPageTools) {
        if (recording)
            mPageTools->SetRecordingStarted(run);
        else
            mPageTools->SetRecordingStopped();
    }
    if (mDisplay)
        mDisplay->SetRecording(recording);
}

void SpectrometerPage::OnSourceRunDeleted(ZRunNumber run) {
    if (mPageTools)
        mPageTools->ForgetRun(run);
}

// The controller's analysed solution run is cleared first, then the display is activated, and last
// the panel applies its tools to the spectrometer. The page manager deactivates the page shown
// before ahead of this call.
void SpectrometerPage::Activate(bool hasSolutionRuns) {
    if (ISpectrometerController *controller = PageToolServices::Controller())
        controller->SetAnalysedSolutionRun(false, 0);
    if (mDisplay)
        mDisplay->Activate(hasSolutionRuns);
    if (mPageTools)
        mPageTools->ApplyToSpectrometer(kLightPageTools);
}

void SpectrometerPage::Deactivate() {
    if (mDisplay)
        mDisplay->Deactivate();
}

ISpectrometerPageDisplayContainer *SpectrometerPage::GetDisplayContainer() {
    return mDisplay;
}

void SpectrometerPage::SavePageTools(QDomElement &element, int toolsMask) {
    if (mPageTools)
        mPageTools->Save(element, toolsMask);
}

void SpectrometerPage::OpenPageTools(const QDomElement &element, int toolsMask) {
    if (mPageTools)
        mPageTools->Open(element, toolsMask);
}

void SpectrometerPage::RestoreRun(ZRunNumber run) {
    if (mPageTools)
        mPageTools->RestoreRun(run);
}

void SpectrometerPage::ApplyRunSmoothingSpan(int, int, ZRunNumber run) {
    IDataParameterHelper *helper = PageToolServices::ParameterHelper();
    if (!helper || !mDisplay)
        return;
    int span = 0;
    // A failed read may have left anything in span, so it goes back to 0. The span goes straight
    // to the display's slot, and the panel's slider is not moved.
    if (!helper->GetRunSGSmoothing(run, span))
        span = 0;
    mDisplay->SlotPageToolsSGSmoothingSpanChanged(span);
}

void SpectrometerPage::Clear() {
    if (mDisplay)
        mDisplay->ClearDisplay();
    if (mPageTools)
        mPageTools->Reset();
}

void SpectrometerPage::RebuildDisplay() {
    if (mPageKind == 0)
        SetupDisplay();
}

// Adds to elements without clearing it, so the caller decides what it starts with. False means
// that no runs were selected and nothing was added, though columnsPerRun is already 1.
bool SpectrometerPage::GetExportElements(ZData::ZAlignmentMode::Enum &alignment, int &columnsPerRun,
                                         ZDataExportElements &elements) {
    columnsPerRun = 1;
    QList<ExperimentUID> sources;
    QList<ExperimentUID> sets;
    if (!mDisplay || !mDisplay->GetSelectedRuns(sources, sets) || sources.isEmpty())
        return false;
    alignment = ZData::ZAlignmentMode::Index;
    // The two lists are matched by index and the shorter one sets the length: 3 sources with 2
    // sets give 2 elements.
    const int count = qMin(sources.size(), sets.size());
    for (int i = 0; i < count; ++i) {
        ZDataExportElement element;
        element.mMeasurementID = sources[i];
        element.mDataSetID = sets[i];
        element.mFlags = kLightExportFlags;
        elements.append(element);
    }
    return true;
}

void SpectrometerPage::SlotPageToolsWidthAnimated(int width) {
    SpectrometerPageGeometry::FollowToolsWidth(this, mPageTools, mDisplay, width);
}

void SpectrometerPage::resizeEvent(QResizeEvent *event) {
    QFrame::resizeEvent(event);
    // Runs after the base class and takes the panel's hinted width, whereas the animation slot
    // takes the width it is given.
    SpectrometerPageGeometry::Layout(this, mPageTools, mDisplay);
}
