// The Concentration page's tables: rows the user adds and removes, complete rows, editability,
// typed values with undo, the saved "Table" element and the buttons beside the rows.
#include "app/pages/RunLegendTestSupport.h"
#include "app/pages/ISpectrometerTableCellListener.h"
#include "app/pages/ISpectrometerTableKeepWidgetListener.h"
#include "app/pages/SpectrometerTable.h"
#include "app/pages/SpectrometerTableButtons.h"

#include "base/PythonRunner.h"
#include "support/TestPaths.h"
#include "gui/foundation/ZUndoStack.h"
#include "support/FakeExperimentControlBase.h"

#include "data/bundles/IDataBundlenD.h"
#include "data/bundles/ZDataBundle.h"
#include "data/core/ZDataRepository.h"
#include "data/measurements/ZUserEnteredDataMeasurement.h"
#include "data/storage/IDataEdit.h"
#include "experimentcontrol/ExperimentControlEventArgs.h"

#include <QDomDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

double gap() { return std::nan(""); }

// What a table reports to its page display, one line per call.
class TableLog : public ISpectrometerTableCellListener {
public:
    QStringList mLog;
    SpectrometerTableButtons *mButtons = nullptr;  // told of a lost sampling target, as the display does
    void OnTableSelectionChanged(ISpectrometerTable *, int row, int column, const QRectF &, bool) override {
        mLog << QStringLiteral("selected %1 %2").arg(row).arg(column);
    }
    void OnTableCellValueChanged(ISpectrometerTable *, int row, int column, const QRectF &) override {
        mLog << QStringLiteral("value %1 %2").arg(row).arg(column);
    }
    void OnTableRowAdded(ISpectrometerTable *, int count) override { mLog << QStringLiteral("added %1").arg(count); }
    void OnTableRowRemoved(ISpectrometerTable *, int count) override {
        mLog << QStringLiteral("removed %1").arg(count);
    }
    void OnTableSamplingTargetCleared(ISpectrometerTable *table) override {
        mLog << QStringLiteral("target cleared");
        if (mButtons)
            mButtons->OnSamplingTargetCleared(table);
    }
    void OnTableHeaderRowResized(ISpectrometerTable *, int) override {}
    void OnTableScrolled(ISpectrometerTable *) override {}
    void OnTableCellEditStarted(ISpectrometerTable *, int row, int column) override {
        mLog << QStringLiteral("edit %1 %2").arg(row).arg(column);
    }
    void OnTableCellEditFinished(ISpectrometerTable *) override { mLog << QStringLiteral("edit done"); }
};

class KeepLog : public ISpectrometerTableKeepWidgetListener {
public:
    void OnKeepValue(ISpectrometerTable *, int row) override { mRows << row; }
    QList<int> mRows;
};

// Experiment control raising the manual sampling targets it is given.
class TargetControl : public FakeExperimentControlBase {
public:
    TargetControl() { ExperimentControls::sExperimentControl = this; }
    ~TargetControl() override { ExperimentControls::sExperimentControl = nullptr; }
    void SetManualSamplingTargets(const QVector<ZDataAddress> &targets) override {
        const QVector<ZDataAddress> old = mTargets;
        mTargets = targets;
        ManualSamplingTargetsChangedEvent.Raise(*this, ExperimentControls::ZActiveManualTargetsEventArgs(old, targets));
    }
};

class SpectrometerTables : public RunLegendFixture {
protected:
    void TearDown() override {
        ZUndoStack::ExitInstance();
        mButtons.reset();
        // The tables hand their bundles back while the repository runs.
        for (SpectrometerTable *table : {mStandards, mUnknowns})
            delete table;
        mStandards = mUnknowns = nullptr;
        RunLegendFixture::TearDown();
    }
    SpectrometerTable *Make(bool unknowns, bool header = false) {
        auto *table = new SpectrometerTable(nullptr, header, unknowns);
        mTableScene.addItem(table);
        table->setGeometry(unknowns ? QRectF(10, 420, 280, 150) : QRectF(10, 20, 280, 380));
        table->SetCellListener(&mListener);
        (unknowns ? mUnknowns : mStandards) = table;
        return table;
    }
    // A user-entered column of values at indexes 0, 1, ...; NaN leaves the row empty.
    ZDataToken Column(const QVector<double> &values) {
        auto *column = new ZUserEnteredDataMeasurement(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                                       ZData::BufferStorageType::Numbers,
                                                       ZData::IndependentVariableType::Index, false, false);
        mRepository->_AddDataSource(column);  // the repository owns it
        ExperimentUID run;
        column->CreateUEDDataSet(run, QStringLiteral("Run 1"));
        ZData::IDataEdit *edit = column->GetDataEdit(run);
        for (int i = 0; i < values.size(); ++i) {
            if (std::isnan(values[i]))
                edit->AppendDataValue(ZDataValue(double(i)), ZStringValue());
            else
                edit->AppendDataValue(ZDataValue(double(i)), ZDataValue(values[i]));
        }
        QCoreApplication::processEvents();
        return ZDataToken(column->GetDataSourceID(), run, ZData::DataSourceType::UserEnteredData,
                          ZData::UnitType::None);
    }
    // Aligns the table's bundle now, as its alignment timer would.
    static void Align(SpectrometerTable *table) {
        QCoreApplication::processEvents();
        if (auto *bundle = dynamic_cast<ZDataBundle *>(
                ZDataRepository::Instance()->GetIBundleDetailInterface(table->GetDataBundle())))
            bundle->CompleteAlignment();
        QCoreApplication::processEvents();
    }
    static QString Value(SpectrometerTable *table, unsigned input, unsigned row) {
        Align(table);
        ZDataValue value;
        if (table->GetDataBundle()->GetDataFromInput(input, row, value) != ZData::DataError::NoError)
            return QStringLiteral("error");
        return value.IsEmpty() ? QStringLiteral("empty") : QString::number(value.GetNumber(), 'g', 17);
    }

    QGraphicsScene mTableScene;
    TableLog mListener;
    KeepLog mKeepLog;
    std::unique_ptr<SpectrometerTableButtons> mButtons;
    SpectrometerTable *mStandards = nullptr;  // deleted in TearDown
    SpectrometerTable *mUnknowns = nullptr;   // deleted in TearDown
};

}  // namespace

// Rows: only the unknowns table grows and shrinks, never below one row, and every row operation
// refuses rows outside the table, negative ones included.
TEST_F(SpectrometerTables, RowsAndRefusals) {
    SpectrometerTable *standards = Make(false);
    SpectrometerTable *unknowns = Make(true);
    int rows = 0;
    standards->GetRowCount(rows);
    EXPECT_EQ(rows, 50);
    EXPECT_EQ(unknowns->GetUnknownRowCount(), 1);
    EXPECT_EQ(standards->GetUnknownRowCount(), 0);

    mListener.mLog.clear();
    EXPECT_FALSE(standards->AddRow());
    EXPECT_FALSE(standards->RemoveRow(0));
    EXPECT_FALSE(unknowns->RemoveRow(0));  // the only row
    EXPECT_TRUE(unknowns->AddRow());
    EXPECT_TRUE(unknowns->AddRow());
    struct Case { int row; bool removed; int count; };
    const Case cases[] = {{-1, false, 3}, {3, false, 3}, {1, true, 2}, {1, true, 1}, {0, false, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(unknowns->RemoveRow(c.row), c.removed);
        EXPECT_EQ(unknowns->GetUnknownRowCount(), c.count);
    }
    EXPECT_EQ(mListener.mLog.filter(QRegularExpression("^(added|removed)")),
              (QStringList{"added 2", "added 3", "removed 2", "removed 1"}));

    QRectF rect;
    for (int row : {-1, 50}) {
        SCOPED_TRACE(row);
        EXPECT_FALSE(standards->GetCellRect(row, rect));
        EXPECT_FALSE(standards->GetRowRect(row, rect));
        EXPECT_FALSE(standards->SetCellEditable(row, 0, true));
    }
    EXPECT_TRUE(unknowns->SetUnknownRowCount(0));  // counts as one
    EXPECT_EQ(unknowns->GetUnknownRowCount(), 1);
    EXPECT_TRUE(unknowns->SetUnknownRowCount(4));
    EXPECT_EQ(unknowns->GetUnknownRowCount(), 4);
    EXPECT_FALSE(standards->SetUnknownRowCount(4));

    // Rows are 32 high, below the table's origin, in the table's parent coordinates.
    ASSERT_TRUE(standards->GetRowRect(2, rect));
    EXPECT_EQ(rect, QRectF(10, 20 + 2 * 32, 280, 32));
    ASSERT_TRUE(standards->GetCellRect(2, rect));
    EXPECT_EQ(rect.y(), 20 + 2 * 32);
    EXPECT_EQ(rect.height(), 32);
    EXPECT_GT(rect.x(), 10);
}

// Complete rows: counted where both inputs hold a valid value; the last complete row needs a
// concentration in every row up to the longest input.
TEST_F(SpectrometerTables, CompleteRows) {
    struct Case {
        const char *name;
        QVector<double> concentrations, measured;
        int complete;
        int lastRow;  // -1: none
    };
    const Case cases[] = {
        {"empty", {}, {}, 0, -1},
        {"all complete", {0.5, 1, 2}, {0.1, 0.2, 0.4}, 3, 2},
        {"gap before the last value", {0.5, gap(), 2}, {0.1, 0.2, 0.4}, 2, -1},
        {"measured value missing", {0.5, 1, 2}, {0.1, gap(), 0.4}, 2, 2},
        {"more measured than typed", {0.5}, {0.1, 0.2}, 1, -1},
        {"more typed than measured", {0.5, 1, 2}, {0.1}, 1, 2},
    };
    SpectrometerTable *unknowns = Make(true);
    unknowns->SetUnknownRowCount(5);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        unknowns->SetMeasurementPair(Column(c.concentrations), Column(c.measured));
        QCoreApplication::processEvents();
        int complete = -1;
        Align(unknowns);
        EXPECT_TRUE(unknowns->CountCompleteRows(complete));
        EXPECT_EQ(complete, c.complete);
        QRectF last, expected;
        EXPECT_EQ(unknowns->GetLastCompleteRowRect(last), c.lastRow >= 0);
        if (c.lastRow >= 0) {
            ASSERT_TRUE(unknowns->GetRowRect(c.lastRow, expected));
            EXPECT_EQ(last, expected);
        }
    }
}

// Column 0 of the unknowns table is typed only once it is opened and the cell is marked; the
// standards table lets every cell be typed.
TEST_F(SpectrometerTables, Editability) {
    SpectrometerTable *standards = Make(false);
    SpectrometerTable *unknowns = Make(true);
    standards->SetMeasurementPair(Column({0.5, 1}), Column({0.1, 0.2}));
    unknowns->SetMeasurementPair(Column({0.5, 1}), Column({0.1, gap()}));
    unknowns->SetUnknownRowCount(2);
    using ZTableSupport::Cell;
    SpectrometerContentTable *content = unknowns->GetSpectrometerContent();
    EXPECT_TRUE(standards->GetSpectrometerContent()->IsCellEditable(Cell(1, 0)));
    EXPECT_FALSE(content->IsCellEditable(Cell(0, 0)));
    EXPECT_FALSE(content->IsCellEditable(Cell(0, 1)));  // no marker yet
    Align(unknowns);
    unknowns->RefreshUnknownRows();                     // row 0 has a measured value, row 1 none
    EXPECT_FALSE(content->IsCellEditable(Cell(0, 0)));  // column 0 still closed
    unknowns->SetColumnZeroEditable(0, true);
    EXPECT_TRUE(content->IsCellEditable(Cell(0, 0)));
    EXPECT_FALSE(content->IsCellEditable(Cell(1, 0)));
    EXPECT_TRUE(unknowns->SetCellEditable(1, 0, true));
    EXPECT_TRUE(content->IsCellEditable(Cell(1, 0)));
    EXPECT_TRUE(unknowns->SetCellEditable(1, 0, false));
    EXPECT_FALSE(content->IsCellEditable(Cell(1, 0)));
    unknowns->SetColumnZeroEditable(1, false);  // only column 0 has the switch
    EXPECT_TRUE(content->IsCellEditable(Cell(0, 0)));
}

// A typed value is one undo step: undo restores the value and selects its cell, redo types it
// again; twenty edits undone leave the data as Python packs the original numbers. Disabled, the
// undo service applies an edit once and keeps nothing.
TEST_F(SpectrometerTables, TypedValuesUndo) {
    ZUndoStack::InitInstance(true);
    SpectrometerTable *standards = Make(false);
    const QVector<double> original = {0.1, 1.0 / 3, 2.5e-7, 12345.678901234567, 2.0 / 7};
    standards->SetMeasurementPair(Column(original), Column({0.1, 0.2, 0.3, 0.4, 0.5}));
    SpectrometerContentTable *content = standards->GetSpectrometerContent();
    using ZTableSupport::Cell;
    const auto type = [&](int row, const QString &text) {
        content->BeginCellTextEdit(Cell(row, 0), text, false);
        content->EndCellTextEdit(true);
        Align(standards);
    };

    mListener.mLog.clear();
    type(2, QStringLiteral("7.25"));
    EXPECT_EQ(Value(standards, 0, 2), QStringLiteral("7.25"));
    EXPECT_TRUE(mListener.mLog.contains("edit 2 0"));
    EXPECT_TRUE(mListener.mLog.contains("edit done"));
    EXPECT_TRUE(mListener.mLog.contains("value 2 0"));
    content->SetSelection(4, 1, false);
    ZUndoStack::Instance()->Undo();
    EXPECT_EQ(Value(standards, 0, 2), QString::number(original[2], 'g', 17));
    EXPECT_EQ(content->GetFocusCell(), Cell(2, 0));
    content->SetSelection(4, 1, false);
    ZUndoStack::Instance()->Redo();
    EXPECT_EQ(Value(standards, 0, 2), QStringLiteral("7.25"));
    EXPECT_EQ(content->GetFocusCell(), Cell(2, 0));
    ZUndoStack::Instance()->Undo();

    for (int i = 0; i < 20; ++i)
        type(i % 5, QString::number(i * 1.5 + 0.01));
    for (int i = 0; i < 20; ++i)
        ZUndoStack::Instance()->Undo();
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral("import numpy\n"
                                         "print(numpy.array([0.1, 1/3, 2.5e-7, 12345.678901234567, 2/7],"
                                         " dtype='<f8').tobytes().hex())\n"),
                          &out));
    QByteArray stored;
    int size = 0;
    ASSERT_TRUE(standards->CountCompleteRows(size));
    EXPECT_EQ(size, 5);
    for (unsigned row = 0; row < 5; ++row) {
        ZDataValue value;
        ASSERT_EQ(standards->GetDataBundle()->GetDataFromInput(0, row, value), ZData::DataError::NoError);
        const double number = value.GetNumber();
        stored.append(reinterpret_cast<const char *>(&number), sizeof number);
    }
    EXPECT_EQ(stored.toHex(), out.trimmed());

    ZUndoStack::InitInstance(false);
    type(1, QStringLiteral("9"));
    EXPECT_EQ(Value(standards, 0, 1), QStringLiteral("9"));
    EXPECT_FALSE(ZUndoStack::Instance()->CanUndo());
    ZUndoStack::Instance()->Undo();
    EXPECT_EQ(Value(standards, 0, 1), QStringLiteral("9"));
}

// Saved: "Table" with "Content", "Header" and "DataBundle" in that order, as Python reads it;
// opened into a new table the bundle shows the same measurements; missing parts are skipped.
TEST_F(SpectrometerTables, SaveAndOpen) {
    SpectrometerTable *standards = Make(false, true);
    const ZDataToken concentrations = Column({0.5, 1}), measured = Column({0.1, 0.2});
    standards->SetMeasurementPair(concentrations, measured);
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("PageDisplay"));
    document.appendChild(root);
    standards->Save(root);
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("table.xml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(document.toByteArray());
    file.close();
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral("import sys, xml.etree.ElementTree as ET\n"
                                         "root = ET.parse(sys.argv[1]).getroot()\n"
                                         "print(' '.join(t.tag for t in root))\n"
                                         "print(' '.join(c.tag for c in root.find('Table')))\n"),
                          &out, {path}))
        << out.constData();
    EXPECT_EQ(QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts),
              (QStringList{"Table", "Content Header DataBundle"}));

    delete mStandards;
    standards = Make(false, true);
    standards->Open(root);
    ZDataToken input0, input1;
    standards->GetDataTokens(input0, input1);
    EXPECT_EQ(input0.GetDataSourceID(), concentrations.GetDataSourceID());
    EXPECT_EQ(input1.GetDataSourceID(), measured.GetDataSourceID());
    EXPECT_EQ(input1.GetDataSetID(), measured.GetDataSetID());

    // Only a header, or nothing at all: what is there is read, nothing else changes.
    QDomElement table = root.firstChildElement(QStringLiteral("Table"));
    table.removeChild(table.firstChildElement(QStringLiteral("Content")));
    table.removeChild(table.firstChildElement(QStringLiteral("DataBundle")));
    delete mStandards;
    standards = Make(false, true);
    standards->Open(root);
    QDomElement empty = document.createElement(QStringLiteral("PageDisplay"));
    standards->Open(empty);
    int rows = 0;
    standards->GetRowCount(rows);
    EXPECT_EQ(rows, 50);
    standards->GetDataTokens(input0, input1);
    EXPECT_TRUE(input1.GetDataSourceID().IsNull());
}

// The keep, add and remove buttons: where they go, when they show and how high they sit, with and
// without recording; a sampling target beyond the rows clears the selection and hides the keep.
TEST_F(SpectrometerTables, Buttons) {
    TargetControl control;  // before the tables, which follow it
    SpectrometerTable *standards = Make(false);
    SpectrometerTable *unknowns = Make(true);
    mButtons = std::make_unique<SpectrometerTableButtons>(standards, unknowns, &mKeepLog, &mTableScene);
    mListener.mButtons = mButtons.get();
    SpectrometerTableButton *keep = mButtons->GetKeepButton(), *add = mButtons->GetAddButton(),
                            *remove = mButtons->GetRemoveButton();
    // Each button is its own kind, on the table it acts on.
    EXPECT_NE(dynamic_cast<SpectrometerTableKeepWidget *>(keep), nullptr);
    EXPECT_NE(dynamic_cast<SpectrometerTableAddUnknown *>(add), nullptr);
    EXPECT_NE(dynamic_cast<SpectrometerTableRemoveUnknown *>(remove), nullptr);
    EXPECT_EQ(keep->mTable, standards);
    EXPECT_EQ(add->mTable, unknowns);
    EXPECT_EQ(remove->mTable, unknowns);
    const auto shown = [](SpectrometerTableButton *button, double z) {
        return button->isVisible() && !button->IsHidden() && button->zValue() == z;
    };
    const auto hidden = [](SpectrometerTableButton *button, double z) {
        return !button->isVisible() && button->IsHidden() && button->zValue() == z;
    };
    for (SpectrometerTableButton *button : {keep, add, remove}) {
        EXPECT_EQ(button->scene(), &mTableScene);
        EXPECT_EQ(button->size(), QSizeF(32, 32));
        EXPECT_FALSE(button->GetIconRect().isEmpty());
        EXPECT_EQ(button->effectiveSizeHint(Qt::PreferredSize), button->GetIconRect().size() + QSizeF(2, 2));
    }
    EXPECT_EQ(keep->GetIconRect().topLeft(), QPointF(1, 1));
    EXPECT_EQ(add->GetIconRect().topLeft(), QPointF(0, 0));
    EXPECT_EQ(keep->toolTip(), QStringLiteral("Keep Value"));
    EXPECT_EQ(add->toolTip(), QStringLiteral("Add Unknown Row"));
    EXPECT_EQ(remove->toolTip(), QStringLiteral("Remove Unknown Row"));
    EXPECT_TRUE(hidden(keep, -1));
    EXPECT_TRUE(hidden(add, -0.5));
    EXPECT_TRUE(hidden(remove, -0.5));

    QRectF cell;
    ASSERT_TRUE(standards->GetCellRect(3, cell));
    struct Case { int column; bool recording; bool keepShown; };
    for (const Case &c : {Case{1, true, true}, Case{1, false, false}, Case{0, true, false}}) {
        SCOPED_TRACE(testing::Message() << c.column << " " << c.recording);
        mButtons->OnCellSelected(standards, 3, c.column, cell, true, c.recording);
        EXPECT_EQ(keep->pos(), QPointF(cell.right() + 2, cell.y()));
        EXPECT_TRUE(c.keepShown ? shown(keep, 1) : hidden(keep, -1));
        EXPECT_TRUE(hidden(remove, -0.5));  // only the unknowns table moves it
    }
    bool onStandards = false;
    int row = -1;
    ASSERT_TRUE(mButtons->GetKeepState(onStandards, row));
    EXPECT_TRUE(onStandards);
    EXPECT_EQ(row, 3);

    // Remove: beside the selected unknown, shown only with two rows or more and not recording.
    unknowns->SetUnknownRowCount(2);
    QRectF unknownCell;
    ASSERT_TRUE(unknowns->GetCellRect(1, unknownCell));
    mButtons->OnCellSelected(unknowns, 1, 1, unknownCell, false, false);
    EXPECT_EQ(remove->pos(), QPointF(unknownCell.right() + 2, unknownCell.y()));
    EXPECT_TRUE(shown(remove, 0.5));
    // Not by mouse: the keep stays with the standards and moves beside its own row 1.
    QRectF standardsCell;
    ASSERT_TRUE(standards->GetCellRect(1, standardsCell));
    EXPECT_EQ(keep->pos(), QPointF(standardsCell.right() + 2, standardsCell.y()));
    mButtons->SetRecording(true);
    EXPECT_TRUE(hidden(remove, -0.5));
    EXPECT_TRUE(shown(keep, 1));
    mButtons->SetRecording(false);
    EXPECT_TRUE(shown(remove, 0.5));
    EXPECT_TRUE(hidden(keep, -1));
    mButtons->OnRowCountChanged(unknowns, 1, false);
    EXPECT_TRUE(hidden(remove, -0.5));

    // Add: beside the last complete unknown, hidden without one and when a row was added.
    EXPECT_FALSE(mButtons->UpdateAddButton(standards));
    EXPECT_TRUE(mButtons->UpdateAddButton(unknowns));
    EXPECT_TRUE(hidden(add, -0.5));
    unknowns->SetMeasurementPair(Column({0.5}), Column({0.1}));
    Align(unknowns);
    EXPECT_TRUE(mButtons->UpdateAddButton(unknowns));
    QRectF last;
    ASSERT_TRUE(unknowns->GetRowRect(0, last));
    EXPECT_EQ(add->pos(), QPointF(0, last.y()));
    EXPECT_TRUE(shown(add, 0.5));
    mButtons->OnRowCountChanged(unknowns, 2, true);
    EXPECT_TRUE(hidden(add, -0.5));

    // A sampling target past the standards' rows: selection cleared, keep hidden.
    const ZDataToken measured = Column({0.1, 0.2});
    standards->SetMeasurementPair(Column({0.5, 1}), measured);
    standards->SetSamplingTargetTracking(true);
    mButtons->OnCellSelected(standards, 1, 1, standardsCell, true, true);
    ASSERT_TRUE(shown(keep, 1));
    mListener.mLog.clear();
    control.SetManualSamplingTargets({ZDataAddress(Column({1}), 80)});  // another source
    EXPECT_TRUE(mListener.mLog.isEmpty());
    control.SetManualSamplingTargets({ZDataAddress(measured, 1)});  // inside: the table follows
    EXPECT_FALSE(mListener.mLog.contains("target cleared"));
    EXPECT_TRUE(shown(keep, 1));
    control.SetManualSamplingTargets({ZDataAddress(measured, 50)});
    EXPECT_TRUE(mListener.mLog.contains("target cleared"));
    EXPECT_TRUE(standards->GetSpectrometerContent()->GetSelection().isEmpty());
    EXPECT_TRUE(hidden(keep, -1));
    // Not tracking (the page is not shown): targets are ignored.
    standards->SetSamplingTargetTracking(false);
    standards->SelectCell(2, 1);
    mListener.mLog.clear();
    control.SetManualSamplingTargets({ZDataAddress(measured, 60)});
    EXPECT_FALSE(mListener.mLog.contains("target cleared"));
}

// The two tables as the Concentration page shows them: 50 standards, 3 unknowns with one kept
// value and the keep button beside it. Python places the cells from the row height, the header
// height and the column widths printed here, and checks the grey cells and the keep ring.
using SpectrometerTableScreenshot = SpectrometerTables;

TEST_F(SpectrometerTableScreenshot, StandardsAndUnknowns) {
    mTableScene.setSceneRect(0, 0, 300, 600);
    SpectrometerTable *standards = Make(false, true);
    SpectrometerTable *unknowns = Make(true, true);
    standards->setGeometry(QRectF(5, 5, 240, 400));
    unknowns->setGeometry(QRectF(5, 430, 240, 160));
    standards->SetMeasurementPair(Column({0.5, 1.0, 2.0}), Column({0.11, 0.22, 0.43}));
    unknowns->SetMeasurementPair(Column({}), Column({gap(), 0.3}));
    unknowns->SetUnknownRowCount(3);
    unknowns->SetColumnZeroEditable(0, true);
    Align(unknowns);
    unknowns->RefreshUnknownRows();  // marks row 1, the kept value
    mButtons = std::make_unique<SpectrometerTableButtons>(standards, unknowns, &mKeepLog, &mTableScene);
    QRectF cell;
    ASSERT_TRUE(unknowns->GetCellRect(1, cell));
    mButtons->OnCellSelected(unknowns, 1, 1, cell, true, true);
    Align(standards);
    Align(unknowns);

    QImage image(300, 600, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        mTableScene.render(&painter, QRectF(0, 0, 300, 600), QRectF(0, 0, 300, 600));
    }
    const QString path = PrismTest::ScreenshotPath(QStringLiteral("spectrometer-tables.png"));
    ASSERT_TRUE(image.save(path));

    const auto describe = [](SpectrometerTable *table) {
        const ZTableSection *content = table->GetContentSection();
        return QStringLiteral("%1 %2 %3 %4 %5")
            .arg(table->geometry().x())
            .arg(table->geometry().y())
            .arg(table->GetHeaderSection()->size().height())
            .arg(content->GetColumnWidth(0))
            .arg(content->GetColumnWidth(1));
    };
    QByteArray out;
    // Pixels through Python's own PNG reader: zlib and struct only.
    const QString script = QStringLiteral(R"(
import sys, zlib, struct
def png(path):
    data = open(path, 'rb').read()
    assert data[:8] == b'\x89PNG\r\n\x1a\n'
    pos, idat = 8, b''
    while pos < len(data):
        n, kind = struct.unpack('>I4s', data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        if kind == b'IHDR':
            w, h, depth, ctype = struct.unpack('>IIBB', body[:10])
        elif kind == b'IDAT':
            idat += body
        pos += 12 + n
    bpp = {2: 3, 6: 4}[ctype]
    raw = zlib.decompress(idat)
    rows, prev, i = [], bytearray(w * bpp), 0
    for y in range(h):
        f = raw[i]; line = bytearray(raw[i + 1:i + 1 + w * bpp]); i += 1 + w * bpp
        for x in range(len(line)):
            a = line[x - bpp] if x >= bpp else 0
            b = prev[x]; c = prev[x - bpp] if x >= bpp else 0
            if f == 1: line[x] = (line[x] + a) & 255
            elif f == 2: line[x] = (line[x] + b) & 255
            elif f == 3: line[x] = (line[x] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c; pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line); prev = line
    return lambda x, y: tuple(rows[int(y)][int(x) * bpp:int(x) * bpp + 3])
px = png(sys.argv[1])
ROW = 32
def cell(table, row, column):
    x, y, header, w0, w1 = map(float, table.split())
    left = x + (0 if column == 0 else w0)
    return left, y + header + row * ROW, (w0, w1)[column], ROW
grey = (0xa0, 0xa0, 0xa4)
out = []
for row in range(3):
    x, y, w, h = cell(sys.argv[3], row, 0)
    out.append('unknown %d grey %s' % (row, px(x + 4, y + 4) == grey))
for row in (0, 5):
    x, y, w, h = cell(sys.argv[2], row, 0)
    out.append('standard %d grey %s' % (row, px(x + 4, y + 4) == grey))
x, y, w, h = cell(sys.argv[3], 1, 1)
kx, ky = x + w + 2, y
# The ring's left edge, antialiased: a bluish pixel within a few pixels of the button's left side,
# and none just left of the button, over the measured cell (grey: it takes no typing).
bluish = lambda p: p[2] - p[0] > 40 and p[2] > p[1]
ring = [px(kx + dx, ky + 15) for dx in range(0, 5)]
blue = any(bluish(p) for p in ring) and not bluish(px(kx - 3, ky + 15)) and px(kx - 3, ky + 15) == grey
out.append('keep ring %s' % blue)
print('\n'.join(out))
)");
    ASSERT_TRUE(RunPython(script, &out, {path, describe(standards), describe(unknowns)})) << out.constData();
    EXPECT_EQ(QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts),
              (QStringList{"unknown 0 grey True", "unknown 1 grey False", "unknown 2 grey True",
                           "standard 0 grey False", "standard 5 grey False", "keep ring True"}))
        << describe(standards).toStdString() << " / " << describe(unknowns).toStdString();
}
