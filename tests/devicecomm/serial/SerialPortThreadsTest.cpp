#include "PtyFixture.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <mutex>
#include <pty.h>
#include <unistd.h>

// Two ports receive on their own threads while the main thread writes to both devices, writes
// through the ports, polls their state and stops them; one line hangs up under its reader.
TEST(SerialPortThreads, ReceiveWriteStopAndHangUp) {
    QTemporaryDir folder;
    int masters[2], slaves[2];
    for (int k = 0; k < 2; ++k) {
        char name[128];
        ASSERT_EQ(openpty(&masters[k], &slaves[k], name, nullptr, nullptr), 0);
        fcntl(masters[k], F_SETFL, fcntl(masters[k], F_GETFL) | O_NONBLOCK);
        ASSERT_TRUE(QFile::link(name, folder.filePath(QString("ttyACM%1").arg(k))));
    }
    SerialPort::SetDeviceFolder(folder.path());
    SerialPort ports[2];
    RecordingReceiver receivers[2];
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(ports[k].OpenPort(QString("ttyACM%1").arg(k)));
        ASSERT_TRUE(ports[k].SetParams(115200, ISerialPort::NoParity, 8, 1));
        ASSERT_TRUE(ports[k].StartRecvThread(&receivers[k]));
    }
    const QByteArray chunk(64, 'q');
    int sent = 0;
    for (int i = 0; i < 100; ++i) {
        for (int k = 0; k < 2; ++k) {
            ASSERT_EQ(::write(masters[k], chunk.constData(), chunk.size()), chunk.size());
            EXPECT_TRUE(ports[k].WriteData("w", 1));
            EXPECT_TRUE(ports[k].IsPortOpen());
            EXPECT_FALSE(ports[k].GetPortName().isEmpty());
        }
        sent += chunk.size();
        char drain[256];
        for (int k = 0; k < 2; ++k)
            while (::read(masters[k], drain, sizeof drain) > 0) {
            }
    }
    EXPECT_TRUE(PollUntil([&] { return receivers[0].Data().size() >= sent && receivers[1].Data().size() >= sent; }));
    EXPECT_EQ(receivers[0].Data().size(), sent);
    EXPECT_EQ(receivers[1].Data().size(), sent);

    ::close(slaves[1]);
    ::close(masters[1]); // the second line hangs up under its reader
    EXPECT_TRUE(PollUntil([&] {
        ports[1].GetPortName(); // polled while the thread closes the port
        return !receivers[1].Errors().empty();
    }));
    EXPECT_EQ(receivers[1].Errors(), std::vector<int>{1});
    EXPECT_TRUE(ports[0].StopRecvThread());
    EXPECT_TRUE(ports[1].StopRecvThread());
    EXPECT_TRUE(receivers[0].Errors().empty());
    ports[0].ClosePort();
    ::close(masters[0]);
    ::close(slaves[0]);
    SerialPort::SetDeviceFolder("/dev");
}
