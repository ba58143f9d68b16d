// Archives from elsewhere (a damaged or hostile ".pr"): every entry is opened and read through the
// compressors and cryptographs; failures must be CZipExceptions, never a read outside the input,
// and no entry may deliver more than it declares.

#include "ziparchive/CZipArchive.h"
#include "ziparchive/CZipException.h"
#include "ziparchive/CZipMemFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    // Exactly the input's bytes on the heap, so that a read past them is seen.
    char *bytes = static_cast<char *>(std::malloc(size ? size : 1));
    if (size)
        std::memcpy(bytes, data, size);
    CZipMemFile file(bytes, size, 0, true);
    CZipArchive archive;
    try {
        archive.Open(file, ZipOpenMode::zipOpenReadOnly);
        archive.SetPassword("fuzz");
        std::vector<char> buffer(4096);
        for (ZIP_INDEX_TYPE i = 0; i < archive.GetCount() && i < 64; ++i) {
            try {
                if (!archive.OpenFile(i))
                    continue;
                const ZIP_SIZE_TYPE declared = archive.GetFileInfo(i)->m_uUncomprSize;
                ZIP_SIZE_TYPE delivered = 0;
                while (const std::uint32_t n = archive.ReadFile(buffer.data(), std::uint32_t(buffer.size()))) {
                    delivered += n;
                    if (delivered > declared) {
                        std::fprintf(stderr, "broken promise: more data than declared\n");
                        std::abort();
                    }
                }
                archive.CloseFile();
            } catch (const CZipException &) {
                archive.CloseFile(nullptr, true);
            }
        }
        archive.Close();
    } catch (const CZipException &) {
        archive.Close(CZipArchive::afAfterException);
    }
    return 0;
}
