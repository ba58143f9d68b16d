/*
 * Tests the two about dialogs and the language picker by opening them as real scenes and ending
 * them through their own controls. Each test builds a dialog on a QML fixture, reads the texts
 * from its panel, then runs exec() with an action that clicks a button or presses Escape, and
 * compares the result. The dialogs get their answers from the fake controller held by the fixture
 * class. Each scene must also finish without QML warnings.
 */
#include "app/dialogs/SpectrometerAboutDialog.h"
#include "app/dialogs/SpectrometerLanguagePicker.h"
#include "app/shell/SpectrometerApp.h"

#include "base/MessageCapture.h"
#include "hwresource/ZHWResourceInfo.h"
#include "DialogTestSupport.h"
#include "FakeDialogController.h"
#include "FakeDialogHardware.h"

#include <QTemporaryDir>

#include <cmath>

using namespace DialogTest;

namespace {

class SpectrometerAboutDialogs : public testing::Test {
protected:
    static void SetUpTestSuite() {
        MessageCapture quiet;
        LoadStrings();
    }
    void SetUp() override {
        // The source is a function, so it looks at the fixture's fields on every call. It captures
        // this and must be cleared in TearDown, before the fixture is destroyed.
        SpectrometerDialogs::sControllerSource = [this] { return mWithController ? &mController : nullptr; };
    }
    void TearDown() override {
        SpectrometerDialogs::sControllerSource = nullptr;
        // The direction belongs to the whole application and would carry over into the next test.
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    }

    FakeDialogController mController;
    bool mWithController = true;
};

}  // namespace

TEST_F(SpectrometerAboutDialogs, AboutShowsNameAndVersionAndItsButtonGivesTwo) {
    QmlFixture f;
    {
        SpectrometerAboutDialog about(&f.engine, &f.parent);
        QObject *panel = Panel(about);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->property("title").toString(), QStringLiteral("About Prismalytica"));
        EXPECT_EQ(panel->property("applicationName").toString(), QStringLiteral("Prismalytica"));
        EXPECT_EQ(panel->property("versionText").toString(), QStringLiteral("Version: ") + SpectrometerApp::GetVersionString());
        EXPECT_TRUE(panel->property("copyrightText").toString().contains(QStringLiteral("ORVEK scientific")));
        EXPECT_EQ(ExecWith<SpectrometerAboutDialog>(about, [](SpectrometerAboutDialog &d) { Click(d, "applicationButton"); }), 2);
        // Width and height by their rule, from the scene's own items.
        const double width = std::ceil(std::max(Item(about, "applicationButton")->implicitWidth(), Item(about, "copyrightText")->implicitWidth())) + 100;
        // The wider of the two items is rounded up before the margin is added: widths of 180.3 and
        // 240.2 give 241 + 100 = 341.
        EXPECT_EQ(panel->property("desiredWidth").toInt(), int(width));
    }
    {
        SpectrometerAboutDialog about(&f.engine, &f.parent);
        // If Escape did not close the dialog, ExecWith would return StillOpen (-99), so -1 also
        // proves that the key was handled.
        EXPECT_EQ(ExecWith<SpectrometerAboutDialog>(about, [](SpectrometerAboutDialog &d) { PressEscape(d); }), -1);
    }
    EXPECT_TRUE(f.warnings.isEmpty()) << Warnings(f);
}

TEST_F(SpectrometerAboutDialogs, AboutHardwareNamesTheConnectedSpectrometer) {
    QmlFixture f;
    FakeDialogInterface interface(20, QStringLiteral("rfcomm0"), nullptr);
    interface.mConnection = 2;
    interface.mFirmware = QStringLiteral("1.4.2");
    // Without a resource instance the name is empty, and the expected device line is then just its
    // label.
    const QString typeName = ZHWResourceInfo::Instance()
                                 ? ZHWResourceInfo::Instance()->GetLocalizedInterfaceName(ZData::InterfaceType::Spectrometer)
                                 : QString();
    struct Case {
        const char *name;
        QString serial;
        int connection;
        bool connected;
        QStringList lines;
        bool firmware;
    };
    // Connection 1 reads as USB, 2 as Bluetooth, and 0 leaves the label without a value. An empty
    // serial number makes the port name stand in for it.
    const Case cases[] = {
        {"serial number", QStringLiteral("SN-123"), 1, true,
         {"Name: SN-123", "Device Type: " + typeName, "Connection Type: USB"}, true},
        {"no serial number: the port", QString(), 2, true,
         {"Name: rfcomm0", "Device Type: " + typeName, "Connection Type: Bluetooth"}, true},
        {"unknown connection", QStringLiteral("SN-9"), 0, true,
         {"Name: SN-9", "Device Type: " + typeName, "Connection Type: "}, true},
        {"nothing connected", QString(), 0, false, {"Name: ", "Device Type: ", "Connection Type: "}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        interface.mSerial = c.serial;
        interface.mConnection = c.connection;
        // The interface is set before the dialog is built, because the texts are checked right
        // after construction, before it opens. The firmware string stays set in all cases, so in
        // the last one the version is hidden because no interface is connected.
        mController.mInterface = c.connected ? &interface : nullptr;
        SpectrometerAboutHWDialog about(&f.engine, &f.parent);
        QObject *panel = Panel(about);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->property("title").toString(), QStringLiteral("About Spectrometer"));
        EXPECT_EQ(QStringList({panel->property("hardwareNameText").toString(), panel->property("deviceTypeText").toString(),
                               panel->property("connectionText").toString()}),
                  c.lines);
        EXPECT_EQ(panel->property("versionTextVisible").toBool(), c.firmware);
        EXPECT_EQ(panel->property("versionText").toString(), c.firmware ? QStringLiteral("1.4.2") : QString());
        EXPECT_EQ(ExecWith<SpectrometerAboutHWDialog>(about, [](SpectrometerAboutHWDialog &d) { Click(d, "closeButton"); }), -1);
    }
    EXPECT_TRUE(f.warnings.isEmpty()) << Warnings(f);
}

TEST_F(SpectrometerAboutDialogs, LanguagePickerStoresOnlyAConfirmedChoiceFromTheList) {
    // Declared first so that it is destroyed last: its destructor restores the normal English
    // resources only after the dialogs and the engine are gone. English is staged as well, which
    // makes three languages.
    StagedLanguages languages({{"deu", "Deutsch", "0x07", false}, {"fra", "Fran\u00e7ais", "0x0C", false}});
    QmlFixture f;
    QStringList names;
    // The call fills the names and returns the index of the current language. The test works from
    // that index and does not assume where English stands in the list.
    const int current = int(ZLocaleSettings::sLocaleSettingsInstance.GetAvailablePrimaryLanguageNames(names, false));
    ASSERT_EQ(names.size(), 3);
    ASSERT_EQ(ZLocaleSettings::sLocaleSettingsInstance.GetLanguageAbbreviation(current), QStringLiteral("enu"));
    {
        SpectrometerLanguagePickerData data;
        EXPECT_EQ(data.GetNumberOfLanguages(), 3);
        EXPECT_EQ(data.GetCurrentLanguageIndex(), current);
        EXPECT_EQ(data.GetLanguageString(current), names.at(current));
        // With three languages the valid indices are 0 to 2, so 3 is the first one past the end.
        // Choosing an invalid index must leave the current choice alone.
        for (int index : {-1, 3, 100}) {
            EXPECT_EQ(data.GetLanguageString(index), QStringLiteral("Invalid Index"));
            data.ChooseLanguage(index);
            EXPECT_EQ(data.GetCurrentLanguageIndex(), current);
        }
    }
    using Picker = SpectrometerLanguagePicker;
    // Wraps round to stay in the list: a current index of 2 gives 0.
    const int other = (current + 1) % 3;
    struct Case {
        const char *name;
        int select;  // -1: leave as shown
        const char *press;
        int result, chosen;
    };
    // Only OK takes over the selection. Cancel and the close button both end with -1 and must
    // still report the current language, although the box was moved to another one.
    const Case cases[] = {
        {"unchanged, OK", -1, "okButton", 1, current},
        {"other, OK", other, "okButton", 1, other},
        {"other, Cancel", other, "cancelButton", -1, current},
        {"other, close button", other, "closeButton", -1, current},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Picker picker(&f.engine, &f.parent);
        QObject *panel = Panel(picker);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->property("noteText").toString(),
                  QStringLiteral("Note: Prismalytica must be restarted for the new language to take effect."));
        const int result = ExecWith<Picker>(picker, [&c, current](Picker &p) {
            QQuickItem *box = Item(p, "languageBox");
            EXPECT_EQ(box->property("count").toInt(), 3);
            // Each picker starts at the current language again, even after the case that confirmed
            // another one: the picker only reports the choice and does not switch the locale.
            EXPECT_EQ(box->property("currentIndex").toInt(), current);
            if (c.select >= 0)
                box->setProperty("currentIndex", c.select);
            Click(p, c.press);
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(picker.GetChosenLanguageIndex(), c.chosen);
    }
    // What the tool bar stores on OK: unchanged, the current language again.
    EXPECT_EQ(ZLocaleSettings::sLocaleSettingsInstance.GetLanguageAbbreviation(current), QStringLiteral("enu"));
    EXPECT_TRUE(f.warnings.isEmpty()) << Warnings(f);
}

TEST_F(SpectrometerAboutDialogs, ScenesLoadInBothDirections) {
    for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::LeftToRight ? "ltr" : "rtl");
        // Set before the engine and the scenes are made, so that they load under this direction
        // and do not have to change over to it.
        QGuiApplication::setLayoutDirection(direction);
        QmlFixture f;
        SpectrometerAboutDialog about(&f.engine, &f.parent);
        SpectrometerAboutHWDialog hardware(&f.engine, &f.parent);
        SpectrometerLanguagePicker picker(&f.engine, &f.parent);
        // The casts give the list one element type, which the loop needs because the dialogs are
        // of three classes.
        for (ZAppDialog *d : {static_cast<ZAppDialog *>(&about), static_cast<ZAppDialog *>(&hardware),
                              static_cast<ZAppDialog *>(&picker)}) {
            ASSERT_NE(Panel(*d), nullptr);
            // True only if the dialog opened, returned the 5 it was closed with, and its panel
            // still has the desired size afterwards.
            EXPECT_TRUE(OpenAndClose(*d, 5));
        }
        EXPECT_TRUE(f.warnings.isEmpty()) << Warnings(f);
    }
}
