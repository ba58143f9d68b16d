/*
 * Checks a storage by a sample of at most 16 indexes, so the cost stays bounded for a large one.
 * SampleIndexes picks the positions, and ReadSample turns them into values or aborts through Fail.
 * Exercise ignores what its calls return, so beyond ReadSample's promise it looks only for calls
 * that crash or hang. CheckRoundTrip takes one sample before saving and one from a second storage
 * made by the caller's factory, which must build the same type as the one saved.
 */
#pragma once

// Reads a storage the way the program would after opening a document, within bounds, and checks
// that saving and opening it again gives what was read.

#include "FuzzSupport.h"

#include "data/core/ZStringValue.h"
#include "data/storage/IDataStorage.h"

#include <QVector>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace Fuzz {

// The indexes a check reads: the first and the last few.
inline std::vector<unsigned> SampleIndexes(unsigned size) {
    std::vector<unsigned> indexes;
    for (unsigned i = 0; i < std::min(size, 8u); ++i)
        indexes.push_back(i);
    // Above 16 elements this starts at size - 8, otherwise it goes on where the first loop
    // stopped, so no index comes twice and the subtraction cannot wrap: 20 gives 0 to 7 and 12 to
    // 19, 12 gives 0 to 11, 5 gives 0 to 4.
    for (unsigned i = size > 16 ? size - 8 : std::min(size, 8u); i < size; ++i)
        indexes.push_back(i);
    return indexes;
}

inline std::vector<ZDataValue> ReadSample(const IDataStorage &storage) {
    std::vector<ZDataValue> values;
    for (unsigned i : SampleIndexes(storage.GetDataSize())) {
        ZDataValue value;
        if (storage.GetDataAtIndex(i, value) != ZData::DataError::NoError)
            Fail("an index below the size cannot be read");
        values.push_back(value);
    }
    return values;
}

inline void Exercise(IDataStorage &storage) {
    const unsigned size = storage.GetDataSize();
    ZDataValue value;
    ZStringValue text;
    // The size is the first index outside the storage.
    storage.GetDataAtIndex(size, value);
    storage.GetDataAtIndex(IDataStorage::sNoIndex, value);
    for (unsigned i : SampleIndexes(size)) {
        storage.GetDataAtIndex(i, text);
        storage.GetDataAtIndex(i, value);
        storage.GetIndexOfData(value);
        // The two remainders run through all four pairs of flags: 0 gives true and true, 1 false
        // and false, 2 true and false, 3 false and true.
        storage.GetNearestIndexOfAnyData(value, i % 2 == 0, i % 3 == 0);
        bool found = false;
        storage.FindIndexForValue(value, found);
    }
    unsigned count = 20;
    QVector<ZDataValue> values;
    // Asks past the end on purpose: a size of 25 starts at 15 and wants 20 values where 10 remain.
    // A size of 10 or less starts at 0 instead of wrapping.
    storage.GetDataRangeAtIndex(size > 10 ? size - 10 : 0, count, values);
    storage.HasExcludedData();
    storage.HasExcludedDataInRange(0, size);
    storage.IsSortedAscending();
    storage.GetNonPreviewDataSize();
}

// Saved and opened again, the storage reads as it did.
inline void CheckRoundTrip(IDataStorage &storage, const std::function<std::unique_ptr<IDataStorage>()> &make) {
    const std::vector<ZDataValue> before = ReadSample(storage);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("DependentStorageElement"));
    storage.Save(element);
    std::unique_ptr<IDataStorage> opened = make();
    opened->Open(element);
    if (opened->GetDataSize() != storage.GetDataSize())
        Fail("an opened storage lost its size on saving");
    const std::vector<ZDataValue> after = ReadSample(*opened);
    // Bytes are compared, not values. The sizes are tested first to keep memcmp inside both
    // arrays, and the empty case is left out because data() may then be null.
    if (after.size() != before.size() ||
        (!before.empty() && std::memcmp(after.data(), before.data(), sizeof(ZDataValue) * before.size()) != 0))
        Fail("an opened storage reads otherwise after saving");
}

} // namespace Fuzz
