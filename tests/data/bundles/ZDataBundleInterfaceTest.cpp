/*
 * Drives data bundles through the shared ZData::IDataBundle interface and holds their answers
 * against the concrete core behind it, against a spectrum bundle's source bundle, or against
 * numbers worked out by hand or by numpy. The usual path is a short series put in the repository,
 * a bundle made by the repository and connected to it, the alignment completed, and then reads and
 * settings checked from both sides. Writing through one side and reading through the other shows
 * that a call was passed on and not merely answered. Bundles, series and the event loop come from
 * the shared fixture, so a test connects and aligns before it reads rows.
 */
#include "BundleSeriesSupport.h"

#include "data/analysis/ZSelection.h"
#include "data/bundles/IDataBundlenD.h"
#include "data/bundles/ZDataBundle2D.h"
#include "data/bundles/ZDataBundleFFT.h"
#include "data/bundles/ZDataInput.h"
#include "data/bundles/ZFrameAdapter.h"
#include "data/core/ZAdapterToken.h"

#include "base/locale/ZNumberFormatter.h"

#include <QDomDocument>

#include <cmath>
#include <random>

using namespace BundleSeries;

namespace {

// Gives a test the interface and the core of one and the same bundle, so that it can write through
// the first and look at the second.
class ZDataBundleInterfaceTest : public BundleSeriesTest {
protected:
    // A bundle of the repository's kind (0 one-input, 1 two-dimensional, 2 n-input, 4 curve fit)
    // with its core.
    ZData::IDataBundle *Create(int kind, ZDataBundle *&core) {
        // Stays null for a kind the switch does not list, such as 3, and the core is then null as
        // well. Callers that dereference the result at once must pass a listed kind.
        ZData::IDataBundle *bundle = nullptr;
        switch (kind) {
        case 0: bundle = mRepository->CreateDataBundle1D(&mOwner); break;
        case 1: bundle = mRepository->CreateDataBundle2D(&mOwner); break;
        case 2: bundle = mRepository->CreateDataBundlenD(&mOwner); break;
        case 4: bundle = mRepository->CreateDataBundleCurveFit(&mOwner); break;
        default: break;
        }
        // The cast is unchecked: it relies on the detail interface of these kinds being a
        // ZDataBundle. A null bundle skips the lookup.
        core = bundle ? static_cast<ZDataBundle *>(mRepository->GetIBundleDetailInterface(bundle)) : nullptr;
        if (core)
            mBundles.push_back(core);
        return bundle;
    }
};

} // namespace

// Every kind answers the shared operations through ZData::IDataBundle as its core does: reads in the
// unit set through the interface, adapter tokens, settings, and the neutral answers for an input
// past the last. The curve-fit kind, whose inputs follow its fit, keeps no selections.
TEST_F(ZDataBundleInterfaceTest, EveryKindForwardsToItsCore) {
    QVector<double> t, v;
    // Row i holds 20 + 0.5 * i, so row 7 is 23.5 and the last row, 49, is 44.5; the readings below
    // are worked out from these.
    for (int i = 0; i < 50; ++i) {
        t << 0.1 * i;
        v << 20.0 + 0.5 * i;
    }
    const ZDataToken token = AddSeries(t, v);
    for (int kind : {0, 1, 2}) {
        SCOPED_TRACE(kind);
        ZDataBundle *core = nullptr;
        ZData::IDataBundle *bundle = Create(kind, core);
        // A failed ASSERT leaves the whole test, not just this kind, which keeps the dereference
        // below from running on null.
        ASSERT_NE(bundle, nullptr);
        ASSERT_NE(core, nullptr);
        ZData::IDataBundle &b = *bundle;
        EXPECT_EQ(b.GetBundleType(), kind);
        // The n-input kind starts with no inputs, so it is empty and input 0 has to be added
        // before anything can be asked of it. The other two have input 0 from the start and are
        // connected directly.
        if (kind == 2) {
            EXPECT_TRUE(b.IsBundleEmpty());
            ASSERT_EQ(core->AddDataInput(token), 0u);
        } else {
            b.ConnectInputToData(0, token);
        }
        // The mode is chosen before the alignment is completed, and the sizes are compared after
        // that, so interface and core are asked about the same finished state.
        b.SetAlignmentMode(ZData::ZAlignmentMode::Index);
        b.CompleteAlignment();

        EXPECT_FALSE(b.IsBundleEmpty());
        EXPECT_EQ(b.GetNumberOfInputs(), core->GetNumberOfInputs());
        EXPECT_TRUE(b.IsInputConnectedToData(0));
        EXPECT_EQ(b.GetDataTokenForInput(0).GetDataSourceID(), token.GetDataSourceID());
        EXPECT_EQ(b.GetDataTokenForInput(0, true).GetDataSetID(), token.GetDataSetID());
        EXPECT_EQ(b.GetSourceTypeOfInput(0), ZData::DataSourceType::SensorMeasurement);
        EXPECT_EQ(b.GetDataSizeForInput(0), 50u);
        EXPECT_EQ(b.GetAlignedDataSize(), core->GetAlignedDataSize());
        EXPECT_EQ(b.GetLastAlignedIndex(), core->GetLastBundleAlignedIndex());
        EXPECT_EQ(b.GetAlignmentMode(), ZData::ZAlignmentMode::Index);

        // Shown in °F once the unit is set through the interface.
        EXPECT_EQ(b.SetUnitForInput(0, InputTest::Fahrenheit), ZData::DataError::NoError);
        EXPECT_EQ(b.GetCurrentUnitForInput(0), InputTest::Fahrenheit);
        ZDataValue value;
        ASSERT_EQ(b.GetDataFromInput(0, 7, value), ZData::DataError::NoError);
        // Row 7 is 23.5, so the reading in the new unit is 23.5 * 9 / 5 + 32 = 74.3.
        EXPECT_DOUBLE_EQ(value.GetNumber(), v[7] * 9.0 / 5.0 + 32.0);
        // The count goes in as the number of rows wanted and comes back as the number delivered.
        // Of 100 rows asked for from row 45, a series of 50 has only rows 45 to 49, hence 5, and
        // values[4] is row 49: 44.5 * 9 / 5 + 32 = 112.1.
        unsigned count = 100;
        QVector<ZDataValue> values;
        ASSERT_EQ(b.GetDataRangeAtIndexFromInput(0, 45, count, values), ZData::DataError::NoError);
        // Must hold before values[4] is read.
        ASSERT_EQ(count, 5u);
        EXPECT_DOUBLE_EQ(values[4].GetNumber(), v[49] * 9.0 / 5.0 + 32.0);

        // An offset added, read back and taken out through the interface.
        ASSERT_TRUE(b.ProcessAdapterToken(
            0, ZAdapterToken(ZData::AdapterTokenAction::Add, ZData::DataAdapterType::Offset, 300, 2.5)));
        ZAdapterToken query;
        ASSERT_TRUE(b.QueryAdapterToken(0, ZData::DataAdapterType::Offset, query));
        EXPECT_EQ(query.GetParameter1().toDouble(), 2.5);
        // The removal names the same type and the same 300 as the addition but no offset value;
        // that is enough to find the adapter.
        EXPECT_TRUE(b.ProcessAdapterToken(
            0, ZAdapterToken(ZData::AdapterTokenAction::Remove, ZData::DataAdapterType::Offset, 300)));
        EXPECT_FALSE(b.QueryAdapterToken(0, ZData::DataAdapterType::Offset, query));
        // The same removal again finds nothing to take out and answers false: the result tells
        // whether the token had an effect.
        EXPECT_FALSE(b.ProcessAdapterToken(
            0, ZAdapterToken(ZData::AdapterTokenAction::Remove, ZData::DataAdapterType::Offset, 300)));

        // Set through the interface and read from both sides, so a value kept in the interface
        // alone would show up as a difference.
        b.SetPreviewLength(17);
        EXPECT_EQ(b.GetPreviewLength(), 17);
        EXPECT_EQ(core->GetPreviewLength(), 17);
        b.SetAlignedLengthMode(1);
        EXPECT_EQ(core->GetAlignedLengthMode(), 1);
        b.SetLatestDataSetTrackingModeForInput(0, 0);
        EXPECT_EQ(b.GetLatestDataSetTrackingModeForInput(0), 0);
        EXPECT_FALSE(b.IsInputTrackingDataSets(0));
        EXPECT_EQ(b.GetFrameMode(), core->GetFrameMode());

        // Past the last input.
        const unsigned bad = b.GetNumberOfInputs();
        EXPECT_EQ(b.GetDataFromInput(bad, 0, value), ZData::DataError::InputIndexInvalid);
        EXPECT_EQ(b.GetDataSizeForInput(bad), 0u);
        EXPECT_FALSE(b.IsInputConnectedToData(bad));
        EXPECT_TRUE(b.GetDataTokenForInput(bad).GetDataSourceID().IsNull());
        EXPECT_FALSE(b.ProcessAdapterToken(
            bad, ZAdapterToken(ZData::AdapterTokenAction::Add, ZData::DataAdapterType::Offset, 300, 1.0)));
        ZDataValue low, high;
        // Starts as false so that the true expected below can only come from the call, which
        // reports the bad index both in its result and in this flag.
        bool invalid = false;
        EXPECT_EQ(b.GetDataRangeForInput(bad, low, high, invalid), ZData::DataError::InputIndexInvalid);
        EXPECT_TRUE(invalid);
    }

    ZDataBundle *core = nullptr;
    ZData::IDataBundle &fit = *Create(4, core);
    EXPECT_EQ(fit.GetBundleType(), 4);
    EXPECT_EQ(fit.IsBundleEmpty(), core->IsBundleEmpty());
    EXPECT_EQ(fit.GetNumberOfInputs(), core->GetNumberOfInputs());
    fit.SetPreviewLength(9);
    EXPECT_EQ(core->GetPreviewLength(), 9);
    // The calls are accepted without effect: the scope reads back as null even after a new one was
    // set, and the added selection comes back empty.
    fit.SetSelectionScope(ExperimentUID(QUuid::createUuid()));
    EXPECT_TRUE(fit.GetSelectionScope().IsNull());
    EXPECT_TRUE(fit.AddSelection(0, 1, 3).IsEmpty());
    EXPECT_FALSE(fit.IsDataManuallySelected(1, 0));

    // A histogram's range is its bins': what the caller holds stays.
    ZData::IDataBundle *histogram = mRepository->CreateDataBundleHistogram(&mOwner);
    ASSERT_NE(histogram, nullptr);
    // Start values that any overwrite would change: 5 and 6 must both survive a call that still
    // answers NoError.
    ZDataValue low(5.0), high(6.0);
    bool invalid = false;
    EXPECT_EQ(histogram->GetDataRangeForInput(1, low, high, invalid), ZData::DataError::NoError);
    EXPECT_EQ(low.GetNumber(), 5.0);
    EXPECT_EQ(high.GetNumber(), 6.0);
}

// The operations whose forms the kinds' own interfaces used to differ on, each called through
// ZData::IDataBundle: the unit with its name, the input list (only the n-input kind takes it), the
// replay flags, error values and bars, selections, and a save reopened by a new bundle.
TEST_F(ZDataBundleInterfaceTest, ReconciledOperationsReachTheCore) {
    QVector<double> t, v;
    for (int i = 0; i < 20; ++i) {
        t << 0.5 * i;
        v << -4.0 + i;
    }
    const ZDataToken token = AddSeries(t, v);
    for (int kind : {0, 1, 2}) {
        SCOPED_TRACE(kind);
        ZDataBundle *core = nullptr;
        ZData::IDataBundle &b = *Create(kind, core);
        ASSERT_NE(core, nullptr);
        if (kind == 2) {
            // The same token added twice gives two inputs, 0 and 1; duplicates are not merged.
            // Input 1 is then removed, so this kind goes on with one connected input, as the
            // others do.
            b.BeginBatchAdd();
            EXPECT_EQ(b.AddDataInput(token), 0u);
            EXPECT_EQ(b.AddDataInput(token), 1u);
            b.EndBatchAdd();
            EXPECT_EQ(b.GetNumberOfInputs(), 2u);
            b.RemoveDataInput(1);
        } else {
            // Taken before the refused calls: adding answers 0xFFFFFFFF in place of an index,
            // removing does nothing, and the number of inputs must be the same afterwards.
            const unsigned inputs = b.GetNumberOfInputs();
            b.BeginBatchAdd();
            EXPECT_EQ(b.AddDataInput(token), 0xFFFFFFFFu);
            b.EndBatchAdd();
            b.RemoveDataInput(0);
            EXPECT_EQ(b.GetNumberOfInputs(), inputs);
            b.ConnectInputToData(0, token);
        }
        EXPECT_EQ(b.GetNumberOfInputs(), core->GetNumberOfInputs());
        b.SetAlignmentMode(ZData::ZAlignmentMode::Index);
        b.CompleteAlignment();
        ASSERT_EQ(b.GetDataSizeForInput(0), 20u);

        ASSERT_EQ(b.SetUnitForInput(0, InputTest::Fahrenheit), ZData::DataError::NoError);
        // The expected name is read from the core, so its spelling is not fixed here. The check
        // that it is not empty matters because two empty names would also be equal.
        QString name, coreName;
        EXPECT_EQ(b.GetCurrentUnitForInput(0, name), InputTest::Fahrenheit);
        core->GetCurrentUnitForInput(0, coreName);
        EXPECT_FALSE(name.isEmpty());
        EXPECT_EQ(name, coreName);

        // Both states are set and read, so the result does not hang on what the flag was at the
        // start.
        b.SetDataAccessDuringReplay(true);
        EXPECT_TRUE(b.IsDataAccessDuringReplay());
        b.SetDataAccessDuringReplay(false);
        EXPECT_FALSE(b.IsDataAccessDuringReplay());
        EXPECT_EQ(b.IsReportingFlaggedChange(), core->IsReportingFlaggedChange());

        // A fixed error of 0.75 on both sides, read at a row; none past the last input.
        ASSERT_TRUE(b.SetErrorUncertaintyType(0, ZData::ErrorUncertaintyType::FixedValue2));
        b.SetErrorUncertainty(0, ZData::ErrorUncertaintyValue::Maximum, 0.75);
        const ZDataValue error =
            b.GetErrorUncertaintyValueAtIndexFromInput(0, 3, ZData::ErrorUncertaintyValue::Maximum);
        // Checked first because the number of an empty value would say nothing about the error.
        ASSERT_FALSE(error.IsEmpty());
        EXPECT_DOUBLE_EQ(error.GetNumber(), 0.75);
        EXPECT_TRUE(b.GetErrorUncertaintyValueAtIndexFromInput(9, 3, ZData::ErrorUncertaintyValue::Maximum)
                        .IsEmpty());
        b.SetErrorVisibility(0, true);
        EXPECT_TRUE(b.GetErrorVisibility(0));
        EXPECT_TRUE(core->GetErrorVisibility(0));
        b.SetErrorVisibility(0, false);
        EXPECT_FALSE(b.GetErrorVisibility(0));

        // The one-input kind takes no selections.
        b.SetSelectionScope(ExperimentUID(QUuid::createUuid()));
        const ZSelection selection = b.AddSelection(0, 2, 5);
        const QVector<ZSelection> list = b.GetSelectionList(0);
        EXPECT_EQ(list.size(), kind == 0 ? 0 : 1);
        // List and count must agree for the kind that takes none as well, where both are 0.
        EXPECT_EQ(list.size(), int(b.GetNumberOfSelections(0)));
        // The one-input kind has no list[0] to compare.
        if (!list.isEmpty()) {
            EXPECT_EQ(list[0].GetSelectionID(), selection.GetSelectionID());
        }
        EXPECT_TRUE(b.GetSelectionList(9).isEmpty());

        // Saved through the interface, opened by a new bundle of the same kind through it.
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("Bundle"));
        document.appendChild(element);
        b.Save(element);
        // Makes sure that something was written, since opening an empty element would test
        // nothing.
        EXPECT_TRUE(element.hasChildNodes());
        ZDataBundle *reopenedCore = nullptr;
        ZData::IDataBundle &reopened = *Create(kind, reopenedCore);
        // An n-input bundle's owner makes the inputs a document opens into.
        if (kind == 2) {
            // An empty token makes an input without a connection; opening the document then fills
            // input 0.
            EXPECT_EQ(reopened.AddDataInput(ZDataToken()), 0u);
        }
        reopened.Open(element);
        reopened.CompleteAlignment();
        EXPECT_EQ(reopened.GetDataTokenForInput(0).GetDataSourceID(), token.GetDataSourceID());
        // Fahrenheit was set before the save and is not set on the new bundle, so it must have
        // come through the document.
        EXPECT_EQ(reopened.GetCurrentUnitForInput(0), InputTest::Fahrenheit);
        EXPECT_EQ(reopened.GetDataSizeForInput(0), 20u);
    }
}

// The spectrum bundle hands what concerns its measurement to its source bundle: tracking, data
// connections, formats, the source's information, selections and frame mode.
TEST_F(ZDataBundleInterfaceTest, FftForwardsToItsSourceBundle) {
    QVector<double> t, v;
    for (int i = 0; i < 64; ++i) {
        t << 0.1 * i;
        v << std::sin(0.7 * i);
    }
    const ZDataToken token = AddSeries(t, v);
    ZData::IDataBundle *created = mRepository->CreateDataBundleFFT(&mOwner);
    // The source bundle is asked of the concrete class, hence the cast; the calls under test go
    // through the interface.
    auto *fft = dynamic_cast<ZDataBundleFFT *>(created);
    ASSERT_NE(fft, nullptr);
    ZData::IDataBundle2D *source = fft->GetSourceBundle();
    ASSERT_NE(source, nullptr);
    mBundles.push_back(static_cast<ZDataBundle *>(mRepository->GetIBundleDetailInterface(source)));
    ZData::IDataBundle &b = *created;
    // Input 1 carries the measurement, and the rest of the test works on it. Settings are made on
    // the spectrum bundle and read from both bundles.
    b.ConnectInputToData(1, token);
    EXPECT_EQ(source->GetDataTokenForInput(1, true).GetDataSetID(), token.GetDataSetID());
    EXPECT_EQ(b.GetDataTokenForInput(1, true).GetDataSetID(), token.GetDataSetID());

    b.SetLatestDataSetTrackingModeForInput(1, 0);
    EXPECT_EQ(source->GetLatestDataSetTrackingModeForInput(1), 0);
    EXPECT_EQ(b.GetLatestDataSetTrackingModeForInput(1), 0);
    b.UnlockInputDataSetTracking(1);
    // After unlocking, only agreement between the two bundles is asked for, not a particular
    // answer. After locking, both must say false.
    EXPECT_EQ(b.IsInputTrackingDataSets(1), source->IsInputTrackingDataSets(1));
    b.LockInputDataSetTracking(1);
    EXPECT_FALSE(source->IsInputTrackingDataSets(1));
    EXPECT_FALSE(b.IsInputTrackingDataSets(1));

    // Needed beside the comparison below, since two null pointers would be equal too.
    EXPECT_NE(b.GetInputDataInfo(1), nullptr);
    EXPECT_EQ(b.GetInputDataInfo(1), source->GetInputDataInfo(1));
    EXPECT_EQ(b.GetDataMeasurementAccess(1), source->GetDataMeasurementAccess(1));
    EXPECT_EQ(b.GetSensorMeasurementAccess(1), source->GetSensorMeasurementAccess(1));

    ZNumberFormatter formatter = b.GetCurrentNumberFormatterForInput(1);
    EXPECT_TRUE(formatter == source->GetCurrentNumberFormatterForInput(1));
    // Picks a digit count that surely differs from the present one: 7 becomes 6 and anything else
    // becomes 7. Otherwise setting it could pass without any effect.
    const int digits = formatter.GetDisplayDigitsCount() == 7 ? 6 : 7;
    formatter.SetDisplayDigitsCount(digits);
    b.SetNumberFormatterForInput(1, formatter);
    EXPECT_EQ(source->GetCurrentNumberFormatterForInput(1).GetDisplayDigitsCount(), digits);
    EXPECT_EQ(b.GetCurrentNumberFormatterForInput(1).GetDisplayDigitsCount(), digits);
    EXPECT_FALSE(b.IsInputUsingDefaultFormatter(1));
    // Goes back to the default through the spectrum bundle and asks the source, so the reset has
    // to be forwarded just as the formatter was.
    b.SetDefaultNumberFormatterForInput(1);
    EXPECT_TRUE(source->IsInputUsingDefaultFormatter(1));

    const ExperimentUID scope(QUuid::createUuid());
    b.SetSelectionScope(scope);
    EXPECT_EQ(source->GetSelectionScope(), scope);
    EXPECT_EQ(b.GetSelectionScope(), scope);
    const ZSelection selection = b.AddSelection(1, 4, 9);
    EXPECT_EQ(source->GetNumberOfSelections(1), 1u);
    EXPECT_EQ(b.GetNumberOfSelections(1), 1u);
    ASSERT_EQ(b.GetSelectionList(1).size(), 1);
    EXPECT_TRUE(b.AnyInputHasSelections());
    // The ID handed out by the spectrum bundle must name the same selection in the source, or the
    // source would still count one.
    b.DeleteSelection(1, selection.GetSelectionID());
    EXPECT_EQ(source->GetNumberOfSelections(1), 0u);

    b.SetFrameMode(ZData::FrameMode::Enum(0));
    EXPECT_EQ(source->GetFrameMode(), ZData::FrameMode::Enum(0));
    EXPECT_EQ(b.GetFrameMode(), ZData::FrameMode::Enum(0));

    // With the null set given, the test asks only that both bundles name the same set afterwards,
    // whatever it is.
    b.ChangeInputDataConnection(1, ZData::NullSetID);
    EXPECT_EQ(b.GetDataTokenForInput(1, true).GetDataSetID(), source->GetDataTokenForInput(1, true).GetDataSetID());
}

// The n-input interface answers whether an adapter token did something, as the others do.
TEST_F(ZDataBundleInterfaceTest, NInputAdapterTokensAnswer) {
    const ZDataToken token = AddSeries({0.0, 1.0, 2.0}, {1.0, 2.0, 3.0});
    ZDataBundle *core = nullptr;
    // The calls go through the derived interface. The check below catches a bundle that was not
    // made as well as one of another type, since the cast of a null pointer is null.
    auto *bundle = dynamic_cast<ZData::IDataBundlenD *>(Create(2, core));
    ASSERT_NE(bundle, nullptr);
    ASSERT_EQ(bundle->AddDataInput(token), 0u);
    // AddOrChange works without an adapter in place: on this fresh input it adds one, and the last
    // argument, 5, is what the core then reports as smoothing value.
    const ZAdapterToken smooth(ZData::AdapterTokenAction::AddOrChange, ZData::DataAdapterType::Smooth, 49, 5);
    EXPECT_TRUE(bundle->ProcessAdapterToken(0, smooth));
    EXPECT_EQ(core->GetSmoothingValueForInput(0), 5);
    // Change needs an adapter to change, and this input was given no QuickCalc.
    EXPECT_FALSE(bundle->ProcessAdapterToken(
        0, ZAdapterToken(ZData::AdapterTokenAction::Change, ZData::DataAdapterType::QuickCalc, 75, 1)));
    // Only input 0 exists, so the token that worked there is refused for input 3.
    EXPECT_FALSE(bundle->ProcessAdapterToken(3, smooth));
}

// The range an input's statistics found, in the unit shown, against numpy's minimum and maximum;
// nothing before the input has data.
TEST_F(ZDataBundleInterfaceTest, DataRangeAgainstNumpy) {
    // The fixed seed gives the same draws on each run. The standard leaves the distribution's
    // algorithm to the library, so the expected range is computed from the values themselves
    // instead of being written down.
    std::mt19937_64 random(50);
    std::normal_distribution<double> normal(15.0, 40.0);
    QVector<double> t, y;
    for (int i = 0; i < 20000; ++i) {
        t << 0.01 * i;
        y << normal(random);
    }
    ZDataBundle *core = nullptr;
    ZData::IDataBundle &b = *Create(1, core);
    ZDataValue low, high;
    bool invalid = false;
    // Input 1 exists but has nothing connected, so the answer is ValueNotFound and not the
    // InputIndexInvalid given for an input that is not there.
    EXPECT_EQ(b.GetDataRangeForInput(1, low, high, invalid), ZData::DataError::ValueNotFound);
    EXPECT_TRUE(invalid);
    EXPECT_TRUE(low.IsEmpty() && high.IsEmpty());

    b.ConnectInputToData(0, AddSeries(t, t));
    b.ConnectInputToData(1, AddSeries(t, y));
    b.SetAlignmentMode(ZData::ZAlignmentMode::Index);
    b.CompleteAlignment();
    // The statistics may still be under way when the alignment is complete, so events are
    // processed until they are finished; the range is read from them.
    ASSERT_TRUE(ProcessEventsUntil([&] { return b.GetStatistics(1).mComplete; }));

    // The values go over as raw little-endian 8-byte doubles, and repr prints digits that read
    // back as the very same double. That is why the range can be compared exactly below, without a
    // tolerance.
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys, numpy as np
v = np.fromfile(sys.argv[1], dtype='<f8')
print(repr(float(v.min())), repr(float(v.max())))
)"),
                          &out, {WriteDoubles(QStringLiteral("range.f64"), y)}))
        << out.constData();
    const QList<QByteArray> expected = out.trimmed().split(' ');
    ASSERT_EQ(expected.size(), 2);
    ASSERT_EQ(b.GetDataRangeForInput(1, low, high, invalid), ZData::DataError::NoError);
    EXPECT_FALSE(invalid);
    EXPECT_EQ(low.GetNumber(), expected[0].toDouble());
    EXPECT_EQ(high.GetNumber(), expected[1].toDouble());

    // The data stays connected, yet the range is gone: it is answered from the statistics and not
    // searched for in the rows.
    b.DisableBundleStatistics();
    EXPECT_EQ(b.GetDataRangeForInput(1, low, high, invalid), ZData::DataError::ValueNotFound);
    EXPECT_TRUE(invalid);
}

// The frame an upstream frame adapter holds: nothing without one, before its activation or while
// its first row has not arrived; else its rows and the trigger value.
TEST_F(ZDataBundleInterfaceTest, SoftFrameBounds) {
    const ZDataToken token = AddSeries({0, 1, 2, 3, 4, 5, 6, 7}, {10, 11, 12, 13, 14, 15, 16, 17});
    ZDataBundle *core = CreateBundle(2);
    ASSERT_EQ(core->AddDataInput(token), 0u);
    ZDataInput *input = core->GetInput(0);
    // Start values that differ from the expected answers, so each of the three must be written
    // even when there is no frame.
    unsigned first = 0, count = 9;
    double trigger = 1.0;
    input->GetSoftFrameBounds(first, count, trigger);
    EXPECT_EQ(first, 0xFFFFFFFFu);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(trigger, 0.0);

    auto *frame = new ZFrameAdapter(false, true);
    input->AddUpstreamAdapter(frame);
    // The frame runs from 1.0 before the trigger to 2.0 after it, both ends included.
    frame->SetFrameSize(1.0, 2.0);
    input->GetSoftFrameBounds(first, count, trigger);
    EXPECT_EQ(count, 0u) << "not activated";

    // With x running from 0 to 7, trigger 3 covers 2 to 5, which is 4 rows from row 2. Trigger 6.5
    // covers 5.5 to 8.5, of which only rows 6 and 7 exist. Trigger 0 covers -1 to 2, so 3 rows
    // from row 0. Trigger 100 covers 99 to 102, where no row has arrived.
    struct Case {
        double trigger;
        unsigned first, count;
    } cases[] = {{3.0, 2, 4}, {6.5, 6, 2}, {0.0, 0, 3}, {100.0, 0xFFFFFFFFu, 0}};
    for (const Case &c : cases) {
        // The same adapter is activated again for each case, so the last one also shows that an
        // earlier frame does not linger.
        frame->Activate(c.trigger);
        input->GetSoftFrameBounds(first, count, trigger);
        EXPECT_EQ(first, c.first) << c.trigger;
        EXPECT_EQ(count, c.count) << c.trigger;
        // Without rows the trigger comes back as 0.0, even though the adapter was activated at
        // 100.
        EXPECT_EQ(trigger, c.count ? c.trigger : 0.0) << c.trigger;
    }
}
