// The byte reader over damaged device data: every read stays inside its block.

#include "FuzzSupport.h"

#include "base/io/CMemParser.h"

#include <QString>

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    // The first byte picks the order of the reads; the rest is the block, exactly its size, so
    // that a read past it is seen.
    std::vector<unsigned char> block(data + 1, data + size);
    CMemParser parser(block.empty() ? nullptr : block.data(), static_cast<long>(block.size()));
    unsigned pick = data[0];
    char text[8];
    QString string;
    std::vector<char> buffer(16);
    for (int i = 0; i < 256 && parser.mCurrent < parser.mEnd; ++i, pick = pick * 5 + 1) {
        switch (pick % 10) {
        case 0: parser.ReadUINT1(); break;
        case 1: parser.ReadUINT2(); break;
        case 2: parser.ReadUINT4(); break;
        case 3: parser.ReadFixed(); break;
        case 4: parser.ReadFloat(); break;
        case 5: parser.ReadDouble(); break;
        case 6: parser.ReadString(text, sizeof text); break;
        case 7: parser.ReadAsciiString(string); break;
        case 8: parser.ReadUnicodeString(string); break;
        default: parser.ReadBuffer(buffer.data(), static_cast<int>(pick % 17)); break;
        }
        if (parser.mCurrent < parser.mStart || parser.mCurrent > parser.mEnd)
            Fuzz::Fail("the reader left its block");
    }
    return 0;
}
