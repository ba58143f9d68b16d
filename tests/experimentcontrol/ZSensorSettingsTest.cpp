/*
 * Exercises one sensor's sampling-rate entry, both standing alone and inside a settings set of a
 * started controller. Fake sensors supply the period limits, associations and zeroing; a test
 * changes their fields directly, then calls the entry, the set or the controller and compares the
 * resulting rate in number and unit. Rates are set with a last argument of false where the
 * hardware has to stay out, while stepping goes through to the sensor. Relations come from the
 * sensors' associations, so these are made before the entries.
 */
#include "experimentcontrol/ZSensorSettings.h"

#include "ExperimentControlTestSupport.h"

#include "base/MessageCapture.h"
#include "support/FakeSensorHardware.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <random>

using Seam = ZExperimentControlTestSeam;
using SettingsSeam = ZExperimentSettingsTestSeam;
namespace Unit = ZData::UnitType;

namespace {

SamplingRate Rate(double value, ZData::UnitType::Enum unit) {
    return SamplingRate(value, unit);
}

// Compares unit and number exactly, without converting: 1 minute and 60 seconds count as
// different. The tests rely on this to see in which unit a rate was stored.
bool SameRate(const SamplingRate &a, const SamplingRate &b) {
    return a.GetUnits() == b.GetUnits() && a.GetNumber() == b.GetNumber();
}

// The hardware's list holds raw pointers to the fakes that mSensors owns, so dropping an element
// of mSensors in a test would leave that list dangling.
class ZSensorSettingsTest : public StartedControllerTest {
protected:
    void SetUp() override {
        StartedControllerTest::SetUp();
        mSettings = Seam::AddCurrentSettings(*mControl, 1);
        for (int i = 0; i < 5; ++i) {
            auto sensor = std::make_unique<FakeHardwareSensor>();
            sensor->mEUID = ExperimentUID(0x5e500000u + unsigned(i), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
            sensor->mName = QStringLiteral("Sensor %1").arg(i);
            // Limits are periods in seconds, so the fastest one is the smaller number: 0.01 s is
            // 100 Hz. A slowest period of 0 puts no lower limit on the rate.
            sensor->mFastestSamplePeriod = 0.01;
            sensor->mSlowestSamplePeriod = 0.0;
            mHardware.mSensors.append(sensor.get());
            mSensors.push_back(std::move(sensor));
        }
    }
    // Sensors a and b sample at one rate, as the hardware says.
    void Associate(int a, int b) {
        // Both sides list each other, so the relation is found whichever of the two entries is
        // made first.
        mSensors[a]->mAssociatedSensors.append(mSensors[b].get());
        mSensors[b]->mAssociatedSensors.append(mSensors[a].get());
    }
    ZExperimentSettings *mSettings = nullptr;
    std::vector<std::unique_ptr<FakeHardwareSensor>> mSensors;
};

} // namespace

TEST_F(ZSensorSettingsTest, ConstructionAndValidRates) {
    // A default period of one second is expressed as 1 Hz, while 0.05 stays a period in seconds.
    mSensors[0]->mDefaultSamplePeriod = 1.0;
    mSensors[1]->mDefaultSamplePeriod = 0.05;
    ZSensorSettings one(1, mSensors[0].get());
    ZSensorSettings fast(1, mSensors[1].get());
    EXPECT_TRUE(SameRate(one.GetSamplingRate(), Rate(1, Unit::Hertz)));
    EXPECT_TRUE(SameRate(fast.GetSamplingRate(), Rate(0.05, Unit::Seconds)));
    EXPECT_TRUE(SameRate(one.GetTrueSamplingRate(), Rate(0, Unit::None)));
    EXPECT_FALSE(one.GetConnectedFlag());
    EXPECT_EQ(one.toString(), "[Sensor 0], SR = " + Rate(1, Unit::Hertz).ToString());

    // Slowest period 0: every row from 24 h up to the fastest period, both included.
    const QVector<SamplingRate> &table = *ZExperimentSettings::GetSamplingRates();
    ASSERT_EQ(one.GetValidSamplingRates().size(), 17 + 9);
    EXPECT_TRUE(SameRate(one.GetValidSamplingRates().first(), table.first()));
    EXPECT_TRUE(SameRate(one.GetValidSamplingRates().last(), Rate(100, Unit::Hertz)));
    // The entry keeps its list of valid rates, so a changed limit needs a recompute. 60 s matches
    // the one-minute row, and the list now starts there.
    mSensors[0]->mSlowestSamplePeriod = 60.0;
    one.UpdateValidSamplingRates();
    EXPECT_TRUE(SameRate(one.GetValidSamplingRates().first(), Rate(1, Unit::Minutes)));

    // Clamped to the slowest period, else to the fastest.
    SamplingRate rate = Rate(1, Unit::Hours);
    // One hour is 3600 s, slower than the 60 s limit; 1 kHz is 0.001 s, faster than the 0.01 s
    // limit. Either way the limit comes back in seconds, whatever unit went in.
    EXPECT_TRUE(one.TruncateSamplingRate(rate));
    EXPECT_TRUE(SameRate(rate, Rate(60, Unit::Seconds)));
    rate = Rate(1, Unit::KiloHertz);
    one.TruncateSamplingRate(rate);
    EXPECT_TRUE(SameRate(rate, Rate(0.01, Unit::Seconds)));

    // Zeroing goes to the hardware's sensor, when it can.
    EXPECT_FALSE(one.GetCanZeroSensor());
    one.ZeroSensor();
    EXPECT_FALSE(mSensors[0]->mZeroed);
    mSensors[0]->mSupportsZeroOnStart = true;
    one.ZeroSensor();
    EXPECT_TRUE(mSensors[0]->mZeroed);

    // A copy for another set keeps the rates, not the relations.
    one.SetIsConnected(true);
    // Clone returns a raw pointer that the caller owns.
    std::unique_ptr<ZSensorSettings> copy(one.Clone(7));
    EXPECT_EQ(copy->GetSettingsID(), 7u);
    EXPECT_TRUE(copy->GetConnectedFlag());
    EXPECT_TRUE(SameRate(copy->GetSamplingRate(), one.GetSamplingRate()));
}

// The sensors form a chain 0-1-2, so a relates to b only, and c is reached only through b.
TEST_F(ZSensorSettingsTest, SetSamplingRateReachesRelatedSensorsOnly) {
    Associate(0, 1);
    Associate(1, 2);
    ZSensorSettings *a = SettingsSeam::AddEntry(*mSettings, mSensors[0].get());
    ZSensorSettings *b = SettingsSeam::AddEntry(*mSettings, mSensors[1].get());
    ZSensorSettings *c = SettingsSeam::AddEntry(*mSettings, mSensors[2].get());
    ASSERT_EQ(a->GetRelatedSensors(), QList<ZSensorSettings *>{b});
    // Changed after b's entry was made, so b's list is out of date until the rate set on a
    // arrives. A fastest period of 0.1 s then ends the list at 10 Hz.
    mSensors[1]->mFastestSamplePeriod = 0.1;

    a->SetSamplingRate(Rate(5, Unit::Hertz), false);
    EXPECT_TRUE(SameRate(b->GetSamplingRate(), Rate(5, Unit::Hertz)));
    EXPECT_TRUE(SameRate(b->GetValidSamplingRates().last(), Rate(10, Unit::Hertz))); // b's list recomputed
    EXPECT_FALSE(SameRate(c->GetSamplingRate(), Rate(5, Unit::Hertz)));              // b's relation not visited
    EXPECT_EQ(mSensors[0]->mSamplePeriod, 0.1);                                      // no hardware

    // Zero is stored and logged; unusable rates are refused.
    {
        MessageCapture capture;
        a->SetSamplingRate(Rate(0, Unit::Seconds), false);
        EXPECT_TRUE(capture.Texts().contains(QStringLiteral("SetSamplingRate")));
    }
    EXPECT_TRUE(SameRate(a->GetSamplingRate(), Rate(0, Unit::Seconds)));
    // Not a number, infinite, and a number without a unit: each leaves the zero stored just
    // before.
    for (const SamplingRate &bad : {Rate(std::nan(""), Unit::Hertz), Rate(HUGE_VAL, Unit::Seconds), Rate(2, Unit::None)}) {
        a->SetSamplingRate(bad, false);
        EXPECT_TRUE(SameRate(a->GetSamplingRate(), Rate(0, Unit::Seconds)));
    }

    // Self and null change nothing; destroying a unlinks it everywhere.
    a->AddRelatedSensor(a);
    a->AddRelatedSensor(nullptr);
    EXPECT_EQ(a->GetRelatedSensors().size(), 1);
    // The entry leaves the set's collection before it is deleted, so the set does not keep a
    // pointer to freed memory.
    mSettings->GetSensorSettings().remove(mSensors[0]->mEUID);
    delete a;
    EXPECT_TRUE(b->GetRelatedSensors().contains(c));
    EXPECT_EQ(b->GetRelatedSensors().size(), 1);
}

// From 50 Hz the next row is 100 Hz. The sensor takes that as a period of 0.01 s, and the entry
// ends up in seconds although it began in hertz; one step back gives 0.02 s.
TEST_F(ZSensorSettingsTest, SteppingGoesThroughTheSettingsSet) {
    ZSensorSettings *a = SettingsSeam::AddEntry(*mSettings, mSensors[0].get());
    a->SetSamplingRate(Rate(50, Unit::Hertz), false);
    EXPECT_TRUE(a->CanIncreaseSamplingRate());
    a->IncreaseSamplingRate();
    EXPECT_TRUE(SameRate(a->GetSamplingRate(), Rate(0.01, Unit::Seconds))); // what the sensor took
    EXPECT_EQ(mSensors[0]->mSamplePeriod, 0.01);
    EXPECT_FALSE(a->CanIncreaseSamplingRate()); // the last row of its list
    a->DecreaseSamplingRate();
    EXPECT_TRUE(SameRate(a->GetSamplingRate(), Rate(0.02, Unit::Seconds)));

    // Not while the current settings record.
    Seam::SetState(*mControl, ExperimentControls::State::Recording);
    // Stepping is blocked by the recording state together with this set being the active one. Both
    // are put back below, so the fixture is torn down with an idle controller.
    Seam::SetActiveSettingsID(*mControl, 1);
    EXPECT_FALSE(a->CanDecreaseSamplingRate());
    Seam::SetState(*mControl, ExperimentControls::State::Idle);
    Seam::SetActiveSettingsID(*mControl, 0);
}

// The hardware's sample-rate reports, as experiment control hands them to its sets.
TEST_F(ZSensorSettingsTest, HardwareRateReports) {
    ZExperimentSettings *other = Seam::AddCurrentSettings(*mControl, 2);
    // Set 1 is made current explicitly, because a sample-rate report changes only the current set.
    Seam::SetCurrentSettingsID(*mControl, 1);
    ZSensorSettings *a = SettingsSeam::AddEntry(*mSettings, mSensors[0].get());
    ZSensorSettings *inOther = SettingsSeam::AddEntry(*other, mSensors[0].get());
    a->SetSamplingRate(Rate(100, Unit::Hertz), false);
    inOther->SetSamplingRate(Rate(100, Unit::Hertz), false);

    // A period of 0.02 s is converted to 50 Hz, since the entry was set in hertz.
    mSensors[0]->mSamplePeriod = 0.02;
    Quorv::SensorEventArgs args(mSensors[0].get());
    mControl->OnSensorSampleRateChanged(mHardware, args);
    EXPECT_TRUE(SameRate(a->GetSamplingRate(), Rate(50, Unit::Hertz))); // in the entry's unit
    EXPECT_TRUE(SameRate(inOther->GetSamplingRate(), Rate(100, Unit::Hertz))); // not the current set

    // The fastest period grows past the entry's rate: lowered in every set.
    mSensors[0]->mFastestSamplePeriod = 0.025;
    mControl->OnSensorMaxSampleRateChanged(mHardware, args);
    EXPECT_TRUE(SameRate(a->GetSamplingRate(), Rate(0.025, Unit::Seconds)));
    EXPECT_TRUE(SameRate(inOther->GetSamplingRate(), Rate(0.025, Unit::Seconds)));
    // A limit that gets faster again lengthens the list back to 100 Hz but does not raise the rate
    // that was lowered.
    mSensors[0]->mFastestSamplePeriod = 0.01;
    mControl->OnSensorMaxSampleRateChanged(mHardware, args);
    EXPECT_TRUE(SameRate(a->GetSamplingRate(), Rate(0.025, Unit::Seconds)));
    EXPECT_TRUE(SameRate(a->GetValidSamplingRates().last(), Rate(100, Unit::Hertz)));
}

TEST_F(ZSensorSettingsTest, SaveOpenRoundTrip) {
    ZSensorSettings saved(1, mSensors[3].get());
    // 2.5 kHz is beyond the sensor's 100 Hz limit and is still stored, since setting a rate does
    // not clamp it.
    saved.SetSamplingRate(Rate(2.5, Unit::KiloHertz), false);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("SensorSettings"));
    saved.Save(element);
    EXPECT_EQ(element.attribute(QStringLiteral("SamplingRate")), QStringLiteral("2.5"));
    EXPECT_EQ(element.attribute(QStringLiteral("Units")), QString::number(int(Unit::KiloHertz)));
    ZSensorSettings opened(1, mSensors[4].get());
    opened.Open(element);
    EXPECT_TRUE(SameRate(opened.GetSamplingRate(), saved.GetSamplingRate()));
    EXPECT_TRUE(SameRate(opened.GetTrueSamplingRate(), saved.GetTrueSamplingRate()));
    // The sensor is the collection's to say (by its key): the entry's own stays.
    EXPECT_EQ(opened.GetSensorUID(), mSensors[4]->mEUID);
    // A damaged rate keeps the one the object has.
    element.setAttribute(QStringLiteral("SamplingRate"), QStringLiteral("nan"));
    element.setAttribute(QStringLiteral("Units"), QStringLiteral("x"));
    // A rate other than the 2.5 kHz opened before, so that the check below tells a kept value from
    // a stale one.
    opened.SetSamplingRate(Rate(3, Unit::Hertz), false);
    opened.Open(element);
    EXPECT_TRUE(SameRate(opened.GetSamplingRate(), Rate(3, Unit::Hertz)));
}

// Random adds, removals and deletions over five sensors, all related in pairs: A lists B exactly
// when B lists A, and no entry keeps a deleted one (AddressSanitizer sees a dangling one).
TEST_F(ZSensorSettingsTest, RelationsStaySymmetric) {
    // Seven of the ten pairs are associated; 0-3, 1-2 and 2-4 have sums divisible by 3 and are
    // left out.
    for (int a = 0; a < 5; ++a)
        for (int b = a + 1; b < 5; ++b)
            if ((a + b) % 3 != 0)
                Associate(a, b);
    // A fixed seed repeats the same sequence in each run, so the step printed on a failure can be
    // reached again.
    std::mt19937 random(47);
    std::vector<std::unique_ptr<ZSensorSettings>> entries(5);
    for (int step = 0; step < 4000; ++step) {
        const int i = int(random() % 5);
        const int j = int(random() % 5);
        switch (random() % 4) {
        case 0:
            // The new entry is built before the old one in this slot is destroyed, and the old
            // one's destructor has to unlink it from its partners.
            entries[i] = std::make_unique<ZSensorSettings>(1, mSensors[i].get());
            break;
        case 1:
            if (entries[i] && entries[j])
                entries[i]->AddRelatedSensor(entries[j].get());
            break;
        case 2:
            if (entries[i] && entries[j])
                entries[i]->RemoveRelatedSensor(entries[j].get());
            break;
        default:
            if (entries[i])
                entries[i]->RemoveRelatedSensors();
            break;
        }
        for (int x = 0; x < 5; ++x) {
            if (!entries[x])
                continue;
            // Reading the partner's own list makes a dangling pointer show at once; the second
            // check asks that the partner is one of the live entries.
            for (ZSensorSettings *related : entries[x]->GetRelatedSensors()) {
                ASSERT_TRUE(related->GetRelatedSensors().contains(entries[x].get())) << step;
                ASSERT_TRUE(std::any_of(entries.begin(), entries.end(),
                                        [related](const auto &entry) { return entry.get() == related; }));
            }
        }
    }
}
