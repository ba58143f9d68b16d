/*
 * Checks that a ZDataSet saved to an XML element opens again with the same attributes, symbol,
 * segments and points, and that damaged elements still open with columns of equal length. Saved
 * writes a set into the fixture's document, and the tests then edit that element in place before
 * opening fresh sets from it. The edits work because QDomElement is a handle to a shared node, so
 * a change made through one handle is seen by the next Open.
 */
#include "data/storage/ZDataSet.h"

#include "data/core/ZDataSymbol.h"
#include "data/storage/DataSetTestSupport.h"

#include <gtest/gtest.h>

#include <QDomDocument>

namespace {

class ZDataSetXmlTest : public DataSetTest {
protected:
    // The document is a member, so the returned element stays attached to it for the rest of the
    // test.
    QDomElement Saved(ZDataSet &set) {
        QDomElement element = mDocument.createElement(QStringLiteral("DataSet"));
        mDocument.appendChild(element);
        set.Save(element);
        return element;
    }
    QDomDocument mDocument;
};

} // namespace

TEST_F(ZDataSetXmlTest, RoundTrip) {
    std::unique_ptr<ZDataSet> set = MakeFilledSet(4);
    AddSegment(*set, 10, 3);
    set->SetName(QStringLiteral("Fit <1>"));
    set->SetZeroOffsetValue(0.125);
    set->SetReadOnly(true);
    set->GetDataSetSymbol()->SetColor(ZColor(0xFF102030u));
    // The element goes straight to Open without being turned into text, so the angle brackets in
    // the name are not put through XML escaping here.
    QDomElement element = Saved(*set);

    ZDataSet opened(&mContainer);
    opened.Open(element);
    EXPECT_EQ(opened.GetDataSetID(), set->GetDataSetID());
    EXPECT_EQ(opened.GetName(), QStringLiteral("Fit <1>"));
    EXPECT_EQ(opened.GetDataGroup(), set->GetDataGroup());
    EXPECT_EQ(opened.GetDataGroupNumber(), 1u);
    EXPECT_EQ(opened.GetIndependentVariableType(), ZData::IndependentVariableType::Time);
    EXPECT_TRUE(opened.IsReadOnly());
    EXPECT_EQ(opened.GetZeroOffsetValue(), 0.125);
    EXPECT_EQ(opened.GetDataSetSymbol()->GetColor(), ZColor(0xFF102030u));
    EXPECT_EQ(opened.GetNumberOfSegments(), 2);
    EXPECT_EQ(ReadPoints(opened), ReadPoints(*set));

    // Read-only is "TRUE" or "1"; any other text is false.
    const struct {
        const char *text;
        bool readOnly;
    } flags[] = {{"1", true}, {"true", false}, {"FALSE", false}};
    // A new set for each text keeps the flag read in one round from carrying over to the next. The
    // comparison is case-sensitive: "true" in small letters does not count.
    for (const auto &f : flags) {
        SCOPED_TRACE(f.text);
        element.setAttribute(QStringLiteral("DataSetReadOnly"), QString::fromLatin1(f.text));
        ZDataSet again(&mContainer);
        again.OpenAttributes(element);
        EXPECT_EQ(again.IsReadOnly(), f.readOnly);
    }
}

TEST_F(ZDataSetXmlTest, DamagedSegmentsOpenWhole) {
    // Without segments: one empty segment over two text storages.
    QDomElement bare = mDocument.createElement(QStringLiteral("DataSet"));
    ZDataSet empty(&mContainer);
    empty.Open(bare);
    EXPECT_EQ(empty.GetNumberOfSegments(), 1);
    EXPECT_EQ(empty.GetDataSizeFullAccess(), 0u);
    EXPECT_EQ(empty.GetDependentStorageType(), -1);
    EXPECT_TRUE(empty.GetDataSetID().IsNull());

    // One column cut short by a damaged document, the other missing: both come back, padded.
    std::unique_ptr<ZDataSet> set = MakeFilledSet(5);
    QDomElement element = Saved(*set);
    QDomElement segment = element.firstChildElement(QStringLiteral("DataSegmentElement"));
    // Just the count is lowered, from 5 to 3, and the dependent column is left alone. The longer
    // column decides the size, so the set opens with five points and the times at 3 and 4 are
    // empty.
    segment.firstChildElement(QStringLiteral("IndependentStorageElement"))
        .setAttribute(QStringLiteral("DataCacheDataSize"), 3);
    ZDataSet cut(&mContainer);
    cut.Open(element);
    EXPECT_EQ(cut.GetDataSizeFullAccess(), 5u);
    EXPECT_EQ(ReadYs(cut), Range(0, 40, 10));
    const std::vector<double> xs = ReadXs(cut);
    EXPECT_EQ(xs[2], 2.0);
    // Empty values read as NaN, so they need isnan; an equality check would fail even on a correct
    // result.
    EXPECT_TRUE(std::isnan(xs[3]) && std::isnan(xs[4])); // empty values

    // With the time column gone altogether, the dependent column alone still determines five
    // points, and its values are unchanged.
    segment.removeChild(segment.firstChildElement(QStringLiteral("IndependentStorageElement")));
    ZDataSet missing(&mContainer);
    missing.Open(element);
    EXPECT_EQ(missing.GetDataSizeFullAccess(), 5u);
    EXPECT_EQ(ReadYs(missing), Range(0, 40, 10));
}
