/*
 * Drives a run legend through recordings, deletions, paints, mouse and key presses, timer ticks
 * and XML, then checks its items, active index and selection against what the surrounding fakes
 * logged. A recorded run waits until the next Paint turns it into an item, so the usual order is
 * record, paint, then click or look. Indexes count from 0 and run numbers from 1: with runs 1 to 3
 * listed, run 2 is at index 1. Two tests use Python as an independent reader and writer of the
 * saved element, so the format is not checked by the legend's own code alone.
 */
#include "app/pages/RunLegendTestSupport.h"

#include "app/dialogs/SpectrometerWarningBox.h"

#include "base/PythonRunner.h"

#include <QDomDocument>
#include <QGraphicsSceneMouseEvent>
#include <QInputMethodQueryEvent>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTimerEvent>

#include <gtest/gtest.h>

namespace {

using RunLegend = RunLegendFixture;

// Sends a press and a release at a point of the legend, as the scene delivers them.
void Click(SpectrometerRunLegend *legend, QPointF point, bool release = true) {
    // The event goes straight to the scene without a view, so every position has to be filled in
    // by hand. The scene finds the item under the mouse from the scene position, which is why the
    // legend's own point is mapped as well.
    QGraphicsSceneMouseEvent press(QEvent::GraphicsSceneMousePress);
    press.setPos(point);
    press.setScenePos(legend->mapToScene(point));
    press.setButton(Qt::LeftButton);
    press.setButtons(Qt::LeftButton);
    QCoreApplication::sendEvent(legend->scene(), &press);
    if (!release)
        return;
    // A release names the button that went up but leaves the set of held buttons empty, as Qt does
    // when no other button is down.
    QGraphicsSceneMouseEvent up(QEvent::GraphicsSceneMouseRelease);
    up.setPos(point);
    up.setScenePos(legend->mapToScene(point));
    up.setButton(Qt::LeftButton);
    QCoreApplication::sendEvent(legend->scene(), &up);
}

// Advances the icon fade by one step without waiting for real time, by sending the legend a timer
// event that carries its own timer id. The id is read afresh on each call, so the helper still
// works after the legend has started a new timer.
void Tick(SpectrometerRunLegend *legend) {
    QTimerEvent tick(legend->GetIconTimerId());
    QCoreApplication::sendEvent(legend, &tick);
}

// Gives Save a parent element to write under and returns the whole document as text. The legend's
// element ends up as a child of the root, which is where the Python reader below looks for it.
QString SaveText(SpectrometerRunLegend *legend) {
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("PageDisplay"));
    document.appendChild(root);
    legend->Save(root);
    return document.toString();
}

// Feeds the root of the parsed text to Open, the counterpart of SaveText. ASSERT_TRUE returns from
// this helper alone, so after text that does not parse the calling test is marked failed but
// carries on with the legend unchanged.
void OpenText(SpectrometerRunLegend *legend, const QString &text) {
    QDomDocument document;
    ASSERT_TRUE(document.setContent(text));
    QDomElement root = document.documentElement();
    legend->Open(root);
}

}  // namespace

// A recorded run becomes a box at the next paint, made active alone; the listener hears of it
// with the run before it; a new run in comparison mode ends that mode and unchecks its tool.
TEST_F(RunLegend, NewRunsBecomeActiveAtTheNextPaint) {
    MakeLegend(1);
    Record(1, QStringLiteral("Source #1"));
    EXPECT_EQ(mLegend->GetItemCount(), 0) << "made at the paint, not in the event";
    Paint();
    ASSERT_EQ(mLegend->GetItemCount(), 1);
    Record(2, QStringLiteral("Source #2"));
    Paint();
    ASSERT_EQ(mLegend->GetItemCount(), 2);
    // The second run takes over from the first: index 1 is run 2, and the selection holds that one
    // data set rather than both.
    EXPECT_EQ(mLegend->GetActiveItemIndex(), 1);
    EXPECT_EQ(mLegend->GetSelection(), QList<ExperimentUID>{mLegend->GetItem(1).mRunDataSetID});
    EXPECT_EQ(mLegend->GetItem(1).mRunNumber, 2u);
    // The number behind "after" is the run that was active before, so the first run reports 0 for
    // none.
    EXPECT_EQ(mListener.mLog.filter(QStringLiteral("added")), (QStringList{"added 1 after 0", "added 2 after 1"}));
    EXPECT_EQ(mController.mLog, (QStringList{"color 1", "color 1"}));

    // Comparison selects both listed runs. The third recording then has something to undo: the
    // selection shrinks from two to the new run at index 2.
    mLegend->SetComparisonMode(true);
    EXPECT_EQ(mLegend->GetSelection().size(), 2);
    Record(3, QStringLiteral("Source #3"));
    Paint();
    EXPECT_FALSE(mLegend->IsComparisonMode());
    EXPECT_EQ(mLegend->GetSelection(), QList<ExperimentUID>{mLegend->GetItem(2).mRunDataSetID});
    EXPECT_EQ(mOwner.mLog, QStringList{"tool 8 0"});

    // Runs of another page, and runs re-created while a document opens, are not added.
    Record(4, QStringLiteral("Other"), 0xFF000000u, false);
    // Painting here, before the opening flag is set, gives run 4 its own chance to become an item.
    // With one paint at the end, the flag could hide a legend that wrongly accepts runs of other
    // pages.
    Paint();
    mServices.mOpening = true;
    Record(5, QStringLiteral("Opened"));
    Paint();
    EXPECT_EQ(mLegend->GetItemCount(), 3);
}

// Deleting runs: the active index follows its run when an earlier one goes; the active run's
// going activates the last; the last run's going tells the page owner for time and solution runs.
// The controller hears of each light-source and solution run with the data set that went, which
// the measurement has already let go.
TEST_F(RunLegend, DeletingRunsKeepsTheActiveRun) {
    // One row per run kind, with everything the owner and the controller should have logged after
    // all three deletions. The owner gets at most one entry, for the last run, while the
    // controller gets one per run, where the first number repeats the row's kind.
    struct Case {
        int kind;
        SpectrometerTypes::MeasurementType type;
        QStringList ownerLog;
        QStringList controllerLog;
    } cases[] = {
        {0, SpectrometerTypes::TimeAbsorbanceMeasurement, {"time tab 0"}, {}},
        {1, SpectrometerTypes::IntensityMeasurement, {}, {"deleted 1 run 1", "deleted 1 run 2", "deleted 1 run 3"}},
        {2, SpectrometerTypes::Fluorescence405Measurement, {"solution tab 1"},
         {"deleted 2 run 1", "deleted 2 run 2", "deleted 2 run 3"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.kind);
        // The fakes outlive each round and the run numbers 1 to 3 are used again, so logs and run
        // parameters must be emptied before the next legend is made.
        mOwner.mLog.clear();
        mController.mLog.clear();
        mParameters.mRuns.clear();
        MakeLegend(c.kind, c.type);
        QList<ExperimentUID> runs;
        for (unsigned n = 1; n <= 3; ++n) {
            runs << Record(n, QStringLiteral("Run %1").arg(n));
            Paint();
        }
        // Drops what the recordings logged, so that the comparison at the end sees the deletions
        // alone.
        mController.mLog.clear();
        // ActivateRun takes a run number, not an index. Run 2 is at index 1 now and moves to index
        // 0 once run 1 is gone, so the checks below ask for the active run's number, which has to
        // stay 2.
        mLegend->ActivateRun(2);
        mListener.mLog.clear();
        Delete(runs[0]);
        unsigned active = 0;
        EXPECT_TRUE(mLegend->GetActiveRunNumber(active));
        EXPECT_EQ(active, 2u) << "the active run stays active";
        EXPECT_EQ(mListener.mLog, QStringList{}) << "nothing changed for the listener";
        Delete(runs[1]);
        EXPECT_TRUE(mLegend->GetActiveRunNumber(active));
        EXPECT_EQ(active, 3u);
        EXPECT_EQ(mLegend->GetSelection(), QList<ExperimentUID>{runs[2]});
        // With nothing left to fall back to, the index becomes -1 and the selection empties. This
        // is the deletion that produces the owner's entry.
        Delete(runs[2]);
        EXPECT_EQ(mLegend->GetActiveItemIndex(), -1);
        EXPECT_TRUE(mLegend->GetSelection().isEmpty());
        EXPECT_EQ(mOwner.mLog, c.ownerLog);
        EXPECT_EQ(mController.mLog, c.controllerLog);
    }
}

// Python's xml.etree reads what Save writes; save, open, save give the same element.
TEST_F(RunLegend, SavedElementAsPythonReadsIt) {
    MakeLegend(1);
    QTemporaryDir folder;
    // Saved before any run exists, to pin down the empty form: active index -1 and no RunItems
    // element at all.
    const QString empty = folder.filePath(QStringLiteral("empty.xml"));
    {
        // The block closes the file at its end, so the text is on disk before Python opens it by
        // name.
        QFile file(empty);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(SaveText(mLegend).toUtf8());
    }
    QList<ExperimentUID> runs;
    for (unsigned n = 1; n <= 3; ++n) {
        runs << Record(n, QStringLiteral("Run %1").arg(n));
        Paint();
    }
    // Activating a run during comparison moves the active index but keeps every run selected. The
    // file should therefore hold index 1 together with three items marked TRUE.
    mLegend->SetComparisonMode(true);
    mLegend->ActivateRun(2);
    const QString first = SaveText(mLegend);
    // Opened into the same legend, whose measurement still has the three runs the saved ids refer
    // to. Ids it does not know would be dropped and the second save would differ.
    OpenText(mLegend, first);
    const QString second = SaveText(mLegend);
    const QString full = folder.filePath(QStringLiteral("full.xml"));
    const QString again = folder.filePath(QStringLiteral("again.xml"));
    for (auto [path, text] : {std::pair{full, first}, std::pair{again, second}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }
    // uuid.UUID accepts ids with or without braces and prints them in one form, and the braces put
    // round it match QUuid's text. Canonical XML sorts attributes and strip_text drops
    // indentation, so the two saves are compared by content and not by layout. The key spelled
    // ComparsionMode is the one in the file format, so correcting the spelling on one side would
    // break the match.
    const QString script = QStringLiteral(R"(
import sys, uuid, xml.etree.ElementTree as ET
empty, full, again, euid, r1, r2, r3 = sys.argv[1:]
e = ET.parse(empty).getroot().find('RunLegend')
assert '{%s}' % uuid.UUID(e.get('EUID')) == euid, e.get('EUID')
assert e.get('ComparsionMode') == 'FALSE' and e.get('UsingCalculations') == 'FALSE'
assert e.get('ActiveItemIndex') == '-1' and e.get('ItemIndexOffset') == '0'
assert e.find('RunItems') is None
f = ET.parse(full).getroot().find('RunLegend')
assert set(f.keys()) == {'EUID', 'ItemIndexOffset', 'ActiveItemIndex', 'SolutionRunNumber', 'ComparsionMode', 'UsingCalculations'}
assert f.get('ComparsionMode') == 'TRUE' and f.get('ActiveItemIndex') == '1'
items = f.find('RunItems').findall('RunItem')
assert ['{%s}' % uuid.UUID(i.get('DataSetID')) for i in items] == [r1, r2, r3]
assert [i.get('Selected') for i in items] == ['TRUE'] * 3
c = lambda p: ET.canonicalize(from_file=p, strip_text=True)
assert c(full) == c(again)
print('ok')
)");
    QByteArray out;
    // The arguments must keep the order in which the script unpacks them: three paths, the
    // measurement's id, then the three runs.
    ASSERT_TRUE(RunPython(script, &out,
                          {empty, full, again, mMeasurement->GetDataSourceID().GetUuid().toString(),
                           runs[0].GetUuid().toString(), runs[1].GetUuid().toString(), runs[2].GetUuid().toString()}))
        << out.constData();
    EXPECT_EQ(out.trimmed(), "ok");
    // The legend still holds what Open made of the first save, so these two checks cover reading
    // as well as writing.
    EXPECT_TRUE(mLegend->IsComparisonMode());
    EXPECT_EQ(mLegend->GetActiveItemIndex(), 1);
}

// Documents Python writes with hostile values open to bounded, clamped or ignored state.
TEST_F(RunLegend, HostileElementsOpenBounded) {
    MakeLegend(1);
    QList<ExperimentUID> runs;
    for (unsigned n = 1; n <= 3; ++n)
        runs << Record(n, QStringLiteral("Run %1").arg(n));
    // The items made here are replaced by each open below. What the cases rely on is that the
    // measurement knows the three runs.
    Paint();
    const QString euid = mMeasurement->GetDataSourceID().GetUuid().toString();
    const QString r1 = runs[0].GetUuid().toString(), r2 = runs[1].GetUuid().toString(),
                  r3 = runs[2].GetUuid().toString();
    // Writes the document for the one case named on the command line. Attributes given to legend()
    // override the valid EUID, None leaves out RunItems, and the lambdas keep the other cases from
    // adding their elements to the same root.
    const QString script = QStringLiteral(R"(
import sys, xml.etree.ElementTree as ET
euid, r1, r2, r3, case = sys.argv[1:]
root = ET.Element('PageDisplay')
def legend(items, **attrs):
    e = ET.SubElement(root, 'RunLegend', {'EUID': euid, **attrs})
    if items is not None:
        ri = ET.SubElement(e, 'RunItems')
        for dsid, sel in items:
            ET.SubElement(ri, 'RunItem', {'DataSetID': dsid, 'Selected': sel})
cases = {
 'euid-x': lambda: legend([(r1, 'TRUE')], EUID='x'),
 'euid-braces': lambda: legend([(r1, 'TRUE')], EUID='{}'),
 'offset-huge': lambda: legend([(r1, 'FALSE'), (r2, 'TRUE')], ItemIndexOffset='1000000000'),
 'offset-negative': lambda: legend([(r1, 'TRUE')], ItemIndexOffset='-5'),
 'offset-x': lambda: legend([(r1, 'TRUE')], ItemIndexOffset='x'),
 'active-99': lambda: legend([(r1, 'FALSE'), (r2, 'FALSE'), (r3, 'FALSE')], ActiveItemIndex='99'),
 'active-99-empty': lambda: legend(None, ActiveItemIndex='99', ItemIndexOffset='7'),
 'id-no-uuid': lambda: legend([('nonsense', 'TRUE'), (r2, 'TRUE')]),
 'id-unknown': lambda: legend([('{0b7a3c11-2d4e-4f50-8a61-72839405a6b7}', 'TRUE'), (r3, 'FALSE')]),
 'id-twice': lambda: legend([(r1, 'TRUE'), (r1, 'TRUE'), (r2, 'FALSE')]),
 'selected-maybe': lambda: legend([(r1, 'maybe'), (r2, 'TRUE')]),
 'many': lambda: legend([(r1, 'TRUE')] * 10000 + [(r2, 'FALSE')]),
 'missing': lambda: None,
}
cases[case]()
sys.stdout.write(ET.tostring(root, encoding='unicode'))
)");
    // Expected item count, active index, first visible item, number of selected runs, and whether
    // a measurement id remains. Index 99 with three items is clamped to 2, and with none it
    // becomes -1. Without an ActiveItemIndex the selected item becomes active: offset-huge selects
    // r2 and gives 1, id-unknown keeps just the unselected r3 and gives -1. Repeated ids collapse,
    // so the 10001 elements of "many" leave two items. "maybe" counts as not selected.
    struct Case {
        const char *name;
        int items, active, first, selected;
        bool measurement;
    } cases[] = {
        {"euid-x", 1, 0, 0, 1, false},
        {"euid-braces", 1, 0, 0, 1, false},
        {"offset-huge", 2, 1, 0, 1, true},  // the two fit: no arrows, from the first
        {"offset-negative", 1, 0, 0, 1, true},
        {"offset-x", 1, 0, 0, 1, true},
        {"active-99", 3, 2, 0, 0, true},
        {"active-99-empty", 0, -1, 0, 0, true},
        {"id-no-uuid", 1, 0, 0, 1, true},
        {"id-unknown", 1, -1, 0, 0, true},
        {"id-twice", 2, 0, 0, 1, true},
        {"selected-maybe", 2, 1, 0, 1, true},
        {"many", 2, 0, 0, 1, true},
        {"missing", 0, -1, 0, 0, true},  // no element: empty, the measurement kept
    };
    // All cases open into one legend, one after another, so each also shows that nothing of the
    // previous one remains. The order matters for "missing": it keeps the measurement it finds, so
    // a case with a valid EUID has to come before it.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray out;
        ASSERT_TRUE(RunPython(script, &out, {euid, r1, r2, r3, QString::fromLatin1(c.name)})) << out.constData();
        // An earlier selection never survives an open.
        mLegend->SetComparisonMode(false);
        OpenText(mLegend, QString::fromUtf8(out));
        EXPECT_EQ(mLegend->GetItemCount(), c.items);
        EXPECT_EQ(mLegend->GetActiveItemIndex(), c.active);
        EXPECT_EQ(mLegend->GetFirstVisibleItem(), c.first);
        EXPECT_EQ(mLegend->GetSelection().size(), c.selected);
        EXPECT_EQ(!mLegend->GetMeasurementID().IsNull(), c.measurement);
        Paint();  // nothing out of range is drawn
        const QString saved = SaveText(mLegend);
        // The space after the tag name keeps the enclosing RunItems element out of the count.
        EXPECT_EQ(saved.count(QStringLiteral("<RunItem ")), c.items);
    }
}

// Presses: none with no items; a press activates with icons; a recording blocks other runs and
// hides the recording run's delete icon; the icons fade from tick 39 and vanish at tick 50.
TEST_F(RunLegend, PressesIconsAndRecording) {
    MakeLegend(1);
    Click(mLegend, QPointF(60, 25));
    EXPECT_EQ(mLegend->GetActiveItemIndex(), -1);
    EXPECT_FALSE(mLegend->IsOverflowing());
    Paint();

    for (unsigned n = 1; n <= 3; ++n) {
        Record(n, QStringLiteral("Run %1").arg(n));
        Paint();
    }
    // Run 3 is active after the recordings, so this press has to move the active index from 2 to 0
    // as well as bring up the icons.
    Click(mLegend, mLegend->GetItemBox(0).center());
    EXPECT_EQ(mLegend->GetActiveItemIndex(), 0);
    EXPECT_TRUE(mLegend->IsShowingIcons());
    // Opacity stays 1 up to tick 38, then falls by a twelfth per tick: 11/12 at tick 39, 1/12 at
    // tick 49. The tick after the loop is the fiftieth, where the formula reaches 0 and the icons
    // go away.
    for (int tick = 1; tick <= 49; ++tick) {
        Tick(mLegend);
        const double expected = tick >= 39 ? (50 - tick) / 12.0 : 1.0;
        ASSERT_DOUBLE_EQ(mLegend->GetIconOpacity(), expected) << tick;
        ASSERT_TRUE(mLegend->IsShowingIcons()) << tick;
    }
    Tick(mLegend);
    EXPECT_FALSE(mLegend->IsShowingIcons());

    // Recording run 3: other runs cannot be activated, the recording run cannot be deleted.
    mLegend->ActivateRun(3);
    // The recording exists just as answers of the fake controller; no run is added, so the three
    // items stay as they were.
    mController.mRecording = true;
    mController.mRecordingRun = 3;
    Click(mLegend, mLegend->GetItemBox(0).center());
    EXPECT_EQ(mLegend->GetActiveItemIndex(), 2);
    // Pressing the recording run itself is still allowed and shows icons, though without the one
    // for deleting.
    Click(mLegend, mLegend->GetItemBox(2).center());
    EXPECT_TRUE(mLegend->IsShowingIcons());
    EXPECT_FALSE(mLegend->CanDeleteActiveRun());
    int asked = 0;
    // Counts the questions and answers at once instead of opening a box that would block the test.
    // The hook is static and captures a local by reference, so it must be reset before the test
    // returns. Keep to EXPECT between here and the reset, since a failing ASSERT would skip it.
    SpectrometerWarningBox::sShow = [&](const QString &) { ++asked; return 1; };
    // The rectangle can be asked for even while its icon is hidden. A press there must neither ask
    // nor delete.
    Click(mLegend, mLegend->GetDeleteIconRect(2).center());
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(mLegend->GetItemCount(), 3);

    // Not recording: the delete icon asks, and OK asks experiment control (the fake deletes nothing).
    mController.mRecording = false;
    // Brings the icons up again on the active box, so that the next press meets a delete icon that
    // is showing.
    Click(mLegend, mLegend->GetItemBox(2).center());
    Click(mLegend, mLegend->GetDeleteIconRect(2).center());
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(mLegend->IsShowingIcons());
    SpectrometerWarningBox::sShow = nullptr;
}

// Overflow: arrows appear when the boxes do not fit; a press that would leave the list does not
// scroll; right to left the rename icon sits right of the active box.
TEST_F(RunLegend, ArrowsScrollWithinTheList) {
    // The legend is 300 wide, too narrow for six boxes with names this long.
    MakeLegend(1, SpectrometerTypes::IntensityMeasurement, QSizeF(300, 50));
    for (unsigned n = 1; n <= 6; ++n) {
        Record(n, QStringLiteral("A longer run name %1").arg(n));
        Paint();
    }
    ASSERT_TRUE(mLegend->IsOverflowing());
    const int first = mLegend->GetFirstVisibleItem();
    EXPECT_GT(first, 0) << "the new active run is scrolled into view";
    EXPECT_LE(mLegend->GetItemBox(5).right(), 300);
    Click(mLegend, mLegend->GetArrowRect(1).center());
    // How many boxes fit depends on the font, so the expectation is relative to the first visible
    // item and capped at the last index, 5.
    EXPECT_EQ(mLegend->GetFirstVisibleItem(), std::min(first + 1, 5));
    Click(mLegend, mLegend->GetArrowRect(1).center());
    // Two presses reach 5 from a start of 3 or more: 3 goes to 4 and then 5, while 4 goes to 5 and
    // stays. A wider legend or shorter names could lower the start and break this check.
    EXPECT_EQ(mLegend->GetFirstVisibleItem(), 5) << "never past the last run";
    // Five presses lead from index 5 back to 0; the other three try to go past the start.
    for (int i = 0; i < 8; ++i)
        Click(mLegend, mLegend->GetArrowRect(0).center());
    EXPECT_EQ(mLegend->GetFirstVisibleItem(), 0);

    // The list has been scrolled back to its start, so box 0 is visible and can be pressed.
    // Mirrored, the delete icon lies to the left of the box.
    mLegend->setLayoutDirection(Qt::RightToLeft);
    Click(mLegend, mLegend->GetItemBox(0).center());
    EXPECT_GT(mLegend->GetRenameIconRect(0).left(), mLegend->GetItemBox(0).right());
    EXPECT_LT(mLegend->GetDeleteIconRect(0).right(), mLegend->GetItemBox(0).left());
}

// The name editor: at most 32 characters after each key, "[" and "]" refused, the input
// method told 32; an accepted name reaches the run and the listener.
TEST_F(RunLegend, RenamingCutsAndRefuses) {
    MakeLegend(1);
    Record(1, QStringLiteral("Run 1"));
    Paint();
    Click(mLegend, mLegend->GetItemBox(0).center());
    Click(mLegend, mLegend->GetRenameIconRect(0).center());
    ASSERT_TRUE(mLegend->IsEditing());
    SpectrometerTextEditor *editor = mLegend->GetEditor();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("Run 1"));
    EXPECT_EQ(editor->inputMethodQuery(Qt::ImMaximumTextLength).toInt(), 32);
    // Sends one key press per character, because the limit and the refused characters are applied
    // key by key. The events carry text but no key code, and the scene hands them to its focus
    // item, so the editor must have the focus.
    auto type = [&](const QString &text) {
        for (QChar ch : text) {
            QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(editor->scene(), &key);
        }
    };
    editor->setPlainText(QString());
    type(QStringLiteral("a[b]c"));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("abc"));
    // Three characters are there already, so of the 40 typed 29 fit and the remaining 11 are cut.
    type(QString(40, QLatin1Char('x')));
    EXPECT_EQ(editor->toPlainText().size(), 32);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("abc") + QString(29, QLatin1Char('x')));
    // Return accepts the name and ends the editing. From here on the test asks the legend and
    // leaves the editor pointer alone.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(editor->scene(), &enter);
    EXPECT_FALSE(mLegend->IsEditing());
    QString name;
    // Reads the name back through the measurement, which shows that it was stored with the run and
    // not just drawn in the box.
    ASSERT_TRUE(mLegend->GetItem(0).GetRunName(mMeasurement, name));
    EXPECT_EQ(name, QStringLiteral("abc") + QString(29, QLatin1Char('x')));
    EXPECT_TRUE(mListener.mLog.contains(QStringLiteral("renamed 1")));
}

// The selected runs under each data source the page shows, by run kind and measurement type.
TEST_F(RunLegend, SelectedRunSourcesByKind) {
    // Indexed by standard type number. Types 1, 2, 6 and 7 get ids, and the other places stay null
    // as fillers.
    const ExperimentUID source[8] = {{}, ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                     ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(), {}, {}, {},
                                     ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                     ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID()};
    for (int type : {1, 2, 6, 7})
        mController.mStandardSources[type] = source[type];
    // The layout is a value of its own and not the number of sources: 3 goes with two sources
    // here, and 2 goes with one source in one row and two in another.
    struct Case {
        int kind;
        SpectrometerTypes::MeasurementType type;
        int layout;
        QList<int> sources;  // standard types; 0 the legend's measurement
    } cases[] = {
        {0, SpectrometerTypes::TimeAbsorbanceMeasurement, 3, {6, 7}},
        {0, SpectrometerTypes::TimeTransmittanceMeasurement, 2, {0}},
        {1, SpectrometerTypes::IntensityMeasurement, 1, {0}},
        {2, SpectrometerTypes::AbsorbanceMeasurement, 2, {1, 2}},
        {2, SpectrometerTypes::Fluorescence405Measurement, 1, {0}},
    };
    // Without a controller the standard sources cannot be looked up, yet they keep their places as
    // null ids, so list lengths and layout stay the same. Rows that use the legend's own
    // measurement give the same result either way.
    for (bool withController : {true, false}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << c.kind << "/" << c.type << (withController ? "" : " no controller"));
            // The legend is built and the run recorded with the controller in place, also after a
            // round that took it away. It is removed further down, just before the query under
            // test.
            mServices.mController = &mController;
            mParameters.mRuns.clear();
            MakeLegend(c.kind, c.type);
            const ExperimentUID run = Record(1, QStringLiteral("Run"));
            Paint();
            ASSERT_EQ(mLegend->GetItemCount(), 1);
            mServices.mController = withController ? &mController : nullptr;
            QList<ExperimentUID> sources, sets;
            int layout = 0;
            mLegend->GetSelectedRunSources(sources, sets, layout);
            EXPECT_EQ(layout, c.layout);
            QList<ExperimentUID> expected;
            for (int type : c.sources)
                expected << (type == 0 ? mMeasurement->GetDataSourceID() : withController ? source[type] : ExperimentUID());
            EXPECT_EQ(sources, expected);
            QList<ExperimentUID> runs;
            // Sources and data sets are parallel lists, so the one selected run is repeated for
            // each source: types 6 and 7 give the run twice.
            for (int i = 0; i < expected.size(); ++i)
                runs << run;
            EXPECT_EQ(sets, runs);
        }
    }
    mServices.mController = &mController;
}

// A solution run's time runs become the items, the latest active; the same solution run again
// keeps the active run and fills in calculations; switching to calculations turns the selection
// into calculation data sets; an unknown solution run, or no controller, leaves none.
TEST_F(RunLegend, SolutionRunListsItsTimeRuns) {
    MakeLegend(0, SpectrometerTypes::TimeAbsorbanceMeasurement);
    QList<ExperimentUID> runs;
    QVector<ZDataToken> calculations;
    // All calculations share one source and have a data set of their own per run, as a single
    // calculation applied to three runs would.
    const ExperimentUID calculationSource = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    for (unsigned n = 1; n <= 3; ++n) {
        runs << Record(n, QStringLiteral("Run %1").arg(n));
        calculations << ZDataToken(calculationSource, ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                   ZData::DataSourceType::Calculation, ZData::UnitType::None);
        mController.mCalculations[n] = calculations.last();
    }
    // Listed twice by the controller: one item.
    mController.mTimeRuns[7] = {{1, 2, 3, 3}, {runs[0], runs[1], runs[2], runs[2]}};
    // Run numbers and tokens are parallel lists: the first token belongs to run 1, and so on.
    mController.mCalculationTokens[7] = {{1, 2, 3}, calculations};
    // The loop above does not paint, so the recordings are still waiting when this call fills the
    // list. The paint that follows must not add them a second time.
    mLegend->SetSolutionRun(7);
    Paint();  // the pending run from the recording is already listed
    ASSERT_EQ(mLegend->GetItemCount(), 3);
    EXPECT_EQ(mLegend->GetActiveItemIndex(), 2);
    EXPECT_EQ(mLegend->GetSelection(), QList<ExperimentUID>{runs[2]});
    EXPECT_TRUE(mLegend->GetItem(0).mCalculationDataSetID.IsNull()) << "a new solution run brings no calculations";

    mLegend->ActivateRun(1);
    // Listing the same solution run again must not jump to the latest run: run 1 stays active at
    // index 0, where the first listing chose index 2.
    mLegend->SetSolutionRun(7);
    EXPECT_EQ(mLegend->GetActiveItemIndex(), 0);
    EXPECT_EQ(mLegend->GetItem(1).mCalculationDataSetID, calculations[1].GetDataSetID());

    // The token names the calculation to switch to, and the active run 1 is then represented by
    // its own calculation data set. This works because the second SetSolutionRun has filled in the
    // calculations.
    mLegend->SlotTokenSourceTypeChange(calculations[0]);
    EXPECT_TRUE(mLegend->IsUsingCalculations());
    EXPECT_EQ(mLegend->GetSelection(), QList<ExperimentUID>{calculations[0].GetDataSetID()});
    QList<ExperimentUID> sources, sets;
    // The source changes along with the data set: the run is now reported under the calculation
    // and no longer under the measurement.
    mLegend->GetSelectedRuns(sources, sets);
    EXPECT_EQ(sources, QList<ExperimentUID>{calculationSource});
    // A default token stands for no calculation and brings back the run's measured data set.
    mLegend->SlotTokenSourceTypeChange(ZDataToken());
    EXPECT_FALSE(mLegend->IsUsingCalculations());
    EXPECT_EQ(mLegend->GetSelection(), QList<ExperimentUID>{runs[0]});

    // Switched on first so that the change to an unknown solution run has a comparison to end.
    mLegend->SetComparisonMode(true);
    mLegend->SetSolutionRun(99);
    EXPECT_EQ(mLegend->GetItemCount(), 0);
    EXPECT_EQ(mLegend->GetActiveItemIndex(), -1);
    EXPECT_FALSE(mLegend->IsComparisonMode());
    // Solution run 7 listed three items while there was a controller to ask; without one the list
    // stays empty.
    mServices.mController = nullptr;
    mLegend->SetSolutionRun(7);
    EXPECT_EQ(mLegend->GetItemCount(), 0);
    mServices.mController = &mController;
}
