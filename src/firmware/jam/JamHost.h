#pragma once
#include "firmware/jam/CJAM.h"

#include <QString>

class OrvekFirmwareDevice;
class QuadrelDriver;

// The player's JTAG I/O through the interface's USB driver, with progress counted in block
// transfers. Once a driver request fails no further request is sent, and the run counts as failed
// whatever the player returns.
class CJamCommon {
public:
    int jam_jtag_io(int tms, int tdi, int readTdo);
    void jam_jtag_block_io(int count, unsigned char *tms, unsigned char *tdi, unsigned char *tdo);

    OrvekFirmwareDevice *mDevice = nullptr;  // receives progress; not owned
    QuadrelDriver *mDriver = nullptr;        // not owned
    int mBlockCount = 0;
    int mExpectedBlocks = 820;
    int mLastPercent = 0;
    bool mOk = true;

protected:
    // The pause after every request; the USB link's logic needs it between requests.
    virtual void Pause();
    virtual ~CJamCommon() = default;
};

// The player over the interface: a firmware device's programming run of a ".jam" file.
class CJam : public CJAM, public CJamCommon {
public:
    CJam(OrvekFirmwareDevice *device, QuadrelDriver *driver);

    // Runs JAMmain with "exe", the action ("-aPROGRAM", "-aVERIFY") and the path; true when the
    // player returned 0 and every driver request went through.
    bool Run(const char *action, const QString &path);
    // Programs up to this size have their CRC checked before they run; the player refuses larger.
    static constexpr qint64 sMaxCheckedProgram = 256LL << 20;

protected:
    int jam_jtag_io(int tms, int tdi, int readTdo) override;
    void jam_jtag_block_io(int count, unsigned char *tms, unsigned char *tdi, unsigned char *tdo) override;
    // Erase and program times of the logic are honoured: the host waits the time a program asks.
    void jam_delay(long microseconds) override;
};
