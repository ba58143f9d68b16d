// Base64 of damaged text: decoding refuses, leaving its output alone, or gives bytes whose own text
// decodes to them again; and any bytes come back from their own text.

#include "FuzzSupport.h"

#include "base/strings/ZBase64Helper.h"

#include <vector>

namespace {

QByteArray Encode(const QByteArray &bytes) {
    // Four characters go out for each started group of three bytes, and one more holds the closing
    // NUL: 4 bytes need (4 + 2) / 3 * 4 + 1 = 9, none need 1.
    std::vector<char> out((static_cast<std::size_t>(bytes.size()) + 2) / 3 * 4 + 1);
    const unsigned n = ZBase64Helper::Base64Encode(reinterpret_cast<const unsigned char *>(bytes.constData()),
                                                   static_cast<unsigned>(bytes.size()), out.data());
    // The returned count leaves out the NUL, so the NUL must sit at index n. The size test comes
    // first so that out[n] is not read past the vector.
    if (n + 1 > out.size() || out[n] != '\0')
        Fuzz::Fail("encoding overran its room");
    return QByteArray(out.data(), static_cast<int>(n));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    const QByteArray input = Fuzz::Bytes(data, size);
    // The marker lets the refusal branch below tell an untouched output from one that was cleared.
    QByteArray decoded("unchanged");
    if (ZBase64Helper::Base64Decode(input.constData(), static_cast<unsigned>(input.size()), decoded)) {
        const QByteArray again = Encode(decoded);
        QByteArray redecoded;
        // Bytes are compared, not texts, as an accepted input may be spelt differently from what
        // the encoder writes.
        if (!ZBase64Helper::Base64Decode(again.constData(), static_cast<unsigned>(again.size()), redecoded) ||
            redecoded != decoded)
            Fuzz::Fail("decoded bytes do not come back from their own text");
    } else if (decoded != "unchanged") {
        Fuzz::Fail("a refused decode changed its output");
    }
    // This half takes the input as raw bytes, so it runs even when the decoder refused them as
    // text.
    const QByteArray text = Encode(input);
    QByteArray back;
    if (!ZBase64Helper::Base64Decode(text.constData(), static_cast<unsigned>(text.size()), back) || back != input)
        Fuzz::Fail("bytes do not come back from their own text");
    for (char c : input)
        ZBase64Helper::DecodeBase64Character(c);
    return 0;
}
