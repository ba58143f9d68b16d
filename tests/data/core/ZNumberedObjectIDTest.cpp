/*
 * Pins down how object numbers are handed out, deleted, recycled, restored and carried through
 * XML, separately for each namespace. Two lists per namespace drive the results: the created
 * numbers, kept in ascending order, and the recycled ones, which can be restored until they are
 * handed out again. Create() normally takes the number after the highest created one. Save()
 * writes only the created list, and Open() replaces all numbering with what the document holds. As
 * the tables are shared by the whole process, the fixture resets them around each test.
 */
#include "data/core/ZNumberedObjectID.h"
#include "data/core/Namespace.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QDomElement>

using Namespaces::ZNumberedObjectID;

namespace {

// The tables are process-wide: every test starts and ends with empty numbering.
class NumberingTest : public testing::Test {
protected:
    void SetUp() override { ZNumberedObjectID::Reset(); }
    void TearDown() override { ZNumberedObjectID::Reset(); }

    static QList<unsigned int> Created(const QString &ns = QStringLiteral("Run")) {
        return ZNumberedObjectID::createdIDs(ns);
    }
    static QList<unsigned int> Recycled(const QString &ns = QStringLiteral("Run")) {
        return ZNumberedObjectID::recycledIDs(ns);
    }
    static unsigned int Next(const QString &ns = QStringLiteral("Run")) {
        return ZNumberedObjectID::Create(ns).GetValue();
    }
    // Builds the ID with FromValue(), which reserves nothing, so tests can also ask to delete
    // numbers that were never handed out.
    static void Delete(unsigned int number, bool recycle, const QString &ns = QStringLiteral("Run")) {
        ZNumberedObjectID id = ZNumberedObjectID::FromValue(ns, number);
        ZNumberedObjectID::Delete(id, recycle);
    }

    // Opens the numbering from a "NameFactory" element written as XML text.
    static void OpenFrom(const QString &xml) {
        QDomDocument doc;
        // A failed ASSERT leaves only this helper, not the calling test, which then goes on with
        // its own checks against numbering that was not opened.
        ASSERT_TRUE(doc.setContent(xml));
        QDomElement root = doc.documentElement();
        ZNumberedObjectID::Open(root);
    }
};

} // namespace

TEST(ZNumberedObjectIDValue, ConstructionAndEquality) {
    const ZNumberedObjectID null;
    EXPECT_EQ(null.GetValue(), 0u);
    EXPECT_EQ(null.GetNamespace(), QStringLiteral("None"));
    EXPECT_EQ(null, ZNumberedObjectID::Null);
    // A number given without a namespace belongs to "None", the same namespace the null ID has.
    EXPECT_EQ(ZNumberedObjectID(7).GetNamespace(), Namespaces::Namespace::None);

    const ZNumberedObjectID run2 = ZNumberedObjectID::FromValue(QStringLiteral("Run"), 2);
    EXPECT_EQ(static_cast<unsigned int>(run2), 2u);
    EXPECT_EQ(run2, ZNumberedObjectID(QStringLiteral("Run"), 2));
    EXPECT_NE(run2, ZNumberedObjectID(QStringLiteral("Run"), 3));
    EXPECT_NE(run2, ZNumberedObjectID(QStringLiteral("run"), 2)); // namespaces are case-sensitive
    EXPECT_NE(run2, ZNumberedObjectID(QStringLiteral("Trial"), 2));
}

TEST(NamespaceNames, Texts) {
    // These texts are also what Save() writes as the "name" of a namespace, so changing one would
    // make numbers in existing documents load under a different namespace from the one the program
    // uses.
    EXPECT_EQ(Namespaces::Namespace::Run, QStringLiteral("Run"));
    EXPECT_EQ(Namespaces::Namespace::Trial, QStringLiteral("Trial"));
    EXPECT_EQ(Namespaces::Namespace::RunParameter, QStringLiteral("RunParameter"));
    EXPECT_EQ(Namespaces::Namespace::TrialParameter, QStringLiteral("TrialParameter"));
    EXPECT_EQ(Namespaces::Namespace::CalibrationRun, QStringLiteral("CalibrationRun"));
}

TEST_F(NumberingTest, CreateCountsPerNamespaceAndFromValueReservesNothing) {
    EXPECT_EQ(ZNumberedObjectID::GetNextObjectNumber(QStringLiteral("Run")), 1u);
    EXPECT_EQ(Next(), 1u);
    EXPECT_EQ(Next(), 2u);
    EXPECT_EQ(Next(QStringLiteral("Trial")), 1u);
    EXPECT_EQ(Next(QStringLiteral("run")), 1u);
    // This only builds an ID. If it counted as handing out 9, the next number would be 10 and not
    // 3.
    ZNumberedObjectID::FromValue(QStringLiteral("Run"), 9);
    EXPECT_EQ(ZNumberedObjectID::GetNextObjectNumber(QStringLiteral("Run")), 3u);
    EXPECT_EQ(ZNumberedObjectID::GetNextObjectNumber(QStringLiteral("Run")), 3u); // nothing reserved
    EXPECT_EQ(Created(), (QList<unsigned int>{1, 2}));
}

// The worked example of handing out, recycling and restoring numbers, step by step.
TEST_F(NumberingTest, RecyclingExample) {
    EXPECT_EQ(Next(), 1u);
    EXPECT_EQ(Next(), 2u);
    EXPECT_EQ(Next(), 3u);
    Delete(2, true);
    EXPECT_EQ(Created(), (QList<unsigned int>{1, 3}));
    EXPECT_EQ(Recycled(), (QList<unsigned int>{2}));
    EXPECT_EQ(Next(), 4u); // a freed number below the highest is not handed out again
    Delete(4, true);
    EXPECT_EQ(Next(), 4u); // the freed highest number is
    EXPECT_EQ(Recycled(), (QList<unsigned int>{2}));
    EXPECT_FALSE(ZNumberedObjectID::IsRecycled(QStringLiteral("Run"), 4));
    // Number 2 was freed earlier and has not been reused, so it can still go back, and it lands
    // between 1 and 3 rather than at the end.
    ZNumberedObjectID::FromValue(QStringLiteral("Run"), 2).Restore();
    EXPECT_EQ(Created(), (QList<unsigned int>{1, 2, 3, 4}));
    EXPECT_TRUE(Recycled().isEmpty());
}

TEST_F(NumberingTest, PermanentDeletion) {
    struct Case {
        unsigned int deleted;
        unsigned int next;
    };
    // With 1, 2 and 3 created, deleting 3 leaves 2 as the highest, so 3 comes next. Deleting 2 or
    // 1 leaves 3 as the highest, so 4 comes next and the gap stays.
    const Case cases[] = {{3, 3}, {2, 4}, {1, 4}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "delete " << c.deleted);
        ZNumberedObjectID::Reset();
        Next();
        Next();
        Next();
        Delete(c.deleted, false);
        EXPECT_EQ(Next(), c.next);
    }
    // Only when nothing is left does numbering start again at 1.
    ZNumberedObjectID::Reset();
    Next();
    Delete(1, false);
    EXPECT_EQ(Next(), 1u);
}

TEST_F(NumberingTest, RecycledNumberHandedOutAgainCannotBeRestored) {
    Next();
    Next();
    ZNumberedObjectID two = ZNumberedObjectID::FromValue(QStringLiteral("Run"), 2);
    two.Delete(true);
    EXPECT_TRUE(two.IsRecycled());
    // Only 1 is still created, so the next number is 2 again. Handing it out takes it off the
    // recycled list, which is why the old ID can no longer be restored.
    EXPECT_EQ(Next(), 2u);
    EXPECT_FALSE(two.IsRecycled());
    // Acting on this call would list 2 twice, for two different objects.
    two.Restore(); // ignored
    EXPECT_EQ(Created(), (QList<unsigned int>{1, 2}));
}

TEST_F(NumberingTest, RestoreKeepsAscendingOrderAndNeverDuplicates) {
    for (int i = 0; i < 4; ++i)
        Next();
    Delete(2, true);
    EXPECT_EQ(Created(), (QList<unsigned int>{1, 3, 4}));
    ZNumberedObjectID two = ZNumberedObjectID::FromValue(QStringLiteral("Run"), 2);
    two.Restore();
    EXPECT_EQ(Created(), (QList<unsigned int>{1, 2, 3, 4}));
    two.Restore(); // no longer recycled: ignored
    EXPECT_EQ(Created(), (QList<unsigned int>{1, 2, 3, 4}));
    // Restoring a number below the highest doesn't affect what comes next: 4 is still the highest,
    // so 5 follows.
    EXPECT_EQ(Next(), 5u);
}

TEST_F(NumberingTest, DeletingUnknownOrRecycledNumbersChangesNothing) {
    Next();
    Next();
    // Deleting an unknown number must not put it on the recycled list either, or a later Restore()
    // could create a number nobody was given.
    Delete(7, true); // never handed out
    Delete(7, false);
    Delete(1, true);
    Delete(1, true); // already recycled: silently ignored
    EXPECT_EQ(Created(), (QList<unsigned int>{2}));
    EXPECT_EQ(Recycled(), (QList<unsigned int>{1}));
    // A permanent deletion of a recycled number forgets it was recycled; the number is not created.
    Delete(1, false);
    EXPECT_EQ(Recycled(), (QList<unsigned int>{1}));
    EXPECT_EQ(Created(), (QList<unsigned int>{2}));
    Delete(2, false);
    EXPECT_TRUE(Created().isEmpty());
}

TEST_F(NumberingTest, SaveWritesExactElementsAndOpenRestoresThem) {
    Next(QStringLiteral("Run"));
    Next(QStringLiteral("Run"));
    Next(QStringLiteral("Run"));
    Delete(2, true);
    Next(QStringLiteral("CalibrationRun"));
    Next(QStringLiteral("Trial"));
    // Trial loses its only number for good, which leaves a namespace that is known but empty.
    Delete(1, false, QStringLiteral("Trial"));

    QDomDocument doc;
    QDomElement root = doc.createElement(QStringLiteral("NameFactory"));
    doc.appendChild(root);
    ZNumberedObjectID::Save(root);
    // An indent of -1 makes Qt write no line breaks or spaces, so the text can be compared
    // exactly. The namespaces come out sorted by name although Run was used first, the recycled 2
    // is left out, and the empty Trial still gets an element.
    EXPECT_EQ(doc.toString(-1),
              QStringLiteral("<NameFactory>"
                             "<namespace name=\"CalibrationRun\"><nameID value=\"1\"/></namespace>"
                             "<namespace name=\"Run\"><nameID value=\"1\"/><nameID value=\"3\"/></namespace>"
                             "<namespace name=\"Trial\"/>"
                             "</NameFactory>"));

    ZNumberedObjectID::Reset();
    // Gives a namespace that the document lacks a number, to show that Open() clears such
    // namespaces too instead of merging.
    Next(QStringLiteral("Other"));
    ZNumberedObjectID::Open(root);
    EXPECT_EQ(Created(QStringLiteral("Run")), (QList<unsigned int>{1, 3}));
    EXPECT_EQ(Created(QStringLiteral("CalibrationRun")), (QList<unsigned int>{1}));
    EXPECT_TRUE(Recycled(QStringLiteral("Run")).isEmpty());
    // Recycled numbers don't survive saving: 2 is now just a gap in 1, 3 and can't be restored.
    EXPECT_FALSE(ZNumberedObjectID::IsRecycled(QStringLiteral("Run"), 2));
    EXPECT_EQ(ZNumberedObjectID::GetNextObjectNumber(QStringLiteral("Other")), 1u); // reset by Open
    EXPECT_EQ(Next(QStringLiteral("Trial")), 1u);
    // The highest opened number is 3, so numbering goes on with 4 and doesn't fill the gap at 2.
    EXPECT_EQ(Next(QStringLiteral("Run")), 4u);
}

TEST_F(NumberingTest, OpenOfNullElementLeavesNumberingEmpty) {
    Next();
    QDomElement none;
    // A default-constructed QDomElement is null. Open() still drops the existing numbering, so the
    // 1 drawn above is free again.
    ZNumberedObjectID::Open(none);
    EXPECT_TRUE(Created().isEmpty());
    EXPECT_EQ(Next(), 1u);
}

// Documents may come from elsewhere: numbers out of order, repeated or unreadable must never
// lead to a number that is in use being handed out again.
TEST_F(NumberingTest, OpenToleratesDisorderedRepeatedAndBadNumbers) {
    OpenFrom(QStringLiteral("<NameFactory>"
                            "<namespace name=\"Run\">"
                            "<nameID value=\"5\"/><nameID value=\"2\"/><nameID value=\"5\"/>"
                            "<nameID value=\"x\"/><nameID value=\"-3\"/><nameID value=\"0\"/>"
                            "<nameID value=\"3\"/></namespace>"
                            "<namespace name=\"Run\"><nameID value=\"4\"/></namespace>"
                            "</NameFactory>"));
    // The texts "x", "-3" and "0" are skipped, the second 5 is dropped, and the 4 from the second
    // element for the same namespace is merged in. What remains is sorted, so the highest is known
    // to be 5 and the next number is 6.
    EXPECT_EQ(Created(), (QList<unsigned int>{2, 3, 4, 5}));
    EXPECT_EQ(Next(), 6u);
    Delete(5, false);
    EXPECT_EQ(Created(), (QList<unsigned int>{2, 3, 4, 6})); // 5 listed twice is gone at once
    // 6 is still created, so the freed 5 lies below the highest and isn't reused.
    EXPECT_EQ(Next(), 7u);
}

TEST_F(NumberingTest, OpenReadsFirstChildWhateverItsTag) {
    OpenFrom(QStringLiteral(
        "<NameFactory>"
        "<anything name=\"Run\"><id value=\"4\"/><nameID value=\"6\"/><other value=\"9\"/></anything>"
        "<skipped name=\"Trial\"><nameID value=\"1\"/></skipped>"
        "<namespace name=\"CalibrationRun\"><nameID value=\"2\"/></namespace>"
        "</NameFactory>"));
    // The first child counts under any tag, at both levels: "anything" is read as a namespace and
    // "id" as a number. Later siblings need the expected tag, so 9 under "other" and the whole
    // "skipped" element are passed over, while the "namespace" element after it is still read.
    EXPECT_EQ(Created(QStringLiteral("Run")), (QList<unsigned int>{4, 6}));
    EXPECT_TRUE(Created(QStringLiteral("Trial")).isEmpty());
    EXPECT_EQ(Created(QStringLiteral("CalibrationRun")), (QList<unsigned int>{2}));
}

TEST_F(NumberingTest, HighestNumberTakenDoesNotWrapToNull) {
    OpenFrom(QStringLiteral("<NameFactory><namespace name=\"Run\">"
                            "<nameID value=\"1\"/><nameID value=\"2\"/><nameID value=\"4294967295\"/>"
                            "</namespace></NameFactory>"));
    // 4294967295 is the largest 32-bit unsigned number, and adding one would wrap to 0, the number
    // of the null ID. The number handed out is then 3, the first gap after 1 and 2.
    EXPECT_EQ(Next(), 3u);
    EXPECT_EQ(Created(), (QList<unsigned int>{1, 2, 3, 4294967295u}));
}
