/*
 * Builds a collapsible side panel of measurement controls from a bit mask and mediates between
 * those controls, the run data, the spectrometer settings and saved documents. Tools that the mask
 * leaves out stay null, so methods test a tool's pointer before using it. Run selections come in
 * from the page and refill the tools through the parameter helper, while edits go out as signals,
 * with typed run names and line-fit values held back by two timers. Storing a wavelength goes
 * through one routine that may first ask the user. Opening and closing drive an animated width,
 * mCurrentWidth, which also supplies the size hints and the start of the next animation.
 */
#include "app/pages/SpectrometerPageTools.h"

#include "app/controller/IDataParameterHelper.h"
#include "app/dialogs/SpectrometerWarningBox.h"
#include "app/graph/SpectrometerPlotArea.h"
#include "app/graph/SpectrometerTwoDimensionDataRender.h"
#include "app/pages/ISpectrometerPage.h"
#include "app/pages/ISpectrometerPageOwner.h"
#include "app/pages/IntegrationTimeTool.h"
#include "app/pages/LineFitTool.h"
#include "app/pages/PageTextTools.h"
#include "app/pages/PageToolServices.h"
#include "app/pages/PageToolStrings.h"
#include "app/pages/PageValueSliderTools.h"
#include "app/pages/SampleRateTool.h"
#include "app/pages/SavitzkyGolaySmoothingTool.h"
#include "app/pages/SpectrometerPageToolsTabFrame.h"

#include "gui/foundation/ZToolButton.h"

#include "hardware/interfaces/ISpectrometerSettings.h"

#include "data/core/IDataParameterControl.h"

#include "base/locale/ZNumberFormatter.h"

#include <QBoxLayout>
#include <QDomDocument>
#include <QDomElement>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimerEvent>

#include <cmath>

using namespace SpectrometerTypes;

// These names are the saved document format, shared by Save and Open. Changing one makes Open skip
// the value in documents that were saved under the old name.
static const char *const kElementName = "PageToolsInfo";
static const char *const kWavelengthAttribute = "PageToolWavelength";
static const char *const kIntegrationTimeAttribute = "PageToolIntegrationTime";
static const char *const kScansAttribute = "PageToolNumScansToAvg";
static const char *const kSmoothingAttribute = "PageToolSmoothAmount";
static const char *const kBandwidthAttribute = "PageToolBandwidth";

// A negative hint means none is set, and the layout's natural width applies. Zero is a real hint,
// used when the panel is closed, hence the test for >= 0.
QSize SpectrometerPageToolsInternalFrame::sizeHint() const {
    const QSize base = QFrame::sizeHint();
    return {mWidthHint >= 0 ? mWidthHint : base.width(), base.height()};
}

// A minimum width of 0 lets the column be squeezed below its tools' natural width while the panel
// closes. The height stays natural, so a tall column overflows vertically and can be scrolled.
QSize SpectrometerPageToolsInternalFrame::minimumSizeHint() const {
    return {0, QFrame::sizeHint().height()};
}

// The width initializer reads mScale, so mScale must stay declared before mCurrentWidth: members
// are initialized in declaration order, not in the order of this list.
SpectrometerPageTools::SpectrometerPageTools(int mask, int pageKind, MeasurementType measurementKind, int runKind,
                                             QWidget *parent)
    : QFrame(parent),
      mScale(PageToolServices::ScaleFactor()),
      mCurrentWidth(284 * mScale),
      mMask(mask),
      mPageKind(pageKind),
      mMeasurementKind(measurementKind),
      mRunKind(runKind) {
    grabGesture(Qt::SwipeGesture);
    Build();
}

// A timer id of 0 means that no timer is running. A name or line-fit edit still waiting for its
// timer is dropped here, not committed.
SpectrometerPageTools::~SpectrometerPageTools() {
    if (mRunNameTimer)
        killTimer(mRunNameTimer);
    if (mSlopeInterceptTimer)
        killTimer(mSlopeInterceptTimer);
}

// Called once from the constructor. The tools are created in the order they appear in the column,
// and the finished column is then placed in the scroll area to the left of the tab strip.
void SpectrometerPageTools::Build() {
    const int collapsed = CollapsedWidth();
    setObjectName(QStringLiteral("PageToolBarFrame"));
    setFrameStyle(QFrame::NoFrame);
    setAutoFillBackground(true);
    setContentsMargins(0, 0, 0, 0);
    setMinimumWidth(collapsed);
    setMaximumWidth(ExpandedWidth());
    mCurrentWidth = ExpandedWidth();

    mInnerFrame = new SpectrometerPageToolsInternalFrame(this);
    mInnerFrame->setObjectName(QStringLiteral("PageToolBarInternalFrame"));
    mInnerFrame->setFrameStyle(QFrame::NoFrame);
    mInnerFrame->setAutoFillBackground(true);
    mInnerFrame->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Expanding);
    // 260 is the open width of 284 less the 24 of the tab strip, all times the scale.
    // SetAnimatedWidth arrives at the same figure when the panel is fully open.
    mInnerFrame->SetWidthHint(260 * mScale);
    mInnerFrame->setContentsMargins(0, 0, 15, 0);

    mTabFrame = new SpectrometerPageToolsTabFrame(collapsed, this);
    connect(mTabFrame, &SpectrometerPageToolsTabFrame::SignalTabFrameStateChanged, this,
            &SpectrometerPageTools::SlotTabFrameStateChanged);
    connect(this, &SpectrometerPageTools::SignalEnableScrollBarButtons, mTabFrame,
            &SpectrometerPageToolsTabFrame::SlotEnableScrollBarButtons);
    connect(mTabFrame, &SpectrometerPageToolsTabFrame::SignalScrollUp, this, &SpectrometerPageTools::SlotScrollUpDown);
    // The column starts scrolled to the top, so there is nothing above to scroll to yet.
    mTabFrame->GetUpButton()->setEnabled(false);
    mTabFrame->setContentsMargins(0, 0, 0, 0);

    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    bool first = true;
    // Puts a separator line before a tool unless it is the first one, so three tools get two
    // separators whichever bits the mask has set.
    auto add = [&](QWidget *tool) {
        if (!first) {
            auto *separator = new QFrame(mInnerFrame);
            separator->setObjectName(QStringLiteral("ToolSeparator"));
            separator->setFixedHeight(1);
            separator->setMinimumWidth(0);
            separator->setMaximumWidth(180);
            column->addWidget(separator);
        }
        first = false;
        column->addWidget(tool);
    };
    if (mMask & PageToolsMask::RunName) {
        mRunNameTool = new RunNameEditorTool(mMeasurementKind, mRunKind, mInnerFrame);
        // Stays disabled until SetRun accepts a run, because there is no run to rename before
        // that.
        mRunNameTool->setEnabled(false);
        connect(mRunNameTool, &RunNameEditorTool::SignalRunNameEdited, this, &SpectrometerPageTools::SlotRunNameEdited);
        connect(mRunNameTool, &RunNameEditorTool::SignalRunNameModified, this, &SpectrometerPageTools::SlotRunNameModified);
        add(mRunNameTool);
    }
    if (mMask & PageToolsMask::AnalysisWavelength)
        add(mWavelengthTool = new AnalysisWavelengthTool(mInnerFrame));
    if (mMask & PageToolsMask::IntegrationTime)
        add(mIntegrationTimeTool = new IntegrationTimeTool(mInnerFrame));
    if (mMask & PageToolsMask::ScansToAverage)
        add(mScansTool = new NumberOfScansToAverageTool(mInnerFrame));
    if (mMask & PageToolsMask::Smoothing)
        add(mSmoothingTool = new SmoothingTool(mInnerFrame));
    if (mMask & PageToolsMask::SavitzkyGolaySmoothing) {
        // The panel passes itself as the tool's owner, through which GetCurrentRun can be asked
        // for the run.
        mSGTool = new SavitzkyGolaySmoothingTool(this, mPageKind, mInnerFrame);
        connect(mSGTool, &SavitzkyGolaySmoothingTool::SignalSGSmoothingSpanChanged, this,
                &SpectrometerPageTools::SignalPageToolsSGSmoothingSpanChanged);
        add(mSGTool);
    }
    if (mMask & PageToolsMask::SampleRate)
        add(mSampleRateTool = new SampleRateTool(mInnerFrame));
    if (mMask & PageToolsMask::Bandwidth)
        add(mBandwidthTool = new BandwidthTool(mInnerFrame));
    if (mMask & PageToolsMask::LineFit) {
        mLineFitTool = new LineFitTool(mMeasurementKind, mInnerFrame);
        connect(mLineFitTool, &LineFitTool::SignalSlopeInterceptEdited, this, &SpectrometerPageTools::SlotSlopeInterceptEdited);
        connect(mLineFitTool, &LineFitTool::SignalSlopeInterceptChanged, this,
                &SpectrometerPageTools::SignalSlopeInterceptChanged);
        add(mLineFitTool);
    }
    column->addStretch();
    // The layout has to be set before the frame goes to QScrollArea::setWidget; with a layout
    // added afterwards the frame would not be shown.
    mInnerFrame->setLayout(column);

    mScrollArea = new QScrollArea;
    // Both scroll bars are hidden for good, but the vertical one still holds the position:
    // SlotScrollUpDown moves it from the tab strip's buttons.
    mScrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mScrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mScrollArea->setObjectName(QStringLiteral("PageToolsScrollArea"));
    mScrollArea->setWidgetResizable(true);
    // Ignoring the vertical hint lets the panel be shorter than its tools, with the rest reached
    // by scrolling.
    mScrollArea->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Ignored);
    mScrollArea->setContentsMargins(0, 0, 0, 0);
    // The filter watches for the scroll area being shown, which is when the scroll buttons' state
    // is worked out.
    mScrollArea->installEventFilter(this);
    // Ownership of the inner frame passes to the scroll area here.
    mScrollArea->setWidget(mInnerFrame);

    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addSpacing(0);
    layout->addWidget(mScrollArea);
    layout->addWidget(mTabFrame);

    // Starts in the same state as after a recording has stopped: integration time, scans and
    // smoothing cannot be edited.
    SlotRunItemParametersEditable(false);
}

QSize SpectrometerPageTools::sizeHint() const {
    return {mCurrentWidth, QFrame::sizeHint().height()};
}

QSize SpectrometerPageTools::minimumSizeHint() const {
    return {mCurrentWidth, QFrame::sizeHint().height()};
}

void SpectrometerPageTools::UpdateLanguage() {
    if (mRunNameTool)
        mRunNameTool->UpdateLanguage();
    if (mWavelengthTool)
        mWavelengthTool->UpdateLanguage();
    if (mIntegrationTimeTool)
        mIntegrationTimeTool->UpdateLanguage();
    if (mScansTool)
        mScansTool->UpdateLanguage();
    if (mSmoothingTool)
        mSmoothingTool->UpdateLanguage();
    if (mLineFitTool)
        mLineFitTool->UpdateLanguage();
    if (mBandwidthTool)
        mBandwidthTool->UpdateLanguage();
    if (mSampleRateTool)
        mSampleRateTool->UpdateLanguage();
}

// The argument picks which values to send, independently of the mask the panel was built with; a
// bit whose tool does not exist is skipped. Does nothing at all when there are no spectrometer
// settings.
void SpectrometerPageTools::ApplyToSpectrometer(int mask) {
    Quorv::ISpectrometerSettings *settings = PageToolServices::SpectrometerSettings();
    if (!settings)
        return;
    // The setting takes the slider's value times 1000, so 100 on the slider is sent as 100000.
    // Save writes the unscaled slider value.
    if ((mask & PageToolsMask::IntegrationTime) && mIntegrationTimeTool)
        settings->SetIntegrationTime(mIntegrationTimeTool->GetValue() * 1000);
    if ((mask & PageToolsMask::ScansToAverage) && mScansTool)
        settings->SetAveraging(mScansTool->GetValue());
    if ((mask & PageToolsMask::Smoothing) && mSmoothingTool)
        settings->SetSmoothingSpan(mSmoothingTool->GetValue());
    if ((mask & PageToolsMask::SampleRate) && mSampleRateTool)
        mSampleRateTool->ApplyToSettings();
    // Nothing is sent to the spectrometer for this bit. The tool's lock is brought in line with
    // the current run instead, and lock stays -1 if the helper does not fill it in.
    if ((mask & PageToolsMask::SavitzkyGolaySmoothing) && mSGTool) {
        int run = 0;
        IDataParameterHelper *helper = PageToolServices::ParameterHelper();
        if (GetCurrentRun(run) && helper) {
            int lock = -1;
            helper->GetRunSGSmoothLock(unsigned(run), lock);
            mSGTool->SetLocked(lock);
        }
    }
    // The slider holds whole tenths: 15 is sent as 1.5.
    if ((mask & PageToolsMask::Bandwidth) && mBandwidthTool)
        settings->SetTimeAcquisitionBandwidth(mBandwidthTool->GetValue() * 0.1);
}

// Integration time, scans and smoothing become editable during a recording, while sample rate and
// bandwidth are frozen until SetRecordingStopped.
void SpectrometerPageTools::SetRecordingStarted(ZData::ZRunNumber run) {
    if (mRunNameTool) {
        // SetRun's result decides whether the name can be edited, so a run it does not accept
        // leaves the editor disabled.
        mRunNameTool->setEnabled(mRunNameTool->SetRun(run));
        IDataParameterHelper *helper = PageToolServices::ParameterHelper();
        double wavelength = 0.0;
        // A run without a stored wavelength must not go on showing the one of the run before it.
        if (mWavelengthTool && helper && !helper->GetRunWavelength(run, wavelength))
            mWavelengthTool->Clear();
    }
    SlotRunItemParametersEditable(true);
    if (mSampleRateTool)
        mSampleRateTool->setEnabled(false);
    if (mBandwidthTool)
        mBandwidthTool->setEnabled(false);
}

void SpectrometerPageTools::SetRecordingStopped() {
    SlotRunItemParametersEditable(false);
    if (mSampleRateTool)
        mSampleRateTool->setEnabled(true);
    if (mBandwidthTool)
        mBandwidthTool->setEnabled(true);
}

void SpectrometerPageTools::ShowLineFitRun(ZData::ZRunNumber run) {
    if (mLineFitTool)
        mLineFitTool->ShowSolutionRun(run);
}

void SpectrometerPageTools::SetBandwidthRun(ZData::ZRunNumber run) {
    if (mBandwidthTool)
        mBandwidthTool->SetRun(run);
}

void SpectrometerPageTools::ResetRunTools() {
    if (mWavelengthTool)
        mWavelengthTool->Clear();
    if (mSGTool)
        mSGTool->ResetToDefault();
}

// Does nothing without a run name tool, unlike SlotRunActivated, which refills the other tools
// even then.
void SpectrometerPageTools::RestoreRun(ZData::ZRunNumber run) {
    if (!mRunNameTool)
        return;
    mRunNameTool->setEnabled(mRunNameTool->SetRun(run));
    SlotRunItemSelected(run);
}

void SpectrometerPageTools::ForgetRun(ZData::ZRunNumber run) {
    // ClearRun returning true disables the editor; when it returns false the editor is left
    // enabled.
    if (mRunNameTool)
        mRunNameTool->setEnabled(!mRunNameTool->ClearRun(run));
    // The line-fit tool goes back to run 0, meaning no run, whichever run is being forgotten.
    if (mLineFitTool)
        mLineFitTool->ShowSolutionRun(0);
}

// The element is appended even when no attribute follows. Values are written as the tools hold
// them, unscaled, so that Open can hand them straight back.
void SpectrometerPageTools::Save(QDomElement &parent, int mask) {
    QDomElement element = parent.ownerDocument().createElement(QLatin1String(kElementName));
    parent.appendChild(element);
    if ((mask & PageToolsMask::AnalysisWavelength) && mWavelengthTool)
        element.setAttribute(QLatin1String(kWavelengthAttribute), mWavelengthTool->GetWavelength());
    if ((mask & PageToolsMask::IntegrationTime) && mIntegrationTimeTool)
        element.setAttribute(QLatin1String(kIntegrationTimeAttribute), mIntegrationTimeTool->GetValue());
    if ((mask & PageToolsMask::ScansToAverage) && mScansTool)
        element.setAttribute(QLatin1String(kScansAttribute), mScansTool->GetValue());
    if ((mask & PageToolsMask::Smoothing) && mSmoothingTool)
        element.setAttribute(QLatin1String(kSmoothingAttribute), mSmoothingTool->GetValue());
    if ((mask & PageToolsMask::Bandwidth) && mBandwidthTool)
        element.setAttribute(QLatin1String(kBandwidthAttribute), mBandwidthTool->GetValue());
}

void SpectrometerPageTools::Open(const QDomElement &parent, int mask) {
    // The rate lives in the experiment settings, which the document has restored by now.
    if ((mask & PageToolsMask::SampleRate) && mSampleRateTool)
        mSampleRateTool->TakeSettingsRate();
    const QDomElement element = parent.firstChildElement(QLatin1String(kElementName));
    // Without the element the tools keep their present values. The sample rate above has been
    // taken by then, since it does not depend on this element.
    if (element.isNull())
        return;
    if ((mask & PageToolsMask::AnalysisWavelength) && mWavelengthTool
        && element.hasAttribute(QLatin1String(kWavelengthAttribute))) {
        bool ok = false;
        const double wavelength = element.attribute(QLatin1String(kWavelengthAttribute)).toDouble(&ok);
        // "inf" parses; only a real wavelength is one.
        if (ok && std::isfinite(wavelength) && wavelength >= 0)
            mWavelengthTool->SetWavelength(wavelength);
    }
    // A text that is no integer gives 0; the slider clamps every value to its range.
    const auto openInteger = [&](int bit, PageSliderTool *tool, const char *name) {
        // A missing attribute leaves the tool as it is, so a document that lacks one of the values
        // still opens with the others.
        if (!(mask & bit) || !tool || !element.hasAttribute(QLatin1String(name)))
            return;
        tool->SetValue(element.attribute(QLatin1String(name)).toInt(nullptr, 10));
    };
    openInteger(PageToolsMask::IntegrationTime, mIntegrationTimeTool, kIntegrationTimeAttribute);
    openInteger(PageToolsMask::ScansToAverage, mScansTool, kScansAttribute);
    openInteger(PageToolsMask::Smoothing, mSmoothingTool, kSmoothingAttribute);
    openInteger(PageToolsMask::Bandwidth, mBandwidthTool, kBandwidthAttribute);
}

// Clears the run-related tools and opens the panel if it is not fully open. Integration time,
// scans and smoothing keep their values but become editable when there is a run name tool.
void SpectrometerPageTools::Reset() {
    if (mRunNameTool) {
        mRunNameTool->Clear();
        mRunNameTool->setEnabled(false);
        SlotRunItemParametersEditable(true);
    }
    if (mWavelengthTool)
        mWavelengthTool->Clear();
    if (mLineFitTool)
        mLineFitTool->ResetValues();
    if (mSGTool)
        mSGTool->ResetToDefault();
    // One millisecond makes the opening look immediate, yet it still passes through
    // SetAnimatedWidth, so the tab state and size signal follow as usual.
    if (mCurrentWidth < ExpandedWidth() && mInnerFrame)
        Animate(true, 1);
}

// The run name tool is the panel's only record of the current run, and run 0 means none. Without
// that tool run is left untouched; otherwise it is written even when the result is false.
bool SpectrometerPageTools::GetCurrentRun(int &run) {
    if (!mRunNameTool)
        return false;
    run = int(mRunNameTool->GetRun());
    return run != 0;
}

// Called for each step of the animation through the AnimateToolsWidth property. The inner frame
// gets what is left beside the tab strip: at scale 1 a width of 150 leaves 126, and 284 leaves
// 260.
void SpectrometerPageTools::SetAnimatedWidth(int width) {
    const int collapsed = CollapsedWidth();
    const QMargins margins = contentsMargins();
    const int m = margins.left() + margins.right();
    // Keeps the strip and the margins visible at the narrow end. With a collapsed width of 24 and
    // margins of 10 in total, a width of 24 gets 10 extra and the panel is resized to 34 with an
    // inner width of 0.
    const int extra = width < collapsed + m ? collapsed + m - width : 0;
    const int inner = width < collapsed + m ? 0 : width - collapsed;
    // The tab changes to expanded on the first step that leaves the collapsed width and back only
    // on the step that reaches it. This compares the old width with the new one, so it must run
    // before mCurrentWidth is updated.
    if (mCurrentWidth < width && mCurrentWidth == collapsed)
        mTabFrame->SetExpanded(true);
    else if (mCurrentWidth >= width && width == collapsed)
        mTabFrame->SetExpanded(false);
    mInnerFrame->SetWidthHint(inner);
    mCurrentWidth = width;
    mInnerFrame->updateGeometry();
    resize(width + extra, height());
    emit SignalPageToolsWidthAnimated(width + extra);
}

void SpectrometerPageTools::SlotTabFrameStateChanged(bool expanded) {
    if (!mInnerFrame)
        return;
    // The percentage already open sets the time, so a reversed move keeps the same speed. At scale
    // 1 and width 154, done is 130 * 100 / 260 = 50 and either direction takes 150 ms; a full move
    // takes 300 ms.
    const int done = (mCurrentWidth - CollapsedWidth()) * 100 / (260 * mScale);
    Animate(expanded, expanded ? 3 * (100 - done) : 3 * done);
}

void SpectrometerPageTools::Animate(bool expand, int duration) {
    // A new move replaces one under way and starts from where it got to.
    if (mAnimation)
        mAnimation->stop();
    auto *animation = new QPropertyAnimation(this, "AnimateToolsWidth", this);
    // Stored before the start because SlotCloseAnimationFinished reads mAnimation. The QPointer
    // turns null by itself once the stopped animation is deleted.
    mAnimation = animation;
    connect(animation, &QPropertyAnimation::finished, this, &SpectrometerPageTools::SlotCloseAnimationFinished);
    // Clears any explicit minimum of the inner frame, and the next line lowers the panel's own to
    // the strip, so that neither holds up the closing.
    mInnerFrame->setMinimumWidth(0);
    setMinimumWidth(CollapsedWidth());
    animation->setStartValue(mCurrentWidth);
    animation->setEndValue(expand ? ExpandedWidth() : CollapsedWidth());
    // QVariantAnimation rejects a negative duration and would keep its default, hence the floor of
    // 0.
    animation->setDuration(std::max(duration, 0));
    // The closed panel has its scroll area hidden, so it must be shown before the width grows.
    // Showing it also triggers eventFilter, which updates the scroll buttons.
    if (expand)
        mScrollArea->show();
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

// Runs at the end of both directions; the end value tells a close from an open. The scroll area is
// hidden only after closing, so the tools stay visible while they slide away.
void SpectrometerPageTools::SlotCloseAnimationFinished() {
    if (mAnimation && mAnimation->endValue().toInt() == CollapsedWidth())
        mScrollArea->hide();
}

bool SpectrometerPageTools::eventFilter(QObject *watched, QEvent *event) {
    if (watched != mScrollArea || event->type() != QEvent::Show)
        return QFrame::eventFilter(watched, event);
    const int height = mScrollArea->height();
    // The buttons are of use only when the column is taller than the visible part. A height of 0
    // means there is no visible part to compare with yet.
    emit SignalEnableScrollBarButtons(height != 0 && mInnerFrame->height() > height);
    // Returning true ends the event here, so the scroll area's own handler does not receive it.
    return true;
}

// Moves by one page. The bar clamps its value to its range, so comparing afterwards tells whether
// an end was reached; the button for the opposite direction is enabled because there may now be
// something to go back to.
void SpectrometerPageTools::SlotScrollUpDown(bool scrollUp) {
    QScrollBar *bar = mScrollArea->verticalScrollBar();
    if (scrollUp) {
        bar->setValue(bar->value() - bar->pageStep());
        if (bar->value() <= bar->minimum())
            mTabFrame->GetUpButton()->setEnabled(false);
        mTabFrame->GetDownButton()->setEnabled(true);
    } else {
        bar->setValue(bar->value() + bar->pageStep());
        if (bar->value() >= bar->maximum())
            mTabFrame->GetDownButton()->setEnabled(false);
        mTabFrame->GetUpButton()->setEnabled(true);
    }
}

void SpectrometerPageTools::SlotRunItemParametersEditable(bool enabled) {
    for (QWidget *tool : {static_cast<QWidget *>(mIntegrationTimeTool), static_cast<QWidget *>(mScansTool),
                          static_cast<QWidget *>(mSmoothingTool)}) {
        if (tool)
            tool->setEnabled(enabled);
    }
}

// Refills the tools from a run's stored parameters. Run 0 clears the wavelength and returns the
// three sliders to their defaults; if the helper is absent or has no settings for the run, the
// tools stay unchanged.
void SpectrometerPageTools::SlotRunItemSelected(ZData::ZRunNumber runNumber) {
    if (runNumber == 0) {
        if (mWavelengthTool)
            mWavelengthTool->Clear();
        for (PageSliderTool *tool : {static_cast<PageSliderTool *>(mIntegrationTimeTool),
                                     static_cast<PageSliderTool *>(mScansTool), static_cast<PageSliderTool *>(mSmoothingTool)}) {
            if (tool)
                tool->ResetToDefault();
        }
        return;
    }
    IDataParameterHelper *helper = PageToolServices::ParameterHelper();
    if (!helper)
        return;
    // -1 stands for a value that the run does not have. The sliders receive it through
    // SetValueOrDefault, and the wavelength is tested for it below.
    double wavelength = -1;
    int integrationTime = -1, scans = -1, smoothing = -1, span = -1;
    if (!helper->GetRunSpectrumSettings(runNumber, wavelength, integrationTime, scans, smoothing, span))
        return;
    if (mWavelengthTool) {
        // A run's parameters come from documents: only a real number is a wavelength.
        if (wavelength != -1 && std::isfinite(wavelength))
            mWavelengthTool->SetWavelength(wavelength);
        else
            mWavelengthTool->Clear();
        // The text is applied after the number so that the wavelength appears as it was entered,
        // not as formatted from the number.
        QString text;
        if (helper->GetRunWavelengthText(runNumber, text))
            mWavelengthTool->SetWavelengthText(text);
    }
    if (mIntegrationTimeTool)
        mIntegrationTimeTool->SetValueOrDefault(integrationTime);
    if (mScansTool)
        mScansTool->SetValueOrDefault(scans);
    if (mSmoothingTool)
        mSmoothingTool->SetValueOrDefault(smoothing);
    if (mSGTool) {
        mSGTool->SetSpan(span);
        int lock = -1;
        helper->GetRunSGSmoothLock(runNumber, lock);
        mSGTool->SetLocked(lock);
    }
}

// Each edit restarts the two-second wait, so the name is committed once typing pauses: with edits
// at 0 and 1.5 seconds the commit comes at about 3.5 seconds.
void SpectrometerPageTools::SlotRunNameEdited(const QString &) {
    if (mRunNameTimer)
        killTimer(mRunNameTimer);
    mRunNameTimer = startTimer(2000, Qt::CoarseTimer);
}

void SpectrometerPageTools::SlotRunNameModified() {
    // Cancels the pending wait first; otherwise the same edit would be committed again when the
    // timer fires.
    if (mRunNameTimer) {
        killTimer(mRunNameTimer);
        mRunNameTimer = 0;
    }
    CommitRunName();
}

// Reached from the timer and from SlotRunNameModified. The page is told only when the tool reports
// that it committed a name.
void SpectrometerPageTools::CommitRunName() {
    if (mRunNameTool && mRunNameTool->CommitRunName())
        emit SignalPageToolsRunNameChanged(MeasurementType(mRunNameTool->GetMeasurementKind()), mRunNameTool->GetRun());
}

void SpectrometerPageTools::SlotSlopeInterceptEdited() {
    if (mSlopeInterceptTimer)
        killTimer(mSlopeInterceptTimer);
    mSlopeInterceptTimer = startTimer(2000, Qt::CoarseTimer);
}

// Qt timers repeat until killed, so each branch kills its timer and sets the id to 0 before
// acting, which makes it fire once and lets the next edit start afresh.
void SpectrometerPageTools::timerEvent(QTimerEvent *event) {
    if (event->timerId() == mRunNameTimer) {
        killTimer(mRunNameTimer);
        mRunNameTimer = 0;
        CommitRunName();
    } else if (event->timerId() == mSlopeInterceptTimer) {
        killTimer(mSlopeInterceptTimer);
        mSlopeInterceptTimer = 0;
        // A value still being typed is not stored: Return or leaving the field says why.
        if (!mLineFitTool || !mLineFitTool->HasCompleteValues())
            return;
        // The values are announced first, then marked as stored in the tool, and the experiment is
        // flagged as modified last.
        emit SignalSlopeInterceptChanged(mLineFitTool->GetSlope(), mLineFitTool->GetIntercept());
        mLineFitTool->MarkValuesStored();
        PageToolServices::SetExperimentModified();
    } else {
        QFrame::timerEvent(event);
    }
}

// Only changes the text shown; nothing is stored for the run and no signal is sent from here.
void SpectrometerPageTools::SlotWavelengthSpecified(const QString &waveLength) {
    if (mWavelengthTool)
        mWavelengthTool->SetWavelengthText(waveLength);
}

// Same as SlotWavelengthAdjusted with assignment type 1, which both updates the tool's text and
// announces the wavelength.
void SpectrometerPageTools::SlotWavelengthChanged(const QString &waveLength, SpectrometerTwoDimensionDataRender *renderer) {
    if (renderer)
        SlotWavelengthAdjusted(waveLength, renderer, 1);
}

void SpectrometerPageTools::SlotWavelengthAdjusted(const QString &waveLength, SpectrometerTwoDimensionDataRender *renderer,
                                                   int assignmentType) {
    if (!renderer)
        return;
    const unsigned run = renderer->GetDependentRunNumber();
    // Starts out as the renderer's own run, so without an owner or a current page the run counts
    // as the active one and the tool and marker still follow.
    ZData::ZRunNumber active = run;
    if (ISpectrometerPageOwner *owner = PageToolServices::PageOwner()) {
        if (ISpectrometerPage *page = owner->GetCurrentPage())
            page->GetActiveRun(active);
    }
    AssignWavelength(waveLength, run, active, assignmentType, renderer);
}

// For the active run, type 0 leaves the tool's text alone, type 2 skips the signal, and other
// values such as 1 do both. For a run that is not active the value is only stored, with no change
// to the tool or marker and no signal.
bool SpectrometerPageTools::AssignWavelength(const QString &text, unsigned run, unsigned active, int assignmentType,
                                             SpectrometerTwoDimensionDataRender *renderer) {
    if (assignmentType != 0 && run == active && mWavelengthTool)
        mWavelengthTool->SetWavelengthText(text);
    bool stored = false;
    if (IDataParameterHelper *helper = PageToolServices::ParameterHelper()) {
        const double value = ZNumberFormatter::StringToNumber(text);
        bool concentrationRuns = false, timeRuns = false;
        // The question is asked only when concentration or time runs depend on this run's
        // wavelength; otherwise it is replaced without asking.
        if (helper->GetSolutionRunUsage(run, concentrationRuns, timeRuns) && (concentrationRuns || timeRuns)) {
            const int answer =
                SpectrometerWarningBox::Ask(PageToolServices::LoadString(PageToolStrings::VerifyWavelengthChange), true);
            if (answer == -1 || answer == 0) {
                // Cancel keeps the run as it was, also when it had no wavelength yet; the label
                // reads the run's text as it was typed, not the number reformatted ("520.000").
                double old = 0.0;
                QString oldText;
                // The tool already shows the new text at this point, so it has to be put back. The
                // old text is used only if it still parses to the stored number: "520" with 520 is
                // shown as typed, while "520" with 530 shows 530.
                if (run == active && mWavelengthTool) {
                    if (helper->GetRunWavelength(run, old) && helper->GetRunWavelengthText(run, oldText) &&
                        !oldText.isEmpty() && ZNumberFormatter::StringToNumber(oldText) == old)
                        mWavelengthTool->SetWavelengthText(oldText);
                    else if (helper->GetRunWavelength(run, old))
                        mWavelengthTool->SetWavelength(old);
                    else
                        mWavelengthTool->Clear();
                }
                // Leaves before the signal below, so a cancelled change is not announced either.
                return false;
            }
        }
        // Text and number are stored together, because the cancel path and SlotRunItemSelected
        // rely on both describing the same wavelength.
        helper->SetRunWavelengthText(run, text);
        helper->SetRunWavelength(run, value);
        stored = true;
        if (run == active && renderer) {
            ZData::IDataParameterControl *control = ZData::RunParameterControl();
            const ExperimentUID dataSet = renderer->GetDependentDataSetID();
            // A SpectrometerPlotArea updates the markers for the whole data set, with run 0 when
            // there is no parameter control. With other plot areas the renderer's own marker is
            // moved and shown.
            if (auto *plotArea = qobject_cast<SpectrometerPlotArea *>(renderer->GetPlotArea())) {
                plotArea->UpdateWavelengthMarkersForDataSet(control ? control->GetCorrespondingRunNumber(dataSet) : 0,
                                                            dataSet, text);
            } else {
                renderer->SetWavelengthValue(value);
                renderer->SetWavelengthMarkerVisible(true);
            }
            renderer->SetWavelengthMarkerLabel(text);
        }
    }
    // Also sent when there is no helper, in which case nothing was stored and the result is false.
    if (assignmentType != 2 && run == active)
        emit SignalAnalysisWavelengthSelected(text);
    return stored;
}

// Sets the name editor first and then refills the other tools, so GetCurrentRun already reports
// the new run while they change.
void SpectrometerPageTools::SlotRunActivated(ZData::ZRunNumber runNumber) {
    if (mRunNameTool)
        mRunNameTool->setEnabled(mRunNameTool->SetRun(runNumber));
    SlotRunItemSelected(runNumber);
}

// Gives the editor the same run number again, but only if it is showing that run; renaming another
// run must not switch the editor to it.
void SpectrometerPageTools::SlotRunRenamed(ZData::ZRunNumber runNumber) {
    if (mRunNameTool && mRunNameTool->GetRun() == runNumber)
        mRunNameTool->SetRun(runNumber);
}
