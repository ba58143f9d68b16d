/*
 * Checks the packing of BLE dongle commands and the lookup of message descriptors. A capture
 * function in the global output hook takes the bytes each command would send, and the tests
 * compare them with what Python's struct gives for the same fields. Descriptors found by header
 * are then used to check fixed lengths, handlers and payload sizes. Hook and record are shared by
 * the whole process, so the fixture clears the record and sets the hook before a test and removes
 * the hook after it.
 */
#include "devicecomm/ble/BgApi.h"

#include "base/PythonRunner.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QVector>

namespace {

// The two pieces of the latest send and the number of sends since SetUp. Each send overwrites the
// pieces, so a test must compare them before it issues the next command.
struct Output {
    QByteArray fixed, array;
    int calls = 0;
};
Output sOutput;

void Capture(quint8 len1, const quint8 *data1, quint16 len2, const quint8 *data2) {
    ++sOutput.calls;
    sOutput.fixed = QByteArray(reinterpret_cast<const char *>(data1), len1);
    // Without array data the field is emptied, so that bytes of an earlier command cannot slip
    // into the next comparison of fixed + array.
    sOutput.array = len2 ? QByteArray(reinterpret_cast<const char *>(data2), len2) : QByteArray();
}

class BgApi : public testing::Test {
protected:
    void SetUp() override {
        sOutput = {};
        bglib_output.store(&Capture);
    }
    void TearDown() override { bglib_output.store(nullptr); }
    // What Python's struct packs for the same command.
    static QByteArray PythonPack(const QString &expression) {
        QByteArray out;
        // Python prints hex, which passes through text output unchanged; the trailing newline is
        // trimmed before decoding. EXPECT is needed here because a failing ASSERT cannot return
        // from a function that has a result.
        EXPECT_TRUE(RunPython(QStringLiteral("import struct, sys\nprint((%1).hex())").arg(expression), &out)) << out.constData();
        return QByteArray::fromHex(out.trimmed());
    }
};

TEST_F(BgApi, CommandsPackAsStructDoes) {
    QByteArray data(20, 0);
    for (int i = 0; i < 20; ++i)
        data[i] = char(0xA0 + i);
    ble_cmd_attclient_write_command(3, 0x0125, data.size(), reinterpret_cast<const quint8 *>(data.constData()));
    EXPECT_EQ(sOutput.calls, 1);
    EXPECT_EQ(sOutput.fixed.size(), 8); // header and fixed part in one piece, the bytes in the other
    // The second header byte counts the payload: 1 for the connection, 2 for the handle, 1 for the
    // array length and 20 of data make 24. The '<' means little-endian without padding, so 0x125
    // goes out as 25 01.
    EXPECT_EQ(sOutput.fixed + sOutput.array,
              PythonPack("struct.pack('<BBBBBHB', 0, 24, 4, 6, 3, 0x125, 20) + bytes(range(0xA0, 0xB4))"));

    const quint8 address[6] = {1, 2, 3, 4, 5, 6};
    // The address is of fixed size and belongs to the fixed part: 6 + 1 + 4 * 2 = 15 payload
    // bytes, and no separate array.
    ble_cmd_gap_connect_direct(address, 1, 10, 50, 500, 0);
    EXPECT_EQ(sOutput.fixed, PythonPack("struct.pack('<BBBB6sBHHHH', 0, 15, 6, 3, bytes([1,2,3,4,5,6]), 1, 10, 50, 500, 0)"));
    EXPECT_TRUE(sOutput.array.isEmpty());

    const quint8 primary[2] = {0x00, 0x28};
    ble_cmd_attclient_read_by_group_type(0, 1, 0xFFFF, 2, primary);
    EXPECT_EQ(sOutput.fixed + sOutput.array, PythonPack("struct.pack('<BBBBBHHB2s', 0, 8, 4, 1, 0, 1, 0xFFFF, 2, b'\\x00\\x28')"));

    struct Simple {
        void (*send)();
        const char *python;
    };
    const Simple simple[] = {
        {[] { ble_cmd_gap_end_procedure(); }, "struct.pack('<BBBB', 0, 0, 6, 4)"},
        {[] { ble_cmd_gap_discover(1); }, "struct.pack('<BBBBB', 0, 1, 6, 2, 1)"},
        {[] { ble_cmd_gap_set_scan_parameters(75, 50, 1); }, "struct.pack('<BBBBHHB', 0, 5, 6, 7, 75, 50, 1)"},
        {[] { ble_cmd_gap_set_adv_parameters(50, 50, 7); }, "struct.pack('<BBBBHHB', 0, 5, 6, 8, 50, 50, 7)"},
        {[] { ble_cmd_gap_set_mode(4, 0); }, "struct.pack('<BBBBBB', 0, 2, 6, 1, 4, 0)"},
        {[] { ble_cmd_connection_disconnect(2); }, "struct.pack('<BBBBB', 0, 1, 3, 0, 2)"},
        {[] { ble_cmd_attclient_find_information(1, 0x10, 0x1F); }, "struct.pack('<BBBBBHH', 0, 5, 4, 3, 1, 0x10, 0x1F)"},
        {[] { ble_cmd_attclient_read_by_handle(1, 0x33); }, "struct.pack('<BBBBBH', 0, 3, 4, 4, 1, 0x33)"},
    };
    for (const Simple &s : simple) {
        SCOPED_TRACE(s.python);
        s.send();
        EXPECT_EQ(sOutput.fixed + sOutput.array, PythonPack(QString::fromLatin1(s.python)));
    }
}

TEST_F(BgApi, LongArraysAndMissingHookSendNothing) {
    // One byte more than the one-byte length field can count. The command has to be dropped whole,
    // since 256 would be cut to a length of 0.
    const QByteArray big(256, 'x');
    ble_cmd_attclient_write_command(0, 1, big.size(), reinterpret_cast<const quint8 *>(big.constData()));
    EXPECT_EQ(sOutput.calls, 0);
    bglib_output.store(nullptr);
    ble_cmd_gap_discover(1); // dropped silently
    // Ids just outside the range at either end. With the hook removed nothing can be counted, so
    // what matters is that the calls return.
    ble_send_message(-1);
    ble_send_message(ble_command_count);
    EXPECT_EQ(sOutput.calls, 0);
}

TEST_F(BgApi, MessageLookup) {
    struct Case {
        ble_header header;
        bool found;
        ble_cmd_handler handler;
        int fixed;
    };
    // The first header byte tells events (0x80) from responses (0x00), and the same class and
    // command differ between them: 4.5 is the attribute value event in one and the write response
    // in the other. Some rows sit on either side of a limit, such as 7.20 and 7.21.
    const Case cases[] = {
        {{0x80, 0, 6, 0}, true, &ble_evt_gap_scan_response, 11},
        {{0x80, 0, 3, 4}, true, &ble_evt_connection_disconnected, 3},
        {{0x80, 0, 3, 0}, true, &ble_evt_connection_status, 16},
        {{0x80, 0, 4, 1}, true, &ble_evt_attclient_procedure_completed, 5},
        {{0x80, 0, 4, 5}, true, &ble_evt_attclient_attribute_value, 5},
        {{0x80, 0, 0, 0}, true, &ble_evt_system_boot, 12},
        {{0x00, 0, 4, 4}, true, &ble_rsp_attclient_read_by_handle, 3},
        {{0x00, 0, 4, 5}, true, &ble_rsp_attclient_attribute_write, 3},
        {{0x00, 0, 6, 3}, true, &ble_default, 3},
        {{0x00, 0, 7, 20}, true, &ble_default, 2},
        {{0x00, 0, 7, 21}, false, nullptr, 0},
        {{0x80, 0, 8, 0}, false, nullptr, 0}, // test class has no events
        {{0x80, 0, 9, 0}, true, &ble_default, 4},
        {{0x80, 0, 6, 2}, false, nullptr, 0},
        {{0x00, 0, 10, 0}, false, nullptr, 0},
        {{0x80, 0, 255, 0}, false, nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.header.type_hilen) << " " << int(c.header.cls) << "."
                                        << int(c.header.command));
        const ble_msg *msg = ble_get_msg_hdr(c.header);
        ASSERT_EQ(msg != nullptr, c.found);
        if (!msg)
            continue;
        EXPECT_EQ(msg->hdr.cls, c.header.cls);
        EXPECT_EQ(msg->hdr.command, c.header.command);
        EXPECT_EQ(msg->handler, c.handler);
        EXPECT_EQ(ble_fixed_length(msg), c.fixed);
    }
    // The total over the ten classes catches an event slot added or lost that no row above names.
    int handlers = 0;
    for (int cls = 0; cls < 10; ++cls)
        handlers += ble_class_evt_handlers[cls].maxhandlers;
    EXPECT_EQ(handlers, 35);
}

TEST_F(BgApi, PayloadChecks) {
    const ble_msg *scan = ble_get_msg_hdr({0x80, 0, 6, 0});
    // The last of the 11 fixed bytes is the length of the array that follows. Zero there means an
    // empty array, so 11 bytes are a complete message; with 3 there, 14 are needed.
    QByteArray payload(11, 0);
    EXPECT_TRUE(ble_check_payload(scan, reinterpret_cast<const quint8 *>(payload.constData()), payload.size()));
    EXPECT_FALSE(ble_check_payload(scan, reinterpret_cast<const quint8 *>(payload.constData()), 10)); // short
    payload[10] = 3; // array of three bytes, none there
    EXPECT_FALSE(ble_check_payload(scan, reinterpret_cast<const quint8 *>(payload.constData()), payload.size()));
    payload.append("abc");
    EXPECT_TRUE(ble_check_payload(scan, reinterpret_cast<const quint8 *>(payload.constData()), payload.size()));
    // An unknown header gives a null descriptor, and the check must answer false for it without
    // reading the payload.
    EXPECT_FALSE(ble_check_payload(nullptr, nullptr, 0));
}

} // namespace
