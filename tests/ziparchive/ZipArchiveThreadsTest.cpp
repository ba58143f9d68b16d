/*
 * Runs two threads at once, each writing twenty encrypted entries into a memory archive of its own
 * and reading them back, so that state the library shares between archives is used concurrently.
 * Each thread reports through one bool.
 */
#include "ziparchive/CZipArchive.h"
#include "ziparchive/CZipMemFile.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

// One thread's work: an AES archive written into memory and read back, entry by entry.
bool WriteAndRead(int seed) {
    CZipMemFile file(1024);
    CZipArchive archive;
    archive.Open(file, ZipOpenMode::zipCreate);
    archive.SetPassword("shared pool");
    archive.SetEncryptionMethod(3);
    std::vector<std::string> contents;
    for (int i = 0; i < 20; ++i) {
        // Sizes run from 100 to 803 bytes (100 + 37 * 19). The seed shifts the letter, so entry 0
        // is all 'b' in one thread and all 'c' in the other.
        contents.push_back(std::string(std::size_t(100 + 37 * i), char('a' + (seed + i) % 26)));
        CZipFileHeader header;
        header.SetFileName(("entry" + std::to_string(i)).c_str());
        if (!archive.OpenNewFile(header))
            return false;
        archive.WriteNewFile(contents.back().data(), std::uint32_t(contents.back().size()));
        archive.CloseNewFile();
    }
    archive.Close();

    archive.Open(file, ZipOpenMode::zipOpenReadOnly);
    archive.SetPassword("shared pool");
    bool same = archive.GetCount() == contents.size();
    for (ZIP_INDEX_TYPE i = 0; same && i < archive.GetCount(); ++i) {
        // Ten spare bytes ask ReadFile for more than the entry holds; it must still return the
        // exact size.
        std::string read(contents[i].size() + 10, '\0');
        same = archive.OpenFile(i) && archive.ReadFile(read.data(), std::uint32_t(read.size())) == contents[i].size()
            && archive.CloseFile() == 1 && read.compare(0, contents[i].size(), contents[i]) == 0;
    }
    archive.Close();
    return same;
}

} // namespace

TEST(ZipArchiveThreads, TwoThreadsWriteAndReadAesArchives) {
    // Each thread writes its own element and both are joined before the checks, so no lock is
    // needed.
    bool results[2] = {false, false};
    std::thread first([&] { results[0] = WriteAndRead(1); });
    std::thread second([&] { results[1] = WriteAndRead(2); });
    first.join();
    second.join();
    EXPECT_TRUE(results[0]);
    EXPECT_TRUE(results[1]);
}
