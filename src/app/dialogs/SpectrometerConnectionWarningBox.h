#pragma once

#include "gui/foundation/ZAppDialog.h"

#include "base/events/ZEventHandlerHost.h"

namespace Quorv {
class IQuorv;
class InterfaceEventArgs;
}  // namespace Quorv

// "No spectrometer found" or "connection lost": watches the hardware layer while it lives and
// closes by itself with 1 when a spectrometer (types 12, 20, 27) connects. Its choose button gives
// ChooseResult, after which the main window opens the wireless chooser; the close button and
// Escape give -1. Created on the main window's stack for one warning; GUI thread.
class SpectrometerConnectionWarningBox : public ZAppDialog, public ZEventHandlerHost {
    Q_OBJECT
public:
    static constexpr int ChooseResult = 123409825;

    SpectrometerConnectionWarningBox(bool chooseButtonVisible, const QString &message, QQmlEngine *engine,
                                     QWidget *parent);
    ~SpectrometerConnectionWarningBox() override;

    static bool IsSpectrometerType(int interfaceType);

signals:
    void sensorConnected(int result);

private:
    void OnInterfaceConnected(Quorv::IQuorv &hardware, Quorv::InterfaceEventArgs &args);

    Quorv::IQuorv *mHardware = nullptr;  // the layer subscribed to; not owned
};
