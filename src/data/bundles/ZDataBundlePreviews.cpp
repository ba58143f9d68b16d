/*
 * Chooses and installs the preview adapters that limit what a bundle's inputs show before a
 * recording starts and during manual sampling. CheckPreviewAdaptersforInput picks a token from the
 * recording mode, the input's source type and the collection's start value, and ApplyPreviewToken
 * replaces the present adapter only when the token differs. Additions and removals advance a
 * shared counter. A caller notes that counter before a round of checks and passes it to
 * RealignIfPreviewsChanged afterwards, so the bundle realigns at most once per round, and not when
 * nothing changed.
 */
#include "data/bundles/ZDataBundle.h"

#include "data/analysis/ZCalculationMeasurement.h"
#include "data/bundles/ZDataInput.h"
#include "data/core/ZAdapterToken.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataToken.h"
#include "data/core/ZStringValue.h"
#include "data/measurements/IDataSource.h"
#include "data/storage/IDataInfo.h"

#include <algorithm>

namespace {

// These two kinds stand for a given value instead of stored rows; ApplyPreviewToken turns off
// aligned storage for them.
bool IsFixedValue(ZData::DataAdapterType::Enum type) {
    return type == ZData::DataAdapterType::PreviewFixedValue || type == ZData::DataAdapterType::PreviewFixedStringValue;
}

ZData::DataSourceType::Enum TypeOf(const ZDataInput &input) {
    return input.GetDataSource() ? input.GetDataSource()->GetDataSourceType() : ZData::DataSourceType::Enum(0);
}

// The set is one the collection under way fills.
bool IsCollectingInto(const ZDataInput &input) {
    return !input.IsInfoOnly() && input.GetDataSetInfo() && input.GetDataSetInfo()->GetFirstCollectionFlag();
}

} // namespace

// An adapter with the same type and the same three parameters is left in place and the counter
// stays put, so repeated checks cause no realignment.
void ZDataBundle::ApplyPreviewToken(ZDataInput &input, const ZAdapterToken &token) {
    ZAdapterToken present = ZAdapterToken::EMPTY_TOKEN;
    const ZData::DataAdapterType::Enum kind = input.GetPreviewAdapterType();
    if (ZDataAdapter *adapter = kind != ZData::DataAdapterType::None ? input.FindDataAdapter(kind, true) : nullptr)
        present = adapter->GetAdapterToken();
    if (present.GetAdapterType() == token.GetAdapterType() && present.GetParameter1() == token.GetParameter1() &&
        present.GetParameter2() == token.GetParameter2() && present.GetParameter3() == token.GetParameter3())
        return;
    // The old adapter goes first, so an input carries one preview adapter at most. If the new one
    // cannot be created, the input is left without a preview, and the removal has still been
    // counted.
    RemovePreviewAdapterForInput(input);
    ZDataAdapter *created = CreateAdapterFromToken(token);
    if (!created)
        return;
    input.AddUpstreamAdapter(created);
    ++mPreviewAdapterChanges;
    // The recorded type is the key by which the adapter is found again for comparison and removal,
    // so it must match the adapter just added.
    input.SetPreviewAdapterType(token.GetAdapterType());
    if (IsFixedValue(token.GetAdapterType()))
        input.SetNeedsAlignedStorage(false);
}

// The preview flag is cleared even when there is no adapter to remove.
void ZDataBundle::RemovePreviewAdapterForInput(ZDataInput &input) {
    const ZData::DataAdapterType::Enum kind = input.GetPreviewAdapterType();
    if (kind != ZData::DataAdapterType::None) {
        input.SetPreviewAdapterType(ZData::DataAdapterType::None);
        // Uses the type saved above, because the input's own record has already been reset.
        input.DeleteUpstreamAdapter(input.FindDataAdapter(kind, true));
        ++mPreviewAdapterChanges;
    }
    input.SetPreviewData(false);
}

void ZDataBundle::RemoveAllPreviewAdapters() {
    for (const std::unique_ptr<ZDataInput> &input : mInputs)
        RemovePreviewAdapterForInput(*input);
    // The independent input is held apart from the list and may be absent. The time-aligned inputs
    // are prepared once, after the last removal.
    if (mIndependentInput)
        RemovePreviewAdapterForInput(*mIndependentInput);
    PrepareTimeAlignedInputs();
}

// Replacing one adapter by another counts twice, once for the removal and once for the addition: a
// counter of 4 before the round is then 6, and the bundle realigns once.
void ZDataBundle::RealignIfPreviewsChanged(unsigned changesBefore) {
    if (mPreviewAdapterChanges == changesBefore)
        return;
    if (std::any_of(mInputs.cbegin(), mInputs.cend(), [](const auto &in) { return in->IsConnectedToData(); }))
        ResetAlignment(ZData::BundleDataChangeAction::AdapterChanged, ZData::DataValueChangeAction::Modified, true);
}

// Before a start only the given input is handled. In manual mode the whole bundle is worked
// through, whichever input was passed. In other modes the previews are left as they are.
void ZDataBundle::CheckPreviewAdaptersforInput(ZDataInput &input) {
    // Inputs on their way out get nothing new.
    if (!mUsePreviewAdapters || mDestroying || mRemovingInputs)
        return;
    // A negative length counts as 0, since a direct cast to unsigned would turn it into a huge row
    // count.
    const unsigned length = unsigned(std::max(mPreviewLength, 0));
    if (mRecordingMode == ZData::RecordingMode::PreStart) {
        const ZData::DataSourceType::Enum type = TypeOf(input);
        const bool shared = type == ZData::DataSourceType::Index ||
                            (type == ZData::DataSourceType::Time && input.GetDataSetID() == ZData::AutoSetID);
        // The shared independents are filled by no collection of their own: they follow the others.
        if (input.IsInfoOnly() || !input.GetDataSetInfo() || (!shared && !IsCollectingInto(input))) {
            RemovePreviewAdapterForInput(input);
            return;
        }
        // An input qualifies by belonging to the collection's group itself, or, if it is a shared
        // independent, by standing beside one that does. An input that fails this test keeps the
        // adapter it has, unlike those removed above.
        bool qualifies = input.GetDataSetID() == mCollectionGroupID;
        if (!qualifies && shared)
            qualifies = std::any_of(mInputs.cbegin(), mInputs.cend(), [this](const std::unique_ptr<ZDataInput> &in) {
                return in->GetDataSetInfo() && in->GetDataSetID() == mCollectionGroupID;
            });
        if (!qualifies)
            return;
        const double span = mCollectionStartValue;
        const bool timeLike = input.GetDataSource() &&
                              input.GetDataSource()->GetGenericMeasurementType() == ZData::GenericMeasurementType::Time;
        ZAdapterToken token = ZAdapterToken::EMPTY_TOKEN;
        // With a start given as a time, only a time-like input gets a token, and the span alone
        // sets its reach. For the others the token stays empty.
        if (mCollectionStartIsTime && span > 0.0) {
            if (timeLike)
                token = ZAdapterToken::CreatePreviewFixedLengthAdapterToken(0xFFFFFFFFu, -span);
        } else if (type == ZData::DataSourceType::Index) {
            token = ZAdapterToken::CreatePreviewFixedValueAdapterToken(0, length, ZDataValue(0.0));
        } else if (span > 0.0) {
            // The number of rows comes from the span and a regular interval, plus one so that both
            // ends are covered: a span of 2.0 at an interval of 0.5 gives 4 + 1 = 5 rows. A time
            // input uses its own interval, a measurement that of its independent data. Without a
            // regular, positive interval there is no token.
            const ZData::IDataInfo *info = input.GetDataSetInfo();
            if (timeLike && input.DependentDataHasRegularInterval() && input.GetDependentDataInterval() > 0.0)
                token = ZAdapterToken::CreatePreviewFixedLengthAdapterToken(
                    unsigned(span / input.GetDependentDataInterval()) + 1, -span);
            else if (input.GetDataMeasurement() && info && info->IndependentDataHasRegularInterval() &&
                     info->GetIndependentDataInterval() > 0.0)
                token = ZAdapterToken::CreatePreviewSlidingWindowAdapterToken(
                    0, unsigned(span / info->GetIndependentDataInterval()) + 1);
        } else if (span == 0.0) {
            if (timeLike)
                token = ZAdapterToken::CreatePreviewFixedValueAdapterToken(0, length, ZDataValue(0.0));
            else if (input.GetDataMeasurement())
                token = ZAdapterToken::CreatePreviewSlidingWindowAdapterToken(0, length);
        }
        // An empty token means no case applied, and the input keeps the preview it had.
        if (token.GetAdapterType() != ZData::DataAdapterType::None)
            ApplyPreviewToken(input, token);
        return;
    }
    if (mRecordingMode != ZData::RecordingMode::Manual)
        return;
    // Waits until each input has data; until then the existing adapters are not touched.
    if (std::any_of(mInputs.cbegin(), mInputs.cend(), [](const auto &in) { return !in->IsConnectedToData(); }))
        return;
    const bool anyTime = std::any_of(mInputs.cbegin(), mInputs.cend(),
                                     [](const auto &in) { return TypeOf(*in) == ZData::DataSourceType::Time; });
    // Previews are dropped from the whole bundle when a time input is present without the option,
    // or when no input is being filled by the current collection group.
    if ((anyTime && !mPreviewOption) ||
        std::none_of(mInputs.cbegin(), mInputs.cend(), [this](const std::unique_ptr<ZDataInput> &in) {
            return IsCollectingInto(*in) && in->GetDataSetID() == mCollectionGroupID;
        })) {
        RemoveAllPreviewAdapters();
        return;
    }
    ZDataInput *target = nullptr;
    ZDataToken targetToken;
    // Plain measurements get a sliding window. Typed-in data, the index and calculations over
    // typed-in data get a fixed value and become the sampling target; if several qualify, the last
    // in the list wins.
    for (const std::unique_ptr<ZDataInput> &in : mInputs) {
        const ZData::DataSourceType::Enum type = TypeOf(*in);
        ZAdapterToken token = ZAdapterToken::CreatePreviewSlidingWindowAdapterToken(0, length);
        bool becomesTarget = false;
        if (type == ZData::DataSourceType::UserEnteredData) {
            token = in->GetDataSource()->GetDataType() == ZData::DataType::Text
                        ? ZAdapterToken::CreatePreviewFixedStringValueAdapterToken(0, length, ZStringValue(QString()))
                        : ZAdapterToken::CreatePreviewFixedValueAdapterToken(0, length, ZDataValue(0.0));
            becomesTarget = true;
        } else if (type == ZData::DataSourceType::Index) {
            token = ZAdapterToken::CreatePreviewFixedValueAdapterToken(0, length, ZDataValue(0.0));
            becomesTarget = true;
        } else if (type == ZData::DataSourceType::Calculation) {
            // A calculation over values typed in is sampled by hand like its entries.
            const auto *calculation = dynamic_cast<const ZCalculationMeasurement *>(in->GetDataSource());
            bool followsRuns = false;
            if (calculation && calculation->CalculationBasedOnUED(false, true, followsRuns)) {
                token = ZAdapterToken::CreatePreviewFixedValueAdapterToken(0, length, ZDataValue(0.0));
                becomesTarget = true;
            }
        }
        ApplyPreviewToken(*in, token);
        if (becomesTarget) {
            target = in.get();
            targetToken = in->GetDataToken();
        }
    }
    if (target) {
        // The row reached so far is kept when the target is set again; -1 means none yet and
        // becomes row 0.
        const int row = mCurrentManualSamplingTarget.GetIndex();
        mCurrentManualSamplingTarget = ZDataAddress(targetToken, row == -1 ? 0 : row);
    }
}
