#pragma once

#include <QFrame>

class ZToolButton;

// The narrow strip at the page tools panel's edge: an arrow, the rotated caption "Tools" between
// three short lines on either side, and the scroll buttons at the bottom. A click or a swipe
// toggles the panel. Owned by the panel. GUI thread.
class SpectrometerPageToolsTabFrame : public QFrame {
    Q_OBJECT
public:
    explicit SpectrometerPageToolsTabFrame(int collapsedWidth, QWidget *parent = nullptr);

    bool IsExpanded() const { return mExpanded; }
    void SetExpanded(bool expanded) { mExpanded = expanded; }
    ZToolButton *GetUpButton() const { return mUpButton; }
    ZToolButton *GetDownButton() const { return mDownButton; }
    // The caption's x in the rotated frame (9h/13) and its width in the strip's font.
    int CaptionStart() const { return 9 * height() / 13; }
    int CaptionWidth() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void SignalTabFrameStateChanged(bool expanded);
    void SignalScrollUp(bool up);

public slots:
    void SlotButtonTriggered(bool up);
    void SlotEnableScrollBarButtons(bool enableUpDownButtons);

protected:
    bool event(QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool mExpanded = true;
    // Set by a finished swipe for 100 ms, so the release that ends it does not toggle again.
    bool mSwipeHandled = false;
    int mSwipeTimer = 0;
    int mCollapsedWidth;
    ZToolButton *mDownButton;  // child
    ZToolButton *mUpButton;    // child
};
