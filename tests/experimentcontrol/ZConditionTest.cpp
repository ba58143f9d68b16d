// A condition's settings and the attributes it keeps in a document, read and written by Python's
// xml.etree; the start and stop condition's own rules.
#include "experimentcontrol/ZStartStopCondition.h"

#include "base/MessageCapture.h"
#include "base/core/IExperimentControl.h"
#include "base/PythonRunner.h"
#include "base/events/ZTwoArgDelegate.h"

#include <QDomDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Counts a condition's changed events.
class ChangeCounter : public ZEventHandlerHost {
public:
    // Subscribes as it is built, so changes made earlier are not counted. OpensWhatPythonWrites
    // depends on that: it makes its presets first and the counter after them.
    explicit ChangeCounter(Conditions::ICondition &condition) {
        condition.ConditionChangedEvent.AddDelegate(
            ZTwoArgDelegate<ChangeCounter, ChangeCounter, Conditions::ICondition &, Conditions::ZConditionEventArgs &>(
                this, &ChangeCounter::OnChanged));
    }
    void OnChanged(Conditions::ICondition &, Conditions::ZConditionEventArgs &) { ++mChanges; }
    int mChanges = 0;
};

// Saves into a throwaway document and returns its text. The indent of -1 makes Qt add no
// whitespace, so the XML is one line that can be handed to Python as a single argument.
QString Saved(ZCondition &condition) {
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("StartCondition"));
    document.appendChild(element);
    condition.Save(element);
    return document.toString(-1);
}

// Any ID that is not null will do: one test needs a source that cannot be found, another needs an
// ID whose text form can be read back.
const ExperimentUID kSource(0x1234abcd, 0x1a2b, 0x3c4d, 0x5e, 0x6f, 0x70, 0x81, 0x92, 0xa3, 0xb4, 0xc5);

} // namespace

// Each setter is called with a real change, and most are called again with the same value. The
// five counted events are one each for the active flag, threshold, behaviour, keep flag and data
// lengths.
TEST(ZCondition, SettersRaiseChangedOnlyOnARealChange) {
    ZCondition condition;
    ChangeCounter counter(condition);
    condition.SetActive(true);
    condition.SetActive(true);
    condition.SetValueThreshold(ZPhysicalQuantity(20.0, ZData::UnitType::Seconds));
    // The same number in another unit: the stored quantity, unit included, stays.
    condition.SetValueThreshold(ZPhysicalQuantity(20.0 + 1e-10, ZData::UnitType::Minutes));
    EXPECT_EQ(condition.GetValueThreshold().GetUnits(), ZData::UnitType::Seconds);
    condition.SetBehavior(ZData::TriggerMode::Enum(4));
    condition.SetBehavior(ZData::TriggerMode::Enum(4));
    condition.SetKeepPreTriggeredData(true);
    const Conditions::ConditionBuffers lengths{ZDuration(2.0, ZData::UnitType::Seconds),
                                               ZDuration(3.0, ZData::UnitType::Seconds)};
    condition.SetDataLength(lengths);
    condition.SetDataLength(lengths);
    EXPECT_EQ(counter.mChanges, 5);
    EXPECT_EQ(condition.BeginTriggerUpdate(), ExperimentControls::Error::Ignored);
    // Without a repository no source can be found.
    EXPECT_EQ(condition.SetDataSource(kSource), ExperimentControls::Error::ItemDoesNotExist);
    // The failed lookup must leave the earlier, null source in place.
    EXPECT_TRUE(condition.GetDataSource().IsNull());
    // Setting the null ID needs no lookup, so it succeeds even without a repository.
    EXPECT_EQ(condition.SetDataSource(ExperimentUID()), ExperimentControls::Error::Ok);
}

TEST(ZCondition, SavedAttributesAsPythonReadsThem) {
    ZCondition condition;
    condition.SetActive(true);
    condition.SetKeepPreTriggeredData(true);
    // Neither this value nor the offset fits in six significant digits, so the test shows the
    // rounding: 1/3 is written as 0.333333 and -1234567.891 as -1.23457e+06.
    condition.SetValueThreshold(ZPhysicalQuantity(1.0 / 3.0, ZData::UnitType::Unitless));
    condition.SetValueOffset(ZPhysicalQuantity(-1234567.891, ZData::UnitType::Unitless));
    condition.SetBehavior(ZData::TriggerMode::Enum(5));
    // Lengths in minutes are written, and kept from then on, in seconds.
    condition.SetDataLength({ZDuration(1.5, ZData::UnitType::Minutes), ZDuration(0.25, ZData::UnitType::Minutes)});
    // The text is taken before the lengths are checked. 1.5 minutes must read as 90 s and 0.25
    // minutes as 15 s, both in the XML and in the condition itself.
    const QString xml = Saved(condition);
    EXPECT_EQ(condition.GetDataLength().mPreDataLength.GetUnits(), ZData::UnitType::Seconds);
    EXPECT_EQ(condition.GetDataLength().mPreDataLength.GetNumber(), 90.0);

    // Attributes are compared as strings, so a number with the right value but another format
    // fails. The attribute count is compared too, which catches one that is written but not listed
    // here. On failure the script prints each pair of found and expected values, then all the
    // attributes.
    const QString script = QStringLiteral(R"(
import sys, xml.etree.ElementTree as ET
e = ET.fromstring(sys.argv[1])
expect = {'Active': '1', 'KeepPreData': '1', 'OneShot': '0', 'PreDataLength': format(90.0, '.6g'),
          'PostDataLength': format(15.0, '.6g'), 'Threshold': format(1 / 3, '.6g'),
          'Offset': format(-1234567.891, '.6g'), 'Behavior': 'IsBelow',
          'DataSource': '{00000000-0000-0000-0000-000000000000}'}
bad = {k: (e.get(k), v) for k, v in expect.items() if e.get(k) != v}
print('ok' if not bad and len(e.attrib) == len(expect) else repr(bad) + repr(e.attrib))
)");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, {xml})) << out.constData();
    EXPECT_EQ(out.trimmed(), "ok");

    // A NaN level is written as Python writes it.
    condition.SetValueThreshold(ZPhysicalQuantity(std::numeric_limits<double>::quiet_NaN(), ZData::UnitType::Unitless));
    EXPECT_TRUE(Saved(condition).contains(QStringLiteral("Threshold=\"nan\"")));
}

// Python builds the element, Qt parses it and Open reads it into a condition that already has
// known values. A field that is missing or unreadable must still hold its preset afterwards.
TEST(ZCondition, OpensWhatPythonWrites) {
    // From behavior on, the fields are what the condition must hold after Open; warned tells
    // whether Open must log something.
    struct Case {
        const char *name;
        QString attributes; // written into <C .../>
        int behavior;
        double pre, post, threshold;
        bool active, warned;
        QString source;
    };
    const QString braced = kSource.ToString();
    // An expected 3, 7, 8 or 9 is the preset of behaviour, pre length, post length or threshold,
    // and so means "not touched". In the first row each of the four differs from its preset, which
    // shows that the value was really read.
    const Case cases[] = {
        {"names", "Behavior=\"IsAbove\" PreDataLength=\"2.5\" PostDataLength=\"1\" Threshold=\"20\" Active=\"1\"", 4,
         2.5, 1, 20, true, false, ExperimentUID().ToString()},
        {"a number for the behaviour", "Behavior=\"4\"", 4, 7, 8, 9, false, false, ExperimentUID().ToString()},
        {"the source", "DataSource=\"" + braced + "\"", 3, 7, 8, 9, false, false, braced},
        // Bad input: logged, the field keeps its value.
        {"a bad behaviour", "Behavior=\"***Bad value***\"", 3, 7, 8, 9, false, true, ExperimentUID().ToString()},
        {"behaviour 7", "Behavior=\"7\"", 3, 7, 8, 9, false, true, ExperimentUID().ToString()},
        {"negative length", "PreDataLength=\"-1\" PostDataLength=\"inf\"", 3, 7, 8, 9, false, true,
         ExperimentUID().ToString()},
        {"NaN length", "PreDataLength=\"nan\"", 3, 7, 8, 9, false, true, ExperimentUID().ToString()},
        {"unreadable flags and numbers", "Active=\"yes\" Threshold=\"high\" OneShot=\"x\"", 3, 7, 8, 9, false, true,
         ExperimentUID().ToString()},
        {"not a UUID", "DataSource=\"sensor-1\"", 3, 7, 8, 9, false, true, ExperimentUID().ToString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray out;
        // The attributes go through ElementTree's parser and writer, so Qt reads the quoting and
        // layout that Python produces and not the literal text of the table.
        const QString script = QStringLiteral("import sys, xml.etree.ElementTree as ET\n"
                                              "print(ET.tostring(ET.fromstring('<C ' + sys.argv[1] + '/>'), "
                                              "encoding='unicode'))");
        ASSERT_TRUE(RunPython(script, &out, {c.attributes})) << out.constData();
        QDomDocument document;
        // print() ends its output with a newline, which is trimmed before parsing.
        ASSERT_TRUE(document.setContent(out.trimmed()));
        QDomElement element = document.documentElement();
        ZCondition condition;
        condition.SetBehavior(ZData::TriggerMode::Enum(3));
        condition.SetDataLength({ZDuration(7.0, ZData::UnitType::Seconds), ZDuration(8.0, ZData::UnitType::Seconds)});
        condition.SetValueThreshold(ZPhysicalQuantity(9.0, ZData::UnitType::Unitless));
        // Made after the presets, so the expected count of 0 speaks of Open alone: loading a
        // condition raises no changed event, even when values differ.
        ChangeCounter counter(condition);
        // A new capture for each row keeps a message logged by one row from satisfying the next.
        MessageCapture capture;
        condition.Open(element);
        EXPECT_EQ(int(condition.GetBehavior()), c.behavior);
        EXPECT_EQ(condition.GetDataLength().mPreDataLength.GetNumber(), c.pre);
        EXPECT_EQ(condition.GetDataLength().mPostDataLength.GetNumber(), c.post);
        EXPECT_EQ(condition.GetValueThreshold().GetNumber(), c.threshold);
        EXPECT_EQ(condition.GetActive(), c.active);
        EXPECT_EQ(condition.GetDataSource().ToString(), c.source);
        EXPECT_EQ(counter.mChanges, 0);
        // Checks both directions: a row with bad input must log a line naming ZCondition::Open,
        // and a row with good input must not.
        EXPECT_EQ(!capture.Texts().filter(QStringLiteral("ZCondition::Open")).isEmpty(), c.warned);
    }
}

TEST(ZStartStopCondition, TestsOnceAndOnlyWithALevel) {
    ZStartStopCondition condition;
    EXPECT_TRUE(condition.GetOneShot());
    // One-shot is fixed for this type. Turning it off is answered with NotSupported, and the flag
    // stays set.
    EXPECT_EQ(condition.SetOneShot(false), ExperimentControls::Error::NotSupported);
    EXPECT_TRUE(condition.GetOneShot());

    // Inactive: no testing.
    condition.SetBehavior(ZData::TriggerMode::Enum(4));
    condition.SetValueThreshold(ZPhysicalQuantity(20.0, ZData::UnitType::Unitless));
    condition.SetValueOffset(ZPhysicalQuantity(5.0, ZData::UnitType::Unitless));
    // The request is dropped while the condition is inactive. Even 100, far above the level of 15,
    // then tests false.
    condition.StartTesting();
    EXPECT_FALSE(condition.IsTesting());
    EXPECT_FALSE(condition.Test(ZDataValue(100.0)));

    // Active: the level is the threshold less the offset.
    condition.SetActive(true);
    // Testing has to be started again, because the call made while inactive had no lasting effect.
    // The level is 20 - 5 = 15: 14.9 fails and 15.0 passes, so behaviour 4 includes the level
    // itself.
    condition.StartTesting();
    EXPECT_TRUE(condition.IsTesting());
    EXPECT_FALSE(condition.Test(ZDataValue(14.9)));
    EXPECT_TRUE(condition.Test(ZDataValue(15.0)));
    // Triggering ends the testing and also clears the active flag, so another round needs both
    // SetActive(true) and StartTesting().
    condition.Trigger(3.0);
    EXPECT_FALSE(condition.IsTesting());
    EXPECT_FALSE(condition.GetActive());

    // The level must be a finite number for the comparing behaviours.
    struct Case {
        // The last field, whole, is the answer expected from CheckIntegrity().
        int behavior;
        double threshold;
        bool active, whole;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Behaviours 4, 2 and 6 fail with a NaN or infinite threshold, while 5 passes with a finite
    // one. Behaviours 1 and 0 accept NaN because they compare with no level. The last row repeats
    // the first with the condition inactive, and then the level does not matter.
    const Case cases[] = {{4, nan, true, false}, {2, inf, true, false}, {6, -inf, true, false}, {5, 1.0, true, true},
                          {1, nan, true, true},  {0, nan, true, true},  {4, nan, false, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.behavior << " " << c.threshold << " " << c.active);
        ZStartStopCondition checked;
        checked.SetActive(c.active);
        checked.SetBehavior(ZData::TriggerMode::Enum(c.behavior));
        checked.SetValueThreshold(ZPhysicalQuantity(c.threshold, ZData::UnitType::Unitless));
        EXPECT_EQ(checked.CheckIntegrity(), c.whole);
    }
}
