/*
 * Lays out a fit's numbers as text items on a graph: a grid of parameters above a grid of
 * goodness-of-fit results. BuildRows creates the items from the fit and the display options;
 * RefreshValues later writes new numbers into those same items, so rows have to be built before a
 * refresh shows anything. The lock button on the intercept row works the other way: its toggle
 * changes the lock on the fit and starts a new fit. The fit is held by a plain pointer, which
 * BuildRows, RefreshValues and the lock's slot test for null before use.
 */
#include "app/graphtools/CurveFitParameterWidget.h"

#include "app/graphtools/SpecLinearFitStrings.h"
#include "app/graphtools/SpectrometerLinearFitContentWidget.h"
#include "app/shell/SpectrometerApp.h"

#include "gui/foundation/ZGraphicsButton.h"
#include "gui/foundation/ZTextElement.h"
#include "gui/renderers/ZCurveFitDisplayItem.h"

#include "base/locale/ZResourceManager.h"

#include <QGraphicsGridLayout>
#include <QGraphicsLinearLayout>

#include <cmath>

namespace {
QString Text(unsigned id) { return ZResourceManager::sInstance.LoadStringResource(id); }

// Goes through the fit's own formatter for the given kind of number, so a row reads the same
// whether it was just built or refreshed. The fit must not be null here.
QString Format(const ZCurveFitDisplayItem *fit, CurveFitNumberFormatter::Enum which, double value) {
    return fit->GetNumberFormatter(which).GetTextualRepresentation(value);
}

// The intercept's row carries the lock.
constexpr int kInterceptRow = 1;
} // namespace

CurveFitParameterWidget::CurveFitParameterWidget(ZCurveFitDisplayItem *fit, const CurveFitDisplayOptions &options,
                                                 const QFont &rowFont, SpectrometerLinearFitContentWidget *owner)
    : QGraphicsWidget(owner)
    , mFit(fit)
    , mOptions(options)
    , mRowFont(rowFont)
    , mOwner(owner) {}

CurveFitParameterWidget::~CurveFitParameterWidget() = default;

// Creates the label as a child item of this widget, in the current row font. The layouts only
// position it; it lives until ClearRows or the widget itself deletes it.
ZTextElement *CurveFitParameterWidget::MakeLabel(const QString &text, Qt::Alignment alignment,
                                                 QSizePolicy::Policy horizontal) {
    auto *label = new ZTextElement(text, this);
    label->SetColor(QColor(0, 0, 2));
    QFont font = mRowFont;
    label->SetTextFont(font);
    label->SetAlignment(alignment);
    label->setSizePolicy(horizontal, QSizePolicy::Preferred);
    return label;
}

QString CurveFitParameterWidget::Uncertainty(int index) const {
    const double uncertainty = mFit->GetParameterUncertainty(index);
    // Two points leave no freedom for an uncertainty: nothing rather than "nan".
    if (!std::isfinite(uncertainty))
        return QString();
    return Text(SpecLinearFitStrings::kUncertaintyFormat)
        .arg(Format(mFit, CurveFitNumberFormatter::Errors, uncertainty));
}

// Deletes the labels before emptying the lists that point to them. A name or uncertainty left null
// by the options needs no test, because deleting null does nothing. The lock button is not in
// these lists; BuildRows replaces it.
void CurveFitParameterWidget::ClearRows() {
    for (const ParameterRow &row : std::as_const(mParameterRows))
        for (ZTextElement *label : {row.abbreviation, row.name, row.equals, row.value, row.uncertainty})
            delete label;
    for (const ResultRow &row : std::as_const(mResultRows))
        for (ZTextElement *label : {row.name, row.equals, row.value})
            delete label;
    mParameterRows.clear();
    mResultRows.clear();
}

void CurveFitParameterWidget::BuildRows() {
    if (!mFit)
        return;
    // The old layout goes first, so it no longer refers to the labels when ClearRows deletes them.
    setLayout(nullptr);  // deletes the former layout; the labels stay children of this widget
    ClearRows();
    auto *column = new QGraphicsLinearLayout(Qt::Vertical);
    column->setContentsMargins(0, 0, 0, 0);
    const QString nameFormat = Text(SpecLinearFitStrings::kParameterNameFormat);
    const QString equals = Text(SpecLinearFitStrings::kEqualSign);
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;

    auto *parameters = new QGraphicsGridLayout;
    parameters->setSpacing(0.5);
    // The grid columns are fixed: 0 abbreviation, 1 name, 2 equals sign, 3 value, 4 uncertainty, 5
    // lock. An option that is off leaves its column empty instead of shifting the later ones.
    for (int i = 0; i < mFit->GetCountOfParameters(); ++i) {
        ParameterRow row;
        row.abbreviation = MakeLabel(mFit->GetParameterAbbreviation(i), left, QSizePolicy::Maximum);
        parameters->addItem(row.abbreviation, i, 0);
        if (mOptions.showParameterNames) {
            row.name = MakeLabel(nameFormat.arg(mFit->GetParameterName(i)), left, QSizePolicy::Maximum);
            parameters->addItem(row.name, i, 1);
        }
        row.equals = MakeLabel(equals, Qt::AlignCenter, QSizePolicy::Maximum);
        parameters->addItem(row.equals, i, 2);
        row.value = MakeLabel(Format(mFit, CurveFitNumberFormatter::Results, mFit->GetParameterValue(i)), left,
                              QSizePolicy::Maximum);
        parameters->addItem(row.value, i, 3);
        if (mOptions.showUncertainties) {
            row.uncertainty = MakeLabel(Uncertainty(i), left, QSizePolicy::Minimum);
            parameters->addItem(row.uncertainty, i, 4);
        }
        if (i == kInterceptRow) {
            // On a rebuild the former button is still a child of this widget, so it has to go
            // before the pointer is reused.
            delete mLockButton;
            const bool locked = mFit->GetParameterLocked(kInterceptRow);
            mLockButton = new ZGraphicsButton(this);
            mLockButton->SetFramed(false);
            mLockButton->setObjectName(QStringLiteral("ZeroYInterceptToolButton"));
            mLockButton->SetToolButtonStyle(Qt::ToolButtonIconOnly);
            mLockButton->SetButtonStyle(ZGraphicsButton::ToggleButton);
            // The toggle state follows the lock, so the first press always flips it.
            mLockButton->SetChecked(locked);
            QIcon icon = GetLockIcon(locked);
            mLockButton->SetIcon(icon);
            const SpectrometerApp *app = SpectrometerApp::Instance();
            // The scale is at least 1: a factor of 2 gives a 48 by 48 icon, while a factor of 0 or
            // a missing application gives 24 by 24.
            const int scale = app ? std::max(1, app->GetScaleFactor()) : 1;
            QSize size(24 * scale, 24 * scale);
            mLockButton->SetIconSize(size);
            // Connected after SetChecked, so setting the initial state cannot reach the slot and
            // start a fit.
            connect(mLockButton, &ZGraphicsButton::toggled, this, &CurveFitParameterWidget::SlotZeroToolButtonTriggered);
            parameters->addItem(mLockButton, i, 5);
        }
        mParameterRows.append(row);
    }
    column->addItem(parameters);

    auto *results = new QGraphicsGridLayout;
    results->setSpacing(0);
    const QString mse = Text(SpecLinearFitStrings::kMseAbbreviation);
    const QString rmse = Text(SpecLinearFitStrings::kRmseAbbreviation);
    for (int j = 0; j < mFit->GetCountOfGoodnessOfFitResults(); ++j) {
        const QString abbreviation = mFit->GetGoodnessOfFitResultsAbbreviation(j);
        // MSE and RMSE are recognised by their abbreviation, the first result by its position.
        // With the default options a fit that reports one other value followed by MSE and RMSE
        // gets a single row.
        if ((abbreviation == mse && !mOptions.showMse) || (abbreviation == rmse && !mOptions.showRmse) ||
            (j == 0 && !mOptions.showFirstResult))
            continue;
        // The grid row counts the results kept so far rather than j, so a skipped result leaves no
        // gap: if j = 1 is skipped, j = 2 lands in row 1.
        const int at = mResultRows.size();
        ResultRow row;
        row.name = MakeLabel(abbreviation, left, QSizePolicy::Maximum);
        row.equals = MakeLabel(equals, Qt::AlignCenter, QSizePolicy::Maximum);
        row.value = MakeLabel(Format(mFit, j == 0 ? CurveFitNumberFormatter::Regression : CurveFitNumberFormatter::RMS,
                                     mFit->GetGoodnessOfFitResultsValue(j)),
                              left, QSizePolicy::Maximum);
        results->addItem(row.name, at, 0);
        results->addItem(row.equals, at, 1);
        results->addItem(row.value, at, 2);
        mResultRows.append(row);
    }
    column->addItem(results);
    setLayout(column);
}

// Changes texts only and creates no labels. A different number of parameters or other options need
// BuildRows.
void CurveFitParameterWidget::RefreshValues() {
    if (!mFit)
        return;
    for (int i = 0; i < mParameterRows.size(); ++i) {
        const ParameterRow &row = mParameterRows[i];
        row.value->setText(Format(mFit, CurveFitNumberFormatter::Results, mFit->GetParameterValue(i)));
        if (mOptions.showUncertainties && row.uncertainty)
            row.uncertainty->setText(Uncertainty(i));
    }
    for (int k = 0; k < mResultRows.size(); ++k) {
        const ResultRow &row = mResultRows[k];
        for (int j = 0; j < mFit->GetCountOfGoodnessOfFitResults(); ++j) {
            // Results may have been skipped when the rows were built, so row k need not be result
            // k. The name label holds the bare abbreviation and finds the result again; a row
            // without a match keeps its old value.
            if (mFit->GetGoodnessOfFitResultsAbbreviation(j) != row.name->GetText())
                continue;
            row.value->setText(Format(mFit, k == 0 ? CurveFitNumberFormatter::Regression : CurveFitNumberFormatter::RMS,
                                      mFit->GetGoodnessOfFitResultsValue(j)));
            break;
        }
    }
}

// Stores the font for labels made later and applies it to the present ones. Name and uncertainty
// labels are optional, hence the null test for parameter rows; a result row has its three labels
// from the start.
void CurveFitParameterWidget::SetRowFont(const QFont &font) {
    mRowFont = font;
    QFont copy = font;
    for (const ParameterRow &row : std::as_const(mParameterRows))
        for (ZTextElement *label : {row.abbreviation, row.name, row.equals, row.value, row.uncertainty})
            if (label)
                label->SetTextFont(copy);
    for (const ResultRow &row : std::as_const(mResultRows))
        for (ZTextElement *label : {row.name, row.equals, row.value})
            label->SetTextFont(copy);
}

QIcon CurveFitParameterWidget::GetLockIcon(bool locked) {
    return QIcon(ZResourceManager::GetPathToIconResource(locked ? QStringLiteral("LockLinearFitOffset_24.svg")
                                                                : QStringLiteral("UNLockLinearFitOffset1_24.svg")));
}

void CurveFitParameterWidget::SlotZeroToolButtonTriggered(bool on) {
    // The icon follows the button even after ForgetFit; the lock and the new fit need the fit
    // itself.
    if (mLockButton) {
        QIcon icon = GetLockIcon(on);
        mLockButton->SetIcon(icon);
    }
    if (!mFit)
        return;
    mFit->SetParameterLocked(kInterceptRow, on);
    // A fit already running began under the former lock, so it is cancelled before the new one is
    // started.
    if (mFit->GetFitInProgress())
        mFit->CommandCancelFit();
    mFit->CommandFitData();
}
