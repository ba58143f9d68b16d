#pragma once

#include <QFrame>
#include <QMenu>

// The small pointer between a ZMenu and the widget it belongs to. A frameless tool window, so it
// can sit outside the menu's own rectangle. Owned by its menu.
class Triangle : public QFrame {
    Q_OBJECT
public:
    explicit Triangle(QWidget *parent);

    bool IsPointingDown() const { return mPointsDown; }
    void SetPointingDown(bool down) { mPointsDown = down; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool mPointsDown = false;
};

// A frameless, translucent pop-up menu that can show a pointer triangle towards its widget (its
// parent, else the widget under the cursor). GUI thread.
class ZMenu : public QMenu {
    Q_OBJECT
public:
    explicit ZMenu(QWidget *parent = nullptr);

    void SetShowPointer(bool show) { mShowPointer = show; }
    bool IsShowingPointer() const { return mShowPointer; }
    Triangle *GetTriangle() const { return mTriangle; }

    // Installed on a menu: swallows presses and releases outside its actions and every double click.
    bool eventFilter(QObject *watched, QEvent *event) override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    Triangle *mTriangle;  // child
    bool mShowPointer = false;
};
