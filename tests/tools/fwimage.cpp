// Prints the image the firmware decoder builds from a file: fwimage FILE START LENGTH FILL > image.bin
// (numbers in C notation). The last error and the bank mask go to the standard error.
#include "firmware/OrvekFirmwareFile.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: fwimage FILE START LENGTH FILL\n");
        return 2;
    }
    OrvekFirmwareFile file;
    const bool ok = file.ReadFirmwareFromFile(QString::fromLocal8Bit(argv[1]), quint32(strtoul(argv[2], nullptr, 0)),
                                              quint32(strtoul(argv[3], nullptr, 0)), int(strtol(argv[4], nullptr, 0)));
    fprintf(stderr, "ok %d, last error %d, bank mask 0x%02x, %d bytes, version 0x%08x\n", ok ? 1 : 0, file.mLastError,
            file.mBankMask, int(file.mImage.size()), file.mVersion);
    if (!ok)
        return 1;
    fwrite(file.mImage.constData(), 1, size_t(file.mImage.size()), stdout);
    return 0;
}
