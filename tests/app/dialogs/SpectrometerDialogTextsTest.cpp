/*
 * Feeds one name full of markup to seven dialogs and checks that each shows it as typed. The name
 * holds an image tag that points to a magenta square written to a temporary folder, so markup that
 * was interpreted would put magenta on the screen. Each dialog is opened, photographed and closed;
 * then the picture is searched for that colour and the scene for text items that hold the whole
 * name. Some dialogs take the name as an argument, the others get it through the fake hardware or
 * the fake controller.
 */
#include "app/dialogs/SpectrometerAboutDialog.h"
#include "app/dialogs/SpectrometerChooseWirelessDeviceDialog.h"
#include "app/dialogs/SpectrometerConnectionWarningBox.h"
#include "app/dialogs/SpectrometerPageWarningBox.h"
#include "app/dialogs/SpectrometerWarningBox.h"
#include "app/dialogs/SpectrometerWarningBoxDNSA.h"
#include "app/dialogs/SpectrometerYesNoPromptBox.h"

#include "base/MessageCapture.h"
#include "DialogTestSupport.h"
#include "FakeDialogController.h"
#include "FakeDialogHardware.h"

#include <QScreen>
#include <QTemporaryDir>

using namespace DialogTest;

// Run names, Bluetooth names and serial numbers come from outside: every scene shows them as they
// are, never as markup that could style the dialog or fetch a file.
TEST(SpectrometerDialogTexts, OutsideNamesShowLiterally) {
    {
        MessageCapture quiet;
        LoadStrings();
    }
    QTemporaryDir folder;
    const QString sentinel = folder.filePath(QStringLiteral("sentinel.png"));
    QImage square(48, 48, QImage::Format_RGB32);
    square.fill(QColor(0xff, 0x00, 0xff));
    ASSERT_TRUE(square.save(sentinel));
    const QString name = QStringLiteral("<b>x</b><img src='file:%1'>").arg(sentinel);

    FakeDialogHardware hardware;
    // Reaches the chooser, which has no text argument, as a device name; the type makes it a
    // spectrometer, so it stays in the list.
    hardware.Offer(name, 20);
    FakeDialogInterface interface(20, QStringLiteral("rfcomm0"), nullptr);
    // Reaches the about dialog by way of the controller's interface.
    interface.mSerial = name;
    FakeDialogController controller;
    controller.mInterface = &interface;
    SpectrometerDialogs::sControllerSource = [&controller] { return &controller; };

    QmlFixture f;
    SpectrometerWarningBoxCheckBoxData data;
    // Declared after the data, the fakes and the fixture, so the dialogs are destroyed before what
    // they use.
    std::vector<std::unique_ptr<ZAppDialog>> dialogs;
    dialogs.push_back(std::make_unique<SpectrometerWarningBox>(name, &f.engine, &f.parent));
    dialogs.push_back(std::make_unique<SpectrometerYesNoPromptBox>(name, name, &f.engine, &f.parent));
    dialogs.push_back(std::make_unique<SpectrometerWarningBoxDNSA>(&data, name, &f.engine, &f.parent));
    dialogs.push_back(std::make_unique<SpectrometerPageWarningBox>(name, &f.engine, &f.parent));
    dialogs.push_back(std::make_unique<SpectrometerConnectionWarningBox>(true, name, &f.engine, &f.parent));
    dialogs.push_back(std::make_unique<SpectrometerChooseWirelessDeviceDialog>(&f.engine, &f.parent));
    dialogs.push_back(std::make_unique<SpectrometerAboutHWDialog>(&f.engine, &f.parent));
    for (auto &dialog : dialogs) {
        SCOPED_TRACE(dialog->source().toString().toStdString());
        QImage shot;
        ExecWith<ZAppDialog>(*dialog, [&shot](ZAppDialog &d) {
            // Taken while the dialog is open. In RGB32 a pixel reads with full alpha, just as qRgb
            // builds it, so the comparison below depends on the colour alone.
            shot = d.screen()->grabWindow(d.winId()).toImage().convertToFormat(QImage::Format_RGB32);
            emit d.ForceClose();
        });
        ASSERT_FALSE(shot.isNull());
        int sentinelPixels = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                sentinelPixels += shot.pixel(x, y) == qRgb(0xff, 0x00, 0xff);
        EXPECT_EQ(sentinelPixels, 0);
        // The name is somewhere as plain text, whole.
        int literal = 0;
        for (QQuickItem *item : dialog->rootObject()->findChildren<QQuickItem *>()) {
            const QString text = item->property("text").toString();
            // Compares only the start of the class name, because Qt adds a suffix to it for items
            // that QML extends.
            if (QString::fromLatin1(item->metaObject()->className()).startsWith(QLatin1String("QQuickText")) &&
                text.contains(name)) {
                ++literal;
                EXPECT_EQ(item->property("textFormat").toInt(), 0) << "Text.PlainText: " << text.toStdString();
            }
        }
        // List rows need not be QObject children of the root, so findChildren can miss them. A row
        // found both ways counts twice, which does no harm to a lower limit.
        QList<QQuickItem *> rows;
        FindItems(dialog->rootObject(), QStringLiteral("deviceName"), rows);
        for (QQuickItem *row : std::as_const(rows)) {
            literal += row->property("text").toString() == name;
            EXPECT_EQ(row->property("textFormat").toInt(), 0);
        }
        // Without this, a dialog that dropped the name altogether would pass the colour check.
        EXPECT_GE(literal, 1);
    }
    // The source refers to a local controller, so it must not stay set after this test.
    SpectrometerDialogs::sControllerSource = nullptr;
    EXPECT_TRUE(f.warnings.isEmpty()) << Warnings(f);
}
