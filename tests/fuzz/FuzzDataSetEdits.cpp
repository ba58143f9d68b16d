// Data-set edit sequences against the plain model: the input picks the column kinds and every
// edit; after each, the set must read exactly what the model holds.

#include "FuzzSupport.h"

#include "data/storage/DataSetModel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    Fuzz::Staging();
    if (size < 1)
        return 0;
    Fuzz::ByteSource source(data + 1, size - 1);
    const auto axis = static_cast<DataSetModel::Axis>(data[0] % 3);
    const bool texts = (data[0] / 3) % 2;
    DataSetModel model(axis, texts);
    const DataSetModel::Choice choose = [&source](unsigned bound) { return source.Next(bound); };
    const std::string error = model.Run(choose, 200, [&source] { return !source.Empty(); });
    if (!error.empty())
        Fuzz::Fail(error);
    return 0;
}
