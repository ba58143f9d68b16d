/*
 * Tests how the program finds and connects a spectrometer: the warning that waits for one, the
 * device list and connection logic behind the wireless chooser, and the chooser itself. A fake
 * hardware object offers devices, holds interfaces and logs each connection attempt, while the
 * fake controller supplies the name of the expected device. The data class is tested first without
 * a scene, by calling UpdateDeviceList and then connecting by displayed row. The dialog tests then
 * go the same way through clicks and compare the result and the log.
 */
#include "app/dialogs/SpectrometerChooseWirelessDeviceDialog.h"
#include "app/dialogs/SpectrometerConnectionWarningBox.h"

#include "base/MessageCapture.h"
#include "DialogTestSupport.h"
#include "FakeDialogController.h"
#include "FakeDialogHardware.h"

using namespace DialogTest;

namespace {

class SpectrometerConnectionDialogs : public testing::Test {
protected:
    static void SetUpTestSuite() {
        MessageCapture quiet;
        LoadStrings();
    }
    void SetUp() override {
        // The controller is always present here; the one test that needs none replaces this source
        // itself.
        SpectrometerDialogs::sControllerSource = [this] { return &mController; };
    }
    // Source and layout direction outlive a test. Resetting them here also covers a test body that
    // an ASSERT ends early.
    void TearDown() override {
        SpectrometerDialogs::sControllerSource = nullptr;
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    }

    FakeDialogController mController;
};

using Warning = SpectrometerConnectionWarningBox;
using Data = SpectrometerConnectionWarningBoxData;

}  // namespace

TEST_F(SpectrometerConnectionDialogs, WarningClosesOnlyForASpectrometer) {
    FakeDialogHardware hardware;
    QmlFixture f;
    struct Case {
        // The interface type: the cases treat 12, 20 and 27 as spectrometers, 1 and 6 as something
        // else.
        int type;
        int result;
    };
    const Case cases[] = {{1, StillOpen}, {12, 1}, {20, 1}, {27, 1}, {6, StillOpen}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        // The hardware is shared by the cases, but only the interface raised in this pass may
        // decide whether the box closes.
        FakeDialogInterface *interface = hardware.Add(c.type, QStringLiteral("usb"));
        Warning warning(true, QStringLiteral("No spectrometer found."), &f.engine, &f.parent);
        // The subscription exists from construction on, before the box is opened.
        EXPECT_TRUE(warning.IsSubscribedTo(hardware.InterfaceConnected));
        // For types 1 and 6 the box has to outlast a wait of 1000; for the others the wait ends as
        // soon as it closes with 1.
        EXPECT_EQ(ExecWith<Warning>(warning, [&](Warning &) { hardware.RaiseConnected(interface); },
                                    c.result == StillOpen ? 1000 : WaitCeilingMs),
                  c.result);
    }
    // Gone with the dialog: a later connection reaches nothing.
    hardware.RaiseConnected(hardware.Add(20, QStringLiteral("usb")));
    EXPECT_TRUE(f.warnings.isEmpty()) << Warnings(f);
}

TEST_F(SpectrometerConnectionDialogs, WarningAnswersAndTitles) {
    QmlFixture f;
    {
        // The first argument picks the variant: true gives the "not found" title, false the "lost"
        // title and no choose button.
        Warning warning(true, QStringLiteral("No spectrometer found."), &f.engine, &f.parent);
        EXPECT_EQ(Panel(warning)->property("title").toString(), QStringLiteral("Sensor Not Found"));
        EXPECT_EQ(ExecWith<Warning>(warning, [](Warning &w) { Click(w, "chooseButton"); }), Warning::ChooseResult);
        // The number is spelled out so that a changed constant fails here. It differs from 1, a
        // spectrometer was connected, and from -1, the user left.
        EXPECT_EQ(Warning::ChooseResult, 123409825);
    }
    {
        Warning warning(false, QStringLiteral("Connection lost."), &f.engine, &f.parent);
        EXPECT_EQ(Panel(warning)->property("title").toString(), QStringLiteral("Lost Sensor Connection"));
        EXPECT_EQ(ExecWith<Warning>(warning, [](Warning &w) {
                      EXPECT_FALSE(Item(w, "chooseButton")->isVisible());
                      PressEscape(w);
                  }),
                  -1);
    }
    {
        Warning warning(true, QStringLiteral("No spectrometer found."), &f.engine, &f.parent);
        EXPECT_EQ(ExecWith<Warning>(warning, [](Warning &w) { Click(w, "closeButton"); }), -1);
    }
    EXPECT_TRUE(f.warnings.isEmpty()) << Warnings(f);
}

TEST_F(SpectrometerConnectionDialogs, ListKeepsSpectrometersWithTheExpectedOneFirst) {
    FakeDialogHardware hardware;
    // The order of the offers matters: without Logger and Probe it is NS-0, OO-1, KV-2, the order
    // in which the list shows devices when none is preferred. Two unwanted entries in a row would
    // expose a filter that skips the neighbour of each entry it removes.
    hardware.Offer(QStringLiteral("NS-0"), 20);
    hardware.Offer(QStringLiteral("Logger"), 1);  // two non-spectrometers in a row
    hardware.Offer(QStringLiteral("Probe"), 6);
    hardware.Offer(QStringLiteral("OO-1"), 12);
    hardware.Offer(QStringLiteral("KV-2"), 27);
    struct Case {
        const char *expected;
        QStringList shown;
    };
    // The expected device moves to the front and the others keep their order. For KV-2 that gives
    // KV-2, NS-0, OO-1, where a mere swap with the first would give KV-2, OO-1, NS-0. An empty or
    // unknown name changes nothing.
    const Case cases[] = {
        {"KV-2", {"KV-2", "NS-0", "OO-1"}},
        {"OO-1", {"OO-1", "NS-0", "KV-2"}},
        {"NS-0", {"NS-0", "OO-1", "KV-2"}},
        {"", {"NS-0", "OO-1", "KV-2"}},
        {"absent", {"NS-0", "OO-1", "KV-2"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected);
        mController.mExpectedName = QString::fromLatin1(c.expected);
        Data data;
        data.UpdateDeviceList();
        ASSERT_EQ(data.GetDeviceCount(), 3);
        QStringList shown;
        for (int i = 0; i < 3; ++i)
            shown << data.GetDevicePortName(i);
        EXPECT_EQ(shown, c.shown);
        // An index one past the end or below zero gives an empty string.
        EXPECT_EQ(data.GetDevicePortName(3), QString());
        EXPECT_EQ(data.GetDevicePortName(-1), QString());
    }
    // Without a controller there is no preferred device.
    SpectrometerDialogs::sControllerSource = [] { return nullptr; };
    Data data;
    data.UpdateDeviceList();
    ASSERT_EQ(data.GetDeviceCount(), 3);
    EXPECT_EQ(data.GetDevicePortName(0), QStringLiteral("NS-0"));
    EXPECT_EQ(data.GetTitleString(), QStringLiteral("Wireless Interfaces"));
    EXPECT_EQ(data.GetConnetButtonString(), QStringLiteral("Connect"));
    EXPECT_EQ(data.GetSearchingString(), QStringLiteral("Searching..."));
    EXPECT_EQ(data.GetNoDevicesString(), QStringLiteral("No devices found"));
}

TEST_F(SpectrometerConnectionDialogs, ConnectUsesOnlyTheDevicesOwnFamily) {
    struct Case {
        const char *name;
        // Sets up the interfaces that exist before the connection is tried.
        std::function<void(FakeDialogHardware &)> interfaces;
        // A row of the displayed list, which differs from the order of the offers once the
        // expected device has moved to the front.
        int displayIndex;
        bool result;
        // An entry reads type, interface port, then the device's port after the arrow. "add 27"
        // means that an interface of that type had to be created first; its port is still empty,
        // hence "27:<-KV-2".
        QStringList log;
    };
    // The cases follow the order of choice: an interface of the device's type with its port name,
    // then the first of that type, then a newly added one. An interface of another type is passed
    // over even if it is the only one. A row outside the list returns false and logs nothing.
    const Case cases[] = {
        {"its own interface by port name",
         [](FakeDialogHardware &h) {
             h.Add(27, QStringLiteral("other"));
             h.Add(27, QStringLiteral("KV-2"));
         },
         0, true, {"27:KV-2<-KV-2"}},
        {"the first of its type",
         [](FakeDialogHardware &h) {
             h.Add(20, QStringLiteral("NS-0"));
             h.Add(27, QStringLiteral("other"));
         },
         0, true, {"27:other<-KV-2"}},
        {"another spectrometer family is not used",
         [](FakeDialogHardware &h) { h.Add(20, QStringLiteral("NS-0")); }, 0, true, {"add 27", "27:<-KV-2"}},
        {"no interface at all", [](FakeDialogHardware &) {}, 1, true, {"add 20", "20:<-NS-0"}},
        {"display index 2 is stored device 1",
         [](FakeDialogHardware &h) { h.Add(12, QStringLiteral("OO-1")); }, 2, true, {"12:OO-1<-OO-1"}},
        {"index past the list", [](FakeDialogHardware &) {}, 3, false, {}},
        {"negative index", [](FakeDialogHardware &) {}, -1, false, {}},
    };
    // With KV-2 first, row 0 is the third offer, row 1 the first and row 2 the second. Using the
    // row directly as an index into the offers would pick the wrong device in each case.
    mController.mExpectedName = QStringLiteral("KV-2");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // New for each case, so the log starts empty and holds this connection only.
        FakeDialogHardware hardware;
        hardware.Offer(QStringLiteral("NS-0"), 20);
        hardware.Offer(QStringLiteral("OO-1"), 12);
        hardware.Offer(QStringLiteral("KV-2"), 27);
        c.interfaces(hardware);
        Data data;
        data.UpdateDeviceList();
        ASSERT_EQ(data.GetDeviceCount(), 3);  // shown: KV-2, NS-0, OO-1
        EXPECT_EQ(data.ConnectToNimbrel(c.displayIndex), c.result);
        EXPECT_EQ(hardware.mLog, c.log);
    }
}

TEST_F(SpectrometerConnectionDialogs, ChooserConnectsTheChosenRowAndKeepsItOverRefreshes) {
    QmlFixture f;
    for (bool connects : {true, false}) {
        SCOPED_TRACE(connects);
        FakeDialogHardware hardware;
        hardware.Offer(QStringLiteral("NS-0"), 20);
        hardware.Offer(QStringLiteral("NS-1"), 20);
        // Two devices of one type are offered, but only NS-1 has an interface, and this flag
        // decides whether connecting through it succeeds.
        hardware.Add(20, QStringLiteral("NS-1"))->mConnects = connects;
        SpectrometerChooseWirelessDeviceDialog chooser(&f.engine, &f.parent);
        QObject *panel = Panel(chooser);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->property("title").toString(), QStringLiteral("Select Wireless Interface"));
        const int result = ExecWith<SpectrometerChooseWirelessDeviceDialog>(chooser, [&](SpectrometerChooseWirelessDeviceDialog &d) {
            // No row is chosen yet, so there is nothing to connect.
            EXPECT_FALSE(Item(d, "connectButton")->isEnabled());
            QList<QQuickItem *> rows;
            FindItems(d.rootObject(), QStringLiteral("deviceName"), rows);
            // A failed ASSERT in here leaves only the lambda; the test goes on after ExecWith.
            ASSERT_EQ(rows.size(), 2);
            // Row 1 is NS-1, the second offer, which is the device the log must name at the end.
            QTest::mouseClick(&d, Qt::LeftButton, Qt::NoModifier, SceneRect(rows.at(1)).center().toPoint());
            EXPECT_EQ(panel->property("currentRow").toInt(), 1);
            // A refresh with one more device keeps the chosen row.
            hardware.Offer(QStringLiteral("NS-2"), 20);
            // The list refreshes by itself while the dialog is open, so the test waits for the
            // third row. The rows are collected anew on each pass, because those found before the
            // refresh may no longer be the ones on screen.
            EXPECT_TRUE(QmlFixture::SpinUntil([&] {
                rows.clear();
                FindItems(d.rootObject(), QStringLiteral("deviceName"), rows);
                return rows.size() == 3;
            })) << "the next refresh lists the new device";
            EXPECT_EQ(panel->property("currentRow").toInt(), 1);
            ASSERT_TRUE(Item(d, "connectButton")->isEnabled());
            Click(d, "connectButton");
        });
        // The dialog closes after a failed attempt as well; only the result tells the two apart.
        EXPECT_EQ(result, connects ? Data::ConnectionPassed : Data::ConnectionFailed);
        // A single entry: one click makes one attempt, and a failure is not tried again.
        EXPECT_EQ(hardware.mLog, QStringList{QStringLiteral("20:NS-1<-NS-1")});
    }
    {
        FakeDialogHardware hardware;
        SpectrometerChooseWirelessDeviceDialog chooser(&f.engine, &f.parent);
        EXPECT_EQ(ExecWith<SpectrometerChooseWirelessDeviceDialog>(chooser, [](SpectrometerChooseWirelessDeviceDialog &d) { PressEscape(d); }), -1);
    }
    EXPECT_EQ(int(Data::ConnectionPassed), 12344321);
    EXPECT_EQ(int(Data::ConnectionFailed), 12344322);
    EXPECT_TRUE(f.warnings.isEmpty()) << Warnings(f);
}

TEST_F(SpectrometerConnectionDialogs, ScenesLoadInBothDirections) {
    FakeDialogHardware hardware;
    hardware.Offer(QStringLiteral("NS-0"), 20);
    for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::LeftToRight ? "ltr" : "rtl");
        QGuiApplication::setLayoutDirection(direction);
        // Built after the direction is set, so both dialogs load under it.
        QmlFixture f;
        Warning warning(true, QStringLiteral("No spectrometer found."), &f.engine, &f.parent);
        SpectrometerChooseWirelessDeviceDialog chooser(&f.engine, &f.parent);
        // The casts give both pointers the one type that a braced list in a range-for needs.
        for (ZAppDialog *d : {static_cast<ZAppDialog *>(&warning), static_cast<ZAppDialog *>(&chooser)}) {
            ASSERT_NE(Panel(*d), nullptr);
            EXPECT_TRUE(OpenAndClose(*d, 5));
        }
        EXPECT_TRUE(f.warnings.isEmpty()) << Warnings(f);
    }
}
