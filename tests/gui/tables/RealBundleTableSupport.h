#pragma once

#include "gui/tables/DataTableTestSupport.h"

#include "data/bundles/BundleSeriesSupport.h"

#include "data/bundles/ZDataBundlenD.h"
#include "data/core/ZDataToken.h"

#include <QHash>
#include <QUuid>

#include <memory>

class RealTableBundleOwner : public ZData::IDataBundleOwner {
public:
    QString GetBundleOwnerDescription() const override { return QStringLiteral("table test"); }
};

// The repository's own n-input bundle, made and released through the repository as the
// application's tables do, over user-entered runs or recorded time runs, with a content table
// showing it in an offscreen view. The GUI thread is a message-queue thread (the series fixture's)
// so that what the bundle hands over reaches it.
class RealBundleTableFixture : public BundleSeries::BundleSeriesTest {
protected:
    enum Kind { KindNone, KindNumbers, KindTexts };

    void TearDown() override {
        view.reset();  // the scene deletes the table
        if (bundle)
            mRepository->ReleaseBundleInterface(bundle);
        bundle = nullptr;
        core = nullptr;
        BundleSeries::BundleSeriesTest::TearDown();
    }

    // A bundle aligned as given and a table of one user-entered column per kind (None leaves a
    // column unconnected), each a run over the index.
    void Make(int columns, const QVector<Kind> &kinds, QSize size = QSize(600, 400),
              ZData::ZAlignmentMode::Enum alignment = ZData::ZAlignmentMode::Index) {
        core = dynamic_cast<ZDataBundlenD *>(mRepository->CreateDataBundlenD(&owner));
        ASSERT_NE(core, nullptr);
        bundle = core;
        bundle->SetAlignmentMode(alignment);
        bundle->SetAlignmentOption(2);  // as long as the longest input
        bundle->SetSelectionScope(ExperimentUID(QUuid::createUuid()));
        table = new TestDataTable(nullptr, bundle);
        table->resize(size);
        view = std::make_unique<TableView>(table, size);
        table->SetSelectionMethod(ZTableSection::CellRangeSelection);
        table->AddColumns(columns);
        for (int column = 0; column < columns && column < kinds.size(); ++column) {
            if (kinds[column] == KindNone)
                continue;
            auto *measurement = new ZUserEnteredDataMeasurement(
                ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                kinds[column] == KindTexts ? ZData::BufferStorageType::Texts : ZData::BufferStorageType::Numbers,
                ZData::IndependentVariableType::Index, false, false);
            mRepository->_AddDataSource(measurement);  // the repository owns it
            ExperimentUID run;
            measurement->CreateUEDDataSet(run, QStringLiteral("Run 1"));
            const unsigned input = table->GetAttachedDataInputForColumn(column).mInputIndex;
            core->ConnectInputToData(input, ZDataToken(measurement->GetDataSourceID(), run,
                                                       ZData::DataSourceType::UserEnteredData, ZData::UnitType::None));
            mEdits[input] = measurement->GetDataEdit(run);
        }
    }
    // A recorded time run, (times[i], values[i]), of a measurement of its own on the column's
    // input: user-entered runs are index data by nature, so only such runs align by time. Runs are
    // numbered 1, 2, … as recorded; the set is mSets.back().
    ZDataToken ConnectTimeRun(int column, const QVector<double> &times, const QVector<double> &values) {
        const ZDataToken run = AddSeries(times, values, ZData::RecordingMode::Continuous, nullptr, ++mRunNumber);
        core->ConnectInputToData(table->GetAttachedDataInputForColumn(column).mInputIndex, run);
        return run;
    }
    ZData::IDataEdit *Edit(unsigned input) const { return mEdits.value(input); }
    // Appends the values at x = 0, 1, …, or at the given xs, then lets the bundle align them and
    // the table hear of it.
    void Append(unsigned input, const QVector<double> &values, const QVector<double> &xs = {}) {
        ZData::IDataEdit *edit = Edit(input);
        ASSERT_NE(edit, nullptr);
        for (int i = 0; i < values.size(); ++i)
            ASSERT_EQ(edit->AppendDataValue(ZDataValue(i < xs.size() ? xs[i] : double(i)), ZDataValue(values[i])),
                      ZData::DataError::NoError);
        Settle();
    }
    void Settle() {
        bundle->CompleteAlignment();
        const unsigned rows = bundle->GetMaxDataSizeOfAllInputs(true);
        ProcessEventsUntil([&] { return unsigned(table->GetRowCount()) >= rows; });
        QCoreApplication::processEvents();
    }

    RealTableBundleOwner owner;
    TableExperimentControl control;
    ZDataBundlenD *core = nullptr;           // the same bundle, as its class
    ZData::IDataBundlenD *bundle = nullptr;  // the repository's, released in TearDown
    TestDataTable *table = nullptr;          // owned by the view's scene
    std::unique_ptr<TableView> view;
    QHash<unsigned, ZData::IDataEdit *> mEdits;  // the runs' edits, by input
    unsigned mRunNumber = 0;                     // of the last recorded run
};
