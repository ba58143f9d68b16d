/*
 * Fills two about dialogs, one for the application and one for the connected hardware. Each
 * constructor hands its QML file to ZAppDialog, loads its texts by number and sets them as
 * properties on the object that FindDialogObject returns. All of this happens once, during
 * construction, so an open dialog doesn't follow a device that is connected or removed later.
 */
#include "app/dialogs/SpectrometerAboutDialog.h"

#include "app/controller/ISpectrometerController.h"
#include "app/dialogs/SpectrometerDialogSupport.h"
#include "app/shell/SpectrometerApp.h"

#include "hardware/interfaces/IInterface.h"
#include "hwresource/ZHWResourceInfo.h"

namespace {
// Numbers passed to LoadString. The texts whose names end in FORMAT are completed with arg(), the
// others are used as loaded.
constexpr unsigned STR_APPLICATION_NAME = 11000;
constexpr unsigned STR_INFO_ABOUT_APPLICATION_FORMAT = 10052;
constexpr unsigned STR_APPLICATION_VERSION_FORMAT = 10054;
constexpr unsigned STR_APPLICATION_COPYRIGHT_FORMAT = 10055;
constexpr unsigned STR_ABOUT_HARDWARE_DIALOG_TITLE = 11116;
constexpr unsigned STR_ABOUT_HARDWARE_NAME_FORMAT = 11117;
constexpr unsigned STR_ABOUT_HARDWARE_DEVICE_TYPE_FORMAT = 11118;
constexpr unsigned STR_ABOUT_HARDWARE_CONNECTION_TYPE_FORMAT = 11119;
constexpr unsigned STR_CONNECTION_TYPE_USB = 11121;
constexpr unsigned STR_CONNECTION_TYPE_BLUETOOTH = 11122;

// The year the program was built, from the compiler's "Mmm dd yyyy".
QString BuildYear() {
    // The year is in the last four characters. It is fixed when this source file is compiled, so a
    // build that reuses its object file keeps the earlier year.
    return QString::fromLatin1(__DATE__).right(4);
}
}  // namespace

SpectrometerAboutDialog::SpectrometerAboutDialog(QQmlEngine *engine, QWidget *parent)
    : ZAppDialog(QStringLiteral("qrc:/Resources/QML/SpecAboutDialog.qml"), engine, parent) {
    if (!rootObject())
        return;
    using SpectrometerDialogs::LoadString;
    const QString name = LoadString(STR_APPLICATION_NAME);
    SpectrometerDialogs::SetProperties(FindDialogObject(), {
        {"title", LoadString(STR_INFO_ABOUT_APPLICATION_FORMAT).arg(name)},
        {"applicationName", name},
        {"versionText", LoadString(STR_APPLICATION_VERSION_FORMAT).arg(SpectrometerApp::GetVersionString())},
        {"copyrightText", LoadString(STR_APPLICATION_COPYRIGHT_FORMAT).arg(BuildYear())},
    });
}

SpectrometerAboutHWDialog::SpectrometerAboutHWDialog(QQmlEngine *engine, QWidget *parent)
    : ZAppDialog(QStringLiteral("qrc:/Resources/QML/SpecAboutHWDialog.qml"), engine, parent) {
    // Without a root object there is nothing to set properties on, so the hardware isn't queried
    // either.
    if (!rootObject())
        return;
    using SpectrometerDialogs::LoadString;
    // These stay empty when there is no controller or no connected interface; the dialog then
    // shows its labels with nothing filled in.
    QString name, type, connection, firmware;
    ISpectrometerController *controller = SpectrometerDialogs::Controller();
    if (Quorv::IInterface *interface = controller ? controller->GetConnectedInterface() : nullptr) {
        name = interface->GetSerialNumber();
        // The serial port name stands in for a device that reports no serial number.
        if (name.isEmpty())
            name = interface->GetSerialPortName();
        if (ZHWResourceInfo *resources = ZHWResourceInfo::Instance())
            type = resources->GetLocalizedInterfaceName(interface->GetInterfaceType());
        switch (interface->GetConnectionType()) {
        case 1:
            connection = LoadString(STR_CONNECTION_TYPE_USB);
            break;
        case 2:
            connection = LoadString(STR_CONNECTION_TYPE_BLUETOOTH);
            break;
        // Any other connection type leaves the text empty.
        default:
            break;
        }
        firmware = interface->GetFirmwareVersion();
    }
    QObject *panel = FindDialogObject();
    SpectrometerDialogs::SetProperties(panel, {
        {"title", LoadString(STR_ABOUT_HARDWARE_DIALOG_TITLE)},
        {"hardwareNameText", LoadString(STR_ABOUT_HARDWARE_NAME_FORMAT).arg(name)},
        {"deviceTypeText", LoadString(STR_ABOUT_HARDWARE_DEVICE_TYPE_FORMAT).arg(type)},
        {"connectionText", LoadString(STR_ABOUT_HARDWARE_CONNECTION_TYPE_FORMAT).arg(connection)},
        {"versionTextVisible", !firmware.isEmpty()},
    });
    // The first call has already set the visibility from the same condition, so the version text
    // is written only when it is shown.
    if (!firmware.isEmpty())
        SpectrometerDialogs::SetProperties(panel, {{"versionText", firmware}});
}
