/*
 * Exercises a table of runs whose rows and columns are both addressed by ExperimentUID, with the
 * run number as a second, unique key. Setting a value returns 0 or an error code, and changes are
 * reported to an owner object, which RecordingOwner stands in for here. The later tests take the
 * table through XML: saving and opening it, having Python decode the saved values independently,
 * and opening values that Python built to be unreadable. Tests add the system columns first, then
 * rows, then values, because a value needs both its row and its column to exist.
 */
#include "data/core/ZParameterGroup.h"

#include "base/MessageCapture.h"
#include "base/PythonRunner.h"
#include "data/core/IGroupParameterOwner.h"
#include "data/core/ZDataIdentifiers.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDomDocument>
#include <QStringList>

namespace {

namespace Param = ZData::DataParameter;

// The three row IDs differ only in their first number.
const ExperimentUID kRowA(0x0000000a, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
const ExperimentUID kRowB(0x0000000b, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
const ExperimentUID kRowC(0x0000000c, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
// Stands for a parameter outside the system columns, so it is unknown to a table until a test adds
// it or opens a document that defines it.
const ExperimentUID kOwnParameter(0x0000001d, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);

// Keeps the events in the order they arrive. The tests declare the owner before the table that
// points to it, so it is destroyed after the table. They also clear a list once the setup is done,
// so that only the events of the step under test are counted.
class RecordingOwner : public IGroupParameterOwner {
public:
    void RaiseDataGroupParameterValueChangedEvent(ZData::ZDataParameterValueChangedEventArgs args) override {
        mChanged.push_back(args);
    }
    void RaiseDataGroupParameterAddedEvent(ZData::ZDataGroupParameterEventArgs args) override {
        mAdded.push_back(args.GetParameterID());
    }
    std::vector<ZData::ZDataParameterValueChangedEventArgs> mChanged;
    std::vector<ExperimentUID> mAdded;
};

// A table with the seven system columns as the manager makes them.
void AddSystemColumns(ZParameterGroup &table) {
    table.AddColumn(Param::RunNumber, "!Number!", Param::Attribute::None);
    table.AddColumn(Param::RunName, "!Name!", Param::Attribute::None);
    for (const ExperimentUID &id :
         {Param::RecordingStartTime, Param::RunStartTime, Param::RunStopTime, Param::SampleRates, Param::RecordingMode})
        table.AddColumn(id, "system", Param::Attribute::ReadOnly);
}

// The row has to come first, since a value for a missing row is refused with code 5. A number that
// another live row holds is refused as well, so each call needs a fresh one.
void AddRun(ZParameterGroup &table, const ExperimentUID &row, unsigned number) {
    table.AddRow(row);
    ASSERT_EQ(table.SetParameterValue(row, Param::RunNumber, number), 0);
}

// Uses EXPECT because an ASSERT can't be used in a function that returns a value. A failed lookup
// is reported and the caller goes on with an invalid QVariant. The check for 0 also tells an
// existing empty cell from a missing one.
QVariant Cell(const ZParameterGroup &table, const ExperimentUID &row, const ExperimentUID &column) {
    QVariant value;
    EXPECT_EQ(table.GetParameterValue(value, row, column), 0);
    return value;
}

QDomDocument SaveTable(ZParameterGroup &table) {
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("RunParameterGroup"));
    document.appendChild(root);
    table.Save(root);
    // QDomDocument is a shared handle, so returning it by value keeps the nodes alive for the
    // caller without copying the tree.
    return document;
}

} // namespace

TEST(ZParameterGroup, ColumnsReachEveryLiveRowAndAreAnnouncedOnce) {
    RecordingOwner owner;
    ZParameterGroup table(1, &owner);
    AddSystemColumns(table);
    AddRun(table, kRowA, 1);
    ASSERT_EQ(table.SetParameterValue(kRowA, Param::RunName, QStringLiteral("First")), 0);
    owner.mAdded.clear();

    // Code 3 means the column exists already. The first definition stays as it was, and the owner
    // hears nothing.
    EXPECT_EQ(table.AddColumn(Param::RunName, "again", Param::Attribute::SavedAsValue), 3);
    EXPECT_EQ(table.GetColumnName(Param::RunName), "!Name!");
    EXPECT_TRUE(owner.mAdded.empty());
    EXPECT_EQ(table.AddColumn(kOwnParameter, "Own", Param::Attribute::SavedAsValue), 0);
    EXPECT_EQ(owner.mAdded, std::vector<ExperimentUID>{kOwnParameter});
    // The row was there before the column, so it must have been given a cell for it, present but
    // still without a value.
    EXPECT_FALSE(Cell(table, kRowA, kOwnParameter).isValid());
    EXPECT_EQ(Cell(table, kRowA, Param::RunName).toString(), "First");

    EXPECT_TRUE(table.IsColumnReadOnly(Param::RunStartTime));
    EXPECT_FALSE(table.IsColumnReadOnly(Param::RunName));
    EXPECT_TRUE(table.IsColumnReadOnly(kRowA)); // no such column
}

TEST(ZParameterGroup, SetParameterValueCodesAndEvents) {
    RecordingOwner owner;
    ZParameterGroup table(1, &owner);
    AddSystemColumns(table);
    AddRun(table, kRowA, 3);
    AddRun(table, kRowB, 4);
    // Row C is left without a run number for the last case below, where a null number is accepted
    // because there is none to lose.
    table.AddRow(kRowC);
    owner.mChanged.clear();

    struct Case {
        const char *name;
        ExperimentUID row, column;
        QVariant value;
        int result;
        unsigned numberOfRowA;
    };
    // Codes 5 and 6 report a missing row or column. Code 7 refuses to clear a run number that is
    // set, and 8 refuses one held by another row, here the 4 of row B. Each case also confirms
    // that row A still has its 3, so a refused call leaves nothing half done.
    const Case cases[] = {
        {"no such row", kOwnParameter, Param::RunName, QStringLiteral("x"), 5, 3},
        {"no such column", kRowA, kOwnParameter, 1, 6, 3},
        {"null run number", kRowA, Param::RunNumber, QVariant(), 7, 3},
        {"taken run number", kRowA, Param::RunNumber, 4u, 8, 3},
        {"the same number", kRowA, Param::RunNumber, 3u, 0, 3},
        {"a null number on a row without one", kRowC, Param::RunNumber, QVariant(), 0, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(table.SetParameterValue(c.row, c.column, c.value), c.result);
        EXPECT_EQ(Cell(table, kRowA, Param::RunNumber).toUInt(), c.numberOfRowA);
    }
    // The two cases that return 0 changed no value, so they must not raise an event either.
    EXPECT_TRUE(owner.mChanged.empty());

    ASSERT_EQ(table.SetParameterValue(kRowA, Param::RunName, QStringLiteral("Named")), 0);
    ASSERT_EQ(owner.mChanged.size(), 1u);
    const auto &args = owner.mChanged.front();
    EXPECT_EQ(args.GetDataGroup(), 1);
    EXPECT_EQ(args.GetRowID(), kRowA);
    EXPECT_EQ(args.GetParameterID(), Param::RunName);
    // The event gives 0 here although row A has run number 3, so a listener has to find the run by
    // its row ID.
    EXPECT_EQ(args.GetRunNumber(), 0u);
    EXPECT_FALSE(args.GetOldValue().isValid());
    EXPECT_EQ(args.GetNewValue().toString(), "Named");
}

TEST(ZParameterGroup, RunNumbersLeadOnlyToLiveRowsThatHoldThem) {
    ZParameterGroup table(1, nullptr);
    AddSystemColumns(table);
    AddRun(table, kRowA, 3);
    AddRun(table, kRowB, 5);

    // Renumbering drops the old number: it leads nowhere and can be taken by another run.
    ASSERT_EQ(table.SetParameterValue(kRowA, Param::RunNumber, 7u), 0);
    // An unknown number gives a null ID from this lookup and a null pointer from GetRowByAltKey().
    EXPECT_TRUE(table.PrimaryKeyFromAltKey(Param::RunNumber, 3u).IsNull());
    EXPECT_EQ(table.GetRowByAltKey(Param::RunNumber, 3u), nullptr);
    EXPECT_EQ(table.PrimaryKeyFromAltKey(Param::RunNumber, 7u), kRowA);
    // Numbers come back in ascending order, not in row order: row A now holds 7 and row B holds 5.
    EXPECT_EQ(table.GetListOfAlternateKeyValues(Param::RunNumber), (QList<unsigned>{5, 7}));
    EXPECT_EQ(table.SimpleANDQuery({}), (QList<unsigned>{5, 7}));
    // Row A gave up 3 when it was renumbered, so this is not a duplicate and row B can take it,
    // which in turn frees 5.
    ASSERT_EQ(table.SetParameterValue(kRowB, Param::RunNumber, 3u), 0);
    EXPECT_EQ(table.PrimaryKeyFromAltKey(Param::RunNumber, 3u), kRowB);
    EXPECT_TRUE(table.PrimaryKeyFromAltKey(Param::RunNumber, 5u).IsNull());

    // Deleted for recovery: not found until recovered.
    table.DeleteRow(kRowA, true);
    EXPECT_TRUE(table.PrimaryKeyFromAltKey(Param::RunNumber, 7u).IsNull());
    EXPECT_EQ(table.SimpleANDQuery({}), QList<unsigned>{3});
    table.DeleteRow(kRowA, true); // not live: nothing happens
    // The recovered row comes back with the number it had when it was deleted, and lookups and
    // queries find it again.
    table.RecoverDeletedRow(kRowA);
    EXPECT_EQ(table.PrimaryKeyFromAltKey(Param::RunNumber, 7u), kRowA);
    EXPECT_EQ(table.SimpleANDQuery({}), (QList<unsigned>{3, 7}));

    // Deleted for good, including a kept copy.
    table.DeleteRow(kRowA, true);
    table.DeleteRow(kRowA, false);
    // The second delete, without recovery, removed the copy kept by the first, so there is nothing
    // left to bring back.
    table.RecoverDeletedRow(kRowA);
    EXPECT_FALSE(table.HasRow(kRowA));
    EXPECT_EQ(table.GetListOfAlternateKeyValues(Param::RunNumber), QList<unsigned>{3});

    table.DeleteAllRows();
    EXPECT_TRUE(table.GetListOfAlternateKeyValues(Param::RunNumber).isEmpty());
    EXPECT_TRUE(table.PrimaryKeyFromAltKey(Param::RunNumber, 3u).IsNull());
}

TEST(ZParameterGroup, SimpleANDQuery) {
    ZParameterGroup table(1, nullptr);
    AddSystemColumns(table);
    table.AddColumn(kOwnParameter, "Kind", Param::Attribute::SavedAsValue);
    // The rows go in as 9, 1, 4, so the ascending results expected below can't simply follow the
    // order of insertion.
    const struct {
        ExperimentUID row;
        unsigned number;
        int kind;
        const char *name;
    } runs[] = {{kRowC, 9, 2, "c"}, {kRowA, 1, 1, "a"}, {kRowB, 4, 2, "b"}};
    for (const auto &run : runs) {
        AddRun(table, run.row, run.number);
        table.SetParameterValue(run.row, kOwnParameter, run.kind);
        table.SetParameterValue(run.row, Param::RunName, QString::fromLatin1(run.name));
    }
    struct Case {
        const char *name;
        QList<ZData::QueryParameter> query;
        QList<unsigned> numbers;
    };
    // A run must meet every condition: kind 2 matches runs 4 and 9, and adding the name "b" leaves
    // only 4. No conditions match every run, while a condition on an unknown column matches none
    // and is not treated as an error.
    const Case cases[] = {
        {"empty", {}, {1, 4, 9}},
        {"one value", {{kOwnParameter, 2}}, {4, 9}},
        {"two values", {{kOwnParameter, 2}, {Param::RunName, QStringLiteral("b")}}, {4}},
        {"no match", {{kOwnParameter, 3}}, {}},
        {"an unset cell matches an invalid value", {{Param::RunStopTime, QVariant()}}, {1, 4, 9}},
        {"a parameter that is no column", {{kRowA, 2}}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(table.SimpleANDQuery(c.query), c.numbers);
    }
}

TEST(ZParameterGroup, SaveAndOpenRoundTrip) {
    ZParameterGroup table(1, nullptr);
    AddSystemColumns(table);
    table.AddColumn(kOwnParameter, "Own", Param::Attribute::SavedAsValue);
    AddRun(table, kRowA, 2);
    // The angle brackets, ampersand and quotes have a meaning in XML, so this name survives only
    // if it is escaped on saving.
    table.SetParameterValue(kRowA, Param::RunName, QStringLiteral("Solution <1> & \"2\""));
    table.SetParameterValue(kRowA, Param::RunStartTime, QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC));
    // This time is local while the start time above is UTC. QDateTime equality compares moments,
    // so the comparison below holds even if a time comes back in another time zone form.
    table.SetParameterValue(kRowA, Param::RecordingStartTime, QDateTime::fromSecsSinceEpoch(1699999990));
    table.SetParameterValue(kRowA, Param::SampleRates, QVariantMap{{"{sensor-1}", 0.1}, {"{sensor-2}", 1e-5}});
    table.SetParameterValue(kRowA, Param::RecordingMode, 2);
    // The value nests a text list and a mixed list in a map, so storing it has to work recursively
    // and keep the type of each item.
    table.SetParameterValue(kRowA, kOwnParameter,
                            QVariantMap{{"list", QStringList{"a", "b"}}, {"nested", QVariantList{1, 2.5, true}}});
    table.AddRow(kRowB); // no number, nothing set
    table.AddRow(kRowC);
    table.DeleteRow(kRowC, true); // deleted rows are not saved

    const QDomDocument saved = SaveTable(table);
    ZParameterGroup opened(1, nullptr);
    AddSystemColumns(opened);
    QDomElement root = saved.documentElement();
    // Only the system columns were added to this table. The extra parameter's column, with its
    // name and attributes, has to come from the document.
    opened.Open(root);

    EXPECT_FALSE(opened.HasRow(kRowC));
    // Compares row A column by column, with the ID in the trace so that a failure names its
    // column.
    for (const ExperimentUID &column : table.GetColumnIDs()) {
        if (column == Param::RunStopTime)
            continue; // never set: checked below
        SCOPED_TRACE(column.ToString().toStdString());
        EXPECT_EQ(opened.GetColumnAttribute(column), table.GetColumnAttribute(column));
        EXPECT_EQ(Cell(opened, kRowA, column), Cell(table, kRowA, column));
    }
    // A time never set stays unset rather than becoming a date in 2106; an unset number reads 0.
    EXPECT_FALSE(Cell(opened, kRowA, Param::RunStopTime).toDateTime().isValid());
    EXPECT_FALSE(Cell(opened, kRowB, Param::RunStartTime).toDateTime().isValid());
    EXPECT_EQ(Cell(opened, kRowB, Param::RunNumber), QVariant(0u));
    EXPECT_EQ(opened.PrimaryKeyFromAltKey(Param::RunNumber, 2u), kRowA);
    // Saving again gives the same document.
    EXPECT_EQ(SaveTable(opened).toString(), saved.toString());
}

TEST(ZParameterGroup, OpenKeepsTheSystemColumnsForm) {
    ZParameterGroup table(1, nullptr);
    AddSystemColumns(table);
    QDomDocument document;
    // The definitions deliberately disagree with the table: the run number is marked with
    // attribute 1 and the start time with 0, the reverse of what AddSystemColumns() sets up. The
    // extra parameter is defined twice with different names and attributes.
    ASSERT_TRUE(document.setContent(QStringLiteral(
        "<RunParameterGroup>"
        "<RunParameterDefinition RunParameterID='%1' RunParameterAttributes='1' RunParameterName='Nr'/>"
        "<RunParameterDefinition RunParameterID='%2' RunParameterAttributes='0' RunParameterName='Start'/>"
        "<RunParameterDefinition RunParameterID='%3' RunParameterAttributes='1' RunParameterName='first'/>"
        "<RunParameterDefinition RunParameterID='%3' RunParameterAttributes='257' RunParameterName='last'/>"
        "<RunParameterSet RunParameterID='%4'><ParameterValue ID='%1' RunNumber='6'/></RunParameterSet>"
        "</RunParameterGroup>")
                                        .arg(Param::RunNumber.ToString(), Param::RunStartTime.ToString(),
                                             kOwnParameter.ToString(), kRowA.ToString())));
    QDomElement root = document.documentElement();
    table.Open(root);
    // For a system column the table's own attributes win over the document's, so a document can't
    // make the start time editable. The name, however, is taken over.
    EXPECT_EQ(table.GetColumnAttribute(Param::RunNumber), Param::Attribute::None);
    EXPECT_EQ(table.GetColumnName(Param::RunNumber), "Nr");
    EXPECT_TRUE(table.IsColumnReadOnly(Param::RunStartTime));
    // For other columns the document decides, and the later of two definitions replaces both the
    // attributes and the name.
    EXPECT_EQ(table.GetColumnAttribute(kOwnParameter), 257u);
    EXPECT_EQ(table.GetColumnName(kOwnParameter), "last");
    // Opening also registers the number as a key, so the run can be looked up at once.
    EXPECT_EQ(table.PrimaryKeyFromAltKey(Param::RunNumber, 6u), kRowA);
}

// Python reads what the table writes: times as UTC seconds, unset ones as 2^32-1, rates as the
// stored doubles, and each "Value" the Base64 of the bytes Python builds for a streamed QVariant.
TEST(ZParameterGroup, PythonReadsTheSavedGroup) {
    ZParameterGroup table(1, nullptr);
    AddSystemColumns(table);
    const ExperimentUID own[] = {
        {0x100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {0x100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2},
        {0x100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}, {0x100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4},
        {0x100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}};
    const QVariant values[] = {-42, 0.1, true, QStringLiteral("Süß ✓"), QStringList{"one", "", "drei"}};
    AddRun(table, kRowA, 12);
    for (int i = 0; i < 5; ++i) {
        // The columns are named "1" to "5", which are the keys the script uses to find the bytes
        // it expects for each value.
        table.AddColumn(own[i], QString::number(i + 1), Param::Attribute::SavedAsValue);
        table.SetParameterValue(kRowA, own[i], values[i]);
    }
    table.SetParameterValue(kRowA, Param::RunStartTime, QDateTime::fromSecsSinceEpoch(1234567890, Qt::UTC));
    // A date before 1970 has negative seconds, which the unsigned field can't hold, so the output
    // below shows it as 4294967295, just like a time that was never set.
    table.SetParameterValue(kRowA, Param::RecordingStartTime, QDateTime(QDate(1960, 1, 1), QTime(0, 0), Qt::UTC));
    // Neither rate has an exact decimal form, so digits lost in saving would show when Python
    // prints the number it reads back.
    table.SetParameterValue(kRowA, Param::SampleRates, QVariantMap{{"a", 0.1}, {"b", 1.0 / 3.0}});

    // The script builds each expected value by hand, in big-endian order: a four-byte type number,
    // a zero byte, then the content. A text is its length in bytes followed by UTF-16, and a list
    // starts with its item count. It also works out the start time from calendar fields, as a
    // check that doesn't depend on Qt.
    const QString script = QStringLiteral(R"PY(
import base64, calendar, struct, sys, xml.etree.ElementTree as ET
root = ET.fromstring(sys.argv[1])
def qstr(s):
    b = s.encode('utf-16-be')
    return struct.pack('>I', len(b)) + b
expected = {
    '1': struct.pack('>Ibi', 2, 0, -42),
    '2': struct.pack('>Ibd', 6, 0, 0.1),
    '3': struct.pack('>Ibb', 1, 0, 1),
    '4': struct.pack('>Ib', 10, 0) + qstr('Süß ✓'),
    '5': struct.pack('>IbI', 11, 0, 3) + qstr('one') + qstr('') + qstr('drei'),
}
ids = {d.get('RunParameterID'): d.get('RunParameterName') for d in root.findall('RunParameterDefinition')}
out = []
for v in root.find('RunParameterSet').findall('ParameterValue'):
    name = ids[v.get('ID')]
    if name in expected:
        out.append(name + ('=ok' if base64.b64decode(v.get('Value')) == expected[name] else '=bad'))
    for key in ('RunStartTime', 'RunStopTime', 'RecordingStartTime', 'RunNumber'):
        if v.get(key) is not None:
            out.append(key + '=' + v.get(key))
    for r in v.findall('SampleRates'):
        out.append('rate ' + r.get('SensorID') + '=' + repr(float(r.get('Period'))))
out.append('start=' + str(calendar.timegm((2009, 2, 13, 23, 31, 30))))
print(' '.join(sorted(out)))
)PY");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, {SaveTable(table).toString()})) << out.constData();
    // The script sorts its output, so this comparison doesn't depend on the order in which columns
    // or rates are saved. RunStartTime and the computed "start" must show the same seconds.
    EXPECT_EQ(out.trimmed().toStdString(),
              "1=ok 2=ok 3=ok 4=ok 5=ok RecordingStartTime=4294967295 RunNumber=12 RunStartTime=1234567890 "
              "RunStopTime=4294967295 rate a=0.1 rate b=0.3333333333333333 start=1234567890");
}

// Hostile "Value"s written by Python open as invalid values with a warning; the rest of the table
// opens.
TEST(ZParameterGroup, HostileValuesOpenAsInvalid) {
    // Every case but the last is valid Base64, so what fails is the content inside: an unsupported
    // type, missing or extra bytes, a count far beyond the data, or deep nesting. The huge counts
    // also show that a size has to be checked against the bytes present before it is relied on.
    // The last item is not Base64 at all.
    const QString script = QStringLiteral(R"PY(
import base64, struct
def qstr(s):
    b = s.encode('utf-16-be')
    return struct.pack('>I', len(b)) + b
cases = [
    struct.pack('>Ib', 25, 0) + struct.pack('>ii', 1, 2),            # a point: not a stored type
    struct.pack('>Ib', 1024, 0) + struct.pack('>I', 4) + b'Foo\0',   # a user type
    struct.pack('>Ibd', 6, 0, 1.5)[:-3],                             # truncated double
    struct.pack('>Ibi', 2, 0, 7) + b'\0',                            # bytes left over
    struct.pack('>IbI', 9, 0, 0xFFFFFFFF),                           # a list claiming 4G items
    struct.pack('>IbI', 11, 0, 0x7FFFFFFF) + qstr('a'),              # a text list claiming 2G texts
    struct.pack('>Ib', 10, 0) + struct.pack('>I', 0xFFFFFFF0),       # a text claiming 4 GB
    struct.pack('>Ib', 10, 0) + struct.pack('>I', 3) + b'abc',        # odd text length
    struct.pack('>Ib', 9, 0) + struct.pack('>I', 1) * 2000,          # lists nested too deep
]
print(' '.join(base64.b64encode(c).decode() for c in cases) + ' !!notbase64!!')
)PY");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out)) << out.constData();
    const QStringList hostile = QString::fromLatin1(out).split(' ', Qt::SkipEmptyParts);
    // Nine built cases and the one plain text make ten. Base64 contains no spaces, so splitting on
    // them is exact, and the count keeps the loop from passing with cases missing.
    ASSERT_EQ(hostile.size(), 10);

    for (const QString &value : hostile) {
        SCOPED_TRACE(value.left(40).toStdString());
        ZParameterGroup table(1, nullptr);
        AddSystemColumns(table);
        table.AddColumn(kOwnParameter, "Own", Param::Attribute::SavedAsValue);
        AddRun(table, kRowA, 4);
        table.SetParameterValue(kRowA, Param::RunName, QStringLiteral("kept"));
        table.SetParameterValue(kRowA, kOwnParameter, 5);
        QDomDocument document = SaveTable(table);
        QDomElement root = document.documentElement();
        // Only elements with a "Value" attribute are changed. The run number is saved under an
        // attribute of its own, so it stays readable. Setting an attribute through v changes the
        // document itself, because DOM elements are shared handles.
        for (QDomElement v = root.firstChildElement("RunParameterSet").firstChildElement("ParameterValue");
             !v.isNull(); v = v.nextSiblingElement())
            if (v.hasAttribute("Value"))
                v.setAttribute("Value", value);

        ZParameterGroup opened(1, nullptr);
        AddSystemColumns(opened);
        opened.AddColumn(kOwnParameter, "Own", Param::Attribute::SavedAsValue);
        // Has to exist before Open() so that it catches the warnings given while the table is
        // read.
        MessageCapture messages;
        opened.Open(root);
        // The cell held 5 when the table was saved, so an invalid value shows that the replaced
        // text was read and rejected. The name and number beside it must still arrive.
        EXPECT_FALSE(Cell(opened, kRowA, kOwnParameter).isValid());
        EXPECT_EQ(Cell(opened, kRowA, Param::RunName).toString(), "kept");
        EXPECT_EQ(opened.PrimaryKeyFromAltKey(Param::RunNumber, 4u), kRowA);
        // One bad value gives exactly one warning, even where the damage is nested thousands of
        // levels deep.
        EXPECT_EQ(messages.Texts().size(), 1);
    }
}

TEST(ZParameterGroup, StreamedValuesOfEveryStoredTypeReadBack) {
    // The list includes the edge cases of each kind: an invalid variant, a null text, times in
    // UTC, with a fixed offset and in local time, and maps and lists inside each other.
    const QVariant values[] = {QVariant(), 1, 2u, qint64(-3), quint64(4), 2.5, false, QString(), QStringLiteral("t"),
                               QStringList{"x"}, QDateTime::fromSecsSinceEpoch(5, Qt::UTC),
                               QDateTime::fromSecsSinceEpoch(6, Qt::OffsetFromUTC, 3600),
                               QDateTime::fromSecsSinceEpoch(7), QVariantList{1, QStringLiteral("a")},
                               QVariantMap{{"k", QVariantList{QVariantMap{{"d", 1.0}}}}}};
    for (const QVariant &value : values) {
        // typeName() is null for an invalid variant, so that case gets a label of its own.
        SCOPED_TRACE(value.typeName() ? value.typeName() : "invalid");
        const std::optional<QVariant> read = ZParameterGroup::ReadStreamedValue(ZParameterGroup::StreamValue(value));
        // The optional tells bytes that couldn't be read from a stored invalid variant, which
        // reads back successfully and is the first case here.
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(*read, value);
        // QVariant equality can convert between number types, so 1 as int may equal 1 as unsigned.
        // The type is therefore compared separately.
        EXPECT_EQ(read->userType(), value.userType());
    }
}
