// The spectrum line graph with the real application around it: a simulated type-27 spectrometer
// behind the hardware layer, the controller, experiment control and the repository. The graph's
// default wavelength range follows the connected model, an inset is dragged inside its main graph
// by the mouse, and a spectrum recorded on the Analyze Light page appears on screen as it arrives.
#include "app/controller/SpectrometerController.h"
#include "app/graph/SpectrometerLineGraph.h"
#include "app/graph/SpectrometerPlotArea.h"
#include "app/graph/SpectrometerTwoDimensionDataRender.h"
#include "app/pages/ISpectrometerRunLegendListener.h"
#include "app/shell/SpectrometerApp.h"

#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZRenderSet.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "base/MessageCapture.h"
#include "base/PythonRunner.h"
#include "base/module/ZModuleInstance.h"
#include "data/bundles/IDataBundle2D.h"
#include "data/core/IRepository.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZNumberedObjectID.h"
#include "data/measurements/ZDataMeasurement.h"
#include "data/storage/ZDataSet.h"
#include "hardware/core/IQuorv.h"
#include "hardware/core/OrvekHardware.h"
#include "hardware/interfaces/OOInterface.h"
#include "support/AppServiceSteps.h"
#include "support/SimulatedSpectrometerBus.h"
#include "support/TestPaths.h"

#include <QAction>
#include <QElapsedTimer>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QPainter>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

using Controller = SpectrometerController;
using SM = SpectrometerController::StandardMeasurement;

// The page display's run legend and page information, as the Analyze Light page's display answers.
class PageDisplayDouble : public ISpectrometerRunLegendListener, public ISpectrometerPageInfo {
public:
    void RunActivated(unsigned) override {}
    void RunSelectionChanged(const ExperimentUID &, const ExperimentUID &, unsigned, bool, bool) override {}
    void RunRenamed(const ExperimentUID &, const ExperimentUID &, unsigned) override {}
    void RunAdded(const ExperimentUID &, unsigned, const ExperimentUID &, unsigned) override {}
    bool GetActiveRunNumber(unsigned &) override { return false; }
    bool GetActiveRunKey(ExperimentUID &setId) override {
        setId = mSelected;
        return !setId.IsNull();
    }
    bool GetSelectedRuns(QList<ExperimentUID> &, QList<ExperimentUID> &) override { return false; }
    int GetPageType() override { return mPage; }
    int GetTabType() override { return mTab; }
    bool GetTitles(QString &, QString &) override { return false; }
    ExperimentUID mSelected;
    int mPage = 0, mTab = 3;
};

bool WaitFor(const std::function<bool()> &done, int milliseconds = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < milliseconds) {
        QCoreApplication::processEvents();
        if (OrvekHardware *hardware = OrvekHardware::Instance())
            hardware->PollForData();
        QThread::msleep(2);
    }
    return done();
}

// Maps the run's spectrum with numpy.interp onto every column of the data area and checks that
// the curve's colour lies within 1 px of it in each column the spectrum spans.
const char *CurveCheck = R"(
import sys, json
import numpy as np
from PIL import Image
info = json.loads(open(sys.argv[2]).read())
image = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
dx, dy, dw, dh = info['dataArea']
xmin, xmax = info['x']
ymin, ymax = info['y']
wx = np.array(info['wavelengths']); wy = np.array(info['values'])
# The curve is pure blue: anti-aliased edges keep blue well above red and green; grey grid and
# black text do not.
ink = image[:, :, 2] - np.maximum(image[:, :, 0], image[:, :, 1]) >= 40
bad, checked = [], 0
first = int(np.ceil(dx + (max(wx.min(), xmin) - xmin) * dw / (xmax - xmin))) + 1
# The newest point carries the live head's mark over the last few columns.
last = int(np.floor(dx + (min(wx.max(), xmax) - xmin) * dw / (xmax - xmin))) - 5
for col in range(max(first, int(dx) + 1), min(last, int(dx + dw) - 1)):
    lo = xmin + (col - dx) * (xmax - xmin) / dw
    hi = xmin + (col + 1 - dx) * (xmax - xmin) / dw
    ys = np.interp([lo, (lo + hi) / 2, hi], wx, wy)
    inside = [v for v in ys if ymin <= v <= ymax]
    if not inside: continue
    rows = [dy + dh - (v - ymin) * dh / (ymax - ymin) for v in ys]
    top, bottom = min(rows) - 1.5, max(rows) + 1.5
    hits = np.nonzero(ink[int(dy):int(dy + dh), col])[0] + int(dy) + 0.5
    checked += 1
    if not len(hits) or hits.min() < top - 1 or hits.max() > bottom + 1 or not ((hits >= top) & (hits <= bottom)).any():
        bad.append((col, round(top, 1), round(bottom, 1), hits.tolist()[:6]))
print('ok %d' % checked if not bad and checked > 100 else 'bad %d of %d: %s' % (len(bad), checked, bad[:5]))
)";

class LineGraphLiveTest : public testing::Test {
protected:
    void SetUp() override {
        MessageCapture quiet;
        Namespaces::ZNumberedObjectID::Reset();
        OOInterface::SetCalibrationSettleTime(0);
        OOInterface::SetLampSettleTime(0);
        Controller::SetLampSettleTime(0);
        // The maker's type-27 model, the one whose detector reaches 175-1040 nm.
        mBus = std::make_unique<SimulatedSpectrometerBus>(
            std::vector<SimulatedSpectrometerBus::Model>{{0x8866, false, false}});
        mCommonResources = ZModuleInstance::GetCommonResourcePath();
        ZModuleInstance::SetCommonResourcePath(PrismTest::SourcePath(QStringLiteral("/resources")));
        SpectrometerApp::sStepHook = RunServiceStep;
        App()->Initialize();
        SpectrometerApp::sStepHook = nullptr;
        mController = std::make_unique<Controller>();
        App()->SetController(mController.get());
        mController->InitializeExperiment();
    }
    void TearDown() override {
        MessageCapture quiet;
        mView.reset();
        mScene.reset();  // graphs hand their bundles back while the repository runs
        if (Quorv::IQuorv *hardware = Quorv::Hardware())
            hardware->StopSampling(false, false);
        App()->SetController(nullptr);
        mController.reset();
        SpectrometerApp::sStepHook = RunServiceStep;
        App()->Shutdown();
        SpectrometerApp::sStepHook = nullptr;
        mBus.reset();
        Namespaces::ZNumberedObjectID::Reset();
        ZModuleInstance::SetCommonResourcePath(mCommonResources);
        Controller::SetLampSettleTime(1000);
    }
    static SpectrometerApp *App() { return SpectrometerApp::Instance(); }
    bool Connect() {
        SimulatedSpectrometerBus::Poll();
        return WaitFor([this] { return mController->GetConnectedInterface() != nullptr; }, 5000);
    }
    // A page's main graph as its display builds it, alone in a 1000×600 scene with a view.
    SpectrometerLineGraph *MainGraph(double yMinimum, double yMaximum) {
        mScene = std::make_unique<QGraphicsScene>(0, 0, 1000, 600);
        auto *graph = new SpectrometerLineGraph(nullptr, &mDisplay, &mDisplay, true, mDisplay.mPage == 2, yMinimum,
                                                yMaximum, mDisplay.mPage == 3, mDisplay.mPage == 1 ? 29 : 0);
        mScene->addItem(graph);
        graph->resize(1000, 600);
        graph->SetHidden(false);
        mView = std::make_unique<QGraphicsView>(mScene.get());
        mView->setFrameShape(QFrame::NoFrame);
        mView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        mView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        mView->resize(1000, 600);
        mView->show();
        return graph;
    }
    QImage Render() const {
        QImage image(1000, 600, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        mScene->render(&painter, QRectF(0, 0, 1000, 600), QRectF(0, 0, 1000, 600));
        return image;
    }

    QString mCommonResources;
    std::unique_ptr<SimulatedSpectrometerBus> mBus;
    std::unique_ptr<Controller> mController;
    PageDisplayDouble mDisplay;
    std::unique_ptr<QGraphicsScene> mScene;
    std::unique_ptr<QGraphicsView> mView;
};

} // namespace

// The X axis of a new graph spans 350-1000 nm without a spectrometer and 175-1040 nm once the
// type-27 spectrometer is connected; the Y axis the tab's range the display passes.
TEST_F(LineGraphLiveTest, DefaultRangesFollowTheConnectedSpectrometer) {
    struct Case {
        bool connected;
        double yMinimum, yMaximum;
        double xMinimum, xMaximum;
    } cases[] = {{false, -0.1, 4.2, 350, 1000}, {false, -1.0, 101.0, 350, 1000},
                 {true, -0.1, 4.2, 175, 1040}, {true, -1.0, 101.0, 175, 1040}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << (c.connected ? "connected" : "no spectrometer") << " y " << c.yMaximum);
        if (c.connected && !mController->GetConnectedInterface())
            ASSERT_TRUE(Connect());
        double low = 0, high = 0;
        // With a controller the range is known, spectrometer or not.
        EXPECT_TRUE(App()->GetWavelengthRange(false, low, high));
        SpectrometerLineGraph *graph = MainGraph(c.yMinimum, c.yMaximum);
        EXPECT_DOUBLE_EQ(graph->GetXAxis()->GetUnitMinimum(), c.xMinimum);
        EXPECT_DOUBLE_EQ(graph->GetXAxis()->GetUnitMaximum(), c.xMaximum);
        EXPECT_DOUBLE_EQ(graph->GetYAxis()->GetUnitMinimum(), c.yMinimum);
        EXPECT_DOUBLE_EQ(graph->GetYAxis()->GetUnitMaximum(), c.yMaximum);
    }
}

// An inset dragged by the mouse inside the main graph's data area: past the left edge its left
// edge stays at 0 while the vertical move follows; past the bottom it stays at the bottom; each
// drag marks the experiment modified. A graph that is no inset does not move.
TEST_F(LineGraphLiveTest, InsetDragsStayInsideTheParent) {
    SpectrometerLineGraph *main = MainGraph(-0.1, 4.2);
    ZDataArea *area = main->GetPlotArea()->GetDataArea();
    const QSizeF parent = area->size();
    ASSERT_GT(parent.width(), 400);
    auto *inset = new SpectrometerLineGraph(area, &mDisplay, &mDisplay, false, false, -1.0, 101.0, false, 29);
    inset->resize(200, 150);
    inset->SetSpectrumGraphMode(true);
    QTest::qWait(20);

    struct Case {
        const char *what;
        QPointF start;  // the inset's position before the drag
        QPoint move;    // mouse movement in view pixels
        QPointF end;
    } cases[] = {
        {"inside: follows", {100, 100}, {40, 30}, {140, 130}},
        {"past the left edge: pinned at 0, vertical follows", {30, 100}, {-80, 25}, {0, 125}},
        {"past the top: pinned at 0, horizontal follows", {100, 20}, {35, -60}, {135, 0}},
        {"past the bottom right", {100, 100}, {5000, 5000}, {parent.width() - 200, parent.height() - 150}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        inset->setPos(c.start);
        mController->ClearExperimentChanged();
        const QPoint press = mView->mapFromScene(inset->mapToScene(QPointF(100, 75)));
        QTest::mousePress(mView->viewport(), Qt::LeftButton, Qt::NoModifier, press);
        QMouseEvent move(QEvent::MouseMove, press + c.move, mView->viewport()->mapToGlobal(press + c.move),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(mView->viewport(), &move);
        QTest::mouseRelease(mView->viewport(), Qt::LeftButton, Qt::NoModifier, press + c.move);
        EXPECT_NEAR(inset->pos().x(), c.end.x(), 1e-9);
        EXPECT_NEAR(inset->pos().y(), c.end.y(), 1e-9);
        EXPECT_TRUE(mController->IsExperimentChanged());
    }

    // The same drag on a graph that is no inset moves nothing and changes nothing.
    auto *plain = new SpectrometerLineGraph(area, &mDisplay, &mDisplay, false, false, -1.0, 101.0, false, 29);
    plain->resize(200, 150);
    plain->setPos(300, 200);
    plain->setZValue(10);
    mController->ClearExperimentChanged();
    const QPoint press = mView->mapFromScene(plain->mapToScene(QPointF(100, 75)));
    QTest::mousePress(mView->viewport(), Qt::LeftButton, Qt::NoModifier, press);
    QMouseEvent move(QEvent::MouseMove, press + QPoint(-50, 40), mView->viewport()->mapToGlobal(press + QPoint(-50, 40)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(mView->viewport(), &move);
    QTest::mouseRelease(mView->viewport(), Qt::LeftButton, Qt::NoModifier, press + QPoint(-50, 40));
    EXPECT_EQ(plain->pos(), QPointF(300, 200));
    EXPECT_FALSE(mController->IsExperimentChanged());
}

// The main road on the Analyze Light page: Record, and after every spectrum the sample thread
// delivers and one turn of the event loop the curve on screen follows Python's mapping of the
// run's data; Stop.
TEST_F(LineGraphLiveTest, RecordedSpectrumAppearsAsItArrives) {
    ASSERT_TRUE(Connect());
    SpectrometerLineGraph *graph = MainGraph(-1.0, 101.0);
    ZDataRepository *repository = ZDataRepository::Instance();
    const ExperimentUID intensityID = mController->GetStandardMeasurementID(SM::SpectrumIntensity);
    auto *intensity = dynamic_cast<ZDataMeasurement *>(repository->GetDataSource(intensityID));
    ASSERT_NE(intensity, nullptr);
    // As the page display puts the page's measurement on its graph: newest run only.
    graph->GetPlotArea()->SetBehaviorWhenNewDataSetAdded(1);
    graph->SetChangingMeasurements(true);
    graph->SetMeasurementPair(repository->GetWavelengthDataToken(), intensity->GetDataToken().ToGeneralToken());
    graph->SetChangingMeasurements(false);
    ASSERT_EQ(graph->GetAxisDataToken(true).GetDataSourceID(), intensityID);
    // The wavelength page's default ranges (the measurement change leaves the axes to the page).
    ZLinearAxis *x = graph->GetXAxis();
    ZLinearAxis *y = graph->GetYAxis();
    double low = 0, high = 0;
    ASSERT_TRUE(App()->GetWavelengthRange(false, low, high));
    x->SetUnitMinimumAndMaximumValues(low, high);
    y->SetUnitMinimumAndMaximumValues(-1.0, 101.0);
    ASSERT_DOUBLE_EQ(x->GetUnitMinimum(), 175.0);
    ASSERT_DOUBLE_EQ(x->GetUnitMaximum(), 1040.0);

    mController->SlotPageTabSelected(0, 3);
    QAction *record = mController->GetRecordAction();
    ASSERT_TRUE(record->isEnabled());
    record->setChecked(true);
    ASSERT_TRUE(record->isChecked());
    const unsigned run = mController->GetCurrentRunNumber();
    ASSERT_TRUE(WaitFor([&] { return intensity->GetDataSet(ZData::DataParameter::DataGroup::Enum(1), run); }));
    ZDataSet *set = intensity->GetDataSet(ZData::DataParameter::DataGroup::Enum(1), run);
    ASSERT_NE(set, nullptr);
    mDisplay.mSelected = set->GetDataSetID();
    ASSERT_TRUE(WaitFor([&] { return graph->GetRendererForDataSet(set->GetDataSetID()) != nullptr; }));
    ZTwoDimensionDataRender *curve = graph->GetRendererForDataSet(set->GetDataSetID());
    EXPECT_NE(dynamic_cast<SpectrometerTwoDimensionDataRender *>(curve), nullptr);
    EXPECT_EQ(graph->GetCurrentRunRenderer(), curve);
    curve->SetBaseColor(QColor(0, 0, 255));

    const QRectF data = graph->GetPlotArea()->GetDataArea()->geometry();
    // The run's points as the curve's bundle holds them now.
    const auto points = [&](QStringList &wavelengths, QStringList &values) {
        wavelengths.clear();
        values.clear();
        ZData::IDataBundle2D *bundle = curve->GetDataBundle();
        for (unsigned i = 0; bundle && i < bundle->GetAlignedDataSize(); ++i) {
            ZDataValue wx, wy;
            if (bundle->GetDataPoint(i, wx, wy) != ZData::DataError::NoError)
                continue;
            wavelengths << QString::number(wx.GetNumber(), 'g', 17);
            values << QString::number(wy.GetNumber(), 'g', 17);
        }
    };
    int checked = 0;
    QStringList previous;
    for (int spectrum = 0; spectrum < 3; ++spectrum) {
        SCOPED_TRACE(spectrum);
        // The next spectrum the sample thread delivers (every read differs from the one before),
        // then the curve drawn with it.
        ASSERT_TRUE(WaitFor([&] {
            QStringList w, v;
            points(w, v);
            return v.size() > 100 && v != previous;
        }));
        ASSERT_TRUE(WaitFor([&] {
            return curve->GetDataBundle() && curve->GetDataBundle()->GetAlignedDataSize() > 100 &&
                   curve->IsDrawingComplete() && !curve->IsRedrawTimerRunning();
        }));
        QStringList wavelengths, values, again, againValues;
        QImage image;
        // Rendered between two equal readings: the picture shows exactly these points.
        for (int attempt = 0; attempt < 20; ++attempt) {
            QCoreApplication::processEvents();
            points(wavelengths, values);
            image = Render();
            points(again, againValues);
            if (values == againValues && wavelengths == again)
                break;
        }
        ASSERT_EQ(values, againValues) << "the spectrum kept changing while it was drawn";
        ASSERT_GT(wavelengths.size(), 100);
        previous = values;
        const QString path = PrismTest::ScreenshotPath(QStringLiteral("line_graph_live_%1.png").arg(spectrum));
        ASSERT_TRUE(image.save(path));
        QFile json(path + QStringLiteral(".json"));
        ASSERT_TRUE(json.open(QIODevice::WriteOnly));
        json.write(QStringLiteral("{\"dataArea\":[%1,%2,%3,%4],\"x\":[%5,%6],\"y\":[%7,%8],"
                                  "\"wavelengths\":[%9],\"values\":[%10],\"colour\":[0,0,255]}")
                       .arg(data.x()).arg(data.y()).arg(data.width()).arg(data.height())
                       .arg(x->GetUnitMinimum(), 0, 'g', 17).arg(x->GetUnitMaximum(), 0, 'g', 17)
                       .arg(y->GetUnitMinimum(), 0, 'g', 17).arg(y->GetUnitMaximum(), 0, 'g', 17)
                       .arg(wavelengths.join(','), values.join(','))
                       .toUtf8());
        json.close();
        QByteArray out;
        ASSERT_TRUE(RunPython(QString::fromLatin1(CurveCheck), &out, {path, json.fileName()})) << out.toStdString();
        EXPECT_TRUE(out.startsWith("ok")) << out.toStdString();
        ++checked;
    }
    record->setChecked(false);
    EXPECT_FALSE(record->isChecked());
    EXPECT_EQ(checked, 3);
}
