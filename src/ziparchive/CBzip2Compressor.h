/*
 * Declares the bzip2 coder as overrides around one bz_stream, whose pointers and counts the base
 * class's loops reach through SetInput, SetOutput, InputLeft and OutputLeft.
 */
#pragma once

#include "ziparchive/CBaseLibCompressor.h"

#include <bzlib.h>

namespace ZipArchiveLib {

// The bzip2 method (12) through libbz2.
class CBzip2Compressor : public CBaseLibCompressor {
public:
    class COptions : public CBaseLibCompressor::COptions {
    public:
        // SetOptions tests this value before it casts to this class; options of another type are
        // ignored.
        int GetType() const override { return typeBzip2; }
        CZipCompressor::COptions *Clone() const override { return new COptions(*this); }
        bool m_bUseSmallDecompression = false;
    };

    explicit CBzip2Compressor(CZipStorage *storage);

    bool CanProcess(unsigned short method) override { return method == methodBzip2; }
    void InitCompression(int level, CZipFileHeader *file, CZipCryptograph *cryptograph) override;
    void InitDecompression(CZipFileHeader *file, CZipCryptograph *cryptograph) override;
    void Compress(const void *buffer, std::uint32_t size) override;
    std::uint32_t Decompress(void *buffer, std::uint32_t size) override;
    void FinishCompression(bool afterException) override;
    void FinishDecompression(bool afterException) override;
    const CZipCompressor::COptions *GetOptions() const override { return &m_options; }
    void SetOptions(const CZipCompressor::COptions *options) override;
    int ConvertInternalError(int code) const override;

    // libbz2 takes block sizes 1 to 9: level -1 becomes 6, level 0 becomes 1, and 1 to 9 pass
    // unchanged. Other levels pass too, and the init call then fails.
    static int BlockSizeForLevel(int level) { return level == -1 ? 6 : level == 0 ? 1 : level; }

protected:
    // Accepts 0 to 3, the codes of work under way; BZ_STREAM_END is 4, and the step methods handle
    // it before they ask here.
    bool IsCodeErrorOK(int code) const override { return code >= BZ_OK && code <= BZ_FINISH_OK; }
    bool CompressStep(bool finish, std::uint32_t &produced) override;
    bool DecompressStep(std::uint32_t &produced) override;
    void SetInput(const char *data, std::uint32_t size) override;
    std::uint32_t InputLeft() const override { return m_stream.avail_in; }
    void SetOutput(char *data, std::uint32_t size) override;
    std::uint32_t OutputLeft() const override { return m_stream.avail_out; }

private:
    COptions m_options;
    bz_stream m_stream{};
};

} // namespace ZipArchiveLib
