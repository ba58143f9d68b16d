/*
 * Declares one coder for stored and deflated entries, with a single z_stream that is initialised
 * through zlib only for the deflated ones.
 */
#pragma once

#include "ziparchive/CBaseLibCompressor.h"

#include <zlib.h>

namespace ZipArchiveLib {

// The stored method and raw deflate through zlib.
class CDeflateCompressor : public CBaseLibCompressor {
public:
    class COptions : public CBaseLibCompressor::COptions {
    public:
        int GetType() const override { return typeDeflate; }
        CZipCompressor::COptions *Clone() const override { return new COptions(*this); }
        // Read at each Decompress call. When false, DecompressLib returns 0 once the declared size
        // is delivered, without looking for the end of the stream.
        bool m_bCheckLastBlock = true;  // a deflate stream must end where its entry does
    };

    explicit CDeflateCompressor(CZipStorage *storage);

    bool CanProcess(unsigned short method) override { return method == methodStore || method == methodDeflate; }
    void InitCompression(int level, CZipFileHeader *file, CZipCryptograph *cryptograph) override;
    void InitDecompression(CZipFileHeader *file, CZipCryptograph *cryptograph) override;
    void Compress(const void *buffer, std::uint32_t size) override;
    std::uint32_t Decompress(void *buffer, std::uint32_t size) override;
    void FinishCompression(bool afterException) override;
    void FinishDecompression(bool afterException) override;
    const CZipCompressor::COptions *GetOptions() const override { return &m_options; }
    void SetOptions(const CZipCompressor::COptions *options) override;
    int ConvertInternalError(int code) const override;

protected:
    // The step methods sort out the expected end of stream and a Z_BUF_ERROR without output
    // beforehand; either code counts as an error if it gets this far.
    bool IsCodeErrorOK(int code) const override { return code == Z_OK || code == Z_NEED_DICT; }
    bool CompressStep(bool finish, std::uint32_t &produced) override;
    bool DecompressStep(std::uint32_t &produced) override;
    void SetInput(const char *data, std::uint32_t size) override;
    std::uint32_t InputLeft() const override { return m_stream.avail_in; }
    void SetOutput(char *data, std::uint32_t size) override;
    std::uint32_t OutputLeft() const override { return m_stream.avail_out; }

private:
    bool IsDeflate() const;

    COptions m_options;
    // Starts zeroed; the constructor adds the hooks, and SetOpaque fills in their list before each
    // init call, because zlib allocates during it.
    z_stream m_stream{};
};

} // namespace ZipArchiveLib
