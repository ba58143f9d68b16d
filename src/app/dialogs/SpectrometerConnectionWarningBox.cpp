/*
 * Warns that no spectrometer was found or that the connection was lost, and closes itself once one
 * connects. The constructor subscribes to the hardware layer's InterfaceConnected event;
 * OnInterfaceConnected filters it by type and emits sensorConnected, which is wired to the panel's
 * close signal. The destructor ends the subscription, so the layer never calls into a destroyed
 * box.
 */
#include "app/dialogs/SpectrometerConnectionWarningBox.h"

#include "app/dialogs/SpectrometerDialogSupport.h"

#include "base/events/ZTwoArgDelegate.h"
#include "data/core/ZDataDefs.h"
#include "hardware/core/IQuorv.h"
#include "hardware/core/QuorvEventArgs.h"
#include "hardware/interfaces/IInterface.h"

namespace {
constexpr unsigned STR_DEVICE_ERROR_DIALOG_CHOOSE_BUTTON = 10032;
constexpr unsigned STR_DEVICE_ERROR_DIALOG_TITLE_NOT_FOUND = 10030;
constexpr unsigned STR_DEVICE_ERROR_DIALOG_TITLE_LOST = 10031;

using ConnectedDelegate = ZTwoArgDelegate<SpectrometerConnectionWarningBox, SpectrometerConnectionWarningBox,
                                          Quorv::IQuorv &, Quorv::InterfaceEventArgs &>;
}  // namespace

SpectrometerConnectionWarningBox::SpectrometerConnectionWarningBox(bool chooseButtonVisible, const QString &message,
                                                                   QQmlEngine *engine, QWidget *parent)
    : ZAppDialog(QStringLiteral("qrc:/Resources/QML/TWSensorWarningDialog.qml"), engine, parent) {
    // Kept so that the destructor can tell whether the layer subscribed to is still the current
    // one.
    mHardware = Quorv::Hardware();
    if (mHardware)
        mHardware->InterfaceConnected.AddDelegate(
            ConnectedDelegate(this, &SpectrometerConnectionWarningBox::OnInterfaceConnected));
    QObject *panel = FindDialogObject();
    if (!panel)
        return;
    using SpectrometerDialogs::LoadString;
    // One flag sets both button and title: true shows the choose button under the "not found"
    // title, false hides it under the "lost" title.
    SpectrometerDialogs::SetProperties(panel, {
        {"message", message},
        {"buttonVisible", chooseButtonVisible},
        {"buttonText", LoadString(STR_DEVICE_ERROR_DIALOG_CHOOSE_BUTTON)},
        {"title", LoadString(chooseButtonVisible ? STR_DEVICE_ERROR_DIALOG_TITLE_NOT_FOUND
                                                 : STR_DEVICE_ERROR_DIALOG_TITLE_LOST)},
    });
    // Signal to signal, by name: close(int) belongs to the scene's panel and is known only at run
    // time, so a changed name or signature there shows up as a runtime warning, not a build error.
    connect(this, SIGNAL(sensorConnected(int)), panel, SIGNAL(close(int)));
    ScaleFontSizePropertiesToAppearance("pushButtonStyle", "fontSize");
}

SpectrometerConnectionWarningBox::~SpectrometerConnectionWarningBox() {
    // The layer may have been replaced meanwhile: leave only the one subscribed to, if still there.
    if (mHardware && mHardware == Quorv::Hardware())
        mHardware->InterfaceConnected.RemoveDelegate(
            ConnectedDelegate(this, &SpectrometerConnectionWarningBox::OnInterfaceConnected));
}

bool SpectrometerConnectionWarningBox::IsSpectrometerType(int interfaceType) {
    return interfaceType == ZData::InterfaceType::Spectrometer || interfaceType == ZData::InterfaceType::OceanOptics ||
           interfaceType == ZData::InterfaceType::KelvoSpectrometer;
}

void SpectrometerConnectionWarningBox::OnInterfaceConnected(Quorv::IQuorv &, Quorv::InterfaceEventArgs &args) {
    const Quorv::IInterface *interface = args.GetInterface();
    // Other sensors may connect while the box is open; they must not close it.
    if (interface && IsSpectrometerType(int(interface->GetInterfaceType())))
        emit sensorConnected(1);
}
