/*
 * Builds and sends outgoing BGAPI commands, and finds and checks the layout of incoming messages,
 * all driven by one table of message descriptions. Each row packs its parameter types into one
 * number, from which the code derives fixed lengths, the bytes to write and the check on a
 * received payload. Commands go from the ble_cmd_ wrappers through ble_send_message to the output
 * hook. For received messages, ble_get_msg_hdr turns a header into a row, ble_check_payload tests
 * the bytes against it, and the row's handler forwards them to the current BLEDScanner or ignores
 * them. Rows are found by position, so their order matters.
 */
#include "devicecomm/ble/BgApi.h"

#include "devicecomm/ble/BLEDScanner.h"

#include <QDebug>

#include <cstdarg>
#include <cstring>

// While this is null, ble_send_message builds its bytes and then drops them without an error. It
// is atomic so that it can be set or cleared while other threads send.
std::atomic<ble_output_hook> bglib_output{nullptr};

namespace {

// Each code must be non-zero and fit in four bits, because P packs them into nibbles and a zero
// remainder ends every walk over the parameters. Int32 has no short name here because no row uses
// it.
constexpr quint8 U8 = BgParam::UInt8, I8 = BgParam::Int8, U16 = BgParam::UInt16, I16 = BgParam::Int16,
                 U32 = BgParam::UInt32, ARR = BgParam::Array, ADDR = BgParam::Address;

// Ends the recursion below and also describes a message without parameters: the value 0 makes
// every parameter loop stop at once.
constexpr quint32 P() {
    return 0;
}
// The first parameter lands in the lowest nibble, so shifting right by four visits the parameters
// in wire order. P(U8, U16, ARR) becomes U8 | U16 << 4 | ARR << 8. A quint32 holds eight
// parameters at most, and the connection status event uses all eight.
template <typename... Rest> constexpr quint32 P(quint8 first, Rest... rest) {
    return quint32(first) | P(rest...) << 4;
}

// Bytes a parameter takes in the fixed part of a payload. The contents of an array are not
// counted, since their number is known only per message.
constexpr int ParamSize(quint32 code) {
    switch (code) {
    case BgParam::UInt8:
    case BgParam::Int8:
    case BgParam::Array: // its length byte
        return 1;
    case BgParam::UInt16:
    case BgParam::Int16:
        return 2;
    case BgParam::UInt32:
    case BgParam::Int32:
        return 4;
    case BgParam::Address:
        return 6;
    default:
        return 0;
    }
}

// For P(U8, U16, ARR) this gives 1 + 2 + 1 = 4, the last byte being the array's length. The widest
// row, the connection status event, gives 16, so the result fits the header's single low length
// byte.
constexpr int FixedLength(quint32 params) {
    int length = 0;
    for (; params; params >>= 4)
        length += ParamSize(params & 0xF);
    return length;
}

// Starts the header with the length the message has when its array is empty; ble_send_message adds
// the actual array length. Commands get a null handler, as they are sent and not dispatched.
constexpr ble_msg Cmd(quint8 cls, quint8 id, quint32 params, ble_cmd_handler handler = nullptr) {
    return ble_msg{{0x00, quint8(FixedLength(params)), cls, id}, params, handler};
}
// Same header shape as a command, with type byte 0x00, but with a handler that is never null in
// the table: rows that name none get ble_default, which accepts the message and does nothing.
constexpr ble_msg Rsp(quint8 cls, quint8 id, quint32 params, ble_cmd_handler handler = &ble_default) {
    return Cmd(cls, id, params, handler);
}
// The top bit of the first byte marks an event, and ble_get_msg_hdr chooses between the event and
// response tables by it.
constexpr ble_msg Evt(quint8 cls, quint8 id, quint32 params, ble_cmd_handler handler = &ble_default) {
    return ble_msg{{0x80, quint8(FixedLength(params)), cls, id}, params, handler};
}

} // namespace

// clang-format off
const ble_msg apis[] = {
    // Commands. System.
    Cmd(0, 0, P(U8)), Cmd(0, 1, P()), Cmd(0, 2, P()), Cmd(0, 3, P(U16, U8)), Cmd(0, 4, P(U16)), Cmd(0, 5, P()),
    Cmd(0, 6, P()), Cmd(0, 7, P(U32, U8)), Cmd(0, 8, P()), Cmd(0, 9, P(U8, ARR)), Cmd(0, 10, P(ADDR, U8)),
    Cmd(0, 11, P(ADDR, U8)), Cmd(0, 12, P()), Cmd(0, 13, P(U8, U8)), Cmd(0, 14, P(U8, U8, U8)), Cmd(0, 15, P(ARR)),
    Cmd(0, 16, P(ARR)), Cmd(0, 17, P(ARR)),
    // Persistent store and flash.
    Cmd(1, 0, P()), Cmd(1, 1, P()), Cmd(1, 2, P()), Cmd(1, 3, P(U16, ARR)), Cmd(1, 4, P(U16)), Cmd(1, 5, P(U16)),
    Cmd(1, 6, P(U8)), Cmd(1, 7, P(U32, ARR)), Cmd(1, 8, P(U32, U8)),
    // Local attributes.
    Cmd(2, 0, P(U16, U8, ARR)), Cmd(2, 1, P(U16, U16)), Cmd(2, 2, P(U16)), Cmd(2, 3, P(U8, U8, ARR)),
    Cmd(2, 4, P(U8, U8)), Cmd(2, 5, P(U8, U16, ARR)),
    // Connection.
    Cmd(3, 0, P(U8)), Cmd(3, 1, P(U8)), Cmd(3, 2, P(U8, U16, U16, U16, U16)), Cmd(3, 3, P(U8)), Cmd(3, 4, P(U8)),
    Cmd(3, 5, P(U8, ARR)), Cmd(3, 6, P(U8)), Cmd(3, 7, P(U8)), Cmd(3, 8, P(U8, ARR)),
    // Attribute client.
    Cmd(4, 0, P(U8, U16, U16, U16, ARR)), Cmd(4, 1, P(U8, U16, U16, ARR)), Cmd(4, 2, P(U8, U16, U16, ARR)),
    Cmd(4, 3, P(U8, U16, U16)), Cmd(4, 4, P(U8, U16)), Cmd(4, 5, P(U8, U16, ARR)), Cmd(4, 6, P(U8, U16, ARR)),
    Cmd(4, 7, P(U8)), Cmd(4, 8, P(U8, U16)), Cmd(4, 9, P(U8, U16, U16, ARR)), Cmd(4, 10, P(U8, U8)),
    Cmd(4, 11, P(U8, ARR)),
    // Security manager.
    Cmd(5, 0, P(U8, U8)), Cmd(5, 1, P(U8)), Cmd(5, 2, P(U8)), Cmd(5, 3, P(U8, U8, U8)), Cmd(5, 4, P(U8, U32)),
    Cmd(5, 5, P()), Cmd(5, 6, P(ARR)), Cmd(5, 7, P()),
    // Generic access profile.
    Cmd(6, 0, P(U8, U8)), Cmd(6, 1, P(U8, U8)), Cmd(6, 2, P(U8)), Cmd(6, 3, P(ADDR, U8, U16, U16, U16, U16)),
    Cmd(6, 4, P()), Cmd(6, 5, P(U16, U16, U16, U16)), Cmd(6, 6, P(U8, U8, U8)), Cmd(6, 7, P(U16, U16, U8)),
    Cmd(6, 8, P(U16, U16, U8)), Cmd(6, 9, P(U8, ARR)), Cmd(6, 10, P(ADDR, U8)),
    // Hardware.
    Cmd(7, 0, P(U8, U8, U8)), Cmd(7, 1, P(U32, U8, U8)), Cmd(7, 2, P(U8, U8, U8)), Cmd(7, 3, P(U8, U8)),
    Cmd(7, 4, P(U8, U8)), Cmd(7, 5, P(U8, U8, U8)), Cmd(7, 6, P(U8, U8, U8)), Cmd(7, 7, P(U8, U8)),
    Cmd(7, 8, P(U8, U8, U8, U8, U8, U8)), Cmd(7, 9, P(U8, ARR)), Cmd(7, 10, P(U8, U8, U8)), Cmd(7, 11, P(U8, U8, ARR)),
    Cmd(7, 12, P(U8)), Cmd(7, 13, P(U8, U8, U8, U16)), Cmd(7, 14, P(U8, U8)), Cmd(7, 15, P(U8, U8)),
    Cmd(7, 16, P(U8)), Cmd(7, 17, P()), Cmd(7, 18, P(U8)), Cmd(7, 19, P(U8)), Cmd(7, 20, P(U8)),
    // Test.
    Cmd(8, 0, P(U8, U8, U8)), Cmd(8, 1, P(U8)), Cmd(8, 2, P()), Cmd(8, 3, P()), Cmd(8, 4, P()), Cmd(8, 5, P(ARR)),
    Cmd(8, 6, P(U8)),
    // Firmware update.
    Cmd(9, 0, P(U8)), Cmd(9, 1, P(U32)), Cmd(9, 2, P(ARR)), Cmd(9, 3, P()),

    // Responses.
    Rsp(0, 0, P()), Rsp(0, 1, P()), Rsp(0, 2, P(ADDR)), Rsp(0, 3, P(U16)), Rsp(0, 4, P(U16, U8)),
    Rsp(0, 5, P(U8, U8, U8, U8, U8)), Rsp(0, 6, P(U8)), Rsp(0, 7, P(U32, ARR)),
    Rsp(0, 8, P(U16, U16, U16, U16, U16, U8, U8)), Rsp(0, 9, P(U16)), Rsp(0, 10, P(U16)), Rsp(0, 11, P(U16)),
    Rsp(0, 12, P()), Rsp(0, 13, P(U16, ARR)), Rsp(0, 14, P(U16)), Rsp(0, 15, P()), Rsp(0, 16, P(ARR)),
    Rsp(0, 17, P(ARR)),
    Rsp(1, 0, P()), Rsp(1, 1, P()), Rsp(1, 2, P()), Rsp(1, 3, P(U16)), Rsp(1, 4, P(U16, ARR)), Rsp(1, 5, P()),
    Rsp(1, 6, P(U16)), Rsp(1, 7, P(U16)), Rsp(1, 8, P(ARR)),
    Rsp(2, 0, P(U16)), Rsp(2, 1, P(U16, U16, U16, ARR)), Rsp(2, 2, P(U16, U16, ARR)), Rsp(2, 3, P()),
    Rsp(2, 4, P()), Rsp(2, 5, P(U16)),
    Rsp(3, 0, P(U8, U16)), Rsp(3, 1, P(U8, I8)), Rsp(3, 2, P(U8, U16)), Rsp(3, 3, P(U8, U16)),
    Rsp(3, 4, P(U8, ARR)), Rsp(3, 5, P(U8, U16)), Rsp(3, 6, P(U8, U16)), Rsp(3, 7, P(U8)), Rsp(3, 8, P(U8)),
    Rsp(4, 0, P(U8, U16)), Rsp(4, 1, P(U8, U16)), Rsp(4, 2, P(U8, U16)), Rsp(4, 3, P(U8, U16)),
    Rsp(4, 4, P(U8, U16), &ble_rsp_attclient_read_by_handle), Rsp(4, 5, P(U8, U16), &ble_rsp_attclient_attribute_write),
    Rsp(4, 6, P(U8, U16)), Rsp(4, 7, P(U16)), Rsp(4, 8, P(U8, U16)), Rsp(4, 9, P(U8, U16)), Rsp(4, 10, P(U8, U16)),
    Rsp(4, 11, P(U8, U16)),
    Rsp(5, 0, P(U8, U16)), Rsp(5, 1, P()), Rsp(5, 2, P(U16)), Rsp(5, 3, P()), Rsp(5, 4, P(U16)), Rsp(5, 5, P(U8)),
    Rsp(5, 6, P()), Rsp(5, 7, P(U16, U8)),
    Rsp(6, 0, P()), Rsp(6, 1, P(U16)), Rsp(6, 2, P(U16)), Rsp(6, 3, P(U16, U8)), Rsp(6, 4, P(U16)),
    Rsp(6, 5, P(U16, U8)), Rsp(6, 6, P(U16)), Rsp(6, 7, P(U16)), Rsp(6, 8, P(U16)), Rsp(6, 9, P(U16)),
    Rsp(6, 10, P(U16)),
    Rsp(7, 0, P(U16)), Rsp(7, 1, P(U16)), Rsp(7, 2, P(U16)), Rsp(7, 3, P(U16)), Rsp(7, 4, P(U16)), Rsp(7, 5, P(U16)),
    Rsp(7, 6, P(U16)), Rsp(7, 7, P(U16, U8, U8)), Rsp(7, 8, P(U16)), Rsp(7, 9, P(U16, U8, ARR)),
    Rsp(7, 10, P(U16, ARR)), Rsp(7, 11, P(U8)), Rsp(7, 12, P()), Rsp(7, 13, P(U16)), Rsp(7, 14, P(U16)),
    Rsp(7, 15, P(U16)), Rsp(7, 16, P()), Rsp(7, 17, P(U16, U8)), Rsp(7, 18, P(U16)), Rsp(7, 19, P()),
    Rsp(7, 20, P(U16)),
    Rsp(8, 0, P()), Rsp(8, 1, P()), Rsp(8, 2, P(U16)), Rsp(8, 3, P()), Rsp(8, 4, P(ARR)), Rsp(8, 5, P(ARR)),
    Rsp(8, 6, P()),
    Rsp(9, 0, P()), Rsp(9, 1, P(U16)), Rsp(9, 2, P(U16)), Rsp(9, 3, P(U16)),

    // Events.
    Evt(0, 0, P(U16, U16, U16, U16, U16, U8, U8), &ble_evt_system_boot), Evt(0, 1, P(ARR)), Evt(0, 2, P(U8, U8)),
    Evt(0, 3, P(U8, U8)), Evt(0, 4, P(U16, U16)), Evt(0, 5, P()), Evt(0, 6, P(U16)),
    Evt(1, 0, P(U16, ARR)),
    Evt(2, 0, P(U8, U8, U16, U16, ARR)), Evt(2, 1, P(U8, U16, U16, U8)), Evt(2, 2, P(U16, U8)),
    Evt(3, 0, P(U8, U8, ADDR, U8, U16, U16, U16, U8), &ble_evt_connection_status), Evt(3, 1, P(U8, U8, U16, U16)),
    Evt(3, 2, P(U8, ARR)), Evt(3, 3, P(U8, ARR)), Evt(3, 4, P(U8, U16), &ble_evt_connection_disconnected),
    Evt(4, 0, P(U8, U16)), Evt(4, 1, P(U8, U16, U16), &ble_evt_attclient_procedure_completed),
    Evt(4, 2, P(U8, U16, U16, ARR), &ble_evt_attclient_group_found), Evt(4, 3, P(U8, U16, U16, U8, ARR)),
    Evt(4, 4, P(U8, U16, ARR), &ble_evt_attclient_find_information_found),
    Evt(4, 5, P(U8, U16, U8, ARR), &ble_evt_attclient_attribute_value), Evt(4, 6, P(U8, ARR)),
    Evt(5, 0, P(U8, U8, ARR)), Evt(5, 1, P(U8, U16)), Evt(5, 2, P(U8, U32)), Evt(5, 3, P(U8)),
    Evt(5, 4, P(U8, U8, U8, U8)),
    Evt(6, 0, P(I8, U8, ADDR, U8, U8, ARR), &ble_evt_gap_scan_response), Evt(6, 1, P(U8, U8)),
    Evt(7, 0, P(U32, U8, U8, U8)), Evt(7, 1, P(U8)), Evt(7, 2, P(U8, I16)), Evt(7, 3, P(U32, U8)),
    Evt(9, 0, P(U32)),
};
// clang-format on

static_assert(sizeof(apis) / sizeof(apis[0]) == 245, "105 commands, 105 responses and 35 events");

namespace {

// Rows per class in the table above, for classes 0 to 9. They must be changed together with the
// rows: the static_assert checks just the grand total, so a wrong count here would shift every
// later class onto the wrong rows.
constexpr quint8 sRspCounts[10] = {18, 9, 6, 9, 12, 8, 11, 21, 7, 4};
// Class 8 has no events, so its entry has a count of 0 and every lookup in it fails.
constexpr quint8 sEvtCounts[10] = {7, 1, 3, 5, 7, 5, 2, 4, 0, 1};

// Rows that come before a class within its section. For responses of class 4 it is 18 + 9 + 6 + 9
// = 42, for events of class 4 it is 7 + 1 + 3 + 5 = 16.
constexpr int Offset(const quint8 *counts, int cls) {
    int offset = 0;
    for (int i = 0; i < cls; ++i)
        offset += counts[i];
    return offset;
}

// One class entry: a pointer to the first row of the class and the number of rows that may be
// indexed from it.
#define PRISM_BG_CLASS(base, counts, cls) {apis + (base) + Offset(counts, cls), counts[cls]}
#define PRISM_BG_CLASSES(base, counts)                                                                                 \
    {PRISM_BG_CLASS(base, counts, 0), PRISM_BG_CLASS(base, counts, 1), PRISM_BG_CLASS(base, counts, 2),                \
     PRISM_BG_CLASS(base, counts, 3), PRISM_BG_CLASS(base, counts, 4), PRISM_BG_CLASS(base, counts, 5),                \
     PRISM_BG_CLASS(base, counts, 6), PRISM_BG_CLASS(base, counts, 7), PRISM_BG_CLASS(base, counts, 8),                \
     PRISM_BG_CLASS(base, counts, 9)}

// Reads the instance pointer directly instead of calling GetInstance, so a message that arrives
// when no scanner exists does not create one.
BLEDScanner *Scanner() {
    return BLEDScanner::sInstance.load();
}

} // namespace

// Responses start right after the 105 commands. Within a class the rows must stand in order of
// message id without gaps, because the id is used as the index.
const ble_class_handler_t ble_class_rsp_handlers[10] = PRISM_BG_CLASSES(ble_command_count, sRspCounts);
// Events follow the commands and the responses, hence twice the command count: they start at row
// 210.
const ble_class_handler_t ble_class_evt_handlers[10] = PRISM_BG_CLASSES(2 * ble_command_count, sEvtCounts);

// The index is the row's position in the table, so moving a command row changes what an index
// sends. The arguments after it must match the row in order and type, because the compiler cannot
// check them: int for 8 and 16 bit values, unsigned for 32 bits, a pointer to six bytes for an
// address, and an int length followed by a pointer for an array. An index outside the commands is
// ignored.
void ble_send_message(int index, ...) {
    if (index < 0 || index >= ble_command_count)
        return;
    const ble_msg &msg = apis[index];
    // Header plus fixed parameters. The largest command, the direct connect, needs 4 + 15 = 19
    // bytes; a new row must stay within the 64.
    quint8 fixed[4 + 64];
    // Class and command id are final here; the first two bytes are rewritten once the array length
    // is known.
    std::memcpy(fixed, &msg.hdr, 4);
    int at = 4;
    int arrayLength = 0;
    const quint8 *arrayBytes = nullptr;
    va_list args;
    va_start(args, index);
    for (quint32 params = msg.params; params; params >>= 4) {
        switch (params & 0xF) {
        case BgParam::UInt8:
        case BgParam::Int8:
            // Integers narrower than int are promoted when passed through the ellipsis, so they
            // must be read back as int. The cast keeps the low byte, so -1 goes out as 0xFF.
            fixed[at++] = quint8(va_arg(args, int));
            break;
        case BgParam::UInt16:
        case BgParam::Int16: {
            // Low byte first, as in all multi-byte integers here: 0x1234 is written as 34 12.
            const unsigned v = unsigned(va_arg(args, int));
            fixed[at++] = quint8(v);
            fixed[at++] = quint8(v >> 8);
            break;
        }
        case BgParam::UInt32:
        case BgParam::Int32: {
            const unsigned v = va_arg(args, unsigned);
            for (int i = 0; i < 4; ++i)
                fixed[at++] = quint8(v >> (8 * i));
            break;
        }
        case BgParam::Address:
            std::memcpy(fixed + at, va_arg(args, const quint8 *), 6);
            at += 6;
            break;
        case BgParam::Array:
            // Just the length byte joins the fixed part; the contents stay in the caller's memory
            // and go to the hook separately. There is room for one array per message, and it has
            // to be the last parameter so that its bytes follow its length directly.
            arrayLength = va_arg(args, int);
            arrayBytes = va_arg(args, const quint8 *);
            fixed[at++] = quint8(arrayLength);
            break;
        default:
            break;
        }
    }
    va_end(args);
    // The length travels in one byte, so a larger value would be cut off and disagree with the
    // data. The test comes before any output, so a refused command sends nothing at all. An empty
    // array may have a null pointer.
    if (arrayLength < 0 || arrayLength > 255 || (arrayLength > 0 && !arrayBytes)) {
        qWarning() << "ble_send_message: refused an array of" << arrayLength << "bytes";
        return;
    }
    // The row's length already counts the array's length byte. An attribute write of 20 bytes
    // gives 4 + 20 = 24.
    const int payload = msg.hdr.lolen + arrayLength;
    // The payload length has eleven bits: the upper three sit in the low bits of the first byte,
    // the rest in the second. A length of 259 is stored as 1 and 3, and the mask keeps the type
    // bits intact.
    fixed[0] = quint8((msg.hdr.type_hilen & 0xF8) | ((payload >> 8) & 0x07));
    fixed[1] = quint8(payload);
    // Loaded once, so the pointer tested is the one called even if another thread changes the
    // hook. The header bytes live on this stack frame, so the hook must not keep the pointer after
    // it returns.
    if (const ble_output_hook output = bglib_output.load())
        output(quint8(at), fixed, quint16(arrayLength), arrayBytes);
}

// Returns the row for a received header, or null for an unknown class or id. The length in the
// header is not looked at; that is left to ble_check_payload.
const ble_msg *ble_get_msg_hdr(ble_header hdr) {
    if (hdr.cls > 9)
        return nullptr;
    // Commands and responses share type byte 0x00, so a header without the top bit is always
    // looked up as a response. An event header with class 4 and id 5 leads to row 210 + 16 + 5 =
    // 231, the attribute value.
    const ble_class_handler_t &cls = (hdr.type_hilen & 0x80) ? ble_class_evt_handlers[hdr.cls] : ble_class_rsp_handlers[hdr.cls];
    if (hdr.command >= cls.maxhandlers)
        return nullptr;
    return cls.msg + hdr.command;
}

int ble_fixed_length(const ble_msg *msg) {
    return msg ? FixedLength(msg->params) : 0;
}

// Must pass before a handler reads the payload. A payload longer than its layout needs is
// accepted; a null message, or a null payload where fixed bytes are expected, is not.
bool ble_check_payload(const ble_msg *msg, const quint8 *payload, int length) {
    const int fixed = ble_fixed_length(msg);
    if (!msg || length < fixed || (fixed > 0 && !payload))
        return false;
    bool endsWithArray = false;
    // Each pass overwrites the flag, so it ends up describing the last parameter.
    for (quint32 params = msg->params; params; params >>= 4)
        endsWithArray = (params & 0xF) == BgParam::Array;
    // With the array last, its length byte is the final fixed byte. An attribute value has 1 + 2 +
    // 1 + 1 = 5 fixed bytes, so if payload[4] is 20, at least 25 bytes are required.
    return !endsWithArray || fixed + payload[fixed - 1] <= length;
}

void ble_cmd_connection_disconnect(int connection) {
    ble_send_message(BgCommand::ConnectionDisconnect, connection);
}
// The array length goes before its pointer, the order in which ble_send_message reads them.
void ble_cmd_attclient_read_by_group_type(int connection, int start, int end, int uuidLength, const quint8 *uuid) {
    ble_send_message(BgCommand::AttClientReadByGroupType, connection, start, end, uuidLength, uuid);
}
void ble_cmd_attclient_find_information(int connection, int start, int end) {
    ble_send_message(BgCommand::AttClientFindInformation, connection, start, end);
}
void ble_cmd_attclient_read_by_handle(int connection, int handle) {
    ble_send_message(BgCommand::AttClientReadByHandle, connection, handle);
}
// More than 255 bytes are refused with a warning in the log; the caller gets no result to test.
void ble_cmd_attclient_write_command(int connection, int handle, int length, const quint8 *data) {
    ble_send_message(BgCommand::AttClientWriteCommand, connection, handle, length, data);
}
void ble_cmd_gap_set_mode(int discover, int connect) {
    ble_send_message(BgCommand::GapSetMode, discover, connect);
}
void ble_cmd_gap_discover(int mode) {
    ble_send_message(BgCommand::GapDiscover, mode);
}
// Exactly six bytes are copied from the address, so it must not be null. The arguments follow the
// order of the command's row.
void ble_cmd_gap_connect_direct(const quint8 *address, int addressType, int intervalMin, int intervalMax, int timeout,
                                int latency) {
    ble_send_message(BgCommand::GapConnectDirect, address, addressType, intervalMin, intervalMax, timeout, latency);
}
void ble_cmd_gap_end_procedure() {
    ble_send_message(BgCommand::GapEndProcedure);
}
void ble_cmd_gap_set_scan_parameters(int interval, int window, int active) {
    ble_send_message(BgCommand::GapSetScanParameters, interval, window, active);
}
void ble_cmd_gap_set_adv_parameters(int intervalMin, int intervalMax, int channels) {
    ble_send_message(BgCommand::GapSetAdvParameters, intervalMin, intervalMax, channels);
}
void ble_cmd_gap_set_adv_data(int scanResponse, int length, const quint8 *data) {
    ble_send_message(BgCommand::GapSetAdvData, scanResponse, length, data);
}

// Defines the free function that a table row can point to and passes the message to the scanner's
// method of the same name. Without a scanner the message is dropped.
#define PRISM_BG_ROUTE(name)                                                                                           \
    void name(const quint8 *payload, int length) {                                                                     \
        if (BLEDScanner *scanner = Scanner())                                                                          \
            scanner->name(payload, length);                                                                            \
    }
PRISM_BG_ROUTE(ble_rsp_attclient_read_by_handle)
PRISM_BG_ROUTE(ble_rsp_attclient_attribute_write)
PRISM_BG_ROUTE(ble_evt_system_boot)
PRISM_BG_ROUTE(ble_evt_connection_status)
PRISM_BG_ROUTE(ble_evt_connection_disconnected)
PRISM_BG_ROUTE(ble_evt_attclient_procedure_completed)
PRISM_BG_ROUTE(ble_evt_attclient_group_found)
PRISM_BG_ROUTE(ble_evt_attclient_find_information_found)
PRISM_BG_ROUTE(ble_evt_attclient_attribute_value)
PRISM_BG_ROUTE(ble_evt_gap_scan_response)

void ble_default(const quint8 *, int) {}
