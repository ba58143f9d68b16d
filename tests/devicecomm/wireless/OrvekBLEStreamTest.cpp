#include "WirelessDriverFixture.h"

#include "base/PythonRunner.h"
#include "support/PollUntil.h"

#include <gtest/gtest.h>

namespace {

class WirelessStream : public WirelessDriver {
protected:
    void SetUp() override {
        WirelessDriver::SetUp();
        mSensor->mLinkInfo.clear(); // packet sizes 20
        ConnectDriver();
        const quint16 start = 0;
        ASSERT_TRUE(mDriver->StartSampling(&start, 1));
    }
    // Hands a packet of sensor channel 1 to the driver as its notification would.
    void Packet(const QByteArray &hex) {
        const QByteArray bytes = QByteArray::fromHex(hex);
        mDriver->OnRecvData(0x4A000104, bytes.constData(), bytes.size());
    }
    // The acknowledgements of channel 1 since the last call, as hex.
    QString Acks() {
        QStringList acks;
        const auto written = mSensor->Written_();
        for (size_t i = mSeen; i < written.size(); ++i)
            if (written[i].characteristic == 0x4A000105)
                acks << QString::fromLatin1(written[i].bytes.toHex());
        mSeen = written.size();
        return acks.join(' ');
    }
    QByteArray Output(int index = 0, int sampleSize = 1) {
        QByteArray out(4096, '\0');
        int count = 0;
        mDriver->ReadSampleData(index, out.data(), out.size(), sampleSize, count);
        return out.left(count);
    }
    size_t mSeen = 0;
};

TEST_F(WirelessStream, ReceiveWindow) {
    Acks();
    // The first packet after a reset must be 0: 1 is kept and 0 asked for.
    Packet("01aa");
    EXPECT_EQ(Acks(), "0100000001");
    EXPECT_EQ(Output(), "");
    Packet("00bb");
    EXPECT_EQ(Acks(), "0000000001");
    EXPECT_EQ(Output().toHex(), "bbaa");

    // 2, 3, 5: after 5 the host misses 4; 4's resend fills the gap and both are decoded.
    Packet("0201");
    Packet("0302");
    Packet("0504");
    EXPECT_EQ(Acks(), "1000000005");
    Packet("8403");
    EXPECT_EQ(Acks(), "0000000005");
    EXPECT_EQ(Output().toHex(), "01020304");

    // A resend outside a gap and a repeated packet are dropped unanswered; so is a packet behind
    // the window while a gap is open (kept, it would move the window back).
    Packet("8509");
    Packet("0509");
    Packet("0309");
    Packet("0705");
    EXPECT_EQ(Acks(), "4000000007");
    Packet("0509");
    Packet("0409");
    EXPECT_EQ(Acks(), "");
    Packet("8606");
    EXPECT_EQ(Acks(), "0000000007");
    EXPECT_EQ(Output().toHex(), "0605");

    // In order: one acknowledgement every eight packets, through the wrap after 31; a one-byte
    // packet asks for one at once.
    for (int s = 8; s < 42; ++s)
        Packet(QByteArray::number(s & 31, 16).rightJustified(2, '0').append(QByteArray::number(s, 16).rightJustified(2, '0')));
    EXPECT_EQ(Acks(), "000000000f 0000000017 000000001f 0000000007");
    QByteArray expected;
    for (int s = 8; s < 42; ++s)
        expected.append(char(s));
    EXPECT_EQ(Output(), expected);
    Packet("0a");
    EXPECT_EQ(Acks(), "0000000009");
}

TEST_F(WirelessStream, DeliveryAndTriggeredBursts) {
    Packet("00010203040506");
    Packet("0107");
    int count = -1;
    EXPECT_FALSE(mDriver->ReadSampleData(0, nullptr, 100, 0, count)); // sample size 0
    EXPECT_EQ(count, 0);
    ASSERT_TRUE(mDriver->ReadSampleData(0, nullptr, 100, 2, count)); // a query takes nothing
    EXPECT_EQ(count, 6);
    EXPECT_EQ(Output(0, 2).toHex(), "010203040506");
    EXPECT_FALSE(mDriver->ReadSampleData(0, nullptr, 100, 2, count)); // the odd byte stays
    EXPECT_EQ(Output(0, 1).toHex(), "07");
    EXPECT_FALSE(mDriver->ReadSampleData(4, nullptr, 100, 1, count));

    // In trigger mode nothing goes out until the burst has ended; its begin drops what came before.
    ASSERT_TRUE(mDriver->SetTriggerMode(0, 1, 0, 0, 10));
    Packet("02aaaa");
    mSensor->Notify(1, 3, QByteArray::fromHex("8678563412"));
    mSensor->Drain();
    Packet("03bbbb");
    EXPECT_EQ(Output(), "");
    mSensor->Notify(1, 3, QByteArray::fromHex("87"));
    mSensor->Drain();
    EXPECT_EQ(Output().toHex(), "bbbb");
    const quint16 start = 0;
    ASSERT_TRUE(mDriver->StartSampling(&start, 1));
    EXPECT_FALSE(mDriver->IsTriggerMode(0));
}

TEST(WirelessDecoder, Headers) {
    struct Case {
        const char *name;
        int shift;
        const char *stream;
        std::vector<int> samples;
    };
    const Case cases[] = {
        {"RLEZ repeats the previous value", 0, "a3 05", {3, 3, 3, 3, 3, 3}},
        {"RLEZ ignores bit 4", 0, "a3 15", {3, 3, 3, 3, 3, 3}},
        {"Delta3 +0 then -1", 0, "c7", {0, -1}},
        {"Delta5 negative", 0, "b0", {-16}},
        {"Delta13 all ones is -1", 0, "9f ff", {-1}},
        {"Delta21", 0, "7f ff 07", {0xFFFF}},
        {"Delta29 negative", 0, "5f ff ff ff", {-1}},
        {"Delta32 loses the top bits", 0, "21 00 00 00 f8", {1}},
        {"shift 2", 2, "a1", {4}},
    };
    for (const Case &c : cases) {
        OrvekBLESensorInfo info;
        info.mCompressed = true;
        info.mShift = c.shift;
        const QByteArray stream = QByteArray::fromHex(c.stream);
        // One byte at a time: extensions carry over from one packet to the next.
        for (char b : stream)
            info.ProcessData(reinterpret_cast<const quint8 *>(&b), 1);
        QByteArray expected;
        for (int v : c.samples)
            expected.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
        EXPECT_EQ(info.mOutput.toHex(), expected.toHex()) << c.name;
    }
}

// Seeded int16 series compressed by an encoder written in Python from the header table, cut into
// packets at random (extensions split across packets) and streamed by the simulator on four
// channels with shifts 0-3, with and without lost, repeated and reordered packets: each channel
// decodes to the series' bytes, and no acknowledgement names a packet the host was given.
TEST_F(WirelessStream, CompressedStreamAgainstPython) {
    for (int seed : {0, 1, 2}) {
        QByteArray out;
        ASSERT_TRUE(RunPython(QStringLiteral(R"PY(
import random, sys
import numpy as np
seed = int(sys.argv[1])
rng = np.random.default_rng(seed); pr = random.Random(seed)
kinds = set()
def encode(values, shift):
    out = bytearray(); prev = 0; i = 0
    d = [(int(v) - int(p)) >> shift for p, v in zip([0] + list(values[:-1]), values)]
    while i < len(d):
        if d[i] == 0:
            run = 1
            while i + run < len(d) and d[i + run] == 0 and run < 15: run += 1
            out.append(run | (pr.random() < 0.5) << 4); kinds.add('RLEZ'); i += run; continue
        if i + 1 < len(d) and -4 <= d[i] <= 3 and -4 <= d[i + 1] <= 3 and pr.random() < 0.8:
            out.append(0xC0 | (d[i] & 7) << 3 | (d[i + 1] & 7)); kinds.add('Delta3'); i += 2; continue
        wide = [(13, 1, 0x80, 'Delta13'), (21, 2, 0x60, 'Delta21'), (29, 3, 0x40, 'Delta29'), (37, 4, 0x20, 'Delta32')]
        if -16 <= d[i] <= 15 and pr.random() < 0.7:
            out.append(0xA0 | (d[i] & 0x1F)); kinds.add('Delta5'); i += 1; continue
        fits = [w for w in wide if -(1 << (w[0] - 1)) <= d[i] < (1 << (w[0] - 1))]
        bits, ext, head, name = fits[0] if pr.random() < 0.6 else pr.choice(fits)
        v = d[i] & ((1 << min(bits, 32)) - 1)
        out.append(head | (v & 0x1F))
        for k in range(ext):
            b = (v >> (5 + 8 * k)) & 0xFF
            if k == 3: b |= pr.randrange(32) << 3
            out.append(b)
        kinds.add(name); i += 1
    return bytes(out)
for shift in range(4):
    n = 700
    pick = rng.integers(0, 5, n)
    steps = np.select([pick == 0, pick == 1, pick == 2, pick == 3],
                      [0, rng.integers(-4, 4, n), rng.integers(-16, 16, n), rng.integers(-3000, 3000, n)],
                      rng.integers(-32768, 32768, n))
    walk = np.clip(np.cumsum(steps), -32768, 32767)
    walk = np.where(pick == 4, steps, walk)
    values = (walk.astype(np.int64) >> shift << shift).astype(np.int16)
    stream = encode(values, shift)
    packets = []; at = 0
    while at < len(stream):
        size = pr.randint(1, 19); packets.append(stream[at:at + size]); at += size
    count = len(packets)
    faults = seed != 0
    lose = sorted(pr.sample(range(count), count // 12)) if faults else []
    repeat = sorted(pr.sample(range(count), count // 20)) if faults else []
    swap = sorted(pr.sample(range(count - 1), count // 20)) if faults else []
    print(shift, ','.join(p.hex() for p in packets), values.astype('<i2').tobytes().hex(),
          ','.join(map(str, lose)) or '-', ','.join(map(str, repeat)) or '-', ','.join(map(str, swap)) or '-')
assert kinds == {'RLEZ', 'Delta3', 'Delta5', 'Delta13', 'Delta21', 'Delta29', 'Delta32'}, kinds
)PY"),
                              &out, {QString::number(seed)}));
        const QList<QByteArray> lines = out.trimmed().split('\n');
        ASSERT_EQ(lines.size(), 4);
        std::vector<QByteArray> expected;
        const auto numbers = [](const QByteArray &list) {
            std::set<int> set;
            if (list != "-")
                for (const QByteArray &n : list.split(','))
                    set.insert(n.toInt());
            return set;
        };
        for (int index = 0; index < 4; ++index) {
            const QList<QByteArray> fields = lines[index].split(' ');
            ASSERT_EQ(fields.size(), 6);
            std::vector<QByteArray> payloads;
            for (const QByteArray &hex : fields[1].split(','))
                payloads.push_back(QByteArray::fromHex(hex));
            mSensor->LoadStream(index, payloads, {numbers(fields[3]), numbers(fields[4]), numbers(fields[5])});
            ASSERT_TRUE(mDriver->SetCompressionParams(index, true, fields[0].toInt()));
            expected.push_back(QByteArray::fromHex(fields[2]));
        }
        const int faultsBefore = mSensor->AckFaults();
        const quint16 start = 0;
        ASSERT_TRUE(mDriver->StartSampling(&start, 1));
        std::vector<QByteArray> decoded(4);
        EXPECT_TRUE(PollUntil([&] {
            for (int index = 0; index < 4; ++index)
                decoded[size_t(index)] += Output(index, 2);
            return mSensor->StreamsDone();
        })) << seed;
        mSensor->Drain();
        for (int index = 0; index < 4; ++index)
            decoded[size_t(index)] += Output(index, 2);
        for (int index = 0; index < 4; ++index)
            EXPECT_EQ(decoded[size_t(index)].toHex(), expected[size_t(index)].toHex()) << "seed " << seed << " channel " << index;
        EXPECT_EQ(mSensor->AckFaults(), faultsBefore) << seed;
    }
    EXPECT_GT(mSensor->Acks(), 0);
}

// Offsets against Python's (t // 100 - host) & 0x7FF; the result is the largest, not a mean.
TEST_F(WirelessStream, TimeSynchronisation) {
    static double sNow = 1765619135123.6;
    OrvekBLEDriver::SetClock([] { return sNow; });
    const std::vector<quint32> times = {123456789u, 4000000000u, 17u, 2900000001u};
    QStringList args;
    for (quint32 t : times)
        args << QString::number(t);
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"PY(
import math, sys
host = math.floor(1765619135123.6 + 0.5) % 2**32
print(max((int(t) // 100 - host) & 0x7FF for t in sys.argv[1:]))
print(host)
)PY"),
                          &out, args));
    const QList<QByteArray> lines = out.trimmed().split('\n');
    mSensor->SetSyncTimes(times);
    EXPECT_EQ(mDriver->GetTimeOffset(), -1);
    ASSERT_TRUE(mDriver->SyncStartSyncEvents(4, 31000, 0));
    mSensor->Drain();
    EXPECT_EQ(mDriver->GetTimeOffset(), lines[0].toInt());
    EXPECT_EQ(mListener.Events().count("sync"), 1);

    // Offsets 2040 and 5 keep 2040.
    const quint32 host = lines[1].toUInt();
    mSensor->SetSyncTimes({(host + 2040u) % 2048u * 100u + 2048u * 100u * 7u + 99u, (host + 5u) % 2048u * 100u});
    ASSERT_TRUE(mDriver->SyncStartSyncEvents(2, 31000, 0));
    mSensor->Drain();
    EXPECT_EQ(mDriver->GetTimeOffset(), 2040);
    mDriver->OnRecvData(0x4A000003, "\x81\x00\x01", 3); // too short to carry a time: ignored
    EXPECT_EQ(mListener.Events().count("sync"), 2);
    OrvekBLEDriver::SetClock(nullptr);
}

} // namespace
