// The spectrum line graph with the real application around it, as the live tests use it: a
// simulated type-27 spectrometer behind the hardware layer, the controller, experiment control and
// the repository; a page's main graph alone in a 1000x600 scene, and the check that a curve on
// screen follows its run's data.
#pragma once

#include "app/controller/SpectrometerController.h"
#include "app/graph/SpectrometerLineGraph.h"
#include "app/graph/SpectrometerPlotArea.h"
#include "app/graph/SpectrometerTwoDimensionDataRender.h"
#include "app/shell/SpectrometerApp.h"

#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZRenderSet.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "base/MessageCapture.h"
#include "base/support/EventLoopHelpers.h"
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
#include "support/SpectrumGraphDoubles.h"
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

#include <cmath>
#include <functional>
#include <memory>

namespace LineGraphLive {

using Controller = SpectrometerController;
using SM = SpectrometerController::StandardMeasurement;

// Runs events and polls the device until `done` holds.
inline bool WaitFor(const std::function<bool()> &done, int milliseconds = WaitCeilingMs) {
    return ProcessEventsUntil(
        [&done] {
            if (OrvekHardware *hardware = OrvekHardware::Instance())
                hardware->PollForData();
            return done();
        },
        milliseconds);
}

// Maps the run's spectrum with numpy.interp onto every column of the data area and checks that
// the curve's colour lies within 1 px of it in each column the spectrum spans.
inline const char *const CurveCheck = R"(
import sys, json
import numpy as np
from PIL import Image
info = json.loads(open(sys.argv[2]).read())
image = np.asarray(Image.open(sys.argv[1]).convert('RGB')).astype(int)
dx, dy, dw, dh = info['dataArea']
xmin, xmax = info['x']
ymin, ymax = info['y']
wx = np.array(info['wavelengths'], dtype=float); wy = np.array(info['values'], dtype=float)
# A point that is no number breaks the line: columns near one are left out.
gaps = wx[~np.isfinite(wy)]
step = np.median(np.diff(wx)) if len(wx) > 1 else 0
wx, wy = wx[np.isfinite(wy)], wy[np.isfinite(wy)]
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
    if len(gaps) and np.any((gaps >= lo - 2 * step) & (gaps <= hi + 2 * step)): continue
    # The pen is 3 px wide: the curve from half a pen width either side reaches into this column.
    pen = 1.5 * (xmax - xmin) / dw
    ys = np.interp(np.linspace(lo - pen, hi + pen, 9), wx, wy)
    inside = [v for v in ys if ymin <= v <= ymax]
    if not inside: continue
    rows = [dy + dh - (v - ymin) * dh / (ymax - ymin) for v in ys]
    top, bottom = min(rows) - 1.5, max(rows) + 1.5
    hits = np.nonzero(ink[int(dy):int(dy + dh), col])[0] + int(dy) + 0.5
    checked += 1
    if not len(hits) or hits.min() < top - 1 or hits.max() > bottom + 1 or not ((hits >= top) & (hits <= bottom)).any():
        bad.append((col, round(top, 1), round(bottom, 1), hits.tolist()[:6]))
print('ok %d' % checked if not bad and checked > info.get('columns', 100) else 'bad %d of %d: %s' % (len(bad), checked, bad[:5]))
)";

class LineGraphLiveFixture : public testing::Test {
protected:
    void SetUp() override {
        MessageCapture quiet;
        Namespaces::ZNumberedObjectID::Reset();
        OOInterface::SetCalibrationSettleTime(0);
        OOInterface::SetLampSettleTime(0);
        Controller::SetLampSettleTime(0);
        // The maker's type-27 model, the one whose detector reaches 175-1040 nm.
        mBus = std::make_unique<SimulatedSpectrometerBus>(mModels);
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
        return WaitFor([this] { return mController->GetConnectedInterface() != nullptr; });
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
    // For each of the next spectra the sample thread delivers: one turn of the event loop, the
    // scene rendered between two equal readings of the curve's bundle, and Python's mapping of
    // those points found on screen within 1 px. A time run grows by a point a sample, so it asks
    // for fewer points and checked columns than a spectrum.
    void CheckFramesFollowTheData(SpectrometerLineGraph *graph, ZTwoDimensionDataRender *curve, const QString &pattern,
                                  int frames, int minimumPoints = 101, int minimumColumns = 101) {
        ZLinearAxis *x = graph->GetXAxis();
        ZLinearAxis *y = graph->GetYAxis();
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
                // JSON as Python reads it: a value that is no number is NaN.
                values << (std::isfinite(wy.GetNumber()) ? QString::number(wy.GetNumber(), 'g', 17)
                                                         : QStringLiteral("NaN"));
            }
        };
        QStringList previous;
        for (int spectrum = 0; spectrum < frames; ++spectrum) {
            SCOPED_TRACE(spectrum);
            // The next spectrum the sample thread delivers (every read differs from the one before).
            ASSERT_TRUE(WaitFor([&] {
                QStringList w, v;
                points(w, v);
                return v.size() >= minimumPoints && v != previous;
            }));
            QStringList wavelengths, values, again, againValues;
            QImage image;
            // Rendered between two equal readings, drawn whole from the first point as the curve's
            // redraw timer starts it (spectra may follow each other faster than the timer settles),
            // in as many passes as its chunks take: the picture shows exactly these points.
            bool whole = false;
            for (int attempt = 0; attempt < 50 && !whole; ++attempt) {
                QCoreApplication::processEvents();
                points(wavelengths, values);
                curve->BeginGetNextDataPoint();
                for (int pass = 0; pass < 10 && !curve->IsDrawingComplete(); ++pass)
                    Render();
                image = Render();
                points(again, againValues);
                whole = values == againValues && wavelengths == again && curve->IsDrawingComplete();
            }
            ASSERT_TRUE(whole) << "the spectrum kept changing while it was drawn";
            ASSERT_GE(wavelengths.size(), minimumPoints);
            previous = values;
            const QString path = PrismTest::ScreenshotPath(pattern.arg(spectrum));
            ASSERT_TRUE(image.save(path));
            QFile json(path + QStringLiteral(".json"));
            ASSERT_TRUE(json.open(QIODevice::WriteOnly));
            json.write(QStringLiteral("{\"dataArea\":[%1,%2,%3,%4],\"x\":[%5,%6],\"y\":[%7,%8],"
                                      "\"wavelengths\":[%9],\"values\":[%10],\"colour\":[0,0,255],\"columns\":%11}")
                           .arg(data.x()).arg(data.y()).arg(data.width()).arg(data.height())
                           .arg(x->GetUnitMinimum(), 0, 'g', 17).arg(x->GetUnitMaximum(), 0, 'g', 17)
                           .arg(y->GetUnitMinimum(), 0, 'g', 17).arg(y->GetUnitMaximum(), 0, 'g', 17)
                           .arg(wavelengths.join(','), values.join(','))
                           .arg(minimumColumns - 1)
                           .toUtf8());
            json.close();
            QByteArray out;
            ASSERT_TRUE(RunPython(QString::fromLatin1(CurveCheck), &out, {path, json.fileName()})) << out.toStdString();
            EXPECT_TRUE(out.startsWith("ok")) << out.toStdString();
        }
    }
    QImage Render() const {
        QImage image(1000, 600, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        mScene->render(&painter, QRectF(0, 0, 1000, 600), QRectF(0, 0, 1000, 600));
        return image;
    }

    QString mCommonResources;
    // The maker's type-27 model unless a fixture plugs another before SetUp.
    std::vector<SimulatedSpectrometerBus::Model> mModels{{0x8866, false, false}};
    std::unique_ptr<SimulatedSpectrometerBus> mBus;
    std::unique_ptr<Controller> mController;
    SelectedRunDisplay mDisplay; // the Analyze Light page display's answers
    std::unique_ptr<QGraphicsScene> mScene;
    std::unique_ptr<QGraphicsView> mView;
};

} // namespace LineGraphLive
