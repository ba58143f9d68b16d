/*
 * Drives the journal dialog and its data object against pictures held by the process-wide
 * ZSnapshotManager, and checks paging, deleting, saving, printing, copying and the drawn screen.
 * Scene tests stage pictures with Add, open a dialog on the fixture's engine and act on it inside
 * Exec, which waits for the scene to settle, runs the test's lambda and then closes the dialog.
 * The save and print test needs no scene: it calls the data object directly and answers its
 * dialogs through static hooks. Manager, hooks and the image folder setting outlive a test, so
 * SetUp and TearDown put them back around it. Python scripts measure the PNG and PDF output
 * independently of the code under test.
 */
#include "app/dialogs/SpectrometerSnapshotDialog.h"

#include "app/dialogs/SpectrometerWarningBox.h"

#include "gui/foundation/PngReader.h"
#include "gui/foundation/ZSnapshot.h"
#include "gui/foundation/ZSnapshotManager.h"

#include "base/MessageCapture.h"
#include "base/PythonRunner.h"
#include "base/module/ZModuleInstance.h"
#include "base/module/ZSettings.h"
#include "support/TestPaths.h"
#include "DialogTestSupport.h"

#include <QClipboard>
#include <QPainter>
#include <QPrinter>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>

#include <cmath>
#include <cstdio>

using namespace DialogTest;

namespace {

// The journal in a staging folder of its own; the image folder setting comes back afterwards.
class SnapshotDialog : public testing::Test {
protected:
    static void SetUpTestSuite() {
        MessageCapture quiet;
        LoadStrings();
    }
    // The staging path has to point at the temporary folder before the subdirectories are created,
    // or they would land wherever the path pointed before. Clearing the manager then makes the
    // first picture a test adds index 0.
    void SetUp() override {
        ZModuleInstance::SetExperimentStagingPath(QDir(mStaging.path()));
        ZModuleInstance::CreateStagingSubDirectories();
        ZSnapshotManager::Instance()->ClearSnapshots();
        // Read before a test writes the key. Without a default value QSettings returns an invalid
        // QVariant for an absent key, and TearDown uses that to tell "was not set" from "was set
        // to something".
        mSavedFolder = ZSettings(QSettings::UserScope).value(QStringLiteral("ImageDocuments"));
        mFixture.parent.setGeometry(0, 0, 1000, 800);
    }
    void TearDown() override {
        ZSnapshotManager::Instance()->ClearSnapshots();
        // The hooks are static, while the lambdas put into them capture a test's local variables
        // by reference. Left in place, they would refer to dead locals in the next test.
        SpectrometerSnapshotDialogData::sChooseImageFile = nullptr;
        SpectrometerSnapshotDialogData::sAcceptPrintDialog = nullptr;
        SpectrometerWarningBox::sShow = nullptr;
        ZSettings settings(QSettings::UserScope);
        // An absent key is removed again rather than written back as an empty value, so a later
        // read still finds nothing there.
        if (mSavedFolder.isValid())
            settings.setValue(QStringLiteral("ImageDocuments"), mSavedFolder);
        else
            settings.remove(QStringLiteral("ImageDocuments"));
    }
    // One solid colour over the whole picture lets a single pixel identify the snapshot later. The
    // 1024 by 768 size is what the save, print and copy checks expect to get back in full.
    static void Add(const QColor &colour) {
        QPixmap picture(1024, 768);
        picture.fill(colour);
        ZSnapshotManager::Instance()->AddSnapshot(picture, QString(), QDateTime::currentDateTime(), colour.name());
    }
    // Reads the stored picture back and samples one pixel; since Add fills evenly, the position
    // has no meaning beyond lying inside the picture.
    static QColor Colour(int index) {
        QPixmap picture;
        ZSnapshotManager::Instance()->GetSnapshotPixmap(index, QSize(), picture);
        return picture.toImage().pixelColor(10, 10);
    }
    // Gives null when the scene has no root object or holds no such child, so callers assert on it
    // before use.
    static SpectrometerSnapshotDialogData *Data(SpectrometerSnapshotDialog &dialog) {
        return dialog.rootObject() ? dialog.rootObject()->findChild<SpectrometerSnapshotDialogData *>() : nullptr;
    }
    // A missing property would also read as 0 through toInt, so a check against 0 alone proves
    // little; the tests compare with 2 and 1.
    static int Current(SpectrometerSnapshotDialog &dialog) { return Panel(dialog)->property("currentIndex").toInt(); }
    // Runs the action once the scene has opened and settled on its picture (or its empty message).
    int Exec(SpectrometerSnapshotDialog &dialog, const std::function<void(SpectrometerSnapshotDialog &)> &act) {
        return ExecWith<SpectrometerSnapshotDialog>(dialog, [act](SpectrometerSnapshotDialog &d) {
            QObject *panel = Panel(d);
            const int count = panel->property("snapshotCount").toInt();
            // With pictures the opening ends on the last one, for instance index 2 of 3. An empty
            // journal has no index to wait for, so the message reaching its resting place at y 5
            // marks the end instead.
            QmlFixture::SpinUntil([&] {
                return count == 0 ? Item(d, "emptyJournalText")->y() == 5.0
                                  : panel->property("currentIndex").toInt() == count - 1;
            });
            // The strip's move to the last picture has ended: it shows that picture whole.
            QQuickItem *strip = Item(d, "imageStrip");
            // currentIndex can already name the last picture while the strip is still scrolling,
            // so the scroll position is waited for separately. An empty journal or a missing strip
            // counts as settled at once.
            EXPECT_TRUE(QmlFixture::SpinUntil([&] {
                if (count == 0 || !strip)
                    return true;
                // The last picture starts count - 1 widths after the content's origin: with
                // originX 0, a width of 600 and three pictures, contentX has to come within half a
                // pixel of 1200. originX is added because a view's content need not begin at 0.
                const double at = strip->property("originX").toDouble() + (count - 1) * strip->width();
                return std::abs(strip->property("contentX").toDouble() - at) < 0.5;
            }));
            act(d);
            // Emitted after the action, which therefore sees the open scene. A failed ASSERT
            // inside the action returns from that lambda alone, so the dialog is still told to
            // close.
            emit d.ForceClose(-1);
        });
    }
    // Goes through the real delete button, waits for the prompt and then raises the prompt's
    // confirmed signal directly instead of clicking inside it. The call runs at once on the same
    // thread, so the prompt has to be hidden by the next line. A failed ASSERT leaves this helper
    // but not the calling test.
    static void Confirm(SpectrometerSnapshotDialog &dialog) {
        Click(dialog, "deleteButton");
        QQuickItem *prompt = Item(dialog, "confirmDeletePrompt");
        ASSERT_NE(prompt, nullptr);
        ASSERT_TRUE(QmlFixture::SpinUntil([prompt] { return prompt->isVisible(); }));
        QMetaObject::invokeMethod(prompt, "confirmed");
        EXPECT_FALSE(prompt->isVisible());
    }
    // Stops at the first enabled button. isEnabled gives the effective state, so a button under a
    // disabled parent counts as off too.
    static bool AnyButtonEnabled(SpectrometerSnapshotDialog &dialog) {
        for (const char *name : {"previousButton", "nextButton", "saveButton", "printButton", "copyButton",
                                 "deleteButton", "exportButton"})
            if (Item(dialog, name)->isEnabled())
                return true;
        return false;
    }

    // Saved and printed files go to a folder apart from the staged pictures. Members are destroyed
    // in reverse order, so the fixture with its engine is gone before the temporary folders are
    // deleted.
    QTemporaryDir mStaging, mFiles;
    QVariant mSavedFolder;
    QmlFixture mFixture;
};

}  // namespace

// The scene loads cleanly with its texts; the data object gives the staged pictures' URLs; deleting
// the last picture removes exactly that snapshot and shows the new last one.
TEST_F(SnapshotDialog, PagesAndDeletesTheLastSnapshot) {
    // Three different colours make it visible afterwards which picture was deleted and whether the
    // order of the others held.
    for (const QColor &colour : {QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)})
        Add(colour);
    SpectrometerSnapshotDialog dialog(&mFixture.engine, &mFixture.parent);
    QObject *panel = Panel(dialog);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->property("title").toString(), QStringLiteral("Journal Snapshots"));
    EXPECT_EQ(panel->property("emptyJournal").toString(), QStringLiteral("Currently no snapshots."));
    EXPECT_EQ(panel->property("exportSnapshotTooltip").toString(), QStringLiteral("Export Snapshots To HTML"));
    EXPECT_EQ(Item(dialog, "confirmDeletePrompt")->property("confirmText").toString(), QStringLiteral("Delete Snapshot"));
    EXPECT_EQ(Item(dialog, "confirmDeletePrompt")->property("cancelText").toString(), QStringLiteral("Cancel"));
    SpectrometerSnapshotDialogData *data = Data(dialog);
    ASSERT_NE(data, nullptr);
    // Three pictures make 0 to 2 the valid indices; 3 and -1, one step outside at either end, have
    // to give an empty string.
    EXPECT_EQ(data->GetSnapshotCount(), 3);
    EXPECT_EQ(data->GetSnapshot(1),
              QUrl::fromLocalFile(ZSnapshotManager::Instance()->GetSnapShot(1)->GetImageFilePath()).toString());
    EXPECT_TRUE(QFileInfo(QUrl(data->GetSnapshot(1)).toLocalFile()).isFile());
    EXPECT_EQ(data->GetSnapshot(3), QString());
    EXPECT_EQ(data->GetSnapshot(-1), QString());

    // The spy is attached before the scene runs and read after it has closed, so an extra signal
    // on opening or closing would also push the count above the expected 1.
    QSignalSpy counted(&dialog, &SpectrometerSnapshotDialog::UpdateSnapshotCount);
    Exec(dialog, [&](SpectrometerSnapshotDialog &d) {
        EXPECT_EQ(Current(d), 2);
        EXPECT_TRUE(Item(d, "previousButton")->isEnabled());
        EXPECT_FALSE(Item(d, "nextButton")->isEnabled());
        // Confirming moves the current index from 2 to 1 and the count from 3 to 2 before Confirm
        // returns, so the checks that follow need no further wait.
        Confirm(d);
        EXPECT_EQ(Current(d), 1);
        EXPECT_EQ(panel->property("snapshotCount").toInt(), 2);
    });
    EXPECT_EQ(counted.count(), 1);
    ASSERT_EQ(ZSnapshotManager::Instance()->GetSnapshotCount(), 2);
    // Red and green still at 0 and 1 prove that blue went and nothing moved. The count of 2 alone
    // would not tell which one was removed.
    EXPECT_EQ(Colour(0), QColor(Qt::red));
    EXPECT_EQ(Colour(1), QColor(Qt::green));
    EXPECT_TRUE(mFixture.warnings.isEmpty()) << Warnings(mFixture);
}

// Deleting the only snapshot leaves the empty journal: its message, every button off, the count
// told; a journal opened empty looks the same.
TEST_F(SnapshotDialog, EmptyJournal) {
    // This single picture is deleted in the inner block, whose end destroys the first dialog. The
    // second dialog then opens on a manager that is already empty, which reaches the same state by
    // the other route.
    Add(Qt::red);
    {
        SpectrometerSnapshotDialog dialog(&mFixture.engine, &mFixture.parent);
        QSignalSpy counted(&dialog, &SpectrometerSnapshotDialog::UpdateSnapshotCount);
        Exec(dialog, [&](SpectrometerSnapshotDialog &d) {
            EXPECT_FALSE(Item(d, "emptyJournalText")->isVisible());
            Confirm(d);
            EXPECT_TRUE(Item(d, "emptyJournalText")->isVisible());
            EXPECT_FALSE(AnyButtonEnabled(d));
        });
        EXPECT_EQ(counted.count(), 1);
        EXPECT_EQ(ZSnapshotManager::Instance()->GetSnapshotCount(), 0);
    }
    SpectrometerSnapshotDialog dialog(&mFixture.engine, &mFixture.parent);
    Exec(dialog, [&](SpectrometerSnapshotDialog &d) {
        QQuickItem *message = Item(d, "emptyJournalText");
        EXPECT_TRUE(message->isVisible());
        EXPECT_EQ(message->y(), 5.0);
        EXPECT_EQ(message->property("text").toString(), QStringLiteral("Currently no snapshots."));
        EXPECT_FALSE(AnyButtonEnabled(d));
    });
    EXPECT_TRUE(mFixture.warnings.isEmpty()) << Warnings(mFixture);
}

// Saving writes the full picture (a name without suffix becomes a PNG) and remembers its folder;
// cancelling changes nothing; printing draws one PDF page with the picture across the page between
// its margins, aspect kept; copying puts the full picture on the
// clipboard; an index without snapshot does nothing.
TEST_F(SnapshotDialog, SavePrintAndCopy) {
    // Three different channel values, so a mix-up of red, green and blue on the way to the
    // clipboard would show.
    Add(QColor(200, 40, 90));
    SpectrometerSnapshotDialogData data;
    // Nothing creates the folder "gone", so the setting names a path that does not exist.
    ZSettings(QSettings::UserScope).setValue(QStringLiteral("ImageDocuments"), mFiles.filePath(QStringLiteral("gone")));
    // A remembered folder that is gone: the pictures folder, or where there is none yet (a fresh
    // account) the documents or home folder, never a folder that does not exist.
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (QFileInfo(pictures).isDir())
        EXPECT_EQ(data.GetImagePath(), pictures);
    else
        EXPECT_TRUE(QFileInfo(data.GetImagePath()).isDir()) << data.GetImagePath().toStdString();

    // The hook reads this variable through a reference, so changing it between saves decides
    // whether the next one gets a name, a cancel or an unwritable path.
    QString chosen = mFiles.filePath(QStringLiteral("shot"));
    int asked = 0;
    QString proposed;
    SpectrometerSnapshotDialogData::sChooseImageFile = [&](const QString &caption, const QString &offered,
                                                           const QString &filter) {
        ++asked;
        proposed = offered;
        EXPECT_EQ(caption, QStringLiteral("Save Snapshot"));
        EXPECT_EQ(filter, QStringLiteral("PNG File (*.png)"));
        return chosen;
    };
    // With one snapshot, index 1 is just past the end: the request has to stop before a file name
    // is asked for.
    data.SaveSnapshot(1);
    EXPECT_EQ(asked, 0);
    // Has to be read before the save, because the save changes the remembered folder and the first
    // proposal is compared with the old one.
    const QString startFolder = data.GetImagePath();
    data.SaveSnapshot(0);
    const QString written = mFiles.filePath(QStringLiteral("shot.png"));
    ASSERT_TRUE(QFile::exists(written));
    EXPECT_EQ(ZSettings(QSettings::UserScope).value(QStringLiteral("ImageDocuments")).toString(), mFiles.path());
    EXPECT_EQ(data.GetImagePath(), mFiles.path());
    // The dialog offers a file name of its own in the folder, not the folder's name.
    EXPECT_EQ(proposed, QDir(startFolder).absoluteFilePath(QStringLiteral("Snapshot 1.png")));
    // The second proposal comes from the folder the first save remembered. Its number is the index
    // plus one, so index 0 offers "Snapshot 1.png".
    data.SaveSnapshot(0);
    EXPECT_EQ(proposed, mFiles.filePath(QStringLiteral("Snapshot 1.png")));
    // An empty name stands for a cancelled dialog. The setting gets a distinct value first, so an
    // unwanted write would be noticed.
    chosen.clear();
    ZSettings(QSettings::UserScope).setValue(QStringLiteral("ImageDocuments"), QStringLiteral("/kept"));
    data.SaveSnapshot(0);
    EXPECT_EQ(ZSettings(QSettings::UserScope).value(QStringLiteral("ImageDocuments")).toString(), QStringLiteral("/kept"));
    QStringList warnings;
    SpectrometerWarningBox::sShow = [&warnings](const QString &message) {
        warnings << message;
        return 1;
    };
    // The folder "missing" is not there, so writing the file fails and the user has to be told
    // exactly once.
    chosen = mFiles.filePath(QStringLiteral("missing/shot.png"));
    data.SaveSnapshot(0);
    EXPECT_EQ(warnings, QStringList{QStringLiteral("The snapshot could not be saved to the file.")});

    const QString pdf = mFiles.filePath(QStringLiteral("shot.pdf"));
    bool accept = false;
    // The printer is set up even when the answer is no. A missing PDF after the first call
    // therefore comes from the refusal, not from a missing output name.
    SpectrometerSnapshotDialogData::sAcceptPrintDialog = [&](QPrinter &printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        return accept;
    };
    data.PrintSnapshot(0);
    EXPECT_FALSE(QFile::exists(pdf));
    accept = true;
    data.PrintSnapshot(0);
    ASSERT_TRUE(QFile::exists(pdf));

    QByteArray out;
    // The script reads the PNG size from its header, counts the PDF's pages and works out where
    // the picture lies. PDF units are 1/72 inch, so two one-inch margins take 144 off the page
    // width: a page 612 wide gives a picture 468 wide and, at 768/1024 = 0.75, 351 high. PDF's y
    // axis points up, so the picture's top lies 72 below the page height.
    ASSERT_TRUE(RunPython(QStringLiteral(R"PY(
import re, struct, sys
png = open(sys.argv[1], 'rb').read()
assert png[:8] == b'\x89PNG\r\n\x1a\n' and png[12:16] == b'IHDR'
print(*struct.unpack('>II', png[16:24]))
pdf = open(sys.argv[2], 'rb').read()
assert pdf.startswith(b'%PDF')
print(len(re.findall(rb'/Type\s*/Page(?![a-zA-Z])', pdf)))
# The picture's placement from the page's content: the device scale and origin, then the picture's
# size in device pixels; it spans the page between the one-inch margins, its aspect kept.
import zlib
number = rb'(-?[\d.]+)'
media = [float(v) for v in re.search(rb'/MediaBox\s*\[([^\]]*)\]', pdf).group(1).split()]
for body in re.findall(rb'stream\r?\n(.*?)endstream', pdf, re.S):
    try:
        text = zlib.decompress(body)
    except zlib.error:
        continue
    placed = re.search(number + rb' 0 0 ' + number + rb' 0 ' + number + rb' cm\s*/Im\d+\s+Do', text)
    if not placed:
        continue
    device = re.search(number + rb' 0 0 ' + number + rb' ' + number + rb' ' + number + rb' cm', text).groups()
    scale, left, top = float(device[0]), float(device[2]), float(device[3])
    width, height = float(placed.group(1)) * scale, -float(placed.group(2)) * scale
    print(abs(width - (media[2] - 144)) < 1, abs(height / width - 0.75) < 0.002,
          abs(left - 72) < 0.5 and abs(top - (media[3] - 72)) < 1)
)PY"),
                          &out, {written, pdf}))
        << out.constData();
    // The line of three checks is printed once per picture found, so a picture drawn twice fails
    // the comparison just as a misplaced one does.
    EXPECT_EQ(out, QByteArray("1024 768\n1\nTrue True True\n"));

    data.CopySnapshotToClipboard(0);
    const QImage copied = QGuiApplication::clipboard()->image();
    EXPECT_EQ(copied.size(), QSize(1024, 768));
    EXPECT_EQ(copied.pixelColor(500, 500), QColor(200, 40, 90));
}

// The journal of three solid pictures after the opening animation: Python finds the last one's
// colour at the centre of the strip it places from the panel's geometry; the empty journal shows
// its message there instead of a picture.
TEST_F(SnapshotDialog, Screenshot) {
    const QColor colours[] = {QColor(230, 40, 40), QColor(40, 200, 60), QColor(50, 70, 220)};
    for (const QColor &colour : colours)
        Add(colour);
    // The geometry comes back through a reference because gtest's ASSERT macros need a function
    // that returns void.
    const auto shoot = [this](const QString &name, QString &geometry) {
        SpectrometerSnapshotDialog dialog(&mFixture.engine, &mFixture.parent);
        // Differs from the 0xbb grey that the script expects inside the empty panel, so bare
        // window background cannot pass for the panel.
        dialog.setColor(QColor(0x80, 0x80, 0x80));
        QImage shot;
        Exec(dialog, [&](SpectrometerSnapshotDialog &d) {
            // A frame drawn and shown after the settled strip: the screen holds what it shows.
            QSignalSpy shown(&d, &QQuickWindow::frameSwapped);
            // A settled scene may have no reason to draw again, so a frame is requested; otherwise
            // the wait for frameSwapped could run out.
            d.update();
            EXPECT_TRUE(QmlFixture::SpinUntil([&shown] { return shown.count() > 0; }));
            shot = d.screen()->grabWindow(d.winId()).toImage();
            auto *panel = qobject_cast<QQuickItem *>(Panel(d));
            const QRectF text = SceneRect(Item(d, "emptyJournalText"));
            // Nine numbers in the order strip_centre unpacks them: panel position, strip offset
            // inside the panel, picture size, then position and width of the message in the scene.
            geometry = QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8 %9")
                           .arg(panel->x()).arg(panel->y())
                           .arg(panel->property("stripX").toInt()).arg(panel->property("stripY").toInt())
                           .arg(panel->property("imageWidth").toInt()).arg(panel->property("imageHeight").toInt())
                           .arg(text.x()).arg(text.y()).arg(text.width());
        });
        ASSERT_FALSE(shot.isNull());
        ASSERT_TRUE(shot.convertToFormat(QImage::Format_ARGB32).save(PrismTest::ScreenshotPath(name)));
    };
    QString full, empty;
    shoot(QStringLiteral("snapshot-dialog.png"), full);
    ZSnapshotManager::Instance()->ClearSnapshots();
    shoot(QStringLiteral("snapshot-dialog-empty.png"), empty);
    std::printf("snapshot-dialog.png geometry %s\nsnapshot-dialog-empty.png geometry %s\n", qPrintable(full),
                qPrintable(empty));

    // The centre is panel plus strip offset plus half the picture: 100 + 20 + 600/2 = 420 across.
    // A patch of 40 by 40 pixels around it is compared, and the largest channel difference is
    // printed. For the message, the script counts pixels of a 20-pixel-high band whose channels
    // all lie within 40 of the text colour.
    const QString script = PythonPngReader() + QStringLiteral(R"(
import sys
def strip_centre(path, geometry):
    px, py, sx, sy, w, h, tx, ty, tw = [float(v) for v in geometry.split()]
    img = read_png(path).astype(int)
    cx, cy = int(px + sx + w / 2), int(py + sy + h / 2)
    return img, img[cy - 20:cy + 20, cx - 20:cx + 20, :3].reshape(-1, 3), (tx, ty, tw)
img, centre, _ = strip_centre(sys.argv[1], sys.argv[2])
last = np.array([int(v) for v in sys.argv[3].split(',')])
print(int(np.abs(centre - last).max()))
img, centre, (tx, ty, tw) = strip_centre(sys.argv[4], sys.argv[5])
body = np.array([0xbb, 0xbb, 0xbb])
print(int(np.abs(centre - body).max()))
band = img[int(ty):int(ty) + 20, int(tx):int(tx + tw), :3].reshape(-1, 3)
print(int((np.abs(band - [0x00, 0x66, 0xb0]).max(axis=1) <= 40).sum()))
)");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out,
                          {PrismTest::ScreenshotPath(QStringLiteral("snapshot-dialog.png")), full,
                           QStringLiteral("%1,%2,%3").arg(colours[2].red()).arg(colours[2].green()).arg(colours[2].blue()),
                           PrismTest::ScreenshotPath(QStringLiteral("snapshot-dialog-empty.png")), empty}))
        << out.constData();
    // One number per line. Trimming drops the final newline, which would otherwise add a fourth,
    // empty entry.
    const QList<QByteArray> v = out.trimmed().split('\n');
    ASSERT_EQ(v.size(), 3) << out.constData();
    EXPECT_LE(v[0].toInt(), 2) << "the last snapshot's colour at the strip's centre";
    EXPECT_LE(v[1].toInt(), 2) << "no picture in the empty journal";
    // A count above a small threshold is enough, since most of the band is background and smoothed
    // glyph edges miss the exact colour.
    EXPECT_GT(v[2].toInt(), 20) << "the message's blue text";
    EXPECT_TRUE(mFixture.warnings.isEmpty()) << Warnings(mFixture);
}
