/*
 * Maps slider positions to smoothing spans and hands each new span to the current run's
 * parameters, the spectrometer settings and the listeners of its signal, in that order. Spans and
 * locks read from a run come back in through SetSpan and SetLocked. The lock exists twice: as a
 * flag per page kind and as a number stored per run, where 0 is unlocked, 1 is set by the button
 * here and 2 asks before it is undone. mUpdating separates the program's own changes of the lock
 * button from the user's clicks.
 */
#include "app/pages/SavitzkyGolaySmoothingTool.h"

#include "app/controller/IDataParameterHelper.h"
#include "app/dialogs/SpectrometerYesNoPromptBox.h"
#include "app/pages/IPageToolOwner.h"
#include "app/pages/PageToolServices.h"
#include "app/pages/PageToolStrings.h"
#include "app/pages/SpectrometerTypes.h"

#include "gui/foundation/ZToolButton.h"

#include "hardware/interfaces/ISpectrometerSettings.h"

#include <QBoxLayout>
#include <QLabel>
#include <QSlider>

#include <cstdint>

SavitzkyGolaySmoothingTool::SavitzkyGolaySmoothingTool(IPageToolOwner *owner, int pageKind, QWidget *parent)
    : PageSliderTool(parent),
      mOnSolutionPage(pageKind == SpectrometerTypes::PageType::AnalyzeSolutionPage),
      mPageKind(pageKind),
      mOwner(owner) {
    auto *layout = new QVBoxLayout(this);
    mCaption = CreateCaption(PageToolServices::LoadString(PageToolStrings::SmoothingLabel), this);
    layout->addWidget(mCaption);
    auto *row = new QHBoxLayout;
    layout->addLayout(row);
    CreateSlider(0, 50, 0, 1);
    row->addWidget(mSlider);
    CreateNumberDisplay(row);

    mLockButton = new ZToolButton(this);
    mLockButton->setObjectName(QStringLiteral("PageToolsLockButton"));
    mLockButton->setIconSize(QSize(40, 40));
    mLockButton->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    mLockButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
    mLockButton->setToolTip(PageToolServices::LoadString(PageToolStrings::LockSmoothingTooltip));
    mLockButton->setCheckable(true);
    mLockButton->setChecked(false);
    // Connected once the button has its first state, so building the tool cannot run the slot and
    // write a lock.
    connect(mLockButton, &QToolButton::toggled, this, &SavitzkyGolaySmoothingTool::SlotLockButtonClicked);
    layout->addWidget(mLockButton);
}

// The page kind decides the smallest span. On the solution page positions 0, 1 and 50 give 29, 31
// and 129, so 0 still smooths; elsewhere they give 0, 7 and 105, and 0 means no smoothing.
int SavitzkyGolaySmoothingTool::SpanFromPosition(int position, int pageKind) {
    if (pageKind == SpectrometerTypes::PageType::AnalyzeSolutionPage)
        return 2 * position + 29;
    return position < 1 ? 0 : 2 * position + 5;
}

void SavitzkyGolaySmoothingTool::ResetToDefault() {
    SetValue(0);
    SetLocked(0);
}

void SavitzkyGolaySmoothingTool::SetSpan(int span) {
    if (span == -1) {
        ResetToDefault();
        return;
    }
    // Wide arithmetic: a span from a document may be any int.
    std::int64_t position;
    // Division rounds toward zero: 31 gives position 1, 28 gives 0, and 26 or 27 gives -1, which
    // resets the tool. A span of 25 or less gives -2 or lower and leaves the slider alone.
    if (mOnSolutionPage) {
        position = (std::int64_t(span) - 29) / 2;
    } else {
        if (span < 2) {
            // Only the slider goes to 0 here; unlike ResetToDefault this leaves the lock as it is.
            mSlider->setValue(0);
            return;
        }
        position = (std::int64_t(span) - 5) / 2;
    }
    if (position == -1) {
        ResetToDefault();
        return;
    }
    if (position < -1)
        return;
    // Clamped while still 64 bits wide, so a huge span ends at the slider's maximum instead of
    // wrapping in the cast to int.
    mSlider->setValue(int(std::min<std::int64_t>(position, mSlider->maximum())));
}

// Sets the page kind's lock and the widgets but writes nothing to a run. setChecked emits toggled
// at once, and mUpdating makes SlotLockButtonClicked return before it could store a lock or ask
// the user.
void SavitzkyGolaySmoothingTool::SetLocked(int state) {
    mUpdating = true;
    const bool locked = state >= 1;
    if (IDataParameterHelper *helper = PageToolServices::ParameterHelper())
        helper->SetSmoothingLock(mPageKind, locked);
    mLockButton->setToolTip(PageToolServices::LoadString(locked ? PageToolStrings::UnlockSmoothingTooltip
                                                                : PageToolStrings::LockSmoothingTooltip));
    mLockButton->setChecked(locked);
    mSlider->setEnabled(!locked);
    mUpdating = false;
}

void SavitzkyGolaySmoothingTool::SlotValueChanged(int value) {
    const int span = SpanFromPosition(value);
    int run = 0;
    if (mOwner && mOwner->GetCurrentRun(run)) {
        if (IDataParameterHelper *helper = PageToolServices::ParameterHelper())
            helper->SetRunSpectrumSetting(IDataParameterHelper::SGSmoothingSetting, span, unsigned(run));
    }
    if (Quorv::ISpectrometerSettings *settings = PageToolServices::SpectrometerSettings())
        settings->SetTimeAcquisitionSmoothingSpan(span);
    PageSliderTool::SlotValueChanged(value);
    emit SignalSGSmoothingSpanChanged(span);
}

void SavitzkyGolaySmoothingTool::SlotLockButtonClicked(bool checked) {
    if (mUpdating)
        return;
    int lock = -1;
    int run = 0;
    // The result is not needed: a run that stays 0 means there is none, and the later steps that
    // use a run test for that.
    if (mOwner)
        mOwner->GetCurrentRun(run);
    IDataParameterHelper *helper = PageToolServices::ParameterHelper();
    if (checked) {
        mLockButton->setToolTip(PageToolServices::LoadString(PageToolStrings::UnlockSmoothingTooltip));
        if (helper && run != 0) {
            helper->GetRunSGSmoothLock(unsigned(run), lock);
            if (lock <= 0)
                lock = 1;
            else
                run = 0;  // a user's or an analysis lock stays as stored
        }
        if (helper)
            helper->SetSmoothingLock(mPageKind, true);
    } else {
        if (helper && run != 0)
            helper->GetRunSGSmoothLock(unsigned(run), lock);
        // An answer of -1 keeps the lock: the button is pressed again under mUpdating and the slot
        // ends before a flag, a run or the slider changes. Otherwise 0 replaces the 2, so locking
        // again later stores 1.
        if (lock == 2) {
            const QString message = PageToolServices::LoadString(PageToolStrings::VerifySmoothingChange1) + QLatin1Char(' ')
                                    + PageToolServices::LoadString(PageToolStrings::VerifySmoothingChange2) + QLatin1Char(' ')
                                    + PageToolServices::LoadString(PageToolStrings::VerifySmoothingChange3);
            if (SpectrometerYesNoPromptBox::Ask(PageToolServices::LoadString(PageToolStrings::WarningTitle), message) == -1) {
                mUpdating = true;
                mLockButton->setChecked(true);
                mUpdating = false;
                return;
            }
        }
        mLockButton->setToolTip(PageToolServices::LoadString(PageToolStrings::LockSmoothingTooltip));
        lock = 0;
        if (helper)
            helper->SetSmoothingLock(mPageKind, false);
    }
    if (helper && run != 0)
        helper->SetRunSpectrumSetting(IDataParameterHelper::SGSmoothLockSetting, lock, unsigned(run));
    mSlider->setEnabled(!checked);
}
