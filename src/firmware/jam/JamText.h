#pragma once

#include <cctype>
#include <string>
#include <vector>

// Small text helpers of the player's statement handlers.
namespace JamText {

// The language's character classes are ASCII: the process locale must not change how a program reads.
inline bool IsDigit(int c) { return c >= '0' && c <= '9'; }
inline bool IsAlpha(int c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool IsAlnum(int c) { return IsAlpha(c) || IsDigit(c); }
inline bool IsXDigit(int c) { return IsDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }
inline bool IsSpace(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline int ToUpper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

inline std::string Trim(const std::string &s) {
    size_t a = 0, b = s.size();
    while (a < b && IsSpace(static_cast<unsigned char>(s[a])))
        ++a;
    while (b > a && IsSpace(static_cast<unsigned char>(s[b - 1])))
        --b;
    return s.substr(a, b - a);
}

inline std::string Upper(std::string s) {
    for (char &c : s)
        c = static_cast<char>(ToUpper(static_cast<unsigned char>(c)));
    return s;
}

// Splits at separators outside parentheses, brackets and quoted strings; items are trimmed.
inline std::vector<std::string> Split(const std::string &s, char separator) {
    std::vector<std::string> items;
    std::string current;
    int depth = 0;
    bool quoted = false;
    for (char c : s) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && (c == '(' || c == '['))
            ++depth;
        else if (!quoted && (c == ')' || c == ']'))
            --depth;
        if (c == separator && depth == 0 && !quoted) {
            items.push_back(Trim(current));
            current.clear();
        } else {
            current += c;
        }
    }
    items.push_back(Trim(current));
    return items;
}

// Whether text starts with word followed by something that cannot continue a name.
inline bool StartsWithWord(const std::string &text, const char *word) {
    size_t n = 0;
    while (word[n]) {
        if (n >= text.size() || text[n] != word[n])
            return false;
        ++n;
    }
    return n == text.size() || !(IsAlnum(static_cast<unsigned char>(text[n])) || text[n] == '_');
}

}  // namespace JamText
