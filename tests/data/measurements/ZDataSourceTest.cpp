/*
 * Checks how a data source names itself, which events its setters raise, how it handles units,
 * error values and related sources, and how it is saved to XML and opened again. Most tests attach
 * an event log to a source, change the source and compare the log with the expected list, so both
 * the order and the absence of events count. Others go through a fake repository or a DOM element,
 * and one has Python parse the written file as an independent reader. The fixture loads shared
 * string and datasheet tables before each test and resets them afterwards, because they live in
 * singletons that outlast a single test.
 */
#include "data/measurements/ZDataSource.h"

#include "base/PythonRunner.h"
#include "data/measurements/DataSourceTestSupport.h"

#include "base/locale/ZLocaleSettings.h"
#include "base/strings/QStringHelper.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/ZHWResourceInfo.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using Convention = ZData::NamingConventionID::Enum;
using Error = ZData::ErrorUncertaintyType::Enum;
constexpr auto kSymbolMask = ZData::NamingQualifierMask::SymbolQualifier;
constexpr auto kNoMask = ZData::NamingQualifierMask::None;
// A fixed ID for a second source: the target of relationships and tokens, and the identity of
// sources built for a single case.
const ExperimentUID kOther = ExperimentUID::FromString(QStringLiteral("{0a1b2c3d-0000-4000-8000-000000000001}"));

class ZDataSourceTest : public testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running, so no test works on half-loaded
    // tables; TearDown still runs. The four names differ from one another so that a wrong choice
    // of name shows in the result.
    void SetUp() override {
        DatasheetManager::ReleaseInstance();
        ASSERT_TRUE(DatasheetManager::instance()->LoadIndex(PrismTest::TestDataPath(QStringLiteral("/datasheets/"))));
        ASSERT_TRUE(ZHWResourceInfo::Instance()->BuildStringMaps(
            PrismTest::TestDataPath(QStringLiteral("/datasheets/DatasheetStrings_enu.txt"))));
        mSource.SetLongName(QStringLiteral("Long"));
        mSource.SetShortName(QStringLiteral("Short"));
        mSource.SetSymbolName(QStringLiteral("S"));
        mSource.SetMeasurementName(QStringLiteral("Measured"));
    }
    // Undoes the process-wide state. The locale flag is set back here, not in the test that clears
    // it, so that it is restored even when an assertion ends that test early.
    void TearDown() override {
        DatasheetManager::ReleaseInstance();
        ZHWResourceInfo::Instance()->BuildStringMaps(QString());
        ZLocaleSettings::sLocaleSettingsInstance.SetReadSavedSensorMeasurementNamesFromFile(true);
    }

    // Saves the source into a new root element of the document. The element is attached to the
    // document, so writing the document out includes it. Use a fresh document for each call, since
    // a document can have only one root element.
    static QDomElement SavedElement(ZDataSource &source, QDomDocument &document) {
        QDomElement element = document.createElement(QStringLiteral("DataSource"));
        document.appendChild(element);
        source.Save(element);
        return element;
    }

    TestSource mSource;
};

} // namespace

// Conventions 0 to 4 pick the generic, short, long, symbol and measurement name; 5 and -1 fall
// back to the generic one. The symbol qualifier appends the symbol in brackets, except under
// convention 3, where the name is already the symbol and "S (S)" would result. The channel
// qualifier adds nothing to this source.
TEST_F(ZDataSourceTest, NamesUnderConventionsAndQualifiers) {
    mSource.SetGenericMeasurementType(ZData::GenericMeasurementType::Enum(1));
    struct Case {
        int convention;
        ZData::NamingQualifierMask::Enum mask;
        const char *name;
    };
    const Case cases[] = {
        {0, kNoMask, "Temperature"},   {1, kNoMask, "Short"},           {2, kNoMask, "Long"},
        {3, kNoMask, "S"},             {4, kNoMask, "Measured"},        {5, kNoMask, "Temperature"},
        {-1, kNoMask, "Temperature"},  {2, kSymbolMask, "Long (S)"},    {1, kSymbolMask, "Short (S)"},
        {3, kSymbolMask, "S"},         {0, kSymbolMask, "Temperature (S)"},
        {2, ZData::NamingQualifierMask::ChannelQualifier, "Long"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.convention << " mask " << c.mask);
        EXPECT_EQ(mSource.GetQualifiedName(Convention(c.convention), c.mask), QString::fromUtf8(c.name));
    }
    // Without a symbol nothing is added.
    mSource.SetSymbolName(QString());
    EXPECT_EQ(mSource.GetQualifiedName(ZData::NamingConventionID::LongName, kSymbolMask), QStringLiteral("Long"));
}

// The custom text is kept whatever the type is, but it serves as the generic name once the type is
// Custom. Changing it then raises a default unit event, although the unit itself stays the same.
TEST_F(ZDataSourceTest, CustomGenericTypeNamesItselfAndRefreshesUnits) {
    SourceEventLog log(mSource);
    mSource.SetCustomGenericMeasurementTypeString(QStringLiteral("Mood"));
    EXPECT_TRUE(log.mLog.isEmpty()); // stored silently under another type
    mSource.SetGenericMeasurementType(ZData::GenericMeasurementType::Custom);
    EXPECT_EQ(mSource.GetGenericName(), QStringLiteral("Mood"));
    mSource.SetCustomGenericMeasurementTypeString(QStringLiteral("Temper"));
    EXPECT_EQ(mSource.GetGenericName(), QStringLiteral("Temper"));
    // The log covers the whole test, so a single entry also shows that switching the type to
    // Custom raised nothing. It is an ASSERT because the next line indexes into the recorded
    // arguments.
    ASSERT_EQ(log.mLog, QStringList{QStringLiteral("DefaultUnit")});
    EXPECT_EQ(log.mUnitArgs[0].GetOldUnit(), log.mUnitArgs[0].GetNewUnit());
}

// Each case lists the exact events in order, so a repeated value must add nothing. Some cases rest
// on the starting state of a new source: visible, units shown, symbol hidden and the long name as
// convention.
TEST_F(ZDataSourceTest, SettersRaiseOnlyOnChange) {
    struct Case {
        const char *name;
        std::function<void(TestSource &)> change;
        QStringList events;
    };
    const Case cases[] = {
        {"long name twice", [](TestSource &s) { s.SetLongName("A"); s.SetLongName("A"); }, {"Name"}},
        {"same long name", [](TestSource &s) { s.SetLongName("Long"); }, {}},
        {"short and symbol", [](TestSource &s) { s.SetShortName("B"); s.SetSymbolName("C"); }, {"Name", "Name"}},
        {"visible", [](TestSource &s) { s.SetVisible(false); s.SetVisible(false); s.SetVisible(true); },
         {"Visibility", "Visibility"}},
        {"internal is silent", [](TestSource &s) { s.SetInternal(true); }, {}},
        {"convention", [](TestSource &s) { s.SetNamingConvention(ZData::NamingConventionID::SymbolName); },
         {"Convention"}},
        {"same convention", [](TestSource &s) { s.SetNamingConvention(ZData::NamingConventionID::LongName); }, {}},
        {"show units", [](TestSource &s) { s.SetShowUnits(false); s.SetShowUnits(false); }, {"ShowUnits"}},
        {"show symbol", [](TestSource &s) { s.SetShowMeasurementSymbol(true); }, {"ShowSymbol"}},
        {"formatter", [](TestSource &s) {
             // Passing an equal formatter a second time raises nothing, so one event is expected
             // for the two calls.
             ZNumberFormatter f;
             f.SetFixedPrecision(4);
             s.SetNumberFormatter(f);
             s.SetNumberFormatter(f);
         },
         {"Formatter"}},
        {"default unit", [](TestSource &s) { s.SetDefaultUnit(ZData::UnitType::Seconds); }, {"DefaultUnit"}},
        {"measurement name and range are silent", [](TestSource &s) {
             // These four values are stored without an event, so whoever displays them hears
             // nothing from the source when they change.
             s.SetMeasurementName("M");
             s.SetMinimumTypicalValue(-3);
             s.SetMaximumTypicalValue(3);
             s.SetUsePreferredColor(true);
         },
         {}},
    };
    // Every case gets a new source, so no change carries over to the next. The log is attached
    // after the long name is set, which keeps that first name event out of it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestSource source;
        source.SetLongName(QStringLiteral("Long"));
        SourceEventLog log(source);
        c.change(source);
        EXPECT_EQ(log.mLog, c.events);
    }
}

// A custom unit takes over both the base and the default unit, and it is ended by setting a real
// default unit. The test follows one source through both changes and checks the order of events
// each time.
TEST_F(ZDataSourceTest, CustomUnits) {
    SourceEventLog log(mSource);
    mSource.SetDefaultUnit(ZData::UnitType::Seconds);
    mSource.SetCustomUnit(QStringLiteral("x"), true);
    EXPECT_EQ(mSource.GetBaseUnit(), ZDataSource::sCustomUnit);
    EXPECT_EQ(mSource.GetDefaultUnit(), ZDataSource::sCustomUnit);
    EXPECT_EQ(mSource.GetDefaultUnitString(), QStringLiteral("x"));
    QList<ZData::UnitInfo> units;
    // With a custom unit the list of valid units shrinks to that one entry, named by the custom
    // text.
    mSource.GetListOfValidUnits(units);
    ASSERT_EQ(units.size(), 1);
    EXPECT_EQ(units[0].mUnitType, ZDataSource::sCustomUnit);
    EXPECT_EQ(units[0].mName, QStringLiteral("x"));
    mSource.SetCustomUnit(QStringLiteral("x"), true); // unchanged
    // Seconds gives the first entry, the custom unit the next two with the base unit ahead of the
    // default, and the repeated call none.
    EXPECT_EQ(log.mLog, (QStringList{"DefaultUnit", "BaseUnit", "DefaultUnit"}));
    EXPECT_TRUE(log.mUnitArgs[1].GetFlag());

    // A real unit ends the custom one; the base unit follows first.
    log.mLog.clear();
    mSource.SetDefaultUnit(ZData::UnitType::Milliseconds);
    EXPECT_EQ(log.mLog, (QStringList{"BaseUnit", "DefaultUnit"}));
    EXPECT_FALSE(mSource.HasCustomUnitString());
    EXPECT_EQ(mSource.GetBaseUnit(), ZData::UnitType::Milliseconds);
    EXPECT_EQ(mSource.GetDefaultUnitString(), QStringLiteral("ms"));

    // A source that does not allow custom units ignores the call: no text is stored and the
    // default unit stays None.
    TestSource refusing;
    refusing.mCanSetCustomUnit = false;
    refusing.SetCustomUnit(QStringLiteral("x"), false);
    EXPECT_FALSE(refusing.HasCustomUnitString());
    EXPECT_EQ(refusing.GetDefaultUnit(), ZData::UnitType::None);
}

// The source raises its own events only for real changes, while the repository event is raised on
// every call and carries the old values. Listeners of the repository must therefore expect notices
// in which nothing differs.
TEST_F(ZDataSourceTest, GenericTypeAndBaseUnitTellTheRepositoryEvenWithoutChange) {
    FakeRepository repository;
    // Collects the old type and old base unit of each repository event, so the test can compare
    // the whole sequence at the end.
    struct Listener : ZEventHandlerHost {
        void On(ZData::IRepository &, ZData::ZDataSourceGenericTypeUnitChangedArgs &args) {
            types << args.GetOldGenericType();
            units << args.GetOldBaseUnit();
        }
        QList<int> types, units;
    } listener;
    repository.GenericTypeUnitChangedEvent.AddDelegate(
        ZTwoArgDelegate<Listener, Listener, ZData::IRepository &, ZData::ZDataSourceGenericTypeUnitChangedArgs &>(
            &listener, &Listener::On));
    SourceEventLog log(mSource);
    mSource.SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum(7), ZData::UnitType::Seconds, true, false);
    mSource.SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum(7), ZData::UnitType::Seconds, true, false);
    mSource.SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum(8), ZData::UnitType::Minutes, false, true);
    // The first call changes both units, the second changes nothing, and the third moves only the
    // base unit because its flags are the other way round. The default unit therefore stays at
    // Seconds while the base becomes Minutes.
    EXPECT_EQ(log.mLog, (QStringList{"BaseUnit", "DefaultUnit", "BaseUnit"}));
    // The second call still adds an entry, with 7 and 256 as old values, which equal the new ones.
    // The third reports the same pair, since the second left them alone. The leading 0 and -1 are
    // the values of a source whose type and base unit were never set.
    EXPECT_EQ(listener.types, (QList<int>{0, 7, 7}));
    EXPECT_EQ(listener.units, (QList<int>{-1, 256, 256}));
    EXPECT_EQ(mSource.GetDefaultUnit(), ZData::UnitType::Seconds);
    EXPECT_EQ(mSource.GetBaseUnit(), ZData::UnitType::Minutes);
}

// Whether an error setter raises its event depends on the uncertainty type passed in and on the
// type of the source. Type 3 raises whenever the new value is not 0, so setting 2 twice gives two
// events; types 1 and 2 compare with the value stored before, so the same repeat under type 1
// gives one. NaN never equals itself, so each NaN accuracy counts as a change.
TEST_F(ZDataSourceTest, ErrorSettersRaiseByType) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        ZData::DataSourceType::Enum type;
        std::function<void(TestSource &)> change;
        int events;
    };
    const Case cases[] = {
        {"type 3 compares with 0, not the last value", ZData::DataSourceType::UserEnteredData,
         [](TestSource &s) { s.SetMinimumErrorUncertainty(2, Error(3)); s.SetMinimumErrorUncertainty(2, Error(3)); }, 2},
        {"type 3 with 0", ZData::DataSourceType::UserEnteredData,
         [](TestSource &s) { s.SetMaximumErrorUncertainty(0, Error(3)); }, 0},
        {"type 1 compares with its own", ZData::DataSourceType::UserEnteredData,
         [](TestSource &s) { s.SetMinimumErrorUncertainty(2, Error(1)); s.SetMinimumErrorUncertainty(2, Error(1)); }, 1},
        {"type 2 maxima", ZData::DataSourceType::UserEnteredData,
         [](TestSource &s) { s.SetMaximumErrorUncertainty(2, Error(2)); s.SetMaximumErrorUncertainty(3, Error(2)); }, 2},
        {"accuracy", ZData::DataSourceType::UserEnteredData,
         [](TestSource &s) { s.SetDefaultAccuracy(0.5); s.SetDefaultAccuracy(0.5); }, 1},
        {"NaN accuracy always differs", ZData::DataSourceType::UserEnteredData,
         [nan](TestSource &s) { s.SetDefaultAccuracy(nan); s.SetDefaultAccuracy(nan); }, 2},
        {"type", ZData::DataSourceType::UserEnteredData,
         [](TestSource &s) { s.SetErrorUncertaintyType(Error(2)); s.SetErrorUncertaintyType(Error(2)); }, 1},
        {"tokens", ZData::DataSourceType::UserEnteredData, [](TestSource &s) {
             // The minimum token raises once for its two equal calls and the maximum token once
             // more, which makes two.
             const ZDataToken token(kOther, ExperimentUID(), ZData::DataSourceType::Enum(0), ZData::UnitType::None);
             s.SetMininumErrorUncertaintyDataToken(token);
             s.SetMininumErrorUncertaintyDataToken(token);
             s.SetMaximumErrorUncertaintyDataToken(token);
         },
         2},
        {"a constant never", ZData::DataSourceType::ExperimentalConstant, [](TestSource &s) {
             // An experimental constant raises no error event through any of these setters,
             // although the values differ from those of a new source.
             s.SetDefaultAccuracy(0.5);
             s.SetErrorUncertaintyType(Error(1));
             s.SetMinimumErrorUncertainty(1, Error(1));
             s.SetMaximumErrorUncertainty(1, Error(3));
         },
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestSource source(kOther, c.type);
        SourceEventLog log(source);
        c.change(source);
        EXPECT_EQ(log.Count(QStringLiteral("Error")), c.events);
    }

    // The getter's type selects the value. Type 0 gives the default accuracy as the minimum but
    // the current maximum as the maximum. Setting 4 under type 3 and 1 under type 1 also updates
    // those current values, which is why type 0 returns 4 and type 3 returns 1. The type 2 maximum
    // was never set and stays 0.
    mSource.SetDefaultAccuracy(0.25);
    mSource.SetMaximumErrorUncertainty(4, Error(3));
    mSource.SetMinimumErrorUncertainty(1, Error(1));
    EXPECT_EQ(mSource.GetMinimumErrorUncertainty(Error(0)), 0.25);
    EXPECT_EQ(mSource.GetMaximumErrorUncertainty(Error(0)), 4.0); // the current maximum
    EXPECT_EQ(mSource.GetMinimumErrorUncertainty(Error(1)), 1.0);
    EXPECT_EQ(mSource.GetMinimumErrorUncertainty(Error(3)), 1.0); // the current minimum
    EXPECT_EQ(mSource.GetMaximumErrorUncertainty(Error(2)), 0.0);

    // Copying several values at once raises one event on the target, and a second copy raises none
    // because nothing differs any more.
    TestSource target;
    SourceEventLog targetLog(target);
    mSource.CopyErrorProperties(&target);
    mSource.CopyErrorProperties(&target);
    EXPECT_EQ(targetLog.Count(QStringLiteral("Error")), 1);
    EXPECT_EQ(target.GetMaximumErrorUncertainty(Error(0)), 4.0);
    EXPECT_EQ(target.GetDefaultAccuracy(), 0.25);
}

// A relationship is listed either as live or as deleted, and events from the repository move it
// between the two lists. The bool argument of the getter chooses the list, false for live and true
// for deleted, while the overload with a related type filters by that type.
TEST_F(ZDataSourceTest, RelationshipsFollowTheRelatedSource) {
    FakeRepository repository;
    TestSource related(kOther);
    repository.Add(related);
    const auto type = ZDataRelationshipType::Enum(3);
    const auto kind = ZRelatedDataSourceType::Enum(1);
    mSource.AddDataSourceRelationship(type, kind, kOther);
    // Adding the same relationship again must not create a second entry.
    mSource.AddDataSourceRelationship(type, kind, kOther);
    EXPECT_EQ(mSource.GetRelatedDataSourceIDs(type, false), QVector<ExperimentUID>{kOther});
    EXPECT_EQ(mSource.GetRelatedDataSourceIDs(type, kind), QVector<ExperimentUID>{kOther});
    EXPECT_TRUE(mSource.GetRelatedDataSourceIDs(type, ZRelatedDataSourceType::Enum(2)).isEmpty());

    // Deleting with true can be undone: the ID leaves the live list but is kept in the deleted one
    // until Recover brings it back.
    repository.Delete(related, true);
    EXPECT_TRUE(mSource.GetRelatedDataSourceIDs(type, false).isEmpty());
    EXPECT_EQ(mSource.GetRelatedDataSourceIDs(type, true), QVector<ExperimentUID>{kOther});
    repository.Recover(related);
    EXPECT_EQ(mSource.GetRelatedDataSourceIDs(type, false), QVector<ExperimentUID>{kOther});
    EXPECT_TRUE(mSource.GetRelatedDataSourceIDs(type, true).isEmpty());
    repository.Recover(related); // no longer heard: nothing moves twice
    EXPECT_EQ(mSource.GetRelatedDataSourceIDs(type, false).size(), 1);

    // The second delete, with false, is final. It arrives while the ID is in the deleted list and
    // must remove it from there, so both lists end up empty.
    repository.Delete(related, true);
    repository.Delete(related, false);
    EXPECT_TRUE(mSource.GetRelatedDataSourceIDs(type, false).isEmpty());
    EXPECT_TRUE(mSource.GetRelatedDataSourceIDs(type, true).isEmpty());
}

// Sets nearly every saved property to a value that a new source does not have, so a property lost
// in Save or Open shows up as a default.
TEST_F(ZDataSourceTest, SaveAndOpenRoundTrip) {
    mSource.SetGenericMeasurementType(ZData::GenericMeasurementType::Custom);
    // The ampersand and angle brackets must be escaped in the XML and come back unchanged.
    mSource.SetCustomGenericMeasurementTypeString(QStringLiteral("Mood & <feeling>"));
    mSource.SetCustomUnit(QStringLiteral("x"), false);
    mSource.SetShowMeasurementSymbol(true);
    mSource.SetNamingConvention(ZData::NamingConventionID::ShortName);
    mSource.SetVisible(false);
    mSource.SetShowUnits(false);
    mSource.SetMinimumTypicalValue(-0.1);
    mSource.SetMaximumTypicalValue(1e300);
    // As a double, 0.1 + 0.2 is 0.30000000000000004, not 0.3, so saving with too few digits would
    // fail the exact comparison below.
    mSource.SetDefaultAccuracy(0.1 + 0.2);
    mSource.SetUsePreferredColor(true);
    mSource.SetPreferredColor(ZColor(0xFF112233u));
    mSource.SetErrorUncertaintyType(Error(2));
    mSource.SetMinimumErrorUncertainty(0.3, Error(2));
    mSource.SetMaximumErrorUncertainty(0.7, Error(2));
    ZNumberFormatter formatter;
    formatter.SetFixedPrecision(5);
    mSource.SetNumberFormatter(formatter);
    mSource.AddDataSourceRelationship(ZDataRelationshipType::Enum(2), ZRelatedDataSourceType::Enum(5), kOther);

    QDomDocument document;
    QDomElement element = SavedElement(mSource, document);
    // The attribute is left out for an ordinary source rather than written as false, so a reader
    // has to take its absence as not virtual.
    EXPECT_FALSE(element.hasAttribute(QStringLiteral("MeasurementIsVirtual")));

    // Starts with a null ID, so the matching ID below can only have come from the element.
    TestSource opened{ExperimentUID()};
    opened.Open(element);
    EXPECT_EQ(opened.GetDataSourceID(), mSource.GetDataSourceID());
    EXPECT_EQ(opened.GetLongName(), QStringLiteral("Long"));
    EXPECT_EQ(opened.GetShortName(), QStringLiteral("Short"));
    EXPECT_EQ(opened.GetSymbolName(), QStringLiteral("S"));
    EXPECT_EQ(opened.GetMeasurementName(), QStringLiteral("Measured"));
    EXPECT_EQ(opened.GetGenericMeasurementType(), ZData::GenericMeasurementType::Custom);
    EXPECT_EQ(opened.GetCustomGenericMeasurementTypeString(), QStringLiteral("Mood & <feeling>"));
    EXPECT_EQ(opened.GetDefaultUnitString(), QStringLiteral("x"));
    EXPECT_EQ(opened.GetBaseUnit(), ZDataSource::sCustomUnit);
    EXPECT_EQ(opened.GetDefaultUnit(), ZDataSource::sCustomUnit);
    EXPECT_TRUE(opened.GetShowMeasurementSymbol());
    EXPECT_EQ(opened.GetNamingConvention(), ZData::NamingConventionID::ShortName);
    EXPECT_FALSE(opened.IsVisible());
    EXPECT_FALSE(opened.GetShowUnits());
    EXPECT_EQ(opened.GetMinimumTypicalValue(), -0.1);
    EXPECT_EQ(opened.GetMaximumTypicalValue(), 1e300);
    EXPECT_EQ(opened.GetDefaultAccuracy(), 0.1 + 0.2); // every digit back
    EXPECT_TRUE(opened.GetUsePreferredColor());
    EXPECT_EQ(opened.GetPreferredColor(), ZColor(0xFF112233u));
    EXPECT_EQ(opened.GetErrorUncertaintyType(), Error(2));
    EXPECT_EQ(opened.GetMinimumErrorUncertainty(Error(2)), 0.3);
    EXPECT_EQ(opened.GetMaximumErrorUncertainty(Error(2)), 0.7);
    EXPECT_EQ(opened.GetNumberFormatter().GetFixedPrecision(), 5);
    EXPECT_EQ(opened.GetRelatedDataSourceIDs(ZDataRelationshipType::Enum(2), ZRelatedDataSourceType::Enum(5)),
              QVector<ExperimentUID>{kOther});

    // A source that was custom and opens a real unit loses the custom text.
    element.removeAttribute(QStringLiteral("CustomUnitString"));
    // With the custom text gone, the numbers decide: 256 opens as Seconds and 257 as Milliseconds.
    // The source is reused on purpose, as its old custom text has to be cleared by Open.
    element.setAttribute(QStringLiteral("BaseUnit"), 256);
    element.setAttribute(QStringLiteral("DefaultUnit"), 257);
    opened.Open(element);
    EXPECT_FALSE(opened.HasCustomUnitString());
    EXPECT_EQ(opened.GetBaseUnit(), ZData::UnitType::Seconds);
    EXPECT_EQ(opened.GetDefaultUnit(), ZData::UnitType::Milliseconds);
}

// Missing attributes are not all treated alike. Visibility and the error type and values keep what
// the source had, while the unit display becomes false and the naming convention generic. An ID
// that cannot be parsed becomes null instead of keeping the old one.
TEST_F(ZDataSourceTest, OpenTakesDefaultsForWhatIsMissing) {
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("DataSource"));
    element.setAttribute(QStringLiteral("GenericType"), 71);
    element.setAttribute(QStringLiteral("DefaultAccuracy"), QStringLiteral("0.125"));
    element.setAttribute(QStringLiteral("EUID"), QStringLiteral("not an id"));
    // This relationship has an ID but no types and is kept, with both types read as -1. The next
    // one has a type but no ID, so there is nothing to relate to and it is dropped.
    QDomElement kept = document.createElement(QStringLiteral("DataSourceRelationship"));
    kept.setAttribute(QStringLiteral("RelationshipDataSourceID"), kOther.ToString());
    element.appendChild(kept);
    QDomElement skipped = document.createElement(QStringLiteral("DataSourceRelationship"));
    skipped.setAttribute(QStringLiteral("RelationshipType"), 4);
    element.appendChild(skipped);

    // Values unlike those of a new source, so that keeping them can be told apart from resetting
    // them.
    mSource.SetVisible(false);
    mSource.SetErrorUncertaintyType(Error(1));
    mSource.SetMinimumErrorUncertainty(0.5, Error(1));
    mSource.Open(element);
    // The saved type 71 is translated on opening and comes back as 34, so the number in the
    // element is not always the number in memory.
    EXPECT_EQ(mSource.GetGenericMeasurementType(), 34);
    EXPECT_FALSE(mSource.IsVisible()); // kept
    EXPECT_FALSE(mSource.GetShowUnits());
    EXPECT_TRUE(mSource.GetDataSourceID().IsNull());
    EXPECT_EQ(mSource.GetErrorUncertaintyType(), Error(1));
    EXPECT_EQ(mSource.GetMinimumErrorUncertainty(Error(1)), 0.5);
    EXPECT_EQ(mSource.GetDefaultAccuracy(), 0.125);
    EXPECT_EQ(mSource.GetNamingConvention(), ZData::NamingConventionID::GenericName);
    EXPECT_EQ(mSource.GetRelatedDataSourceIDs(ZDataRelationshipType::Enum(-1), ZRelatedDataSourceType::Enum(-1)),
              QVector<ExperimentUID>{kOther});

    // Type 3 keeps IDs of the sources that give the error.
    element.setAttribute(QStringLiteral("AccuracyType"), 3);
    // Under type 3 both attributes are read as IDs. The text 1.5 is a number and not an ID, so the
    // maximum token ends up with a null source ID.
    element.setAttribute(QStringLiteral("MinAccuracy"), kOther.ToString());
    element.setAttribute(QStringLiteral("MaxAccuracy"), QStringLiteral("1.5"));
    mSource.Open(element);
    EXPECT_EQ(mSource.GetMinimumErrorUncertaintyDataToken().GetDataSourceID(), kOther);
    EXPECT_TRUE(mSource.GetMaximumErrorUncertaintyDataToken().GetDataSourceID().IsNull());
}

// With the flag off, a sensor keeps the name it already has, unless it is virtual or timer-based
// and so takes the saved one. Time and constant sources keep their own name too, even when marked
// virtual, while user-entered data reads the saved name.
TEST_F(ZDataSourceTest, SensorNamesComeFromTheDocumentOnlyWhenAsked) {
    QDomDocument document;
    TestSource saved;
    saved.SetLongName(QStringLiteral("Saved"));
    QDomElement element = SavedElement(saved, document);
    ZLocaleSettings::sLocaleSettingsInstance.SetReadSavedSensorMeasurementNamesFromFile(false);
    struct Case {
        const char *name;
        ZData::DataSourceType::Enum type;
        bool timerBased;
        const char *isVirtual;
        const char *longName;
    };
    const Case cases[] = {
        {"sensor", ZData::DataSourceType::SensorMeasurement, false, nullptr, "Long"},
        {"virtual sensor", ZData::DataSourceType::SensorMeasurement, false, "TRUE", "Saved"},
        {"timer-based sensor", ZData::DataSourceType::SensorMeasurement, true, nullptr, "Saved"},
        {"time", ZData::DataSourceType::Time, false, "TRUE", "Long"},
        {"constant", ZData::DataSourceType::ExperimentalConstant, false, nullptr, "Long"},
        {"user-entered", ZData::DataSourceType::UserEnteredData, false, nullptr, "Saved"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TestSource source(kOther, c.type);
        source.mTimerBased = c.timerBased;
        source.SetLongName(QStringLiteral("Long"));
        // All cases share one element, so the attribute of the previous case has to be removed
        // before this one sets its own.
        element.removeAttribute(QStringLiteral("MeasurementIsVirtual"));
        if (c.isVirtual)
            element.setAttribute(QStringLiteral("MeasurementIsVirtual"), QString::fromLatin1(c.isVirtual));
        source.Open(element);
        EXPECT_EQ(source.GetLongName(), QString::fromLatin1(c.longName));
    }
}

// Has Python's XML parser read the written file, so a mistake that Save and Open share cannot
// cancel itself out.
TEST_F(ZDataSourceTest, SavedElementReadsBackInPython) {
    // Mixes characters that need escaping, non-ASCII letters and two control characters that XML
    // 1.0 does not allow. A parser turns a raw line break or tab in an attribute into a space, so
    // these survive only when written as character references.
    const QString awkward = QStringLiteral("a<b & \"c\" 'd'\nline\tüñ€ \x01\x1f end");
    mSource.SetLongName(awkward);
    mSource.SetShortName(QString::fromUtf8("µ-short"));
    mSource.SetMinimumTypicalValue(std::numeric_limits<double>::quiet_NaN());
    mSource.SetMaximumTypicalValue(-std::numeric_limits<double>::infinity());
    mSource.SetDefaultAccuracy(1.0 / 3.0);
    mSource.SetShowMeasurementSymbol(true);
    QDomDocument document;
    SavedElement(mSource, document);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("source.xml"));
    ASSERT_TRUE(WriteXmlFile(document, path));

    // The arguments are the file path and the expected ID. JSON has no NaN or infinity, so num
    // passes those on as text. The accuracy is compared inside Python as a double, which shows
    // that the saved digits give back exactly one third. The ID has to be in lower case and in
    // braces to match.
    const QString script = QStringLiteral(R"(
import sys, uuid, json, math, xml.etree.ElementTree as ET
e = ET.parse(sys.argv[1]).getroot()
def num(name):
    v = float(e.get(name))
    return repr(v) if math.isnan(v) or math.isinf(v) else v
print(json.dumps({
  'long': e.get('LongName'), 'short': e.get('ShortName'), 'symbol': e.get('SymbolName'),
  'min': num('DefaultMinimumDisplayValue'), 'max': num('DefaultMaximumDisplayValue'),
  'accuracy': float(e.get('DefaultAccuracy')) == 1.0 / 3.0,
  'show': e.get('ShowMeasurementSymbol'), 'units': e.get('ShowUnits'),
  'euid': e.get('EUID') == '{' + str(uuid.UUID(sys.argv[2])) + '}',
}))
)");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, {path, mSource.GetDataSourceID().ToString()})) << out.constData();
    const QJsonObject result = QJsonDocument::fromJson(out).object();
    // The two forbidden control characters are dropped and the spaces on either side of them
    // remain, hence the double space before the last word.
    EXPECT_EQ(result.value("long").toString(), QStringLiteral("a<b & \"c\" 'd'\nline\tüñ€  end"));
    EXPECT_EQ(result.value("short").toString(), QString::fromUtf8("µ-short"));
    EXPECT_EQ(result.value("symbol").toString(), QStringLiteral("S"));
    EXPECT_EQ(result.value("min").toString(), QStringLiteral("nan"));
    EXPECT_EQ(result.value("max").toString(), QStringLiteral("-inf"));
    EXPECT_TRUE(result.value("accuracy").toBool());
    EXPECT_EQ(result.value("show").toString(), QStringLiteral("TRUE"));
    EXPECT_EQ(result.value("units").toString(), QStringLiteral("TRUE"));
    EXPECT_TRUE(result.value("euid").toBool());

    // And back in: NaN and infinity too.
    TestSource opened{ExperimentUID()};
    // Opens the document still in memory, not the file that Python read. NaN needs isnan, since it
    // would fail a comparison even with itself.
    QDomElement element = document.documentElement();
    opened.Open(element);
    EXPECT_TRUE(std::isnan(opened.GetMinimumTypicalValue()));
    EXPECT_EQ(opened.GetMaximumTypicalValue(), -std::numeric_limits<double>::infinity());
}
