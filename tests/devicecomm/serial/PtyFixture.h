#pragma once

#include "devicecomm/serial/SerialPort.h"

#include "support/PollUntil.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

// Collects what a port's receive thread hands on; read from the test's thread.
class RecordingReceiver : public ISerialPortEvents {
public:
    void OnRecvData(const void *data, int size) override {
        std::scoped_lock lock(mMutex);
        mData.append(static_cast<const char *>(data), size);
    }
    void OnRecvError(int error) override {
        std::scoped_lock lock(mMutex);
        mErrors.push_back(error);
    }
    QByteArray Data() {
        std::scoped_lock lock(mMutex);
        return mData;
    }
    std::vector<int> Errors() {
        std::scoped_lock lock(mMutex);
        return mErrors;
    }

private:
    std::mutex mMutex;
    QByteArray mData;
    std::vector<int> mErrors;
};

// A pseudo-terminal whose slave appears as "ttyUSB7" in a device folder of the test's own; the
// test plays the device on the master side.
class PtyFixture : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mFolder.isValid());
        char name[128] = {};
        ASSERT_EQ(openpty(&mMaster, &mSlave, name, nullptr, nullptr), 0);
        mSlavePath = QString::fromLatin1(name);
        fcntl(mMaster, F_SETFL, fcntl(mMaster, F_GETFL) | O_NONBLOCK);
        ASSERT_TRUE(QFile::link(mSlavePath, mFolder.filePath("ttyUSB7")));
        SerialPort::SetDeviceFolder(mFolder.path());
    }
    void TearDown() override {
        SerialPort::SetDeviceFolder("/dev");
        CloseMaster();
        if (mSlave >= 0)
            ::close(mSlave);
    }
    void CloseMaster() {
        if (mMaster >= 0)
            ::close(mMaster);
        mMaster = -1;
    }
    // What the master reads until `expected` bytes have come (or the wait gives up).
    QByteArray ReadMaster(int expected) {
        QByteArray all;
        PollUntil([&] {
            char buffer[4096];
            const ssize_t n = ::read(mMaster, buffer, sizeof buffer);
            if (n > 0)
                all.append(buffer, static_cast<int>(n));
            return all.size() >= expected;
        });
        return all;
    }

    QTemporaryDir mFolder;
    QString mSlavePath;
    int mMaster = -1;
    int mSlave = -1; // held open so that the pty stays up between opens
};
