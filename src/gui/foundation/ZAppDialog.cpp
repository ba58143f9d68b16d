#include "gui/foundation/ZAppDialog.h"

#include "gui/foundation/IGUIAppearance.h"

#include <QDebug>
#include <QEvent>
#include <QEventLoop>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSurfaceFormat>
#include <QUrl>
#include <QWidget>

static void InitGuiLibResources() {
    Q_INIT_RESOURCE(OrvekGuiLibResources);
}

void ZAppDialog::InitResources() {
    InitGuiLibResources();
}

ZAppDialog::ZAppDialog(QQmlEngine *engine, QWidget *parent) : QQuickView(engine, nullptr), mParentWidget(parent) {
    // Registering twice is harmless; this keeps a dialog working in a program that forgot to.
    InitGuiLibResources();
    setResizeMode(QQuickView::SizeRootObjectToView);
    setMinimumSize(QSize(0, 0));
    setModality(Qt::ApplicationModal);
    // The overlay dims the window below: the surface needs an alpha channel to let it through.
    QSurfaceFormat surface = format();
    surface.setAlphaBufferSize(8);
    setFormat(surface);
    setColor(Qt::transparent);
    setFlags(Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
    if (!parent) {
        // Nothing to cover or follow: the dialog stays unconnected and exec() refuses.
        qWarning() << "ZAppDialog::ZAppDialog: no parent widget";
        return;
    }
    setGeometry(parent->geometry());
    parent->installEventFilter(this);
}

ZAppDialog::ZAppDialog(const QString &source, QQmlEngine *engine, QWidget *parent) : ZAppDialog(engine, parent) {
    setSource(QUrl(source, QUrl::TolerantMode));
    ScaleFontSizesToAppearance();
    ConnectDoneSignalSlot();
}

ZAppDialog::~ZAppDialog() {
    if (mParentWidget)
        mParentWidget->removeEventFilter(this);
    if (mRunningLoop)
        mRunningLoop->exit(-1);
}

QObject *ZAppDialog::FindDialogObject() const {
    QQuickItem *root = rootObject();
    if (!root)
        return nullptr;
    if (root->objectName() == QLatin1String("zAppDialog"))
        return root;
    return root->findChild<QObject *>(QStringLiteral("zAppDialog"), Qt::FindChildrenRecursively);
}

static void ScaleProperty(QObject *object, const char *propertyName, double factor) {
    const QVariant value = object->property(propertyName);
    if (!value.isValid())
        return;
    object->setProperty(propertyName, value.toInt() * factor);
}

void ZAppDialog::ScaleFontSizesToAppearance() {
    QObject *dialog = FindDialogObject();
    IGUIAppearance *appearance = IGUIAppearance::Instance();
    if (!dialog || !appearance)
        return;
    const double factor = appearance->GetFontScaleFactor();
    ScaleProperty(dialog, "titleFontSize", factor);
    ScaleProperty(dialog, "bodyFontSize", factor);
}

void ZAppDialog::ScaleFontSizePropertiesToAppearance(const char *objectName, const char *propertyName) {
    QQuickItem *root = rootObject();
    IGUIAppearance *appearance = IGUIAppearance::Instance();
    if (!root || !appearance)
        return;
    const double factor = appearance->GetFontScaleFactor();
    const QList<QObject *> objects = root->findChildren<QObject *>(QString::fromLatin1(objectName), Qt::FindChildrenRecursively);
    for (QObject *object : objects)
        ScaleProperty(object, propertyName, factor);
}

void ZAppDialog::ConnectDoneSignalSlot() {
    QObject *dialog = FindDialogObject();
    if (!dialog || mConnected || !mParentWidget)
        return;
    mConnected = true;
    connect(this, SIGNAL(ForceClose(int)), dialog, SIGNAL(done(int)));
    // Queued: the QML handler that emitted done() returns before the loop ends.
    connect(dialog, SIGNAL(done(int)), this, SLOT(done(int)), Qt::QueuedConnection);
}

int ZAppDialog::exec() {
    if (!mConnected) {
        qWarning() << "ZAppDialog failed to initialize";
        return -1;
    }
    if (mRunningLoop) {
        qWarning() << "ZAppDialog::exec: Recursive call detected";
        return -1;
    }
    auto *dialog = qobject_cast<QQuickItem *>(FindDialogObject());
    if (dialog)
        dialog->setVisible(true);
    show();
    requestActivate();
    if (dialog)
        dialog->forceActiveFocus();
    QEventLoop loop;
    mRunningLoop = &loop;
    const int result = loop.exec();
    mRunningLoop = nullptr;
    return result;
}

void ZAppDialog::done(int result) {
    close();
    if (mRunningLoop)
        mRunningLoop->exit(result);
}

bool ZAppDialog::eventFilter(QObject *watched, QEvent *event) {
    if (watched != mParentWidget)
        return false;
    switch (event->type()) {
    case QEvent::Move:
        setPosition(mParentWidget->geometry().topLeft());
        break;
    case QEvent::Resize:
        resize(mParentWidget->size());
        break;
    case QEvent::WindowActivate:
        raise();
        // Into the dialog itself: the overlay at the root is no focus scope, so focus on it alone
        // would take Escape away from the dialog.
        if (auto *dialog = qobject_cast<QQuickItem *>(FindDialogObject()))
            dialog->forceActiveFocus();
        else if (QQuickItem *root = rootObject())
            root->forceActiveFocus();
        break;
    default:
        break;
    }
    return false;
}

void ZAppDialog::resizeEvent(QResizeEvent *event) {
    QQuickView::resizeEvent(event);
}
