#pragma once

#include <QByteArray>

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks) of raw buffers; the data sets
// turn stretches of their cached values into text with it and back. Stateless and re-entrant.
class ZBase64Helper {
public:
    ZBase64Helper() = delete;

    // The 64 characters of the alphabet followed by the padding character "=" at position 64.
    static const char *const mBase64EncodingCharacters;

    // What DecodeBase64Character gives for "=" and for a character outside the alphabet.
    static constexpr int PaddingValue = 64;
    static constexpr int InvalidValue = 65;

    // Writes the text and a terminating zero byte to out and returns the characters written, the
    // zero not counted. out needs 4 characters per started group of 3 bytes, plus one.
    static unsigned int Base64Encode(const unsigned char *data, unsigned int length, char *out);
    // The bytes of the first buffer followed by those of the second, encoded as one stream.
    static unsigned int Base64Encode(const unsigned char *data1, unsigned int length1,
                                     const unsigned char *data2, unsigned int length2, char *out);

    // The 6-bit value of an alphabet character, PaddingValue for "=", InvalidValue for any other,
    // so that damaged text is told apart from "A" (which is 0).
    static int DecodeBase64Character(char c);

    // Decodes a padded text (a multiple of 4 characters). Returns false, leaving out unchanged,
    // when the text holds a character outside the alphabet, misplaced padding or a short group.
    static bool Base64Decode(const char *text, unsigned int length, QByteArray &out);
};
