/*
 * Implements a data bundle over live data sets without any alignment work, so that an exporter can
 * be tested against predictable rows. AddDataInput resolves a token through the current repository
 * once and keeps the measurement, its reader and a formatter; the reading methods then go by input
 * number and row to that kept state. Set-up calls change nothing but mCalls, where their order can
 * be compared. The repository must therefore be installed, and the data sets made, before inputs
 * are added.
 */
#pragma once

#include "base/core/ZExperimentUIDManager.h"
#include "base/locale/ZNumberFormatter.h"
#include "support/FakeDataBundlenDBase.h"
#include "data/core/IRepository.h"
#include "data/core/ZAdapterToken.h"
#include "data/core/ZDataToken.h"
#include "data/core/ZDataValue.h"
#include "data/core/ZStringValue.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/storage/IDataInfo.h"
#include "data/storage/IDataRead.h"

#include <QStringList>
#include <QVector>

#include <algorithm>

// Stands in for the n-input bundle until that is built: every input reads its data set through the
// repository, row i of every input being the set's value i (alignment by index). Numbers are
// formatted by the input's formatter (the source's until one is set), texts given as stored. Logs
// the set-up calls so tests can check what the exporter asked for.
class IndexAlignedBundle : public FakeDataBundlenDBase {
public:
    ExperimentUID GetBundleID() const override { return mID; }
    int GetBundleType() const override { return 2; }

    void DisableBundleStatistics() override { mCalls << QStringLiteral("statistics off"); }
    // Logged as the integer of the enumerator, so a test compares with text such as "alignment 2"
    // for a mode of value 2.
    void SetAlignmentMode(ZData::ZAlignmentMode::Enum mode) override {
        mCalls << QStringLiteral("alignment %1").arg(int(mode));
    }
    void SetAlignmentOption(int option) override { mCalls << QStringLiteral("option %1").arg(option); }
    void SetGenericTokenMode(int mode) override { mCalls << QStringLiteral("token mode %1").arg(mode); }
    void SetLockAllInputs(bool lock) override { mCalls << QStringLiteral("lock %1").arg(lock); }
    void BeginBatchAdd() override { mCalls << QStringLiteral("begin"); }
    void EndBatchAdd() override { mCalls << QStringLiteral("end"); }
    void CompleteAlignment() override { mCalls << QStringLiteral("complete"); }
    void PauseAlignment() override { mCalls << QStringLiteral("pause"); }

    // Returns the number of the new input. A token that leads to no measurement still gets its
    // place, so numbers stay consecutive and match the order of the calls; reading such an input
    // gives NoDataConnection.
    unsigned AddDataInput(const ZDataToken &token) override {
        Input input;
        input.mToken = token;
        if (ZData::IRepository *repository = ZData::Repository())
            input.mMeasurement = repository->GetDataMeasurement(token.GetDataSourceID());
        if (input.mMeasurement) {
            // Looked up once and kept as a plain pointer: a data set made after this call is not
            // seen, and one removed later would leave the pointer dangling.
            input.mRead = input.mMeasurement->GetData(token.GetDataSetID());
            input.mFormatter = input.mMeasurement->GetNumberFormatter();
        }
        mInputs.append(input);
        return unsigned(mInputs.size() - 1);
    }
    // An input number out of range is ignored without a sign, so a test should look at mAdapters
    // of the input it expects.
    void ProcessAdapterToken(unsigned input, const ZAdapterToken &token) override {
        if (input < unsigned(mInputs.size()))
            mInputs[int(input)].mAdapters.append(token);
    }
    void SetNumberFormatterForInput(unsigned input, const ZNumberFormatter &formatter) override {
        if (input < unsigned(mInputs.size()))
            mInputs[int(input)].mFormatter = formatter;
    }
    unsigned GetNumberOfInputs() const override { return unsigned(mInputs.size()); }
    ZDataToken GetDataTokenForInput(unsigned input) const override {
        return input < unsigned(mInputs.size()) ? mInputs[int(input)].mToken : ZDataToken::EMPTY_TOKEN;
    }
    ZData::IDataInfo *GetInputDataInfo(unsigned input) const override {
        const Input *in = At(input);
        return in && in->mRead ? in->mRead->GetDataInfo() : nullptr;
    }
    ZData::IDataMeasurement *GetDataMeasurementAccess(unsigned input) const override {
        const Input *in = At(input);
        return in ? in->mMeasurement : nullptr;
    }
    // Writes unit in every case, giving an empty text for an unknown or unconnected input, so no
    // old text of the caller survives.
    void GetCurrentUnitForInput(unsigned input, QString &unit) const override {
        const Input *in = At(input);
        unit = in && in->mMeasurement ? in->mMeasurement->GetDefaultUnitString() : QString();
    }
    unsigned GetDataSizeForInput(unsigned input) const override {
        const Input *in = At(input);
        return in && in->mRead ? in->mRead->GetDataSize() : 0;
    }
    // The flag makes no difference here; the result is the longest input, or 0 without inputs.
    unsigned GetMaxDataSizeOfAllInputs(bool) const override {
        unsigned size = 0;
        for (unsigned i = 0; i < GetNumberOfInputs(); ++i)
            size = std::max(size, GetDataSizeForInput(i));
        return size;
    }
    // Tells three failures apart, in this order: no such input, an input without data, a row past
    // the end of the set. The value is left untouched in all three.
    ZData::DataError::Enum GetDataFromInput(unsigned input, unsigned index, ZStringValue &value) const override {
        const Input *in = At(input);
        if (!in)
            return ZData::DataError::InputIndexInvalid;
        if (!in->mRead)
            return ZData::DataError::NoDataConnection;
        if (index >= in->mRead->GetDataSize())
            return ZData::DataError::InvalidIndex;
        ZDataValue number;
        ZData::DataError::Enum error = in->mRead->GetDataAtIndex(index, number);
        // Kind 1 is a plain number and goes through the input's formatter. Anything else,
        // including a failed read, is read again as text, and the caller then gets the error of
        // that second read.
        if (error == ZData::DataError::NoError && number.GetKind() == 1) {
            value = in->mFormatter.GetTextualRepresentation(number.GetNumber());
            return error;
        }
        return in->mRead->GetDataAtIndex(index, value);
    }

    // The same checks as for texts, but the value comes back as stored, with no formatter
    // involved.
    ZData::DataError::Enum GetDataFromInput(unsigned input, unsigned row, ZDataValue &value) const override {
        const Input *in = At(input);
        if (!in)
            return ZData::DataError::InputIndexInvalid;
        if (!in->mRead)
            return ZData::DataError::NoDataConnection;
        if (row >= in->mRead->GetDataSize())
            return ZData::DataError::InvalidIndex;
        return in->mRead->GetDataAtIndex(row, value);
    }
    // The longest input sets the row count. With inputs of 3 and 5 values there are 5 rows, and
    // rows 3 and 4 of the first input answer InvalidIndex.
    unsigned GetAlignedDataSize() const override { return GetMaxDataSizeOfAllInputs(false); }

    // Owns neither the measurement nor the reader; both stay null for an unconnected input.
    struct Input {
        ZDataToken mToken;
        ZData::IDataMeasurement *mMeasurement = nullptr;
        ZData::IDataRead *mRead = nullptr;
        ZNumberFormatter mFormatter;
        QVector<ZAdapterToken> mAdapters;
    };
    QVector<Input> mInputs;
    QStringList mCalls;

private:
    // Null for an unknown input. The pointer leads into mInputs, so it must not be kept across
    // AddDataInput, which may move the elements.
    const Input *At(unsigned input) const { return input < unsigned(mInputs.size()) ? &mInputs[int(input)] : nullptr; }

    // Drawn once when the bundle is made, so GetBundleID gives the same ID for its whole life.
    ExperimentUID mID = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
};
