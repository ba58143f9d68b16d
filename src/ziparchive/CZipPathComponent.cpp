/*
 * Cuts a path into prefix, folder, title and extension, and joins the parts again. Changing one
 * part between the two steps, such as the extension, yields the name of a sibling file.
 */
#include "ziparchive/CZipPathComponent.h"

void CZipPathComponent::SetFullPath(const CZipString &path) {
    static const char kUnc[] = "\\\\?\\unc\\";
    CZipString head = path.substr(0, 8);
    head.MakeLower();
    std::size_t matched = 0;
    while (matched < head.size() && matched < 8 && head[matched] == kUnc[matched])
        ++matched;
    CZipString rest = path;
    m_szPrefix.clear();
    // These lengths are the complete prefixes: "\\server" matches 2 characters, "\\?\C:" matches 4
    // and "\\?\UNC\" all 8, since the comparison ignores case.
    if (matched == 2 || matched == 4 || matched == 8) {
        m_szPrefix = path.substr(0, matched);
        rest = path.substr(matched);
    }
    m_szDrive.clear();
    m_szDirectory.clear();
    m_szFileTitle.clear();
    m_szFileExt.clear();

    CZipString fileName;
    const std::size_t slash = rest.rfind('/');
    if (slash == CZipString::npos) {
        fileName = rest;
    } else {
        m_szDirectory = rest.substr(0, slash);
        fileName = rest.substr(slash + 1);
    }
    // The last dot decides, so "a.tar.gz" gives title "a.tar" and extension "gz".
    const std::size_t dot = fileName.rfind('.');
    if (dot == CZipString::npos) {
        m_szFileTitle = fileName;
    } else {
        m_szFileTitle = fileName.substr(0, dot);
        m_szFileExt = fileName.substr(dot + 1);
    }
}

CZipString CZipPathComponent::GetFileName() const {
    CZipString name = m_szFileTitle;
    if (!m_szFileExt.empty())
        name += "." + m_szFileExt;
    return name;
}

CZipString CZipPathComponent::GetNoDrive() const {
    CZipString path = m_szDirectory;
    const CZipString name = GetFileName();
    // Adding the slash only between two non-empty parts keeps a bare name relative.
    if (!path.empty() && !name.empty())
        path += "/";
    return path + name;
}

CZipString CZipPathComponent::GetFullPath() const {
    return m_szPrefix + m_szDrive + GetNoDrive();
}
