/*
 * Runs two NimbrelUsbDriver links in parallel over two ptys, each answered by its own Python peer,
 * and checks that no answer is lost or crosses over. The fixture adds a second pty and links both
 * into the terminal folder under the names Connect looks up. The peers must be started before
 * Connect, which asks for the product id, and each thread's last request ends its peer.
 */
#include "devicecomm/bluetooth/NimbrelUsbDriver.h"

#include "devicecomm/bluetooth/IBTScanner.h"

#include "../serial/PtyFixture.h"
#include "NimbrelPeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Two links at once, each driven by a thread of its own, while the main thread polls both and
// drains their bulk queues: every answer arrives whole at its own requester.
class NimbrelLinkThreads : public PtyFixture {
protected:
    void SetUp() override {
        PtyFixture::SetUp();
        ASSERT_EQ(openpty(&mMaster2, &mSlave2, mSlaveName2, nullptr, nullptr), 0);
        // The inherited descriptor shares this flag, so the peer's script copes with calls that
        // would block.
        fcntl(mMaster2, F_SETFL, fcntl(mMaster2, F_GETFL) | O_NONBLOCK);
        ASSERT_TRUE(QFile::link(mSlavePath, mFolder.filePath("cu.First-BluetoothSerial")));
        ASSERT_TRUE(QFile::link(QString::fromLatin1(mSlaveName2), mFolder.filePath("cu.Second-BluetoothSerial")));
        NimbrelUsbDriver::SetResponseTimeout(5000);
    }
    void TearDown() override {
        NimbrelUsbDriver::SetResponseTimeout(NimbrelUsbDriver::DefaultResponseTimeoutMs);
        IBTScanner::FreeInstance();
        ::close(mMaster2);
        ::close(mSlave2);
        PtyFixture::TearDown();
    }
    int mMaster2 = -1;
    int mSlave2 = -1;
    char mSlaveName2[128] = {};
};

TEST_F(NimbrelLinkThreads, TwoLinksAnswerTheirOwnRequests) {
    NimbrelPeer first(mMaster, QStringLiteral("normal"), 26);
    NimbrelPeer second(mMaster2, QStringLiteral("split"), 27);
    NimbrelUsbDriver a;
    NimbrelUsbDriver b;
    ASSERT_TRUE(a.Connect(QStringLiteral("First")));
    ASSERT_TRUE(b.Connect(QStringLiteral("Second")));

    std::atomic<int> failures{0};
    std::atomic<int> running{2};
    const auto drive = [&](NimbrelUsbDriver &driver, int request) {
        for (int round = 0; round < 15; ++round) {
            unsigned char in[32];
            int count = 0;
            const bool ok = driver.VendorRequestIn(request, round, 0, in, sizeof in, &count);
            // Byte 31 depends on the request: (217 + 0x31) & 0xFF is 10 and (217 + 0x32) & 0xFF is
            // 11, so an answer to the other thread's request counts as a failure.
            if (!ok || count != 32 || in[31] != ((31 * 7 + request) & 0xFF))
                ++failures;
        }
        driver.VendorRequestOut(0x7F, 0, 0, nullptr, 0);
        --running;
    };
    std::thread one(drive, std::ref(a), 0x31);
    std::thread two(drive, std::ref(b), 0x32);
    while (running > 0) {
        char bulk[16];
        int count = 0;
        a.BulkReadRequest(0x82, bulk, sizeof bulk, &count);
        b.BulkReadRequest(0x82, bulk, sizeof bulk, &count);
        EXPECT_EQ(a.GetPortName(), QStringLiteral("First"));
        (void)b.IsPortOpen();
        QThread::msleep(1); // the pace of these calls beside the two drivers' own; checked after the join
    }
    // Both threads use a, b and the counters by reference, so they must end before these go out of
    // scope.
    one.join();
    two.join();
    EXPECT_EQ(failures, 0);
    first.Finish();
    second.Finish();
}

} // namespace
