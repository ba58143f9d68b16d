/*
 * Serves rows, selections, error values and deliberate read failures from memory through the
 * two-input bundle interface. Setters fill vectors and flags, and the size and range reads work
 * out from them, at call time, what a consumer sees; single-point reads are built on the range
 * read, so faults and counters reach them too. Setting data announces nothing, so a test that
 * wants listeners told calls RaiseDataChanged afterwards. The nearest-point search is an owned
 * object that is given this bundle to read and whose answers are raised again as the bundle's own;
 * it has to end before the rows are destroyed.
 */
#pragma once

#include "data/analysis/ZNearestDataPoint.h"
#include "data/analysis/ZSelectionEventArgs.h"
#include "data/bundles/IDataBundle2D.h"
#include "data/bundles/ZFindNearestPointEventArgs.h"

#include "base/events/ZTwoArgDelegate.h"
#include "support/NeutralBundle2D.h"

#include <QUuid>
#include <QVector>

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

// A two-input bundle over plain vectors, for the curve-fit engine until real bundles align,
// select and carry errors: rows are the vectors' elements, selections and error values are set
// directly, and reads can be made to fail in the ways a bundle can. GUI thread.
class FakeBundle2D : public NeutralBundle2D<ZData::IDataBundle2D>, public ZEventHandlerHost {
public:
    // ReadError returns an error and a count of 0. The other two still return NoError: ShortChunk
    // gives one row fewer in both vectors with a count that agrees, UnequalLengths leaves y one
    // element shorter than the count says.
    enum class Fault { None, ReadError, ShortChunk, UnequalLengths };

    FakeBundle2D()
        : mID(QUuid::createUuid()) {}
    // The search reads the rows on its thread: it ends before they go.
    ~FakeBundle2D() override { StopNearestPointSearch(); }
    // A derived bundle whose reads the search calls stops it first in its own destructor.
    void StopNearestPointSearch() { mNearestPoint.reset(); }

    // Rows of plain numbers.
    void SetPoints(const std::vector<double> &x, const std::vector<double> &y) {
        // Cleared first because the loops below append. x and y may differ in length; the bundle
        // then has as many rows as the shorter one.
        mX.clear();
        mY.clear();
        for (double v : x)
            mX << ZDataValue(v);
        for (double v : y)
            mY << ZDataValue(v);
    }
    void SetValues(const QVector<ZDataValue> &x, const QVector<ZDataValue> &y) {
        mX = x;
        mY = y;
    }
    // The y input's error values 0 (maximum side) and 1, per row.
    void SetErrors(const QVector<ZDataValue> &error0, const QVector<ZDataValue> &error1 = {}) {
        // Both sides are replaced on each call, so passing error0 alone empties error1, and its
        // rows then read as default values.
        mError0 = error0;
        mError1 = error1;
    }
    // atRow is the first row affected: with 5, a read of rows 0 to 4 succeeds and a read of rows 0
    // to 5 meets the fault. The default 0 catches any read that asks for at least one row.
    void SetFault(Fault fault, unsigned atRow = 0) {
        mFault = fault;
        mFaultRow = atRow;
    }
    // An aligned size other than the rows', as a bundle in trouble may report.
    void OverrideAlignedSize(quint32 size) {
        // Changes the reported size only. Range reads keep to the real rows: with 10 reported over
        // 4 rows, a read of 10 from row 0 comes back with a count of 4.
        mSizeOverridden = true;
        mOverriddenSize = size;
    }
    void ClearAlignedSizeOverride() { mSizeOverridden = false; }
    // The input indexes two-element arrays directly, so it must be 0 or 1; the matching getters
    // answer false or 0.0 for other inputs.
    void SetDateTime(unsigned input, double offset) {
        mDateTime[input] = true;
        mOffset[input] = offset;
    }
    void SetSelections(unsigned input, const QVector<ZSelection> &selections) { mSelections[input] = selections; }

    // Range reads since construction, including failed ones and those made on behalf of
    // GetDataPoint.
    int ReadCount() const { return mReads; }
    unsigned LargestChunk() const { return mLargestChunk; }

    // Announces the data changed, as the bundle does when rows arrive.
    void RaiseDataChanged() {
        // The last row is taken from x: five elements give 0, 4, 4. The floor of 1 keeps an empty
        // bundle at 0 instead of letting -1 wrap to a huge unsigned row.
        ZData::ZBundleDataChangedEventArgs args(0, static_cast<quint32>(std::max(mX.size(), 1) - 1),
                                                static_cast<quint32>(std::max(mX.size(), 1) - 1),
                                                ZData::DataValueChangeAction::Appended,
                                                ZData::BundleDataChangeAction::MeasurementDataChanged,
                                                ZData::DataValueChangeAction::Appended, false);
        BundleDataChanged.Raise(*this, args);
    }
    void RaiseDeleted() {
        ZData::ZDataBundleDeletedEventArgs args(this);
        BundleDeleted.Raise(*this, args);
    }

    ExperimentUID GetBundleID() const override { return mID; }
    int GetBundleType() const override { return 1; }
    void SetGenericTokenMode(int mode) override { mTokenMode = mode; }
    int GetGenericTokenMode() const override { return mTokenMode; }
    void DisableBundleStatistics() override {}
    ZData::DataError::Enum GetTypicalDataRangeForInput(unsigned, ZDataValue &, ZDataValue &) const override {
        return ZData::DataError::ValueNotFound;
    }
    ZStatisticsInfo GetStatistics(unsigned input) override {
        ZStatisticsInfo info;
        info.mInputIndex = int(input);
        return info;
    }
    void LockInputDataSetTracking(unsigned) override {}
    void UnlockInputDataSetTracking(unsigned) override {}
    bool IsInputTrackingDataSets(unsigned) const override { return false; }
    void ConnectInputToData(unsigned, const ZDataToken &) override {}
    void DisconnectInputFromData(unsigned) override {}
    bool IsInputConnectedToDataSource(unsigned input) const override { return input < 2; }
    bool IsInputConnectedToData(unsigned input) const override { return input < 2; }
    bool IsInputConnectedToDateTime(unsigned input) const override { return input < 2 && mDateTime[input]; }
    ZData::IDataSource *GetDataSourceAccess(unsigned) const override { return nullptr; }
    ZData::DataSourceType::Enum GetSourceTypeOfInput(unsigned) const override {
        return ZData::DataSourceType::UserEnteredData;
    }
    ZDataToken GetDataTokenForInput(unsigned) const override { return ZDataToken(); }
    ZDataToken GetDataTokenForInput(unsigned, bool) const override { return ZDataToken(); }
    ZData::DataError::Enum SetUnitForInput(unsigned, ZData::UnitType::Enum) override {
        return ZData::DataError::InvalidOperation;
    }
    ZData::UnitType::Enum GetCurrentUnitForInput(unsigned) const override { return ZData::UnitType::None; }

    unsigned GetNumberOfInputs() const override { return 2; }
    quint32 GetAlignedDataSize() const override {
        // Rows exist only where both inputs have a value: 5 x values and 3 y values make 3 rows.
        return mSizeOverridden ? mOverriddenSize : static_cast<quint32>(std::min(mX.size(), mY.size()));
    }
    ZData::DataError::Enum GetDataPointRangeAtIndex(unsigned start, unsigned &count, QVector<ZDataValue> &x,
                                                    QVector<ZDataValue> &y) const override {
        ++mReads;
        // Recorded before the count is clamped, so this is the largest chunk asked for, not the
        // largest delivered.
        mLargestChunk = std::max(mLargestChunk, count);
        const unsigned rows = static_cast<unsigned>(std::min(mX.size(), mY.size()));
        // Tested against the requested range, also before clamping, so a request reaching past the
        // last row can meet a fault placed beyond the data.
        const bool faultHere = mFault != Fault::None && start + count > mFaultRow;
        // A start equal to the row count is not an error: it falls through and yields NoError with
        // a count of 0. Only a start beyond that is refused.
        if (start > rows || (faultHere && mFault == Fault::ReadError)) {
            count = 0;
            return ZData::DataError::UnitializedStorage;
        }
        count = std::min(count, rows - start);
        if (faultHere && mFault == Fault::ShortChunk && count > 0)
            --count;
        x = mX.mid(static_cast<int>(start), static_cast<int>(count));
        y = mY.mid(static_cast<int>(start), static_cast<int>(count));
        if (faultHere && mFault == Fault::UnequalLengths && !y.isEmpty())
            y.removeLast();
        return ZData::DataError::NoError;
    }
    unsigned GetAlignedNonPreviewDataSize() const override { return GetAlignedDataSize(); }
    ZData::DataError::Enum GetDataPoint(unsigned index, ZDataValue &x, ZDataValue &y) const override {
        // Goes through the virtual range read, so a derived class's locking applies here as well.
        // A count other than 1 becomes InvalidIndex, whatever the range read returned: that covers
        // the index just past the end and an injected ReadError. x and y are then default values,
        // since value(0) tolerates an empty vector.
        unsigned count = 1;
        QVector<ZDataValue> xs, ys;
        const ZData::DataError::Enum read = GetDataPointRangeAtIndex(index, count, xs, ys);
        x = xs.value(0);
        y = ys.value(0);
        return count == 1 ? read : ZData::DataError::InvalidIndex;
    }
    ZData::DataError::Enum GetDataPoint(unsigned, ZStringValue &, ZStringValue &) const override {
        return ZData::DataError::InvalidOperation;
    }
    ZData::DataError::Enum GetCurrentDataPoint(ZDataValue &x, ZDataValue &y) const override {
        // With no rows, the size 0 minus 1 wraps to the largest unsigned index; the range read
        // refuses it as beyond the rows, and the caller gets InvalidIndex.
        return GetDataPoint(GetAlignedDataSize() - 1, x, y);
    }
    ZData::DataError::Enum GetCurrentPreviewPoint(ZDataValue &, ZDataValue &) const override {
        return ZData::DataError::ValueNotFound;
    }
    void SetTwoDimensionalMode(int mode) override { mTwoDimensionalMode = mode; }
    int GetTwoDimensionalMode() const override { return mTwoDimensionalMode; }
    double GetDateTimeToRelativeTimeConversion(unsigned input) const override { return input < 2 ? mOffset[input] : 0.0; }
    ZDataValue GetErrorUncertaintyValueAtIndexFromInput(unsigned input, unsigned index,
                                                        ZData::ErrorUncertaintyValue::Enum which) const override {
        // Error values exist for input 1 only. Any kind other than Maximum reads the second
        // vector, and a row past the end of the chosen vector gives a default value, so the
        // vectors may be shorter than the data.
        const QVector<ZDataValue> &errors = which == ZData::ErrorUncertaintyValue::Maximum ? mError0 : mError1;
        if (input != 1 || index >= static_cast<unsigned>(errors.size()))
            return ZDataValue();
        return errors[static_cast<int>(index)];
    }
    // As the two-input bundle does: one search object, made on first use, its answers re-raised.
    void StartFindNearestDataPoint(double x, double y, double xScale, double yScale, bool skip) override {
        // The delegate is added only when the object is made; adding it at each start would raise
        // every answer several times. After StopNearestPointSearch the next start makes a new
        // object and connects it again.
        if (!mNearestPoint) {
            mNearestPoint = std::make_unique<ZNearestDataPoint>();
            mNearestPoint->NearestPointFound.AddDelegate(
                ZTwoArgDelegate<FakeBundle2D, FakeBundle2D, ZData::IDataBundle &, ZData::ZFindNearestPointEventArgs &>(
                    this, &FakeBundle2D::OnFound));
        }
        mNearestPoint->SetSearchBundle(this);
        mNearestPoint->StartFindNearestDataPoint(x, y, xScale, yScale, skip);
    }
    void StopFindNearestDataPoint() override {
        // Stops the search but keeps the object and its delegate for the next start, unlike
        // StopNearestPointSearch, which destroys it.
        if (mNearestPoint)
            mNearestPoint->StopFindNearestDatapoint();
    }
    // Passes the same arguments on with this bundle as the sender, so listeners need to know only
    // the bundle.
    void OnFound(ZData::IDataBundle &, ZData::ZFindNearestPointEventArgs &args) { FindNearestPointComplete.Raise(*this, args); }

    bool AnyInputHasSelections() const override { return !mSelections[0].isEmpty() || !mSelections[1].isEmpty(); }
    unsigned GetNumberOfSelections(unsigned input) const override {
        return input < 2 ? static_cast<unsigned>(mSelections[input].size()) : 0;
    }
    QVector<ZSelection> GetSelectionList(unsigned input) const override {
        return input < 2 ? mSelections[input] : QVector<ZSelection>();
    }

private:
    ExperimentUID mID;
    int mTokenMode = 1;
    QVector<ZDataValue> mX, mY, mError0, mError1;
    Fault mFault = Fault::None;
    unsigned mFaultRow = 0;
    bool mSizeOverridden = false;
    quint32 mOverriddenSize = 0;
    bool mDateTime[2] = {false, false};
    double mOffset[2] = {0.0, 0.0};
    QVector<ZSelection> mSelections[2];
    mutable int mReads = 0;
    mutable unsigned mLargestChunk = 0;
    int mTwoDimensionalMode = 0;
    std::unique_ptr<ZNearestDataPoint> mNearestPoint;
};
