#pragma once

#include <QByteArray>
#include <QString>

class QuadrelDriver;

// Reads the identity of an interface's Bluetooth classic module (firmware version, device address,
// name) from its answers to "INFO" and "SET", writes the settings every module of this kind must
// carry and checks that they took. The module's serial port is reached only through the
// interface's serial FIFO. The user fills the driver and the response buffer (4096 bytes, owned
// by the user) and, before SaveSettings, the wanted name and the pairing settings. One thread.
class BTModuleSettings {
public:
    static constexpr int sResponseSize = 4096;

    bool LoadSettings();
    bool SaveSettings();
    // Copies the rest of the line after the first occurrence of pattern into out (blanks and tabs
    // skipped, at most size-1 characters); null when the pattern does not occur.
    const char *FindLine(const char *pattern, char *out, int size);

    // The pairing PIN and mode rows ("SET BT AUTH ...", "SET BT SSP ...") come from the installed
    // pairing file, never from the code, and are never logged. False for a file that is missing or
    // does not hold exactly such rows; the rows are then cleared and SaveSettings refuses to run.
    bool LoadPairingSettings(const QString &path);
    bool HasPairingSettings() const { return !mAuthRow.isEmpty() && !mSspRow.isEmpty(); }

    QuadrelDriver *mDriver = nullptr; // not owned
    char *mResponse = nullptr;        // sResponseSize bytes, owned by the user
    quint8 mAddress[6] = {};
    char mAddressText[18] = {};
    char mName[32] = {};
    int mVersion[4] = {};

private:
    bool Write(const char *text, int length);
    bool Write(const char *text);

    QByteArray mAuthRow;
    QByteArray mSspRow;
};
