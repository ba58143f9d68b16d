/*
 * These tests drive BTModuleSettings against a simulated Bluetooth module and compare what it
 * parses, sends and reports. Bytes written by the settings code pass through QuadrelDriver to the
 * simulated USB device, whose serial peer answers from the fields of BTModulePeer; a test changes
 * those fields to script the module. Waits are added up in mSlept and debug messages gathered in
 * mMessages, so both can be checked exactly. The bytes sent, the messages and the waits pile up
 * over a test until it clears them, which is why later steps reset them first.
 */
#include "firmware/BTModuleSettings.h"

#include "firmware/BTModulePeer.h"
#include "firmware/OrvekFirmwareWait.h"

#include "devicecomm/quadrel/QuadrelDriver.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

// Collects the debug messages of one test.
QStringList *sMessages = nullptr;
// Qt takes a plain function pointer as message handler, so the target list has to be a file-level
// pointer and not a capture. Text that arrives while no list is set is dropped.
void Collect(QtMsgType, const QMessageLogContext &, const QString &text) {
    if (sMessages)
        *sMessages << text;
}

// Joins the settings object to the simulated module. The settings work on raw pointers to mDriver
// and to the mResponse storage, so the vector must not be resized after SetUp. mSettings is
// declared after both and is therefore destroyed before them.
class BTModuleSettingsTest : public testing::Test {
protected:
    void SetUp() override {
        // The sleeper and the message handler are process-wide and the sleeper captures this
        // fixture, so TearDown has to take both back before the fixture is destroyed.
        OrvekFirmwareWait::SetSleeper([this](int ms) { mSlept += ms; });
        mDriver.SetUsbDriver(mUsb.usb.get());
        mUsb.With([this](QuadrelSimulator::Device &d) { mPeer.Attach(d); });
        mSettings.mDriver = &mDriver;
        mSettings.mResponse = mResponse.data();
        sMessages = &mMessages;
        mPrevious = qInstallMessageHandler(Collect);
    }
    void TearDown() override {
        qInstallMessageHandler(mPrevious);
        sMessages = nullptr;
        OrvekFirmwareWait::SetSleeper({});
    }
    // Replaces the one pairing file on each call. The file is closed when the local QFile goes out
    // of scope, so its content is on disk by the time the caller opens the returned path.
    QString WritePairing(const QByteArray &text) {
        const QString path = mDir.filePath("pairing.txt");
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(text);
        return path;
    }
    // Returns a copy of the bytes sent to the module since serialOut was last cleared.
    QByteArray SerialOut() {
        return mUsb.With([](QuadrelSimulator::Device &d) { return d.serialOut; });
    }

    QuadrelUsbDevice mUsb{13};
    QuadrelDriver mDriver{false};
    BTModulePeer mPeer;
    std::vector<char> mResponse = std::vector<char>(BTModuleSettings::sResponseSize, '\0');
    BTModuleSettings mSettings;
    QTemporaryDir mDir;
    QStringList mMessages;
    QtMessageHandler mPrevious = nullptr;
    int mSlept = 0;
};

} // namespace

TEST_F(BTModuleSettingsTest, LoadSettingsFromTheModulesAnswers) {
    const QByteArray longName(40, 'n');
    struct Case {
        const char *name;
        QByteArray version, address, nameLine;
        bool result;
        QByteArray bytes, text, readName;
        std::array<int, 4> versions;
        const char *message;
    };
    // The expected values also pin down what a failed load leaves behind. "bad hex" keeps the
    // three bytes parsed before "zz" but no address text, while "no version line" leaves all four
    // numbers at the preset 9. A missing build number alone is no failure: "6.1.2" fills three
    // numbers and the fourth stays 9. Names are cut to 31 characters.
    const Case cases[] = {
        {"well formed", "WRAP THOR AI (5.0.1 build 1055)", "00:07:80:aa:bb:cc", "SET BT NAME Lab Module", true,
         QByteArray::fromHex("000780aabbcc"), "00:07:80:aa:bb:cc", "Lab Module", {5, 0, 1, 1055}, nullptr},
        {"dashes", "WRAP THOR AI (5.0.1 build 1055)", "00-07-80-aa-bb-cc", "SET BT NAME Lab Module", false,
         QByteArray::fromHex("000000000000"), "", "Lab Module", {5, 0, 1, 1055},
         "FAILED: Invalid BT Module MAC Address\r\n"},
        {"bad hex", "WRAP THOR AI (5.0.1 build 1055)", "00:07:80:zz:bb:cc", "SET BT NAME Lab Module", false,
         QByteArray::fromHex("000780000000"), "", "Lab Module", {5, 0, 1, 1055},
         "FAILED: Invalid BT Module MAC Address\r\n"},
        {"no version line", "", "00:07:80:aa:bb:cc", "SET BT NAME Lab Module", false,
         QByteArray::fromHex("000780aabbcc"), "", "Lab Module", {9, 9, 9, 9},
         "FAILED: Could not find BT Module version\r\n"},
        {"no build", "WRAP THOR AI (6.1.2)", "00:07:80:aa:bb:cc", "SET BT NAME Lab Module", true,
         QByteArray::fromHex("000780aabbcc"), "00:07:80:aa:bb:cc", "Lab Module", {6, 1, 2, 9}, nullptr},
        {"31 characters", "WRAP THOR AI (5.0.1 build 1055)", "00:07:80:aa:bb:cc",
         "SET BT NAME " + QByteArray(31, 'm'), true, QByteArray::fromHex("000780aabbcc"), "00:07:80:aa:bb:cc",
         QByteArray(31, 'm'), {5, 0, 1, 1055}, nullptr},
        {"40 characters", "WRAP THOR AI (5.0.1 build 1055)", "00:07:80:aa:bb:cc", "SET BT NAME " + longName, true,
         QByteArray::fromHex("000780aabbcc"), "00:07:80:aa:bb:cc", longName.left(31), {5, 0, 1, 1055}, nullptr},
        {"no name", "WRAP THOR AI (5.0.1 build 1055)", "00:07:80:aa:bb:cc", "", false,
         QByteArray::fromHex("000780aabbcc"), "00:07:80:aa:bb:cc", "", {5, 0, 1, 1055},
         "FAILED: Could not find BT Module Name\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        mMessages.clear();
        mPeer.version = c.version;
        mPeer.address = c.address;
        mPeer.settings.clear();
        if (!c.nameLine.isEmpty())
            mPeer.settings.append(qMakePair(QByteArray("SET BT NAME"), c.nameLine));
        // One settings object serves all cases, so old results are wiped, or a value from the case
        // before could pass for a new one. mName is left alone on purpose of the check: "no name"
        // follows a case that filled it, and still expects an empty name.
        memset(mSettings.mAddress, 0, sizeof mSettings.mAddress);
        memset(mSettings.mAddressText, 0, sizeof mSettings.mAddressText);
        for (int &v : mSettings.mVersion)
            v = 9;
        EXPECT_EQ(mSettings.LoadSettings(), c.result);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(mSettings.mAddress), 6).toHex(), c.bytes.toHex());
        EXPECT_EQ(QByteArray(mSettings.mAddressText), c.text);
        EXPECT_EQ(QByteArray(mSettings.mName), c.readName);
        EXPECT_EQ((std::array<int, 4>{mSettings.mVersion[0], mSettings.mVersion[1], mSettings.mVersion[2],
                                      mSettings.mVersion[3]}),
                  c.versions);
        // The list is searched for a whole entry, so the message must match exactly, including its
        // line end.
        if (c.message) {
            EXPECT_TRUE(mMessages.contains(c.message)) << mMessages.join('|').toStdString();
        }
    }
    // Each load ended the module's half-typed line, then asked twice, waiting for each answer.
    EXPECT_TRUE(SerialOut().startsWith("\r\n\r\nINFO\nSET\n"));
    // Eight cases at 1000 ms each; failed loads wait as long as successful ones.
    EXPECT_EQ(mSlept, 8 * 1000);

    // FindLine takes the first occurrence; a pattern ending the text gives an empty line.
    char line[8];
    // The text is put straight into the response buffer that FindLine searches, without asking the
    // module. The blank after the pattern and the carriage return are not part of the result, so
    // "A: one\r\n" gives "one".
    strcpy(mResponse.data(), "A: one\r\nA: two\nEND");
    EXPECT_STREQ(mSettings.FindLine("A:", line, sizeof line), "one");
    EXPECT_STREQ(mSettings.FindLine("END", line, sizeof line), "");
    EXPECT_EQ(mSettings.FindLine("none", line, sizeof line), nullptr);
    EXPECT_STREQ(line, "");
}

// The pairing rows come from the installed file and never reach a log; without them nothing is
// written to the module.
TEST_F(BTModuleSettingsTest, SaveSettingsWithInstalledPairing) {
    // The file mixes a comment line, a CRLF ending and a plain LF ending; all three must be
    // accepted, and only the two SET rows are sent later.
    ASSERT_TRUE(mSettings.LoadPairingSettings(WritePairing("# installed with the program\nSET BT AUTH * 4711\r\nSET BT SSP 3 0\n")));
    ASSERT_TRUE(mSettings.LoadSettings());
    strcpy(mSettings.mName, "ZyronLink Air 43981");
    // Drops what LoadSettings sent, so that the first row of the save stands at the very start of
    // the output.
    mUsb.With([](QuadrelSimulator::Device &d) { d.serialOut.clear(); });
    mSlept = 0;
    EXPECT_TRUE(mSettings.SaveSettings()) << mMessages.join('|').toStdString();
    const QByteArray written = SerialOut();
    // The order matters: the name, the two pairing rows from the file, the fixed rows, and last
    // the command that clears the pairings. Only the start of the output is compared, because the
    // save then asks the module for its settings to check them.
    const QByteArray rows = "SET BT NAME ZyronLink Air 43981\r\n"
                            "SET BT AUTH * 4711\r\n"
                            "SET BT SSP 3 0\r\n"
                            "SET BT CLASS 240408\r\n"
                            "SET CONTROL INIT sdp add 00000000-deca-fade-deca-deafdecacaff Wireless iAP\r\n"
                            "SET CONTROL CD 80 0\r\n"
                            "SET BT PAGEMODE 3 2000 1\r\n"
                            "SET CONTROL ECHO 3\r\n"
                            "SET BT PAIR *\r\n";
    EXPECT_TRUE(written.startsWith(rows)) << written.constData();
    EXPECT_EQ(mPeer.pairingsCleared, 1);
    EXPECT_EQ(QByteArray(mSettings.mName), "ZyronLink Air 43981");
    // That is 2600 ms, of which 1000 ms equals the wait of one load, for reading the settings
    // back.
    EXPECT_EQ(mSlept, 8 * 200 + 2 * 500);
    for (const QString &message : std::as_const(mMessages))
        EXPECT_FALSE(message.contains("4711")) << message.toStdString();

    // A row the module did not take fails the check against its listing, after every row was sent.
    mUsb.With([](QuadrelSimulator::Device &d) {
        d.serialOut.clear();
        // Returning 0 swallows the CLASS row before it reaches the peer; -1 leaves every other
        // request to the simulated device.
        d.hook = [](QuadrelSimulator::Device &, bool in, int request, int, int index, QByteArray &io, int) {
            return !in && request == 0xFB && index == 0x1400 && io.startsWith("SET BT CLASS") ? 0 : -1;
        };
    });
    // The peer still remembers the CLASS row from the first save. Without this reset its listing
    // would contain the row and the check would pass although the row was swallowed.
    mPeer.settings.clear();
    mPeer.settings.append(qMakePair(QByteArray("SET BT NAME"), QByteArray("SET BT NAME Lab Module")));
    mMessages.clear();
    EXPECT_FALSE(mSettings.SaveSettings());
    // The ECHO row comes after the CLASS row, so finding it shows that the save went on past the
    // lost one.
    EXPECT_TRUE(SerialOut().contains("SET CONTROL ECHO 3\r\n"));
    EXPECT_TRUE(mMessages.contains("FAILED: Could not find BT cmd 'SET BT CLASS 240408'\r\n"))
        << mMessages.join('|').toStdString();
    mUsb.With([](QuadrelSimulator::Device &d) { d.hook = nullptr; });

    // A pairing row missing, an extra command smuggled in, or no file at all: nothing is written.
    const QByteArray broken[] = {"SET BT AUTH * 4711\n", "SET BT AUTH * 4711\nSET BT SSP 3 0\nSET BT NAME x\n",
                                 "SET BT AUTH * 47\x01" "11\nSET BT SSP 3 0\n"};
    // The third text has a control byte inside the code. Its literal is split after \x01 because
    // the digits that follow would otherwise be read as part of the hex escape.
    for (const QByteArray &text : broken) {
        SCOPED_TRACE(text.constData());
        EXPECT_FALSE(mSettings.LoadPairingSettings(WritePairing(text)));
    }
    EXPECT_FALSE(mSettings.LoadPairingSettings(mDir.filePath("missing.txt")));
    mUsb.With([](QuadrelSimulator::Device &d) { d.serialOut.clear(); });
    mMessages.clear();
    // Valid pairing rows were loaded at the start of this test, so the refusal shows that a failed
    // load also discards the rows held before.
    EXPECT_FALSE(mSettings.SaveSettings());
    EXPECT_TRUE(SerialOut().isEmpty());
    EXPECT_TRUE(mMessages.contains("FAILED: No pairing settings installed\r\n"));
}
