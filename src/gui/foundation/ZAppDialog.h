#pragma once

#include <QPointer>
#include <QQuickItem>
#include <QQuickView>

#include <functional>

class QEventLoop;
class QQmlEngine;
class QWidget;

// Every dialog's window: a frameless QQuickView over its parent widget (normally the main window),
// dimming and blocking it while exec() runs the QML dialog named "zAppDialog" modally and returns
// the code it ends with. Follows the parent's moves and resizes. The scene's translucent overlay
// lets the window show through only where a compositor blends windows; without one the dialog
// paints a picture of the parent beneath the overlay. Created and deleted by its caller; GUI thread.
class ZAppDialog : public QQuickView {
    Q_OBJECT
public:
    ZAppDialog(const QString &source, QQmlEngine *engine, QWidget *parent);
    ZAppDialog(QQmlEngine *engine, QWidget *parent);
    ~ZAppDialog() override;

    // Registers the library's QML components ("qrc:/Resources/QML/"). The program calls it at
    // start-up: a static library's own registration is dropped by the linker.
    static void InitResources();

    virtual int exec();

    // Whether the display blends translucent windows over the ones below (a compositing manager
    // on X11; always on Wayland). Asked at every exec(); tests may answer in its place.
    static bool IsCompositing();
    static std::function<bool()> sCompositingProbe;
    // The picture of the parent beneath the overlay, while exec() shows one; null otherwise.
    QQuickItem *GetBackdrop() const { return mBackdrop; }

    void ScaleFontSizesToAppearance();
    void ScaleFontSizePropertiesToAppearance(const char *objectName, const char *propertyName);
    void ConnectDoneSignalSlot();

    bool eventFilter(QObject *watched, QEvent *event) override;

public slots:
    void done(int result);
    void DrawBackground() {}

signals:
    void ForceClose(int result = -1);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    QObject *FindDialogObject() const;

private:
    // Shows the parent's current picture beneath the overlay, or removes it with a compositor.
    void UpdateBackdrop();
    // Gives the keyboard to the dialog panel, whose key handler closes it on Escape.
    void FocusPanel();

    bool mConnected = false;
    QEventLoop *mRunningLoop = nullptr;  // a local of the running exec()
    QPointer<QWidget> mParentWidget;
    QPointer<QQuickItem> mBackdrop;  // child item of the root, deleted with the scene
};
