// The first minutes of a new user, without a spectrometer, driven through the window on a real X
// server without a compositor: the program's own start-up, the dialogs over the window, New and
// Open of an untouched experiment, files named wrongly, a save that cannot be written, the start
// folders of the file dialogs, Help without a web browser, the wireless chooser with nothing in
// reach, and the demo document opened and shown page by page, its standards drawn on the
// Concentration graph. Runs under xvfb-run with the xcb platform (see tests/app/CMakeLists.txt);
// screenshots go to build/test/screenshots/first-minutes-*.png and concentration-demo.png.
#include "app/application/DemoDocument.h"
#include "app/application/ProgramSteps.h"
#include "app/controller/SpectrometerController.h"
#include "app/dialogs/SpectrometerSaveWarningBox.h"
#include "app/dialogs/SpectrometerSnapshotDialog.h"
#include "app/document/SpectrometerDocumentManager.h"
#include "app/graph/SpectrometerLineGraph.h"
#include "app/graph/SpectrometerPlotArea.h"
#include "app/pages/ISpectrometerPage.h"
#include "app/pages/SpectrometerPage.h"
#include "app/pages/SpectrometerPageManager.h"
#include "app/pages/SpectrometerRunLegend.h"
#include "app/pages/SpectrometerTabPage.h"
#include "app/pages/SpectrometerTable.h"
#include "app/pages/SpectrometerView.h"
#include "app/shell/MainWindow.h"
#include "app/shell/SpectrometerApp.h"
#include "app/shell/SpectrometerMainTools.h"

#include "gui/foundation/ZAppDialog.h"
#include "gui/foundation/ZToolButton.h"
#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZDataSelectorGraphicsItem.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "base/locale/ZResourceManager.h"
#include "base/module/ZModuleInstance.h"
#include "base/module/ZSettings.h"
#include "data/bundles/IDataBundle2D.h"
#include "data/core/IRepository.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZNumberedObjectID.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/measurements/ZDataMeasurement.h"
#include "data/storage/IDataRead.h"
#include "data/storage/ZDataSet.h"

#include "base/PythonRunner.h"
#include "support/StagingEnvironment.h"
#include "support/TestPaths.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGraphicsView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QQuickItem>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <limits>
#include <functional>

namespace {

QString Text(unsigned id) {
    return ZResourceManager::sInstance.LoadStringResource(id);
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const QByteArray &value) : mName(name), mHad(qEnvironmentVariableIsSet(name)), mOld(qgetenv(name)) {
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv() {
        if (mHad)
            qputenv(mName, mOld);
        else
            qunsetenv(mName);
    }

private:
    const char *mName;
    bool mHad;
    QByteArray mOld;
};

// Acts inside the loops of dialogs and menus, which block the call that opened them: each step
// runs once its condition holds, in order, from a timer of the GUI thread.
class Steps {
public:
    Steps() {
        mTimer.setInterval(20);
        // An action may open a dialog whose loop runs until a later step closes it: the timer
        // goes on firing inside it, and the next step runs there.
        QObject::connect(&mTimer, &QTimer::timeout, &mTimer, [this] {
            if (mSteps.empty() || !mSteps.front().ready())
                return;
            const Step step = mSteps.front();
            mSteps.pop_front();
            ++mRunning;
            step.act();
            --mRunning;
        });
        mTimer.start();
    }
    Steps &Then(const char *what, const std::function<bool()> &ready, const std::function<void()> &act) {
        mSteps.push_back({what, ready, act});
        return *this;
    }
    bool Done() const { return mSteps.empty() && mRunning == 0; }
    QString Pending() const { return mSteps.empty() ? QString() : QString::fromLatin1(mSteps.front().what); }

private:
    struct Step {
        const char *what;
        std::function<bool()> ready;
        std::function<void()> act;
    };
    QTimer mTimer;
    std::deque<Step> mSteps;
    int mRunning = 0;
};

// The panel of a dialog scene and the scene's items by object name.
QObject *Panel(ZAppDialog *dialog) {
    return dialog && dialog->rootObject() ? dialog->rootObject()->findChild<QObject *>(QStringLiteral("zAppDialog")) : nullptr;
}
QQuickItem *SceneItem(ZAppDialog *dialog, const char *name) {
    std::function<QQuickItem *(QQuickItem *)> find = [&](QQuickItem *item) -> QQuickItem * {
        if (item->objectName() == QLatin1String(name))
            return item;
        for (QQuickItem *child : item->childItems())
            if (QQuickItem *found = find(child))
                return found;
        return nullptr;
    };
    return dialog && dialog->rootObject() ? find(dialog->rootObject()) : nullptr;
}

// The dialog on screen whose panel has finished opening; null when none.
ZAppDialog *OpenDialog() {
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        auto *dialog = qobject_cast<ZAppDialog *>(window);
        auto *panel = qobject_cast<QQuickItem *>(Panel(dialog));
        if (!dialog || !dialog->isExposed() || !panel)
            continue;
        const int w = panel->property("desiredWidth").toInt(), h = panel->property("desiredHeight").toInt();
        if (h > 1 && qRound(panel->width()) == w && qRound(panel->height()) == h)
            return dialog;
    }
    return nullptr;
}
QString Title(ZAppDialog *dialog) {
    QObject *panel = Panel(dialog);
    return panel ? panel->property("title").toString() : QString();
}
void ClickItem(ZAppDialog *dialog, const char *name) {
    QQuickItem *item = SceneItem(dialog, name);
    ASSERT_NE(item, nullptr) << name;
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(dialog, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
}

QMenu *OpenMenu() {
    return qobject_cast<QMenu *>(QApplication::activePopupWidget());
}
void ClickMenuEntry(QMenu *menu, QAction *action) {
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
}

// Python's check of a dialog over the window: every pixel of the screen outside the panel (and a
// 2 px margin) is the window's own pixel dimmed by the overlay (black at alpha 190, kept 65/255 of
// it), within 3; the window below must have shown something bright for the check to mean anything.
const char *const DimmedCheck = R"(
import sys
import numpy as np
from PIL import Image
shot = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
window = np.asarray(Image.open(sys.argv[2]).convert('RGB')).astype(int)
x, y, w, h = [int(v) for v in sys.argv[3:7]]
outside = np.ones(shot.shape[:2], bool)
outside[max(0, y - 2):y + h + 2, max(0, x - 2):x + w + 2] = False
expected = np.round(window * (1 - 190 / 255.0))
close = (np.abs(shot - expected).max(axis=2) <= 3)[outside]
bright = (window.max(axis=2) >= 128)[outside].mean()
black = (shot.max(axis=2) <= 3)[outside].mean()
print('%.4f %.3f %.3f' % (close.mean(), bright, black))
)";

// Python's check of a menu entry on the screen: the entry's text ink white when it is enabled,
// greyed (no white, the grey of disabled entries) when it is not.
const char *const MenuEntryCheck = R"(
import sys
import numpy as np
from PIL import Image
shot = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
x, y, w, h = [int(v) for v in sys.argv[2:6]]
enabled = sys.argv[6] == '1'
part = shot[y:y + h, x:x + w]
white = int((part.min(axis=2) >= 230).sum())
grey = int((np.abs(part - np.array([0x7F, 0x9F, 0xBF])).sum(axis=2) <= 30).sum())
if enabled:
    print('ok' if white >= 20 else 'an enabled entry without white text (%d white pixels)' % white)
else:
    print('ok' if white == 0 and grey >= 20 else 'a disabled entry with %d white and %d grey pixels' % (white, grey))
)";

// Python's csv module on an exported file: below the header row, each titled column's numbers
// down to its first empty cell (the runs' settings stand beside the data), as JSON by title.
const char *const ExportedColumns = R"(
import sys, csv, json
rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8-sig')))
columns = {}
for i, title in enumerate(rows[0] if rows else []):
    numbers = []
    for row in rows[1:]:
        try:
            numbers.append(float(row[i]))
        except (IndexError, ValueError):
            break
    if title and numbers:
        columns[title] = numbers
print(json.dumps({'rows': len(rows), 'columns': columns}))
)";

// Python's check of marks on a graph: the marks of one colour inside the data area (less the
// live-scan inset) found as blobs of ink, one for each point, each centred within 1.5 px of the
// pixel its values map to from the axes' ranges and the data area's place in the window.
const char *const MarksCheck = R"(
import sys, json
import numpy as np
from PIL import Image
from scipy import ndimage
info = json.loads(sys.argv[2])
image = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
dx, dy, dw, dh = info['data']
xmin, xmax = info['x']; ymin, ymax = info['y']
ink = np.abs(image - np.array(info['colour'])).sum(axis=2) <= 40
inside = np.zeros(ink.shape, bool)
inside[int(dy):int(dy + dh), int(dx):int(dx + dw)] = True
ix, iy, iw, ih = info['inset']
inside[max(0, int(iy) - 2):int(iy + ih) + 3, max(0, int(ix) - 2):int(ix + iw) + 3] = False
ink &= inside
labels, count = ndimage.label(ink)
marks = []
for i in range(1, count + 1):
    rows, cols = np.nonzero(labels == i)
    if len(rows) >= 12:
        marks.append((cols.mean() + 0.5, rows.mean() + 0.5))
expected = [(dx + (x - xmin) * dw / (xmax - xmin), dy + dh - (y - ymin) * dh / (ymax - ymin)) for x, y in info['points']]
# a point the live-scan inset lies over is not seen
expected = [(ex, ey) for ex, ey in expected if not (ix - 8 <= ex <= ix + iw + 8 and iy - 8 <= ey <= iy + ih + 8)]
problems = []
if len(expected) < 2:
    problems.append('only %d points outside the inset' % len(expected))
if len(marks) != len(expected):
    problems.append('%d marks for %d points: %s' % (len(marks), len(expected), ', '.join('%.1f,%.1f' % m for m in marks)))
for ex, ey in expected:
    near = min(marks, key=lambda m: (m[0] - ex) ** 2 + (m[1] - ey) ** 2) if marks else None
    if near is None or abs(near[0] - ex) > 1.5 or abs(near[1] - ey) > 1.5:
        problems.append('no mark at %.1f,%.1f%s' % (ex, ey, ' (nearest %.1f,%.1f)' % near if near else ''))
print('ok' if not problems else '; '.join(problems))
)";

class FirstMinutes : public ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        // A home of its own: the documents folder and the settings start as on a fresh account.
        QDir().mkpath(Home());
        mHomeEnv = std::make_unique<ScopedEnv>("HOME", QFile::encodeName(Home()));
        MainWindow::sChooseFile = [this](MainWindow::FileChoice choice, QWidget *, const QString &, const QString &folder,
                                         const QString &) {
            mAskedFolders << folder;
            ++mFileQuestions;
            return choice == MainWindow::FileChoice::Open ? mOpenChoice : mSaveChoice;
        };
    }
    void TearDown() override {
        ProgramFixture::TearDown();
        mHomeEnv.reset();
    }

    QString Home() const { return mEnvironment.Root() + QStringLiteral("/home"); }

    // The connection warning of a start without a spectrometer, answered as the user closes it.
    void SkipConnectionWarnings() {
        MainWindow::sShowConnectionWarning = [this](bool, const QString &) {
            ++mConnectionWarnings;
            return -1;
        };
    }

    static SpectrometerMainTools *Tools() { return Window()->GetMainTools(); }
    static QAction *DocumentAction(int index) { return Tools()->GetDocumentActions().value(index); }
    static bool Modified() { return Window()->GetController()->IsExperimentChanged(); }
    static QString CurrentFile() { return App()->GetDocumentManager()->GetCurrentFilePath(); }
    // The demo document recorded, the program started without a spectrometer and the document
    // opened through File > Open, its pages restored.
    void StartAndOpenDemo() {
        const QString demo = mEnvironment.File(QStringLiteral("demo.pr"));
        ASSERT_TRUE(DemoDocument::Write(demo));
        SkipConnectionWarnings();
        Start();
        mOpenChoice = demo;
        DocumentAction(1)->trigger();  // Open
        ASSERT_EQ(Window()->windowFilePath(), demo);
        ASSERT_TRUE(WaitFor([] { return !Window()->IsPageRestorePending(); }));
    }
    // A page button of the main tool bar clicked; the page shows.
    static void ShowPage(int page) {
        QTest::mouseClick(Tools()->GetPageButton(page), Qt::LeftButton);
        ASSERT_TRUE(WaitFor([page] { return Window()->GetPageManager()->currentIndex() == page; }));
    }
    // The curve of the standards prdoc wrote once it has all their points and has drawn them;
    // null (and the reason reported) when it does not come.
    static ZTwoDimensionDataRender *DrawnStandards(SpectrometerLineGraph *graph, const DemoDocument::Written &written) {
        ZDataSet *kept = KeptAbsorbances(written.concentrationRun);
        ZTwoDimensionDataRender *curve = nullptr;
        const bool drawn = graph && kept && WaitFor([&] {
            curve = graph->GetRendererForDataSet(kept->GetDataSetID());
            return curve && curve->isVisible() && curve->GetShowRenderer() && curve->GetDataBundle() &&
                   curve->GetDataBundle()->GetAlignedDataSize() == unsigned(written.standards.size()) &&
                   curve->IsDrawingComplete();
        });
        if (!drawn)
            ADD_FAILURE() << "the standards' curve: " << (!kept ? "no kept values" : curve ? "not drawn" : "none");
        return drawn ? curve : nullptr;
    }
    // The absorbances a concentration run kept at its analysis wavelength.
    static ZDataSet *KeptAbsorbances(unsigned run) {
        auto *absorbance = dynamic_cast<ZDataMeasurement *>(ZDataRepository::Instance()->GetDataSource(
            Window()->GetController()->GetStandardMeasurementID(SpectrometerController::WavelengthAbsorbance)));
        return absorbance ? absorbance->GetDataSet(ZData::DataParameter::DataGroup::Enum(1), run) : nullptr;
    }

    // What the screen shows of the window now.
    static QImage ScreenOfWindow() {
        return Window()->screen()->grabWindow(0).toImage().copy(Window()->geometry());
    }
    // The window and the dialog over it, saved, and Python's verdict on the dimming.
    void CheckDimmed(const QString &name, ZAppDialog *dialog) {
        const QImage window = Window()->grab().toImage();
        const QImage screen = ScreenOfWindow();
        auto *panel = qobject_cast<QQuickItem *>(Panel(dialog));
        ASSERT_NE(panel, nullptr);
        const QRect rect = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height())).toAlignedRect();
        const QString shot = PrismTest::ScreenshotPath(QStringLiteral("first-minutes-dialog-%1.png").arg(name));
        const QString below = PrismTest::ScreenshotPath(QStringLiteral("first-minutes-dialog-%1-window.png").arg(name));
        ASSERT_TRUE(screen.save(shot));
        ASSERT_TRUE(window.save(below));
        QByteArray out;
        ASSERT_TRUE(RunPython(QString::fromLatin1(DimmedCheck), &out,
                              {shot, below, QString::number(rect.x()), QString::number(rect.y()),
                               QString::number(rect.width()), QString::number(rect.height())}))
            << out.constData();
        const QList<QByteArray> v = out.trimmed().split(' ');
        ASSERT_EQ(v.size(), 3) << out.constData();
        std::printf("%s: %s of the window dimmed as expected, %s bright below, %s black\n", qPrintable(name),
                    v[0].constData(), v[1].constData(), v[2].constData());
        EXPECT_GE(v[0].toDouble(), 0.99) << qPrintable(name);
        EXPECT_GE(v[1].toDouble(), 0.2) << qPrintable(name) << ": nothing bright in the window to dim";
        EXPECT_LE(v[2].toDouble(), 0.5) << qPrintable(name);
    }

    // The error box the next action brings: title and text, answered with OK.
    void AnswerErrorBox(QStringList &boxes, Steps &steps) {
        steps.Then(
            "error box", [] { return qobject_cast<QMessageBox *>(QApplication::activeModalWidget()) != nullptr; },
            [&boxes] {
                auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
                boxes << box->windowTitle() + QStringLiteral(": ") + box->text();
                box->done(QMessageBox::Ok);
            });
    }

    std::unique_ptr<ScopedEnv> mHomeEnv;
    QString mOpenChoice, mSaveChoice;
    QStringList mAskedFolders;
    int mFileQuestions = 0;
    int mConnectionWarnings = 0;
};

// Every dialog over the window: without a compositor the window stays visible beneath the panel,
// dimmed as the overlay's translucent black dims it with one. The start's "Sensor Not Found", its
// wireless chooser (which says it is searching and then that it found nothing), About, Select
// Language, Journal Snapshots, the save prompt and the Help message without a web browser, which
// gives the help's address.
TEST_F(FirstMinutes, DialogsShowTheWindowDimmedBeneath) {
    ASSERT_FALSE(ZAppDialog::IsCompositing()) << "the test's X server runs a compositor";
    QStringList titles;
    QString emptyListFirst, emptyListLater, helpMessage;
    const auto grab = [&](const QString &name) {
        ZAppDialog *dialog = OpenDialog();
        titles << Title(dialog);
        CheckDimmed(name, dialog);
    };
    const auto escape = [] { QTest::keyClick(OpenDialog(), Qt::Key_Escape); };
    // Texts are read when the condition is asked: the string table loads with the start.
    const auto titled = [](unsigned id) {
        return [id] {
            const QString title = Text(id).contains(QLatin1String("%1")) ? Text(id).arg(Text(11000)) : Text(id);
            return OpenDialog() && Title(OpenDialog()) == title;
        };
    };

    // The start's warning comes by itself, while the start still waits for the window to show:
    // the steps are ready before it. Its button opens the chooser.
    {
        Steps steps;
        steps.Then("sensor not found", titled(10030), [&] { grab(QStringLiteral("sensor-not-found")); })
            .Then("choose", [] { return true; }, [] { ClickItem(OpenDialog(), "chooseButton"); })
            .Then("chooser", titled(10033), [&] {
                emptyListFirst = SceneItem(OpenDialog(), "emptyListText")->property("text").toString();
                grab(QStringLiteral("wireless-searching"));
            })
            .Then("nothing found",
                  [&] {
                      QQuickItem *text = OpenDialog() ? SceneItem(OpenDialog(), "emptyListText") : nullptr;
                      return text && text->isVisible() && text->property("text").toString() == Text(11255);
                  },
                  [&] {
                      emptyListLater = SceneItem(OpenDialog(), "emptyListText")->property("text").toString();
                      grab(QStringLiteral("wireless-none-found"));
                      escape();
                  });
        Start();
        ASSERT_TRUE(WaitFor([&] { return steps.Done() && !OpenDialog(); }, 60000)) << qPrintable(steps.Pending());
    }
    EXPECT_EQ(emptyListFirst, QStringLiteral("Searching..."));
    EXPECT_EQ(emptyListLater, QStringLiteral("No devices found"));

    // The information menu's About and Select Language (their entries' actions), the journal and
    // the save prompt.
    struct Opener {
        const char *name;
        unsigned title;
        std::function<void()> open;
    };
    const Opener openers[] = {
        {"about", 10052, [] { Tools()->GetAboutAction()->trigger(); }},
        {"select-language", 10053, [] { Tools()->GetLanguageAction()->trigger(); }},
        {"journal", 10039, [] { QTest::mouseClick(Tools()->GetJournalButton(), Qt::LeftButton); }},
        {"save-prompt", 10025, [] {
             Window()->GetController()->SetExperimentChanged();
             DocumentAction(0)->trigger();  // New asks first
         }},
    };
    for (const Opener &opener : openers) {
        SCOPED_TRACE(opener.name);
        Steps steps;
        steps.Then("dialog", titled(opener.title), [&] {
            grab(QString::fromLatin1(opener.name));
            escape();
        });
        opener.open();
        ASSERT_TRUE(WaitFor([&] { return steps.Done() && !OpenDialog(); })) << qPrintable(steps.Pending());
    }
    // Escape on the save prompt is Cancel: New did not happen and the mark stays.
    EXPECT_TRUE(Modified());
    Window()->GetController()->ClearExperimentChanged();

    // Help with no web browser to start: the user gets the address.
    {
        QTemporaryDir emptyPath;
        ScopedEnv path("PATH", QFile::encodeName(emptyPath.path()));
        ScopedEnv browser("BROWSER", QByteArray());
        ScopedEnv defaultBrowser("DEFAULT_BROWSER", QByteArray());
        ScopedEnv desktop("XDG_CURRENT_DESKTOP", QByteArray());
        ScopedEnv session("DESKTOP_SESSION", QByteArray());
        Steps steps;
        steps.Then("help message", titled(10025), [&] {
                helpMessage = Panel(OpenDialog())->property("message").toString();
                grab(QStringLiteral("help-without-browser"));
                escape();
            });
        Tools()->GetHelpAction()->trigger();
        ASSERT_TRUE(WaitFor([&] { return steps.Done() && !OpenDialog(); })) << qPrintable(steps.Pending());
    }
    EXPECT_EQ(helpMessage, Text(11253).arg(QString::fromLatin1(SpectrometerMainTools::HelpAddress)));
    EXPECT_EQ(titles, QStringList({Text(10030), Text(10033), Text(10033), Text(10052).arg(Text(11000)), Text(10053),
                                   Text(10039), Text(10025), Text(10025)}));
}

// Files named wrongly in File > Open: one error box that names the file and says what is wrong
// with it; the experiment on screen and its name stay.
TEST_F(FirstMinutes, FilesNamedWronglyAreNamedWithTheReason) {
    SkipConnectionWarnings();
    Start();
    const QString folder = mEnvironment.File(QStringLiteral("folder.pr"));
    QDir().mkpath(folder);
    const auto write = [this](const QString &name, const QByteArray &bytes) {
        QFile file(mEnvironment.File(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    struct Case {
        const char *name;
        QString path;
        unsigned reason;
    };
    const Case cases[] = {
        {"missing", mEnvironment.File(QStringLiteral("missing.pr")), 11244},
        {"a folder", folder, 11245},
        {"empty", write(QStringLiteral("empty.pr"), QByteArray()), 11246},
        {"damaged", write(QStringLiteral("damaged.pr"), QByteArray("PK\x03\x04 not really a zip archive")), 11246},
        {"another suffix", write(QStringLiteral("notes.txt"), QByteArray("text")), 11248},
    };
    const QString title = Window()->windowTitle();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QStringList boxes;
        Steps steps;
        AnswerErrorBox(boxes, steps);
        mOpenChoice = c.path;
        DocumentAction(1)->trigger();
        ASSERT_TRUE(WaitFor([&] { return steps.Done(); })) << qPrintable(steps.Pending());
        const QString expected = Text(11091) + QStringLiteral(": ") +
                                 Text(11242).arg(QDir::toNativeSeparators(QFileInfo(c.path).absoluteFilePath()), Text(c.reason));
        EXPECT_EQ(boxes, QStringList{expected});
        std::printf("%s: %s\n", c.name, qPrintable(boxes.value(0)));
        EXPECT_EQ(Window()->windowTitle(), title);
        EXPECT_EQ(Window()->windowFilePath(), QString());
        EXPECT_EQ(CurrentFile(), QString());
    }
}

// A save that cannot be written says where and why, and leaves the experiment's name, the window's
// title and the modified mark as they were: an untitled experiment asks for a name again at the
// next Save, a named one saves to its own file.
TEST_F(FirstMinutes, FailedSaveKeepsNameAndMark) {
    SkipConnectionWarnings();
    Start();
    const QString untitled = Window()->windowTitle();
    struct Case {
        const char *name;
        QString target;
        QString reason;
    };
    const Case cases[] = {
        {"a system folder", QStringLiteral("/proc/x.pr"), Text(11250).arg(QStringLiteral("/proc"))},
        {"a missing folder", mEnvironment.File(QStringLiteral("gone/x.pr")),
         Text(11249).arg(QDir::toNativeSeparators(mEnvironment.File(QStringLiteral("gone"))))},
    };
    for (bool named : {false, true}) {
        const QString good = mEnvironment.File(QStringLiteral("good.pr"));
        if (named) {
            mSaveChoice = good;
            DocumentAction(3)->trigger();  // Save As
            ASSERT_EQ(CurrentFile(), good);
        }
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << (named ? "named: " : "untitled: ") << c.name);
            Window()->GetController()->SetExperimentChanged();
            const QString title = Window()->windowTitle();  // a named one's is derived from its file
            QStringList boxes;
            Steps steps;
            AnswerErrorBox(boxes, steps);
            mSaveChoice = c.target;
            DocumentAction(3)->trigger();  // Save As
            ASSERT_TRUE(WaitFor([&] { return steps.Done(); })) << qPrintable(steps.Pending());
            EXPECT_EQ(boxes, QStringList{Text(11091) + QStringLiteral(": ") + Text(11243).arg(c.target, c.reason)});
            std::printf("%s\n", qPrintable(boxes.value(0)));
            EXPECT_TRUE(Modified());
            EXPECT_EQ(CurrentFile(), named ? good : QString());
            EXPECT_EQ(Window()->windowFilePath(), named ? good : QString());
            EXPECT_EQ(Window()->windowTitle(), title);
            if (!named) {
                EXPECT_EQ(title, untitled);
            }
            EXPECT_FALSE(QFileInfo::exists(c.target));
        }
        // Save: the untitled experiment asks for a name (here refused), the named one writes its file.
        const int asked = mFileQuestions;
        QFile::remove(good);
        mSaveChoice.clear();
        DocumentAction(2)->trigger();
        EXPECT_EQ(mFileQuestions, asked + (named ? 0 : 1));
        EXPECT_EQ(Modified(), !named);
        EXPECT_EQ(QFileInfo::exists(good), named);
    }
}

// The file dialogs start in the user's documents folder (the home folder where there is none yet),
// then in the folder used last; the journal's Save offers a file name of its own there.
TEST_F(FirstMinutes, FileDialogsStartInTheUsersFolders) {
    SkipConnectionWarnings();
    const QString documents = Home() + QStringLiteral("/Documents");
    ASSERT_TRUE(QDir().mkpath(documents));
    Start();
    mSaveChoice.clear();
    DocumentAction(3)->trigger();  // Save As, cancelled
    mOpenChoice.clear();
    DocumentAction(1)->trigger();  // Open, cancelled
    const QString sub = Home() + QStringLiteral("/experiments");
    QDir().mkpath(sub);
    mSaveChoice = sub + QStringLiteral("/first.pr");
    DocumentAction(3)->trigger();  // Save As
    ASSERT_TRUE(QFileInfo::exists(mSaveChoice));
    DocumentAction(3)->trigger();
    DocumentAction(1)->trigger();
    EXPECT_EQ(mAskedFolders, QStringList({documents, documents, documents, sub, sub}));

    // A fresh account without a documents folder, and a remembered folder that has gone.
    ZSettings(QSettings::UserScope).setValue(QStringLiteral("SaveToFolder"), Home() + QStringLiteral("/gone"));
    QDir(documents).removeRecursively();
    mAskedFolders.clear();
    mSaveChoice.clear();
    DocumentAction(3)->trigger();
    EXPECT_EQ(mAskedFolders, QStringList{Home()});

    // The journal: a snapshot, then its Save offers a name in the folder for pictures (there is no
    // pictures folder here, nor any longer a documents folder: the home folder).
    QString offered;
    SpectrometerSnapshotDialogData::sChooseImageFile = [&offered](const QString &, const QString &proposed,
                                                                  const QString &) {
        offered = proposed;
        return QString();
    };
    Steps steps;
    steps.Then("journal", [] { return OpenDialog() && Title(OpenDialog()) == Text(10039); },
               [] { ClickItem(OpenDialog(), "saveButton"); })
        .Then("close", [&offered] { return !offered.isEmpty(); },
              [] { QTest::keyClick(OpenDialog(), Qt::Key_Escape); });
    QTest::mouseClick(Tools()->GetSnapshotButton(), Qt::LeftButton);  // takes one and shows the journal
    ASSERT_TRUE(WaitFor([&] { return steps.Done() && !OpenDialog(); })) << qPrintable(steps.Pending());
    EXPECT_EQ(offered, Home() + QStringLiteral("/Snapshot 1.png"));
}

// The demo document prdoc records holds a run on each page it shows: opened through File > Open,
// the Analyze Light, Analyze Solution and Time pages list and draw their runs, and the
// Concentration page holds the standards prdoc kept, as it wrote them.
TEST_F(FirstMinutes, DemoDocumentShowsItsRuns) {
    ASSERT_NO_FATAL_FAILURE(StartAndOpenDemo());
    EXPECT_FALSE(Modified());

    struct Shown {
        const char *name;
        int page, tab;
        const char *run;
    };
    const Shown pages[] = {
        {"light", 0, 3, "Source #1"},
        {"solution", 1, 0, "Solution #1"},
        {"time", 3, 0, "Run #1"},
    };
    for (const Shown &shown : pages) {
        SCOPED_TRACE(shown.name);
        ASSERT_NO_FATAL_FAILURE(ShowPage(shown.page));
        ISpectrometerPage *page = shown.page == 0 ? Window()->GetPageManager()->GetPage(0)
                                                  : Window()->GetPageManager()->GetTabPage(shown.page, shown.tab);
        SpectrometerView *view = shown.page == 0 ? dynamic_cast<SpectrometerPage *>(page)->GetView()
                                                 : dynamic_cast<SpectrometerTabPage *>(page)->GetView();
        ASSERT_NE(view, nullptr);
        SpectrometerRunLegend *legend = view->GetRunLegend();
        auto *measurement = ZDataRepository::Instance()->GetDataMeasurement(legend->GetMeasurementID());
        QStringList names;
        for (int i = 0; measurement && i < legend->GetItemCount(); ++i) {
            QString name;
            legend->GetItem(i).GetRunName(measurement, name);
            names << name;
        }
        EXPECT_EQ(names, QStringList{QString::fromLatin1(shown.run)});
        Window()->repaint();  // the page just shown, not the frame before it
        ASSERT_TRUE(ScreenOfWindow().save(PrismTest::ScreenshotPath(QStringLiteral("first-minutes-demo-%1.png").arg(shown.name))));
    }

    // The Concentration page: the standards prdoc kept, as it said it wrote them. The table shows
    // their concentrations and absorbances, the opened concentration run holds the absorbances to
    // the last bit, and the dye's absorbance at its analysis wavelength of 520 nm is about 1.2
    // times its concentration.
    ASSERT_NO_FATAL_FAILURE(ShowPage(2));
    auto *concentration = dynamic_cast<SpectrometerTabPage *>(Window()->GetPageManager()->GetTabPage(2, 0));
    ASSERT_NE(concentration, nullptr);
    SpectrometerTable *table = concentration->GetView()->GetStandardsTable();
    ASSERT_NE(table, nullptr);
    const DemoDocument::Written written = DemoDocument::Written::Read(DemoDocument::Said());
    const QVector<double> concentrations = DemoDocument::StandardConcentrations();
    ASSERT_EQ(written.standards.size(), concentrations.size()) << DemoDocument::Said().constData();
    ASSERT_NE(written.concentrationRun, 0u) << DemoDocument::Said().constData();
    const QVector<double> kept = DemoDocument::KeptValues(KeptAbsorbances(written.concentrationRun));
    ASSERT_EQ(kept.size(), written.standards.size());
    // The table's absorbance as written, to the decimals it shows.
    const auto absorbanceCell = [table](int row) { return table->GetSpectrometerContent()->GetCellText(row, 1); };
    ASSERT_TRUE(WaitFor([&] { return !absorbanceCell(written.standards.size() - 1).isEmpty(); }))
        << "no absorbances in the table";
    for (int row = 0; row < written.standards.size(); ++row) {
        SCOPED_TRACE(row);
        const DemoDocument::Written::Standard &standard = written.standards[row];
        EXPECT_EQ(table->GetSpectrometerContent()->GetCellText(row, 0), standard.concentration);
        const QString cell = absorbanceCell(row);
        const int decimals = cell.contains(QLatin1Char('.')) ? cell.size() - cell.indexOf(QLatin1Char('.')) - 1 : 0;
        bool number = false;
        EXPECT_NEAR(cell.toDouble(&number), standard.absorbance, 0.5 * std::pow(10.0, -decimals) + 1e-12) << qPrintable(cell);
        EXPECT_TRUE(number && decimals >= 2) << qPrintable(cell);
        EXPECT_DOUBLE_EQ(kept[row], standard.absorbance);
        const double c = standard.concentration.toDouble();
        EXPECT_DOUBLE_EQ(c, concentrations[row]);
        // The simulated detector is not quite linear.
        EXPECT_NEAR(kept[row], DemoDocument::AbsorbancePerConcentration * c,
                    0.06 * DemoDocument::AbsorbancePerConcentration * c);
    }
    // The page as it shows once the standards are drawn (they come a moment after the table).
    ASSERT_NE(DrawnStandards(concentration->GetView()->GetMainGraph(), written), nullptr);
    Window()->repaint();
    ASSERT_TRUE(ScreenOfWindow().save(PrismTest::ScreenshotPath(QStringLiteral("first-minutes-demo-concentration.png"))));
}

// The demo's standards on the Concentration graph, opened without a spectrometer: the X axis is the
// concentration axis the live page gives it (its title; the range fitted to the standards, not the
// 0 to 10 of the empty page), not the time axis the page starts with, and each standard prdoc kept
// is drawn at its concentration and absorbance, where Python maps them in the screenshot.
TEST_F(FirstMinutes, DemoConcentrationGraphDrawsStandards) {
    ASSERT_NO_FATAL_FAILURE(StartAndOpenDemo());
    const DemoDocument::Written written = DemoDocument::Written::Read(DemoDocument::Said());
    ASSERT_EQ(written.standards.size(), DemoDocument::StandardConcentrations().size()) << DemoDocument::Said().constData();
    ASSERT_NO_FATAL_FAILURE(ShowPage(2));
    auto *page = dynamic_cast<SpectrometerTabPage *>(Window()->GetPageManager()->GetTabPage(2, 0));
    ASSERT_NE(page, nullptr);
    SpectrometerView *view = page->GetView();
    SpectrometerLineGraph *graph = view->GetMainGraph();
    ASSERT_NE(graph, nullptr);

    ZTwoDimensionDataRender *curve = DrawnStandards(graph, written);
    ASSERT_NE(curve, nullptr);

    ZLinearAxis *x = graph->GetXAxis();
    ASSERT_NE(x, nullptr);
    ASSERT_NE(x->GetMeasurementSelector(), nullptr);
    EXPECT_EQ(x->GetMeasurementSelector()->GetText().toStdString(), "Concentration (mol/L)");
    EXPECT_EQ(graph->GetAxisDataToken(false).GetDataSourceID(),
              Window()->GetController()->GetKnownConcentrationDataToken(0).GetDataSourceID());
    // Both axes reach just past the standards: their span fills most of each axis.
    double low = std::numeric_limits<double>::max(), high = -low, bottom = low, top = -low;
    for (const DemoDocument::Written::Standard &standard : written.standards) {
        low = std::min(low, standard.concentration.toDouble());
        high = std::max(high, standard.concentration.toDouble());
        bottom = std::min(bottom, standard.absorbance);
        top = std::max(top, standard.absorbance);
    }
    ZLinearAxis *y = graph->GetYAxis();
    const auto fits = [](const ZLinearAxis *axis, double from, double to) {
        const double span = axis->GetUnitMaximum() - axis->GetUnitMinimum();
        return axis->GetUnitMinimum() < from && axis->GetUnitMaximum() > to && to - from > 0.8 * span;
    };
    EXPECT_TRUE(WaitFor([&] { return fits(x, low, high) && fits(y, bottom, top); }))
        << "x " << x->GetUnitMinimum() << " to " << x->GetUnitMaximum() << " for " << low << " to " << high << ", y "
        << y->GetUnitMinimum() << " to " << y->GetUnitMaximum() << " for " << bottom << " to " << top;
    curve = DrawnStandards(graph, written);
    ASSERT_NE(curve, nullptr);

    // Where the data area and the inset stand in the window, for Python.
    Window()->repaint();
    const auto inWindow = [view](QGraphicsItem *item, const QRectF &rect) {
        const QRectF scene = item->mapRectToScene(rect);
        return view->viewportTransform().mapRect(scene).translated(view->viewport()->mapTo(Window(), QPoint(0, 0)));
    };
    const auto json = [](const QRectF &r) { return QJsonArray{r.x(), r.y(), r.width(), r.height()}; };
    ZDataArea *area = graph->GetPlotArea()->GetDataArea();
    SpectrometerLineGraph *inset = view->GetLiveScanGraph();
    QJsonArray points;
    for (const DemoDocument::Written::Standard &standard : written.standards)
        points.append(QJsonArray{standard.concentration.toDouble(), standard.absorbance});
    const QColor colour = curve->GetBaseColor();
    const QJsonObject info{
        {"data", json(inWindow(area, area->rect()))},
        {"inset", inset && inset->isVisible() ? json(inWindow(inset, inset->rect())) : QJsonArray{0, 0, 0, 0}},
        {"x", QJsonArray{x->GetUnitMinimum(), x->GetUnitMaximum()}},
        {"y", QJsonArray{graph->GetYAxis()->GetUnitMinimum(), graph->GetYAxis()->GetUnitMaximum()}},
        {"colour", QJsonArray{colour.red(), colour.green(), colour.blue()}},
        {"points", points},
    };
    const QString shot = PrismTest::ScreenshotPath(QStringLiteral("concentration-demo.png"));
    ASSERT_TRUE(ScreenOfWindow().save(shot));
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromLatin1(MarksCheck), &out,
                          {shot, QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact))}))
        << out.constData();
    EXPECT_EQ(out.trimmed(), QByteArray("ok"));
}

// The share menu's "Export Data": greyed while the page shows no run, where a click on it does
// nothing; with the demo document open it writes the shown run, and Python's csv module reads
// back the run's values as the document holds them.
TEST_F(FirstMinutes, ExportDataGreyedWithoutRunsWrittenWithThem) {
    const QString demo = mEnvironment.File(QStringLiteral("demo.pr"));
    ASSERT_TRUE(DemoDocument::Write(demo));
    SkipConnectionWarnings();
    int asked = 0;
    const QString target = mEnvironment.File(QStringLiteral("light"));
    MainWindow::sChooseExportFile = [&](QWidget *, const QString &, const QString &, const QString &, QString *selected) {
        ++asked;
        *selected = QStringLiteral("*.csv");
        return target;
    };
    Start();

    // The share button's menu as the screen shows it, and a click on its entry.
    struct Seen {
        bool enabled = false, stillOpen = false;
        QString verdict;
    };
    const auto share = [&](const QString &name) {
        Seen seen;
        Steps steps;
        steps.Then("menu",
                   [] {
                       QMenu *menu = OpenMenu();
                       return menu && menu->windowHandle() && menu->windowHandle()->isExposed();
                   },
                   [&] {
                       QMenu *menu = OpenMenu();
                       QAction *entry = Tools()->GetExportDataAction();
                       seen.enabled = entry->isEnabled();
                       menu->repaint();
                       const QRect box = menu->actionGeometry(entry);
                       const QPoint at = menu->mapToGlobal(box.topLeft()) - menu->screen()->geometry().topLeft();
                       const QString shot = PrismTest::ScreenshotPath(QStringLiteral("first-minutes-share-%1.png").arg(name));
                       EXPECT_TRUE(menu->screen()->grabWindow(0).save(shot));
                       QByteArray out;
                       EXPECT_TRUE(RunPython(QString::fromLatin1(MenuEntryCheck), &out,
                                             {shot, QString::number(at.x()), QString::number(at.y()),
                                              QString::number(box.width()), QString::number(box.height()),
                                              seen.enabled ? QStringLiteral("1") : QStringLiteral("0")}))
                           << out.constData();
                       seen.verdict = QString::fromUtf8(out.trimmed());
                       ClickMenuEntry(menu, entry);
                   })
            .Then("after the click", [] { return true; },
                  [&] {
                      seen.stillOpen = OpenMenu() != nullptr;
                      if (QMenu *menu = OpenMenu())
                          menu->close();
                  });
        QTest::mouseClick(Tools()->GetShareButton(), Qt::LeftButton);
        EXPECT_TRUE(WaitFor([&] { return steps.Done() && !OpenMenu(); })) << qPrintable(steps.Pending());
        return seen;
    };

    // Nothing recorded: greyed, and its click leaves the menu open and asks for no file.
    const Seen empty = share(QStringLiteral("without-runs"));
    EXPECT_FALSE(empty.enabled);
    EXPECT_EQ(empty.verdict, QStringLiteral("ok"));
    EXPECT_TRUE(empty.stillOpen);
    EXPECT_EQ(asked, 0);

    // The demo on Analyze Light: its light source's spectrum.
    mOpenChoice = demo;
    DocumentAction(1)->trigger();  // Open
    ASSERT_EQ(Window()->windowFilePath(), demo);
    ASSERT_TRUE(WaitFor([] { return !Window()->IsPageRestorePending(); }));
    ASSERT_NO_FATAL_FAILURE(ShowPage(0));
    ISpectrometerPage *page = Window()->GetPageManager()->GetPage(0);
    ZData::ZRunNumber run = 0;
    ASSERT_TRUE(page->GetActiveRun(run));
    const Seen full = share(QStringLiteral("with-runs"));
    EXPECT_TRUE(full.enabled);
    EXPECT_EQ(full.verdict, QStringLiteral("ok"));
    EXPECT_FALSE(full.stillOpen);
    EXPECT_EQ(asked, 1);
    const QString written = target + QStringLiteral(".csv");
    ASSERT_TRUE(QFileInfo::exists(written));

    // The run's values as the opened document holds them: its wavelengths and intensities.
    SpectrometerRunLegend *legend = dynamic_cast<SpectrometerPage *>(page)->GetView()->GetRunLegend();
    auto *measurement = dynamic_cast<ZDataMeasurement *>(ZDataRepository::Instance()->GetDataSource(legend->GetMeasurementID()));
    ASSERT_NE(measurement, nullptr);
    const QVector<double> intensities = DemoDocument::KeptValues(measurement->GetDataSet(ZData::DataParameter::DataGroup::Enum(1), run));
    ASSERT_GT(intensities.size(), 100);
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromLatin1(ExportedColumns), &out, {written})) << out.constData();
    const QJsonObject read = QJsonDocument::fromJson(out).object();
    const QJsonObject columns = read.value(QStringLiteral("columns")).toObject();
    std::printf("%s: %d rows, columns %s\n", qPrintable(written), read.value(QStringLiteral("rows")).toInt(),
                qPrintable(columns.keys().join(QStringLiteral(", "))));
    const QJsonArray numbers = columns.value(QStringLiteral("Intensity (%) Source #1")).toArray();
    ASSERT_EQ(numbers.size(), intensities.size()) << qPrintable(columns.keys().join(QStringLiteral(", ")));
    int differ = 0;
    for (int i = 0; i < numbers.size(); ++i)
        differ += std::abs(numbers.at(i).toDouble() - intensities.at(i)) > 0.0005 + 1e-9;  // three decimals written
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(columns.value(QStringLiteral("Wavelength (nm)")).toArray().size(), intensities.size());
}

// An experiment nobody touched is not "modified": New, Open and Quit ask nothing, also right after
// the start and after the start's warning was closed. Last: once Quit has ended the loop, the
// process's later modal loops return at once.
TEST_F(FirstMinutes, UntouchedExperimentAsksNothing) {
    int prompts = 0;
    SpectrometerSaveWarningBox::sShow = [&prompts] {
        ++prompts;
        return -1;  // Cancel: a question would stop the command, and the checks below see it
    };
    // The start's own warning, closed as a user closes it (it may come while the start still
    // waits for the window to show).
    Steps steps;
    steps.Then("warning", [] { return OpenDialog() != nullptr; }, [] { QTest::keyClick(OpenDialog(), Qt::Key_Escape); });
    Start();
    ASSERT_TRUE(WaitFor([&] { return steps.Done() && !OpenDialog(); })) << qPrintable(steps.Pending());
    EXPECT_FALSE(Modified());
    SkipConnectionWarnings();

    DocumentAction(0)->trigger();  // New
    EXPECT_EQ(prompts, 0);
    EXPECT_FALSE(Modified());
    // A saved file to open; saving leaves the experiment unmodified too.
    mSaveChoice = mEnvironment.File(QStringLiteral("untouched.pr"));
    DocumentAction(3)->trigger();  // Save As
    ASSERT_TRUE(QFileInfo::exists(mSaveChoice));
    DocumentAction(0)->trigger();  // New
    mOpenChoice = mSaveChoice;
    DocumentAction(1)->trigger();  // Open
    EXPECT_EQ(Window()->windowFilePath(), mOpenChoice);
    ASSERT_TRUE(WaitFor([] { return !Window()->IsPageRestorePending(); }));
    EXPECT_FALSE(Modified());
    DocumentAction(0)->trigger();  // New
    EXPECT_EQ(prompts, 0);
    // Quit ends the event loop at once.
    QTimer::singleShot(0, Window(), [] { DocumentAction(4)->trigger(); });
    // Should the loop not end, it ends here with a code the test refuses.
    QTimer::singleShot(WaitCeilingMs, App(), [] { QCoreApplication::exit(99); });
    EXPECT_EQ(App()->exec(), 0);
    EXPECT_EQ(prompts, 0);
}

}  // namespace
