#pragma once

#include <QStyleOptionToolButton>
#include <QToolButton>

// A tool button that can fade (property "Alpha"), stand on its side, and pops its menu up through
// the current view-scene transformer, so the menu lands right when the button lives in the page
// view's scene. Owned by its parent widget. GUI thread.
class ZToolButton : public QToolButton {
    Q_OBJECT
    Q_PROPERTY(double Alpha READ GetAlpha WRITE SetAlpha)
public:
    explicit ZToolButton(QWidget *parent = nullptr);

    // The style option painting uses: our feature bits applied, transposed for a vertical button.
    QStyleOptionToolButton GetStytleOption() const;

    double GetAlpha() const { return mAlpha; }
    void SetAlpha(double alpha);
    Qt::Orientation GetOrientation() const { return mOrientation; }
    void SetOrientation(Qt::Orientation orientation);
    void SetSmoothPixmaps(bool smooth) { mSmoothPixmaps = smooth; }
    void SetRemovedFeatures(QStyleOptionToolButton::ToolButtonFeatures features) { mRemovedFeatures = features; }
    void SetAddedFeatures(QStyleOptionToolButton::ToolButtonFeatures features) { mAddedFeatures = features; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    // No menu arrow: the button's own picture shows that it opens a menu.
    QStyleOptionToolButton::ToolButtonFeatures mRemovedFeatures = QStyleOptionToolButton::HasMenu;
    QStyleOptionToolButton::ToolButtonFeatures mAddedFeatures = QStyleOptionToolButton::None;
    double mAlpha = 1.0;
    Qt::Orientation mOrientation = Qt::Horizontal;
    bool mSmoothPixmaps = false;
};
