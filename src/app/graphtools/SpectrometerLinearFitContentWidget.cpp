/*
 * Shows one curve fit as a title, a formula and a two-page stack, and keeps them in step with it.
 * Changes come in through the fit's observer calls, its number-formatter event, or direct calls to
 * RefreshAll and Reconcile. These read the fit afresh, choose the page by whether the fit
 * succeeded, and raise SignalUpdateSize when the box may need another size. The methods share
 * mFit: once it is null the texts stay as they last stood, and unsubscribing must happen before it
 * is cleared.
 */
#include "app/graphtools/SpectrometerLinearFitContentWidget.h"

#include "app/graphtools/SpecLinearFitStrings.h"

#include "gui/foundation/ZTextElement.h"
#include "gui/graph/ZStackedLayout.h"
#include "gui/renderers/ZCurveFitDisplayItem.h"

#include "base/events/ZOneArgDelegate.h"
#include "base/locale/ZResourceManager.h"

#include <QGraphicsGridLayout>
#include <QTextOption>

namespace {
using Self = SpectrometerLinearFitContentWidget;
using FormatterDelegate = ZOneArgDelegate<Self, Self, ZCurveFitNumberFormatterChangedEventArgs &>;

QString Text(unsigned id) { return ZResourceManager::sInstance.LoadStringResource(id); }

// Indices into mPages. The constructor inserts the parameter rows first and the failure label
// second, and ReplaceParameterWidget puts new rows back at 0, so the label returns to 1.
constexpr int kParameterPage = 0;
constexpr int kFailurePage = 1;
} // namespace

// A fit that is null or not a ZCurveFitDisplayItem leaves mFit null; the box then shows a
// placeholder formula and follows nothing. Otherwise two links to the fit are made, the observer
// entry here and the formatter delegate at the end, and DetachFromFit undoes both.
SpectrometerLinearFitContentWidget::SpectrometerLinearFitContentWidget(QGraphicsWidget *parent, ICurveFitControls *fit)
    : QGraphicsWidget(parent)
    , mFit(dynamic_cast<ZCurveFitDisplayItem *>(fit)) {
    if (mFit)
        mFit->AddObserver(this);
    mGrid = new QGraphicsGridLayout;
    mGrid->setSpacing(0);
    mGrid->setContentsMargins(5, 2, 5, 0);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);

    QString expression = QStringLiteral("Uninitialized Curve Fit Name");
    QString name;
    if (mFit) {
        expression = mFit->GetFitExpression();
        name = mFit->GetFitName();
    }
    mTitleLabel = new ZTextElement(Text(SpecLinearFitStrings::kTitleFormat).arg(name), this);
    mTitleLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    mTitleLabel->SetAlignment(Qt::AlignCenter);
    mTitleLabel->setObjectName(QStringLiteral("CurveFitNameLabel"));
    mTitleLabel->SetTextFont(mTitleFont);
    mGrid->addItem(mTitleLabel, 0, 0);

    mExpressionLabel = new ZTextElement(expression, this);
    mExpressionLabel->SetShowBoldText(true);
    mExpressionLabel->SetAlignment(Qt::AlignCenter);
    mExpressionLabel->SetShowUnderlinedText(true);
    mExpressionLabel->setObjectName(QStringLiteral("CurveFitExpressionNameLabel"));
    mExpressionLabel->SetTextFont(mExpressionFont);
    mExpressionLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    mGrid->addItem(mExpressionLabel, 1, 0);

    mPages = new ZStackedLayout;
    mParameterWidget = new CurveFitParameterWidget(mFit, mOptions, mParameterFont, this);
    mParameterWidget->BuildRows();
    mParameterWidget->setContentsMargins(0, 0, 0, 0);
    mPages->insertItem(kParameterPage, mParameterWidget);

    mFailureLabel = new ZTextElement(this);
    QTextOption option(Qt::AlignLeft | Qt::AlignVCenter);
    option.setWrapMode(QTextOption::WordWrap);
    mFailureLabel->SetTextOption(option);
    mFailureLabel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    mFailureLabel->setObjectName(QStringLiteral("CurveFitFailedMsgLabel"));
    mFailureLabel->SetTextFont(mParameterFont);
    mFailureLabel->setContentsMargins(0, 0, 0, 0);
    mPages->insertItem(kFailurePage, mFailureLabel);
    mGrid->addItem(mPages, 2, 0);
    ShowPage(kParameterPage);
    setLayout(mGrid);
    Subscribe(true);
}

// The labels and rows go as children of this widget, but the fit would still hold this object as
// observer and delegate target, so those links are cut here. It does nothing if the fit went
// first.
SpectrometerLinearFitContentWidget::~SpectrometerLinearFitContentWidget() { DetachFromFit(); }

// Removal passes a newly built delegate, so it has to name the same object and method as the one
// added. Without mFit there is nothing to reach, which is why callers clear mFit only afterwards.
void SpectrometerLinearFitContentWidget::Subscribe(bool on) {
    if (!mFit)
        return;
    if (on)
        mFit->NumberFormatterChanged.AddDelegate(FormatterDelegate(this, &Self::OnNumberFormatterChanged));
    else
        mFit->NumberFormatterChanged.RemoveDelegate(FormatterDelegate(this, &Self::OnNumberFormatterChanged));
}

ICurveFitControls *SpectrometerLinearFitContentWidget::GetFit() const { return mFit; }

int SpectrometerLinearFitContentWidget::GetCurrentPage() const { return mPages ? mPages->currentIndex() : -1; }

// A new number format takes the same path as a new fit result, so the values are written again and
// the page is chosen again too.
void SpectrometerLinearFitContentWidget::OnNumberFormatterChanged(ZCurveFitNumberFormatterChangedEventArgs &) {
    CurveFitUpdated();
}

void SpectrometerLinearFitContentWidget::ShowPage(int page) {
    mPages->setCurrentIndex(page);
    // Replacing page 0 leaves the stack showing both: only the current page is seen.
    mFailureLabel->setVisible(page == kFailurePage);
    if (mParameterWidget)
        mParameterWidget->setVisible(page == kParameterPage);
}

// Swaps the rows for a set built from the fit's current parameters. The old widget leaves the
// stack before it is deleted, so the stack never holds a dead item. The new one starts hidden, so
// callers must follow with ShowPage. It is given the stored mParameterFont, which keeps an earlier
// font choice.
void SpectrometerLinearFitContentWidget::ReplaceParameterWidget() {
    if (mParameterWidget) {
        mPages->removeItem(mParameterWidget);
        delete mParameterWidget;
    }
    mParameterWidget = new CurveFitParameterWidget(mFit, mOptions, mParameterFont, this);
    mParameterWidget->hide();
    mParameterWidget->BuildRows();
    mParameterWidget->setContentsMargins(0, 0, 0, 0);
    mPages->insertItem(kParameterPage, mParameterWidget);
}

void SpectrometerLinearFitContentWidget::CurveFitUpdated() {
    if (!mFit)
        return;
    // Compared before the label is rewritten below, since afterwards the formulas would always
    // match. With the same formula but 2 rows against 3 parameters, this is true. A missing row
    // widget counts as -1, which no real count equals.
    const bool changed = mExpressionLabel->GetText() != mFit->GetFitExpression() ||
                         (mParameterWidget ? mParameterWidget->GetParameterRows().size() : -1) !=
                             mFit->GetCountOfParameters();
    if (changed)
        mExpressionLabel->setText(mFit->GetFitExpression());
    const bool ok = mFit->GetCurveFitSuccesful();
    const bool busy = mFit->GetFitInProgress();
    // A running fit is handled before success or failure is looked at: the page stays as it is and
    // only the values are refreshed, so the box does not flip pages while a result is pending.
    if (busy) {
        if (mParameterWidget)
            mParameterWidget->RefreshValues();
        emit SignalUpdateSize();
        return;
    }
    if (ok) {
        bool rebuild = false;
        if (mPages->currentIndex() == kFailurePage) {
            ShowPage(kParameterPage);
            rebuild = true;
        } else {
            // mRebuildPending starts true, so the first success on the parameter page builds new
            // rows even if nothing changed. A second success with the same formula and count finds
            // it false and only refreshes the values, which spares deleting and creating the row
            // widgets.
            rebuild = changed || mRebuildPending;
        }
        if (!rebuild) {
            mParameterWidget->RefreshValues();
            emit SignalUpdateSize();
            return;
        }
        mRebuildPending = false;
        ReplaceParameterWidget();
        ShowPage(kParameterPage);
        emit SignalUpdateSize();
        mParameterWidget->show();
        return;
    }
    ShowPage(kFailurePage);
    const QString message = mFit->GetCurveFitStatusMessage();
    // A fit that fails again with the same message leaves the label alone and asks for no resize.
    if (mFailureLabel->GetText() != message) {
        mFailureLabel->setText(message);
        emit SignalUpdateSize();
    }
}

// The fit itself announces its end, so only the delegate is removed here. The rows were built with
// the same pointer and are told as well. With mFit null, the later DetachFromFit from the
// destructor returns at once.
void SpectrometerLinearFitContentWidget::CurveFitBeingDestroyed() {
    Subscribe(false);
    mFit = nullptr;
    if (mParameterWidget)
        mParameterWidget->ForgetFit();
}

// Updates only the formula; the rows wait for CurveFitUpdated.
void SpectrometerLinearFitContentWidget::CurveFitFunctionChanged() {
    if (mExpressionLabel && mFit)
        mExpressionLabel->setText(mFit->GetFitExpression());
    emit SignalUpdateSize();
}

// Does not ask whether the fit is still running. If it succeeded and the parameter page is already
// showing, the rows are replaced even when formula and count are unchanged.
void SpectrometerLinearFitContentWidget::Reconcile() {
    if (!mFit)
        return;
    if (mExpressionLabel->GetText() != mFit->GetFitExpression())
        mExpressionLabel->setText(mFit->GetFitExpression());
    if (mFit->GetCurveFitSuccesful()) {
        if (mPages->currentIndex() == kFailurePage) {
            ShowPage(kParameterPage);
            emit SignalUpdateSize();
            return;
        }
        ReplaceParameterWidget();
        ShowPage(kParameterPage);
        mParameterWidget->show();
        mParameterWidget->RefreshValues();
        emit SignalUpdateSize();
        return;
    }
    if (mPages->currentIndex() != kFailurePage)
        ShowPage(kFailurePage);
}

void SpectrometerLinearFitContentWidget::RefreshAll() {
    Reconcile();
    if (mFit) {
        mTitleLabel->setText(mFit->GetFitName());
        mExpressionLabel->setText(mFit->GetFitExpression());
        // Reconcile may have switched to the failure page without touching its text, so the
        // message is filled in here.
        mFailureLabel->setText(mFit->GetCurveFitStatusMessage());
    }
    emit SignalUpdateSize();
}

// Can be called repeatedly: the first call clears mFit and later ones return early. Both links are
// removed while the pointer is still valid, and the rows are told because they were given the same
// fit.
void SpectrometerLinearFitContentWidget::DetachFromFit() {
    if (!mFit)
        return;
    Subscribe(false);
    mFit->RemoveObserver(this);
    mFit = nullptr;
    if (mParameterWidget)
        mParameterWidget->ForgetFit();
}

void SpectrometerLinearFitContentWidget::SetNameFont(const QFont &font) {
    mTitleFont = font;
    if (mTitleLabel) {
        mTitleLabel->SetTextFont(mTitleFont);
        emit SignalUpdateSize();
    }
}

void SpectrometerLinearFitContentWidget::SetExpressionFont(const QFont &font) {
    mExpressionFont = font;
    // Replaces whatever weight the caller's font has, so a light font still gives a heavy formula.
    mExpressionFont.setWeight(75);
    if (mExpressionLabel) {
        mExpressionLabel->SetTextFont(mExpressionFont);
        emit SignalUpdateSize();
    }
}

void SpectrometerLinearFitContentWidget::SetParameterFont(const QFont &font) {
    // Stored as well as applied, because ReplaceParameterWidget hands it to each new set of rows.
    mParameterFont = font;
    if (mParameterWidget) {
        mParameterWidget->SetRowFont(font);
        emit SignalUpdateSize();
    }
    if (mFailureLabel)
        mFailureLabel->SetTextFont(mParameterFont);
}
