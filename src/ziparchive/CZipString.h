#pragma once

#include <string>

// The library's string: bytes of the program's own strings (UTF-8 here), with the trimming and
// comparisons the archive needs for names.
class CZipString : public std::string {
public:
    using std::string::string;
    CZipString() = default;
    CZipString(const std::string &other) : std::string(other) {}
    CZipString(std::string &&other) : std::string(std::move(other)) {}

    bool IsEmpty() const { return empty(); }
    int GetLength() const { return int(size()); }
    void Empty() { clear(); }

    void TrimLeft(const char *chars);
    void TrimRight(const char *chars);
    void MakeLower();  // in the user's locale

    int Compare(const char *other) const;        // byte-wise
    int CompareNoCase(const char *other) const;  // strcasecmp
    int Collate(const char *other) const;        // strcoll
    int CollateNoCase(const char *other) const;
};

using ZIPSTRINGCOMPARE = int (CZipString::*)(const char *) const;

// Compare (case-sensitive) or CompareNoCase, or with collate Collate or CollateNoCase.
ZIPSTRINGCOMPARE GetCZipStrCompFunc(bool caseSensitive, bool collate = true);

namespace ZipArchiveLib {
bool IsStringAscii(const CZipString &text);
}
