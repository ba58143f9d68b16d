#pragma once

#include "base/module/ZModuleInstance.h"
#include "data/core/ZDataValue.h"
#include "data/storage/IDataStorage.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

constexpr unsigned kPreview = ZData::DataValueAttribute::Preview;
constexpr unsigned kExcluded = ZData::DataValueAttribute::Excluded;
constexpr unsigned kNone = IDataStorage::sNoIndex;

// A fresh staging folder with its sub-folders for every test: caches make their files in its
// "data" folder, and nothing they do may reach outside it.
class StagingFolderTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(mStaging.isValid());
        ZModuleInstance::SetExperimentStagingPath(QDir(mStaging.path()));
        ZModuleInstance::CreateStagingSubDirectories();
        ZDataValue::InitializeEnvironment();
    }

    QString DataFolder() const { return mStaging.path() + QStringLiteral("/data"); }
    QStringList DataFiles() const { return QDir(DataFolder()).entryList(QDir::Files | QDir::System); }

    QTemporaryDir mStaging;
};

inline ZDataValue Number(double number, unsigned attributes = 0) {
    return ZDataValue(attributes, number);
}

inline ZDataValue Imaginary(double number) {
    ZDataValue value(0u, number);
    value.SetFlags(ZData::DataValueKind::Imaginary);
    return value;
}

// Stands for an empty value in number lists.
constexpr double kEmpty = std::numeric_limits<double>::quiet_NaN();

// Values of these numbers; kEmpty gives an empty value.
inline QVector<ZDataValue> Numbers(std::initializer_list<double> numbers) {
    QVector<ZDataValue> values;
    for (double number : numbers)
        values.append(std::isnan(number) ? ZDataValue() : ZDataValue(number));
    return values;
}

// Every value of a storage, read one by one.
inline std::vector<ZDataValue> ReadAll(const IDataStorage &storage) {
    std::vector<ZDataValue> values;
    for (unsigned i = 0; i < storage.GetDataSize(); ++i) {
        ZDataValue value;
        EXPECT_EQ(storage.GetDataAtIndex(i, value), ZData::DataError::NoError) << "index " << i;
        values.push_back(value);
    }
    return values;
}

// The numbers of a storage's values; empty values read as NaN so that they stand out.
inline std::vector<double> ReadNumbers(const IDataStorage &storage) {
    std::vector<double> numbers;
    for (const ZDataValue &value : ReadAll(storage))
        numbers.push_back(value.IsEmpty() ? std::nan("") : value.GetNumber());
    return numbers;
}

// The same numbers, kEmpty matching only kEmpty (or NaN).
inline testing::AssertionResult NumbersAre(const std::vector<double> &actual,
                                           const std::vector<double> &expected) {
    bool same = actual.size() == expected.size();
    for (std::size_t i = 0; same && i < actual.size(); ++i)
        same = std::isnan(expected[i]) ? std::isnan(actual[i]) : actual[i] == expected[i];
    if (same)
        return testing::AssertionSuccess();
    auto text = [](const std::vector<double> &numbers) {
        std::string s = "{";
        for (double n : numbers)
            s += (std::isnan(n) ? std::string("empty") : std::to_string(n)) + " ";
        return s + "}";
    };
    return testing::AssertionFailure() << "got " << text(actual) << " expected " << text(expected);
}

// The storage holds exactly these numbers, kEmpty marking empty values.
inline testing::AssertionResult HasNumbers(const IDataStorage &storage, const std::vector<double> &expected) {
    return NumbersAre(ReadNumbers(storage), expected);
}

inline std::vector<unsigned> ReadFlags(const IDataStorage &storage) {
    std::vector<unsigned> flags;
    for (const ZDataValue &value : ReadAll(storage))
        flags.push_back(value.GetFlags());
    return flags;
}

// A new element of the document holding what the storage saves.
inline QDomElement SavedElement(QDomDocument &document, IDataStorage &storage) {
    QDomElement element = document.createElement(QStringLiteral("DependentStorageElement"));
    storage.Save(element);
    return element;
}

inline std::vector<IncludeExcludeRecoveryRec> Records(const QVector<IncludeExcludeRecoveryRec> &records) {
    return std::vector<IncludeExcludeRecoveryRec>(records.begin(), records.end());
}

inline void PrintTo(const IncludeExcludeRecoveryRec &record, std::ostream *os) {
    *os << "{" << record.mAction << ", " << record.mFirstIndex << ", " << record.mLastIndex << "}";
}
