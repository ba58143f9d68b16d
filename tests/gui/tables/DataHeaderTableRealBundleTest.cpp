#include "gui/tables/ZDataHeaderTable.h"

#include "gui/tables/RealBundleTableSupport.h"

#include "gui/graph/ZDataSelectorGraphicsItem.h"

#include "base/module/ZModuleInstance.h"

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QStyleOptionGraphicsItem>

#include <gtest/gtest.h>

namespace {

// A header as the application derives it: a run picker with its data-set menu and a measurement
// picker per column.
class BundleHeader : public ZDataHeaderTable {
public:
    using ZDataHeaderTable::ZDataHeaderTable;

protected:
    void OnColumnsDropped(int, int, int) override {}
    ZDataSelectorGraphicsItem *CreateRunPicker() override {
        auto *picker = new ZDataSelectorGraphicsItem(this);
        picker->SetDataSetPickerEnabled(true);
        return picker;
    }
    ZDataSelectorGraphicsItem *CreateMeasurementPicker() override {
        auto *picker = new ZDataSelectorGraphicsItem(this);
        picker->SetLookAndFeel(Qt::Horizontal, true);
        return picker;
    }
};

class DataHeaderTableRealBundle : public RealBundleTableFixture {
protected:
    void SetUp() override {
        RealBundleTableFixture::SetUp();
        ZModuleInstance::SetResourcePath(QDir(QStringLiteral(":/Resources")));
    }
    void MakeHeader() {
        header = new BundleHeader(nullptr, bundle);
        view->Scene().addItem(header);  // the scene owns it
        header->setPos(0, 400);
        header->LinkColumnsToSection(table, true);
        header->resize(table->size().width(), header->size().height());
    }
    QImage Render() {
        QImage image(header->size().toSize(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionGraphicsItem option;
        header->paint(&painter, &option, nullptr);
        return image;
    }
    // Whether the lock's gold body shows in the data-set cell of the column.
    bool ShowsLock(const QImage &image, int column) {
        const QRect cell = header->GetCellBounds(ZDataHeaderTable::kDataSetRow, column).toRect();
        for (int y = cell.top() + 3; y < cell.top() + 17 && y < image.height(); ++y)
            for (int x = cell.left() + 3; x < cell.left() + 15; ++x) {
                const QColor c = image.pixelColor(x, y);
                if (std::abs(c.red() - 0xc8) < 16 && std::abs(c.green() - 0x9b) < 16 && std::abs(c.blue() - 0x2c) < 16)
                    return true;
            }
        return false;
    }
    BundleHeader *header = nullptr;  // owned by the scene
};

// Over the repository's bundle: a picker pair per connected column, sized to it and naming the
// column's own run; the lock shows exactly while the bundle keeps the column on its run.
TEST_F(DataHeaderTableRealBundle, PickersFollowTheColumnsAndTheLockTheBundlesTracking) {
    Make(3, {KindNumbers, KindNumbers, KindNone});
    Append(0, {1, 2, 3});
    Append(1, {4, 5});
    MakeHeader();
    EXPECT_EQ(header->GetRowCount(), 2);
    for (int column = 0; column < 2; ++column) {
        SCOPED_TRACE(column);
        ZDataSelectorGraphicsItem *run = header->GetColumnRunPicker(column);
        ASSERT_NE(run, nullptr);
        ASSERT_NE(header->GetColumnMeasurementPicker(column), nullptr);
        EXPECT_DOUBLE_EQ(header->GetColumnMeasurementPicker(column)->size().width(), table->GetColumnWidth(column) - 4.0);
        EXPECT_EQ(header->FindRunSelectorForDataInputIndex(table->GetAttachedDataInputForColumn(column).mInputIndex), run);
    }
    table->SetColumnWidth(1, 140.0, true);
    EXPECT_DOUBLE_EQ(header->GetColumnMeasurementPicker(1)->size().width(), 136.0);

    const unsigned input = table->GetAttachedDataInputForColumn(1).mInputIndex;
    EXPECT_FALSE(ShowsLock(Render(), 1));
    bundle->LockInputDataSetTracking(input);
    QCoreApplication::processEvents();
    QImage image = Render();
    EXPECT_FALSE(ShowsLock(image, 0));
    EXPECT_TRUE(ShowsLock(image, 1));
    bundle->UnlockInputDataSetTracking(input);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ShowsLock(Render(), 1));
}

// Automatic time over the repository's time measurement and recorded runs: a time column follows
// the newest run, locked and without a run picker; turned off, it takes the run of the nearest
// run-tracked column to its right (the null set without one) and is free to track again.
TEST_F(DataHeaderTableRealBundle, AutoTimeConnectsTimeColumnsToTheRunOnTheirRight) {
    // time, run, time, run, time
    Make(5, {KindNone, KindNone, KindNone, KindNone, KindNone});
    const ZDataToken time = mRepository->GetTimeDataToken();
    const QVector<int> timeColumns{0, 2, 4};
    for (int column : timeColumns)
        core->ConnectInputToData(table->GetAttachedDataInputForColumn(column).mInputIndex, time);
    const ZDataToken first = ConnectTimeRun(1, {0, 1, 2}, {5, 6, 7});
    const ZDataToken second = ConnectTimeRun(3, {0, 0.5, 1}, {1, 2, 3});
    Settle();
    const auto input = [&](int column) { return table->GetAttachedDataInputForColumn(column).mInputIndex; };
    for (int column : timeColumns)
        ASSERT_EQ(bundle->GetSourceTypeOfInput(input(column)), ZData::DataSourceType::Time) << column;
    ASSERT_TRUE(bundle->IsInputARunTrackedMeasurement(input(1)));
    ASSERT_TRUE(bundle->IsInputARunTrackedMeasurement(input(3)));
    MakeHeader();
    ASSERT_TRUE(header->IsAutoTimeEnabled());

    header->EnableAutoTime(false);
    QCoreApplication::processEvents();
    const ExperimentUID expected[] = {first.GetDataSetID(), second.GetDataSetID(), ZData::NullSetID};
    for (int k = 0; k < 3; ++k) {
        const int column = timeColumns[k];
        SCOPED_TRACE(column);
        EXPECT_EQ(bundle->GetDataTokenForInput(input(column)).GetDataSetID(), expected[k]);
        EXPECT_TRUE(bundle->IsInputTrackingDataSets(input(column)));
        EXPECT_TRUE(header->GetColumnRunPicker(column)->isVisible());
    }
    // The run-tracked columns keep their runs.
    EXPECT_EQ(bundle->GetDataTokenForInput(input(1)).GetDataSetID(), first.GetDataSetID());
    EXPECT_EQ(bundle->GetDataTokenForInput(input(3)).GetDataSetID(), second.GetDataSetID());

    header->EnableAutoTime(true);
    QCoreApplication::processEvents();
    const QImage image = Render();
    for (int column : timeColumns) {
        SCOPED_TRACE(column);
        EXPECT_EQ(bundle->GetDataTokenForInput(input(column)).GetDataSetID(), ZData::AutoSetID);
        EXPECT_FALSE(bundle->IsInputTrackingDataSets(input(column)));
        EXPECT_FALSE(header->GetColumnRunPicker(column)->isVisible());
        EXPECT_FALSE(ShowsLock(image, column)) << "a time column under auto time shows no lock";
    }
}

} // namespace
