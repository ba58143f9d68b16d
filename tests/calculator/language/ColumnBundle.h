#pragma once

#include "support/FakeDataBundlenDBase.h"
#include "data/core/ZDataToken.h"
#include "data/core/ZDataValue.h"
#include "data/core/ZStringValue.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

// A bundle over columns of doubles the caller keeps, aligned by index: what the calculator's
// point evaluation reads, without a repository. A cell can be marked empty, an input can be made
// to fail, and rows past the shortest column are past the aligned size.
class ColumnBundle : public FakeDataBundlenDBase {
public:
    unsigned AddColumn(const std::vector<double> *column) {
        mColumns.push_back(column);
        mEmpty.emplace_back();
        return static_cast<unsigned>(mColumns.size() - 1);
    }
    void SetEmpty(unsigned input, unsigned row) {
        std::vector<char> &empty = mEmpty.at(input);
        if (row >= empty.size())
            empty.resize(size_t(row) + 1, 0);
        empty[row] = 1;
    }
    // The cell keeps its number and carries these attribute bits.
    void SetAttributes(unsigned input, unsigned row, unsigned attributes) { mAttributes[{input, row}] = attributes; }
    void SetFailing(unsigned input) { mFailing.insert(input); }
    // Off: range reads are refused as by a bundle without them, so readers go row by row.
    void SetRangeReads(bool on) { mRangeReads = on; }
    // Off: reads into the caller's storage take the vector form and a copy, as by a bundle
    // without the direct form.
    void SetDirectReads(bool on) { mDirectReads = on; }

    ZData::DataError::Enum GetDataFromInput(unsigned input, unsigned row, ZDataValue &value) const override {
        if (input >= mColumns.size())
            return ZData::DataError::InputIndexInvalid;
        if (!mFailing.empty() && mFailing.count(input) != 0)
            return ZData::DataError::NoDataConnection;
        if (row >= GetAlignedDataSize())
            return ZData::DataError::StorageBufferError;
        if (IsEmpty(input, row))
            value.SetEmpty();
        else
            value = ZDataValue((*mColumns[input])[row]);
        Mark(input, row, value);
        return ZData::DataError::NoError;
    }
    using FakeDataBundlenDBase::GetDataRangeAtIndexFromInput;
    ZData::DataError::Enum GetDataRangeAtIndexFromInput(unsigned input, unsigned first, unsigned &count,
                                                        QVector<ZDataValue> &values) const override {
        values.clear();
        const ZData::DataError::Enum error = CheckRange(input, first, count);
        if (error == ZData::DataError::NoError) {
            values.resize(static_cast<int>(count));
            Fill(input, first, count, values.data()); // one detach check for the range, not one per value
        }
        return error;
    }
    ZData::DataError::Enum ReadDataRangeFromInput(unsigned input, unsigned first, unsigned &count,
                                                  ZDataValue *values) const override {
        if (!mDirectReads)
            return FakeDataBundlenDBase::ReadDataRangeFromInput(input, first, count, values);
        const ZData::DataError::Enum error = CheckRange(input, first, count);
        if (error == ZData::DataError::NoError)
            Fill(input, first, count, values);
        return error;
    }
    unsigned GetAlignedDataSize() const override {
        // Asked for every cell read: a plain loop, which stays cheap in unoptimised builds.
        const size_t columns = mColumns.size();
        if (columns == 0)
            return 0;
        const std::vector<double> *const *column = mColumns.data();
        size_t size = column[0]->size();
        for (size_t i = 1; i < columns; ++i) {
            const size_t other = column[i]->size();
            if (other < size)
                size = other;
        }
        return static_cast<unsigned>(size);
    }

    ExperimentUID GetBundleID() const override { return ExperimentUID(); }
    int GetBundleType() const override { return 2; } // an n-input bundle
    void DisableBundleStatistics() override {}
    void SetAlignmentMode(ZData::ZAlignmentMode::Enum) override {}
    void SetAlignmentOption(int) override {}
    void SetGenericTokenMode(int) override {}
    void SetLockAllInputs(bool) override {}
    void BeginBatchAdd() override {}
    void EndBatchAdd() override {}
    void CompleteAlignment() override {}
    void PauseAlignment() override {}
    unsigned AddDataInput(const ZDataToken &) override { return GetNumberOfInputs(); }
    bool ProcessAdapterToken(unsigned, const ZAdapterToken &) override { return false; }
    void SetNumberFormatterForInput(unsigned, const ZNumberFormatter &) override {}
    unsigned GetNumberOfInputs() const override { return static_cast<unsigned>(mColumns.size()); }
    ZDataToken GetDataTokenForInput(unsigned) const override { return ZDataToken::EMPTY_TOKEN; } // columns name no data
    ZData::IDataInfo *GetInputDataInfo(unsigned) const override { return nullptr; }
    ZData::IDataMeasurement *GetDataMeasurementAccess(unsigned) const override { return nullptr; }
    ZData::UnitType::Enum GetCurrentUnitForInput(unsigned, QString &unit) const override {
        unit.clear();
        return ZData::UnitType::None;
    }
    unsigned GetDataSizeForInput(unsigned input) const override {
        return input < mColumns.size() ? static_cast<unsigned>(mColumns[input]->size()) : 0;
    }
    unsigned GetMaxDataSizeOfAllInputs(bool) const override { return GetAlignedDataSize(); }
    ZData::DataError::Enum GetDataFromInput(unsigned input, unsigned row, ZStringValue &value) const override {
        ZDataValue number;
        const ZData::DataError::Enum error = GetDataFromInput(input, row, number);
        if (error == ZData::DataError::NoError)
            value = ZStringValue(number);
        return error;
    }

private:
    // Clips count to the aligned rows from first; 0 with the error when the range cannot be read.
    ZData::DataError::Enum CheckRange(unsigned input, unsigned first, unsigned &count) const {
        const unsigned size = GetAlignedDataSize();
        ZData::DataError::Enum error = ZData::DataError::NoError;
        if (!mRangeReads)
            error = ZData::DataError::InvalidOperation;
        else if (input >= mColumns.size())
            error = ZData::DataError::InputIndexInvalid;
        else if (mFailing.count(input) != 0)
            error = ZData::DataError::NoDataConnection;
        else if (first >= size)
            error = ZData::DataError::InvalidIndex;
        count = error != ZData::DataError::NoError ? 0 : std::min(count, size - first);
        return error;
    }
    // Writes every value of the range, empties included: out may hold anything before.
    void Fill(unsigned input, unsigned first, unsigned count, ZDataValue *out) const {
        const double *numbers = mColumns[input]->data() + first;
        if (mEmpty[input].empty()) {
            for (unsigned i = 0; i < count; ++i)
                out[i] = ZDataValue(numbers[i]);
        } else {
            for (unsigned i = 0; i < count; ++i)
                out[i] = IsEmpty(input, first + i) ? ZDataValue() : ZDataValue(numbers[i]);
        }
        if (!mAttributes.empty()) {
            for (unsigned i = 0; i < count; ++i)
                Mark(input, first + i, out[i]);
        }
    }
    bool IsEmpty(unsigned input, unsigned row) const {
        const std::vector<char> &empty = mEmpty[input];
        return row < empty.size() && empty[row] != 0;
    }
    void Mark(unsigned input, unsigned row, ZDataValue &value) const {
        if (mAttributes.empty())
            return;
        const auto it = mAttributes.find({input, row});
        if (it != mAttributes.end())
            value.SetAttributes(it->second);
    }

    std::vector<const std::vector<double> *> mColumns;
    std::map<std::pair<unsigned, unsigned>, unsigned> mAttributes;
    std::vector<std::vector<char>> mEmpty; // by input: a flag by row, set for an empty cell
    std::set<unsigned> mFailing;
    bool mRangeReads = true;
    bool mDirectReads = true;
};
