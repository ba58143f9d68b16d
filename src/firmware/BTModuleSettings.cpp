/*
 * Exchanges text commands with the module through the driver's serial FIFO and judges success by
 * searching the module's own answers. Loading gathers the answers to two queries in the shared
 * response buffer and parses version, address and name out of it. Saving sends the name, the
 * pairing rows and the fixed rows, then loads again and looks for them in the fresh answers.
 * Pairing rows have to be loaded before a save, and a save overwrites the response buffer.
 */
#include "firmware/BTModuleSettings.h"

#include "firmware/OrvekFirmwareWait.h"

#include "devicecomm/quadrel/QuadrelDriver.h"

#include <QDebug>
#include <QFile>

#include <cstdio>
#include <cstring>

namespace {

// The rows every module carries besides its name and its pairing rows, in the order written.
const char *const sFixedRows[] = {
    "SET BT CLASS 240408",
    "SET CONTROL INIT sdp add 00000000-deca-fade-deca-deafdecacaff Wireless iAP",
    "SET CONTROL CD 80 0",
    "SET BT PAGEMODE 3 2000 1",
    "SET CONTROL ECHO 3",
};
// Ends in a blank because SaveSettings sends mName directly behind it.
const char sNameRow[] = "SET BT NAME ";
const char sAuthPrefix[] = "SET BT AUTH ";
const char sSspPrefix[] = "SET BT SSP ";

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The second character is read only if the first is a hex digit, so a string ending early is not
// overrun. "3A" gives 3 * 16 + 10 = 58; on failure out keeps its value.
bool ReadHexPair(const char *at, quint8 &out) {
    const int high = HexDigit(at[0]);
    const int low = high < 0 ? -1 : HexDigit(at[1]);
    if (low < 0)
        return false;
    out = quint8(high * 16 + low);
    return true;
}

// A pairing row: the expected command, then printable characters only, so that nothing can
// smuggle a second command onto the line.
bool IsPairingRow(const QByteArray &row, const char *prefix) {
    if (!row.startsWith(prefix) || row.size() <= int(strlen(prefix)) || row.size() > 64)
        return false;
    // Bytes above 0x7E fail whether char is signed or not: as negative values they fall below
    // 0x20.
    for (char c : row)
        if (c < 0x20 || c > 0x7E)
            return false;
    return true;
}

// What a log may say of a pairing row: its command, not its values.
QByteArray PairingCommand(const char *prefix) {
    return QByteArray(prefix).trimmed();
}

} // namespace

bool BTModuleSettings::Write(const char *text, int length) {
    return mDriver && mDriver->WriteSerialFifo(text, length);
}

bool BTModuleSettings::Write(const char *text) {
    return Write(text, int(strlen(text)));
}

const char *BTModuleSettings::FindLine(const char *pattern, char *out, int size) {
    if (!out || size <= 0)
        return nullptr;
    // Emptied before the search, so a missing pattern leaves an empty string rather than old text.
    out[0] = '\0';
    if (!mResponse || !pattern)
        return nullptr;
    const char *found = strstr(mResponse, pattern);
    if (!found)
        return nullptr;
    const char *at = found + strlen(pattern);
    while (*at == ' ' || *at == '\t')
        ++at;
    int n = 0;
    // Stops at the line end, the end of the answers, or one short of size to leave room for the
    // terminator: a 32 byte buffer takes 31 characters.
    while (n < size - 1 && at[n] && at[n] != '\n' && at[n] != '\r') {
        out[n] = at[n];
        ++n;
    }
    out[n] = '\0';
    return out;
}

// Clears mResponse and mName before asking, but a failed load can leave version and address values
// from an earlier one.
bool BTModuleSettings::LoadSettings() {
    if (!mDriver || !mResponse)
        return false;
    // End any half-typed command line in the module.
    Write("\r\n", 2);
    Write("\r\n", 2);
    int received = 0;
    mDriver->ReadSerialFifo(mResponse, sResponseSize, &received);
    // Drops the stale bytes just drained. The zeros also keep the buffer a terminated string on
    // the early returns below, which SaveSettings relies on when it searches after a failed
    // reload.
    memset(mResponse, 0, sResponseSize);
    memset(mName, 0, sizeof mName);

    if (!Write("INFO\n")) {
        qDebug("FAILED: Could not write INFO command\r\n");
        return false;
    }
    OrvekFirmwareWait::Sleep(500);
    int first = 0;
    if (!mDriver->ReadSerialFifo(mResponse, sResponseSize - 1, &first)) {
        qDebug("FAILED: Could not read INFO data\r\n");
        return false;
    }
    first = qBound(0, first, sResponseSize - 1);
    if (!Write("SET\n")) {
        qDebug("FAILED: Could not write SETR command\r\n");
        return false;
    }
    OrvekFirmwareWait::Sleep(500);
    int second = 0;
    // The second answer goes directly behind the first, so one search covers both. With 1000 bytes
    // already in, 3095 are left, and the terminator lands at index 4095 at the latest.
    if (!mDriver->ReadSerialFifo(mResponse + first, sResponseSize - 1 - first, &second)) {
        qDebug("FAILED: Could not read SET data\r\n");
        return false;
    }
    second = qBound(0, second, sResponseSize - 1 - first);
    mResponse[first + second] = '\0';

    // A missing version or address only clears this flag, so the remaining fields are still
    // parsed.
    bool ok = true;
    char line[64];
    if (FindLine("WRAP THOR AI (", line, sizeof line)) {
        // A rest of line such as "1.2.3 build 45" gives 1, 2, 3 and, from behind the word "build",
        // 45.
        sscanf(line, "%d.%d.%d", &mVersion[0], &mVersion[1], &mVersion[2]);
        if (const char *build = strstr(line, "build"))
            sscanf(build + 5, "%d", &mVersion[3]);
    } else {
        qDebug("FAILED: Could not find BT Module version\r\n");
        ok = false;
    }

    if (!FindLine("SET BT BDADDR", line, sizeof line)) {
        qDebug("FAILED: Could not find BT Module MAC Address\r\n");
        ok = false;
    } else {
        bool valid = strlen(line) >= 17 && ReadHexPair(line, mAddress[0]);
        // Pair i starts at 3 * i with its colon just before: the last, i = 5, has the colon at 14
        // and digits at 15 and 16, which is why 17 characters are required.
        for (int i = 1; valid && i < 6; ++i)
            valid = line[3 * i - 1] == ':' && ReadHexPair(line + 3 * i, mAddress[i]);
        if (!valid) {
            qDebug("FAILED: Invalid BT Module MAC Address\r\n");
            ok = false;
        } else if (ok) {
            memcpy(mAddressText, line, 17);
            mAddressText[17] = '\0';
        }
    }

    if (!FindLine("SET BT NAME", mName, sizeof mName)) {
        qDebug("FAILED: Could not find BT Module Name\r\n");
        return false;
    }
    return ok;
}

bool BTModuleSettings::LoadPairingSettings(const QString &path) {
    mAuthRow.clear();
    mSspRow.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Collected in locals, so the members are set only once both rows have passed.
    QByteArray auth, ssp;
    int rows = 0;
    while (!file.atEnd() && rows < 16) {
        const QByteArray row = file.readLine(256).trimmed();
        if (row.isEmpty() || row.startsWith('#'))
            continue;
        ++rows;
        // A second row of the same kind fails both tests and rejects the file, as does any unknown
        // row. Trimming strips the prefix's final blank from a row without a value, so that is
        // rejected too.
        if (row.startsWith(sAuthPrefix) && auth.isEmpty())
            auth = row;
        else if (row.startsWith(sSspPrefix) && ssp.isEmpty())
            ssp = row;
        else
            return false;
    }
    if (!IsPairingRow(auth, sAuthPrefix) || !IsPairingRow(ssp, sSspPrefix))
        return false;
    mAuthRow = auth;
    mSspRow = ssp;
    return true;
}

bool BTModuleSettings::SaveSettings() {
    if (!mDriver || !mResponse)
        return false;
    // Without the installed pairing rows the module would be left open or with a guessable PIN.
    if (!HasPairingSettings()) {
        qDebug("FAILED: No pairing settings installed\r\n");
        return false;
    }
    struct Row {
        QByteArray text;
        QByteArray shown; // what a log may say of it
    };
    QList<Row> rows;
    // The name row has to stay first: the loop below adds mName to row 0 only.
    rows.append(Row{sNameRow, sNameRow});
    rows.append(Row{mAuthRow, PairingCommand(sAuthPrefix)});
    rows.append(Row{mSspRow, PairingCommand(sSspPrefix)});
    for (const char *row : sFixedRows)
        rows.append(Row{row, row});

    // A failed write does not end the loop; the read-back after it decides the result.
    for (int i = 0; i < rows.size(); ++i) {
        bool written = Write(rows.at(i).text.constData(), rows.at(i).text.size());
        if (i == 0 && written)
            written = Write(mName, int(strnlen(mName, sizeof mName - 1)));
        Q_UNUSED(written);
        if (!Write("\r\n", 2))
            qDebug("FAILED: Could not write BT command\r\n");
        OrvekFirmwareWait::Sleep(200);
    }
    if (!Write("SET BT PAIR *") || !Write("\r\n", 2)) {
        qDebug("FAILED: Could not clear pairing table\r\n");
        return false;
    }
    // LoadSettings wipes and refills mName, so the wanted name is kept here for the comparison.
    char name[sizeof mName];
    memcpy(name, mName, sizeof name);
    name[sizeof name - 1] = '\0';
    const bool reloaded = LoadSettings();
    if (!reloaded)
        qDebug("FAILED: Could not reload BT info\r\n");
    if (!strstr(mResponse, name)) {
        qDebug("FAILED: Could not find BT name '%s'\r\n", name);
        return false;
    }
    if (!reloaded)
        return false;
    // The name row is only a prefix here, its value having been looked for above. Failures log the
    // shown text, which keeps pairing values out of the log.
    for (const Row &row : std::as_const(rows)) {
        if (!strstr(mResponse, row.text.constData())) {
            qDebug("FAILED: Could not find BT cmd '%s'\r\n", row.shown.constData());
            return false;
        }
    }
    return true;
}
