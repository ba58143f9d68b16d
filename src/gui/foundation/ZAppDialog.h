#pragma once

#include <QPointer>
#include <QQuickView>

class QEventLoop;
class QQmlEngine;
class QQuickItem;
class QWidget;

// Every dialog's window: a frameless QQuickView over its parent widget (normally the main window),
// dimming and blocking it while exec() runs the QML dialog named "zAppDialog" modally and returns
// the code it ends with. Follows the parent's moves and resizes. Created and deleted by its
// caller; GUI thread.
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
    QObject *FindDialogObject() const;

private:
    bool mConnected = false;
    QEventLoop *mRunningLoop = nullptr;  // a local of the running exec()
    QPointer<QWidget> mParentWidget;
};
