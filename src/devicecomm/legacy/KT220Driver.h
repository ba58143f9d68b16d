#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

class ISerialPort;

// The KT220's serial protocol: one-byte commands with fixed arguments, and the connection that
// loads a patch and then the main firmware into the interface's RAM when only its ROM loader
// runs. No thread, no lock: it runs on its caller's thread, which alone reads the port meanwhile.
// The port is borrowed.
class KT220Driver {
public:
    // Reads the main firmware (data from address 0x200, at most 16 KiB) into data; on failure
    // names the file and its error code. Installed by the layer that knows where firmware lives.
    using FirmwareReader = std::function<bool(QByteArray &data, QString &path, int &error)>;

    static constexpr int PatchImageSize = 128;
    static constexpr int PatchDownloadSize = 118;
    static constexpr int LoadAddress = 0x200;
    static constexpr int RecordSize = 240;

    KT220Driver() = default;
    KT220Driver(const KT220Driver &) = delete;
    KT220Driver &operator=(const KT220Driver &) = delete;

    void SetSerialPort(ISerialPort *port) { mPort = port; }
    ISerialPort *GetSerialPort() const { return mPort; }

    // The patch image the application supplies (128 bytes; anything else clears it), and the
    // reader of the main firmware. Process-wide; set before any connection.
    static void SetPatchImage(const QByteArray &image);
    static QByteArray GetPatchImage();
    static void SetFirmwareReader(FirmwareReader reader);

    bool Connect();
    bool Identify(bool *ramFirmware, bool *notVersion11);
    bool Download(int address, const void *data, int length);
    bool SetInputSelect(int analog, int digital);
    bool SetSamplePeriods(int first, int second, int third, bool flag);
    bool SetTrigger(int channel, bool rising, int level);
    bool SetRMSResolution(int resolution);
    bool StartSampling();
    bool StopSampling();
    bool DoOneShotSample();
    bool ReadData(void *buffer, int size, int *count, int timeoutMs);

    // The checksum that ends a download record and that the interface echoes: the complement of
    // the 8-bit sum of the record's length, address and data bytes.
    static unsigned char RecordChecksum(const unsigned char header[4], const unsigned char *data, int length);

private:
    bool Write(const QByteArray &bytes);
    bool Execute();

    ISerialPort *mPort = nullptr;
};
