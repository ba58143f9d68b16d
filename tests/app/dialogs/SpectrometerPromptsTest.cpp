/*
 * Tests the message prompts: what each button and key returns, the "do not warn again" flag, the
 * panel sizes, mirroring for right-to-left layouts and the answers given when there is no window.
 * Most tests build dialogs on a QmlFixture, run them with ExecWith or OpenAndClose and end by
 * checking that the QML engine gave no warnings. For sizes and for the screenshot, the C++ side
 * gathers measurements or pixels and a Python script works out the expected figures or reduces the
 * picture to a few numbers. Layout direction and the save prompt's replacement function are global
 * and are put back after use.
 */
#include "app/dialogs/SpectrometerPageWarningBox.h"
#include "app/dialogs/SpectrometerSaveWarningBox.h"
#include "app/dialogs/SpectrometerWarningBox.h"
#include "app/dialogs/SpectrometerWarningBoxDNSA.h"
#include "app/dialogs/SpectrometerYesNoPromptBox.h"

#include "base/MessageCapture.h"
#include "base/PythonRunner.h"
#include "gui/foundation/PngReader.h"
#include "support/TestPaths.h"
#include "DialogTestSupport.h"

#include <QFontMetricsF>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>

using namespace DialogTest;

namespace {

class SpectrometerPrompts : public testing::Test {
protected:
    static void SetUpTestSuite() {
        MessageCapture quiet;
        LoadStrings();
    }
    // The direction belongs to the whole application, so it is reset even when an ASSERT ends a
    // test early.
    void TearDown() override { QGuiApplication::setLayoutDirection(Qt::LeftToRight); }
};

// Returns exactly the given number of characters, if need be cut in mid-word. The sentence has 34,
// so for both 200 and 201 it is appended six times to 204 and then cut; the two texts differ by
// one character, which tests the limit between the two box sizes.
QString Repeat(int length) {
    QString text;
    while (text.size() < length)
        text += QStringLiteral("Calibrate the spectrometer again. ");
    return text.left(length);
}

}  // namespace

TEST_F(SpectrometerPrompts, EverySceneLoadsWithoutWarningInBothDirections) {
    for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        QGuiApplication::setLayoutDirection(direction);
        QmlFixture f;
        // Declared before the list of dialogs, so it outlives the one that keeps a pointer to it.
        SpectrometerWarningBoxCheckBoxData data;
        std::vector<std::unique_ptr<ZAppDialog>> dialogs;
        dialogs.push_back(std::make_unique<SpectrometerWarningBox>(QStringLiteral("Lamp off."), &f.engine, &f.parent));
        // One character past the limit of 200, so the larger form of the box is loaded here too.
        dialogs.push_back(std::make_unique<SpectrometerYesNoPromptBox>(QStringLiteral("Q"), Repeat(201), &f.engine, &f.parent));
        dialogs.push_back(std::make_unique<SpectrometerWarningBoxDNSA>(&data, QStringLiteral("Smoothing."), &f.engine, &f.parent));
        dialogs.push_back(std::make_unique<SpectrometerPageWarningBox>(QStringLiteral("No solution."), &f.engine, &f.parent));
        dialogs.push_back(std::make_unique<SpectrometerSaveWarningBox>(&f.engine, &f.parent));
        for (auto &dialog : dialogs) {
            SCOPED_TRACE(testing::Message() << (direction == Qt::LeftToRight ? "ltr " : "rtl ")
                                            << dialog->source().toString().toStdString());
            ASSERT_NE(Panel(*dialog), nullptr);
            EXPECT_FALSE(Panel(*dialog)->property("title").toString().isEmpty());
            EXPECT_TRUE(OpenAndClose(*dialog, 5));
        }
        EXPECT_TRUE(f.warnings.isEmpty()) << Warnings(f);
    }
}

TEST_F(SpectrometerPrompts, ExecAnswersPerButton) {
    using Act = std::function<void(ZAppDialog &)>;
    // Keeps only the pointer to the name, which is enough because the callers pass string
    // literals.
    const auto click = [](const char *name) { return Act([name](ZAppDialog &d) { Click(d, name); }); };
    const Act escape = [](ZAppDialog &d) { PressEscape(d); };
    // Return and Enter press the affirmative button, the dialog's default.
    const Act enter = [](ZAppDialog &d) { PressKey(d, Qt::Key_Return); };
    const Act keypadEnter = [](ZAppDialog &d) { PressKey(d, Qt::Key_Enter); };
    struct Case {
        const char *name;
        // A factory and not a finished dialog: each dialog is made when its turn comes and
        // destroyed before the next.
        std::function<std::unique_ptr<ZAppDialog>(QmlFixture &)> make;
        Act act;
        // 1 is the affirmative answer and -1 any way of leaving without one. The 0 occurs only for
        // Discard in the save prompt, which has to differ from Cancel.
        int result;
    };
    const auto warning = [](bool cancel) {
        // Copies the flag, since the returned function is called long after the outer one has
        // ended.
        return [cancel](QmlFixture &f) {
            return std::unique_ptr<ZAppDialog>(new SpectrometerWarningBox(QStringLiteral("Lamp off."), &f.engine, &f.parent, cancel));
        };
    };
    const auto yesNo = [](QmlFixture &f) {
        return std::unique_ptr<ZAppDialog>(new SpectrometerYesNoPromptBox(QStringLiteral("Delete"), QStringLiteral("Delete run 3?"), &f.engine, &f.parent));
    };
    const auto page = [](QmlFixture &f) {
        return std::unique_ptr<ZAppDialog>(new SpectrometerPageWarningBox(QStringLiteral("No solution run."), &f.engine, &f.parent));
    };
    const auto save = [](QmlFixture &f) { return std::unique_ptr<ZAppDialog>(new SpectrometerSaveWarningBox(&f.engine, &f.parent)); };
    const Case cases[] = {
        {"warning OK", warning(true), click("okButton"), 1},
        {"warning Cancel", warning(true), click("cancelButton"), -1},
        {"warning close button", warning(true), click("closeButton"), -1},
        {"warning Escape", warning(true), escape, -1},
        {"warning without Cancel, Escape", warning(false),
         [](ZAppDialog &d) {
             EXPECT_FALSE(Item(d, "cancelButton")->isVisible());
             PressEscape(d);
         },
         -1},
        {"warning Return", warning(true), enter, 1},
        {"warning without Cancel, Enter", warning(false), keypadEnter, 1},
        {"yes/no Yes", yesNo, click("okButton"), 1},
        {"yes/no No", yesNo, click("cancelButton"), -1},
        {"yes/no Escape", yesNo, escape, -1},
        {"yes/no Return", yesNo, enter, 1},
        {"page Go to page", page, click("okButton"), 1},
        {"page close button", page, click("closeButton"), -1},
        {"page Escape", page, escape, -1},
        {"page Return", page, enter, 1},
        {"save Save", save, click("saveButton"), 1},
        {"save Discard", save, click("discardButton"), 0},
        {"save Cancel", save, click("cancelButton"), -1},
        {"save close button", save, click("closeButton"), -1},
        {"save Escape", save, escape, -1},
        {"save Return", save, enter, 1},
    };
    QmlFixture f;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ZAppDialog> dialog = c.make(f);
        EXPECT_EQ(ExecWith<ZAppDialog>(*dialog, c.act), c.result);
        // Each answer must also take the window off the screen, not just return a number.
        EXPECT_FALSE(dialog->isVisible());
    }
    EXPECT_TRUE(f.warnings.isEmpty()) << Warnings(f);
}

TEST_F(SpectrometerPrompts, DoNotWarnAgainFollowsTheLastClickWhateverTheAnswer) {
    struct Case {
        const char *name;
        // Names of items to click in turn, except "Return", which stands for the key.
        QStringList clicks;
        bool checked;
        int result;
    };
    const Case cases[] = {
        {"checked, OK", {"dnsaCheckBox", "okButton"}, true, 1},
        {"unchecked, OK", {"okButton"}, false, 1},
        {"checked and unchecked, OK", {"dnsaCheckBox", "dnsaCheckBox", "okButton"}, false, 1},
        {"checked, Cancel", {"dnsaCheckBox", "cancelButton"}, true, -1},
        // Return is OK, also after a click on the check box.
        {"checked, Return", {"dnsaCheckBox", "Return"}, true, 1},
    };
    QmlFixture f;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The flag lives in this object, so a new one lets each case start unchecked.
        SpectrometerWarningBoxCheckBoxData data;
        SpectrometerWarningBoxDNSA box(&data, QStringLiteral("Smoothing changed."), &f.engine, &f.parent);
        const int result = ExecWith<ZAppDialog>(box, [&c](ZAppDialog &d) {
            for (const QString &name : c.clicks) {
                if (name == QLatin1String("Return"))
                    PressKey(d, Qt::Key_Return);
                else
                    Click(d, name.toLatin1().constData());
            }
        });
        EXPECT_EQ(result, c.result);
        // The box and the data must agree, and after Cancel too: the flag is not tied to the
        // answer. Two clicks lead back to unchecked.
        EXPECT_EQ(box.IsDoNotShowAgainChecked(), c.checked);
        EXPECT_EQ(data.IsChecked(), c.checked);
    }
    // Five blanks keep the label clear of the check box in a right-to-left language only.
    for (bool rightToLeft : {false, true}) {
        // The blanks depend on the application language and not on the layout direction that other
        // tests set, so the language itself is staged here.
        StagedLanguages languages({{"ara", "Arabic", "0x01", true}}, QLatin1String(rightToLeft ? "ara" : "enu"));
        // Makes sure that the staging took effect; otherwise the label check would test the same
        // language twice.
        ASSERT_EQ(ZLocaleSettings::sLocaleSettingsInstance.GetApplicationUsesRightToLeftLayout(), rightToLeft);
        SpectrometerWarningBoxCheckBoxData data;
        SpectrometerWarningBoxDNSA box(&data, QStringLiteral("x"), &f.engine, &f.parent);
        EXPECT_EQ(Panel(box)->property("dnsaText").toString(),
                  QLatin1String(rightToLeft ? "     " : "") + QStringLiteral("Do not warn me again"));
    }
    EXPECT_TRUE(f.warnings.isEmpty()) << Warnings(f);
}

// Each prompt's size against its rule, computed in Python from what the scene measured.
TEST_F(SpectrometerPrompts, SizesFollowTheirRules) {
    QmlFixture f;
    // Declared before the cases, whose dialog keeps a pointer to it.
    SpectrometerWarningBoxCheckBoxData data;
    struct Case {
        // Selects the branch of the script. The yes/no prompts use "warning" because they follow
        // the same rule.
        const char *kind;
        std::unique_ptr<ZAppDialog> dialog;
        QStringList buttons;  // whose implicit sizes the rule uses
        const char *extraRow;  // a row of its own between message and buttons
    };
    std::vector<Case> cases;
    cases.push_back({"warning", std::make_unique<SpectrometerWarningBox>(Repeat(120), &f.engine, &f.parent), {"okButton", "cancelButton"}, nullptr});
    cases.push_back({"warning", std::make_unique<SpectrometerWarningBox>(QStringLiteral("Short."), &f.engine, &f.parent, false), {"okButton"}, nullptr});
    cases.push_back({"warning", std::make_unique<SpectrometerYesNoPromptBox>(QStringLiteral("Q"), Repeat(200), &f.engine, &f.parent), {"okButton", "cancelButton"}, nullptr});
    cases.push_back({"warning", std::make_unique<SpectrometerYesNoPromptBox>(QStringLiteral("Q"), Repeat(201), &f.engine, &f.parent), {"okButton", "cancelButton"}, nullptr});
    cases.push_back({"dnsa", std::make_unique<SpectrometerWarningBoxDNSA>(&data, Repeat(300), &f.engine, &f.parent), {"okButton", "cancelButton"}, "dnsaCheckBox"});
    cases.push_back({"page", std::make_unique<SpectrometerPageWarningBox>(Repeat(90), &f.engine, &f.parent), {"okButton"}, "pageIcon"});
    cases.push_back({"save", std::make_unique<SpectrometerSaveWarningBox>(&f.engine, &f.parent), {"cancelButton", "discardButton", "saveButton"}, nullptr});

    QJsonArray measured;
    // Runs parallel to the measurements: entry i here belongs to line i of the script's output.
    QList<QSize> desired;
    for (Case &c : cases) {
        ZAppDialog &d = *c.dialog;
        QObject *panel = Panel(d);
        // The scene is opened and closed once before anything is read from it.
        EXPECT_TRUE(OpenAndClose(d));
        QQuickItem *measure = Item(d, "messageMeasure");
        ASSERT_NE(measure, nullptr);
        const QString message = panel->property("message").toString();
        // The scene's one-line message width is the font's own advance.
        EXPECT_NEAR(measure->implicitWidth(), QFontMetricsF(measure->property("font").value<QFont>()).horizontalAdvance(message), 1.0);
        // The keys are the ones the script reads. It checks the line count and text width only for
        // the "warning" kind.
        QJsonObject m{{"kind", c.kind},
                      {"length", message.size()},
                      {"messageWidth", measure->implicitWidth()},
                      {"lineHeight", measure->property("paintedHeight").toDouble()},
                      {"textWidth", panel->property("messageTextWidth").toInt()},
                      {"lines", panel->property("maxLineCount").toInt()}};
        QJsonArray widths, heights;
        for (const QString &name : std::as_const(c.buttons)) {
            QQuickItem *button = Item(d, name.toLatin1().constData());
            widths << button->implicitWidth();
            heights << button->implicitHeight();
        }
        m.insert("buttonWidths", widths);
        m.insert("buttonHeights", heights);
        // Zero where there is no such row; the script uses these two values only for "dnsa" and
        // "page".
        m.insert("extraRowHeight", c.extraRow ? Item(d, c.extraRow)->height() : 0.0);
        m.insert("extraRowWidth", c.extraRow ? Item(d, c.extraRow)->width() : 0.0);
        measured << m;
        desired << QSize(panel->property("desiredWidth").toInt(), panel->property("desiredHeight").toInt());
    }
    // Worked example for "warning": a short text measuring 40, a line height of 16 and one button
    // of 80 by 30. The width is 36 + max(300, 10 + 40, 80 + 10) + 25 = 361, the height 64 + 51 +
    // 30 + 5 = 150. "dnsa" adds the check box row to the height, while "page" has icon and button
    // side by side and takes the taller. "save" has no minimum width. In even(), the tiny
    // subtraction keeps rounding noise just above a whole number from adding a pixel; 151 becomes
    // 152.
    const QString script = QStringLiteral(R"(
import json, math, sys
def even(x):
    v = math.ceil(x - 1e-9)
    return v + 1 if v % 2 else v
for m in json.loads(sys.argv[1]):
    mw, ph, bw, bh = m['messageWidth'], m['lineHeight'], m['buttonWidths'], m['buttonHeights']
    same = math.ceil(max(bw))  # a row's buttons are as wide as the widest, in whole pixels
    if m['kind'] == 'warning':
        lines, textWidth = (4, 300) if m['length'] <= 200 else (6, 500)
        assert (lines, textWidth) == (m['lines'], m['textWidth']), m
        w = 36 + max(textWidth, math.ceil(mw / lines) + 40, len(bw) * same + 10) + 25
        h = even(ph * lines + 5 + 35 + 10 + 1 + max(bh) + 5)
    elif m['kind'] == 'dnsa':
        w = 36 + max(600, math.ceil(mw / 4) + 40, len(bw) * same + 10) + 25
        h = even(ph * 4 + 5 + 35 + 10 + 1 + m['extraRowHeight'] + max(bh) + 2 * 5)
    elif m['kind'] == 'page':
        w = 36 + max(300, math.ceil(mw / 4) + 100, m['extraRowWidth'] + 5 + math.ceil(bw[0])) + 25
        h = even(ph * 4 + 5 + 35 + 10 + 1 + max(m['extraRowHeight'], bh[0]) + 5)
    elif m['kind'] == 'save':
        w = 36 + max(math.ceil(mw / 3), 3 * same + 10) + 25
        h = even(ph * 3 + 5 + 35 + 10 + 1 + max(bh) + 5)
    print(m['length'], w, h)
)");
    QByteArray out;
    // All measurements go over as one compact JSON argument. The output is shown on failure
    // because a failed assert in the script names the entry concerned.
    ASSERT_TRUE(RunPython(script, &out, {QString::fromUtf8(QJsonDocument(measured).toJson(QJsonDocument::Compact))}))
        << out.constData();
    // Trimming removes the final newline, which would otherwise add an empty line and upset the
    // count below.
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), desired.size()) << out.constData();
    for (int i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines.at(i).constData());
        // The fields are length, width and height; the length only serves the trace.
        const QList<QByteArray> v = lines.at(i).split(' ');
        EXPECT_EQ(desired.at(i).width(), v.at(1).toInt());
        EXPECT_EQ(desired.at(i).height(), v.at(2).toInt());
    }
    // 200 characters take the 300-pixel four-line box, 201 the 500-pixel six-line one.
    EXPECT_EQ(Panel(*cases[2].dialog)->property("messageTextWidth").toInt(), 300);
    EXPECT_EQ(Panel(*cases[2].dialog)->property("maxLineCount").toInt(), 4);
    EXPECT_EQ(Panel(*cases[3].dialog)->property("messageTextWidth").toInt(), 500);
    EXPECT_EQ(Panel(*cases[3].dialog)->property("maxLineCount").toInt(), 6);
    EXPECT_TRUE(f.warnings.isEmpty()) << Warnings(f);
}

// Right to left: the save prompt's row is mirrored (Save leftmost), the warning box's is not.
TEST_F(SpectrometerPrompts, RowsMirrorRightToLeftExceptTheWarningBox) {
    for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::LeftToRight ? "ltr" : "rtl");
        QGuiApplication::setLayoutDirection(direction);
        QmlFixture f;
        SpectrometerSaveWarningBox save(&f.engine, &f.parent);
        SpectrometerWarningBox warning(QStringLiteral("Lamp off."), &f.engine, &f.parent);
        // Both dialogs are opened once before item positions are compared.
        for (ZAppDialog *d : {static_cast<ZAppDialog *>(&save), static_cast<ZAppDialog *>(&warning)}) {
            EXPECT_TRUE(OpenAndClose(*d));
        }
        const bool rtl = direction == Qt::RightToLeft;
        // Comparing with rtl tests both directions in one line: Save must be left of Cancel when
        // mirrored and must not be otherwise.
        EXPECT_EQ(SceneRect(Item(save, "saveButton")).x() < SceneRect(Item(save, "cancelButton")).x(), rtl);
        // The same in both passes: OK stays left of Cancel.
        EXPECT_LT(SceneRect(Item(warning, "okButton")).x(), SceneRect(Item(warning, "cancelButton")).x());
        // The title moves to the right, the close button to the left.
        QQuickItem *close = Item(warning, "closeButton");
        auto *panel = qobject_cast<QQuickItem *>(Panel(warning));
        // Compares centres, so the close button must lie in the left half of the panel when
        // mirrored and not in it otherwise.
        EXPECT_EQ(SceneRect(close).center().x() < SceneRect(panel).center().x(), rtl);
        EXPECT_TRUE(f.warnings.isEmpty()) << Warnings(f);
    }
}

// With no window to show a prompt over, Ask returns a fixed answer for each kind: 1 for the plain
// warning, the yes/no question and the check box variant, -1 for the page and save prompts.
TEST_F(SpectrometerPrompts, WithoutAWindowTheSeamAnswers) {
    MessageCapture capture;
    EXPECT_EQ(SpectrometerWarningBox::Ask(QStringLiteral("m")), 1);
    EXPECT_EQ(SpectrometerYesNoPromptBox::Ask(QStringLiteral("t"), QStringLiteral("m")), 1);
    // Starts as true, so that a flag reset to false would be noticed.
    bool checked = true;
    EXPECT_EQ(SpectrometerWarningBoxDNSA::Ask(QStringLiteral("m"), &checked), 1);
    EXPECT_TRUE(checked);  // untouched: nobody was asked
    EXPECT_EQ(SpectrometerPageWarningBox::Ask(QStringLiteral("m")), -1);
    EXPECT_EQ(SpectrometerSaveWarningBox::Ask(), -1);  // never Discard unasked
    // With a replacement set, Ask returns its value: 0 here, which is neither the answer without a
    // window nor the affirmative one.
    SpectrometerSaveWarningBox::sShow = [] { return 0; };
    EXPECT_EQ(SpectrometerSaveWarningBox::Ask(), 0);
    // The replacement is static and would answer for later tests too.
    SpectrometerSaveWarningBox::sShow = nullptr;
}

// The save prompt over a grey window, opened: the dimmed parent outside the panel, the body colour,
// and Cancel, Discard, Save from left to right, equally wide.
TEST(DialogsScreenshot, SavePrompt) {
    {
        MessageCapture quiet;
        LoadStrings();
    }
    QmlFixture f;
    SpectrometerSaveWarningBox dialog(&f.engine, &f.parent);
    // The offscreen platform composes no windows: the parent's grey goes behind the scene as its
    // clear colour, so the scene graph itself lays the overlay over it.
    dialog.setColor(QColor(0x80, 0x80, 0x80));
    QImage shot;
    // Counts the frames shown, which lets the grab below wait for one drawn after the panel has
    // opened.
    int frames = 0;
    QObject::connect(&dialog, &QQuickWindow::frameSwapped, &dialog, [&frames] { ++frames; });
    // The -1 comes from ForceClose, which ends the dialog without an answer.
    ASSERT_EQ(ExecWith<ZAppDialog>(dialog, [&shot, &frames](ZAppDialog &d) {
                  // The window's buffer can lag a frame behind a loaded machine: let the opened
                  // panel reach it before grabbing.
                  const int opened = frames;
                  // Asks for a new frame; a scene at rest may draw none, and the wait would then
                  // run out.
                  d.update();
                  EXPECT_TRUE(QmlFixture::SpinUntil([&frames, opened] { return frames > opened; }));
                  shot = d.screen()->grabWindow(d.winId()).toImage();
                  emit d.ForceClose();
              }),
              -1);
    ASSERT_FALSE(shot.isNull());
    const QString path = PrismTest::ScreenshotPath(QStringLiteral("save-prompt.png"));
    ASSERT_TRUE(shot.convertToFormat(QImage::Format_ARGB32).save(path));
    auto *panel = qobject_cast<QQuickItem *>(Panel(dialog));
    const QRectF p = SceneRect(panel);
    // The order is fixed by the script: the path, four numbers for the panel, then four for each
    // button. Button i therefore starts at v[4 + 4 * i].
    QStringList args{path, QString::number(p.x()), QString::number(p.y()), QString::number(p.width()), QString::number(p.height())};
    for (const char *name : {"cancelButton", "discardButton", "saveButton"}) {
        const QRectF r = SceneRect(Item(dialog, name));
        args << QString::number(r.x()) << QString::number(r.y()) << QString::number(r.width()) << QString::number(r.height());
    }
    // The prepended reader supplies read_png and also np, which the script does not import itself.
    // The expected grey outside the panel is 128 * (1 - 190 / 255) = 32.6, rounded to 33, and the
    // mask leaves out one more pixel around the panel for its edge. A border counts when, in over
    // 90 percent of the rows examined, one of the three columns around the button's left edge has
    // all channels at 200 or more.
    const QString script = PythonPngReader() + QStringLiteral(R"(
import sys
img = read_png(sys.argv[1]).astype(int)[:, :, :3]
v = [float(a) for a in sys.argv[2:]]
px, py, pw, ph = [int(round(a)) for a in v[:4]]
H, W = img.shape[:2]
dim = round(0x80 * (1 - 190 / 255.0))
outside = np.ones((H, W), bool)
outside[max(0, py - 1):py + ph + 1, max(0, px - 1):px + pw + 1] = False
overlay = int(np.abs(img[outside] - dim).max())
# The body's bottom margin, below the buttons: nothing but the body colour.
buttons = [v[4 + 4 * i:8 + 4 * i] for i in range(3)]
bottom = int(max(b[1] + b[3] for b in buttons)) + 2
strip = img[bottom:py + ph - 2, px + 2:px + pw - 2]
body = float(np.all(np.abs(strip - [0x43, 0x85, 0xba]) <= 2, axis=2).mean())
# Each button's left border: white down its middle third.
borders = []
for x, y, w, h in buttons:
    cols = img[int(y + h / 3):int(y + 2 * h / 3), int(round(x)) - 1:int(round(x)) + 2]
    borders.append(int((cols.min(axis=2).max(axis=1) >= 200).mean() > 0.9))
order = int(buttons[0][0] < buttons[1][0] < buttons[2][0])
widths = int(max(b[2] for b in buttons) - min(b[2] for b in buttons) < 0.5)
print(overlay, round(body, 3), sum(borders), order, widths, strip.shape[0])
)");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, args)) << out.constData();
    // The fields are the largest overlay deviation, the share of body colour, the borders found,
    // the order, equal widths and the height of the strip examined.
    const QList<QByteArray> v = out.trimmed().split(' ');
    ASSERT_EQ(v.size(), 6) << out.constData();
    // Allows two steps per channel for rounding in the blending.
    EXPECT_LE(v[0].toInt(), 2) << "overlay: black at alpha 190 over #808080";
    // The share is rounded to three places, so 1.0 still lets a stray pixel in several thousand
    // pass.
    EXPECT_EQ(v[1].toDouble(), 1.0) << "body #4385ba";
    // Guards the colour share above: a strip of hardly any rows would say little about the body.
    EXPECT_GT(v[5].toInt(), 3) << "body margin rows";
    EXPECT_EQ(v[2].toInt(), 3) << "button borders";
    EXPECT_EQ(v[3].toInt(), 1) << "Cancel, Discard, Save from left to right";
    // Equal means that the widest and narrowest differ by less than half a pixel.
    EXPECT_EQ(v[4].toInt(), 1) << "equal widths";
    std::printf("save-prompt.png: panel %gx%g at %g,%g\n", p.width(), p.height(), p.x(), p.y());
}
