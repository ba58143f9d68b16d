#pragma once

#include "ziparchive/CZipString.h"

// The parts of a path: a Windows prefix ("\\", "\\?\", "\\?\unc\"), the folder without its final
// separator, the file title and the extension without its dot.
class CZipPathComponent {
public:
    CZipPathComponent() = default;
    explicit CZipPathComponent(const CZipString &path) { SetFullPath(path); }

    void SetFullPath(const CZipString &path);

    CZipString GetFileTitle() const { return m_szFileTitle; }
    CZipString GetFileExt() const { return m_szFileExt; }
    CZipString GetFileName() const;  // title and extension
    CZipString GetFilePath() const { return m_szDirectory; }
    CZipString GetFileDrive() const { return m_szDrive; }
    CZipString GetPrefix() const { return m_szPrefix; }
    CZipString GetNoDrive() const;
    CZipString GetFullPath() const;

    void SetExtension(const CZipString &ext) { m_szFileExt = ext; }
    void SetFileTitle(const CZipString &title) { m_szFileTitle = title; }

    static bool IsSeparator(char c) { return c == '/' || c == '\\'; }

private:
    CZipString m_szPrefix, m_szDrive, m_szDirectory, m_szFileTitle, m_szFileExt;
};
