#include "devicecomm/bluetooth/NimbrelUsbDriver.h"
#include "devicecomm/bluetooth/NimbrelUsbDriverMgr.h"

#include "devicecomm/bluetooth/IBTScanner.h"
#include "devicecomm/usb/UsbDriverEventHandler.h"

#include "support/PollUntil.h"

#include "../serial/PtyFixture.h"
#include "NimbrelPeer.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cstring>
#include <memory>

#include <termios.h>

namespace {

// The link's pty appears as the terminal of a paired device named "Meter".
class NimbrelLink : public PtyFixture {
protected:
    void SetUp() override {
        PtyFixture::SetUp();
        ASSERT_TRUE(QFile::link(mSlavePath, mFolder.filePath("cu.Meter-BluetoothSerial")));
        // Long enough for a peer dribbling its answers on a loaded machine; the failure cases
        // that wait for a time-out shorten it.
        NimbrelUsbDriver::SetResponseTimeout(5000);
    }
    void TearDown() override {
        NimbrelUsbDriver::SetResponseTimeout(NimbrelUsbDriver::DefaultResponseTimeoutMs);
        IBTScanner::FreeInstance();
        PtyFixture::TearDown();
    }
    // The request lines of the peer's log, without the goodbye.
    static QStringList Requests(const QStringList &log) {
        QStringList requests;
        for (const QString &line : log) {
            if (!line.contains(QLatin1String("req=7f")))
                requests.append(line);
        }
        return requests;
    }
    static bool SayGoodbye(NimbrelUsbDriver &driver) { return driver.VendorRequestOut(0x7F, 0, 0, nullptr, 0); }
};

QString Field(const QString &line, const QString &name) {
    const QRegularExpression pattern(name + QStringLiteral("=(\\S+)"));
    return pattern.match(line).captured(1);
}

TEST_F(NimbrelLink, ConnectsAndCarriesVendorRequests) {
    NimbrelPeer peer(mMaster, QStringLiteral("normal"), 26);
    ASSERT_TRUE(peer.IsStarted());
    NimbrelUsbDriver driver;
    ASSERT_TRUE(driver.Connect(QStringLiteral("Meter")));
    EXPECT_EQ(driver.GetProductID(), 26);
    EXPECT_EQ(driver.GetPortName(), QStringLiteral("Meter"));
    EXPECT_EQ(driver.GetVendorID(), 0x0945);
    EXPECT_EQ(driver.GetConnectionType(), 2);

    // The answer carries two parameters: the data start after them.
    unsigned char in[40] = {};
    int count = -1;
    ASSERT_TRUE(driver.VendorRequestIn(0x21, 0x1234, 0x0005, in, sizeof in, &count));
    ASSERT_EQ(count, 40);
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(in[i], (i * 7 + 0x21) & 0xFF) << i;
    const unsigned char out[3] = {1, 2, 250};
    EXPECT_TRUE(driver.VendorRequestOut(0x30, 7, 9, out, 3));
    // Refused before anything is sent.
    EXPECT_FALSE(driver.VendorRequestOut(0xF0, 0, 0, nullptr, 0));
    EXPECT_FALSE(driver.VendorRequestIn(0x21, 0, 0, in, -1, &count));
    EXPECT_FALSE(driver.SendVendorRequest(false, 0x30, 0, 0, in, NimbrelUsbDriver::MaxDataLength + 1));
    EXPECT_TRUE(SayGoodbye(driver));

    const QStringList log = Requests(peer.Finish());
    ASSERT_EQ(log.size(), 3) << log.join('\n').toStdString();
    for (const QString &line : log)
        EXPECT_TRUE(line.startsWith(QLatin1String("REQ"))) << line.toStdString(); // checksums as the peer computes them
    EXPECT_EQ(Field(log[0], "req"), "ed");
    EXPECT_EQ(Field(log[1], "value"), "1234");
    EXPECT_EQ(Field(log[1], "len"), "40");
    // An OUT request with 3 data bytes: 27 bytes, length field 22.
    EXPECT_EQ(Field(log[2], "size"), "27");
    EXPECT_EQ(Field(log[2], "raw").mid(4, 4), "0016");
    // Transaction ids count up by one and the toggle alternates.
    for (int i = 1; i < log.size(); ++i) {
        EXPECT_EQ(Field(log[i], "trans").toInt(), Field(log[i - 1], "trans").toInt() + 1);
        EXPECT_NE(Field(log[i], "toggle"), Field(log[i - 1], "toggle"));
    }
}

TEST_F(NimbrelLink, FirstPacketOfASequenceIsTheDocumentedOne) {
    NimbrelPeer peer(mMaster, QStringLiteral("f2"));
    NimbrelUsbDriver driver;
    // 0xED answered with one byte: the product id comes from request 0xF2.
    ASSERT_TRUE(driver.Connect(QStringLiteral("Meter")));
    EXPECT_EQ(driver.GetProductID(), 11);
    NimbrelUsbDriver::ResetSequence();
    unsigned char answer[64];
    int count = 0;
    ASSERT_TRUE(driver.VendorRequestIn(0xF2, 0, 0, answer, 64, &count));
    // Product 11 reads bulk data through request 8 with the data-request counter as its value.
    unsigned char bulk[16];
    ASSERT_TRUE(driver.BulkReadRequest(0x82, bulk, sizeof bulk, &count));
    EXPECT_EQ(count, 16);
    EXPECT_EQ(bulk[3], (3 * 7 + 8) & 0xFF);
    EXPECT_TRUE(SayGoodbye(driver));
    const QStringList log = Requests(peer.Finish());
    ASSERT_EQ(log.size(), 4) << log.join('\n').toStdString();
    EXPECT_EQ(Field(log[2], "raw"),
              QString("55 00 00 13 00 43 00 01 00 01 AF 78 E6 C2 F2 40 00 00 00 00 00 F4 00 B3").remove(' ').toLower());
    EXPECT_EQ(Field(log[3], "req"), "08");
    EXPECT_EQ(Field(log[3], "value"), "0001");
}

TEST_F(NimbrelLink, ReassemblesDribbledAnswersAfterGarbage) {
    NimbrelPeer peer(mMaster, QStringLiteral("split"), 26);
    NimbrelUsbDriver driver;
    ASSERT_TRUE(driver.Connect(QStringLiteral("Meter")));
    EXPECT_EQ(driver.GetProductID(), 26);
    unsigned char in[300];
    int count = 0;
    ASSERT_TRUE(driver.VendorRequestIn(0x44, 1, 2, in, sizeof in, &count));
    EXPECT_EQ(count, 300);
    EXPECT_EQ(in[299], (299 * 7 + 0x44) & 0xFF);
    // An answer longer than the buffer fills only the buffer.
    unsigned char small[4] = {};
    EXPECT_TRUE(driver.VendorRequestIn(0x44, 1, 2, small, 4, &count));
    EXPECT_EQ(count, 4);
    SayGoodbye(driver);
    peer.Finish();
}

TEST_F(NimbrelLink, BulkDataPushedByTheDeviceIsQueued) {
    NimbrelPeer peer(mMaster, QStringLiteral("push"), 26);
    NimbrelUsbDriver driver;
    ASSERT_TRUE(driver.Connect(QStringLiteral("Meter")));
    QByteArray received;
    bool read = true;
    EXPECT_TRUE(PollUntil([&] {
        char chunk[64];
        int count = 0;
        read = driver.BulkReadRequest(0x82, chunk, sizeof chunk, &count);
        received.append(chunk, count);
        return !read || received.size() >= 130;
    }));
    ASSERT_TRUE(read);
    ASSERT_EQ(received.size(), 130); // the packet claiming 9,000 bytes is dropped, the next one read
    for (int i = 0; i < 130; ++i)
        ASSERT_EQ(static_cast<unsigned char>(received[i]), i) << i;
    SayGoodbye(driver);
    peer.Finish();
}

// Failures close the link: the caller gets false and nothing of the failed answer.
TEST_F(NimbrelLink, FailuresCloseTheLink) {
    struct Case {
        const char *scenario;
        bool connects;
        int request;
    };
    const Case cases[] = {
        {"badsum", true, 0x21}, // the second answer's checksum is wrong
        {"wrong", true, 6},     // answered as request 5: times out
        {"silent", false, 0},   // nothing answers: the product id cannot be asked
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scenario);
        NimbrelPeer peer(mMaster, QString::fromLatin1(c.scenario));
        NimbrelUsbDriver driver;
        // A peer that answers may start slowly on a loaded machine: only the awaited failures
        // run on the short timeout.
        NimbrelUsbDriver::SetResponseTimeout(c.connects ? 5000 : 700);
        ASSERT_EQ(driver.Connect(QStringLiteral("Meter")), c.connects);
        if (c.connects) {
            NimbrelUsbDriver::SetResponseTimeout(700);
            unsigned char in[8];
            std::memset(in, 0xEE, sizeof in);
            int count = -1;
            EXPECT_FALSE(driver.VendorRequestIn(c.request, 0, 0, in, sizeof in, &count));
            EXPECT_EQ(count, 0);
            EXPECT_EQ(in[0], 0xEE);
        }
        EXPECT_FALSE(driver.IsPortOpen());
        EXPECT_FALSE(driver.VendorRequestOut(0x30, 0, 0, nullptr, 0)); // closed: refused at once
        peer.Finish();
    }
}

class RecordingHandler : public UsbDriverEventHandler {
public:
    void OnDeviceAdded(UsbDriver *driver) override { mEvents.append(qMakePair(QStringLiteral("added"), driver)); }
    void OnDeviceRemoved(UsbDriver *driver) override { mEvents.append(qMakePair(QStringLiteral("removed"), driver)); }
    QVector<QPair<QString, UsbDriver *>> mEvents;
};

TEST_F(NimbrelLink, ManagerConnectsStashesAndRemovesLinks) {
    NimbrelPeer peer(mMaster, QStringLiteral("normal"), 26);
    RecordingHandler handler;
    auto manager = std::make_unique<NimbrelUsbDriverMgr>();
    EXPECT_EQ(NimbrelUsbDriverMgr::sInstance, manager.get());
    EXPECT_EQ(manager->ConnectDevice(&handler, QStringLiteral("Nobody")), nullptr);
    UsbDriver *driver = manager->ConnectDevice(&handler, QStringLiteral("Meter"));
    ASSERT_NE(driver, nullptr);
    EXPECT_TRUE(manager->IsPortAssigned(QStringLiteral("Meter")));
    // Connected and open: the same driver, no traffic.
    EXPECT_EQ(manager->ConnectDevice(&handler, QStringLiteral("Meter")), driver);
    std::vector<UsbDriver *> all;
    manager->GetAllDevices(all, 0);
    EXPECT_EQ(all, std::vector<UsbDriver *>{driver});

    // Stashed by Reset: no longer assigned; asked for again it comes back without reconnecting.
    manager->Reset(&handler, driver);
    EXPECT_FALSE(manager->IsPortAssigned(QStringLiteral("Meter")));
    EXPECT_EQ(manager->ConnectDevice(&handler, QStringLiteral("Meter")), driver);
    // Stashed again, the next check announces it.
    manager->Reset(&handler, nullptr);
    EXPECT_FALSE(manager->CheckDevices(&handler));
    EXPECT_TRUE(manager->IsPortAssigned(QStringLiteral("Meter")));

    // The device goes away: the next check removes and deletes the driver.
    static_cast<NimbrelUsbDriver *>(driver)->VendorRequestOut(0x7F, 0, 0, nullptr, 0);
    const QStringList log = Requests(peer.Finish());
    EXPECT_EQ(log.size(), 1) << log.join('\n').toStdString(); // only the connection's 0xED
    CloseMaster();
    EXPECT_TRUE(PollUntil([&] { return !static_cast<NimbrelUsbDriver *>(driver)->IsPortOpen(); }));
    manager->CheckDevices(&handler);
    manager->GetAllDevices(all = {}, 0);
    EXPECT_TRUE(all.empty());

    const QVector<QPair<QString, UsbDriver *>> expected = {
        {"added", driver}, {"removed", driver}, {"added", driver}, {"removed", driver}, {"added", driver},
        {"removed", driver}};
    EXPECT_EQ(handler.mEvents, expected);
    manager.reset();
    EXPECT_EQ(NimbrelUsbDriverMgr::sInstance, nullptr);
}

} // namespace
