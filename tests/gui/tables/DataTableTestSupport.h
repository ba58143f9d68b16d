#pragma once

#include "gui/tables/TableTestSupport.h"
#include "gui/tables/ZDataContentTable.h"

#include "data/core/RepositoryTestSupport.h"
#include "data/core/ZDataValue.h"
#include "data/measurements/ZUserEnteredDataMeasurement.h"
#include "data/storage/IDataEdit.h"
#include "experimentcontrol/ExperimentControlEventArgs.h"
#include "experimentcontrol/ZExperimentSettings.h"
#include "support/FakeDataBundlenD.h"
#include "support/FakeExperimentControlBase.h"

#include "base/core/ZExperimentUIDManager.h"

#include <QCoreApplication>
#include <QSet>
#include <QScrollBar>
#include <QTimerEvent>

#include <memory>

// Experiment control as the table sees it: a state it is put in, real settings for the recording
// mode, and the real events raised on every change.
class TableExperimentControl : public FakeExperimentControlBase {
public:
    TableExperimentControl() { ExperimentControls::sExperimentControl = this; }
    ~TableExperimentControl() override { ExperimentControls::sExperimentControl = nullptr; }

    ExperimentControls::IExperimentSettings *GetCurrentSettings() override { return &mSettings; }
    ExperimentControls::IExperimentSettings *GetCurrentSettings() const override {
        return const_cast<ZExperimentSettings *>(&mSettings);
    }
    void SetManualSamplingTarget(const ZDataAddress &target) override { SetManualSamplingTargets({target}); }
    void SetManualSamplingTargets(const QVector<ZDataAddress> &targets) override {
        if (targets == mTargets)
            return;
        const QVector<ZDataAddress> old = mTargets;
        mTargets = targets;
        ManualSamplingTargetsChangedEvent.Raise(*this, ExperimentControls::ZActiveManualTargetsEventArgs(old, targets));
    }
    void SetState(ExperimentControls::State::Enum state) {
        const ExperimentControls::State::Enum old = mState;
        mState = state;
        StateChangedEvent.Raise(*this, ExperimentControls::ZExperimentControlEventArgs(
                                           mCurrentRun, old, state, mSettings.GetRecordingMode(), false));
    }

    ZExperimentSettings mSettings{1};
};

// The content table with its protected steps in reach and its paints and draw-timer ticks counted.
class TestDataTable : public ZDataContentTable {
public:
    using ZDataContentTable::ZDataContentTable;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override {
        ++paints;
        ZDataContentTable::paint(painter, option, widget);
    }
    void timerEvent(QTimerEvent *event) override {
        if (IsDrawTimerRunning() && event->timerId() == GetDrawTimerId())
            ++ticks;
        ZDataContentTable::timerEvent(event);
    }
    // What a subclass that removes columns does first.
    void RemoveColumnInputs(int first, int count) { OnColumnsAboutToBeRemoved(first, count); }
    QSizeF MeasureCellContent(int row, int column) const override {
        measured.insert(ZTableSupport::Cell(row, column));
        return ZDataContentTable::MeasureCellContent(row, column);
    }
    int paints = 0;
    int ticks = 0;
    mutable QSet<ZTableSupport::Cell> measured;  // cells laid out to be measured
};

// A started repository with user-entered columns of numbers or texts, an n-input bundle over their
// data sets and a content table showing it in an offscreen view.
class DataTableFixture : public StartedRepositoryTest {
protected:
    enum Kind { None, Numbers, Texts };

    void TearDown() override {
        view.reset();  // the scene deletes the table, which lets go of the bundle
        bundle.reset();
        StartedRepositoryTest::TearDown();
    }

    // A fresh bundle and table of one column per kind; None leaves the column unconnected.
    void Make(int columns, const QVector<Kind> &kinds, QSize size = QSize(600, 400), int rows = 20) {
        view.reset();
        bundle = std::make_unique<FakeDataBundlenD>();
        table = new TestDataTable(nullptr, bundle.get());
        table->resize(size);
        view = std::make_unique<TableView>(table, size);
        bar = std::make_unique<QScrollBar>(Qt::Vertical);
        table->SetVerticalScrollBar(bar.get());
        // As the composite table does: the bar's value is the first row shown.
        QObject::connect(bar.get(), &QScrollBar::valueChanged, [this](int value) {
            table->ScrollBy(0, table->GetFirstVisibleRow(false) - value, false);
        });
        table->SetSelectionMethod(ZTableSection::CellRangeSelection);
        table->AddColumns(columns);
        table->AddRows(rows);
        for (int column = 0; column < columns && column < kinds.size(); ++column) {
            if (kinds[column] == None)
                continue;
            auto *measurement = new ZUserEnteredDataMeasurement(
                ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                kinds[column] == Texts ? ZData::BufferStorageType::Texts : ZData::BufferStorageType::Numbers,
                ZData::IndependentVariableType::Index, false, false);
            mRepository->_AddDataSource(measurement);  // the repository owns it
            ExperimentUID run;
            measurement->CreateUEDDataSet(run, QStringLiteral("Run 1"));
            bundle->Connect(unsigned(table->GetAttachedDataInputForColumn(column).mInputIndex), measurement, run);
        }
    }
    ZData::IDataRead *Read(unsigned input) { return bundle->At(input).mRead; }
    ZData::IDataEdit *Edit(unsigned input) {
        const FakeDataBundlenD::Input &in = bundle->At(input);
        return in.mMeasurement->GetDataEdit(in.mToken.GetDataSetID());
    }
    // Appends, then lets the posted data events arrive.
    void Append(unsigned input, const QVector<double> &values) {
        ZData::IDataEdit *edit = Edit(input);
        const unsigned start = Read(input)->GetDataSize();
        for (int i = 0; i < values.size(); ++i)
            edit->AppendDataValue(ZDataValue(double(start + i)), ZDataValue(values[i]));
        QCoreApplication::processEvents();
    }
    void AppendTexts(unsigned input, const QStringList &texts) {
        ZData::IDataEdit *edit = Edit(input);
        const unsigned start = Read(input)->GetDataSize();
        for (int i = 0; i < texts.size(); ++i)
            edit->AppendDataValue(ZDataValue(double(start + i)),
                                  texts[i].isEmpty() ? ZStringValue() : ZStringValue(texts[i]));
        QCoreApplication::processEvents();
    }
    static ZStringValue Preview(const QString &text) {
        ZStringValue value(text);
        value.SetFlags(value.GetFlags() | ZData::DataValueAttribute::Preview);
        return value;
    }

    TableExperimentControl control;
    std::unique_ptr<QScrollBar> bar;  // outlives the table
    std::unique_ptr<FakeDataBundlenD> bundle;
    TestDataTable *table = nullptr;  // owned by the view's scene
    std::unique_ptr<TableView> view;
};
