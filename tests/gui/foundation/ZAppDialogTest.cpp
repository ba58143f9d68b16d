/*
 * Puts a dialog window with QML content through loading, exec(), closing, following its parent and
 * drawing. Most tests wrap a QML snippet with a fixture, build the dialog on the fixture's engine
 * and parent widget, and reach the frame item by its object name "zAppDialog". exec() blocks while
 * the dialog runs, so whatever has to happen meanwhile is queued on a timer beforehand, and that
 * action has to lead to a close or the test would hang. The viewer tests also need a document
 * manager set as a context property before the QML loads. The two screenshot tests grab the
 * window, save the picture and let a Python script measure its pixels.
 */
#include "gui/foundation/ZAppDialog.h"

#include "base/MessageCapture.h"
#include "base/PythonRunner.h"
#include "documents/FakeAppDocument.h"
#include "documents/ZAppDocumentModel.h"
#include "gui/foundation/FakeAppearance.h"
#include "gui/foundation/PngReader.h"
#include "gui/foundation/QmlTestSupport.h"
#include "support/StagingEnvironment.h"
#include "support/TestPaths.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScreen>
#include <QQmlContext>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>

#include <memory>

namespace {

// The root is compared first because findChild() searches descendants only. The result is null
// both when the QML did not load, which leaves no root, and when nothing has the name.
QObject *Find(ZAppDialog &dialog, const char *name) {
    QQuickItem *root = dialog.rootObject();
    if (root && root->objectName() == QLatin1String(name))
        return root;
    return root ? root->findChild<QObject *>(QString::fromLatin1(name)) : nullptr;
}

// Items made by views (grid delegates) hang in the visual tree only.
void FindItems(QQuickItem *item, const QString &name, QList<QQuickItem *> &found) {
    // Walks depth first and tests the item itself before its children, so matches come out in
    // visual tree order. Results are appended, so the caller passes an empty list, and item must
    // not be null.
    if (item->objectName() == name)
        found << item;
    for (QQuickItem *child : item->childItems())
        FindItems(child, name, found);
}

// Thumbnails are off in the test manager: give each document the picture the viewer shows.
void StageThumbnails(FakeDocumentManager &manager) {
    // Covers the rows the model has at the moment of the call, so the tests run it after
    // Initialize() and before the viewer loads. A QML Image whose file is missing logs a warning,
    // and both tests that stage pictures end by expecting none.
    ZAppDocumentModel *model = manager.GetModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QUrl source(model->data(model->index(row), ZAppDocumentModel::ImageSourceRole).toString());
        if (source.isLocalFile()) {
            QImage picture(152, 152, QImage::Format_RGB32);
            picture.fill(Qt::white);
            picture.save(source.toLocalFile());
        }
    }
}

// Text for a failure message only: gtest evaluates what is streamed to an assertion just when it
// fails. Model rows stand beside the fields found and the grid's size and count, which tells an
// empty model from a grid that had no room to make its delegates.
std::string DebugFields(ZAppDialog &dialog, FakeDocumentManager &manager) {
    QList<QQuickItem *> fields;
    FindItems(dialog.rootObject(), QStringLiteral("documentName"), fields);
    std::string out = "rows " + std::to_string(manager.GetModel()->rowCount()) + " fields " + std::to_string(fields.size());
    for (QQuickItem *f : fields)
        out += " [" + f->property("text").toString().toStdString() + " ro=" + std::to_string(f->property("readOnly").toBool()) + "]";
    QList<QQuickItem *> grids;
    FindItems(dialog.rootObject(), QStringLiteral("documentGrid"), grids);
    if (!grids.isEmpty())
        out += " grid " + std::to_string(grids[0]->width()) + "x" + std::to_string(grids[0]->height()) + " count " + grids[0]->property("count").toString().toStdString();
    return out;
}

// One error per line, and an empty string when there are none. Streamed where a missing root or
// frame stops a test, so that the log gives the QML reason.
std::string Errors(const ZAppDialog &dialog) {
    QStringList texts;
    for (const QQmlError &e : dialog.errors())
        texts << e.toString();
    return texts.join(QLatin1Char('\n')).toStdString();
}

// sendEvent() delivers at once and takes no ownership, so the events can live on the stack and the
// key has been handled when this returns. Release follows press, so a handler on either of the two
// sees the key.
void PressEscape(QQuickWindow &window) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QGuiApplication::sendEvent(&window, &press);
    QGuiApplication::sendEvent(&window, &release);
}

// The snippet has no import lines, so it goes through f.Wrap() before it can load as a document.
// Each test but the rename one uses it, and the default font size and panel size checked below are
// those of this dialog.
const char *const WarningDialog = R"(ZAppWarningDialog { title: "Save changes?"; message: "The experiment has changed." })";

}  // namespace

// Six bodies in two directions make twelve loads, each with a fixture of its own, so a warning is
// counted against the body that raised it. The empty first body loads the wrapper alone: a warning
// there comes from the wrapper and not from a component.
TEST(ZAppDialog, EveryComponentLoadsWithoutWarningLeftToRightAndRightToLeft) {
    StagingEnvironment environment;
    MessageCapture quiet;
    FakeDocumentManager manager(true);
    manager.Initialize();
    StageThumbnails(manager);
    const QStringList bodies = {
        QString(),
        QStringLiteral("ZAppDialog { title: \"Plain\"; desiredWidth: 200; desiredHeight: 100;"
                       " onVisibleChanged: if (visible) startOpenAnimation() }"),
        QString::fromLatin1(WarningDialog),
        QStringLiteral("ZAppConfirmationPopupPrompt { attachPoint: Qt.point(600, 20); Component.onCompleted: visible = true }"),
        QStringLiteral("ZAppFileList { title: \"Import\" }"),
        QStringLiteral("ZAppDocumentViewer { anchors.fill: parent; windowTitleText: \"Documents\" }"),
    };
    for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        // Set before the dialog is built, so that the QML is laid out in this direction from the
        // start and not switched over later.
        QGuiApplication::setLayoutDirection(direction);
        for (const QString &body : bodies) {
            SCOPED_TRACE(testing::Message() << (direction == Qt::LeftToRight ? "ltr " : "rtl ") << body.toStdString());
            QmlFixture f;
            // Has to precede the dialog, which loads its QML when constructed: a name the context
            // lacks at that time gives a ReferenceError warning. The engine does not take
            // ownership of the manager, which is declared outside the loops and outlives each
            // engine.
            f.engine.rootContext()->setContextProperty(QStringLiteral("DocumentManager"), &manager);
            ZAppDialog dialog(f.Wrap(body), &f.engine, &f.parent);
            ASSERT_NE(dialog.rootObject(), nullptr) << Errors(dialog);
            // exec() is not used here, so the frame is made visible by hand; the plain body starts
            // its opening animation from onVisibleChanged. For a body without an item of this name
            // the cast gives null and the window is merely shown.
            if (auto *frame = qobject_cast<QQuickItem *>(Find(dialog, "zAppDialog")))
                frame->setVisible(true);
            dialog.show();
            QmlFixture::Spin(700); // its opening animation runs: a check that no warning comes
            EXPECT_TRUE(f.warnings.isEmpty()) << f.warnings.join(QLatin1Char('\n')).toStdString();
        }
    }
    // The loop ends on right-to-left, and the direction belongs to the whole application, so it is
    // put back for tests that run later in this process.
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

TEST(ZAppDialog, ExecEndsWithTheDialogsResult) {
    struct Case {
        const char *name;
        std::function<void(ZAppDialog &, QObject *)> act;  // runs once the dialog has opened
        // What exec() has to return: the number given to ForceClose() or close(), and -1 for
        // Escape or a ForceClose() without a number.
        int result;
        bool closeAnimation;
        int leastMs;  // from the action to the end of exec()
    };
    // Escape and close(1) go through the closing animation and so take about half a second, while
    // ForceClose() skips it. The results differ enough to show which way the dialog ended: 3, 7
    // and 1 can only come from the call that passed them.
    const Case cases[] = {
        {"ForceClose() at once, no animation", [](ZAppDialog &d, QObject *) { emit d.ForceClose(); }, -1, false, 0},
        {"ForceClose(3)", [](ZAppDialog &d, QObject *) { emit d.ForceClose(3); }, 3, false, 0},
        {"Escape after the closing animation", [](ZAppDialog &d, QObject *) { PressEscape(d); }, -1, true, 500},
        {"Escape ignored", [](ZAppDialog &d, QObject *frame) {
             // Set before the key is sent, because PressEscape() is handled synchronously.
             // ForceClose(7) is then what ends exec(): had Escape worked, the result would be -1
             // with a closing animation, not 7 without one.
             frame->setProperty("isIgnoringEscapeKey", true);
             PressEscape(d);
             QTimer::singleShot(600, &d, [&d] { emit d.ForceClose(7); });
         }, 7, false, 600},
        {"close(1) from the OK button", [](ZAppDialog &, QObject *frame) {
             // The frame is known here only as a QObject, so its method is called by name. The
             // argument becomes the result of exec().
             QMetaObject::invokeMethod(frame, "close", Q_ARG(int, 1));
         }, 1, true, 500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QmlFixture f;
        ZAppDialog dialog(f.Wrap(QString::fromLatin1(WarningDialog)), &f.engine, &f.parent);
        QObject *frame = Find(dialog, "zAppDialog");
        ASSERT_NE(frame, nullptr);
        // A string-based spy, since a plain QObject offers no member pointer to the frame's
        // signal. It is set up before exec() so that an animation started at any point of the run
        // is counted.
        QSignalSpy closing(frame, SIGNAL(closeAnimationStarted()));
        QElapsedTimer sinceAction;
        // This can fire only in the loop that exec() runs, and 600 ms leave the opening animation
        // time to finish. The clock starts before the action, so the time measured below includes
        // the action itself.
        QTimer::singleShot(600, &dialog, [&] {
            sinceAction.start();
            c.act(dialog, frame);
        });
        // Returns only after the queued action has ended the dialog. The floor for the time passed
        // is then 500 - 20 = 480 ms for the animated cases, while "Escape ignored" has no
        // animation allowance and keeps its full 600 ms.
        EXPECT_EQ(dialog.exec(), c.result);
        // An animation counts from the frame tick before the action: up to a frame (16 ms) less.
        EXPECT_GE(sinceAction.elapsed(), c.leastMs - (c.closeAnimation ? 20 : 0));
        // "At once" is that no closing animation ran: a loaded machine can delay the queued end.
        EXPECT_EQ(closing.count() > 0, c.closeAnimation);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_TRUE(f.warnings.isEmpty()) << f.warnings.join(QLatin1Char('\n')).toStdString();
    }
}

// The result -1 alone cannot tell a refusal from an ordinary close, so each refusal is also
// recognised by the message it logs.
TEST(ZAppDialog, RefusesWhenItCannotRun) {
    QmlFixture f;
    {
        // A nested exec on a running dialog: refused, the running one goes on.
        ZAppDialog dialog(f.Wrap(QString::fromLatin1(WarningDialog)), &f.engine, &f.parent);
        // Starts at 0 so that the -1 expected below can only have come from the refused call.
        int nested = 0;
        MessageCapture capture;
        // Runs inside the outer exec(). The nested call has to return at once for the next
        // statement to be reached; had it opened a loop of its own, ForceClose(2) would not be
        // sent and the outer call could not end with 2.
        QTimer::singleShot(100, &dialog, [&] {
            nested = dialog.exec();
            emit dialog.ForceClose(2);
        });
        EXPECT_EQ(dialog.exec(), 2);
        EXPECT_EQ(nested, -1);
        EXPECT_TRUE(capture.Texts().contains(QStringLiteral("ZAppDialog::exec: Recursive call detected")));
        // It runs again once ended.
        QTimer::singleShot(50, &dialog, [&] { emit dialog.ForceClose(4); });
        EXPECT_EQ(dialog.exec(), 4);
    }
    struct Case {
        const char *name;
        QString source;
        bool withParent;
    };
    // Three separate ways to be unusable: QML that loads but lacks the frame, QML with a syntax
    // error, and good QML without a parent widget. All three have to give the same result and the
    // same message.
    const Case cases[] = {
        {"no object named zAppDialog", f.Plain(QStringLiteral("import QtQuick 2.4\nRectangle { objectName: \"other\" }"), QStringLiteral("Other.qml")), true},
        {"a file that does not load", f.Plain(QStringLiteral("import QtQuick 2.4\nRectangle { nonsense: }"), QStringLiteral("Broken.qml")), true},
        {"no parent widget", f.Wrap(QString::fromLatin1(WarningDialog)), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MessageCapture capture;
        ZAppDialog dialog(c.source, &f.engine, c.withParent ? &f.parent : nullptr);
        // Returns without running an event loop: a zero timer would fire in one.
        bool looped = false;
        QTimer::singleShot(0, &dialog, [&looped] { looped = true; });
        EXPECT_EQ(dialog.exec(), -1);
        EXPECT_FALSE(looped);
        // Handles whatever is still queued, so the check below would also catch a window shown
        // late. The zero timer fires here at the latest, after looped has been checked.
        QCoreApplication::processEvents();
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_TRUE(capture.Texts().contains(QStringLiteral("ZAppDialog failed to initialize")));
        dialog.done(3);  // no loop: only closes
    }
}

TEST(ZAppDialog, FollowsItsParentAndScalesFontsToTheAppearance) {
    QmlFixture f;
    {
        ZAppDialog dialog(f.Wrap(QString::fromLatin1(WarningDialog)), &f.engine, &f.parent);
        // The geometry is already the parent's after construction, before the dialog is shown or
        // run.
        EXPECT_EQ(dialog.geometry(), f.parent.geometry());
        // Masking and comparing with both flags requires both to be set; a plain non-zero test
        // would pass with one of them.
        EXPECT_EQ(dialog.flags() & (Qt::FramelessWindowHint | Qt::CustomizeWindowHint), Qt::FramelessWindowHint | Qt::CustomizeWindowHint);
        EXPECT_EQ(dialog.modality(), Qt::ApplicationModal);
        // No event loop runs between this move and the check, nor around the resize below, so the
        // dialog has to follow within the call itself. The position is compared with geometry(),
        // which leaves out the window frame that pos() would include.
        f.parent.move(90, 70);
        EXPECT_EQ(dialog.position(), f.parent.geometry().topLeft());
        f.parent.resize(500, 400);
        EXPECT_EQ(dialog.size(), QSize(500, 400));
        QObject *frame = Find(dialog, "zAppDialog");
        EXPECT_EQ(frame->property("titleFontSize").toInt(), 12);  // no appearance: unchanged
    }
    // Nothing hands the appearance to the dialog: it works by existing, so it is created after the
    // unscaled dialog is gone and before the next one is built. A title size of 12 times 1.5 gives
    // the 18 expected below.
    FakeAppearance appearance(1.5);
    ZAppDialog dialog(f.Wrap(QString::fromLatin1(WarningDialog)), &f.engine, &f.parent);
    QObject *frame = Find(dialog, "zAppDialog");
    EXPECT_EQ(frame->property("titleFontSize").toInt(), 18);
    EXPECT_EQ(frame->property("bodyFontSize").toInt(), 18);
    // The application's button styles carry their own font size, scaled by name.
    const QList<QObject *> styles = dialog.rootObject()->findChildren<QObject *>(QStringLiteral("pushButtonStyle"));
    // Without this an empty list would let the loop below pass with nothing checked.
    ASSERT_FALSE(styles.isEmpty());
    // Takes the object name first and the property second. Each object of that name has to be
    // scaled, not just the first one found, which is why the whole list is checked afterwards.
    dialog.ScaleFontSizePropertiesToAppearance("pushButtonStyle", "fontSize");
    for (QObject *style : styles)
        EXPECT_EQ(style->property("fontSize").toInt(), 18);
    // The frame re-centres when the window is resized.
    QTimer::singleShot(700, &dialog, [&] {
        // A window of 600 by 460 has its centre at (300, 230), the two numbers used in the checks
        // below. The tolerance of 1 leaves room for half pixels when the frame's size is odd.
        f.parent.resize(600, 460);
        auto *item = qobject_cast<QQuickItem *>(frame);
        EXPECT_TRUE(QmlFixture::SpinUntil([item] {
            return std::abs(item->x() + item->width() / 2 - 300) <= 1 && std::abs(item->y() + item->height() / 2 - 230) <= 1;
        }));
        // The condition of the wait again, as two separate checks: if the wait ran out, these
        // print where the centre really was.
        EXPECT_NEAR(item->x() + item->width() / 2, 300, 1);
        EXPECT_NEAR(item->y() + item->height() / 2, 230, 1);
        // The checks above are EXPECT and not ASSERT because this line must be reached: a fatal
        // failure would return from the lambda early and leave exec() running.
        emit dialog.ForceClose();
    });
    EXPECT_EQ(dialog.exec(), -1);
}

TEST(ZAppDialog, TextsFromOutsideShowAsPlainText) {
    QmlFixture f;
    QTemporaryDir folder;
    // An image tag and a bold tag together, so that a Text left in its default automatic format
    // would take the string for markup instead of showing it as typed.
    const QString markup = QStringLiteral("<img src='file:%1/secret.png'><b>bold</b>").arg(folder.path());
    ZAppDialog dialog(f.Wrap(QString::fromLatin1(WarningDialog)), &f.engine, &f.parent);
    QObject *frame = Find(dialog, "zAppDialog");
    frame->setProperty("title", markup);
    frame->setProperty("message", markup);
    // Counts matching texts that have been laid out, adding each bool as 0 or 1. The class name is
    // compared by its beginning because types extended in QML get a suffix after the C++ name.
    const auto showing = [&] {
        int texts = 0;
        for (QQuickItem *item : dialog.rootObject()->findChildren<QQuickItem *>())
            texts += QString::fromLatin1(item->metaObject()->className()).startsWith(QLatin1String("QQuickText")) &&
                     item->property("text").toString() == markup && item->property("lineCount").toInt() >= 1;
        return texts;
    };
    EXPECT_TRUE(QmlFixture::SpinUntil([&] { return showing() >= 2; }));
    // The second walk leaves out the line count, so a matching text that was never laid out fails
    // its own check below and does not just drop out of the count. The wait accepts two or more;
    // the final comparison also rejects a third copy.
    int shown = 0;
    for (QQuickItem *item : dialog.rootObject()->findChildren<QQuickItem *>()) {
        if (QString::fromLatin1(item->metaObject()->className()).startsWith(QLatin1String("QQuickText")) &&
            item->property("text").toString() == markup) {
            ++shown;
            EXPECT_EQ(item->property("textFormat").toInt(), 0) << "Text.PlainText";
            EXPECT_EQ(item->property("lineCount").toInt() >= 1, true);
        }
    }
    EXPECT_EQ(shown, 2);  // title and message
}

// The document viewer on a real manager: names QML refuses never reach it, names it lets through
// are still checked there.
TEST(ZAppDialog, DocumentViewerRenamesThroughTheManager) {
    StagingEnvironment environment;
    MessageCapture quiet;
    FakeDocumentManager manager(true);
    manager.Initialize();
    StageThumbnails(manager);
    QmlFixture f;
    f.engine.rootContext()->setContextProperty(QStringLiteral("DocumentManager"), &manager);
    ZAppDialog dialog(f.Wrap(QStringLiteral("ZAppDocumentViewer { anchors.fill: parent }")), &f.engine, &f.parent);
    dialog.show();
    QObject *viewer = Find(dialog, "zAppDialog");
    ASSERT_NE(viewer, nullptr) << Errors(dialog);
    // Counts the viewer's failure signal over the whole test, so each case below compares with the
    // count it started from.
    QSignalSpy failed(viewer, SIGNAL(renameDocumentFailed()));
    QQuickItem *field = nullptr;
    // The grid makes its delegates some time after loading, so the field is looked for until it
    // appears. Read-only fields are passed over, and if several can be edited the last in visual
    // order is taken.
    QmlFixture::SpinUntil([&] {
        QList<QQuickItem *> fields;
        FindItems(dialog.rootObject(), QStringLiteral("documentName"), fields);
        for (QQuickItem *item : std::as_const(fields))
            if (!item->property("readOnly").toBool())
                field = item;
        return field != nullptr;
    });
    ASSERT_NE(field, nullptr) << DebugFields(dialog, manager);
    const QString original = field->property("text").toString();
    ASSERT_FALSE(original.isEmpty());
    // Documents are entries of this directory under their own names, so exists() with a bare name
    // shows what a rename did on disk, whatever the model or the field says.
    const QDir base = ZAppDocumentManager::GetStagingBaseDirectory();
    // red is the text colour expected while the name stands in the field, reachesManager whether
    // accepting it leads to a rename attempt, and renamed whether that attempt succeeds. A renamed
    // case therefore also has reachesManager set.
    struct Case {
        const char *typed;
        bool red, reachesManager, renamed;
    };
    const Case cases[] = {
        {"a?b", true, false, false},
        {"a/b", true, false, false},
        {"", true, false, false},
        {"a*b", true, false, false},
        {"..", false, true, false},  // QML lets it through; the manager refuses
        {"Renamed run", false, true, true},
    };
    // The name now on disk. It changes only after a successful rename, and the refused cases check
    // that it still exists.
    QString current = original;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        // The field needs the focus first, because the last check of each round depends on its
        // losing the focus.
        field->forceActiveFocus();
        field->setProperty("text", QString::fromUtf8(c.typed));
        // Read straight after the text is set, with no event loop between, so the colour has to
        // follow the text immediately.
        const QColor colour = field->property("color").value<QColor>();
        EXPECT_EQ(colour == QColor(Qt::red), c.red);
        const int failures = failed.count();
        // Emits the signal itself in place of a Return key press, so the handler behind it runs
        // for the refused names too.
        QMetaObject::invokeMethod(field, "accepted");
        if (c.renamed)
            EXPECT_TRUE(QmlFixture::SpinUntil([&] { return base.exists(QString::fromUtf8(c.typed)); }));
        else if (c.reachesManager)
            EXPECT_TRUE(QmlFixture::SpinUntil([&] { return failed.count() > failures; }));
        else
            QmlFixture::Spin(20); // refused in QML: a check that the manager hears nothing
        // Gives 1 for "..", which the manager turns down, and 0 both for "a?b", which never gets
        // there, and for "Renamed run", which succeeds. A failure reported twice would show as 2.
        EXPECT_EQ(failed.count() - failures, c.reachesManager && !c.renamed ? 1 : 0);
        if (c.renamed) {
            // The new name present and the old one gone: together they show a move and not a copy.
            EXPECT_TRUE(base.exists(QString::fromUtf8(c.typed)));
            EXPECT_FALSE(base.exists(current));
            current = QString::fromUtf8(c.typed);
        } else {
            EXPECT_TRUE(base.exists(current));
        }
        // Leaving the field with an unacceptable text restores the name.
        dialog.rootObject()->forceActiveFocus();
        // After the successful rename current is already the new name, so the same comparison asks
        // the field to keep what was typed.
        EXPECT_EQ(field->property("text").toString(), current);
    }
    EXPECT_TRUE(f.warnings.isEmpty()) << f.warnings.join(QLatin1Char('\n')).toStdString();
}

// The warning dialog over a grey window, opened: the dim overlay outside the panel, the title band,
// the panel centred at the size its formula gives.
TEST(ZAppDialogScreenshot, WarningDialog) {
    QmlFixture f;
    ZAppDialog dialog(f.Wrap(QString::fromLatin1(WarningDialog)), &f.engine, &f.parent);
    QObject *frame = Find(dialog, "zAppDialog");
    // The offscreen platform composes no windows and keeps no alpha in a window's buffer: the
    // parent's grey goes behind the scene as its clear colour, so the scene graph itself lays the
    // overlay over it.
    dialog.setColor(QColor(0x80, 0x80, 0x80));
    QImage shot;
    // Once opened to its full size, however slowly the machine animates, a frame drawn and shown.
    QTimer poll;
    QElapsedTimer waited;
    waited.start();
    // Ends on one of two conditions: the frame has reached its desired size, or 30 seconds have
    // passed. The second still goes on to close the dialog, so a panel that never opens fails the
    // check below instead of blocking exec() for good.
    QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
        const int w = frame->property("desiredWidth").toInt(), h = frame->property("desiredHeight").toInt();
        const bool opened = w > 0 && frame->property("width").toInt() == w && frame->property("height").toInt() == h;
        if (!opened && waited.elapsed() < 30000)
            return;
        // Stopped before the wait below, which handles events: another tick 20 ms later would
        // enter this lambda again while it is still running.
        poll.stop();
        EXPECT_TRUE(opened) << "the dialog did not open";
        // The spy exists before update() asks for a frame, so the swap it waits for cannot be
        // missed.
        QSignalSpy shown(&dialog, &QQuickWindow::frameSwapped);
        dialog.update();
        EXPECT_TRUE(QmlFixture::SpinUntil([&shown] { return shown.count() > 0; }));
        // The window as the platform holds it (QQuickWindow::grabWindow gives nothing on the
        // offscreen platform's software scene graph).
        shot = dialog.screen()->grabWindow(dialog.winId()).toImage();
        emit dialog.ForceClose();
    });
    poll.start(20);
    ASSERT_EQ(dialog.exec(), -1);
    ASSERT_FALSE(shot.isNull());
    const QString path = PrismTest::ScreenshotPath(QStringLiteral("zapp-warning-dialog.png"));
    ASSERT_TRUE(shot.convertToFormat(QImage::Format_ARGB32).save(path));
    // The grey 0x80 under black of alpha 190 becomes 128 * 65 / 255 = 32.6, rounded to 33. The
    // overlay is measured outside the expected panel with a margin of one pixel, and the panel
    // found is the bounding box of pixels more than 2 away from that grey. Printed are the worst
    // overlay difference, the share of title-coloured pixels, the panel's x, y, width and height
    // as found, then the expected left and top.
    const QString script = PythonPngReader() + QStringLiteral(R"(
import sys
img = read_png(sys.argv[1]).astype(int)
w, h = int(sys.argv[2]), int(sys.argv[3])
H, W = img.shape[:2]
alpha = 190 / 255.0
dim = round(0x80 * (1 - alpha))
left, top = (W - w) // 2, (H - h) // 2
outside = np.ones((H, W), bool)
outside[max(0, top - 1):top + h + 1, max(0, left - 1):left + w + 1] = False
worst = int(np.abs(img[outside][:, :3] - dim).max())
band = img[top + 1:top + 34, left + 1:left + 9, :3]  # left of the title, which starts at x 10
title = np.all(np.abs(band - [0x00, 0x66, 0xb0]) <= 2, axis=2).mean()
panel = ~np.all(np.abs(img[:, :, :3] - dim) <= 2, axis=2)
ys, xs = np.nonzero(panel)
print(worst, round(title, 3), xs.min(), ys.min(), xs.max() - xs.min() + 1, ys.max() - ys.min() + 1, left, top)
)");
    const int w = frame->property("desiredWidth").toInt();
    const int h = frame->property("desiredHeight").toInt();
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, {path, QString::number(w), QString::number(h)})) << out.constData();
    const QList<QByteArray> v = out.trimmed().split(' ');
    // Guards the indexes below, since a list shorter than eight would be read past its end.
    ASSERT_EQ(v.size(), 8) << out.constData();
    EXPECT_LE(v[0].toInt(), 2) << "overlay pixels";
    // The band is 33 rows by 8 columns, 264 pixels. A single one of another colour would give
    // 0.996 after rounding to three places, so exactly 1.0 means all of them match.
    EXPECT_EQ(v[1].toDouble(), 1.0) << "title band #0066b0";
    // Measured edge against the edge computed for a centred panel. One pixel is allowed because
    // the halving rounds down when the space left over is odd.
    EXPECT_NEAR(v[2].toInt(), v[6].toInt(), 1);
    EXPECT_NEAR(v[3].toInt(), v[7].toInt(), 1);
    EXPECT_NEAR(v[4].toInt(), w, 1);
    EXPECT_NEAR(v[5].toInt(), h, 1);
    std::printf("zapp-warning-dialog.png: panel %dx%d at %s,%s\n", w, h, v[2].constData(), v[3].constData());
}

// Without a compositor the overlay's translucent black would blacken the window below: the dialog
// paints the parent's picture beneath the overlay instead, which dims it as a compositor would.
// The offscreen platform keeps no alpha either, so it shows both: the parent's two colours dimmed
// to 65/255 outside the panel with the backdrop, and without one (a compositor said present) no
// backdrop item at all.
TEST(ZAppDialogScreenshot, ParentDimmedBeneathWithoutCompositor) {
    // The probe is static and outlives the test. A destructor resets it even when a failed ASSERT
    // returns early, so later dialogs do not go on using the lambda set here.
    struct Restore {
        ~Restore() { ZAppDialog::sCompositingProbe = nullptr; }
    } restore;
    for (bool compositing : {true, false}) {
        SCOPED_TRACE(compositing ? "compositor" : "no compositor");
        // Set before the dialog is constructed, so that the dialog sees the staged answer and not
        // the platform's. The flag is captured by value because the probe outlasts this turn of
        // the loop.
        ZAppDialog::sCompositingProbe = [compositing] { return compositing; };
        QmlFixture f;
        f.parent.setStyleSheet(QStringLiteral("background:#C04020;"));
        // Covers the right half, so a backdrop that was shifted, stretched or filled with a single
        // colour would not match. Declared after the fixture, it is destroyed first and leaves its
        // parent before that goes.
        QWidget right(&f.parent);
        right.setStyleSheet(QStringLiteral("background:#2080C0;"));
        right.setAutoFillBackground(true);
        right.setGeometry(320, 0, 320, 480);
        // A child added to a parent that is already visible stays hidden until it is shown.
        right.show();
        ZAppDialog dialog(f.Wrap(QString::fromLatin1(WarningDialog)), &f.engine, &f.parent);
        QImage shot;
        bool backdrop = false;
        QTimer::singleShot(800, &dialog, [&] {
            // Both results are taken before ForceClose(), while the window is still up.
            backdrop = dialog.GetBackdrop() != nullptr;
            shot = dialog.screen()->grabWindow(dialog.winId()).toImage();
            emit dialog.ForceClose();
        });
        ASSERT_EQ(dialog.exec(), -1);
        EXPECT_EQ(backdrop, !compositing);
        // With a compositor the dimming happens outside this window, so its own picture has
        // nothing to compare and the missing backdrop is the whole check.
        if (compositing)
            continue;
        ASSERT_FALSE(shot.isNull());
        const QString path = PrismTest::ScreenshotPath(QStringLiteral("zapp-dialog-backdrop.png"));
        ASSERT_TRUE(shot.convertToFormat(QImage::Format_ARGB32).save(path));
        // Columns 20 to 100 of both halves, rows 20 to 100 and the bottom 80 rows: all outside the
        // centred panel; each the half's colour times (1 - 190/255), rounded.
        const QString script = PythonPngReader() + QStringLiteral(R"(
import sys
img = read_png(sys.argv[1]).astype(int)[:, :, :3]
keep = 1 - 190 / 255.0
worst = 0
for x0, colour in ((20, (0xC0, 0x40, 0x20)), (340, (0x20, 0x80, 0xC0))):
    expected = np.round(np.array(colour) * keep)
    for rows in (img[20:100, x0:x0 + 80], img[-100:-20, x0:x0 + 80]):
        worst = max(worst, int(np.abs(rows - expected).max()))
print(worst, img.shape[1], img.shape[0])
)");
        QByteArray out;
        ASSERT_TRUE(RunPython(script, &out, {path})) << out.constData();
        const QList<QByteArray> v = out.trimmed().split(' ');
        ASSERT_EQ(v.size(), 3) << out.constData();
        // For the left half 192, 64 and 32 times 65/255 come to 49, 16 and 8. Each channel may
        // differ by 2, and the worst of the four sampled blocks counts.
        EXPECT_LE(v[0].toInt(), 2) << "dimmed parent beneath the overlay: " << out.constData();
        // Fixes the size the sampled columns rely on: at 640 wide the halves meet at 320, so 20 to
        // 100 lies in the left one and 340 to 420 in the right.
        EXPECT_EQ(v[1].toInt(), 640);
        EXPECT_EQ(v[2].toInt(), 480);
        std::printf("zapp-dialog-backdrop.png: worst difference from the dimmed parent %s\n", v[0].constData());
    }
}
