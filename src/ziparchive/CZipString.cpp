/*
 * Trims, lowers and compares strings, and turns two flags into a pointer to one of the four
 * comparisons, which the caller then applies to a left operand. Lowering and collation follow the
 * process's current C locale, so an order built under one locale may not hold after setlocale
 * changes it. CollateNoCase lowers copies of both operands, so a comparison leaves its strings
 * unchanged.
 */
#include "ziparchive/CZipString.h"

#include <clocale>
#include <cstring>
#include <cwctype>
#include <strings.h>

void CZipString::TrimLeft(const char *chars) {
    // If the string holds nothing but trimmed characters, the search gives npos and erase(0, npos)
    // empties it.
    erase(0, find_first_not_of(chars));
}

void CZipString::TrimRight(const char *chars) {
    const size_type last = find_last_not_of(chars);
    // For "ab//" trimmed of "/", last is 1 and erase(2) leaves "ab"; npos means that everything
    // goes.
    erase(last == npos ? 0 : last + 1);
}

void CZipString::MakeLower() {
    // Multibyte-aware so that UTF-8 names lower their letters and keep the rest of their bytes.
    std::mbstate_t state{};
    const char *src = c_str();
    const size_t wideLength = std::mbsrtowcs(nullptr, &src, 0, &state);
    // Bytes that are invalid in the locale's encoding: only the ASCII letters are lowered, in
    // place.
    if (wideLength == size_t(-1)) {
        for (char &c : *this)
            if (static_cast<unsigned char>(c) < 0x80)
                c = char(std::tolower(static_cast<unsigned char>(c)));
        return;
    }
    std::wstring wide(wideLength, L'\0');
    src = c_str();
    state = std::mbstate_t{};
    std::mbsrtowcs(wide.data(), &src, wideLength, &state);
    for (wchar_t &w : wide)
        w = wchar_t(std::towlower(wint_t(w)));
    const wchar_t *wsrc = wide.c_str();
    state = std::mbstate_t{};
    const size_t length = std::wcsrtombs(nullptr, &wsrc, 0, &state);
    // If a lowered letter has no encoding in the locale, the string stays as it was.
    if (length == size_t(-1))
        return;
    // The length is measured anew because a lowered letter may take a different number of bytes.
    std::string lowered(length, '\0');
    wsrc = wide.c_str();
    state = std::mbstate_t{};
    std::wcsrtombs(lowered.data(), &wsrc, length, &state);
    assign(lowered);
}

int CZipString::Compare(const char *other) const {
    return std::strcmp(c_str(), other);
}

int CZipString::CompareNoCase(const char *other) const {
    return strcasecmp(c_str(), other);
}

int CZipString::Collate(const char *other) const {
    return std::strcoll(c_str(), other);
}

int CZipString::CollateNoCase(const char *other) const {
    const char *locale = std::setlocale(LC_COLLATE, nullptr);
    if (!locale || std::strcmp(locale, "C") == 0 || std::strcmp(locale, "POSIX") == 0)
        return strcasecmp(c_str(), other);
    CZipString left(*this), right(other);
    left.MakeLower();
    right.MakeLower();
    return std::strcoll(left.c_str(), right.c_str());
}

ZIPSTRINGCOMPARE GetCZipStrCompFunc(bool caseSensitive, bool collate) {
    if (collate)
        return caseSensitive ? &CZipString::Collate : &CZipString::CollateNoCase;
    return caseSensitive ? &CZipString::Compare : &CZipString::CompareNoCase;
}

namespace ZipArchiveLib {
bool IsStringAscii(const CZipString &text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}
}
