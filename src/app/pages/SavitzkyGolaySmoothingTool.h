#pragma once

#include "app/pages/PageSliderTool.h"

class IPageToolOwner;

// The Savitzky-Golay span of the page's spectra (slider 0 to 50, mapped to odd spans) and its lock,
// kept per run in the run parameters. A solution run whose analysis runs used the span asks before
// it is unlocked. GUI thread.
class SavitzkyGolaySmoothingTool : public PageSliderTool {
    Q_OBJECT
public:
    SavitzkyGolaySmoothingTool(IPageToolOwner *owner, int pageKind, QWidget *parent = nullptr);

    // 2p + 29 on the Analyze Solution page; elsewhere 0 for p < 1, else 2p + 5.
    static int SpanFromPosition(int position, int pageKind);
    int SpanFromPosition(int position) const { return SpanFromPosition(position, mPageKind); }

    void ResetToDefault() override;
    // The inverse of the span rule, for a span read from a run; -1 restores the default.
    void SetSpan(int span);
    // 1 or more locks; the slider follows.
    void SetLocked(int state);

    ZToolButton *GetLockButton() const { return mLockButton; }

signals:
    void SignalSGSmoothingSpanChanged(int span);

protected slots:
    void SlotValueChanged(int value) override;
    void SlotLockButtonClicked(bool clicked);

private:
    bool mOnSolutionPage;
    bool mUpdating = false;
    int mPageKind;
    QLabel *mCaption = nullptr;          // child
    ZToolButton *mLockButton = nullptr;  // child
    IPageToolOwner *mOwner;              // the panel, our parent's owner
};
