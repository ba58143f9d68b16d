/*
 * Tests columns of values typed by the user: how the texts decide the column's type and precision,
 * how sets are numbered or tied to runs, and how a column survives saving and opening. Texts are
 * typed into a set, the column re-evaluates itself and raises events, and the tests compare the
 * full event sequence with the final state. The persistence tests save to a DOM element, at times
 * edit it, and open a new column from it. One of them also has Python read the XML and the text
 * cache from disk.
 */
#include "data/measurements/ZUserEnteredDataMeasurement.h"

#include "base/PythonRunner.h"
#include "base/core/ZExperimentUIDManager.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/locale/NumberTestSupport.h"
#include "data/core/RepositoryTestSupport.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/core/ZStringValue.h"
#include "data/measurements/IModelRangeMeasurement.h"
#include "data/measurements/ISnapshotMeasurement.h"
#include "data/storage/ZDataSet.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QStringList>

#include <functional>
#include <memory>

namespace {

using Type = ZData::DataType::Enum;
constexpr auto kIndex = ZData::IndependentVariableType::Enum(2);

// Records the column's type and formatter events as "old>new".
class ColumnEvents : public ZEventHandlerHost {
public:
    // Subscribes to both events at once, so create this before typing into the column. Types are
    // logged as numbers: 1 is Number, 2 is Text, and 0 is what the column reports before its first
    // value has decided.
    explicit ColumnEvents(ZUserEnteredDataMeasurement &column) {
        column.UserEnteredDataTypeChangedEvent.AddDelegate(
            ZTwoArgDelegate<ColumnEvents, ColumnEvents, ZData::IUserEnteredDataMeasurement &,
                            ZData::ZUserEnteredDataTypeChangedEventArgs &>(this, &ColumnEvents::OnType));
        column.DefaultNumberFormatterChangedEvent.AddDelegate(
            ZTwoArgDelegate<ColumnEvents, ColumnEvents, ZData::IDataSource &, ZData::ZNumberFormatterChangedEventArgs &>(
                this, &ColumnEvents::OnFormatter));
    }
    QStringList mTypes;
    QStringList mFormatters;

private:
    void OnType(ZData::IUserEnteredDataMeasurement &, ZData::ZUserEnteredDataTypeChangedEventArgs &args) {
        mTypes << QStringLiteral("%1>%2").arg(int(args.GetOldType())).arg(int(args.GetNewType()));
    }
    // Only the fixed precision is logged. A formatter event that left it alone would appear as
    // "1>1" and break the exact comparison of the lists.
    void OnFormatter(ZData::IDataSource &, ZData::ZNumberFormatterChangedEventArgs &args) {
        mFormatters << QStringLiteral("%1>%2")
                           .arg(args.GetOldFormatter().GetFixedPrecision())
                           .arg(args.GetNewFormatter().GetFixedPrecision());
    }
};

// The current size serves as the x value, so a set that already holds two values goes on with x =
// 2. Values go in as strings, which leaves it to the column to judge whether they are numbers.
void TypeInto(ZDataSet *set, const QStringList &texts) {
    for (const QString &text : texts)
        set->AppendDataValue(ZDataValue(double(set->GetDataSize())), ZStringValue(text));
}

QStringList Texts(ZDataSet *set) {
    QStringList out;
    ZStringValue value;
    for (unsigned i = 0; i < set->GetDataSize(); ++i) {
        // GetDataAtIndex overwrites the same value object on each turn, so its text is taken
        // before the next read.
        set->GetDataAtIndex(i, value);
        out << value.GetString();
    }
    return out;
}

class ZUserEnteredDataMeasurementTest : public StartedRepositoryTest {
protected:
    // The caller owns the column, and it is not added to mRepository here. With the default
    // Automatic the type follows what is typed.
    std::unique_ptr<ZUserEnteredDataMeasurement> NewColumn(Type type = ZData::DataType::Automatic,
                                                           bool tracksRuns = false) {
        return std::make_unique<ZUserEnteredDataMeasurement>(NextID(), type, kIndex, tracksRuns);
    }
    static ExperimentUID NextID() { return ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(); }
    // CreateUEDDataSet hands back the new ID through its first argument, which stays null when it
    // refuses a set, as the test of runs below shows.
    ZDataSet *NewSet(ZUserEnteredDataMeasurement &column, const QString &name = QStringLiteral("Set")) {
        ExperimentUID id;
        column.CreateUEDDataSet(id, name);
        return column.GetDataSet(id);
    }
    // Saves the column and opens a new one from the element.
    std::unique_ptr<ZUserEnteredDataMeasurement> Reopen(ZUserEnteredDataMeasurement &column, QDomDocument &document,
                                                        const std::function<void(QDomElement &)> &edit = {}) {
        // Callers pass a fresh document each time, since a DOM document takes only one root
        // element.
        QDomElement element = document.createElement(QStringLiteral("DataSource"));
        document.appendChild(element);
        column.Save(element);
        // The edit runs between saving and opening, so a case can open attribute values that
        // differ from what the column wrote. The default is an empty std::function, and calling
        // that would throw.
        if (edit)
            edit(element);
        auto opened = std::make_unique<ZUserEnteredDataMeasurement>();
        opened->Open(element);
        return opened;
    }
};

} // namespace

TEST_F(ZUserEnteredDataMeasurementTest, TypedTextsDecideTypeAndPrecision) {
    // One scenario: the texts to type, an optional change to the set afterwards, then the final
    // type and precision with the whole list of events that should lead there.
    struct Case {
        const char *name;
        QStringList typed;
        std::function<void(ZDataSet *)> then;
        int type;
        QStringList typeEvents;
        int precision;
        QStringList formatterEvents;
    };
    // Precision is the largest number of decimals present: "1.5" gives 1, "12.345" raises it to 3,
    // and deleting that value brings it back to 1, hence "0>1", "1>3", "3>1". Deleting the only
    // text turns the column back to Number if a number remains, but an emptied column keeps its
    // last type. Clearing a numeric set likewise leaves the type alone and returns the precision
    // to 0.
    const Case cases[] = {
        {"numbers", {"1", "2.5"}, {}, 1, {"0>1"}, 1, {"0>1"}},
        {"a text after a number", {"1.5", "abc"}, {}, 2, {"0>1", "1>2"}, 1, {"0>1"}},
        {"a text first", {"abc"}, {}, 2, {"0>2"}, 0, {}},
        {"blanks read as 0", {"  "}, {}, 1, {"0>1"}, 0, {}},
        {"comma is text under a point", {"1,5"}, {}, 2, {"0>2"}, 0, {}},
        {"precision falls after the precise value goes", {"1.5", "12.345"},
         [](ZDataSet *set) { set->DeleteDataAtIndex(1); }, 1, {"0>1"}, 1, {"0>1", "1>3", "3>1"}},
        {"the only text deleted with values left", {"1", "x"}, [](ZDataSet *set) { set->DeleteDataAtIndex(1); }, 1,
         {"0>1", "1>2", "2>1"}, 0, {}},
        {"the only text deleted leaving nothing", {"x"}, [](ZDataSet *set) { set->DeleteDataAtIndex(0); }, 2,
         {"0>2"}, 0, {}},
        {"the text replaced by a number", {"1", "x"},
         [](ZDataSet *set) { set->SetDataAtIndex(1, ZDataValue(1.0), ZStringValue(QStringLiteral("2.75"))); }, 1,
         {"0>1", "1>2", "2>1"}, 2, {"0>2"}},
        {"a whole set cleared", {"1.25", "3"}, [](ZDataSet *set) { set->ClearAllData(); }, 1, {"0>1"}, 0,
         {"0>2", "2>0"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto column = NewColumn();
        ColumnEvents events(*column);
        ZDataSet *set = NewSet(*column);
        ASSERT_NE(set, nullptr);
        TypeInto(set, c.typed);
        if (c.then)
            c.then(set);
        EXPECT_EQ(int(column->GetDataType()), c.type);
        // Lists are compared whole, so a repeated or needless event fails as surely as a missing
        // one.
        EXPECT_EQ(events.mTypes, c.typeEvents);
        EXPECT_EQ(column->GetNumberFormatter().GetFixedPrecision(), c.precision);
        EXPECT_EQ(events.mFormatters, c.formatterEvents);
    }
}

TEST_F(ZUserEnteredDataMeasurementTest, TextInAnotherSetKeepsTheColumnText) {
    auto column = NewColumn();
    ColumnEvents events(*column);
    ZDataSet *first = NewSet(*column);
    ZDataSet *second = NewSet(*column);
    TypeInto(first, {"x", "y"});
    TypeInto(second, {"z"});
    // Index 0 is deleted twice because "y" moves down once "x" has gone. The first set is then
    // empty, yet "z" in the second still keeps the column Text.
    first->DeleteDataAtIndex(0);
    first->DeleteDataAtIndex(0);
    EXPECT_EQ(column->GetDataType(), ZData::DataType::Text);
    // This replaces the last text in either set, so the type changes only now, and the event list
    // shows nothing for the two deletions.
    second->SetDataAtIndex(0, ZDataValue(0.0), ZStringValue(QStringLiteral("4")));
    EXPECT_EQ(column->GetDataType(), ZData::DataType::Number);
    EXPECT_EQ(events.mTypes, (QStringList{"0>2", "2>1"}));
    // After SetNumberFormatter the precision no longer follows the values, and Save says so.
    ZNumberFormatter fixed = column->GetNumberFormatter();
    fixed.SetFixedPrecision(4);
    column->SetNumberFormatter(fixed);
    // Six decimals would raise an automatic precision to 6. It stays at the 4 that was set by
    // hand.
    TypeInto(second, {"1.123456"});
    EXPECT_EQ(column->GetNumberFormatter().GetFixedPrecision(), 4);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("DataSource"));
    column->Save(element);
    EXPECT_EQ(element.attribute(QStringLiteral("AutoDetectNumberFormat")), QStringLiteral("FALSE"));
}

TEST_F(ZUserEnteredDataMeasurementTest, RunsMakeDeleteAndRecoverSets) {
    ZDataParameterManager *manager = ZDataParameterManager::Instance();
    ASSERT_NE(manager, nullptr);
    const ExperimentUID runIds[] = {NextID(), NextID()};
    // Both runs are registered before the tracking column is made, because that column is expected
    // to have a set for each as soon as it is constructed.
    ZDataRepository::PrepareNewRunParameters(runIds[0], 1, QStringLiteral("Run 1"));
    ZDataRepository::PrepareNewRunParameters(runIds[1], 2, QStringLiteral("Run 2"));
    ASSERT_TRUE(manager->RunParameterSetExists(1u));

    // A column that does not follow runs numbers its sets itself.
    auto column = NewColumn();
    ExperimentUID a, b, c;
    // The %1 in a name is replaced by the set's number, giving "ConcSet1". A name without it is
    // kept as it is but still uses up number 2.
    column->CreateUEDDataSet(a, QStringLiteral("ConcSet%1"));
    column->CreateUEDDataSet(b, QStringLiteral("plain"));
    EXPECT_EQ(column->GetDataSet(a)->GetName(), QStringLiteral("ConcSet1"));
    EXPECT_EQ(column->GetDataSet(b)->GetName(), QStringLiteral("plain"));
    column->DeleteUEDDataSet(b, true);
    // Sets 1 and 2 existed, so deleting b frees number 2 for the next set. Recovering b takes it
    // back, and the next number is 3 again.
    EXPECT_EQ(column->GetNextUserSetNumber(), 2u);
    column->RecoverUEDDataSet(b);
    EXPECT_EQ(column->GetNextUserSetNumber(), 3u);
    column->CreateUEDDataSet(c, QString(), 2);
    EXPECT_TRUE(c.IsNull()); // group 2 already holds number 2

    // Following runs: a set per run, reached through tracking IDs (no run has sensor data).
    auto tracking = NewColumn(ZData::DataType::Automatic, true);
    // The data group depends on tracking: 1 while the column follows runs, and 2 once
    // SetDataSetsTrackRuns(false) is called at the end of this test.
    EXPECT_EQ(int(tracking->GetDataGroup()), 1);
    EXPECT_EQ(tracking->GetNumberOfDataSets(ZData::DataSetFilter::Ordinary), 2u);
    EXPECT_EQ(tracking->GetNumberOfTrackingRecords(), 2);
    EXPECT_NE(tracking->GetDataSet(runIds[0]), nullptr); // the set carries the run's ID
    ExperimentUID made;
    tracking->CreateUEDDataSet(made, QString(), 1);
    EXPECT_TRUE(made.IsNull()); // run 1 has its set
    // No number is given, so the set gets the next one after runs 1 and 2. It is also registered
    // as a run parameter set under its own ID, which differs from the tracking ID returned in
    // made.
    tracking->CreateUEDDataSet(made, QString());
    ASSERT_FALSE(made.IsNull());
    ZDataSet *third = tracking->GetDataSet(made);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->GetDataGroupNumber(), 3u);
    EXPECT_NE(third->GetDataSetID(), made); // made is a tracking ID
    EXPECT_TRUE(manager->RunParameterSetExists(third->GetDataSetID()));

    // Deleted for another reason than a run's own deletion: the tracking ID leads to a copy.
    TypeInto(third, {"7.5"});
    // The ID is copied out because third is not used again after the deletion. The later steps
    // reach the set through this ID or through made.
    const ExperimentUID system = third->GetDataSetID();
    tracking->DeleteDataSet(system, true, ZData::DeleteRunReason::Enum(0));
    ZDataSet *replacement = tracking->GetDataSet(made);
    ASSERT_NE(replacement, nullptr);
    EXPECT_NE(replacement->GetDataSetID(), system);
    EXPECT_EQ(Texts(replacement), QStringList{"7.5"});
    // Undo: the replacement goes for good, the original comes back under the same tracking ID.
    tracking->RecoverDataSet(system);
    ASSERT_NE(tracking->GetDataSet(made), nullptr);
    EXPECT_EQ(tracking->GetDataSet(made)->GetDataSetID(), system);
    EXPECT_EQ(tracking->GetNumberOfDataSets(ZData::DataSetFilter::Ordinary), 3u);

    // A run started for an older set of the same number replaces it with one under the run's ID.
    const ExperimentUID run3 = NextID();
    // Run 3 has the same number as the set made by hand above. The count therefore stays at 3, and
    // no deleted-data entry remains for the old set. The new set is current until
    // StopCollectingData.
    tracking->StartCollectingData(run3, ZData::DataParameter::DataGroup::Enum(1), 3, ZData::RecordingMode::Enum(1),
                                  0.0, false, 0.0, false);
    EXPECT_NE(tracking->GetDataSet(run3), nullptr);
    EXPECT_EQ(tracking->GetCurrentDataSet(), tracking->GetDataSet(run3));
    EXPECT_EQ(tracking->GetNumberOfDataSets(ZData::DataSetFilter::Ordinary), 3u);
    EXPECT_EQ(tracking->GetDeletedDataInfo(system), nullptr);
    tracking->StopCollectingData(1.0);
    EXPECT_EQ(tracking->GetCurrentDataSet(), nullptr);

    tracking->SetDataSetsTrackRuns(false);
    EXPECT_EQ(int(tracking->GetDataGroup()), 2);
    EXPECT_FALSE(tracking->DataSetDeletionFollowsRuns());
}

TEST_F(ZUserEnteredDataMeasurementTest, OpeningRewritesOnlyANamedSeparator) {
    struct Case {
        const char *name;
        const char *separator; // null: the attribute is absent
        QStringList texts;
    };
    // Only "," leads to rewriting, so "-0,125" becomes "-0.125" in the last case. In the others
    // the texts come back exactly as they were typed.
    const Case cases[] = {
        {"absent", nullptr, {"1,5", "-0,125"}},
        {"empty", "", {"1,5", "-0,125"}},
        {"not a separator", "5", {"1,5", "-0,125"}},
        {"comma", ",", {"1.5", "-0.125"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Made as a Text column, so "1,5" is accepted under a decimal point. The type attributes
        // are then overwritten in the saved element, so that the texts are opened under another
        // type.
        auto column = NewColumn(ZData::DataType::Text);
        TypeInto(NewSet(*column), {"1,5", "-0,125"});
        QDomDocument document;
        auto opened = Reopen(*column, document, [&c](QDomElement &element) {
            element.setAttribute(QStringLiteral("UserDataType2"), 3);
            element.setAttribute(QStringLiteral("UserDataEvaluatedType"), 1);
            // The attribute that Save wrote is removed first, so a null separator really opens an
            // element without it.
            element.removeAttribute(QStringLiteral("UEDDecimalSeparator"));
            if (c.separator)
                element.setAttribute(QStringLiteral("UEDDecimalSeparator"), QString::fromUtf8(c.separator));
        });
        QList<ExperimentUID> ids;
        opened->GetDataSetIDList(ids, ZData::DataSetFilter::Ordinary);
        ASSERT_EQ(ids.size(), 1);
        EXPECT_EQ(Texts(opened->GetDataSet(ids.first())), c.texts);
    }
}

TEST_F(ZUserEnteredDataMeasurementTest, OpenReadsStorageAndTypes) {
    struct Case {
        const char *storage;
        int storageType;
        const char *dataType;
        int dataTypeOpened;
    };
    // 4294967295 is -1 written as an unsigned 32-bit number, so it opens as storage type -1. A
    // storage value of 7 or a missing one also gives -1, and a data type of 9 or a missing one
    // gives 3.
    const Case cases[] = {{"4294967295", -1, "1", 1}, {"1", 1, "2", 2}, {"7", -1, "9", 3}, {nullptr, -1, nullptr, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.storage ? c.storage : "absent");
        // Each case saves a column with Numbers storage, so an opened storage type of -1 can only
        // come from the edited attributes.
        auto column = std::make_unique<ZUserEnteredDataMeasurement>(NextID(), ZData::BufferStorageType::Numbers,
                                                                    kIndex, false, true);
        QDomDocument document;
        auto opened = Reopen(*column, document, [&c](QDomElement &element) {
            element.removeAttribute(QStringLiteral("UserBuffStorageType"));
            element.removeAttribute(QStringLiteral("UserDataType2"));
            if (c.storage)
                element.setAttribute(QStringLiteral("UserBuffStorageType"), QString::fromLatin1(c.storage));
            if (c.dataType)
                element.setAttribute(QStringLiteral("UserDataType2"), QString::fromLatin1(c.dataType));
        });
        EXPECT_EQ(int(opened->GetBufferStorageType()), c.storageType);
        EXPECT_EQ(int(opened->GetStoredDataType()), c.dataTypeOpened);
        // New sets get the storage back: a numeric column still makes numeric sets.
        ExperimentUID id;
        opened->CreateUEDDataSet(id, QStringLiteral("after"));
        ASSERT_NE(opened->GetDataSet(id), nullptr);
        EXPECT_EQ(opened->GetDataSet(id)->GetDependentStorageType(), c.storageType);
    }
    // A text column writes its storage type as an unsigned number.
    auto text = NewColumn(ZData::DataType::Text);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("DataSource"));
    text->Save(element);
    EXPECT_EQ(element.attribute(QStringLiteral("UserBuffStorageType")), QStringLiteral("4294967295"));
}

// Typed under ",", saved, opened under "." and saved again: Python reads the element and the text
// cache as they are on disk.
TEST_F(ZUserEnteredDataMeasurementTest, CommaColumnReopensUnderPointForOutsideReaders) {
    const QStringList typed{"1,5", "2,25", "-0,125"};
    QDomDocument first;
    QDomElement saved = first.createElement(QStringLiteral("DataSource"));
    // Alive while the document is open again: its cache file is the document's.
    std::unique_ptr<ZUserEnteredDataMeasurement> column;
    {
        // Both scoped objects end with this block, so typing and the first save happen under a
        // decimal comma, and everything after it runs under a point. The assertions on
        // GetDecimalPoint check both sides of that switch.
        ScopedApplicationLanguage german(QStringLiteral("dex"), QLocale(QLocale::German));
        EnglishNumberTexts signs; // "-" as typed
        ASSERT_EQ(ZNumberFormatter::GetDecimalPoint(), QStringLiteral(","));
        column = NewColumn();
        TypeInto(NewSet(*column), typed);
        EXPECT_EQ(column->GetDataType(), ZData::DataType::Number);
        // The longest fraction typed is that of "-0,125", which has three decimals.
        EXPECT_EQ(column->GetNumberFormatter().GetFixedPrecision(), 3);
        first.appendChild(saved);
        column->Save(saved);
    }
    ASSERT_EQ(ZNumberFormatter::GetDecimalPoint(), QStringLiteral("."));
    // The element records the separator in force when it was saved. Opening uses it to turn "1,5"
    // into "1.5", now that the point applies.
    EXPECT_EQ(saved.attribute(QStringLiteral("UEDDecimalSeparator")), QStringLiteral(","));
    ZUserEnteredDataMeasurement opened;
    opened.Open(saved);
    EXPECT_EQ(opened.GetDataType(), ZData::DataType::Number);
    EXPECT_EQ(opened.GetNumberFormatter().GetFixedPrecision(), 3);
    {
        QList<ExperimentUID> ids;
        opened.GetDataSetIDList(ids, ZData::DataSetFilter::Ordinary);
        ASSERT_EQ(ids.size(), 1);
        EXPECT_EQ(Texts(opened.GetDataSet(ids.first())), (QStringList{"1.5", "2.25", "-0.125"}));
    }
    QDomDocument second;
    QDomElement again = second.createElement(QStringLiteral("DataSource"));
    second.appendChild(again);
    opened.Save(again);
    const QString xmlPath = mStaging.path() + QStringLiteral("/column.xml");
    QFile file(xmlPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(second.toByteArray());
    // Closing flushes the buffered text, so Python finds a complete file.
    file.close();
    // Walks the cache one record at a time: an eight-byte header with flags and a length in bytes,
    // then that many bytes of UTF-16 text. "1.5" takes 6 bytes, so its record is 14 long and the
    // next one starts at 14. The file name in the XML is relative to the folder passed as the
    // second argument. The last line printed parses each text with float, which would raise an
    // error on a comma.
    const QString script = QStringLiteral(R"(
import struct, sys, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.get('UEDDecimalSeparator') == '.', root.get('UEDDecimalSeparator')
caches = [e for e in root.iter() if e.get('FileName')]
assert len(caches) == 1, caches
texts = []
data = open(sys.argv[2] + '/' + caches[0].get('FileName'), 'rb').read()
pos = 0
for _ in range(int(caches[0].get('DataCacheDataSize'))):
    flags, length = struct.unpack_from('<Ii', data, pos)
    pos += 8
    texts.append(data[pos:pos + length].decode('utf-16-le'))
    pos += length
print('|'.join(texts))
print('|'.join(repr(float(t)) for t in texts))
)");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, {xmlPath, mStaging.path()})) << out.constData();
    const QStringList lines = QString::fromUtf8(out).trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], QStringLiteral("1.5|2.25|-0.125"));
    EXPECT_EQ(lines[1], QStringLiteral("1.5|2.25|-0.125"));
}

TEST_F(ZUserEnteredDataMeasurementTest, AWholeSetCopiedOverIsSearchedWhole) {
    auto column = NewColumn();
    auto other = NewColumn();
    ColumnEvents events(*column);
    ZDataSet *target = NewSet(*column);
    ZDataSet *source = NewSet(*other);
    // The "x" makes the column Text, and "1" adds no decimals, so no formatter event has been
    // raised before the copy.
    TypeInto(target, {"x", "1"});
    TypeInto(source, {"2.125", "4"});
    // Both old texts are replaced together, so the column has to judge all the copied values.
    // "2.125" and "4" are numbers with at most three decimals, which gives "2>1" for the type and
    // "0>3" for the precision.
    target->CopyDataSet(*source, target->GetDataSetID(), false, false, false);
    EXPECT_EQ(column->GetDataType(), ZData::DataType::Number);
    EXPECT_EQ(events.mTypes, (QStringList{"0>2", "2>1"}));
    EXPECT_EQ(column->GetNumberFormatter().GetFixedPrecision(), 3);
    EXPECT_EQ(events.mFormatters, QStringList{"0>3"});
}

// The repository makes both kinds, saves them with the document and makes them again on opening;
// a set made ahead of a run without recorded data is reached through a tracking ID again.
TEST_F(ZUserEnteredDataMeasurementTest, RepositoryOpensUserEnteredAndConfigurableSources) {
    const ExperimentUID run = NextID();
    // Prepared before the column is added, so a column that tracks runs has a run to make a set
    // for.
    ZDataRepository::PrepareNewRunParameters(run, 1, QStringLiteral("Run 1"));
    ZData::IUserEnteredDataMeasurement *column =
        mRepository->AddUserEnteredData(QStringLiteral("Standards"), ZData::DataType::Automatic, true);
    ASSERT_NE(column, nullptr);
    ZData::IConfigurableMeasurement *configurable = mRepository->AddConfigurableMeasurement(
        QStringLiteral("Fit"), ZData::GenericMeasurementType::Enum(0), ZData::DataParameter::DataGroup::Enum(2),
        ZData::BufferStorageType::Texts, ZData::DataType::Text, kIndex, kIndex, true, false,
        ZData::RunTrackingMode::Enum(0), true);
    ASSERT_NE(configurable, nullptr);
    EXPECT_EQ(mRepository->AddBufferedUserEnteredData(QStringLiteral("Buffer"), ZData::BufferStorageType::Numbers,
                                                       kIndex, false)
                  ->GetBufferStorageType(),
              ZData::BufferStorageType::Numbers);
    // Unlike the Add calls around it, this one is followed by a separate AddDataSource to place
    // the range in the repository. The range already holds one set at this point.
    ZData::IModelRangeMeasurement *range = mRepository->CreateModelRange(QStringLiteral("Range"), 0.0, 1.0, 4);
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->GetNumberOfDataSets(ZData::DataSetFilter::All), 1u);
    mRepository->AddDataSource(range);
    const ZDataToken snapshot = mRepository->AddSnapshotMeasurement(
        ZData::GenericMeasurementType::Enum(0), QStringLiteral("Snap"), ExperimentUID(),
        ZData::MeasurementSnapshotType::Enum(2));
    EXPECT_FALSE(snapshot.GetDataSourceID().IsNull());
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("DataRepository"));
    document.appendChild(root);
    mRepository->Save(root);

    // Empties the repository so that the counts after Open come from the document alone. The
    // pointers obtained above are not used past this line.
    mRepository->Reset();
    EXPECT_EQ(mRepository->GetNumDataSources(ZData::DataSourceType::UserEnteredData), 0);
    QString problem;
    ASSERT_TRUE(mRepository->CheckDocument(root, &problem)) << problem.toStdString();
    mRepository->Open(root);
    // These two are "Standards" and "Buffer": a buffered column counts as user-entered data too.
    EXPECT_EQ(mRepository->GetNumDataSources(ZData::DataSourceType::UserEnteredData), 2);
    EXPECT_EQ(mRepository->GetNumDataSources(ZData::DataSourceType::ConfigurableMeasurement), 1);
    EXPECT_EQ(mRepository->GetNumDataSources(ZData::DataSourceType::ModelRange), 1);
    EXPECT_EQ(mRepository->GetNumDataSources(ZData::DataSourceType::Snapshot), 1);
    // Looked up by long name because opening makes a new object. The dynamic_cast yields null for
    // any other kind of source, which the next check catches.
    auto *opened = dynamic_cast<ZUserEnteredDataMeasurement *>(
        mRepository->FindDataSource(QStringLiteral("Standards"), ZData::NamingConventionID::LongName));
    ASSERT_NE(opened, nullptr);
    EXPECT_TRUE(opened->DataSetsTrackRuns());
    ASSERT_NE(opened->GetDataSet(run), nullptr);
    // The one prepared run has no recorded data, so it has a tracking record here again, and its
    // set is found by the run's own ID.
    EXPECT_EQ(opened->GetNumberOfTrackingRecords(), 1);
}
