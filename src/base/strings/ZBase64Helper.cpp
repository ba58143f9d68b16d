/*
 * Turns bytes into Base64 text and back. Encoding runs over full groups of three bytes first and
 * pads only the end of the stream, so two buffers give the same text as one joined buffer.
 * Decoding looks characters up in a table built at compile time, checks each group of four before
 * using it, and hands over its result only once the whole text has passed.
 */
#include "base/strings/ZBase64Helper.h"

#include <QDebug>

#include <array>

const char *const ZBase64Helper::mBase64EncodingCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";

static constexpr std::array<unsigned char, 256> MakeDecodeTable() {
    std::array<unsigned char, 256> table{};
    // Everything starts as invalid, because a zero entry would read as "A"; the alphabet and "="
    // then overwrite their own places.
    for (unsigned char &value : table)
        value = ZBase64Helper::InvalidValue;
    for (int i = 0; i < 26; ++i) {
        table['A' + i] = static_cast<unsigned char>(i);
        table['a' + i] = static_cast<unsigned char>(26 + i);
    }
    for (int i = 0; i < 10; ++i)
        table['0' + i] = static_cast<unsigned char>(52 + i);
    table['+'] = 62;
    table['/'] = 63;
    table['='] = ZBase64Helper::PaddingValue;
    return table;
}

static constexpr std::array<unsigned char, 256> sDecodeTable = MakeDecodeTable();

// Splits 24 bits into four 6-bit indices: bytes 1, 2, 3 give 0, 16, 8, 3, which is "AQID".
static inline char *EncodeGroup(unsigned char b0, unsigned char b1, unsigned char b2, char *out) {
    const char *alphabet = ZBase64Helper::mBase64EncodingCharacters;
    out[0] = alphabet[b0 >> 2];
    out[1] = alphabet[((b0 & 3) << 4) | (b1 >> 4)];
    out[2] = alphabet[((b1 & 15) << 2) | (b2 >> 6)];
    out[3] = alphabet[b2 & 63];
    return out + 4;
}

// The last one or two bytes of the stream, padded to a group of four characters.
static inline char *EncodeTail(const unsigned char *bytes, unsigned int count, char *out) {
    const char *alphabet = ZBase64Helper::mBase64EncodingCharacters;
    const unsigned char b0 = bytes[0];
    const unsigned char b1 = count > 1 ? bytes[1] : 0;
    out[0] = alphabet[b0 >> 2];
    out[1] = alphabet[((b0 & 3) << 4) | (b1 >> 4)];
    out[2] = count > 1 ? alphabet[(b1 & 15) << 2] : '=';
    out[3] = '=';
    return out + 4;
}

// Full groups of the buffer; returns where the output continues. The remainder is the caller's.
static inline char *EncodeFullGroups(const unsigned char *data, unsigned int length, char *out) {
    const unsigned char *end = data + (length - length % 3);
    for (; data != end; data += 3)
        out = EncodeGroup(data[0], data[1], data[2], out);
    return out;
}

unsigned int ZBase64Helper::Base64Encode(const unsigned char *data, unsigned int length, char *out) {
    // A null second buffer is accepted because its length is zero.
    return Base64Encode(data, length, nullptr, 0, out);
}

unsigned int ZBase64Helper::Base64Encode(const unsigned char *data1, unsigned int length1,
                                         const unsigned char *data2, unsigned int length2, char *out) {
    if (!out) {
        qWarning() << "ZBase64Helper::Base64Encode: no output buffer";
        return 0;
    }
    if ((!data1 && length1 > 0) || (!data2 && length2 > 0)) {
        qWarning() << "ZBase64Helper::Base64Encode: no data for" << length1 << "+" << length2 << "bytes";
        *out = '\0';
        return 0;
    }
    char *cursor = EncodeFullGroups(data1, length1, out);

    // A group may take its bytes from the end of the first buffer and the start of the second.
    const unsigned int rest1 = length1 % 3;
    // With 4 bytes in each buffer, one is left over here and takes two from the second buffer,
    // leaving two for the padded tail: 8 bytes become 12 characters. Advancing data2 and length2
    // makes the code below continue after the borrowed bytes.
    if (rest1 > 0) {
        unsigned char joined[3] = {};
        unsigned int count = 0;
        for (unsigned int i = length1 - rest1; i < length1; ++i)
            joined[count++] = data1[i];
        while (count < 3 && length2 > 0) {
            joined[count++] = *data2++;
            --length2;
        }
        if (count == 3)
            cursor = EncodeGroup(joined[0], joined[1], joined[2], cursor);
        else
            cursor = EncodeTail(joined, count, cursor); // the second buffer is used up
    }

    cursor = EncodeFullGroups(data2, length2, cursor);
    const unsigned int rest2 = length2 % 3;
    if (rest2 > 0)
        cursor = EncodeTail(data2 + (length2 - rest2), rest2, cursor);

    *cursor = '\0';
    return static_cast<unsigned int>(cursor - out);
}

int ZBase64Helper::DecodeBase64Character(char c) {
    // The cast matters where char is signed: a character above 127 would otherwise become a
    // negative index.
    return sDecodeTable[static_cast<unsigned char>(c)];
}

bool ZBase64Helper::Base64Decode(const char *text, unsigned int length, QByteArray &out) {
    // An empty text is valid, even as a null pointer, and decodes to an empty array.
    if (length % 4 != 0 || (!text && length > 0)) {
        qWarning() << "ZBase64Helper::Base64Decode: text of" << length << "characters is not Base64";
        return false;
    }
    QByteArray bytes;
    bytes.reserve(int(length / 4 * 3));
    for (unsigned int i = 0; i < length; i += 4) {
        const bool last = i + 4 == length;
        int v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = DecodeBase64Character(text[i + k]);
        // Padding only in the last group, only in its last two places, and "=" never before data.
        const bool valid = v[0] < PaddingValue && v[1] < PaddingValue && v[2] != InvalidValue &&
                           v[3] != InvalidValue && (last || (v[2] < PaddingValue && v[3] < PaddingValue)) &&
                           !(v[2] == PaddingValue && v[3] != PaddingValue);
        if (!valid) {
            qWarning() << "ZBase64Helper::Base64Decode: invalid text at character" << i;
            return false;
        }
        // "AQI=" has the values 0, 16, 8 and 64, giving the bytes 1 and 2 and no third. Unused low
        // bits of the last data character are ignored, so "AQJ=" decodes alike.
        bytes.append(char((v[0] << 2) | (v[1] >> 4)));
        if (v[2] < PaddingValue)
            bytes.append(char(((v[1] & 15) << 4) | (v[2] >> 2)));
        if (v[3] < PaddingValue)
            bytes.append(char(((v[2] & 3) << 6) | v[3]));
    }
    // Assigned only after the last group, which is what leaves out unchanged on failure.
    out = bytes;
    return true;
}
