/*
 * Drives the data content table through its public calls and simulated mouse, key and timer
 * events, then compares three views of the result: the text a cell shows, the value stored in the
 * data set behind it, and the calls the test bundle recorded. Make builds the table and its inputs
 * before a test touches them, and Append, Read and Edit reach the data sets directly, past the
 * table. Recording tests also set the state of the experiment control, which starts and stops the
 * table's draw timer. Changes to process-wide objects, the number symbols and the undo stack, are
 * taken back inside the test that makes them.
 */
#include "gui/tables/ZDataContentTable.h"

#include "base/PythonRunner.h"
#include "base/support/EventLoopHelpers.h"
#include "gui/tables/DataTableTestSupport.h"

#include "data/storage/IDataRead.h"
#include "gui/foundation/ZUndoStack.h"
#include "gui/tables/ZClearSelectionCommand.h"

#include "base/locale/ZNumberSymbols.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimerEvent>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <cstring>

namespace {

using ZTableSupport::Cell;
using ZTableSupport::CellDataMap;
using ZTableSupport::CellInfo;

class DataContentTable : public DataTableFixture {};

// What a read of row index of the set gives: the number's bits, "empty", or "none" past the end.
QString StoredAt(ZData::IDataRead *read, unsigned index) {
    // The size is tested before the read, so a row that does not exist is told apart from a row
    // that holds an empty value.
    if (index >= read->GetDataSize())
        return QStringLiteral("none");
    ZDataValue value;
    read->GetDataAtIndex(index, value);
    if (value.IsEmpty())
        return QStringLiteral("empty");
    const double number = value.GetNumber();
    quint64 bits = 0;
    // Copying the bits instead of converting the number keeps differences that == hides: 0 and -0
    // compare equal as doubles but give different strings here.
    std::memcpy(&bits, &number, sizeof bits);
    // Little-endian bytes in hex, as struct.pack('<d') prints them.
    QByteArray bytes(8, '\0');
    // The shifts pick the lowest byte first whatever the byte order of the machine. 1.5 has the
    // bits 0x3FF8000000000000 and comes out as "000000000000f83f".
    for (int i = 0; i < 8; ++i)
        bytes[i] = char((bits >> (8 * i)) & 0xFF);
    return QString::fromLatin1(bytes.toHex());
}

TEST_F(DataContentTable, TypedNumbersAreStoredAsPythonReadsThemAndRefusedWhereItCannot) {
    Make(1, {Numbers});
    // The signs the application assigns from its string table at start.
    const std::shared_ptr<const ZNumberSymbols> saved = ZNumberSymbols::Current();
    // The number symbols are shared by the whole process, so this change would reach later tests
    // if the guard below did not undo it.
    ZNumberSymbols::Update([](ZNumberSymbols &symbols) {
        symbols.positiveSign = QStringLiteral("+");
        symbols.scientificExponentSign = QStringLiteral("E");
    });
    // A destructor does the restoring because a failed ASSERT returns from the test at once and
    // would skip a plain call at the end.
    struct Restore {
        std::shared_ptr<const ZNumberSymbols> symbols;
        ~Restore() {
            ZNumberSymbols::Update([this](ZNumberSymbols &now) { now = *symbols; });
        }
    } restore{saved};
    // The first twelve texts are finite numbers, among them the smallest subnormal and the largest
    // double. The last seven must be refused: "1e999", "nan" and "-inf" are accepted by Python's
    // float() but are not finite, the others raise ValueError.
    const QStringList texts = {"1.5",    "-0",    "0.1",          "2.5e3",   "+7",          ".5",
                               "5.",     "1e-300", "6.02214076e23", "-4.9e-324", "1.7976931348623157e308",
                               "123456789.123456789", "abc", "1e999", "nan", "-inf", "12abc",
                               "1.2.3", "1..5"};
    QByteArray out;
    // The script prints exactly one line per argument, either the hex bytes or "refused", so line
    // i of the output belongs to texts[i].
    ASSERT_TRUE(RunPython(QStringLiteral("import sys, struct, math\n"
                                         "for t in sys.argv[1:]:\n"
                                         "    try:\n"
                                         "        v = float(t)\n"
                                         "        print(struct.pack('<d', v).hex() if math.isfinite(v) else 'refused')\n"
                                         "    except ValueError:\n"
                                         "        print('refused')\n"),
                          &out, texts))
        << out.constData();
    const QStringList expected = QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
    // The loop below indexes both lists with the same i, so a short output has to end the test
    // here.
    ASSERT_EQ(expected.size(), texts.size());
    ZData::IDataRead *read = Read(0);
    for (int i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i].toStdString());
        // Each round starts from a stored 5, so a refused text has a known value to leave behind
        // and cannot be confused with what the previous round stored. StoredAt gives
        // "0000000000001440" for it.
        table->SetCellText(0, 0, QStringLiteral("5"));
        const QString five = StoredAt(read, 0);
        ASSERT_NE(five, QStringLiteral("none"));
        table->SetSelection(0, 0, false);
        // The selection's data is captured on both sides of the edit, because a refused text must
        // not show up in what an undo or copy of the cell would pick up either.
        CellDataMap<CellInfo> before, after;
        table->GetSelectionCellData(before);
        table->SetCellText(0, 0, texts[i]);
        table->GetSelectionCellData(after);
        if (expected[i] == QLatin1String("refused")) {
            EXPECT_EQ(StoredAt(read, 0), five);
            EXPECT_EQ(table->GetCellText(0, 0), QStringLiteral("5"));
            // Only one cell is selected, so the capture must hold that cell and nothing for
            // neighbouring or new rows.
            ASSERT_EQ(after.size(), 1);
            EXPECT_EQ(after.value(Cell(0, 0)).mValue.GetString(), before.value(Cell(0, 0)).mValue.GetString());
        } else {
            EXPECT_EQ(StoredAt(read, 0), expected[i]);
        }
    }
}

TEST_F(DataContentTable, AnEmptyNumberColumnRefusesAWordOnItsFirstWrite) {
    Make(1, {Numbers});
    ZData::IDataRead *read = Read(0);
    ASSERT_EQ(read->GetDataSize(), 0u);
    const ZStringValue word(QStringLiteral("abc"));
    // Each entry takes a different way into the same empty column, the last one past the table and
    // straight to the bundle. "typed below the end" aims at row 4: padding the column before the
    // word is refused would leave rows behind.
    const std::pair<const char *, std::function<void()>> edits[] = {
        {"typed", [&] { table->SetCellText(0, 0, word.GetString()); }},
        {"typed below the end", [&] { table->SetCellText(4, 0, word.GetString()); }},
        {"one value", [&] { table->SetCellDataValue(0, 0, word); }},
        {"a range", [&] { table->SetCellDataValues(0, 2, 0, word); }},
        {"inserted", [&] { bundle->InsertDataAtIndexForInput(0, 0, ZDataValue(0.0), word); }},
    };
    // The edits run one after another on the same column, so the size must still be 0 after each
    // one for the next to start from an empty column.
    for (const auto &edit : edits) {
        SCOPED_TRACE(edit.first);
        edit.second();
        EXPECT_EQ(read->GetDataSize(), 0u);
        EXPECT_EQ(table->GetCellText(0, 0), QString());
    }
    // A number is still accepted after the refusals. Writing to row 1 of an empty column gives a
    // size of 2, as row 0 has to exist too.
    table->SetCellText(1, 0, QStringLiteral("7"));
    EXPECT_EQ(read->GetDataSize(), 2u);
    EXPECT_EQ(table->GetCellText(1, 0), QStringLiteral("7"));
}

TEST_F(DataContentTable, CellsShowTheBundlesTextsAndNothingWhereItFails) {
    Make(2, {Numbers, Texts});
    Append(0, {1.25, 2.5});
    AppendTexts(1, {QStringLiteral("blue"), QStringLiteral("red")});
    // The expected text comes from the bundle's own formatter, so the check holds whatever number
    // format is the default.
    EXPECT_EQ(table->GetCellText(1, 0), bundle->GetCurrentNumberFormatterForInput(0).GetTextualRepresentation(2.5));
    EXPECT_EQ(table->GetCellText(0, 1), QStringLiteral("blue"));
    // A row past the data, a negative row and a column that does not exist all give an empty text
    // instead of failing.
    EXPECT_EQ(table->GetCellText(5, 1), QString());
    EXPECT_EQ(table->GetCellText(-1, 1), QString());
    EXPECT_EQ(table->GetCellText(0, 7), QString());
    // From here on reads of input 1 fail, so the cell that showed "blue" above must turn empty,
    // both as text and as value.
    bundle->At(1).mFailReads = true;
    EXPECT_EQ(table->GetCellText(0, 1), QString());
    EXPECT_TRUE(table->GetCellDataValue(0, 1).IsEmpty());

    // Attributes follow the sources: a user's numbers are editable, centred and decimal-aligned,
    // texts left-aligned and rows fitted to them.
    const ZTableSupport::CellAttributes numbers = table->GetColumnAttributes(0);
    const ZTableSupport::CellAttributes words = table->GetColumnAttributes(1);
    EXPECT_TRUE(numbers.IsEditable() && numbers.IsNumeric() && !numbers.IsText());
    EXPECT_EQ(numbers.mAlignment, 0x84);
    EXPECT_TRUE(words.IsEditable() && words.IsText() && !words.IsNumeric());
    EXPECT_EQ(words.mAlignment, 0x81);

    // Events naming inputs no column shows, or beyond the inputs, change nothing.
    ZData::ZInputDataSourceChangedEventArgs source(99, nullptr, nullptr);
    // The events are raised directly with input 99 while the bundle has two inputs, so the table's
    // handlers have to cope with the number themselves.
    bundle->InputDataSourceChanged.Raise(*bundle, source);
    ZData::ZInputDataSetChangedEventArgs set(99, ExperimentUID(), nullptr, nullptr);
    bundle->InputDataSetChanged.Raise(*bundle, set);
    EXPECT_EQ(table->GetColumnAttributes(0), numbers);
    EXPECT_EQ(table->GetColumnAttributes(1), words);
}

TEST_F(DataContentTable, RowsGrowInBlocksAndStayAnInt) {
    Make(1, {Numbers}, QSize(600, 400), 0);
    struct Case {
        unsigned size;
        int rows;
    };
    // The row count is the size rounded up to a multiple of 10,000: 25,000 gives 30,000, an exact
    // 30,000 stays, and one more value adds a block. The sizes rise because the same table is used
    // for all cases.
    const Case cases[] = {{0, 0}, {25000, 30000}, {30000, 30000}, {30001, 40000}, {40000, 40000}};
    for (const Case &c : cases) {
        // The bundle reports this size without holding any values, which lets the test reach sizes
        // that could not be filled.
        bundle->mSizeOverride = c.size;
        bundle->RaiseDataChanged(0, 0);
        EXPECT_EQ(table->GetRowCount(), c.rows) << c.size;
        EXPECT_LE(table->GetScrollRowCount(), table->GetRowCount());
    }
    // Sizes near 2^32 are capped: the count grows once, stays positive and below INT_MAX.
    bundle->mSizeOverride = 0xFFFFFFF0u;
    // Converted to a 32-bit int, 0xFFFFFFF0 would be -16, so the size must be capped before it
    // becomes a row count.
    bundle->RaiseDataChanged(0, 0);
    EXPECT_GT(table->GetRowCount(), 40000);
    EXPECT_LE(qint64(table->GetRowCount()), qint64(INT_MAX));
    // The scrollable rows stop one block of 10,000 short of INT_MAX, at 2,147,473,647, which
    // leaves room to add to them without overflow.
    EXPECT_EQ(table->GetScrollRowCount(), INT_MAX - 10000);

    // A new table starts at 0 rows again. With automatic rows off, the same 25,000 values that
    // gave 30,000 rows above must add none.
    Make(1, {Numbers}, QSize(600, 400), 0);
    table->DisableAutoAddRows();
    bundle->mSizeOverride = 25000;
    bundle->RaiseDataChanged(0, 0);
    EXPECT_EQ(table->GetRowCount(), 0);
}

TEST_F(DataContentTable, RemovingAColumnRenumbersTheLaterInputs) {
    Make(5, {Numbers, Numbers, Numbers, Numbers, Numbers});
    table->RemoveColumnInputs(2, 1);
    EXPECT_EQ(bundle->mRemoved, QList<unsigned>{2});
    // Inputs behind the removed one move down by one: column 3 now reads input 2 and column 4
    // reads input 3, while columns 0 and 1 keep theirs.
    const unsigned expected[] = {0, 1, 2, 2, 3};  // column 2 still holds its old record
    for (int column : {0, 1, 3, 4})
        EXPECT_EQ(table->GetAttachedDataInputForColumn(column).mInputIndex, expected[column]) << column;

    // A memento carries the input's context; restoring with false leaves the bundle alone.
    std::unique_ptr<ZTableSupport::ColumnMemento> memento = table->CreateColumnMemento(1);
    table->RestoreColumnMemento(memento.get(), false);
    EXPECT_TRUE(bundle->mRestored.isEmpty());
    table->RestoreColumnMemento(memento.get(), true);
    ASSERT_EQ(bundle->mRestored.size(), 1);
    // The recorded pair is the input the memento was taken from and the context saved with it. The
    // single entry also shows that the restore with false recorded nothing.
    EXPECT_EQ(bundle->mRestored.first(), qMakePair(1u, QStringLiteral("1")));
}

TEST_F(DataContentTable, EditsWriteThroughTheBundle) {
    Make(2, {Numbers, None});
    Append(0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    ZData::IDataRead *read = Read(0);

    // A column without a writable data set takes nothing.
    table->SetCellText(0, 1, QStringLiteral("3"));
    table->SetCellDataValue(0, 1, ZStringValue(QStringLiteral("3")));
    EXPECT_EQ(table->GetCellText(0, 1), QString());

    // An empty text clears one cell; the row stays.
    table->SetCellText(4, 0, QString());
    // The cleared value stays as an empty one, so the rows below keep their numbers and the size
    // stays 10.
    EXPECT_EQ(StoredAt(read, 4), QStringLiteral("empty"));
    EXPECT_EQ(read->GetDataSize(), 10u);

    // Inserting at rows 3 to 5 moves the value of row 3 to row 6.
    const QString three = table->GetCellText(3, 0);
    table->SetSelection(QVector<ZTableSupport::CellRange>{ZTableSupport::CellRange(3, 0, 5, 0)});
    EXPECT_TRUE(table->CanInsertCellsAtSelection());
    // The number of selected rows decides how many cells go in: three here, so the data set grows
    // from 10 to 13 values.
    table->InsertCellsAtSelection();
    EXPECT_EQ(table->GetCellText(6, 0), three);
    for (unsigned row : {3u, 4u, 5u})
        EXPECT_EQ(StoredAt(read, row), QStringLiteral("empty"));

    // Rows 0 to 100 over 13 values capture rows 0 to 13, the empty row for new data included.
    table->SetSelection(QVector<ZTableSupport::CellRange>{ZTableSupport::CellRange(0, 0, 100, 1)});
    CellDataMap<CellInfo> captured;
    table->GetSelectionCellData(captured);
    // Values fill rows 0 to 12 and row 13 is the one for new data, which makes 14. Column 1 has no
    // data set and adds nothing, although the range covers it.
    EXPECT_EQ(captured.size(), 14);
    EXPECT_TRUE(captured.contains(Cell(13, 0)));
    EXPECT_FALSE(captured.contains(Cell(0, 1)));

    // A batch removal is one deletion the bundle takes back.
    table->SetSelection(QVector<ZTableSupport::CellRange>{ZTableSupport::CellRange(1, 0, 2, 0)});
    EXPECT_TRUE(table->CanRemoveDataAtSelection());
    table->RemoveDataAtSelection(true);
    // Rows 1 and 2 of input 0 go in one batch, first and last row included, which takes the size
    // from 13 to 11.
    EXPECT_EQ(bundle->mDeletedBatches, (QList<ZData::ZInputBatchInfo>{ZData::ZInputBatchInfo(0, 1, 2, true)}));
    EXPECT_EQ(read->GetDataSize(), 11u);
    table->UndoLastRemoveData();
    EXPECT_EQ(read->GetDataSize(), 13u);
}

TEST_F(DataContentTable, ClearUndoAndRedoRestoreEveryCapturedValueAsAQUndoStackWould) {
    // The shared undo stack has to exist before the command is pushed, and the matching
    // ExitInstance comes at the end of the test.
    ZUndoStack::InitInstance(true);
    Make(2, {Numbers, Texts});
    Append(0, {1, 2, 3});
    AppendTexts(1, {QStringLiteral("a"), QString(), QStringLiteral("c")});
    table->SetCellText(1, 0, QString());  // an empty cell among the captured ones
    QStringList before;
    // Four rows are recorded for three values, so the empty row for new data is compared after
    // each undo too.
    for (int row = 0; row < 4; ++row)
        for (int column = 0; column < 2; ++column)
            before << table->GetCellText(row, column);
    table->SetSelection(QVector<ZTableSupport::CellRange>{ZTableSupport::CellRange(0, 0, 3, 1)});
    // Pushing a command on a QUndoStack runs its redo, so the cells are already cleared after this
    // line without a separate call.
    ZUndoStack::Instance()->Push(table->CreateClearSelectionCommand());
    QUndoStack *stack = ZUndoStack::Instance()->GetMainStack();
    ASSERT_EQ(stack->count(), 1);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 2; ++column)
            EXPECT_EQ(table->GetCellText(row, column), QString()) << row << column;
    // The second round shows that the command keeps its captured values after an undo and can
    // restore them again.
    for (int round = 0; round < 2; ++round) {
        stack->undo();
        QStringList now;
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 2; ++column)
                now << table->GetCellText(row, column);
        EXPECT_EQ(now, before);
        stack->redo();
        EXPECT_EQ(table->GetCellText(2, 1), QString());
    }
    EXPECT_GE(bundle->mPauses, 2);
    // The view goes before the undo stack does, and the table pointer is cleared first so that
    // nothing can use it afterwards.
    table = nullptr;
    view.reset();
    ZUndoStack::ExitInstance();
}

TEST_F(DataContentTable, EnterMovesDownAlongAColumnAndRightAlongARow) {
    Make(3, {Numbers, Numbers, Numbers});
    table->AddRows(10);
    struct Case {
        QVector<Cell> edits;  // each edited then ended with Enter
        Cell next;
    };
    // Two edits in a row set the direction: (2,1) then (3,1) share a column and continue down to
    // (4,1), while (2,0) then (2,1) share a row and continue right to (2,2). A single edit has no
    // direction yet and goes down.
    const Case cases[] = {
        {{Cell(2, 1), Cell(3, 1)}, Cell(4, 1)},
        {{Cell(2, 1), Cell(2, 2)}, Cell(3, 0)},  // right from the last column wraps to the next row
        {{Cell(2, 0), Cell(2, 1)}, Cell(2, 2)},
        {{Cell(5, 1)}, Cell(6, 1)},  // down at start
    };
    for (const Case &c : cases) {
        // The table is rebuilt for each case, as the direction learned from one case would
        // otherwise carry over into the next.
        Make(3, {Numbers, Numbers, Numbers});
        table->AddRows(10);
        for (const Cell &cell : c.edits) {
            table->SetSelection(cell.mRow, cell.mColumn, false);
            table->BeginCellTextEdit(cell, QString(), false);
            // Without an open editor the Enter call below would not test the move, so the case
            // ends here.
            ASSERT_TRUE(table->IsEditingCell());
            table->OnCellTextEditEnterPressed();
        }
        EXPECT_EQ(table->GetFocusCell(), c.next) << c.edits.size() << " " << c.edits.last().mColumn;
    }
    // With one row in view Enter moves right.
    Make(3, {Numbers, Numbers, Numbers});
    table->AddRows(10);
    // One row's height plus a pixel leaves room for a single row. The next line asserts it because
    // the expected move depends on it.
    table->resize(300, table->GetRowHeight(0) + 1);
    ASSERT_EQ(table->GetVisibleRowCount(), 1);
    table->SetSelection(0, 0, false);
    table->BeginCellTextEdit(Cell(0, 0), QString(), false);
    table->OnCellTextEditEnterPressed();
    EXPECT_EQ(table->GetFocusCell(), Cell(0, 1));
}

TEST_F(DataContentTable, PlaybackCodesStopAndResumeFollowing) {
    Make(1, {Numbers});
    // Codes 1 and 5 stop following, 0 and 2 resume it. They alternate, so after the first case
    // each expected answer differs from the state the previous one left.
    const std::pair<int, bool> cases[] = {{1, false}, {0, true}, {1, false}, {2, true}, {5, false}};
    for (const auto &[code, follows] : cases) {
        control.PlaybackEvent.Raise(control, ExperimentControls::PlaybackEventArgs(
                                                 ExperimentControls::PlaybackKind::Enum(code), 0.0, 1, 0.0));
        EXPECT_EQ(table->IsFollowingNewestRow(), follows) << code;
    }
}

TEST_F(DataContentTable, ManualSamplingTargetsTheClickedRowAndKeepsWithReturn) {
    Make(2, {Numbers, Numbers});
    Append(0, {1, 2, 3});
    table->AddRows(20);
    const ZDataToken token = bundle->GetDataTokenForInput(0);
    bundle->At(0).mPreview = Preview(QStringLiteral("4.5"));
    bundle->At(0).mPreviewTarget = token;
    bundle->At(0).mCollecting = true;
    // Index 3 is the first row after the three values. Preview, target and manual mode are all set
    // before the state changes to Recording, so the table finds them in place when it reacts.
    control.SetManualSamplingTargets({ZDataAddress(token, 3)});
    control.mSettings.SetRecordingMode(ZData::RecordingMode::Manual);
    control.SetState(ExperimentControls::State::Recording);
    EXPECT_TRUE(table->IsManualSamplingActive());
    EXPECT_TRUE(table->IsDrawTimerRunning());
    EXPECT_TRUE(table->IsManualSamplingPreviewColumn(0));
    // Input 1 was given no preview, so its column stays an ordinary one during manual sampling.
    EXPECT_FALSE(table->IsManualSamplingPreviewColumn(1));
    EXPECT_TRUE(table->IsManualSamplingPreviewCell(3, 0));
    EXPECT_EQ(table->GetFocusCell(), Cell(3, 1));  // the target row, in the focus column

    // A click on row 5 of the preview column moves the target from index 3 to 5 in the control,
    // and the preview cell moves with it.
    view->Press(table->GetCellBounds(5, 0).center());
    view->Release(table->GetCellBounds(5, 0).center());
    ASSERT_EQ(control.GetManualSamplingTargets().size(), 1);
    EXPECT_EQ(control.GetManualSamplingTargets().first().GetIndex(), 5);
    EXPECT_TRUE(table->IsManualSamplingPreviewCell(5, 0));
    EXPECT_FALSE(table->IsManualSamplingPreviewCell(3, 0));
    view->Key(Qt::Key_Return);
    EXPECT_EQ(control.mKeptSamples, 1);

    // An event without targets is ignored.
    control.ManualSamplingTargetsChangedEvent.Raise(
        control, ExperimentControls::ZActiveManualTargetsEventArgs(control.GetManualSamplingTargets(), {}));
    // The focus is still on the clicked cell, so the event with an empty target list did not move
    // it.
    EXPECT_EQ(table->GetFocusCell(), Cell(5, 0));

    // Alt+P switches it off and back on; stopping ends it.
    view->Key(Qt::Key_P, Qt::AltModifier);
    EXPECT_FALSE(table->IsManualSamplingActive());
    view->Key(Qt::Key_P, Qt::AltModifier);
    EXPECT_TRUE(table->IsManualSamplingActive());
    control.SetState(ExperimentControls::State::Idle);
    EXPECT_FALSE(table->IsManualSamplingActive());
    EXPECT_FALSE(table->IsDrawTimerRunning());
}

TEST_F(DataContentTable, LiveRowsFitTheirTextsAsAFullMeasureWouldWithoutMeasuringNumbers) {
    Make(4, {Numbers, Texts, Numbers, Texts});
    bundle->At(0).mCollecting = true;
    control.SetState(ExperimentControls::State::Recording);
    ASSERT_TRUE(table->IsDrawTimerRunning());
    const QStringList texts = {QString(), QStringLiteral("short"),
                               QStringLiteral("several words that wrap inside one column of this table, more than once"),
                               QStringLiteral("a\nb\nc"), QStringLiteral("Δεδομένα και Данные"), QStringLiteral("x")};
    // Reversing puts the text of row t at row 5 - t in column 3. Rows 2 and 3 therefore hold both
    // tall texts, in opposite columns, and a row's height has to come from the taller of its two
    // cells.
    QStringList reversed = texts;
    std::reverse(reversed.begin(), reversed.end());
    // Cells measured while the table was built do not count, only those measured for the rows
    // appended below.
    table->measured.clear();
    Append(0, {1.5, -2.25, 1e-300, 6.02214076e23, 0.0, 42.0});
    Append(2, {7, 8, 9, 10, 11, 12});
    AppendTexts(1, texts);
    AppendTexts(3, reversed);
    QTimerEvent tick(table->GetDrawTimerId());
    // Sending the event with the draw timer's own id runs one tick at once, so the test does not
    // depend on real time.
    QCoreApplication::sendEvent(table, &tick);

    // No number was laid out, nor a Latin text that fits one line: only the wrapping text, the
    // three lines and the Greek and Cyrillic one, in each text column (the second one reversed).
    EXPECT_EQ(table->measured, (QSet<Cell>{Cell(2, 1), Cell(3, 1), Cell(4, 1), Cell(3, 3), Cell(2, 3), Cell(1, 3)}));
    QVector<double> live;
    // The heights are copied before the full measure below sets them again.
    for (int row = 0; row < texts.size(); ++row)
        live << table->GetRowHeight(row);
    EXPECT_GT(live[2], table->GetDefaultRowHeight());
    EXPECT_GT(live[3], table->GetDefaultRowHeight());
    // Measuring every cell of each row gives the same heights.
    for (int row = 0; row < texts.size(); ++row) {
        SCOPED_TRACE(row);
        table->FitRowHeightToContent(row, 5);
        EXPECT_EQ(table->GetRowHeight(row), live[row]);
    }
    control.SetState(ExperimentControls::State::Idle);
}

TEST_F(DataContentTable, ARecordingRepaintsFromItsTimerAndFollowsTheNewestRow) {
    Make(2, {Numbers, Texts});
    bundle->At(0).mCollecting = true;
    ZNumberFormatter threeDecimals;
    threeDecimals.SetNumericOutputFormatMode(NumericOutputFormatMode::FixedDecimals);
    threeDecimals.SetFixedPrecision(3);
    bundle->SetNumberFormatterForInput(0, threeDecimals);
    control.SetState(ExperimentControls::State::Recording);
    ASSERT_TRUE(table->IsDrawTimerRunning());
    EXPECT_EQ(table->GetActivelyScrollingColumns(), QList<int>{0});
    ZData::IDataEdit *edit = Edit(0);
    ZData::IDataEdit *texts = Edit(1);
    // This position is compared twice: it must not change during the recording, and must have
    // changed once the recording is over.
    const double decimalBefore = table->GetColumnDecimalPointLocation(0);

    // 1,000 data events a second until `enough` holds, each a block of one value and one text.
    QElapsedTimer clock;
    clock.start();
    int written = 0;
    // Returns whether the condition holds at the end, so running into the time ceiling gives false
    // and fails the caller's ASSERT. Row n is due n milliseconds after the clock started. The
    // clock also runs between calls, so a later call first catches up, ten rows per turn.
    const auto record = [&](const std::function<bool()> &enough) {
        QElapsedTimer ceiling;
        ceiling.start();
        while (!enough() && ceiling.elapsed() < WaitCeilingMs) {
            // Up to ten per turn, so events are handled between blocks on a slow machine too.
            for (int block = 0; block < 10 && written < clock.elapsed(); ++block) {
                edit->AppendDataValue(ZDataValue(double(written)), ZDataValue(written * 1.125));
                texts->AppendDataValue(ZDataValue(double(written)),
                                       ZStringValue(QStringLiteral("row %1").arg(written)));
                ++written;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        QCoreApplication::processEvents();
        return enough();
    };
    // The next `count` draw-timer ticks, each shown.
    const auto ticksLater = [&](int count) {
        // The counts are taken when the condition is created and copied into it, while the table's
        // counters are read at each check. It must therefore be created right before the wait it
        // belongs to.
        const int ticks = table->ticks + count, paints = table->paints;
        return [&, ticks, paints] { return table->ticks >= ticks && table->paints > paints; };
    };
    // Paints and ticks from building the table and starting the recording are dropped, since the
    // two counts are compared below.
    table->paints = 0;
    table->ticks = 0;
    // Many data events over several ticks: the table paints when its timer ticks, never per event.
    ASSERT_TRUE(record([&] { return written >= 500 && table->ticks >= 5 && table->paints >= 3; }))
        << written << " rows, " << table->ticks << " ticks, " << table->paints << " paints";
    // Two paints beyond the ticks are allowed for causes other than data. With 5 ticks, 500 rows
    // may cause 7 paints at most.
    EXPECT_LE(table->paints, table->ticks + 2) << table->paints << " paints for " << written << " rows";
    EXPECT_GE(table->GetRowCount(), written);
    EXPECT_TRUE(table->IsFollowingNewestRow());
    // A tick with no data after it shows the newest row.
    ASSERT_TRUE(ProcessEventsUntil(ticksLater(1)));
    EXPECT_GE(table->GetLastVisibleRow(true), int(Read(0)->GetDataSize()) - 1);
    // The decimal point is not looked for on every block.
    EXPECT_EQ(table->GetColumnDecimalPointLocation(0), decimalBefore);

    // A click stops following: the view stays where it is while more rows arrive over some ticks.
    const int first = table->GetFirstVisibleRow(false);
    ASSERT_GE(first, 0);
    view->Press(table->GetCellBounds(first, 0).center());
    view->Release(table->GetCellBounds(first, 0).center());
    EXPECT_FALSE(table->IsFollowingNewestRow());
    // Events left over from the click are handled before the reference row is read, so a late
    // update is not mistaken for scrolling.
    QCoreApplication::processEvents();
    const int rowAtClick = table->GetFirstVisibleRow(false);
    const int rowsAtClick = written;
    // Three shown ticks and at least 100 new rows pass, enough for a table that still followed to
    // move its first row.
    ASSERT_TRUE(record([&, ticks = ticksLater(3)] { return ticks() && written >= rowsAtClick + 100; }));
    EXPECT_EQ(table->GetFirstVisibleRow(false), rowAtClick);

    // End resumes following: the next tick shows the newest row.
    view->Key(Qt::Key_End);
    EXPECT_TRUE(table->IsFollowingNewestRow());
    ASSERT_TRUE(ProcessEventsUntil(ticksLater(1)));
    EXPECT_GE(table->GetLastVisibleRow(false), int(Read(0)->GetDataSize()) - 1);

    // Back to idle, the numeric column is realigned once.
    control.SetState(ExperimentControls::State::Idle);
    EXPECT_FALSE(table->IsDrawTimerRunning());
    EXPECT_NE(table->GetColumnDecimalPointLocation(0), decimalBefore);
}

} // namespace
