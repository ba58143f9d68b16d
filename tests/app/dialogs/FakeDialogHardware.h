/*
 * Replaces the hardware layer for dialog tests with interfaces and wireless offers that a test
 * sets up by hand. Interfaces made through Add or AddInterface are owned by the fake and write
 * their connection attempts to its log, next to the requests to add one. A test can therefore read
 * the order of both from a single list.
 */
#pragma once

#include "support/FakeQuorvBase.h"
#include "support/FakeSensorHardware.h"

#include "hardware/core/NamedConnection.h"
#include "hardware/core/QuorvEventArgs.h"

#include <QStringList>

#include <memory>
#include <vector>

// An interface that records the connections asked of it.
class FakeDialogInterface : public FakeHardwareInterface {
public:
    FakeDialogInterface(int type, const QString &port, QStringList *log) : mPort(port), mLog(log) {
        mType = ZData::InterfaceType::Enum(type);
    }
    bool ConnectToHardware(const QString &name) override {
        // Logged before the result is known, so refused connections appear too. Type 20 on port
        // rfcomm0 asked for NS-0 gives "20:rfcomm0<-NS-0".
        if (mLog)
            mLog->append(QStringLiteral("%1:%2<-%3").arg(int(mType)).arg(mPort, name));
        return mConnects;
    }
    QString GetSerialPortName() const override { return mPort; }
    QString GetSerialNumber() const override { return mSerial; }
    int GetConnectionType() const override { return mConnection; }
    QString GetFirmwareVersion() const override { return mFirmware; }

    QString mPort;
    QString mSerial;
    QString mFirmware;
    int mConnection = 0;
    bool mConnects = true;
    // May be null, which turns logging off. Otherwise the list must outlive the interface.
    QStringList *mLog;
};

// The hardware layer as the connection dialogs use it: wireless connections to offer, interfaces
// to connect through, interfaces it adds on request, and the interface-connected event.
class FakeDialogHardware : public FakeQuorvBase {
public:
    FakeDialogHardware() { Install(); }

    FakeDialogInterface *Add(int type, const QString &port) {
        mOwned.push_back(std::make_unique<FakeDialogInterface>(type, port, &mLog));
        // The list holds plain pointers. They stay valid when mOwned grows, because the vector
        // moves the unique_ptrs and not the interfaces.
        mInterfaces.append(mOwned.back().get());
        return mOwned.back().get();
    }
    void Offer(const QString &name, int type) {
        Quorv::NamedConnection connection;
        connection.mName = name;
        connection.mInterfaceType = type;
        connection.mWireless = true;
        mOffered.append(connection);
    }
    void RaiseConnected(Quorv::IInterface *interface) {
        Quorv::InterfaceEventArgs args(interface);
        InterfaceConnected.Raise(*this, args);
    }

    Quorv::IInterface *AddInterface(ZData::InterfaceType::Enum type, ZData::InterfaceSubType::Enum) override {
        mLog.append(QStringLiteral("add %1").arg(int(type)));
        return Add(type, QString());
    }
    // Offers are appended only when no particular interface is asked about; entries already in
    // connections are kept.
    void GetSerialPortStrings(Quorv::IInterface *interface, QVector<Quorv::NamedConnection> &connections) override {
        if (!interface)
            connections += mOffered;
    }

    QVector<Quorv::NamedConnection> mOffered;
    QStringList mLog;

private:
    std::vector<std::unique_ptr<FakeDialogInterface>> mOwned;
};
