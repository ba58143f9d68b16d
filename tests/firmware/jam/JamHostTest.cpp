#include "firmware/jam/JamHost.h"

#include "devicecomm/quadrel/QuadrelDriver.h"
#include "firmware/FirmwareFixture.h"
#include "firmware/jam/JamProgram.h"

#include <QElapsedTimer>

namespace {

// The test TAP behind the simulated interface's JTAG requests: 0xF4 one bit (TMS in the value's
// low byte, TDI in its high byte), 0xF5 a run of up to 128 bits (16 bytes of TMS, 16 of TDI),
// 0xF6 that run's TDO bits. The request numbered failAt is refused.
struct TapPort {
    JtagTestTap tap;
    QByteArray pendingTdo;
    int requests = 0;
    int failAt = -1;
    int afterFailure = 0;

    bool Handle(int request, int value, QByteArray &io, int length) {
        ++requests;
        if (failAt >= 0 && requests > failAt)
            ++afterFailure;
        if (requests == failAt)
            return false;
        if (request == 0xF4) {
            io = QByteArray(1, char(tap.Clock(value & 1, (value >> 8) & 1)));
            return true;
        }
        if (request == 0xF5) {
            if (io.size() != 32 || value < 1 || value > 128)
                return false;
            pendingTdo = QByteArray(16, '\0');
            for (int i = 0; i < value; ++i) {
                const int tms = (quint8(io[i / 8]) >> (i % 8)) & 1;
                const int tdi = (quint8(io[16 + i / 8]) >> (i % 8)) & 1;
                if (tap.Clock(tms, tdi))
                    pendingTdo[i / 8] = char(quint8(pendingTdo[i / 8]) | (1u << (i % 8)));
            }
            return true;
        }
        io = pendingTdo.left(length);
        return true;
    }
};

class JamHost : public FirmwareFixture {
protected:
    void SetUp() override {
        FirmwareFixture::SetUp();
        mDriver.SetUsbDriver(mUsb.usb.get());
        mUsb.With([this](QuadrelSimulator::Device &d) {
            d.jtag = [this](int request, int value, QByteArray &io, int length) {
                return mPort.Handle(request, value, io, length);
            };
        });
        mListener.Subscribe(OrvekFirmwareMgr::Instance(), false);
    }
    QString Write(const QByteArray &program) {
        const QString path = mDir.filePath(QStringLiteral("Firmware/usb.jam"));
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(program);
        return path;
    }
    QList<int> Percents() const {
        QList<int> percents;
        for (const QString &event : mListener.mEvents)
            percents << event.section(' ', 1, 1).toInt();
        return percents;
    }

    QuadrelUsbDevice mUsb{2};
    QuadrelDriver mDriver{false};
    TapPort mPort;
    FirmwareListener mListener;
};

// 409 scans make 818 block transfers, with the first reset and the last 820.
const QByteArray kScans = "ACTION PROGRAM = DO;\nPROCEDURE DO;\nINTEGER I;\nBOOLEAN D[8] = $A5;\n"
                          "FOR I = 1 TO 409;\nDRSCAN 8, D[7..0];\nNEXT I;\nENDPROC;\n";

}  // namespace

TEST_F(JamHost, ProgressOverTheQuadrelJtagPort) {
    OrvekFirmwareDevice device(OrvekFirmwareMgr::Instance());
    device.SetProgressWindow(0, 100);
    CJam jam(&device, &mDriver);
    ASSERT_TRUE(jam.Run("-aPROGRAM", Write(kScans)));
    EXPECT_EQ(jam.mBlockCount, 820);
    QList<int> expected;
    for (int p = 6; p <= 96; p += 6)
        expected << p;
    EXPECT_EQ(Percents(), expected);

    // The TAP saw exactly what the player drives into a TAP of its own.
    JamTapHost reference;
    EXPECT_EQ(RunJamMain(reference, kScans, {"-aPROGRAM"}), 0);
    EXPECT_EQ(mPort.tap.tmsTrace, reference.tap.tmsTrace);
    EXPECT_EQ(mPort.tap.tdiTrace, reference.tap.tdiTrace);

    // The same object runs the next action; the count starts again.
    mListener.mEvents.clear();
    EXPECT_TRUE(jam.Run("-aPROGRAM", Write(kScans)));
    EXPECT_EQ(Percents(), expected);
}

TEST_F(JamHost, FailedRequestFailsTheRun) {
    for (int failAt : {1, 300, 2000}) {
        SCOPED_TRACE(failAt);
        mPort = TapPort();
        mPort.failAt = failAt;
        CJam jam(nullptr, &mDriver);
        EXPECT_FALSE(jam.Run("-aPROGRAM", Write(kScans)));
        EXPECT_FALSE(jam.mOk);
        EXPECT_EQ(mPort.afterFailure, 0);  // nothing is sent after a failure
        EXPECT_EQ(jam.LastCrcStatus(), 4);
    }
    // A run the player itself fails is false too, with every request answered.
    mPort = TapPort();
    CJam jam(nullptr, &mDriver);
    EXPECT_FALSE(jam.Run("-aVERIFY", Write(kScans)));
    EXPECT_TRUE(jam.mOk);
}

TEST_F(JamHost, ReadsTheIdcodeInBlockAndBitMode) {
    const QByteArray program =
        "ACTION VERIFY = ID;\nPROCEDURE ID;\nBOOLEAN V[32];\nIRSCAN 8, $06;\n"
        "DRSCAN 32, $00000000, CAPTURE V[31..0];\nIF INT(V[31..0]) != INT($020A10DD) THEN EXIT 6;\n"
        "WAIT 20000 USEC;\nENDPROC;\n";
    for (bool block : {true, false}) {
        for (uint32_t idcode : {0x020A10DDu, 0x020A10DEu}) {
            SCOPED_TRACE(testing::Message() << (block ? "block " : "bit ") << std::hex << idcode);
            mPort = TapPort();
            mPort.tap.idcode = idcode;
            CJam jam(nullptr, &mDriver);
            jam.SetBlockIo(block);
            QElapsedTimer timer;
            timer.start();
            EXPECT_EQ(jam.Run("-aVERIFY", Write(program)), idcode == 0x020A10DDu);
            EXPECT_TRUE(jam.mOk);
            if (idcode == 0x020A10DDu) {
                EXPECT_GE(timer.elapsed(), 20);  // the program's wait is honoured
            }
        }
    }
    const std::vector<std::string> log = mUsb.simulator.Log(mUsb.key);
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string &l) { return l.rfind("in 0xf6", 0) == 0; }));
}
