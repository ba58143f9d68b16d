// Stored 12-byte value records as a damaged cache file or document could hold them: read with and
// without room, combined by every operation of the calculator's values, turned into texts and
// saved and opened again.

#include "FuzzSupport.h"

#include "data/core/ZStringValue.h"

#include <algorithm>
#include <vector>

namespace {

using Binary = ZDataValue (*)(const ZDataValue &, const ZDataValue &);
using Unary = ZDataValue (*)(const ZDataValue &);

const Binary sBinary[] = {ZDataValue::Pow, ZDataValue::FMod, ZDataValue::EQ,  ZDataValue::NEQ,
                          ZDataValue::GTE, ZDataValue::LTE,  ZDataValue::GT,  ZDataValue::LT,
                          ZDataValue::AND, ZDataValue::OR,   ZDataValue::XOR};
const Unary sUnary[] = {ZDataValue::Sq,  ZDataValue::Sqrt, ZDataValue::Cube,
                        ZDataValue::Cubert, ZDataValue::Log, ZDataValue::Exp, ZDataValue::NOT};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    Fuzz::Staging();
    std::vector<ZDataValue> values;
    for (std::size_t at = 0; at < size && values.size() < 64; at += sizeof(ZDataValue)) {
        // The last record may be short: it must be refused, not read past the input.
        std::vector<unsigned char> record(data + at, data + std::min(size, at + sizeof(ZDataValue)));
        ZDataValue value;
        const unsigned read = value.RetrieveCheckedValueFromBuffer(record.data(), record.size(), 0.5);
        if (record.size() < sizeof(ZDataValue) && (read != 0 || !value.IsEmpty()))
            Fuzz::Fail("a short record was read");
        values.push_back(value);
    }
    QDomDocument document;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const ZDataValue &a = values[i];
        const ZDataValue &b = values[(i + 1) % values.size()];
        for (Binary op : sBinary)
            op(a, b);
        for (Unary op : sUnary)
            op(a);
        (void)(a + b);
        (void)(a - b);
        (void)(a * b);
        (void)(a / b);
        (void)(a == b);
        ZStringValue text(a);
        ZDataValue number;
        number = text;
        ZData::RealNumber(a);
        unsigned char out[sizeof(ZDataValue)];
        a.StoreValueInBuffer(out);
        QDomElement element = document.createElement(QStringLiteral("Value"));
        ZDataValue::Save(a, element);
        ZDataValue opened;
        ZDataValue::Open(opened, element);
    }
    return 0;
}
