// The sensors a trigger reads: behind its switching and gated bundles' inputs, and behind the
// calculations on them, through the real repository and a calculation that reads two sensors.
#include "experimentcontrol/ZTrigger.h"

#include "base/core/IExperimentControl.h"
#include "base/events/ZTwoArgDelegate.h"
#include "calculator/expressions/ICalculationExpression.h"
#include "data/analysis/ZCalculationMeasurement.h"
#include "data/bundles/IDataBundle.h"
#include "data/bundles/ZDataBundleEventArgs.h"
#include "data/measurements/IUserEnteredDataMeasurement.h"
#include "data/core/RepositoryTestSupport.h"
#include "data/core/SensorHardwareSupport.h"

#include <QMap>

#include <gtest/gtest.h>

namespace {

// Reads the sources it is given; its dependencies are all the calculation needs here.
class ReadingExpression : public ZCalculationSupport::ICalculationExpression {
public:
    bool IsClassifiedAsAnEquation() override { return true; }
    int OnEvaluate(ZDataValue, ZDataValue &) override { return 2; }
    void GetExpressionDataDependencies(QList<ZExpressionDataDependencyInfo> &list) override { list = mDependencies; }
    bool GetExpressionTimerMode() override { return false; }
    bool HasSensorMeasurementDependencies() override { return true; }
    void IndependentDataDependencyIdentified(int, const ExperimentUID &, unsigned int) override {}
    void DataDependencyInputIndicesReady(QList<ZExpressionDataDependencyInfo> &) override {}
    QList<ZExpressionDataDependencyInfo> mDependencies;
};

// A bundle with a source on each input the test names.
class InputsBundle : public ZData::IDataBundle {
public:
    InputsBundle(QMap<unsigned, ZData::IDataSource *> inputs)
        : mInputs(std::move(inputs)) {}
    ExperimentUID GetBundleID() const override { return ExperimentUID(0xB3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10); }
    int GetBundleType() const override { return 1; }
    ZData::IDataSource *GetDataSourceAccess(unsigned input) const override { return mInputs.value(input, nullptr); }
    void SetFrameMode(ZData::FrameMode::Enum mode) override { mFrameModes << mode; }
    QMap<unsigned, ZData::IDataSource *> mInputs;
    QList<ZData::FrameMode::Enum> mFrameModes; // as the bundle is told them
};

class ZTriggerSensorsTest : public StartedRepositoryTest {
protected:
    void SetUp() override {
        mHardware.Install();
        StartedRepositoryTest::SetUp();
        FakeHardwareSensor &a = mHardware.AddSensor(1);
        FakeHardwareSensor &b = mHardware.AddSensor(2);
        mA1 = BindSensorMeasurement(*mRepository, mHardware.AddMeasurement(a, QStringLiteral("Pressure")));
        mA2 = BindSensorMeasurement(*mRepository, mHardware.AddMeasurement(a, QStringLiteral("Temperature")));
        mB = BindSensorMeasurement(*mRepository, mHardware.AddMeasurement(b, QStringLiteral("Light")));
        mCalc = dynamic_cast<ZCalculationMeasurement *>(mRepository->CreateCalculationMeasurement(QStringLiteral("c")));
        ASSERT_NE(mCalc, nullptr);
        mRepository->AddDataSource(mCalc); // the repository's from here on
        // It reads sensor B, then sensor A.
        for (ZSensorMeasurement *source : {mB, mA1}) {
            ZExpressionDataDependencyInfo dependency;
            dependency.dataSource = source->GetDataSourceID();
            dependency.dataSet = ZData::NullSetID;
            mExpression.mDependencies << dependency;
        }
        mCalc->SetCalculationExpression(&mExpression, false, false);
        mCalc->AnalyzeExpressionDependencies();
    }
    void TearDown() override {
        mCalc->SetCalculationExpression(nullptr, false, false);
        StartedRepositoryTest::TearDown();
        mHardware.Uninstall();
    }
    // The sensors by their IDs.
    static QList<int> IDs(const Quorv::SensorCollection &sensors) {
        QList<int> ids;
        for (const Quorv::ISensor *sensor : sensors)
            ids << (sensor ? sensor->GetID() : -1);
        return ids;
    }

    SensorHardware mHardware;
    ZSensorMeasurement *mA1 = nullptr;
    ZSensorMeasurement *mA2 = nullptr;
    ZSensorMeasurement *mB = nullptr;
    ZCalculationMeasurement *mCalc = nullptr;
    ReadingExpression mExpression;
};

} // namespace

TEST_F(ZTriggerSensorsTest, EachSensorOnceInTheOrderFirstMet) {
    struct Case {
        const char *name;
        QMap<unsigned, ZData::IDataSource *> switching;
        unsigned input;
        QList<QMap<unsigned, ZData::IDataSource *>> gated;
        QList<int> sensors;
    };
    const Case cases[] = {
        {"switching input, then input 0", {{1, mB}, {0, mA2}}, 1, {}, {2, 1}},
        {"one sensor behind both inputs", {{1, mA1}, {0, mA2}}, 1, {}, {1}},
        {"another switching input", {{2, mA1}, {1, mB}}, 2, {}, {1}},
        {"a calculation's sensors in its order", {{1, mCalc}}, 1, {}, {2, 1}},
        {"input 0 before the calculation", {{1, mCalc}, {0, mA2}}, 1, {}, {1, 2}},
        {"gated input 1", {{1, mB}}, 1, {{{1, mA2}, {0, mB}}}, {2, 1}},
        {"a gated calculation repeats no sensor", {{1, mA1}}, 1, {{{1, mCalc}}}, {1, 2}},
        {"no sensor anywhere", {{0, nullptr}}, 1, {{{2, mB}}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InputsBundle switching(c.switching);
        std::vector<std::unique_ptr<InputsBundle>> gated;
        ZTrigger trigger;
        trigger.SetSwitchingDataSource(&switching, c.input);
        for (const QMap<unsigned, ZData::IDataSource *> &inputs : c.gated)
            trigger.AddGatedDataSource(gated.emplace_back(std::make_unique<InputsBundle>(inputs)).get());
        EXPECT_EQ(IDs(trigger.GetParticipatingSensors()), c.sensors);
        // Without the gated bundles only the switching bundle's sensors are left.
        for (const auto &bundle : gated)
            trigger.RemoveGatedDataSource(bundle.get());
        ZTrigger alone;
        alone.SetSwitchingDataSource(&switching, c.input);
        EXPECT_EQ(IDs(trigger.GetParticipatingSensors()), IDs(alone.GetParticipatingSensors()));
    }
}

// The hardware measurement and the sensor behind a bundle's input come from the repository's own
// sensor measurement; each way of finding none has its own answer and a null result.
TEST_F(ZTriggerSensorsTest, QuorvMeasurementAndSensorBehindAnInput) {
    FakeHardwareSensor &c = mHardware.AddSensor(3);
    auto *unbound = new ZSensorMeasurement(mHardware.AddMeasurement(c, QStringLiteral("Voltage")).mEUID);
    mRepository->_AddDataSource(unbound); // never connected to its hardware
    InputsBundle bundle({{0, mA2}, {1, mB}, {2, mCalc}, {3, unbound}});
    struct Case {
        const char *name;
        ZData::IDataBundle *bundle;
        int input;
        int result;
        ZSensorMeasurement *expected; // its hardware measurement and sensor
    };
    const Case cases[] = {
        {"null bundle", nullptr, 1, ExperimentControls::Error::Ignored, nullptr},
        {"input 0's sensor", &bundle, 0, ExperimentControls::Error::Ok, mA2},
        {"input 1's sensor", &bundle, 1, ExperimentControls::Error::Ok, mB},
        {"a calculation", &bundle, 2, ExperimentControls::Error::InvalidParameterValue, nullptr},
        {"bound to no hardware", &bundle, 3, ExperimentControls::Error::NotSupported, nullptr},
        {"no source on the input", &bundle, 4, ExperimentControls::Error::InvalidParameterValue, nullptr},
        {"a negative input", &bundle, -1, ExperimentControls::Error::InvalidParameterValue, nullptr},
    };
    ZTrigger trigger;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Stale pointers in: a lookup that finds nothing must clear them.
        auto *measurement = reinterpret_cast<Quorv::IMeasurement *>(&trigger);
        auto *sensor = reinterpret_cast<Quorv::ISensor *>(&trigger);
        EXPECT_EQ(trigger.GetQuorvMeasurement(k.bundle, k.input, measurement), k.result);
        EXPECT_EQ(trigger.GetQuorvSensor(k.bundle, k.input, sensor), k.result);
        EXPECT_EQ(measurement, k.expected ? k.expected->GetMeasurement() : nullptr);
        EXPECT_EQ(sensor, k.expected ? k.expected->GetSensor() : nullptr);
    }
}

// The flag is set when a calculation is taken on the switching bundle's input 0 or switching
// input or on a gated bundle's switching input, and cleared when that bundle goes.
TEST_F(ZTriggerSensorsTest, HasCalculationsFollowsTheBundles) {
    struct Case {
        const char *name;
        QMap<unsigned, ZData::IDataSource *> switching;
        unsigned input;
        QMap<unsigned, ZData::IDataSource *> gated;
        bool withGated;    // after the gated bundle is added
        bool withoutGated; // after it is removed again
    };
    const Case cases[] = {
        {"sensors only", {{0, mA1}, {1, mB}}, 1, {{1, mA2}}, false, false},
        {"calculation on the switching input", {{1, mCalc}}, 1, {{1, mA2}}, true, true},
        {"calculation on input 0", {{0, mCalc}, {1, mB}}, 1, {{1, mA2}}, true, true},
        {"calculation on another input", {{1, mB}, {2, mCalc}}, 1, {{1, mA2}}, false, false},
        {"gated calculation on the switching input", {{2, mB}}, 2, {{2, mCalc}}, true, false},
        {"gated calculation off the switching input", {{1, mB}}, 1, {{0, mCalc}, {1, mA2}}, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        InputsBundle switching(c.switching);
        InputsBundle gated(c.gated);
        ZTrigger trigger;
        EXPECT_FALSE(trigger.GetHasCalculations());
        trigger.SetSwitchingDataSource(&switching, c.input);
        trigger.AddGatedDataSource(&gated);
        EXPECT_EQ(trigger.GetHasCalculations(), c.withGated);
        ZTrigger copy;
        copy.Clone(trigger);
        EXPECT_EQ(copy.GetHasCalculations(), c.withGated);
        trigger.RemoveGatedDataSource(&gated);
        EXPECT_EQ(trigger.GetHasCalculations(), c.withoutGated);
        // The switching bundle goes as the repository deletes it.
        ZData::ZDataBundleDeletedEventArgs deleted(&switching);
        switching.BundleDeleted.Raise(switching, deleted);
        EXPECT_FALSE(trigger.GetHasCalculations());
    }
}

namespace {

// Counts the condition's changed events.
class ChangeCount : public ZEventHandlerHost {
public:
    explicit ChangeCount(Conditions::ICondition &condition) {
        condition.ConditionChangedEvent.AddDelegate(
            ZTwoArgDelegate<ChangeCount, ChangeCount, Conditions::ICondition &, Conditions::ZConditionEventArgs &>(
                this, &ChangeCount::On));
    }
    int mCount = 0;

private:
    void On(Conditions::ICondition &, Conditions::ZConditionEventArgs &) { ++mCount; }
};

} // namespace

// Only a hardware sensor's measurement on the switching input, or a calculation on input 1, may
// decide; the bundle taken frames as the trigger does. Anything else is Ignored and changes
// nothing: the trigger keeps the source it had and its sensors, says nothing, and leaves the
// bundle alone.
TEST_F(ZTriggerSensorsTest, OnlyASensorOrACalculationMaySwitch) {
    ZData::IDataSource *user = mRepository->AddUserEnteredData(QStringLiteral("u"), ZData::DataType::Number, true);
    ASSERT_NE(user, nullptr);
    FakeHardwareSensor &c = mHardware.AddSensor(3);
    auto *unbound = new ZSensorMeasurement(mHardware.AddMeasurement(c, QStringLiteral("Voltage")).mEUID);
    mRepository->_AddDataSource(unbound); // never connected to its hardware
    // Bound to hardware, but not a measurement of the repository.
    ZSensorMeasurement stranger(ExperimentUID(0x79, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10));
    ASSERT_TRUE(stranger.ConnectToMeasurement(&mHardware.AddMeasurement(c, QStringLiteral("Current"))));
    struct Case {
        const char *name;
        QMap<unsigned, ZData::IDataSource *> inputs;
        unsigned input;
        bool accepted;
    };
    const Case cases[] = {
        {"a sensor on input 1", {{1, mA1}}, 1, true},
        {"a sensor on another switching input", {{1, user}, {2, mB}}, 2, true},
        {"a calculation on input 1", {{1, mCalc}}, 1, true},
        {"a calculation on input 1, switching on another", {{1, mCalc}, {2, user}}, 2, true},
        {"a user-entered column", {{1, user}}, 1, false},
        {"a user-entered column, a sensor on input 0", {{0, mA1}, {1, user}}, 1, false},
        {"a calculation off input 1", {{1, user}, {2, mCalc}}, 2, false},
        {"a sensor measurement bound to no hardware", {{1, unbound}}, 1, false},
        {"a sensor measurement the repository does not hold", {{1, &stranger}}, 1, false},
        {"nothing on the input", {{0, mA1}}, 1, false},
        {"no bundle", {}, 1, false},
    };
    InputsBundle first({{1, mB}, {0, mA2}});
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        InputsBundle bundle(k.inputs);
        ZData::IDataBundle *given = k.inputs.isEmpty() ? nullptr : &bundle;
        ZTrigger trigger;
        trigger.SetFrameMode(ZData::FrameMode::AsDataIsAvailable);
        ASSERT_EQ(trigger.SetSwitchingDataSource(&first, 1), ExperimentControls::Error::Ok);
        const QList<int> before = IDs(trigger.GetParticipatingSensors());
        ChangeCount changes(trigger);
        EXPECT_EQ(trigger.SetSwitchingDataSource(given, k.input),
                  k.accepted ? ExperimentControls::Error::Ok : ExperimentControls::Error::Ignored);
        EXPECT_EQ(trigger.GetSwitchingBundle(), k.accepted ? given : &first);
        EXPECT_EQ(trigger.GetSwitchingInput(), k.accepted ? k.input : 1u);
        EXPECT_EQ(changes.mCount, k.accepted ? 1 : 0);
        EXPECT_EQ(bundle.mFrameModes, k.accepted ? QList<ZData::FrameMode::Enum>{ZData::FrameMode::AsDataIsAvailable}
                                                 : QList<ZData::FrameMode::Enum>{});
        if (!k.accepted) {
            EXPECT_EQ(IDs(trigger.GetParticipatingSensors()), before);
            continue;
        }
        // Once taken, the same bundle and input again is no change either.
        EXPECT_EQ(trigger.SetSwitchingDataSource(given, k.input), ExperimentControls::Error::Ignored);
        EXPECT_EQ(changes.mCount, 1);
    }
}

// The switching bundle comes first among the sources while there is one; a bundle that is both
// switching and gated is listed in both places.
TEST_F(ZTriggerSensorsTest, DataSourcesSwitchingFirst) {
    InputsBundle switching({{1, mA1}}), gatedA({{1, mB}}), gatedB({{1, mA2}});
    ZTrigger trigger;
    ZData::IDataBundle *bundle = &gatedA;
    unsigned input = 9;
    EXPECT_EQ(trigger.GetSwitchingDataSource(bundle, input), ExperimentControls::Error::Ok);
    EXPECT_EQ(bundle, nullptr);
    EXPECT_EQ(input, 1u);
    trigger.AddGatedDataSource(&gatedA);
    trigger.AddGatedDataSource(&gatedB);
    EXPECT_EQ(trigger.GetDataSources(), (QList<ZData::IDataBundle *>{&gatedA, &gatedB}));
    ASSERT_EQ(trigger.SetSwitchingDataSource(&switching, 1), ExperimentControls::Error::Ok);
    trigger.AddGatedDataSource(&switching);
    EXPECT_EQ(trigger.GetDataSources(), (QList<ZData::IDataBundle *>{&switching, &gatedA, &gatedB, &switching}));
    EXPECT_EQ(trigger.GetSwitchingDataSource(bundle, input), ExperimentControls::Error::Ok);
    EXPECT_EQ(bundle, &switching);
    EXPECT_EQ(input, 1u);
    // Deleted, it leaves both places.
    ZData::ZDataBundleDeletedEventArgs deleted(&switching);
    switching.BundleDeleted.Raise(switching, deleted);
    EXPECT_EQ(trigger.GetDataSources(), (QList<ZData::IDataBundle *>{&gatedA, &gatedB}));
}
