#pragma once

#include <cstdint>

// Integer types of the zip format, named once so that sizes, volumes and indexes read the same
// everywhere in the library.
using ZIP_SIZE_TYPE = std::uint64_t;     // sizes and offsets inside an archive
using ZIP_FILE_USIZE = std::uint64_t;    // positions in a file
using ZIP_FILE_SIZE = std::int64_t;      // signed file offsets
using ZIP_VOLUME_TYPE = std::uint32_t;   // volume (disk) numbers
using ZIP_INDEX_TYPE = std::uint64_t;    // entry indexes
constexpr ZIP_INDEX_TYPE ZIP_FILE_INDEX_NOT_FOUND = ~ZIP_INDEX_TYPE(0);
constexpr ZIP_VOLUME_TYPE ZIP_VOLUME_NUMBER_UNSPECIFIED = ~ZIP_VOLUME_TYPE(0);
