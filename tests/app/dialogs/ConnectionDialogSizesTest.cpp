#include "app/dialogs/SpectrometerChooseWirelessDeviceDialog.h"
#include "app/dialogs/SpectrometerConnectionWarningBox.h"

#include "base/MessageCapture.h"
#include "base/PythonRunner.h"
#include "DialogTestSupport.h"
#include "FakeDialogController.h"
#include "FakeDialogHardware.h"

#include <QFontMetricsF>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace DialogTest;

namespace {

class ConnectionDialogSizes : public testing::Test {
protected:
    static void SetUpTestSuite() {
        MessageCapture quiet;
        LoadStrings();
    }
    void SetUp() override {
        SpectrometerDialogs::sControllerSource = [this] { return &mController; };
    }
    void TearDown() override { SpectrometerDialogs::sControllerSource = nullptr; }

    FakeDialogController mController;
};

QString Repeat(int length) {
    QString text;
    while (text.size() < length)
        text += QStringLiteral("No spectrometer was found on any port. ");
    return text.left(length);
}

// The sizes the scenes chose, computed again from what the test measured in them.
const char *const SizeScript = R"(
import json, math, sys
def even(x):
    v = math.ceil(x - 1e-9)
    return v + 1 if v % 2 else v
for m in json.loads(sys.argv[1]):
    if m['kind'] == 'warning':
        # Icon, message of at most four lines, and the choose button below when it shows.
        w = 36 + max(300, math.ceil(m['messageWidth'] / 4) + 100) + 35
        rows = max(m['lineHeight'] * 4, m['iconHeight'])
        if m['button']:
            rows += 5 + m['buttonHeight']
        h = even(35 + 10 + rows + 10 + 1)
    else:
        # The title 10 from the left, the close button 2 from the right, 20 between them.
        w = math.ceil(max(360, m['titleWidth'] + m['closeWidth'] + 12 + 20))
        h = 400
    print(w, h)
)";

}  // namespace

// The connection warning's width follows its message (300 at least, or a quarter of the one-line
// width plus 100), its height the four lines or the icon and the choose button; the chooser is at
// least 360 wide, wider where its title and close button need more with 20 between them, and 400
// high. Everything drawn lies inside the panel.
TEST_F(ConnectionDialogSizes, FollowTheirFormulas) {
    FakeDialogHardware hardware;
    hardware.Offer(QStringLiteral("NS-0"), 20);
    QmlFixture f;
    std::vector<std::unique_ptr<ZAppDialog>> dialogs;
    QJsonArray measured;
    const struct {
        bool button;
        int length;
    } warnings[] = {{true, 30}, {true, 400}, {false, 400}, {false, 12}};
    for (const auto &w : warnings)
        dialogs.push_back(std::make_unique<SpectrometerConnectionWarningBox>(w.button, Repeat(w.length), &f.engine, &f.parent));
    dialogs.push_back(std::make_unique<SpectrometerChooseWirelessDeviceDialog>(&f.engine, &f.parent));
    dialogs.push_back(std::make_unique<SpectrometerChooseWirelessDeviceDialog>(&f.engine, &f.parent));
    // A title longer than the least width: the chooser widens for it.
    Panel(*dialogs.back())->setProperty("title", Repeat(90));

    QList<QSize> desired;
    for (size_t i = 0; i < dialogs.size(); ++i) {
        SCOPED_TRACE(i);
        ZAppDialog &d = *dialogs[i];
        auto *panel = qobject_cast<QQuickItem *>(Panel(d));
        ASSERT_NE(panel, nullptr);
        bool inside = true;
        EXPECT_EQ(ExecWith<ZAppDialog>(d, [&](ZAppDialog &dialog) {
                      // The open panel holds every visible control of its body.
                      const QRectF frame = SceneRect(panel);
                      for (const char *name : {"messageText", "chooseButton", "connectButton", "deviceList"}) {
                          QQuickItem *item = Item(dialog, name);
                          if (item && item->isVisible() && !frame.adjusted(-0.5, -0.5, 0.5, 0.5).contains(SceneRect(item)))
                              inside = false;
                      }
                      emit dialog.ForceClose(7);
                  }),
                  7);
        EXPECT_TRUE(inside);
        desired << QSize(panel->property("desiredWidth").toInt(), panel->property("desiredHeight").toInt());
        if (i < std::size(warnings)) {
            QQuickItem *measure = Item(d, "messageMeasure");
            ASSERT_NE(measure, nullptr);
            // The scene's one-line width is the font's own advance of the message.
            EXPECT_NEAR(measure->implicitWidth(),
                        QFontMetricsF(measure->property("font").value<QFont>()).horizontalAdvance(panel->property("message").toString()),
                        1.0);
            QQuickItem *button = Item(d, "chooseButton");
            measured << QJsonObject{{"kind", "warning"},
                                    {"messageWidth", measure->implicitWidth()},
                                    {"lineHeight", measure->property("paintedHeight").toDouble()},
                                    {"iconHeight", 36},
                                    {"button", warnings[i].button},
                                    {"buttonHeight", button->implicitHeight()}};
            EXPECT_EQ(button->isVisible(), warnings[i].button);
        } else {
            measured << QJsonObject{{"kind", "chooser"},
                                    {"titleWidth", panel->property("titleWidth").toDouble()},
                                    {"closeWidth", panel->property("closeButtonWidth").toDouble()}};
        }
    }
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromLatin1(SizeScript), &out,
                          {QString::fromUtf8(QJsonDocument(measured).toJson(QJsonDocument::Compact))}))
        << out.constData();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), desired.size()) << out.constData();
    for (int i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(lines.at(i).constData());
        const QList<QByteArray> v = lines.at(i).split(' ');
        EXPECT_EQ(desired.at(i).width(), v.at(0).toInt());
        EXPECT_EQ(desired.at(i).height(), v.at(1).toInt());
    }
    // Each rule's branches are met: the short warning takes the 300 floor and the long one its
    // quarter width; the chooser is at least 360 wide and widens for the long title.
    EXPECT_EQ(desired.at(0).width(), 36 + 300 + 35);
    EXPECT_GT(desired.at(1).width(), 36 + 300 + 35);
    EXPECT_GT(desired.at(1).height(), desired.at(2).height()) << "the choose button adds its row";
    EXPECT_GE(desired.at(4).width(), 360);
    EXPECT_EQ(desired.at(4).height(), 400);
    EXPECT_GT(desired.at(5).width(), desired.at(4).width());
    EXPECT_TRUE(f.warnings.isEmpty()) << Warnings(f);
}
