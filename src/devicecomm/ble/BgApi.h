#pragma once

#include <QtGlobal>

#include <atomic>

// The BGAPI message layer of the BLED112 dongle: the framing, a table of every message with its
// header and parameter layout, the packer that sends a command and the lookup of what arrives.
// Names follow the dongle's published API. Every frame is a 4-byte header (bit 7 of byte 0: an
// event; bits 0-2: bits 8-10 of the payload length; byte 1: its low bits; then class and id),
// then the parameters little-endian without padding, a byte array last as a length byte and bytes.

struct ble_header {
    quint8 type_hilen;
    quint8 lolen;
    quint8 cls;
    quint8 command;
};

// Gets the payload of a received message; the caller has checked it against the layout.
using ble_cmd_handler = void (*)(const quint8 *payload, int length);

// Parameter codes, first parameter in the lowest four bits.
namespace BgParam {
enum Enum : quint8 { End = 0, UInt8 = 2, Int8 = 3, UInt16 = 4, Int16 = 5, UInt32 = 6, Int32 = 7, Array = 8, Address = 10 };
}

struct ble_msg {
    ble_header hdr; // the fixed payload length in lolen (and the low bits of type_hilen)
    quint32 params;
    ble_cmd_handler handler;
};

struct ble_class_handler_t {
    const ble_msg *msg;
    quint8 maxhandlers;
};

using bd_addr = quint8[6];

// The 105 commands in published order (sent by index), then the 105 responses, then the 35 events.
extern const ble_msg apis[];
constexpr int ble_command_count = 105;
extern const ble_class_handler_t ble_class_rsp_handlers[10];
extern const ble_class_handler_t ble_class_evt_handlers[10];

// Where commands go: header and fixed part, then the byte array. Null drops every command.
using ble_output_hook = void (*)(quint8 len1, const quint8 *data1, quint16 len2, const quint8 *data2);
extern std::atomic<ble_output_hook> bglib_output;

// Packs the command at index: one argument per parameter (an int for integers, an unsigned for
// 32-bit values, a const quint8 * to 6 bytes for an address), a byte array as its length (int) and
// a const quint8 *. Arrays over 255 bytes are refused.
void ble_send_message(int index, ...);

// The response or event a header names; null for an unknown class or id.
const ble_msg *ble_get_msg_hdr(ble_header hdr);
// The bytes of a message's fixed part (an array counts its length byte).
int ble_fixed_length(const ble_msg *msg);
// Whether a payload holds the message's fixed fields and, when it ends with a byte array, all of it.
bool ble_check_payload(const ble_msg *msg, const quint8 *payload, int length);

// Table indices of the commands the system sends.
namespace BgCommand {
enum Enum {
    ConnectionDisconnect = 33,
    AttClientReadByGroupType = 43,
    AttClientFindInformation = 45,
    AttClientReadByHandle = 46,
    AttClientWriteCommand = 48,
    GapSetMode = 63,
    GapDiscover = 64,
    GapConnectDirect = 65,
    GapEndProcedure = 66,
    GapSetScanParameters = 69,
    GapSetAdvParameters = 70,
    GapSetAdvData = 71,
};
}

// Typed forms of the commands the system sends.
void ble_cmd_connection_disconnect(int connection);
void ble_cmd_attclient_read_by_group_type(int connection, int start, int end, int uuidLength, const quint8 *uuid);
void ble_cmd_attclient_find_information(int connection, int start, int end);
void ble_cmd_attclient_read_by_handle(int connection, int handle);
void ble_cmd_attclient_write_command(int connection, int handle, int length, const quint8 *data);
void ble_cmd_gap_set_mode(int discover, int connect);
void ble_cmd_gap_discover(int mode);
void ble_cmd_gap_connect_direct(const quint8 *address, int addressType, int intervalMin, int intervalMax, int timeout,
                                int latency);
void ble_cmd_gap_end_procedure();
void ble_cmd_gap_set_scan_parameters(int interval, int window, int active);
void ble_cmd_gap_set_adv_parameters(int intervalMin, int intervalMax, int channels);
void ble_cmd_gap_set_adv_data(int scanResponse, int length, const quint8 *data);

// The handlers with an effect; each passes the payload to the dongle scanner's member of that name.
void ble_rsp_attclient_read_by_handle(const quint8 *payload, int length);
void ble_rsp_attclient_attribute_write(const quint8 *payload, int length);
void ble_evt_system_boot(const quint8 *payload, int length);
void ble_evt_connection_status(const quint8 *payload, int length);
void ble_evt_connection_disconnected(const quint8 *payload, int length);
void ble_evt_attclient_procedure_completed(const quint8 *payload, int length);
void ble_evt_attclient_group_found(const quint8 *payload, int length);
void ble_evt_attclient_find_information_found(const quint8 *payload, int length);
void ble_evt_attclient_attribute_value(const quint8 *payload, int length);
void ble_evt_gap_scan_response(const quint8 *payload, int length);
// Every other message.
void ble_default(const quint8 *payload, int length);
