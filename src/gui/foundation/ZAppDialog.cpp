#include "gui/foundation/ZAppDialog.h"

#include "gui/foundation/IGUIAppearance.h"

#include <QDebug>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QQuickPaintedItem>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSurfaceFormat>
#include <QUrl>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>

static void InitGuiLibResources() {
    Q_INIT_RESOURCE(OrvekGuiLibResources);
}

namespace {

// The parent window's picture, drawn stretched over the whole scene beneath the overlay's own
// colour, so that the overlay dims it as a compositor would dim the window itself.
class Backdrop : public QQuickPaintedItem {
public:
    explicit Backdrop(QQuickItem *parent) : QQuickPaintedItem(parent) {
        setObjectName(QStringLiteral("zAppDialogBackdrop"));
        setZ(-1);  // beneath the parent item's own colour
        setAcceptedMouseButtons(Qt::NoButton);
        setOpaquePainting(true);
    }
    void SetPicture(const QImage &picture) {
        mPicture = picture;
        update();
    }
    void paint(QPainter *painter) override {
        painter->drawImage(QRectF(0, 0, width(), height()), mPicture);
    }

private:
    QImage mPicture;
};

// The compositing manager of an X screen owns the selection "_NET_WM_CM_S<screen>".
bool X11CompositorRunning() {
    int screen = 0;
    xcb_connection_t *connection = xcb_connect(nullptr, &screen);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection)
            xcb_disconnect(connection);
        return false;
    }
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(screen);
    bool running = false;
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData()), nullptr);
    if (atom && atom->atom != XCB_ATOM_NONE) {
        xcb_get_selection_owner_reply_t *owner =
            xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
        running = owner && owner->owner != XCB_NONE;
        std::free(owner);
    }
    std::free(atom);
    xcb_disconnect(connection);
    return running;
}

}  // namespace

std::function<bool()> ZAppDialog::sCompositingProbe;

bool ZAppDialog::IsCompositing() {
    if (sCompositingProbe)
        return sCompositingProbe();
    // Wayland always composites; off screen there is nothing below to show through.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    return X11CompositorRunning();
}

void ZAppDialog::UpdateBackdrop() {
    QQuickItem *root = rootObject();
    if (!root || !mParentWidget || IsCompositing()) {
        delete mBackdrop.data();
        return;
    }
    if (!mBackdrop) {
        auto *backdrop = new Backdrop(root);
        backdrop->setSize(root->size());
        connect(root, &QQuickItem::widthChanged, backdrop, [backdrop, root] { backdrop->setWidth(root->width()); });
        connect(root, &QQuickItem::heightChanged, backdrop, [backdrop, root] { backdrop->setHeight(root->height()); });
        mBackdrop = backdrop;
    }
    static_cast<Backdrop *>(mBackdrop.data())->SetPicture(mParentWidget->grab().toImage());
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
    // Taken before the dialog covers the window.
    UpdateBackdrop();
    if (dialog)
        dialog->setVisible(true);
    show();
    requestActivate();
    FocusPanel();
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
        if (mBackdrop)
            UpdateBackdrop();  // the window's new layout, not the old one stretched
        break;
    case QEvent::WindowActivate:
        // The window below cannot take keys while the dialog runs: they belong to the dialog.
        raise();
        if (mRunningLoop)
            requestActivate();
        FocusPanel();
        break;
    default:
        break;
    }
    return false;
}

void ZAppDialog::resizeEvent(QResizeEvent *event) {
    QQuickView::resizeEvent(event);
}

void ZAppDialog::focusInEvent(QFocusEvent *event) {
    QQuickView::focusInEvent(event);
    // A focus forced before the window had the keyboard (it opened from a closing menu) did not
    // take: without it no key reaches the panel, and Escape did not close the dialog.
    FocusPanel();
}

void ZAppDialog::FocusPanel() {
    // Into the dialog itself: the overlay at the root is no focus scope, so focus on it alone
    // would take Escape away from the dialog.
    if (auto *dialog = qobject_cast<QQuickItem *>(FindDialogObject()))
        dialog->forceActiveFocus();
    else if (QQuickItem *root = rootObject())
        root->forceActiveFocus();
}
