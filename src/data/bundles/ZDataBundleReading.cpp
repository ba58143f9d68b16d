// What readers ask of a bundle input by input, and the bundle-wide settings of how inputs follow data.
#include "data/bundles/ZDataBundle.h"

#include "data/bundles/ZDataInput.h"
#include "data/core/IUnitCatalogue.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZStringValue.h"
#include "data/core/ZUnitManager.h"
#include "data/measurements/IDataSource.h"
#include "data/storage/IDataInfo.h"

#include "base/numeric/ZDoubleHelper.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

constexpr unsigned NoRow = 0xFFFFFFFFu;
constexpr unsigned ClosestSearchChunk = 100000;

bool IsUsableNumber(const ZDataValue &v) {
    return !v.IsEmpty() && !v.IsImaginary() && !std::isnan(v.GetNumber()) && v.GetFlags() <= 0x0FFFFFFFu;
}

// A value the closest-value search looks at: a usable number not excluded from analysis.
bool Counts(const ZDataValue &v) {
    return IsUsableNumber(v) && !v.HasAttributes(ZData::DataValueAttribute::Excluded);
}

int CompareNumbers(double a, double b) {
    return ZDoubleHelper::Compare(a, b, ZData::MaxMeasurementEpsilon);
}

} // namespace

// ---- values ----

ZData::DataError::Enum ZDataBundle::GetDataFromInput(unsigned input, unsigned index, ZDataValue &value) const {
    const ZDataInput *in = GetInput(input);
    return in ? in->GetDataAtIndex(index, value) : ZData::DataError::InputIndexInvalid;
}

ZData::DataError::Enum ZDataBundle::GetDataFromInput(unsigned input, unsigned index, ZStringValue &value) const {
    const ZDataInput *in = GetInput(input);
    return in ? in->GetDataAtIndex(index, value) : ZData::DataError::InputIndexInvalid;
}

ZData::DataError::Enum ZDataBundle::GetDataRangeAtIndexFromInput(unsigned input, unsigned first, unsigned &count,
                                                                 QVector<ZDataValue> &values) const {
    const ZDataInput *in = GetInput(input);
    return in ? in->GetDataRangeAtIndex(first, count, values) : ZData::DataError::InputIndexInvalid;
}

ZData::DataError::Enum ZDataBundle::GetDataRangeAtIndexFromInput(unsigned input, unsigned first, unsigned &count,
                                                                 QVector<ZStringValue> &values) const {
    const ZDataInput *in = GetInput(input);
    return in ? in->GetDataRangeAtIndex(first, count, values) : ZData::DataError::InputIndexInvalid;
}

ZData::DataError::Enum ZDataBundle::GetCurrentDataFromInput(unsigned input, ZDataValue &value) const {
    const ZDataInput *in = GetInput(input);
    return in ? in->GetCurrentDataValue(value) : ZData::DataError::InputIndexInvalid;
}

ZData::DataError::Enum ZDataBundle::GetCurrentDataFromInput(unsigned input, ZStringValue &value) const {
    const ZDataInput *in = GetInput(input);
    return in ? in->GetCurrentDataValue(value) : ZData::DataError::InputIndexInvalid;
}

ZData::DataError::Enum ZDataBundle::FindClosestDataValueInInput(unsigned input, const ZDataValue &target, bool above,
                                                                ZDataValue &value, ZStringValue &text,
                                                                unsigned &index, bool &beyond) const {
    auto clear = [&] {
        value.SetEmpty();
        text = ZStringValue();
        index = NoRow;
        beyond = false;
    };
    clear();
    const ZDataInput *in = GetInput(input);
    if (!in || !IsUsableNumber(target)) {
        const bool numberOfAcceptedKind = !target.IsEmpty() && !target.IsImaginary() && target.GetFlags() <= 0x0FFFFFFFu;
        return !in && numberOfAcceptedKind ? ZData::DataError::InputIndexInvalid : ZData::DataError::NoError;
    }
    if (!in->IsConnectedToData())
        return ZData::DataError::NoDataConnection;
    const unsigned size = in->GetDataSize();
    if (size == 0)
        return ZData::DataError::InvalidIndex;
    const double t = target.GetNumber();

    unsigned best = NoRow;
    ZDataValue bestValue;
    const ZData::IDataInfo *info = in->GetDataSetInfo();
    if (!in->HasBufferedStorage() && info && info->IsDependentDataSortedAscending()) {
        // Bisection for the last value under the target (below) or the first over it (above).
        unsigned low = 0, high = size;
        while (low < high) {
            const unsigned middle = low + (high - low) / 2;
            ZDataValue at;
            const ZData::DataError::Enum read = in->GetDataAtIndex(middle, at);
            if (read != ZData::DataError::NoError)
                return read;
            const int side = CompareNumbers(ZData::RealNumber(at), t);
            if (above ? side <= 0 : side < 0)
                low = middle + 1;
            else
                high = middle;
        }
        // low: the first row not under (below) / not at or under (above) the target.
        if (above) {
            for (unsigned row = low; row < size; ++row) {
                ZDataValue at;
                const ZData::DataError::Enum read = in->GetDataAtIndex(row, at);
                if (read != ZData::DataError::NoError)
                    return read;
                if (Counts(at)) {
                    best = row;
                    bestValue = at;
                    break;
                }
            }
            beyond = best != NoRow && best < size - 1;
        } else {
            for (unsigned row = low; row-- > 0;) {
                ZDataValue at;
                const ZData::DataError::Enum read = in->GetDataAtIndex(row, at);
                if (read != ZData::DataError::NoError)
                    return read;
                if (Counts(at)) {
                    best = row;
                    bestValue = at;
                    break;
                }
            }
            beyond = best != NoRow && best != 0;
        }
    } else {
        double bestDifference = above ? DBL_MAX : -DBL_MAX;
        // The farthest counting value on the searched side: another value lies beyond the best one
        // when it differs from the best, whatever order the data came in.
        double farthest = 0.0;
        bool anyOnSide = false;
        QVector<ZDataValue> chunk;
        for (unsigned start = 0; start < size;) {
            unsigned count = std::min(size - start, ClosestSearchChunk);
            const ZData::DataError::Enum read = in->GetDataRangeAtIndex(start, count, chunk);
            if (read != ZData::DataError::NoError) {
                clear();
                return read;
            }
            if (count == 0 || chunk.isEmpty())
                break;
            const int rows = std::min(int(count), chunk.size());
            for (int k = 0; k < rows; ++k) {
                const ZDataValue &v = chunk[k];
                if (!Counts(v))
                    continue;
                const double difference = v.GetNumber() - t;
                const int side = CompareNumbers(difference, 0.0);
                if (above ? side <= 0 : side >= 0)
                    continue;
                if (!anyOnSide || (above ? v.GetNumber() > farthest : v.GetNumber() < farthest))
                    farthest = v.GetNumber();
                anyOnSide = true;
                if (above ? difference < bestDifference : difference > bestDifference) {
                    bestDifference = difference;
                    best = start + unsigned(k);
                    bestValue = v;
                }
            }
            start += unsigned(rows);
        }
        beyond = best != NoRow && CompareNumbers(farthest, bestValue.GetNumber()) != 0;
    }
    if (best == NoRow) {
        clear();
        return ZData::DataError::NoError;
    }
    const ZData::DataError::Enum read = in->GetDataAtIndex(best, text);
    if (read != ZData::DataError::NoError) {
        clear();
        return read;
    }
    value = bestValue;
    index = best;
    return ZData::DataError::NoError;
}

// ---- sizes, properties, units ----

unsigned ZDataBundle::GetDataSizeForInput(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    return in ? in->GetDataSize() : 0;
}

bool ZDataBundle::IsInputDataSortedAsceding(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    if (!in || !in->IsConnectedToData() || in->HasBufferedStorage() || !in->GetDataSetInfo())
        return false;
    return in->GetDataSetInfo()->IsDependentDataSortedAscending();
}

bool ZDataBundle::InputIsSingleValueType(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    return in && in->GetDataSource() && ZData::DataSourceType::IsConstant(in->GetDataSource()->GetDataSourceType());
}

bool ZDataBundle::InputIsMeasurementType(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    if (!in)
        return false;
    return !in->GetDataSource() || ZData::DataSourceType::IsDataMeasurement(in->GetDataSource()->GetDataSourceType());
}

void ZDataBundle::GetCurrentUnitForInput(unsigned input, QString &unit) const {
    unit.clear();
    const ZDataInput *in = GetInput(input);
    if (!in)
        return;
    constexpr auto Custom = ZData::UnitType::Enum(0x8000);
    const ZData::UnitType::Enum current = in->GetCurrentUnit();
    if (current == Custom) {
        if (in->GetDataSource())
            unit = in->GetDataSource()->GetDefaultUnitString();
        return;
    }
    if (ZData::IUnitCatalogue *catalogue = ZUnitManager::GetUnitCatalogue())
        unit = catalogue->GetLocalizedUnitName(current);
}

// ---- offsets ----

ZData::DataError::Enum ZDataBundle::OffsetInputData(unsigned input, double offset) {
    ZDataInput *in = GetInput(input);
    if (!in)
        return ZData::DataError::InputIndexInvalid;
    if (!in->IsConnectedToData() || !in->GetDataSource() || !in->GetDataSetInfo())
        return ZData::DataError::NoDataConnection;
    ZDataValue value(offset);
    if (in->HasUnitConverter())
        in->GetUnitConverter().ConvertDataValueIn(value);
    ZDataRepository *repository = ZDataRepository::Instance();
    if (!repository)
        return ZData::DataError::NoDataConnection;
    return repository->OffsetDependentData(in->GetDataSource()->GetDataSourceID(), in->GetDataSetID(),
                                           value.GetNumber());
}

ZData::DataError::Enum ZDataBundle::OffsetInputDataByDelta(unsigned input, double delta) {
    ZDataInput *in = GetInput(input);
    if (!in)
        return ZData::DataError::InputIndexInvalid;
    if (!in->IsConnectedToData() || !in->GetDataSource() || !in->GetDataSetInfo())
        return ZData::DataError::NoDataConnection;
    // A delta converts by the scale alone: the difference of two converted values.
    double converted = delta;
    if (in->HasUnitConverter()) {
        ZDataValue zero(0.0), moved(delta);
        const ZUnitConverter converter = in->GetUnitConverter();
        converter.ConvertDataValueIn(zero);
        converter.ConvertDataValueIn(moved);
        converted = moved.IsEmpty() || zero.IsEmpty() ? ZDoubleHelper::Nan : moved.GetNumber() - zero.GetNumber();
    }
    ZDataRepository *repository = ZDataRepository::Instance();
    if (!repository)
        return ZData::DataError::NoDataConnection;
    return repository->OffsetDependentData(in->GetDataSource()->GetDataSourceID(), in->GetDataSetID(),
                                           in->GetDataSetInfo()->GetCurrentDependentValueOffset() + converted);
}

bool ZDataBundle::CanOffsetInputData(unsigned input) const {
    ZDataInput *in = GetInput(input);
    if (!in || !in->GetDataSetInfo())
        return false;
    for (const auto type : {ZData::DataAdapterType::QuickCalc, ZData::DataAdapterType::Offset,
                            ZData::DataAdapterType::Smooth})
        if (in->FindDataAdapter(type, true))
            return false;
    return in->GetDataSetInfo()->CanOffsetDependentValues();
}

double ZDataBundle::GetCurrentOffsetValueForInput(unsigned input) const {
    const ZDataInput *in = GetInput(input);
    if (!in)
        return 0.0;
    const double offset = in->GetDataSetInfo() ? in->GetDataSetInfo()->GetCurrentDependentValueOffset() : 0.0;
    if (!in->HasUnitConverter())
        return offset;
    ZDataValue value(offset);
    in->GetUnitConverter().ConvertDataValueOut(value);
    return value.IsEmpty() ? ZDoubleHelper::Nan : value.GetNumber();
}

// ---- bundle-wide settings ----

void ZDataBundle::SetDataAccessDuringReplay(bool access) {
    if (access == mDataAccessDuringReplay)
        return;
    mDataAccessDuringReplay = access;
    SetAllInputsToCurrentDataAccessMode();
}

void ZDataBundle::SetFrameMode(ZData::FrameMode::Enum mode) {
    if (mode == mFrameMode)
        return;
    mFrameMode = mode;
    CheckCurrentAlignmentMode();
    SetAllInputsToCurrentDataAccessMode();
    if (std::any_of(mInputs.cbegin(), mInputs.cend(), [](const auto &in) { return in->IsConnectedToData(); }))
        ResetAlignment(ZData::BundleDataChangeAction::FrameModeChanged, ZData::DataValueChangeAction::Undefined, false);
}
