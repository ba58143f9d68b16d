// The Analyze Light page's display with the real application around it: a recorded spectrum of
// 3,648 points on its main graph under the run legend, rendered at 1024x768 and read back by Python.
#include "app/application/LineGraphLiveFixture.h"
#include "app/pages/SpectrometerRunLegend.h"
#include "app/pages/SpectrometerView.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <iostream>

namespace {

using namespace LineGraphLive;

// Checks a drawn page against the data behind it, not against a stored picture. The test feeds a
// simulated spectrometer with a computed peak, records one run through the real controller, and
// waits in turn for the data set, its curve, a whole spectrum and the legend entry. It then
// renders the view's scene into an image and writes the plotted points, axis ranges, rectangles
// and swatch colour to a JSON file beside it. Two Python scripts read these: CurveCheck gets the
// image and the JSON, LegendCheck finds the image path inside the JSON.
constexpr int kPixels = 3648;

// The legend's box and swatch where its layout puts the first run, and the curve as CurveCheck
// reads it.
const char *const LegendCheck = R"(
import json, sys
from PIL import Image
info = json.load(open(sys.argv[1]))
image = Image.open(info['image']).convert('RGB')
lx, ly, lw, lh = info['legend']
problems = []
# The first box starts 5 px in, after the 32 px picker slot; it spans y 5..35 of the legend.
bx, by = lx + 5 + 32, ly + 5
swatch = image.getpixel((int(bx + 3 + 6), int(by + 8 + (lh - 26) // 2)))
if max(abs(a - b) for a, b in zip(swatch, info['color'])) > 2:
    problems.append('swatch %s, not %s' % (swatch, info['color']))
fill = image.getpixel((int(bx + 16), int(by + 3)))
if max(abs(a - b) for a, b in zip(fill, (67, 127, 192))) > 2:
    problems.append('active fill %s' % (fill,))
for y in (by - 2, by + (lh - 10) + 2):
    if image.getpixel((int(bx + 16), int(y))) == fill:
        problems.append('box reaches row %d' % y)
print('\n'.join(problems) if problems else 'ok')
)";

// A 3,648-pixel spectrometer in place of the live tests' 2,048-pixel one.
class PageDisplayScreenshot : public LineGraphLiveFixture {
protected:
    // GoogleTest constructs the fixture before it calls SetUp, so the model list is already
    // replaced when set-up begins.
    PageDisplayScreenshot() { mModels = {{0x1022, false, false}}; }
};

}  // namespace

TEST_F(PageDisplayScreenshot, AnalyzeLightShowsTheRecordedSpectrum) {
    // A steady Gaussian peak over a baseline: every read gives the same known spectrum.
    mBus->Change(0, [](SpectrometerSimulator::Device &d) {
        d.pixels = kPixels;
        // The peak is highest at pixel 1800 with 1500 + 20000 = 21500 counts. At pixel 1960, x is
        // 1 and the count is 13630; at pixel 0 the exponential is practically nil, which leaves
        // the 1500 baseline.
        d.counts = [](int pixel, int, int) {
            const double x = (pixel - 1800.0) / 160.0;
            return int(1500 + 20000 * std::exp(-0.5 * x * x));
        };
    });
    ASSERT_TRUE(Connect());
    SpectrometerView view(nullptr, 0, 3, false);
    // The same 1024x768 is used for the image and for both rectangles of the render call below.
    view.resize(1024, 768);
    view.SetupDisplay({QRectF(0, 0, 1, 1)}, 0, 3, SpectrometerTypes::IntensityMeasurement, 0, 40.0, 1);
    view.show();
    ZDataRepository *repository = ZDataRepository::Instance();
    auto *intensity = dynamic_cast<ZDataMeasurement *>(
        repository->GetDataSource(mController->GetStandardMeasurementID(SM::SpectrumIntensity)));
    ASSERT_NE(intensity, nullptr);
    SpectrometerLineGraph *graph = view.GetMainGraph();
    graph->GetPlotArea()->SetBehaviorWhenNewDataSetAdded(1);
    graph->SetChangingMeasurements(true);
    ASSERT_TRUE(view.SetContentDataTokens(0, repository->GetWavelengthDataToken(),
                                          intensity->GetDataToken().ToGeneralToken()));
    graph->SetChangingMeasurements(false);
    graph->GetXAxis()->SetUnitMinimumAndMaximumValues(340, 1000);
    // A provisional range; it is replaced once the recorded values are known.
    graph->GetYAxis()->SetUnitMinimumAndMaximumValues(-1, 101);

    mController->SlotPageTabSelected(0, 3);
    QAction *record = mController->GetRecordAction();
    record->setChecked(true);
    // The run number is half of the key to the recorded data set, so it is read after recording
    // has been switched on.
    const unsigned run = mController->GetCurrentRunNumber();
    ASSERT_TRUE(WaitFor([&] { return intensity->GetDataSet(ZData::DataParameter::DataGroup::Enum(1), run); }));
    ZDataSet *set = intensity->GetDataSet(ZData::DataParameter::DataGroup::Enum(1), run);
    // The curve is looked up by the data set's ID, so this wait can only follow the one that
    // proved the data set exists.
    ASSERT_TRUE(WaitFor([&] { return graph->GetRendererForDataSet(set->GetDataSetID()) != nullptr; }));
    ZTwoDimensionDataRender *curve = graph->GetRendererForDataSet(set->GetDataSetID());
    // A whole spectrum in the curve's bundle (the interface drops a few edge pixels).
    ASSERT_TRUE(WaitFor([&] {
        ZData::IDataBundle2D *bundle = curve->GetDataBundle();
        // With 3,648 pixels the bundle must hold more than 3,632 points, so at most 15 may be
        // missing.
        return bundle && bundle->GetAlignedDataSize() > unsigned(kPixels) - 16;
    })) << (curve->GetDataBundle() ? curve->GetDataBundle()->GetAlignedDataSize() : 0);
    record->setChecked(false);
    curve->SetBaseColor(QColor(0, 0, 255));
    // LegendCheck measures only the box of the first run, so the legend must hold exactly one
    // entry before the picture is taken.
    ASSERT_TRUE(WaitFor([&] { return view.GetRunLegend()->GetItemCount() == 1; }));

    QJsonArray wavelengths, values;
    ZData::IDataBundle2D *bundle = curve->GetDataBundle();
    for (unsigned i = 0; i < bundle->GetAlignedDataSize(); ++i) {
        ZDataValue wx, wy;
        // A point that cannot be read or has no finite intensity is left out of both arrays, which
        // keeps wavelength and value paired by index.
        if (bundle->GetDataPoint(i, wx, wy) == ZData::DataError::NoError && std::isfinite(wy.GetNumber())) {
            wavelengths.append(wx.GetNumber());
            values.append(wy.GetNumber());
        }
    }
    EXPECT_GT(wavelengths.size(), kPixels - 16);
    // The intensity axis spans the spectrum with a margin, whatever unit the interface reports in.
    double low = values.at(0).toDouble(), high = low;
    for (const QJsonValue &v : std::as_const(values)) {
        low = std::min(low, v.toDouble());
        high = std::max(high, v.toDouble());
    }
    // This also stops the test when no point was collected: the missing first element reads as 0,
    // so low and high are equal. A flat spectrum would give the axis no height.
    ASSERT_LT(low, high);
    // Values from 0 to 100 would give an axis from -10 to 110.
    graph->GetYAxis()->SetUnitMinimumAndMaximumValues(low - 0.1 * (high - low), high + 0.1 * (high - low));
    // The visible-spectrum background off: its blue band would pass for the curve in the picture.
    view.SetDisplayToolToggled(0, SpectrometerTypes::ColorSpectrumDisplayTool, false);
    QImage image(1024, 768, QImage::Format_ARGB32);
    curve->BeginGetNextDataPoint();
    // The curve may need several renders to complete, with events processed between them. The
    // earliest exit is after the fourth pass, the latest after the twentieth.
    for (int pass = 0; pass < 20; ++pass) {
        QCoreApplication::processEvents();
        // Each pass starts from white, so the saved picture holds the last render alone.
        image.fill(Qt::white);
        QPainter painter(&image);
        // Source and target rectangles are equal, so one scene unit is one image pixel. That is
        // why the data area's scene position can go into the JSON as pixel coordinates.
        view.GetScene()->render(&painter, QRectF(0, 0, 1024, 768), QRectF(0, 0, 1024, 768));
        if (pass > 2 && curve->IsDrawingComplete())
            break;
    }
    ASSERT_TRUE(curve->IsDrawingComplete());
    const QString path = PrismTest::ScreenshotPath(QStringLiteral("page-display-light.png"));
    ASSERT_TRUE(image.save(path));

    ZDataArea *area = graph->GetPlotArea()->GetDataArea();
    const QRectF data(area->scenePos(), area->size());
    const QRectF legend = view.GetRunLegend()->geometry();
    // The expected swatch colour comes from the data set's own symbol, not from the blue given to
    // the curve above.
    const QColor swatch = QColor::fromRgba(set->GetDataSetSymbol()->GetColor().GetValue());
    const QJsonObject info{
        {"image", path},
        {"dataArea", QJsonArray{data.x(), data.y(), data.width(), data.height()}},
        {"x", QJsonArray{graph->GetXAxis()->GetUnitMinimum(), graph->GetXAxis()->GetUnitMaximum()}},
        {"y", QJsonArray{graph->GetYAxis()->GetUnitMinimum(), graph->GetYAxis()->GetUnitMaximum()}},
        {"wavelengths", wavelengths},
        {"values", values},
        {"legend", QJsonArray{legend.x(), legend.y(), legend.width(), legend.height()}},
        {"color", QJsonArray{swatch.red(), swatch.green(), swatch.blue()}}};
    std::cout << "data area " << data.x() << "," << data.y() << " " << data.width() << "x" << data.height()
              << ", legend " << legend.y() << ".." << legend.bottom() << "\n";
    const QString infoPath = path + QStringLiteral(".json");
    QFile file(infoPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(info).toJson());
    // Closing flushes the JSON to disk before Python opens it.
    file.close();
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromLatin1(CurveCheck), &out, {path, infoPath})) << out.toStdString();
    // Only the start is compared, so CurveCheck may print more after its ok; LegendCheck must
    // print nothing else.
    EXPECT_TRUE(out.startsWith("ok")) << out.toStdString();
    ASSERT_TRUE(RunPython(QString::fromLatin1(LegendCheck), &out, {infoPath})) << out.toStdString();
    EXPECT_EQ(out.trimmed(), "ok");
}
