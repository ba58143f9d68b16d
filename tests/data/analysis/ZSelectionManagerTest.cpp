/*
 * Exercises the selection manager through its calls: creating, updating and deleting selections,
 * moving index ranges when rows of data are deleted, undoing that, and saving and opening the tree
 * as XML. The fixture rebuilds the singleton manager around each test, and a recorder on one scope
 * counts the events raised there. The tests mostly keep a selection's id, act through the manager,
 * then read the set or the range back by that id. The XML tests hand documents to or take them
 * from Python, so a second implementation judges the format.
 */
#include "SelectionTestSupport.h"

#include "data/analysis/ZSelectionManager.h"

#include "base/PythonRunner.h"
#include "base/ThreadCpuTime.h"

#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <random>

namespace {

// SetUp creates this scope but not the next one, which lets a test use the other id as an unknown
// scope or create it when it needs two.
const ExperimentUID sScope(QUuid("{5c0be000-0000-4000-8000-0000000000a1}"));
const ExperimentUID sOtherScope(QUuid("{5c0be000-0000-4000-8000-0000000000a2}"));

// A fresh manager per test, with a recorder on the first scope.
class ZSelectionManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The manager is shared by the whole process, so any instance left over goes first. After
        // the first test TearDown has already shut it down, so Shutdown must also cope with having
        // no instance.
        ZSelectionManager::Shutdown();
        ZSelectionManager::Initialize();
        mManager = ZSelectionManager::Instance();
        mManager->CreateSelectionScope(sScope);
        // The scope has to exist before the recorder can attach to it. Events of other scopes are
        // not counted.
        mRecorder.Listen(*mManager->GetSelectionScope(sScope));
    }
    void TearDown() override { ZSelectionManager::Shutdown(); }

    // A user index selection begin..end in the scope's set of token 1.
    ExperimentUID AddIndexSelection(unsigned begin, unsigned end) {
        // The last argument is the silent flag. It is false here because a silent selection is not
        // entered in the manager's lookup by id.
        const ExperimentUID id = mManager->CreateSelection(SelectionTestToken(1), sScope, false);
        // This is a copy, so the new range reaches the set when UpdateSelection stores it and not
        // before.
        ZSelection s = mManager->GetSelection(id);
        s.SetIndexRange(begin, end);
        ZSelectionResult result;
        // Not forced, but with notice, so this helper raises an Updated event after the Added one.
        // Tests that count events must clear them or take a baseline after calling it.
        mManager->UpdateSelection(s, false, true, result);
        return id;
    }
    // Reads the selection from the manager at each call, so the result is what the set holds now,
    // with the lower end first.
    std::pair<unsigned, unsigned> Range(const ExperimentUID &id) const {
        unsigned low = 0, high = 0;
        mManager->GetSelection(id).GetOrderedIndexRange(low, high);
        return {low, high};
    }

    ZSelectionManager *mManager = nullptr;
    ScopeRecorder mRecorder;
};

// Text for failure messages: the ranges 3..7 and 10..12 become "3-7 10-12".
QString RangesOf(const ZData::IndexRangeList &ranges) {
    QStringList parts;
    for (const auto &r : ranges)
        parts << QStringLiteral("%1-%2").arg(r.first).arg(r.second);
    return parts.join(' ');
}

} // namespace

TEST_F(ZSelectionManagerTest, CreatesFindsAndDeletes) {
    // Creating in an unknown scope fails with the null id, and must not create the scope as a side
    // effect.
    EXPECT_EQ(mManager->CreateSelection(SelectionTestToken(1), sOtherScope, false), ZData::NullSelectionID);
    EXPECT_FALSE(mManager->SelectionScopeExists(sOtherScope));

    // All three share a token and so land in one set. The third is silent and raises no event,
    // hence two Added events for three selections.
    const ExperimentUID a = mManager->CreateSelection(SelectionTestToken(1), sScope, false);
    const ExperimentUID b = mManager->CreateSelection(SelectionTestToken(1), sScope, false);
    const ExperimentUID silent = mManager->CreateSelection(SelectionTestToken(1), sScope, true);
    EXPECT_EQ(mRecorder.Count(ScopeRecorder::Added), 2);
    ZSelectionSet *set = mManager->GetSelectionSet(a);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(mManager->GetSelectionSet(b), set);
    // The manager cannot find the silent selection by id, neither its set nor its scope, although
    // the set itself holds it.
    EXPECT_EQ(mManager->GetSelectionSet(silent), nullptr);
    EXPECT_EQ(set->GetSelection(silent).GetSelectionID(), silent);
    EXPECT_EQ(mManager->GetSelectionScopeIDFromSelectionID(a), sScope);
    EXPECT_EQ(mManager->GetSelectionScopeIDFromSelectionID(silent), ZData::NullSelectionScopeID);
    EXPECT_TRUE(mManager->GetSelection(a).IsActive());
    EXPECT_EQ(mManager->GetSelectionSetFromScopeAndSetReference({sScope, ZSelectionSetKey(SelectionTestToken(1))}), set);

    mManager->DeleteSelection(a);
    EXPECT_EQ(mRecorder.Count(ScopeRecorder::Deleted), 1);
    EXPECT_EQ(mManager->GetSelectionSet(b), set);
    // The deleted id b still leads to the set afterwards: an id stays usable for finding its set
    // for as long as that set exists.
    mManager->DeleteSelection(b);
    EXPECT_EQ(mManager->GetSelectionSet(b), set) << "the silent selection is a user selection of the set";
    // The last user selection gone, the set goes: nothing finds it by another id.
    const ExperimentUID c = mManager->CreateSelection(SelectionTestToken(2), sScope, false);
    // Here c is the sole selection of token 2, so the set goes with it, and the lookups by id and
    // by key both come back null.
    mManager->DeleteSelection(c);
    EXPECT_EQ(mManager->GetSelectionSet(c), nullptr);
    EXPECT_EQ(mManager->GetSelectionSetFromScopeAndSetReference({sScope, ZSelectionSetKey(SelectionTestToken(2))}),
              nullptr);

    // An update of an index selection the set lost is added back and forced.
    const ExperimentUID d = AddIndexSelection(1, 4);
    // Taken before the deletion, because afterwards this copy is what still carries the id and the
    // range to add back.
    ZSelection copy = mManager->GetSelection(d);
    mManager->DeleteAllSelectionsForSelectionID(d);
    EXPECT_EQ(mManager->GetSelection(d).GetSelectionID(), ZData::NullSelectionID);
    // A baseline, since AddIndexSelection has already raised an update of its own. Putting the
    // lost selection back must add exactly one more.
    const int updates = mRecorder.Count(ScopeRecorder::Updated);
    ZSelectionResult result;
    mManager->UpdateSelection(copy, false, true, result);
    EXPECT_EQ(mManager->GetSelection(d).GetSelectionID(), d);
    EXPECT_EQ(mRecorder.Count(ScopeRecorder::Updated), updates + 1);
}

// Rows 10..19 deleted, then the deletion undone.
TEST_F(ZSelectionManagerTest, DeletionShiftsTrimsAndUndoRestores) {
    struct Case {
        unsigned low, high;
        int afterLow, afterHigh; // -1: removed
    };
    // Ten rows go. 30..40 lies above them and drops by ten to 20..30; 5..12 keeps 5..9; of 15..25
    // the rows 20..25 survive and become 10..15; 12..18 and 10..19 lie wholly inside and are
    // removed. 5..25 keeps just the part before the gap, 5..9, and is not joined with its
    // surviving tail. 0..9 is untouched, and 19..20 shrinks to the single row 10.
    const Case cases[] = {{30, 40, 20, 30}, {5, 12, 5, 9}, {15, 25, 10, 15}, {12, 18, -1, -1},
                          {5, 25, 5, 9},    {0, 9, 0, 9},  {10, 19, -1, -1}, {19, 20, 10, 10}};
    std::vector<ExperimentUID> ids;
    for (const Case &c : cases)
        ids.push_back(AddIndexSelection(c.low, c.high));
    ZSelectionSet *set = mManager->GetSelectionSet(ids[0]);
    // The bounds 11 and 12 are data values and not rows, so this selection must survive although
    // the same numbers lie within the deleted rows.
    ZSelection range = ValueSelection(11, 12);
    set->AddSelection(range, false);
    // Drops the events of the setup, so that the counts below belong to the deletion and its undo.
    mRecorder.events.clear();

    ExperimentUID record;
    // The token has a different kind from the one the selections were made with, but a set's key
    // compares source and data set alone, so it names the same set. The call fills record with the
    // id the undo needs.
    mManager->AdjustSelectionsForDataDeletion(record, SelectionTestToken(1, 1006), sScope, 10, 19);
    ASSERT_FALSE(record.IsNull());
    std::cout << "rows 10..19 deleted:\n";
    for (size_t i = 0; i < ids.size(); ++i) {
        const Case &c = cases[i];
        // A missing selection comes back with the null id, so comparing ids tells whether it is
        // still there.
        const bool present = mManager->GetSelection(ids[i]).GetSelectionID() == ids[i];
        std::cout << "  " << c.low << "-" << c.high << " -> "
                  << (present ? std::to_string(Range(ids[i]).first) + "-" + std::to_string(Range(ids[i]).second)
                              : std::string("removed"))
                  << "\n";
        SCOPED_TRACE(testing::Message() << c.low << ".." << c.high);
        ASSERT_EQ(present, c.afterLow >= 0);
        if (present) {
            EXPECT_EQ(Range(ids[i]), std::make_pair(unsigned(c.afterLow), unsigned(c.afterHigh)));
        }
    }
    EXPECT_EQ(set->GetSelection(range.GetSelectionID()).GetSelectionType(), ZData::SelectionType::DataRange);
    // Of the eight ranges two are removed and five change. 0..9 stays as it was and raises
    // nothing.
    EXPECT_EQ(mRecorder.Count(ScopeRecorder::Deleted), 2);
    EXPECT_EQ(mRecorder.Count(ScopeRecorder::Updated), 5);

    // Shifting back by ten could not rebuild a trimmed range such as 5..9 from 5..25, so the undo
    // has to restore the ranges as they were before the deletion.
    mManager->RecoverSelectionsForDataUndeletion(record);
    for (size_t i = 0; i < ids.size(); ++i) {
        SCOPED_TRACE(testing::Message() << cases[i].low << ".." << cases[i].high);
        EXPECT_EQ(Range(ids[i]), std::make_pair(cases[i].low, cases[i].high));
    }
    EXPECT_EQ(mRecorder.Count(ScopeRecorder::Added), 2); // the two removed come back announced
    // An undo uses up its record.
    EXPECT_EQ(mManager->GetDeletionRecordCount(), 0);
    mManager->RecoverSelectionsForDataUndeletion(record); // nothing left: nothing happens
}

TEST_F(ZSelectionManagerTest, DeletionRecordsByIdAndRefusals) {
    const ExperimentUID id = AddIndexSelection(50, 60);
    struct Refused {
        unsigned first, last;
        ExperimentUID scope;
        int token;
    };
    // In turn: the last row before the first, a missing first row, a missing last row, a scope
    // that was not created, and a token that has no set in the scope.
    const Refused refused[] = {{20, 10, sScope, 1},          {ZSelection::NoIndex, 5, sScope, 1},
                               {5, ZSelection::NoIndex, sScope, 1}, {0, 5, sOtherScope, 1},
                               {0, 5, sScope, 9}};
    for (const Refused &r : refused) {
        // Starts as a real id, so that the null id found afterwards shows the refused call cleared
        // it.
        ExperimentUID record = ExperimentUID(QUuid::createUuid());
        mManager->AdjustSelectionsForDataDeletion(record, SelectionTestToken(r.token), r.scope, r.first, r.last);
        EXPECT_TRUE(record.IsNull());
    }
    // A refusal leaves no record to undo and does not move the selection.
    EXPECT_EQ(mManager->GetDeletionRecordCount(), 0);
    EXPECT_EQ(Range(id), std::make_pair(50u, 60u));

    // Three deletions with a record each. The third covers rows 100..200, beyond the selection,
    // and must leave it at 35..45.
    ExperimentUID first, second, empty;
    mManager->AdjustSelectionsForDataDeletion(first, SelectionTestToken(1), sScope, 0, 9);  // 40..50
    mManager->AdjustSelectionsForDataDeletion(second, SelectionTestToken(1), sScope, 0, 4); // 35..45
    mManager->AdjustSelectionsForDataDeletion(empty, SelectionTestToken(1), sScope, 100, 200);
    EXPECT_FALSE(empty.IsNull()); // a record even when nothing was touched
    EXPECT_EQ(Range(id), std::make_pair(35u, 45u));
    mManager->RecoverSelectionsForDataUndeletion(empty);
    // Undoing the older deletion while the second still stands gives 50..60, the range before it,
    // and not 45..55. Records therefore hold ranges and not offsets.
    mManager->RecoverSelectionsForDataUndeletion(first); // by id, not the newest
    EXPECT_EQ(Range(id), std::make_pair(50u, 60u));
    // The record of the second deletion is the one left, and it brings back 40..50, the range that
    // deletion found.
    mManager->RecoverSelectionsForDataUndeletion(ExperimentUID()); // unknown id: the newest
    EXPECT_EQ(Range(id), std::make_pair(40u, 50u));
    EXPECT_EQ(mManager->GetDeletionRecordCount(), 0);
}

// Several ranges deleted in one adjustment leave every index selection, user or run, where one
// adjustment per range from the last backwards leaves it, merging ranges that overlap; one undo
// brings back the ranges, the runs and the selections the deletion removed.
TEST_F(ZSelectionManagerTest, SeveralRangesInOneAdjustmentAsOneByOneFromTheEnd) {
    // A fixed seed repeats the same ranges on each run, so a failing trial can be reproduced.
    std::mt19937 random(7);
    for (int trial = 0; trial < 40; ++trial) {
        SCOPED_TRACE(trial);
        // Two sets in the same scope get the same ranges. The first takes the joint deletion, the
        // second the single ones, and then the two are compared.
        const ExperimentUID parents[] = {mManager->CreateSelection(SelectionTestToken(1), sScope, false),
                                         mManager->CreateSelection(SelectionTestToken(2), sScope, false)};
        ZSelectionSet *sets[] = {mManager->GetSelectionSet(parents[0]), mManager->GetSelectionSet(parents[1])};
        for (int i = 0; i < 30; ++i) {
            // Starts at 0..199 and covers 1 to 25 rows, so selections overlap each other and the
            // deleted ranges in many ways.
            const unsigned low = unsigned(random() % 200), high = unsigned(low + random() % 25);
            for (int k = 0; k < 2; ++k) {
                ZSelection s = IndexSelection(low, high, true, SelectionTestToken(k + 1));
                // One in three is a user selection and the rest are runs: ten and twenty of them
                // per set. Both kinds must be adjusted alike.
                s.SetInternal(i % 3 != 0);
                s.SetParentID(parents[k]);
                sets[k]->AddSelection(s, false);
            }
        }
        // Four ranges of 1 to 20 rows, neither sorted nor kept apart, so the joint call has to put
        // them in order and merge them itself.
        ZData::IndexRangeList ranges;
        for (int i = 0; i < 4; ++i) {
            const unsigned begin = unsigned(random() % 220);
            ranges.append({begin, unsigned(begin + random() % 20)});
        }
        // The state before the deletion, ids included, for comparison after the undo.
        ZSelectionList before;
        sets[0]->GetListOfAllSelections(before);

        ExperimentUID together;
        mManager->AdjustSelectionsForDataDeletion(together, SelectionTestToken(1), sScope, ranges);
        ASSERT_FALSE(together.IsNull());
        // One by one: the union's ranges from the last backwards.
        std::vector<std::pair<unsigned, unsigned>> merged;
        std::vector<std::pair<unsigned, unsigned>> sorted;
        for (const auto &r : std::as_const(ranges))
            sorted.emplace_back(r.first, r.second);
        std::sort(sorted.begin(), sorted.end());
        // Sorted ranges 10..20, 15..18 and 21..30 give 10..20 and 21..30. The maximum keeps 15..18
        // from shortening the range that contains it, and ranges that merely touch stay separate.
        for (const auto &r : sorted) {
            if (!merged.empty() && r.first <= merged.back().second)
                merged.back().second = std::max(merged.back().second, r.second);
            else
                merged.push_back(r);
        }
        std::vector<ExperimentUID> singles;
        // Going backwards keeps the remaining row numbers valid. Were 5..9 deleted before 20..24,
        // the latter rows would already have moved to 15..19.
        for (auto r = merged.rbegin(); r != merged.rend(); ++r) {
            singles.emplace_back();
            mManager->AdjustSelectionsForDataDeletion(singles.back(), SelectionTestToken(2), sScope, r->first,
                                                      r->second);
        }
        // The two sets hold different selections, so ids are left out and the kind, u for user or
        // r for run, and the range are compared. The list is not sorted, so the order within the
        // sets must agree too.
        auto Ranges = [](const ZSelectionSet *set) {
            ZSelectionList all;
            set->GetListOfAllSelections(all);
            QStringList out;
            for (const ZSelection &s : std::as_const(all)) {
                unsigned low, high;
                s.GetOrderedIndexRange(low, high);
                out << QStringLiteral("%1%2-%3").arg(s.IsInternal() ? "r" : "u").arg(low).arg(high);
            }
            return out;
        };
        EXPECT_EQ(Ranges(sets[0]), Ranges(sets[1])) << "ranges " << RangesOf(ranges).toStdString();

        mManager->RecoverSelectionsForDataUndeletion(together);
        ZSelectionList after;
        sets[0]->GetListOfAllSelections(after);
        // The same set is compared with its own past here, so ids count. Sorting leaves the order
        // out, as a removed selection may come back at another place.
        auto Sorted = [](const ZSelectionList &list) {
            QStringList out;
            for (const ZSelection &s : list) {
                unsigned low, high;
                s.GetOrderedIndexRange(low, high);
                out << s.GetSelectionID().ToString() + QStringLiteral(" %1-%2").arg(low).arg(high);
            }
            out.sort();
            return out;
        };
        EXPECT_EQ(Sorted(after), Sorted(before));
        // Newest first, the reverse of the deletions, so that the oldest record with the original
        // ranges is applied last.
        for (auto id = singles.rbegin(); id != singles.rend(); ++id)
            mManager->RecoverSelectionsForDataUndeletion(*id);
        EXPECT_EQ(mManager->GetDeletionRecordCount(), 0);
        // The next trial uses the same two tokens, so both sets must be gone. Deleting the parent
        // alone would leave the other user selections, and these keep a set alive.
        for (const ExperimentUID &parent : parents) {
            mManager->DeleteAllSelectionsForSelectionID(parent);
            mManager->DeleteSelection(parent); // the emptied set goes
        }
    }
}

// Python's xml.etree, uuid and struct read what Save wrote; Reset and Open bring the same back.
TEST_F(ZSelectionManagerTest, SavedTreeReadByPythonAndReopened) {
    mManager->CreateSelectionScope(sOtherScope);
    const ExperimentUID a = AddIndexSelection(3, 7);
    const ExperimentUID b = mManager->CreateSelection(SelectionTestToken(2, 1006, 12), sScope, false);
    const ExperimentUID c = mManager->CreateSelection(SelectionTestToken(3), sOtherScope, false);
    // A run shares the set of its parent and is saved with it, marked as internal.
    ZSelection run = IndexSelection(1, 2, true, SelectionTestToken(1));
    run.SetInternal(true);
    run.SetParentID(a);
    mManager->GetSelectionSet(a)->AddSelection(run, false);

    QTemporaryDir dir;
    // The QFile is closed when the lambda returns, so Python reads a complete file. The document
    // belongs to the caller, who can open it again from memory.
    auto SaveTo = [&](QDomDocument &document, const QString &name) {
        QDomElement root = document.createElement("SelectionManager");
        document.appendChild(root);
        mManager->Save(root);
        const QString path = dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(document.toByteArray());
        return path;
    };
    QDomDocument document;
    const QString path = SaveTo(document, "first.xml");

    // The token is base64 over a fixed big-endian layout: a 4-byte type, two 16-byte ids and a
    // 4-byte unit, 40 bytes in all. struct.unpack raises an error on any other length, and the
    // assert demands ids in braces and lower case, as Python writes them.
    const QString script = QStringLiteral(R"(
import sys, base64, struct, uuid, xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == 'SelectionManager'
for scope in root.findall('SelectionScope'):
    sid = uuid.UUID(scope.get('SelectionScopeID'))
    assert scope.get('SelectionScopeID') == '{' + str(sid) + '}'
    for s in scope.findall('SelectionSet'):
        t, src, dset, unit = struct.unpack('>i16s16si', base64.b64decode(s.get('SelectionDataToken')))
        sels = s.findall('Selection')
        print(sid, uuid.UUID(bytes=src), uuid.UUID(bytes=dset), t, unit,
              ','.join(x.get('SelectionID').strip('{}') + ':' + x.get('SelectionInternal') + ':' +
                       x.get('SelectionBeginIndex') + '-' + x.get('SelectionEndIndex') for x in sels))
)");
    // Sorting the lines leaves the order of scopes and sets out of the comparison. The selections
    // of one set share a line, so their order does count.
    auto Read = [&](const QString &file) {
        QByteArray out;
        EXPECT_TRUE(RunPython(script, &out, {file})) << out.constData();
        QStringList lines = QString::fromUtf8(out).trimmed().split('\n');
        lines.sort();
        return lines;
    };
    const QStringList lines = Read(path);
    // Takes the 36 characters between the braces, which is how Python prints an id.
    auto Bare = [](const ExperimentUID &id) { return id.ToString().mid(1, 36); };
    auto Line = [&](const ExperimentUID &scope, const ZDataToken &t, const QString &selections) {
        return QStringLiteral("%1 %2 %3 %4 %5 %6")
            .arg(Bare(scope), Bare(t.GetDataSourceID()), Bare(t.GetDataSetID()))
            .arg(int(t.GetDataSourceType()))
            .arg(int(t.GetUnit()))
            .arg(selections);
    };
    // How a selection without an index range is written: both ends hold the largest 32-bit
    // unsigned number.
    const QString none = QStringLiteral("4294967295-4294967295");
    QStringList expected{
        Line(sScope, SelectionTestToken(1), Bare(a) + ":FALSE:3-7," + Bare(run.GetSelectionID()) + ":TRUE:1-2"),
        Line(sScope, SelectionTestToken(2, 1006, 12), Bare(b) + ":FALSE:" + none),
        Line(sOtherScope, SelectionTestToken(3), Bare(c) + ":FALSE:" + none)};
    expected.sort();
    EXPECT_EQ(lines, expected);

    // Everything must be gone before opening, or the checks below could pass on old content.
    mManager->Reset();
    EXPECT_FALSE(mManager->SelectionScopeExists(sScope));
    EXPECT_EQ(mManager->GetSelectionSet(a), nullptr);
    QDomElement root = document.documentElement();
    mManager->Open(root);
    QDomDocument again;
    // Saving what was just opened must give the same lines, so the round trip neither loses nor
    // adds anything.
    EXPECT_EQ(Read(SaveTo(again, "again.xml")), lines);
    for (const ExperimentUID &id : {a, b, c})
        EXPECT_NE(mManager->GetSelectionSet(id), nullptr);
    EXPECT_EQ(mManager->GetSelectionSet(run.GetSelectionID()), nullptr); // internal: no index entry
    EXPECT_EQ(mManager->GetSelectionScopeIDFromSelectionID(c), sOtherScope);
    EXPECT_EQ(Range(a), std::make_pair(3u, 7u));
}

// A document opened and saved again, again and again, as the program does: after each Open every
// graph joins a scope of its own, made afresh and left empty. Python counts the saved scopes: the
// one holding a selection, each time, and never the empty ones, which would pile up one per graph
// per save.
TEST_F(ZSelectionManagerTest, EmptyScopesAreLeftOutSoReopeningDoesNotGrow) {
    const ExperimentUID kept = AddIndexSelection(3, 7);
    mManager->CreateSelectionScope(sOtherScope);  // joined, nothing selected
    const QString script = QStringLiteral(R"(
import sys, xml.etree.ElementTree as ET
root = ET.fromstring(sys.argv[1])
print(' '.join('%s:%d' % (s.get('SelectionScopeID'), len(s.findall('SelectionSet/Selection')))
               for s in root.findall('SelectionScope')))
)");
    const QString expected = sScope.GetUuid().toString() + QStringLiteral(":1");
    // Each round saves, empties, reopens and then adds one new empty scope. If empty scopes were
    // written, the output would already hold a second entry in the first round, for the other
    // scope.
    for (int save = 1; save <= 3; ++save) {
        SCOPED_TRACE(save);
        QDomDocument document;
        QDomElement root = document.createElement(QStringLiteral("SelectionManager"));
        document.appendChild(root);
        mManager->Save(root);
        QByteArray out;
        ASSERT_TRUE(RunPython(script, &out, {document.toString()})) << out.constData();
        EXPECT_EQ(out.trimmed().toStdString(), expected.toStdString());
        mManager->Reset();
        mManager->Open(root);
        mManager->CreateSelectionScope(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID());
    }
    EXPECT_EQ(Range(kept), std::make_pair(3u, 7u));
}

// Damaged and oversized documents written by Python open as far as they are readable.
TEST_F(ZSelectionManagerTest, OpensDamagedAndLargeDocuments) {
    // Removes the scope made by SetUp, leaving just what the document brings.
    mManager->Reset();
    // Ids are small integers, so the checks below can spell them out. The first scope has an
    // unreadable id, a repeated set key, an undecodable token and an end that is no number. The
    // bulk part gives 1000 scopes 100 selections each, numbered from 10, with scope ids starting
    // at a million.
    const QString script = QStringLiteral(R"(
import sys, base64, struct, uuid
def token(n):
    return base64.b64encode(struct.pack('>i16s16si', 1000, uuid.UUID(int=n + 1).bytes, uuid.UUID(int=n + 2).bytes, 7)).decode()
def sel(i, begin, end, internal='FALSE'):
    return ('<Selection SelectionID="{%s}" SelectionDataToken="%s" SelectionActive="TRUE" SelectionInternal="%s" '
            'SelectionType="2" SelectionBeginIndex="%s" SelectionEndIndex="%s"/>' % (uuid.UUID(int=i), token(1), internal, begin, end))
out = ['<SelectionManager>']
out.append('<SelectionScope SelectionScopeID="not a uuid"><SelectionSet SelectionDataToken="%s">%s%s</SelectionSet>'
           '<SelectionSet SelectionDataToken="%s">%s</SelectionSet>'
           '<SelectionSet SelectionDataToken="@@@">%s</SelectionSet></SelectionScope>'
           % (token(1), sel(1, 5, 9), sel(2, 4, 'abc'), token(1), sel(3, 0, 100), sel(4, 1, 1)))
out.append('<SelectionScope SelectionScopeID="{%s}"/>' % uuid.UUID(int=0))
sel_id = 10
for s in range(1000):
    body = ''.join(sel(sel_id + k, k, k + 1) for k in range(100))
    sel_id += 100
    out.append('<SelectionScope SelectionScopeID="{%s}"><SelectionSet SelectionDataToken="%s">%s</SelectionSet></SelectionScope>'
               % (uuid.UUID(int=10**6 + s), token(s * 7), body))
out.append('</SelectionManager>')
open(sys.argv[1], 'w').write(''.join(out))
)");
    QTemporaryDir dir;
    const QString path = dir.filePath("damaged.xml");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, {path})) << out.constData();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QDomDocument document;
    // The damage is in attribute values and not in the markup, so the XML itself must parse.
    ASSERT_TRUE(document.setContent(&file));
    QDomElement root = document.documentElement();

    // CPU time of this thread, so that other load on the machine does not count against the limit.
    double begin = ThreadCpuMilliseconds();
    mManager->Open(root);
    const double openMs = ThreadCpuMilliseconds() - begin;
    EXPECT_LT(openMs, 20000);

    // The unparsable scope id is the null id; the second scope with that id is ignored.
    ZSelectionScope *nullScope = mManager->GetSelectionScope(ZData::NullSelectionScopeID);
    ASSERT_NE(nullScope, nullptr);
    QList<ZSelectionSet *> sets;
    nullScope->GetSelectionSetList(sets);
    ASSERT_EQ(sets.size(), 2); // the repeated key keeps the first set; the damaged token is the null key
    ZSelectionSet *first = mManager->GetSelectionSet(ExperimentUID(QUuid("{00000000-0000-0000-0000-000000000001}")));
    ASSERT_NE(first, nullptr);
    // Selections 1 and 2. Selection 3 came in the repeated set, which is dropped and not merged.
    EXPECT_EQ(first->GetNumberOfSelectionsInSet(), 2);
    EXPECT_TRUE(first->IsDataSelected(7, ZDataValue(1.0)));
    // Index 100 would be selected if the dropped set's 0..100 had been merged in, and 4000000000
    // if the unreadable end counted as open.
    for (unsigned i : {4u, 100u, 1000u, 4000000000u})
        EXPECT_FALSE(first->IsDataSelected(i, ZDataValue(1.0))) << i; // 4..abc selects nothing
    ZSelectionSet *damaged = mManager->GetSelectionSet(ExperimentUID(QUuid("{00000000-0000-0000-0000-000000000004}")));
    ASSERT_NE(damaged, nullptr);
    EXPECT_TRUE(damaged->GetKey().GetDataToken().GetDataSourceID().IsNull());
    EXPECT_EQ(damaged->GetKey().GetDataToken().GetUnit(), -1);

    // 10^5 selections in 10^3 scopes, all found by id.
    for (int s : {0, 499, 999}) {
        // Scope s holds the ids from 10 + 100s to 109 + 100s, and 42 picks one inside. For s = 499
        // the id is 49952, written in hexadecimal and padded to twelve digits: 00000000c320.
        const int id = 10 + s * 100 + 42;
        ZSelectionSet *set = mManager->GetSelectionSet(ExperimentUID(QUuid(QStringLiteral("{00000000-0000-0000-0000-%1}").arg(id, 12, 16, QChar('0')))));
        ASSERT_NE(set, nullptr) << s;
        EXPECT_EQ(set->GetNumberOfSelectionsInSet(), 100);
    }
    begin = ThreadCpuMilliseconds();
    mManager->Reset();
    EXPECT_LT(ThreadCpuMilliseconds() - begin, 20000);
    std::cout << "opened 100,000 selections in 1,000 scopes in " << openMs << " ms\n";
}
