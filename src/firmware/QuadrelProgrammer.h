#pragma once

#include "base/events/ZEvent.h"

#include <QByteArray>

class OrvekBLEDriver;
class OrvekFirmwareFile;
class QuadrelDriver;
class UX930Driver;

// Writes one firmware image into one device, with one writer per kind of target memory: EZ-USB
// RAM, the VYX logger's RAM, ARM and USB-bridge flash, PSoC rows, the Trekkon's flash, the VYX
// logger's staged copies, the Surgetrak's flash, the universal interface's configuration memory
// and the Bluetooth LE modules of wireless sensors. Each writer reports 0 to 100 through Progress
// and ends with a result and, on failure, an error number. Lives on the stack of one upgrade
// step, on the thread that runs it; the drivers are not owned.
class QuadrelProgrammer {
public:
    // The error numbers a failing writer stores (logged as "QuadrelProgrammer error #%d").
    enum Error {
        NoError = 0,
        NoDriver = 2,
        BadSize = 3,
        LoadFailed = 4,  // RAM load, CPU reset, memory write or code start
        NotBlank = 5,
        VerifyFailed = 6,
        EraseFailed = 7, // also a copy that could not start or reported an error
        TimedOut = 8,
        ClearFailed = 9,
        ReadFailed = 10, // also a copy status that could not be read
        WriteFailed = 11,
        StagedReadFailed = 13,
        StagedLoadFailed = 14,
        AllocFailed = 15,
    };

    QuadrelProgrammer() = default;
    QuadrelProgrammer(const QuadrelProgrammer &) = delete;
    QuadrelProgrammer &operator=(const QuadrelProgrammer &) = delete;
    virtual ~QuadrelProgrammer() = default;

    // Copies the file's image and bank mask.
    void SetFirmware(const OrvekFirmwareFile &file);

    bool ClearQuadrelRAM();
    bool WriteFirmwareToAnchorRAM();
    bool WriteFirmwareToVYXRAM();
    bool WriteFirmwareToARMDevice();
    bool WriteFirmwareToUsbBridge();
    bool WriteFirmwareToPSoCDevice();
    bool WriteTrekkonFirmwareToFlash();
    bool WriteTrekkonVYXMSP430Firmware();
    bool WriteFPGAConfigDataToVYX();
    bool WriteTrekkonVYXFirmwareToFlash(bool verify);
    bool WriteSurgetrakFirmwareToFlash();
    bool WriteFirmwareToUX930ConfigEeprom();
    bool WriteFirmwareToBleModule();
    bool WriteFirmwareToBleModuleViaBootloader(bool alternateBoot);

    ZEvent<int, ZNullTypelist> Progress;
    int mLastError = NoError;
    QByteArray mImage;
    int mBankMask = 0;
    QuadrelDriver *mDriver = nullptr;      // not owned
    UX930Driver *mUX930Driver = nullptr;   // not owned
    OrvekBLEDriver *mBleDriver = nullptr;  // not owned

private:
    enum class Staged { PowerManager, Fpga, MainFlash };
    bool Fail(int error);
    // Raises progress, kept within 0 to 100 whatever a formula gives.
    void Report(qint64 percent);
    bool WriteHeaderedFlash(bool bridge);
    bool WriteStaged(Staged kind, bool verify);
    bool ClearRam();
};
