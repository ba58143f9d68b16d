/*
 * Checks ZSelection, a selection kept as a data range, an index range, an infinite range or none.
 * The tests set a range, then read it back both as given and in ascending order, and check which
 * flags and old bounds survive the change. Equality and list lookup build on those ranges. The
 * last tests send selections through XML elements: saved and reopened in C++, saved and decoded by
 * Python, and written damaged by Python for Open to read.
 */
#include "data/analysis/ZSelection.h"
#include "data/analysis/ZSelectionEventArgs.h"
#include "data/core/ZStringValue.h"

#include "base/PythonRunner.h"

#include <QDomDocument>
#include <QUuid>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// The index getters give this when a selection holds no index. It is saved as 4294967295, the
// largest quint32, so it orders after any real index.
constexpr quint32 None = ZSelection::NoIndex;
const ExperimentUID sID(QUuid("{6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b}"));
const ZDataToken sToken(ExperimentUID(QUuid("{01020304-0506-0708-090a-0b0c0d0e0f10}")),
                        ExperimentUID(QUuid("{a1b2c3d4-e5f6-4789-8abc-def012345678}")),
                        static_cast<ZData::DataSourceType::Enum>(1000), static_cast<ZData::UnitType::Enum>(7));

// begin and end keep the order they were set in, while minimum and maximum are ascending:
// SetIndexRange(9, 3) reads back as 9, 3, 3, 9.
struct Indexes {
    quint32 begin, end, minimum, maximum;
};

Indexes IndexesOf(const ZSelection &s) {
    Indexes i{};
    s.GetIndexRange(i.begin, i.end);
    s.GetOrderedIndexRange(i.minimum, i.maximum);
    return i;
}

// Takes the selection by value, so whatever Save does to it stays away from the caller's copy. The
// element must hang in the document, because one caller sends the text of the whole document to
// Python.
QDomElement SavedElement(QDomDocument &document, ZSelection selection) {
    QDomElement element = document.createElement("Selection");
    document.appendChild(element);
    selection.Save(element);
    return element;
}

} // namespace

TEST(ZSelection, Construction) {
    const ZSelection fresh;
    EXPECT_TRUE(fresh.IsEmpty());
    EXPECT_FALSE(fresh.IsActive());
    EXPECT_EQ(fresh.GetSelectionID(), ZData::NullSelectionID);
    EXPECT_EQ(fresh.GetDataToken().GetDataSourceType(), 0);
    EXPECT_EQ(fresh.GetDataToken().GetUnit(), -1);
    EXPECT_EQ(fresh.GetSelectionType(), ZData::SelectionType::None);
    EXPECT_EQ(IndexesOf(fresh).begin, None);
    EXPECT_EQ(IndexesOf(fresh).maximum, None);
    EXPECT_EQ(fresh.GetOwningBundle(), nullptr);

    const ZSelection made(sID, sToken);
    EXPECT_TRUE(made.IsEmpty());
    // An id and a token are enough to make a selection active; it still counts as empty until a
    // range is set.
    EXPECT_TRUE(made.IsActive());
    EXPECT_FALSE(made.IsInternal());
    EXPECT_FALSE(made.HasReferenceIndexes());
    EXPECT_TRUE(made.GetParentID().IsNull());
    EXPECT_EQ(made.GetDataToken(), sToken);
}

TEST(ZSelection, DataRange) {
    ZSelection s(sID, sToken);
    // Start from an index range, so that a wrongly accepted data range would show up as a changed
    // type and a lost begin index.
    s.SetIndexRange(2, 4);
    ZDataValue imaginary(2.0);
    imaginary.SetFlags(ZData::DataValueKind::Imaginary);
    const ZDataValue rejected[] = {ZDataValue(std::nan("")), ZDataValue(), ZDataValue(ZStringValue("abc")), imaginary};
    for (const ZDataValue &bad : rejected) {
        // Each bad value is tried at both ends, since one unusable end must reject the whole call
        // and leave the selection as it was.
        const ZSelection before = s;
        s.SetDataRange(bad, ZDataValue(1.0));
        s.SetDataRange(ZDataValue(1.0), bad);
        EXPECT_EQ(s.GetSelectionType(), ZData::SelectionType::IndexRange);
        EXPECT_EQ(IndexesOf(s).begin, 2u);
        EXPECT_TRUE(s == before);
    }
    // The number itself is usable here; the flags alone cause the rejection.
    ZDataValue incomparable(1.0);
    incomparable.SetFlags(0x10000001);
    s.SetDataRange(incomparable, ZDataValue(2.0));
    EXPECT_EQ(s.GetSelectionType(), ZData::SelectionType::IndexRange);

    // A reversed range is accepted and keeps its direction: begin 5, end 2, ordered 2 to 5. It
    // also replaces the index range 2 to 4, so the four index getters go back to NoIndex.
    s.SetDataRange(ZDataValue(5.0), ZDataValue(2.0));
    EXPECT_EQ(s.GetSelectionType(), ZData::SelectionType::DataRange);
    ZDataValue begin, end, minimum, maximum;
    s.GetDataRange(begin, end);
    s.GetOrderedDataRange(minimum, maximum);
    EXPECT_EQ(begin.GetNumber(), 5.0);
    EXPECT_EQ(end.GetNumber(), 2.0);
    EXPECT_EQ(minimum.GetNumber(), 2.0);
    EXPECT_EQ(maximum.GetNumber(), 5.0);
    const Indexes i = IndexesOf(s);
    EXPECT_EQ(i.begin, None);
    EXPECT_EQ(i.end, None);
    EXPECT_EQ(i.minimum, None);
    EXPECT_EQ(i.maximum, None);
    EXPECT_FALSE(s.IsEmpty());

    ZDataValue inside(3.0), outside(5.5), nan(std::nan(""));
    // The test uses the ordered bounds: 3 lies between 2 and 5 although begin is the larger end.
    EXPECT_TRUE(s.IsDataWithinSelectedDataRange(inside));
    EXPECT_FALSE(s.IsDataWithinSelectedDataRange(outside));
    EXPECT_FALSE(s.IsDataWithinSelectedDataRange(nan));

    // The same range again changes nothing, the flags included.
    s.SetReferenceIndexes(true);
    s.SetDataRange(ZDataValue(5.0), ZDataValue(2.0));
    EXPECT_TRUE(s.HasReferenceIndexes());
}

TEST(ZSelection, IndexAndInfiniteRanges) {
    ZSelection s(sID, sToken);
    s.SetIndexRange(None, None); // what it already has: nothing changes
    EXPECT_EQ(s.GetSelectionType(), ZData::SelectionType::None);

    s.SetDataRange(ZDataValue(1.0), ZDataValue(2.0));
    // Set after the data range, because a new range clears this flag; the check below relies on
    // SetIndexRange doing so.
    s.SetReferenceIndexes(true);
    s.SetIndexRange(9, 3);
    EXPECT_EQ(s.GetSelectionType(), ZData::SelectionType::IndexRange);
    const Indexes i = IndexesOf(s);
    EXPECT_EQ(i.begin, 9u);
    EXPECT_EQ(i.end, 3u);
    EXPECT_EQ(i.minimum, 3u);
    EXPECT_EQ(i.maximum, 9u);
    ZDataValue begin, end;
    s.GetDataRange(begin, end);
    EXPECT_TRUE(begin.IsEmpty());
    EXPECT_TRUE(end.IsEmpty());
    EXPECT_FALSE(s.HasReferenceIndexes());
    // 3 falls within the indexes 3 to 9, but an index range says nothing about values, so the
    // answer must be no.
    ZDataValue three(3.0);
    EXPECT_FALSE(s.IsDataWithinSelectedDataRange(three));

    // Unlike the reference index flag, the internal flag outlives a change of range.
    s.SetInternal(true);
    s.SetInfiniteRange();
    EXPECT_EQ(s.GetSelectionType(), ZData::SelectionType::InfiniteRange);
    EXPECT_FALSE(s.IsEmpty());
    EXPECT_TRUE(s.IsInternal());
    // An infinite range reads back as the data range from minus to plus infinity, with no indexes.
    s.GetDataRange(begin, end);
    EXPECT_EQ(begin.GetNumber(), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(end.GetNumber(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(IndexesOf(s).maximum, None);
}

TEST(ZSelection, Equality) {
    ZSelection a(sID, sToken), b(sID, ZDataToken());
    EXPECT_TRUE(a == b); // type none: tokens and flags are not compared
    a.SetIndexRange(1, 5);
    b.SetIndexRange(2, 6);
    EXPECT_TRUE(a != b);
    b.SetReferenceIndexes(true); // different index spaces
    EXPECT_TRUE(a == b);
    a.SetReferenceIndexes(true);
    EXPECT_TRUE(a != b);
    // The new range has cleared b's reference flag, so it is set again. Without that the two would
    // be equal merely because their index spaces differ, and 5 to 1 against 1 to 5 would prove
    // nothing about order.
    b.SetIndexRange(5, 1);
    b.SetReferenceIndexes(true);
    EXPECT_TRUE(a == b);

    a.SetDataRange(ZDataValue(1.0), ZDataValue(2.0));
    b.SetDataRange(ZDataValue(2.0), ZDataValue(1.0 + 1e-12)); // same ordered range within tolerance
    EXPECT_TRUE(a == b);
    // The range still matches, so the id alone makes them differ.
    b.SetSelectionID(ExperimentUID(QUuid::createUuid()));
    EXPECT_TRUE(a != b);

    ZSelectionList list;
    list.append(ZSelection(ExperimentUID(QUuid::createUuid()), sToken));
    list.append(a);
    list.append(a);
    // Two entries carry sID, at 1 and 2; the first match wins.
    EXPECT_EQ(list.FindIndexOfItem(sID), 1);
    EXPECT_EQ(list.FindIndexOfItem(ExperimentUID(QUuid::createUuid())), -1);

    const ZData::ZSelectionUpdatedEventArgs args(a, ZSelection::EMPTY_SELECTION, ZSelectionResult::EMPTY_SELECTION_RESULT);
    EXPECT_TRUE(args.GetSelection() == a);
    EXPECT_TRUE(args.GetPreviousSelection().IsEmpty());
    EXPECT_EQ(args.GetResult().count, 0);
    EXPECT_TRUE(args.GetResult().firstX.IsEmpty());
}

TEST(ZSelection, SaveAndOpen) {
    ZSelection s(sID, sToken);
    s.SetIndexRange(12, 4);
    s.SetInternal(true);
    s.SetExcludedData(true);
    s.SetParentID(ExperimentUID(QUuid::createUuid()));
    QDomDocument document;
    QDomElement element = SavedElement(document, s);

    ZSelection opened;
    opened.Open(element);
    EXPECT_EQ(opened.GetSelectionID(), sID);
    EXPECT_EQ(opened.GetDataToken(), sToken);
    EXPECT_EQ(opened.GetDataToken().GetDataSourceType(), 1000);
    EXPECT_TRUE(opened.IsActive());
    EXPECT_TRUE(opened.IsInternal());
    // Excluded data and the parent id do not survive saving, though both were set above. An opened
    // index range counts as reference indexes even though the saved one was not marked so.
    EXPECT_FALSE(opened.HasExcludedData());
    EXPECT_TRUE(opened.GetParentID().IsNull());
    EXPECT_TRUE(opened.HasReferenceIndexes());
    const Indexes i = IndexesOf(opened);
    EXPECT_EQ(i.begin, 12u);
    EXPECT_EQ(i.end, 4u);
    EXPECT_EQ(i.minimum, 4u);
    EXPECT_EQ(i.maximum, 12u);

    ZSelection range(sID, sToken);
    range.SetDataRange(ZDataValue(7.5), ZDataValue(-1.25));
    QDomDocument document2;
    QDomElement element2 = SavedElement(document2, range);
    element2.removeAttribute("SelectionInternal");
    element2.removeAttribute("SelectionActive");
    ZSelection reopened;
    // Set beforehand, so that the false below must come from Open resetting the flag and not from
    // a new object's default.
    reopened.SetInternal(true);
    reopened.Open(element2);
    EXPECT_FALSE(reopened.IsInternal()); // no attribute: a user selection
    EXPECT_FALSE(reopened.IsActive());   // no attribute: the reader's default
    // Equal although one is active and the other is not: that flag takes no part in the
    // comparison.
    EXPECT_TRUE(reopened == range);
    ZDataValue minimum, maximum;
    reopened.GetOrderedDataRange(minimum, maximum);
    EXPECT_EQ(minimum.GetNumber(), -1.25);
    EXPECT_EQ(maximum.GetNumber(), 7.5);
    EXPECT_EQ(IndexesOf(reopened).begin, None);
}

// Python reads a saved selection: the token's bytes are the big-endian int, two UUIDs and int.
TEST(ZSelection, SavedElementReadByPython) {
    ZSelection s(sID, sToken);
    s.SetDataRange(ZDataValue(2.5), ZDataValue(1.0));
    QDomDocument document;
    SavedElement(document, s);
    // The format has no padding and takes exactly 4 + 16 + 16 + 4 = 40 bytes; unpack raises on any
    // other length, and validate=True raises on characters outside base64.
    const char *script = R"PY(
import base64, struct, sys, uuid
import xml.etree.ElementTree as ET
e = ET.fromstring(sys.argv[1])
t, src, dset, unit = struct.unpack('>i16s16si', base64.b64decode(e.get('SelectionDataToken'), validate=True))
print(t, uuid.UUID(bytes=src), uuid.UUID(bytes=dset), unit, uuid.UUID(e.get('SelectionID')),
      e.get('SelectionActive'), e.get('SelectionInternal'), e.get('SelectionType'),
      e.get('SelectionBeginIndex'), e.get('SelectionEndIndex'),
      float(e.find('SelectionBeginValue').get('Value')), float(e.find('SelectionEndValue').get('Value')))
)PY";
    QByteArray out;
    // An indent of -1 adds no whitespace, so the document goes over as one compact argument.
    ASSERT_TRUE(RunPython(script, &out, {document.toString(-1)})) << out.constData();
    EXPECT_EQ(out.trimmed().toStdString(),
              "1000 01020304-0506-0708-090a-0b0c0d0e0f10 a1b2c3d4-e5f6-4789-8abc-def012345678 7 "
              "6f1c2a3b-4d5e-4f60-8a7b-9c0d1e2f3a4b TRUE FALSE 1 4294967295 4294967295 2.5 1.0");
}

// Damaged elements written by Python open safely: a bad token becomes the null token, a type
// beyond 0-3 opens as none, an unreadable index as no index.
TEST(ZSelection, DamagedElementsOpenSafely) {
    // Each case prints as one line, in the order of the expected rows below. The second token is
    // valid base64 but holds 39 bytes, one short of a full token.
    const char *script = R"PY(
import base64, struct, uuid
import xml.etree.ElementTree as ET
good = base64.b64encode(struct.pack('>i16s16si', 1000, uuid.uuid4().bytes, uuid.uuid4().bytes, 3)).decode()
cases = [
  {'SelectionDataToken': '***not base64***', 'SelectionType': '2', 'SelectionBeginIndex': '1', 'SelectionEndIndex': '3'},
  {'SelectionDataToken': base64.b64encode(b'\x01' * 39).decode(), 'SelectionType': '2', 'SelectionBeginIndex': '1', 'SelectionEndIndex': '3'},
  {'SelectionDataToken': good, 'SelectionType': '7', 'SelectionBeginIndex': '1', 'SelectionEndIndex': '3'},
  {'SelectionDataToken': good, 'SelectionType': '-1', 'SelectionBeginIndex': '1', 'SelectionEndIndex': '3'},
  {'SelectionDataToken': good, 'SelectionType': '2', 'SelectionBeginIndex': '-5', 'SelectionEndIndex': '3'},
  {'SelectionDataToken': good, 'SelectionType': '2', 'SelectionBeginIndex': 'abc', 'SelectionEndIndex': '3'},
  {'SelectionDataToken': good, 'SelectionType': '2', 'SelectionBeginIndex': '1', 'SelectionEndIndex': str(2**40)},
  {'SelectionID': 'garbage', 'SelectionDataToken': good, 'SelectionType': 'x', 'SelectionActive': 'maybe'},
]
for c in cases:
    e = ET.Element('Selection', c)
    ET.SubElement(e, 'SelectionBeginValue', {'Value': 'zz', 'Attribute': '-3'})
    print(ET.tostring(e).decode())
)PY";
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out)) << out.constData();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 8);
    struct Expect {
        bool nullToken;
        int type;
        quint32 begin, end;
    };
    // Rows match the cases by position. A type of 7 or -1 becomes 0 while the indexes 1 and 3
    // stay. -5, abc and 2**40 do not fit a quint32 and give NoIndex, but the last case has no
    // index attributes at all and gives 0.
    const Expect expected[] = {
        {true, 2, 1, 3},    {true, 2, 1, 3},    {false, 0, 1, 3},      {false, 0, 1, 3},
        {false, 2, None, 3}, {false, 2, None, 3}, {false, 2, 1, None}, {false, 0, 0, 0},
    };
    for (int k = 0; k < lines.size(); ++k) {
        SCOPED_TRACE(lines[k].toStdString());
        QDomDocument document;
        ASSERT_TRUE(document.setContent(lines[k]));
        QDomElement element = document.documentElement();
        ZSelection s;
        s.Open(element);
        EXPECT_EQ(s.GetDataToken().GetDataSourceID().IsNull(), expected[k].nullToken);
        EXPECT_EQ(s.GetSelectionType(), expected[k].type);
        const Indexes i = IndexesOf(s);
        EXPECT_EQ(i.begin, expected[k].begin);
        EXPECT_EQ(i.end, expected[k].end);
        // Holds for unreadable indexes too: NoIndex against 3 gives a minimum of 3.
        EXPECT_EQ(i.minimum, std::min(expected[k].begin, expected[k].end));
        ZDataValue begin, end;
        s.GetDataRange(begin, end);
        // No row opens as a data range, so the unreadable begin value must not let even 0 count as
        // selected.
        ZDataValue probe(0.0);
        EXPECT_FALSE(s.IsDataWithinSelectedDataRange(probe));
    }
}
