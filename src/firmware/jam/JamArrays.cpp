/*
 * Turns the textual forms of JAM arrays into stored values: the initial data of a declaration, and
 * arguments that name or spell out a run of bits. Declaration data goes from ReadDataText to
 * jam_read_array_data, which picks a representation and fills the heap record. Arguments go
 * through ArrayArgument, which sends literals to ConvertLiteral and names to ArrayRange, so
 * callers get one BitRange either way. Both paths share the 6-bit alphabet, jam_uncompress and the
 * layout in which element i is bit i % 32 of word i / 32. Version 2 changes the accepted forms and
 * the element order.
 */
#include "firmware/jam/CJAM.h"

#include "firmware/jam/JamText.h"

#include <cctype>
#include <cstring>

namespace {

// Digits, capitals, small letters, '_' and '@' map in that order to 0..63, so 'A' is 10, 'a' is 36
// and 'z' is 61. Anything else gives -1, which callers must test before they shift or add the
// value.
int SixBit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 36;
    if (c == '_')
        return 62;
    if (c == '@')
        return 63;
    return -1;
}

// 6-bit characters into a stream of bytes, lowest bit first.
bool PackSixBit(const std::string &chars, std::vector<unsigned char> *bytes) {
    // Rounded up to whole bytes: three characters are 18 bits and take (18 + 7) / 8 = 3 bytes. The
    // zero fill matters because the loop only ORs bits in.
    bytes->assign((chars.size() * 6 + 7) / 8, 0);
    unsigned char *out = bytes->data();
    size_t bit = 0;
    for (char c : chars) {
        // A bad character leaves bytes partly filled, so the content counts only when the result
        // is true.
        const int v = SixBit(c);
        if (v < 0)
            return false;
        // Six bits land in at most two bytes; the second exists whenever they reach it.
        const unsigned spread = static_cast<unsigned>(v) << (bit % 8);
        // For the text 12, the '1' puts 1 in bits 0 to 5, the '2' is shifted by 6 to 128, and byte
        // 0 becomes 0x81.
        out[bit / 8] |= static_cast<unsigned char>(spread);
        if (spread > 0xFF)
            out[bit / 8 + 1] |= static_cast<unsigned char>(spread >> 8);
        bit += 6;
    }
    return true;
}

int HexDigit(char c) {
    const int u = JamText::ToUpper(static_cast<unsigned char>(c));
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Element 37 is bit 5 of word 1. Both on and off are written, so the bit's earlier content doesn't
// matter. The caller must keep i within the vector.
void SetBit(std::vector<uint32_t> &words, long i, bool on) {
    const uint32_t mask = 1u << (i % 32);
    if (on)
        words[static_cast<size_t>(i / 32)] |= mask;
    else
        words[static_cast<size_t>(i / 32)] &= ~mask;
}

// Only the space character is dropped; a tab stays and later fails as a bad digit.
std::string WithoutBlanks(const std::string &s) {
    std::string r;
    r.reserve(s.size());
    for (char c : s)
        if (c != ' ')
            r += c;
    return r;
}

}  // namespace

// Unpacks a stream that starts with the output length and then mixes groups of up to three literal
// bytes with copies of earlier output. Returns that length, or -1 when the stream ends early,
// claims more than outSize or copies from an impossible distance. Callers compare the result with
// the length they expect. After -1 the output may be partly written.
long CJAM::jam_uncompress(const unsigned char *in, long inLength, unsigned char *out, long outSize, int version) {
    long byteIndex = 0;
    int bitIndex = 0;
    bool cut = false;
    // Takes bits from the lowest bit of each byte upwards and puts the first one in bit 0 of the
    // result. When the input runs out it returns what it has and sets cut, so a value counts only
    // after cut has been tested.
    auto read = [&](int width) {
        uint32_t v = 0;
        for (int k = 0; k < width; ++k) {
            if (byteIndex >= inLength) {
                cut = true;
                return v;
            }
            v |= static_cast<uint32_t>((in[byteIndex] >> bitIndex) & 1) << k;
            if (++bitIndex == 8) {
                bitIndex = 0;
                ++byteIndex;
            }
        }
        return v;
    };
    if (outSize > 0)
        memset(out, 0, static_cast<size_t>(outSize));
    const uint32_t header = read(16) | (read(16) << 16);
    if (cut || static_cast<long>(header) > outSize)
        return -1;
    const long length = static_cast<long>(header);
    // The window limits how far back a copy reaches and with it the width of the distance field:
    // 8191 needs at most 13 bits, 8192 needs 14.
    const long window = version == 2 ? 8191 : 8192;
    long produced = 0;
    while (produced < length) {
        // A 0 bit starts literals, a 1 bit a copy. If no input is left this read yields 0, and the
        // literal read below then fails on cut.
        if (read(1) == 0) {
            for (int k = 0; k < 3 && produced < length; ++k) {
                const uint32_t byte = read(8);
                if (cut)
                    return -1;
                out[produced++] = static_cast<unsigned char>(byte);
            }
        } else {
            // The distance field is just wide enough for the bytes written so far: after 5 bytes
            // reach is 5, 1 << 3 is the first power above it, and 3 bits are read. At the very
            // start reach is 0 and one bit is still read.
            const long reach = produced < window ? produced : window;
            int width = 0;
            while ((1L << width) <= reach)
                ++width;
            if (width == 0)
                width = 1;
            const long distance = static_cast<long>(read(width));
            const long count = static_cast<long>(read(8));
            if (cut)
                return -1;
            // A copy from before the output's start would read outside it.
            if (count > 0 && (distance == 0 || distance > produced))
                return -1;
            // Bytes are copied singly and forwards because source and target may overlap: distance
            // 1 with count 5 repeats the last byte five times, which a block copy would break. A
            // count of 0 writes nothing but has used up input, so the outer loop still ends.
            for (long k = 0; k < count && produced < length; ++k, ++produced)
                out[produced] = out[produced - distance];
        }
        if (cut)
            return -1;
    }
    return length;
}

// Hands out zeroed words that mScratch owns, so callers set only the 1 bits and must not free the
// pointer. The size is rounded up and one spare word is added: 32 bits give 63 / 32 + 1 = 2 words.
uint32_t *CJAM::NewScratch(long bits) {
    mScratch.emplace_back(static_cast<size_t>((bits + 31) / 32 + 1), 0u);
    return mScratch.back().data();
}

// The data of a declaration, blanks collapsed, from the statement buffer or, when the statement
// was longer than the buffer, from the program text itself.
int CJAM::ReadDataText(const char *statement, std::string *data, bool *fromFile) {
    data->clear();
    *fromFile = false;
    const size_t length = strlen(statement);
    // The buffer serves only when it holds the statement up to its ';'. Its text is taken as it
    // stands: no comments are stripped on this path, and mHeapDataPosition isn't touched.
    if (length > 0 && statement[length - 1] == ';' && !mStatementTruncated) {
        const char *equals = strchr(statement, '=');
        if (!equals)
            return JAMC_SYNTAX_ERROR;
        *data = JamText::Trim(std::string(equals + 1, statement + length - 1));
        return JAMC_SUCCESS;
    }
    *fromFile = true;
    // The rescan starts at the statement's beginning and has to skip comments itself, or an '='
    // inside one would be taken for the start of the data. A comment runs from an apostrophe to
    // the end of its line.
    long i = mStatementStart;
    bool inComment = false;
    for (;; ++i) {
        if (i >= mProgramSize)
            return JAMC_UNEXPECTED_END;
        const char c = mProgram[i];
        if (inComment) {
            inComment = c != '\n';
            continue;
        }
        if (c == '\'')
            inComment = true;
        else if (c == '=')
            break;
    }
    // Starting with blank set drops leading blanks; after that a run of spaces, tabs and line ends
    // becomes one space. A comment adds nothing, and its newline is consumed with it.
    bool blank = true;
    for (++i;; ++i) {
        if (i >= mProgramSize)
            return JAMC_UNEXPECTED_END;
        const char c = mProgram[i];
        if (inComment) {
            inComment = c != '\n';
            continue;
        }
        if (c == '\'') {
            inComment = true;
            continue;
        }
        if (c == ';')
            break;
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (!blank)
                *data += ' ';
            blank = true;
            continue;
        }
        // While the text is empty no data character has been seen, so this records the program
        // offset of the first one.
        if (data->empty())
            mHeapDataPosition = i;
        blank = false;
        *data += c;
    }
    *data = JamText::Trim(*data);
    return JAMC_SUCCESS;
}

// Fills the array of a declaration that carries data. The caller must have set heap->dimension and
// sized integers or bits to match, because elements are written here by index. Integer arrays take
// a comma list; boolean arrays take a list or a marked binary, hexadecimal, run-length or
// compressed form, depending on the version. After an error, elements already written stay.
int CJAM::jam_read_array_data(JAMS_SYMBOL_STRUCT *symbol, JAMS_HEAP_STRUCT *heap, const char *statement) {
    std::string data;
    bool fromFile = false;
    mHeapDataPosition = -1;
    int status = ReadDataText(statement, &data, &fromFile);
    if (status != JAMC_SUCCESS)
        return status;
    if (fromFile)
        heap->position = mHeapDataPosition;
    const long n = heap->dimension;
    const bool stapl = mVersion == 2;
    const bool boolean = symbol->type == JAM_BOOLEAN_ARRAY_INITIALIZED;

    if (!boolean) {
        const std::vector<std::string> items = JamText::Split(data, ',');
        if (static_cast<long>(items.size()) != n || data.empty())
            return JAMC_SYNTAX_ERROR;
        for (long i = 0; i < n; ++i) {
            int64_t v = 0;
            status = EvaluateTyped(items[static_cast<size_t>(i)].c_str(), JAM_INTEGER_EXPR, &v);
            if (status != JAMC_SUCCESS)
                return status;
            // Version 2 lists the highest index first: with n = 3 the items 7,8,9 put 7 in element
            // 2 and 9 in element 0. Otherwise 7 goes to element 0.
            heap->integers[static_cast<size_t>(stapl ? n - 1 - i : i)] = v;
        }
        heap->rep = JAM_REP_LIST;
        return JAMC_SUCCESS;
    }

    JAME_ARRAY_REP rep = JAM_REP_NONE;
    std::string body;
    // Matches three letters in either case, then a blank and at least one more character, so
    // substr(4) below has a body to take.
    auto keyword = [&](const char *word) {
        return data.size() > 4 && strncasecmp(data.c_str(), word, 3) == 0 && data[3] == ' ';
    };
    if (stapl) {
        // Version 2 marks the form with one character and has no list form for booleans: data
        // without #, $ or @ keeps JAM_REP_NONE and ends as a syntax error.
        if (!data.empty() && (data[0] == '#' || data[0] == '$' || data[0] == '@')) {
            rep = data[0] == '#' ? JAM_REP_BIN : data[0] == '$' ? JAM_REP_HEX : JAM_REP_ACA;
            body = WithoutBlanks(data.substr(1));
        }
    } else if (keyword("BIN") || keyword("HEX") || keyword("RLC") || keyword("ACA")) {
        const std::string word = JamText::Upper(data.substr(0, 3));
        rep = word == "BIN" ? JAM_REP_BIN : word == "HEX" ? JAM_REP_HEX : word == "RLC" ? JAM_REP_RLC : JAM_REP_ACA;
        body = WithoutBlanks(data.substr(4));
    } else if (!data.empty() && JamText::IsDigit(static_cast<unsigned char>(data[0]))) {
        rep = JAM_REP_LIST;
    }
    heap->rep = rep;
    std::vector<uint32_t> &bits = heap->bits;
    switch (rep) {
    case JAM_REP_NONE:
        return JAMC_SYNTAX_ERROR;
    case JAM_REP_LIST: {
        const std::vector<std::string> items = JamText::Split(data, ',');
        if (static_cast<long>(items.size()) != n)
            return JAMC_SYNTAX_ERROR;
        for (long i = 0; i < n; ++i) {
            int64_t v = 0;
            JAME_EXPRESSION_TYPE type = JAM_ILLEGAL_EXPR_TYPE;
            // The const_cast only suits the evaluator's signature; it copies the text and writes
            // nothing back.
            status = jam_evaluate_expression(const_cast<char *>(items[static_cast<size_t>(i)].c_str()), &v, &type);
            if (status != JAMC_SUCCESS)
                return status;
            if (v != 0 && v != 1)
                return fromFile ? JAMC_TYPE_MISMATCH : JAMC_SYNTAX_ERROR;
            // The type is checked as well as the value: a plain 1 fits both types, but 2-1 is 1
            // with an integer type and is refused.
            if (type == JAM_INTEGER_EXPR)
                return JAMC_TYPE_MISMATCH;
            SetBit(bits, i, v != 0);
        }
        return JAMC_SUCCESS;
    }
    case JAM_REP_BIN:
        if (static_cast<long>(body.size()) != n)
            return JAMC_SYNTAX_ERROR;
        for (long i = 0; i < n; ++i) {
            const char c = body[static_cast<size_t>(i)];
            if (c != '0' && c != '1')
                return JAMC_SYNTAX_ERROR;
            // With n = 3, version 2 reads #100 as element 2 set, because its last character is
            // element 0. In the keyword form the first character is element 0.
            SetBit(bits, stapl ? n - 1 - i : i, c == '1');
        }
        return JAMC_SUCCESS;
    case JAM_REP_HEX: {
        // One digit holds four elements, so n = 10 needs 3 digits, and the two upper bits of the
        // last one are dropped by the bound in the storing loop.
        const long digits = (n + 3) / 4;
        if (static_cast<long>(body.size()) != digits)
            return JAMC_SYNTAX_ERROR;
        std::vector<int> values(static_cast<size_t>(digits));
        for (long k = 0; k < digits; ++k) {
            values[static_cast<size_t>(k)] = HexDigit(body[static_cast<size_t>(k)]);
            if (values[static_cast<size_t>(k)] < 0)
                return JAMC_SYNTAX_ERROR;
        }
        // Version 2 writes the digit for the highest elements first, so digits change places
        // before they are stored: $A5 with n = 8 becomes 5, A, and the 5 fills elements 0 to 3.
        if (stapl && n >= 8) {
            const long groups = n / 4;
            for (long k = 0; k < groups / 2; ++k)
                std::swap(values[static_cast<size_t>(k)], values[static_cast<size_t>(groups - 1 - k)]);
        }
        // The lowest bit of a digit is its first element: a 1 in digit 0 sets element 0, an 8 sets
        // element 3.
        for (long k = 0; k < digits; ++k)
            for (int b = 0; b < 4 && 4 * k + b < n; ++b)
                SetBit(bits, 4 * k + b, (values[static_cast<size_t>(k)] >> b) & 1);
        return JAMC_SUCCESS;
    }
    case JAM_REP_RLC: {
        long filled = 0;
        size_t p = 0;
        while (filled < n) {
            if (p >= body.size())
                return JAMC_SYNTAX_ERROR;
            const char letter = body[p++];
            int kind, width;
            if (letter >= 'A' && letter <= 'E') {
                kind = 0;
                width = letter - 'A' + 1;
            } else if (letter >= 'I' && letter <= 'M') {
                kind = 1;
                width = letter - 'I' + 1;
            } else if (letter >= 'Q' && letter <= 'U') {
                kind = 2;
                width = letter - 'Q' + 1;
            } else {
                return JAMC_SYNTAX_ERROR;
            }
            // The count is in base 64, high character first: B10 has two count characters and
            // means 1 * 64 + 0 = 64 zeros. Five characters stay below 2^30, so a long holds the
            // count.
            long count = 0;
            for (int k = 0; k < width; ++k) {
                if (p >= body.size())
                    return JAMC_SYNTAX_ERROR;
                const int v = SixBit(body[p++]);
                if (v < 0)
                    return JAMC_SYNTAX_ERROR;
                count = count * 64 + v;
            }
            // Tested before anything is written, since SetBit does no bounds check.
            if (count > n - filled)
                return JAMC_SYNTAX_ERROR;
            if (kind < 2) {
                for (long k = 0; k < count; ++k)
                    SetBit(bits, filled++, kind == 1);
                continue;
            }
            // Literal bits come six to a character, lowest first. A count of 8 takes two
            // characters and uses only two bits of the second.
            for (long k = 0; k < count; k += 6) {
                if (p >= body.size())
                    return JAMC_SYNTAX_ERROR;
                const int v = SixBit(body[p++]);
                if (v < 0)
                    return JAMC_SYNTAX_ERROR;
                for (long b = 0; b < 6 && k + b < count; ++b)
                    SetBit(bits, filled++, (v >> b) & 1);
            }
        }
        // The blocks must fill the array exactly and use up the body; leftover characters are an
        // error.
        return p == body.size() ? JAMC_SUCCESS : JAMC_SYNTAX_ERROR;
    }
    case JAM_REP_ACA: {
        std::vector<unsigned char> packed;
        if (!PackSixBit(body, &packed))
            return JAMC_SYNTAX_ERROR;
        // The stream must unpack to exactly this many bytes; a header with any other length fails
        // the comparison below.
        const long bytes = (n + 7) / 8;
        if (fromFile && static_cast<long>(packed.size()) > bytes)
            return JAMC_INTERNAL_ERROR;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // The words' bytes are the elements in order: decompress straight into the array.
        auto *target = reinterpret_cast<unsigned char *>(bits.data());
        if (jam_uncompress(packed.data(), static_cast<long>(packed.size()), target, bytes, mVersion) != bytes)
            return JAMC_SYNTAX_ERROR;
        // Bits above the last element are cleared: n = 10 gives 2 bytes and a mask of 3, which
        // keeps elements 8 and 9.
        if (n % 8)
            target[bytes - 1] &= static_cast<unsigned char>((1u << (n % 8)) - 1);
#else
        std::vector<unsigned char> out(static_cast<size_t>(bytes) + 1);
        if (jam_uncompress(packed.data(), static_cast<long>(packed.size()), out.data(), bytes, mVersion) != bytes)
            return JAMC_SYNTAX_ERROR;
        if (n % 8)
            out[static_cast<size_t>(bytes - 1)] &= static_cast<unsigned char>((1u << (n % 8)) - 1);
        // Building each word from its lowest byte up gives the same element layout on a machine
        // with another byte order. The OR relies on the words being zero beforehand.
        for (long k = 0; k < bytes; ++k)
            bits[static_cast<size_t>(k / 4)] |= static_cast<uint32_t>(out[static_cast<size_t>(k)]) << (8 * (k % 4));
#endif
        return JAMC_SUCCESS;
    }
    }
    return JAMC_SYNTAX_ERROR;
}

// Builds scratch words for an array written out in the argument itself. Text with #, $ or a bare
// leading hexadecimal digit goes digit by digit; anything else is taken as compressed. Only words,
// start and count are set, so the caller must have reset the range.
int CJAM::ConvertLiteral(char *text, BitRange *range) {
    const char kind = text[0];
    std::string body = WithoutBlanks(text + 1);
    if (kind == '#' || kind == '$' || JamText::IsXDigit(static_cast<unsigned char>(kind))) {
        // Without a mark the first character is itself a digit, so the body is rebuilt to include
        // it.
        if (kind != '#' && kind != '$')
            body = WithoutBlanks(text);
        const int perDigit = kind == '#' ? 1 : 4;
        // The width follows from the number of digits, not from the value: $0F is 8 bits.
        const long count = static_cast<long>(body.size()) * perDigit;
        if (count == 0)
            return JAMC_SYNTAX_ERROR;
        uint32_t *words = NewScratch(count);
        long bit = 0;
        // Walking back from the last digit puts it in the lowest bits: $1A stores A in bits 0 to 3
        // and 1 in bit 4, so word 0 is 0x1A.
        for (auto it = body.rbegin(); it != body.rend(); ++it) {
            const int v = kind == '#' ? (*it == '0' ? 0 : *it == '1' ? 1 : -1) : HexDigit(*it);
            if (v < 0)
                return JAMC_SYNTAX_ERROR;
            for (int b = 0; b < perDigit; ++b, ++bit)
                if ((v >> b) & 1)
                    words[bit / 32] |= 1u << (bit % 32);
        }
        range->words = words;
        range->start = 0;
        range->count = count;
        return JAMC_SUCCESS;
    }
    // Compressed: a 32-bit length, then the packed stream.
    std::vector<unsigned char> packed;
    if (!PackSixBit(body, &packed) || packed.size() < 4)
        return JAMC_SYNTAX_ERROR;
    // Read here only to size the output; the whole stream, these four bytes included, still goes
    // to jam_uncompress, which reads the header itself.
    const long length = static_cast<long>(packed[0] | (packed[1] << 8) | (packed[2] << 16) |
                                          (static_cast<uint32_t>(packed[3]) << 24));
    // No stream expands more than about 200 times; a longer claim is damage, not data.
    if (length <= 0 || length > static_cast<long>(packed.size()) * 256)
        return JAMC_SYNTAX_ERROR;
    std::vector<unsigned char> out(static_cast<size_t>(length));
    if (jam_uncompress(packed.data(), static_cast<long>(packed.size()), out.data(), length, mVersion) != length)
        return JAMC_SYNTAX_ERROR;
    uint32_t *words = NewScratch(length * 8);
    for (long i = 0; i < length; ++i)
        words[i / 4] |= static_cast<uint32_t>(out[static_cast<size_t>(i)]) << (8 * (i % 4));
    range->words = words;
    range->start = 0;
    range->count = length * 8;
    return JAMC_SUCCESS;
}

// Without a plan the text is parsed again on each call.
int CJAM::jam_get_array_argument(char *argument, BitRange *range) { return ArrayArgument(argument, range, nullptr); }

// Resolves one array argument to a range. Given a plan, the first suitable call stores the split
// text in it; later calls skip the parsing and don't look at argument, so a plan must stay with
// one unchanged text.
int CJAM::ArrayArgument(const char *argument, BitRange *range, ArrayPlan *plan) {
    if (plan && plan->ready)
        return ArrayRange(*plan, range);
    *range = BitRange();
    std::string text = JamText::Trim(argument);
    if (text.empty())
        return JAMC_SYNTAX_ERROR;
    const bool stapl = mVersion == 2;
    const char first = text[0];
    if (stapl && (first == '#' || first == '$' || first == '@'))
        return ConvertLiteral(&text[0], range);
    if (!stapl && JamText::IsDigit(static_cast<unsigned char>(first)))
        return ConvertLiteral(&text[0], range);
    // BOOL(x) passes a number as 32 bits, so -1 gives 32 ones. Testing for the parenthesis lets an
    // array whose name merely starts with BOOL go on as a name.
    if (stapl && text.compare(0, 4, "BOOL") == 0 && JamText::Trim(text.substr(4)).compare(0, 1, "(") == 0) {
        int64_t v = 0;
        const int status = EvaluateTyped(text.c_str() + 4, JAM_INTEGER_EXPR, &v);
        if (status != JAMC_SUCCESS)
            return status;
        uint32_t *words = NewScratch(32);
        words[0] = static_cast<uint32_t>(static_cast<uint64_t>(v) & 0xFFFFFFFFu);
        range->words = words;
        range->count = 32;
        return JAMC_SUCCESS;
    }
    // The first '[' is paired with the last ']' so that a bound may itself index an array, as in
    // a[b[0]..7].
    const size_t open = text.find('[');
    const size_t close = text.rfind(']');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return JAMC_SYNTAX_ERROR;
    if (!JamText::Trim(text.substr(close + 1)).empty())
        return JAMC_SYNTAX_ERROR;
    ArrayPlan parsed;
    parsed.name = JamText::Trim(text.substr(0, open));
    const std::string inside = JamText::Trim(text.substr(open + 1, close - open - 1));
    parsed.whole = inside.empty();
    const size_t dots = inside.find("..");
    parsed.dots = dots != std::string::npos;
    if (parsed.dots) {
        parsed.from = inside.substr(0, dots);
        parsed.to = inside.substr(dots + 2);
    }
    parsed.ready = true;
    // Only the text is kept: what it names and the values of its bounds are looked up each time.
    // A text that a literal form could take is parsed again each time: the language decides that.
    const bool name = JamText::IsAlpha(static_cast<unsigned char>(first)) || first == '_';
    if (plan && name && text.compare(0, 4, "BOOL") != 0) {
        *plan = std::move(parsed);
        return ArrayRange(*plan, range);
    }
    return ArrayRange(parsed, range);
}

// Looks up the name and evaluates the bounds on each call, so a kept plan follows changes of
// variables. range->words points at the array's own storage, not at a copy, and holds only while
// that storage isn't resized.
int CJAM::ArrayRange(const ArrayPlan &plan, BitRange *range) {
    *range = BitRange();
    JAMS_SYMBOL_STRUCT *symbol = nullptr;
    int status = jam_get_symbol_record(plan.name.c_str(), &symbol);
    if (status != JAMC_SUCCESS)
        return status;
    if (symbol->type != JAM_BOOLEAN_ARRAY_WRITABLE && symbol->type != JAM_BOOLEAN_ARRAY_INITIALIZED)
        return JAMC_TYPE_MISMATCH;
    const long dimension = symbol->heap->dimension;
    range->symbol = symbol;
    range->words = symbol->heap->bits.data();
    if (plan.whole) {
        // Empty brackets mean the whole array and are accepted only in version 2.
        if (mVersion != 2)
            return JAMC_SYNTAX_ERROR;
        range->start = 0;
        range->count = dimension;
        return dimension > 0 ? JAMC_SUCCESS : JAMC_BOUNDS_ERROR;
    }
    if (!plan.dots)
        return JAMC_SYNTAX_ERROR;
    int64_t a = 0, b = 0;
    status = EvaluateTyped(plan.from.c_str(), JAM_INTEGER_EXPR, &a);
    if (status == JAMC_SUCCESS)
        status = EvaluateTyped(plan.to.c_str(), JAM_INTEGER_EXPR, &b);
    if (status != JAMC_SUCCESS)
        return status;
    if (a < 0 || b < 0 || a >= dimension || b >= dimension)
        return JAMC_BOUNDS_ERROR;
    // Bounds may come in either order, and the order isn't kept: 7..3 and 3..7 both give start 3
    // and, as both ends count, count 5.
    range->start = static_cast<long>(a < b ? a : b);
    range->count = static_cast<long>(a < b ? b - a : a - b) + 1;
    return JAMC_SUCCESS;
}

// Adds a type check to the evaluator. Constants 0 and 1 have the type that fits both and pass
// either way, while a comparison fails where an integer is wanted. On a type mismatch value has
// already been written.
int CJAM::EvaluateTyped(const char *text, JAME_EXPRESSION_TYPE wanted, int64_t *value) {
    std::string copy = JamText::Trim(text);
    if (copy.empty())
        return JAMC_SYNTAX_ERROR;
    JAME_EXPRESSION_TYPE type = JAM_ILLEGAL_EXPR_TYPE;
    const int status = jam_evaluate_expression(&copy[0], value, &type);
    if (status != JAMC_SUCCESS)
        return status;
    if (wanted == JAM_INTEGER_EXPR && type == JAM_BOOLEAN_EXPR)
        return JAMC_TYPE_MISMATCH;
    if (wanted == JAM_BOOLEAN_EXPR && type == JAM_INTEGER_EXPR)
        return JAMC_TYPE_MISMATCH;
    return JAMC_SUCCESS;
}

