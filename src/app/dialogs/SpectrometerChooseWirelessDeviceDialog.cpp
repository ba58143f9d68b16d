/*
 * Finds the spectrometers reachable without a cable, lists them for the chooser scene and connects
 * the one picked. The scene refreshes with UpdateDeviceList, then calls GetDeviceCount, which also
 * works out which device goes first, and only then asks for names or connects. Rows on screen and
 * entries of mDevices can differ in order, so GetDevicePortName and ConnectToNimbrel both
 * translate their index through DeviceIndex.
 */
#include "app/dialogs/SpectrometerChooseWirelessDeviceDialog.h"

#include "app/controller/ISpectrometerController.h"
#include "app/dialogs/SpectrometerConnectionWarningBox.h"
#include "app/dialogs/SpectrometerDialogSupport.h"

#include "data/core/ZDataDefs.h"
#include "hardware/core/IQuorv.h"
#include "hardware/interfaces/IInterface.h"

#include <QQmlEngine>

#include <algorithm>

namespace {
constexpr unsigned STR_DEVICE_CHOOSER_DIALOG_TITLE = 10033;
constexpr unsigned STR_DEVICE_CHOOSER_DIALOG_LIST_HEADER = 10034;
constexpr unsigned STR_DEVICE_CHOOSER_DIALOG_CONNECT_BUTTON = 10035;
constexpr unsigned STR_DEVICE_CHOOSER_SEARCHING = 11254;
constexpr unsigned STR_DEVICE_CHOOSER_NO_DEVICES = 11255;
}  // namespace

void SpectrometerConnectionWarningBoxData::UpdateDeviceList() {
    mDevices.clear();
    // Without a hardware layer the list just stays empty.
    if (Quorv::IQuorv *hardware = Quorv::Hardware())
        hardware->GetSerialPortStrings(nullptr, mDevices);
    // Drops devices of other families; remove_if keeps the rest in the order the hardware layer
    // gave.
    mDevices.erase(std::remove_if(mDevices.begin(), mDevices.end(),
                                  [](const Quorv::NamedConnection &device) {
                                      return !SpectrometerConnectionWarningBox::IsSpectrometerType(
                                          device.mInterfaceType);
                                  }),
                   mDevices.end());
}

// More than a getter: it searches again for the device the controller expects and stores its
// position. Call it after each UpdateDeviceList and before using a row, or mPreferredIndex still
// refers to the previous list. With duplicate names the first match wins; with no match or no
// expected name the index stays -1 and the stored order is shown.
int SpectrometerConnectionWarningBoxData::GetDeviceCount() {
    mPreferredIndex = -1;
    ISpectrometerController *controller = SpectrometerDialogs::Controller();
    const QString expected = controller ? controller->GetSpectrometerName() : QString();
    if (!expected.isEmpty()) {
        for (int i = 0; i < mDevices.size(); ++i) {
            if (mDevices.at(i).mName == expected) {
                mPreferredIndex = i;
                break;
            }
        }
    }
    return mDevices.size();
}

// Moves the preferred device to row 0 and shifts those stored before it down by one, without
// touching mDevices. With four devices and mPreferredIndex 2, rows 0, 1, 2, 3 give entries 2, 0,
// 1, 3.
int SpectrometerConnectionWarningBoxData::DeviceIndex(int displayIndex) const {
    if (displayIndex < 0 || displayIndex >= mDevices.size())
        return -1;
    if (mPreferredIndex < 0)
        return displayIndex;
    if (displayIndex == 0)
        return mPreferredIndex;
    return displayIndex <= mPreferredIndex ? displayIndex - 1 : displayIndex;
}

QString SpectrometerConnectionWarningBoxData::GetDevicePortName(int index) const {
    const int device = DeviceIndex(index);
    return device < 0 ? QString() : mDevices.at(device).mName;
}

// Looks for an interface in three steps: one of the right type already on this port, else the
// first of that type, else a newly added one. False means a bad row, no hardware layer, no
// interface or a failed connection.
bool SpectrometerConnectionWarningBoxData::ConnectToNimbrel(int index) {
    const int device = DeviceIndex(index);
    Quorv::IQuorv *hardware = Quorv::Hardware();
    if (device < 0 || !hardware)
        return false;
    const auto type = ZData::InterfaceType::Enum(mDevices.at(device).mInterfaceType);
    // Copied out of the list, so a refresh during the connection attempt cannot change the name in
    // use.
    const QString name = mDevices.at(device).mName;
    Quorv::IInterface *target = nullptr;
    Quorv::IInterface *firstOfType = nullptr;
    for (Quorv::IInterface *interface : hardware->GetInterfaces()) {
        if (!interface || interface->GetInterfaceType() != type)
            continue;
        // Only remembered here; the loop goes on, since a later interface may match the port name
        // exactly.
        if (!firstOfType)
            firstOfType = interface;
        if (interface->GetSerialPortName() == name) {
            target = interface;
            break;
        }
    }
    // Only an interface of the device's own family may take the connection: another family's
    // driver would talk the wrong protocol to it.
    if (!target)
        target = firstOfType ? firstOfType : hardware->AddInterface(type, ZData::InterfaceSubType::Enum(0));
    return target && target->ConnectToHardware(name);
}

QString SpectrometerConnectionWarningBoxData::GetTitleString() const {
    return SpectrometerDialogs::LoadString(STR_DEVICE_CHOOSER_DIALOG_LIST_HEADER);
}

QString SpectrometerConnectionWarningBoxData::GetSearchingString() const {
    return SpectrometerDialogs::LoadString(STR_DEVICE_CHOOSER_SEARCHING);
}

QString SpectrometerConnectionWarningBoxData::GetNoDevicesString() const {
    return SpectrometerDialogs::LoadString(STR_DEVICE_CHOOSER_NO_DEVICES);
}

QString SpectrometerConnectionWarningBoxData::GetConnetButtonString() const {
    return SpectrometerDialogs::LoadString(STR_DEVICE_CHOOSER_DIALOG_CONNECT_BUTTON);
}

SpectrometerChooseWirelessDeviceDialog::SpectrometerChooseWirelessDeviceDialog(QQmlEngine *engine, QWidget *parent)
    : ZAppDialog(engine, parent) {
    // Must come before setSource: the scene's import of this module is resolved while it loads.
    qmlRegisterType<SpectrometerConnectionWarningBoxData>("com.Tracewise.NimbrelDialogData", 1, 0,
                                                          "NimbrelDialogData");
    setSource(QUrl(QStringLiteral("qrc:/Resources/QML/TWNimbrelDialog.qml")));
    if (QObject *panel = FindDialogObject()) {
        using SpectrometerDialogs::LoadString;
        SpectrometerDialogs::SetProperties(panel, {
            {"title", LoadString(STR_DEVICE_CHOOSER_DIALOG_TITLE)},
            {"deviceColumnText", LoadString(STR_DEVICE_CHOOSER_DIALOG_LIST_HEADER)},
            {"connectButtonText", LoadString(STR_DEVICE_CHOOSER_DIALOG_CONNECT_BUTTON)},
        });
        ScaleFontSizesToAppearance();
        ScaleFontSizePropertiesToAppearance("pushButtonStyle", "fontSize");
    }
    ConnectDoneSignalSlot();
}
