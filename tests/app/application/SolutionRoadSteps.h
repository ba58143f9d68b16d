#pragma once
// The steps of the solution road through the real window, for the window tests that drive the
// Analyze Solution page and those that start where it ends (the Concentration and Time roads):
// the program's own start-up on a real X server, a simulated spectrometer at the USB seam whose
// lamp shines through a blank or through a sample with an absorption band at 520 nm, the page
// buttons, calibration from the display tool bar or from the warning that Record shows, Record and
// Stop, the analysis wavelength typed into the coordinates tool and accepted with its check mark,
// the document menu's Save and Open, screenshots with the geometry Python needs to map data to
// pixels, and the simulator's own record of every spectrum it sent for numpy to recompute.
// Every action is a click or a key on a visible control; what cannot be clicked from the test's
// thread while a modal loop runs (the QML dialogs, the document menu) is clicked by a
// ModalScript from inside that loop. Runs under xvfb-run with the xcb platform.
#include "app/application/ProgramSteps.h"
#include "app/controller/IDataParameterHelper.h"
#include "app/controller/SpectrometerController.h"
#include "app/dialogs/SpectrometerCalibrationWarningBox.h"
#include "app/dialogs/SpectrometerPageWarningBox.h"
#include "app/dialogs/SpectrometerSaveWarningBox.h"
#include "app/dialogs/SpectrometerWarningBox.h"
#include "app/graph/SpectrometerLineGraph.h"
#include "app/graph/SpectrometerPlotArea.h"
#include "app/graph/SpectrometerTwoDimensionDataRender.h"
#include "app/graphtools/SpecCoordinatesTool.h"
#include "app/graphtools/SpecCoordinatesToolWavelengthLineRenderer.h"
#include "app/graphtools/SpecIndependentEdit.h"
#include "app/pages/PageSliderTool.h"
#include "app/pages/PageTextTools.h"
#include "app/pages/PageValueSliderTools.h"
#include "app/pages/SavitzkyGolaySmoothingTool.h"
#include "app/pages/SpectrometerPage.h"
#include "app/pages/SpectrometerPageManager.h"
#include "app/pages/SpectrometerPageTools.h"
#include "app/pages/SpectrometerRunLegend.h"
#include "app/pages/SpectrometerTabPage.h"
#include "app/pages/SpectrometerTabbedPage.h"
#include "app/pages/SpectrometerTable.h"
#include "app/pages/SpectrometerTableButtons.h"
#include "app/pages/SpectrometerView.h"
#include "app/shell/MainWindow.h"
#include "app/shell/SpectrometerApp.h"
#include "app/shell/SpectrometerCalibrationDoneWidget.h"
#include "app/shell/SpectrometerDisplayTools.h"
#include "app/shell/SpectrometerMainTools.h"
#include "app/shell/SpectrometerRunItemPickerTool.h"

#include "gui/foundation/ZAppDialog.h"
#include "gui/foundation/ZToolButton.h"
#include "gui/graph/ZDataArea.h"
#include "gui/graph/ZDataSelectorGraphicsItem.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graphtools/ZSmartToolBox.h"
#include "gui/graphtools/ZVisualControlElement.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "base/locale/ZResourceManager.h"
#include "data/bundles/IDataBundle2D.h"
#include "base/module/ZModuleInstance.h"
#include "data/core/IDataParameterControl.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZNumberedObjectID.h"
#include "data/measurements/ZDataMeasurement.h"
#include "data/storage/ZDataSet.h"
#include "base/events/ZEventHandlerHost.h"
#include "base/events/ZTwoArgDelegate.h"
#include "hardware/core/OrvekHardware.h"
#include "hardware/interfaces/OOInterface.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekSensor.h"

#include "base/MessageCapture.h"
#include "base/PythonRunner.h"
#include "support/SimulatedSpectrometerBus.h"
#include "support/StagingEnvironment.h"
#include "support/TestPaths.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace SolutionRoad {

using Controller = SpectrometerController;

// The simulated model: the maker's bulk-command spectrometer with 3840 pixels, full scale 32767,
// its wavelength polynomial in information slots 1 to 4.
constexpr int Product = 0x1022;
const double Coefficients[4] = {339.52, 0.3712, -1.625e-05, -2.5e-10};

// The light path. The lamp: a warm white hump, brightest at 620 nm. The sample: an absorption band
// of absorbance 1.5 at 520 nm (25 nm wide) over faint fringes of period 1.6 nm that the
// Savitzky-Golay smoothing of the graph irons out, so that a curve drawn without it shows.
constexpr double BandNm = 520.0;
constexpr double DarkCounts = 900.0;
inline double Lamp(double nm) {
    const double d = (nm - 620.0) / 160.0;
    return 250.0 + 1250.0 * std::exp(-d * d);
}
inline double SampleAbsorbance(double nm) {
    const double d = (nm - BandNm) / 25.0;
    return 1.5 * std::exp(-0.5 * d * d) + 0.06 * (1.0 + std::cos(2.0 * M_PI * nm / 1.6));
}
inline double SampleTransmittance(double nm) {
    return std::pow(10.0, -SampleAbsorbance(nm));
}

inline QString Text(unsigned id) {
    return ZResourceManager::sInstance.LoadStringResource(id);
}

// What the numpy checks of the simulator's spectra share (WithSimulatorReads puts it before a
// check): a read of the history file (WriteHistory) as a spectrum, boxcar-smoothed as the program
// smooths it; the reads of a run, which the program's sample thread asks for, and the dark reads
// (no light, 10 us) and reference reads (light, the blank) its own thread took before them; the
// pixels' wavelengths from the calibration polynomial; and a sample's stray-light corrected
// absorbance and transmittance against a dark and a reference, r = R - D with 0 taken as 1.
const char *const SimulatorReadsPython = R"(
import json
import numpy as np
def read_spectrum(info, i, boxcar):
    pixels = info['pixels']
    v = np.frombuffer(bytes.fromhex(info['reads'][i]['raw'])[:2 * pixels], '<u2').astype(np.float64) / 327.67
    if boxcar:
        v = v.copy()
        v[boxcar:pixels - boxcar] = np.convolve(v, np.ones(2 * boxcar + 1) / (2 * boxcar + 1), 'valid')
    return v
def run_and_calibration(reads, first, last):
    run = [i for i in range(first, last) if not reads[i]['gui']]
    gui = [i for i in range(run[0]) if reads[i]['gui']] if run else []
    darks = [i for i in gui if not reads[i]['lit'] and reads[i]['us'] == 10]
    refs = [i for i in gui if reads[i]['lit'] and not reads[i]['sample']]
    return run, darks, refs
def wavelengths(info):
    p = np.arange(info['pixels'], dtype=np.float64)
    nm = np.zeros(info['pixels'])
    power = np.ones(info['pixels'])
    for c in info['coefficients']:
        nm += c * power
        power *= p
    return nm
def corrected(S, D, R):
    rr = R - D
    rr[rr == 0] = 1
    T = np.clip(((S - D) / rr - 0.5) * 1.03 + 0.5, 0.001, 1)
    return -np.log10(T), T
)";
inline QString WithSimulatorReads(const char *check) {
    return QString::fromLatin1(SimulatorReadsPython) + QString::fromLatin1(check);
}

// A QML item of a dialog by object name.
inline QQuickItem *FindItem(QQuickItem *item, const QString &name) {
    if (!item)
        return nullptr;
    if (item->objectName() == name)
        return item;
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *found = FindItem(child, name))
            return found;
    return nullptr;
}
inline QQuickItem *FindItem(QQuickView *view, const char *name) {
    return view ? FindItem(view->rootObject(), QString::fromLatin1(name)) : nullptr;
}
// The dialog panel of a QML dialog.
inline QQuickItem *DialogPanel(QQuickView *view) {
    return FindItem(view, "zAppDialog");
}
// Whether its open animation has ended: the panel stands at the size it asked for.
inline bool IsDialogOpened(QQuickView *view) {
    QQuickItem *panel = DialogPanel(view);
    if (!view || !view->isVisible() || !panel)
        return false;
    const int w = panel->property("desiredWidth").toInt(), h = panel->property("desiredHeight").toInt();
    return h > 1 && qRound(panel->width()) == w && qRound(panel->height()) == h;
}
// The open QML dialog of that class, when one shows.
template <class Dialog> Dialog *OpenDialog() {
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows)
        if (auto *dialog = qobject_cast<Dialog *>(window); dialog && IsDialogOpened(dialog))
            return dialog;
    return nullptr;
}
// A click on a QML item as the mouse gives it.
inline bool ClickItem(QQuickView *view, const char *name) {
    QQuickItem *item = FindItem(view, name);
    if (!item || !item->isVisible() || !item->isEnabled())
        return false;
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, centre.toPoint());
    return true;
}

// Steps run in order from a timer of the GUI thread, each once its condition holds: the way to act
// inside a modal loop that the test's own click started (a QML dialog, a menu). Each step answers
// whether it has acted; one that answers false is asked again at the next tick.
class ModalScript {
public:
    using Step = std::function<bool()>;
    explicit ModalScript(QList<Step> steps) : mSteps(std::move(steps)) {
        QObject::connect(&mTimer, &QTimer::timeout, &mTimer, [this] {
            if (mRunning || mSteps.isEmpty())
                return;
            mRunning = true;
            if (mSteps.first()())
                mSteps.removeFirst();
            mRunning = false;
        });
        mTimer.start(20);
    }
    bool Done() const { return mSteps.isEmpty(); }
    int Left() const { return mSteps.size(); }

private:
    QList<Step> mSteps;
    QTimer mTimer;
    bool mRunning = false;
};

// The texts of the progress dialog as it shows, gathered while the GUI thread turns (a calibration
// runs on it and turns it only to paint its progress).
class ProgressWatcher {
public:
    ProgressWatcher() {
        QObject::connect(&mTimer, &QTimer::timeout, &mTimer, [this] {
            const QList<QProgressDialog *> dialogs =
                QApplication::activeWindow() ? QApplication::activeWindow()->findChildren<QProgressDialog *>()
                                              : QList<QProgressDialog *>();
            for (QWidget *top : QApplication::topLevelWidgets())
                if (auto *dialog = qobject_cast<QProgressDialog *>(top); dialog && dialog->isVisible())
                    Note(dialog->labelText());
            for (QProgressDialog *dialog : dialogs)
                if (dialog->isVisible())
                    Note(dialog->labelText());
        });
        mTimer.start(10);
    }
    QStringList Seen() const { return mSeen; }
    void Clear() { mSeen.clear(); }

private:
    void Note(const QString &text) {
        if (!mSeen.contains(text))
            mSeen << text;
    }
    QTimer mTimer;
    QStringList mSeen;
};

// The spectra the program was handed, in the simulator's reads: at each poll the hardware layer hands
// over the newest spectrum the sample thread has read, and when its absorbance spectrum reaches the
// measurement the log notes how many reads the simulator has kept by then (the sample thread goes on
// reading meanwhile, as fast or as slow as the machine lets it). The spectrum of hand-over k was
// taken after note k - 1 and before note k: it is one of the reads notes[k-1] - 1 .. notes[k] - 1.
class HandOverLog : public ZEventHandlerHost {
public:
    explicit HandOverLog(SimulatedSpectrometerBus &bus) : mBus(bus) {
        if (OrvekHardware *hardware = OrvekHardware::Instance())
            for (Quorv::IInterface *interface : hardware->GetInterfaces())
                if (auto *spectrometer = dynamic_cast<OOInterface *>(interface);
                    spectrometer && !spectrometer->GetChannelList().isEmpty() && spectrometer->GetChannelList().first())
                    if (OrvekSensor *sensor = spectrometer->GetChannelList().first()->GetOrvekSensor()) {
                        const OrvekMeasurementVector measurements = sensor->GetAllMeasurements();
                        if (measurements.size() > 7)
                            mMeasurement = measurements[7];
                    }
        EXPECT_NE(mMeasurement, nullptr) << "no absorbance spectrum measurement to watch";
        if (!mMeasurement)
            return;
        const auto lock = mMeasurement->StreamLock();
        mMeasurement->NewData.AddDelegate(Delegate(this, &HandOverLog::OnNewData));
    }
    ~HandOverLog() override {
        if (!mMeasurement)
            return;
        // Under the stream's lock: once it is released no hand-over reaches this log.
        const auto lock = mMeasurement->StreamLock();
        mMeasurement->NewData.RemoveDelegate(Delegate(this, &HandOverLog::OnNewData));
    }
    HandOverLog(const HandOverLog &) = delete;
    HandOverLog &operator=(const HandOverLog &) = delete;

    QVector<int> Notes() const {
        std::scoped_lock lock(mMutex);
        return mNotes;
    }
    // The program has been handed a spectrum read at history index `read` or later: a hand-over
    // followed a note taken once that read was kept.
    bool HandedOver(int read) const {
        std::scoped_lock lock(mMutex);
        return mNotes.size() >= 2 && mNotes[mNotes.size() - 2] > read;
    }
    // The history indices the last hand-over's spectrum can have been read at, [first, last]; the
    // first is `earliest` when no hand-over came before it.
    std::pair<int, int> LastReads(int earliest) const {
        std::scoped_lock lock(mMutex);
        if (mNotes.isEmpty())
            return {earliest, earliest - 1};
        return {mNotes.size() >= 2 ? std::max(earliest, mNotes[mNotes.size() - 2] - 1) : earliest,
                mNotes.last() - 1};
    }

private:
    using Delegate = ZTwoArgDelegate<HandOverLog, HandOverLog, Quorv::IDataStreamProvider &, Quorv::ZNewDataEventArgs &>;
    // On the polling thread.
    void OnNewData(Quorv::IDataStreamProvider &, Quorv::ZNewDataEventArgs &) {
        const int kept = mBus.Read<int>(0, [](const SpectrometerSimulator::Device &d) { return d.history.size(); });
        std::scoped_lock lock(mMutex);
        mNotes << kept;
    }

    SimulatedSpectrometerBus &mBus;
    OrvekMeasurement *mMeasurement = nullptr;
    mutable std::mutex mMutex;
    QVector<int> mNotes;
};

// Where a graph's data area lies in a window screenshot and what its axes show.
struct GraphGeometry {
    QRectF dataArea; // window pixels
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    bool operator==(const GraphGeometry &o) const {
        return dataArea == o.dataArea && xMin == o.xMin && xMax == o.xMax && yMin == o.yMin && yMax == o.yMax;
    }
    QString Json() const {
        return QStringLiteral("\"dataArea\":[%1,%2,%3,%4],\"x\":[%5,%6],\"y\":[%7,%8]")
            .arg(dataArea.x(), 0, 'g', 17).arg(dataArea.y(), 0, 'g', 17).arg(dataArea.width(), 0, 'g', 17)
            .arg(dataArea.height(), 0, 'g', 17).arg(xMin, 0, 'g', 17).arg(xMax, 0, 'g', 17).arg(yMin, 0, 'g', 17)
            .arg(yMax, 0, 'g', 17);
    }
};

// The fixture of the window tests on the solution pages: the program, the simulated spectrometer
// and the steps of the road.
class Fixture : public ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        // The device's own settling waits are not the road's business; the controller's lamp wait
        // before a reference is, and stays at its second.
        OOInterface::SetCalibrationSettleTime(0);
        OOInterface::SetLampSettleTime(0);
        MainWindow::sShowConnectionWarning = [this](bool, const QString &message) {
            mWarnings << message;
            return -1;
        };
        // The file dialog is the system's: the test answers it with the path it means.
        MainWindow::sChooseFile = [this](MainWindow::FileChoice, QWidget *, const QString &, const QString &,
                                         const QString &) { return mChosenFile; };
        SpectrometerSaveWarningBox::sShow = [this] {
            ++mSaveQuestions;
            return 0;
        };
        PlugSpectrometer();
    }

    // The pages' warnings (no solution run yet, a slope not set) are kept in mWarnings and closed
    // as a person closes them, until TearDown.
    void CollectPageWarnings() {
        SpectrometerPageWarningBox::sShow = [this](const QString &message) {
            mWarnings << message;
            return -1;
        };
        SpectrometerWarningBox::sShow = [this](const QString &message) {
            mWarnings << message;
            return 1;
        };
    }

    // ---- the program and the device ----

    // A fresh simulated bus with the spectrometer plugged, its blank in the holder, keeping every
    // spectrum it sends; the hardware layer takes it at its start.
    void PlugSpectrometer() {
        mBus = std::make_unique<SimulatedSpectrometerBus>(
            std::vector<SimulatedSpectrometerBus::Model>{{Product, false, false}});
        mBus->Change(0, [](SpectrometerSimulator::Device &d) {
            d.keepHistory = true;
            d.optics.lamp = Lamp;
            d.optics.sample = SampleTransmittance;
            d.optics.dark = DarkCounts;
            d.optics.sampleIn = false;
        });
    }
    // Quit and start again with the device plugged afresh (it remembers no calibration).
    void Restart() {
        Stop();
        mBus.reset();
        Namespaces::ZNumberedObjectID::Reset();
        PlugSpectrometer();
        Start();
    }
    // The plug's hot-plug notice (the simulator has no hot-plug callback of its own), then what a
    // person sees: the connected icon in the tool bar's status place.
    bool WaitForConnection() {
        SimulatedSpectrometerBus::Poll();
        return WaitFor([] { return Window()->GetMainTools()->GetConnectedButton()->isVisible(); });
    }

    static Controller *Control() { return Window()->GetController(); }
    static SpectrometerDisplayTools *DisplayTools() { return Window()->GetDisplayTools(); }
    static SpectrometerTabbedPage *TabbedPage(int page) {
        return dynamic_cast<SpectrometerTabbedPage *>(Window()->GetPageManager()->GetPage(page));
    }
    static SpectrometerTabPage *TabPage(int page, int tab = 0) {
        SpectrometerTabbedPage *tabbed = TabbedPage(page);
        return tabbed ? dynamic_cast<SpectrometerTabPage *>(tabbed->GetTab(tab)) : nullptr;
    }
    static SpectrometerTabPage *SolutionTab() { return TabPage(1, 0); }
    static SpectrometerView *SolutionView() { return SolutionTab()->GetView(); }
    static SpectrometerLineGraph *SolutionGraph() { return SolutionView()->GetMainGraph(); }
    static SpectrometerPageTools *SolutionTools() { return SolutionTab()->GetPageTools(); }

    template <class T> T Device(const std::function<T(const SpectrometerSimulator::Device &)> &read) {
        return mBus->Read<T>(0, read);
    }
    int Reads() {
        return Device<int>([](const SpectrometerSimulator::Device &d) { return d.reads; });
    }
    int HistorySize() {
        return Device<int>([](const SpectrometerSimulator::Device &d) { return d.history.size(); });
    }
    // The person puts the sample or the blank into the holder.
    void InsertSample(bool sample) {
        mBus->Change(0, [sample](SpectrometerSimulator::Device &d) { d.optics.sampleIn = sample; });
    }
    bool AnyWhiteLampOn() {
        return Device<bool>([](const SpectrometerSimulator::Device &d) {
            return d.lamps[0] || d.lamps[3] || d.lamps[4] || d.lamps[5] || d.lamps[6] || d.lamps[7];
        });
    }

    // ---- clicks on the window ----

    // What a window manager does when a dialog window closes: the window below gets the keyboard
    // again. The virtual X server has no window manager.
    static void WindowManagerFocus() {
        if (QApplication::activeWindow() == Window())
            return;
        Window()->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(Window(), 30000));
    }

    static void Click(QWidget *widget) {
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(widget->isVisible());
        ASSERT_TRUE(widget->isEnabled());
        QTest::mouseClick(widget, Qt::LeftButton);
    }
    // A page button of the main tool bar; the page shows.
    void ClickPage(int page) {
        Click(Window()->GetMainTools()->GetPageButton(page));
        ASSERT_TRUE(WaitFor([page] { return Window()->GetPageManager()->currentIndex() == page; }));
    }
    static bool IsRecording() { return Control()->GetRecordAction()->isChecked(); }
    static void ClickRecord() { Click(DisplayTools()->GetRecordButton()); }
    // A click on a graphics item of a page display, at a point of the item (its centre by default).
    static void ClickGraphicsItem(QGraphicsView *view, QGraphicsItem *item, QPointF at = QPointF(-1, -1)) {
        ASSERT_NE(item, nullptr);
        ASSERT_TRUE(item->isVisible());
        if (at.x() < 0)
            at = item->boundingRect().center();
        ClickScenePoint(view, item->mapToScene(at));
    }
    // The pointer goes there first, as a person's does: the scene looks for the items under a
    // press where the pointer last moved.
    static void ClickScenePoint(QGraphicsView *view, const QPointF &scene) {
        const QPoint point = view->mapFromScene(scene);
        ASSERT_TRUE(view->viewport()->rect().contains(point));
        QMouseEvent move(QEvent::MouseMove, point, view->viewport()->mapToGlobal(point), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, point);
    }

    // A concentration typed into a row's first cell of a Concentration table as a person types it:
    // a click on the cell, a double click that opens its editor with the text selected, the text
    // and Return.
    static void TypeConcentration(SpectrometerView *view, SpectrometerTable *table, int row, const QString &text) {
        QRectF cell, whole;
        ASSERT_TRUE(table->GetCellRect(row, cell));
        ASSERT_TRUE(table->GetRowRect(row, whole));
        const QPointF at((whole.left() + cell.left()) / 2, cell.center().y());
        const QPointF scene = table->parentItem() ? table->parentItem()->mapToScene(at) : at;
        ClickScenePoint(view, scene);
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->mapFromScene(scene));
        // QTest's double click on a widget is the double-click event alone; a person's ends with
        // the button let go. Without it the table keeps the scene's mouse grab, as a drag would,
        // and nothing the program places moves while it lasts.
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, Qt::NoModifier, view->mapFromScene(scene));
        QTest::keyClicks(view->viewport(), text);
        QTest::keyClick(view->viewport(), Qt::Key_Return);
    }

    // A page tool's slider moved as a person moves it with the keyboard: a click on its handle,
    // then the arrow keys one step at a time.
    static void MoveSlider(PageSliderTool *tool, int position) {
        ASSERT_NE(tool, nullptr);
        QSlider *slider = tool->GetSlider();
        ASSERT_TRUE(slider->isVisible());
        ASSERT_TRUE(slider->isEnabled());
        QStyleOptionSlider option;
        option.initFrom(slider);
        option.orientation = slider->orientation();
        option.minimum = slider->minimum();
        option.maximum = slider->maximum();
        option.sliderPosition = slider->sliderPosition();
        option.sliderValue = slider->value();
        const QRect handle = slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
        // The keys go where the focus is: the window has the keyboard first, as a person's has when
        // they reach for the slider; a dialog answered just before can still hold it on a busy
        // machine, and a click in an inactive window gives the focus only once it is active.
        WindowManagerFocus();
        QTest::mouseClick(slider, Qt::LeftButton, Qt::NoModifier, handle.center());
        ASSERT_TRUE(WaitFor([slider] { return slider->hasFocus(); })) << "the slider took no focus";
        while (tool->GetValue() != position) {
            const int before = tool->GetValue();
            QTest::keyClick(slider, before < position ? Qt::Key_Right : Qt::Key_Left);
            ASSERT_NE(tool->GetValue(), before);
        }
    }
    // The curve of a data set has all its points and has drawn them: what a person waits for
    // before reading it.
    static bool IsCurveComplete(ZDataSet *set) {
        ZTwoDimensionDataRender *curve = Curve(set);
        return curve && curve->isVisible() && curve->GetShowRenderer() && curve->GetDataBundle() &&
               curve->GetDataBundle()->GetAlignedDataSize() == set->GetDataSize() && set->GetDataSize() > 0 &&
               curve->IsDrawingComplete();
    }

    // ---- calibration ----

    // The display tool bar's calibrate button, as a person clicks it; the progress texts seen on
    // the way. Waits for the button's check mark to follow the result.
    QStringList CalibrateOnToolBar(bool reference) {
        ProgressWatcher progress;
        SpectrometerDisplayTools *tools = DisplayTools();
        Click(reference ? tools->GetCalibrateButton() : tools->GetCalibrateDarkButton());
        // The progress dialog was a window of its own.
        WindowManagerFocus();
        return progress.Seen();
    }
    // Record before calibrating: the warning appears; its "Calibrate Dark" and then its "Calibrate
    // Reference" are clicked, the second only once the first has enabled it, and the warning closes
    // itself. What it showed is kept in mWarningSeen.
    struct WarningSeen {
        QString title, message, darkText, lightText;
        bool lightEnabledBefore = true, darkMarkBefore = true, lightMarkBefore = true;
        bool lightEnabledAfterDark = false, darkMarkAfterDark = false;
        QStringList progress;
    };
    WarningSeen RecordThroughCalibrationWarning() {
        WarningSeen seen;
        ProgressWatcher progress;
        using Box = SpectrometerCalibrationWarningBox;
        const auto opacity = [](Box *box, const char *name) {
            QQuickItem *item = FindItem(box, name);
            return item && item->opacity() > 0.5;
        };
        ModalScript script({
            [&] {
                Box *box = OpenDialog<Box>();
                if (!box)
                    return false;
                QQuickItem *panel = DialogPanel(box);
                seen.title = panel->property("title").toString();
                seen.message = panel->property("message").toString();
                seen.darkText = panel->property("calDarkText").toString();
                seen.lightText = panel->property("calLightText").toString();
                seen.lightEnabledBefore = FindItem(box, "lightButton")->isEnabled();
                seen.darkMarkBefore = opacity(box, "darkCheckMark");
                seen.lightMarkBefore = opacity(box, "lightCheckMark");
                return ClickItem(box, "darkButton");
            },
            [&] {
                Box *box = OpenDialog<Box>();
                if (!box || !FindItem(box, "lightButton")->isEnabled())
                    return false;
                seen.lightEnabledAfterDark = true;
                seen.darkMarkAfterDark = opacity(box, "darkCheckMark");
                return ClickItem(box, "lightButton");
            },
        });
        ClickRecord();
        EXPECT_TRUE(script.Done()) << script.Left() << " steps of the warning left";
        seen.progress = progress.Seen();
        WindowManagerFocus();
        return seen;
    }

    // ---- recording ----

    // Waits until the simulator has sent `spectra` more spectra with the sample in (and, with a log,
    // until the program has been handed the last of them or a later one, however far the polls fall
    // behind the reads), then stops the running recording with the Record button.
    void StopAfterSpectra(int spectra, const HandOverLog *handOvers = nullptr) {
        const int before = Reads();
        const int last = HistorySize() + spectra - 1;
        EXPECT_TRUE(WaitFor([&] { return Reads() >= before + spectra; }));
        if (handOvers) {
            EXPECT_TRUE(WaitFor([&] { return handOvers->HandedOver(last); })) << "no hand-over of read " << last;
        }
        ClickRecord();
        EXPECT_FALSE(IsRecording());
    }
    // Record, `meanwhile`, `spectra` more spectra, Stop; the run's number.
    unsigned RecordSolution(int spectra, const std::function<void()> &meanwhile = {}) {
        ClickRecord();
        EXPECT_TRUE(IsRecording());
        const unsigned run = Control()->GetCurrentRunNumber();
        if (meanwhile)
            meanwhile();
        StopAfterSpectra(spectra);
        return run;
    }

    // A camera snapshot from the main tool bar, and the journal it opens closed with Escape.
    void SnapshotAndCloseJournal() {
        ModalScript script({[] {
            auto *journal = OpenDialog<ZAppDialog>();
            if (!journal || !journal->isExposed())
                return false;
            QTest::keyClick(journal, Qt::Key_Escape);
            return true;
        }});
        Click(Window()->GetMainTools()->GetSnapshotButton());
        ASSERT_TRUE(WaitFor([&] { return script.Done() && !OpenDialog<ZAppDialog>(); }));
        WindowManagerFocus();
    }

    // ---- the run legends ----

    // The display of a page: its only one, or its first tab's.
    static SpectrometerView *ViewOf(int page) {
        if (page == 0)
            return dynamic_cast<SpectrometerPage *>(Window()->GetPageManager()->GetPage(0))->GetView();
        return TabPage(page)->GetView();
    }
    static SpectrometerRunLegend *LegendOf(int page) { return ViewOf(page)->GetRunLegend(); }
    static void ClickLegend(SpectrometerView *view, const QRectF &rect) {
        ClickScenePoint(view, view->GetRunLegend()->mapToScene(rect.center()));
    }
    // A press on a run's box: it becomes the active run, with its icons.
    static void ActivateThroughLegend(int page, int index) {
        SpectrometerRunLegend *legend = LegendOf(page);
        ClickLegend(ViewOf(page), legend->GetItemBox(index));
        EXPECT_TRUE(WaitFor([&] { return legend->GetActiveItemIndex() == index && legend->IsShowingIcons(); }));
    }
    // The delete icon of a run's box, and the question it asks answered with Return; the question.
    QString DeleteThroughLegend(int page, int index) {
        SpectrometerView *view = ViewOf(page);
        SpectrometerRunLegend *legend = view->GetRunLegend();
        const int count = legend->GetItemCount();
        ActivateThroughLegend(page, index);
        QString asked;
        QElapsedTimer pressed;
        ModalScript script({
            [&] {
                auto *box = OpenDialog<SpectrometerWarningBox>();
                if (!box)
                    return false;
                asked = DialogPanel(box)->property("message").toString();
                QTest::keyClick(box, Qt::Key_Return);
                pressed.start();
                return true;
            },
            [&] {
                auto *box = OpenDialog<SpectrometerWarningBox>();
                if (!box)
                    return true;
                // Return left the question open past the ceiling: OK closes it, and the test
                // fails here.
                if (pressed.elapsed() < WaitCeilingMs)
                    return false;
                ADD_FAILURE() << "Return did not answer \"" << qPrintable(asked) << "\"";
                ClickItem(box, "okButton");
                return true;
            },
        });
        ClickLegend(view, legend->GetDeleteIconRect(index));
        EXPECT_TRUE(WaitFor([&] { return script.Done(); }));
        WindowManagerFocus();
        EXPECT_TRUE(WaitFor([&] { return legend->GetItemCount() == count - 1; })) << qPrintable(asked);
        return asked;
    }
    // The rename icon of a run's box, the name typed over the old one and Return.
    static void RenameThroughLegend(int page, int index, const QString &name) {
        SpectrometerView *view = ViewOf(page);
        SpectrometerRunLegend *legend = view->GetRunLegend();
        ActivateThroughLegend(page, index);
        ClickLegend(view, legend->GetRenameIconRect(index));
        ASSERT_TRUE(WaitFor([&] { return legend->IsEditing(); }));
        QTest::keyClick(view->viewport(), Qt::Key_A, Qt::ControlModifier);
        TypeText(view->viewport(), name);
        QTest::keyClick(view->viewport(), Qt::Key_Return);
        ASSERT_TRUE(WaitFor([&] { return !legend->IsEditing(); }));
    }
    // Text typed as a keyboard types it, a key event per character, whatever the script: QTest's
    // keyClicks knows only ASCII.
    static void TypeText(QWidget *widget, const QString &text) {
        for (const QChar c : text) {
            if (c.unicode() < 0x80) {
                QTest::keyClick(widget, c.toLatin1());
            } else {
                QTest::sendKeyEvent(QTest::Press, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
                QTest::sendKeyEvent(QTest::Release, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
            }
        }
    }

    // The names in the Analyze Solution page's run legend.
    static QStringList LegendNames() {
        SpectrometerRunLegend *legend = SolutionView()->GetRunLegend();
        QStringList names;
        auto *measurement =
            dynamic_cast<ZData::IDataMeasurement *>(ZDataRepository::Instance()->GetDataSource(legend->GetMeasurementID()));
        for (int i = 0; measurement && i < legend->GetItemCount(); ++i) {
            QString name;
            legend->GetItem(i).GetRunName(measurement, name);
            names << name;
        }
        return names;
    }
    // A run's data set of a standard measurement.
    static ZDataSet *RunSet(Controller::StandardMeasurement which, unsigned run) {
        const ExperimentUID id = Control()->GetStandardMeasurementID(which);
        auto *measurement = dynamic_cast<ZDataMeasurement *>(ZDataRepository::Instance()->GetDataSource(id));
        return measurement ? measurement->GetDataSet(ZData::DataParameter::DataGroup::Enum(1), run) : nullptr;
    }
    static ZDataSet *AbsorbanceSet(unsigned run) { return RunSet(Controller::SpectrumAbsorbance, run); }
    static ZDataSet *TransmittanceSet(unsigned run) { return RunSet(Controller::SpectrumTransmittance, run); }
    // The renderer that draws a data set on the Analyze Solution graph, and its colour.
    static ZTwoDimensionDataRender *Curve(ZDataSet *set) {
        return set ? SolutionGraph()->GetRendererForDataSet(set->GetDataSetID()) : nullptr;
    }
    static QColor CurveColour(ZDataSet *set) {
        ZTwoDimensionDataRender *curve = Curve(set);
        return curve ? curve->GetBaseColor() : QColor();
    }
    // A run parameter by its controller name; invalid when the run has none.
    static QVariant RunParameter(unsigned run, Controller::RunParameter parameter) {
        QVariant value;
        ZData::IDataParameterControl *control = ZData::RunParameterControl();
        if (!control || control->GetRunParameterValue(value, run, Control()->GetRunParameterID(parameter)) != 0)
            return QVariant();
        return value;
    }

    // ---- the analysis wavelength ----

    // The coordinates tool a person sees on the Analyze Solution graph: a new experiment has one,
    // and each new run gets a copy of the tools of the run before it, on its own curve.
    static SpecCoordinatesTool *CoordinatesTool() {
        const auto tools = SolutionGraph()->GetTools();
        SpecCoordinatesTool *first = nullptr;
        for (ZGraphTool *tool : tools)
            if (auto *coordinates = dynamic_cast<SpecCoordinatesTool *>(tool); coordinates && !coordinates->IsMonitorTool()) {
                if (coordinates->GetReadoutBox() && coordinates->GetReadoutBox()->isVisible())
                    return coordinates;
                first = first ? first : coordinates;
            }
        return first;
    }
    // Types the wavelength into the tool's "Enter Wavelength" editor as a person does: a click on
    // the editor, the digits, Enter. The cursor moves onto the curve.
    void TypeWavelength(const QString &text) {
        SpecCoordinatesTool *tool = CoordinatesTool();
        ASSERT_NE(tool, nullptr);
        SpecCoordinatesToolWavelengthLineRenderer *editor = tool->GetWavelengthEditor();
        ASSERT_NE(editor, nullptr);
        SpectrometerView *view = SolutionView();
        // The editor shows while the tool has the focus: a click on its read-out box first.
        if (!editor->GetEditor()->isVisible()) {
            ClickGraphicsItem(view, tool->GetReadoutBox());
            ASSERT_TRUE(WaitFor([&] { return editor->GetEditor()->isVisible(); }));
        }
        ClickGraphicsItem(view, editor->GetEditor());
        ASSERT_TRUE(WaitFor([&] { return editor->HasFocus(); }));
        QTest::keyClick(view->viewport(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(view->viewport(), text);
        QTest::keyClick(view->viewport(), Qt::Key_Return);
    }
    // The accept check mark beside the editor, the answer to the question it may raise (the
    // overwrite question of a run that analysis runs use) given with that button of the dialog
    // ("okButton", "cancelButton"), or none when no question must come. Whether one came.
    bool ClickAcceptWavelength(const char *answer = nullptr) {
        SpecCoordinatesTool *tool = CoordinatesTool();
        EXPECT_NE(tool, nullptr);
        if (!tool)
            return false;
        ZVisualControlElement *accept = tool->GetWavelengthEditor()->GetAcceptButton();
        EXPECT_TRUE(accept && accept->isVisible());
        if (!accept || !accept->isVisible())
            return false;
        const int before = mQuestions.size();
        ModalScript script({AnswerDialog(answer ? answer : "cancelButton")});
        ClickGraphicsItem(SolutionView(), accept);
        if (answer) {
            EXPECT_TRUE(WaitFor([&] { return script.Done(); }));
            WindowManagerFocus();
        }
        return mQuestions.size() > before;
    }
    // A step that answers the next QML dialog with the button of that object name, noting its
    // message in mQuestions.
    ModalScript::Step AnswerDialog(const char *button) {
        return [this, button] {
            auto *box = OpenDialog<ZAppDialog>();
            if (!box)
                return false;
            mQuestions << DialogPanel(box)->property("message").toString();
            return ClickItem(box, button);
        };
    }
    // The smoothing tool's lock button, answering the question it may raise with that button.
    void ClickSmoothingLock(const char *answer = nullptr) {
        const int before = mQuestions.size();
        ModalScript script({AnswerDialog(answer ? answer : "cancelButton")});
        Click(SolutionTools()->GetSGSmoothingTool()->GetLockButton());
        if (answer) {
            EXPECT_TRUE(WaitFor([&] { return script.Done(); }));
            WindowManagerFocus();
        }
        EXPECT_EQ(mQuestions.size(), before + (answer ? 1 : 0));
    }

    // ---- the road's end state ----
    // A Python check run, its output shown; its last line ("ok" or what is wrong).
    QByteArray Python(const QString &script, const QStringList &arguments) {
        QByteArray out;
        EXPECT_TRUE(RunPython(script, &out, arguments)) << out.constData();
        std::printf("%s", out.constData());
        const QList<QByteArray> lines = out.trimmed().split('\n');
        return lines.isEmpty() ? QByteArray() : lines.last();
    }
    QByteArray Python(const char *script, const QStringList &arguments) {
        return Python(QString::fromLatin1(script), arguments);
    }
    // The menu of the "Active Solution" button as it shows: its entries' texts and states, and a
    // click on the enabled entry of that text (none when empty or not there: the menu closes).
    static QList<QPair<QString, bool>> ChooseSolution(const QString &name) {
        QList<QPair<QString, bool>> entries;
        SpectrometerRunItemPickerTool *picker = DisplayTools()->GetRunPicker();
        EXPECT_TRUE(picker && picker->isVisible());
        if (!picker)
            return entries;
        ModalScript script({[&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible())
                return false;
            QAction *chosen = nullptr;
            for (QAction *action : menu->actions()) {
                if (action->isSeparator())
                    continue;
                entries << qMakePair(action->text(), action->isEnabled());
                if (action->text() == name && action->isEnabled())
                    chosen = action;
            }
            if (chosen)
                QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(chosen).center());
            else
                menu->close();
            return true;
        }});
        Click(picker->GetButton());
        EXPECT_TRUE(WaitFor([&] { return script.Done(); }));
        return entries;
    }

    // Where the concentration and time roads start, reached the short way: the program started,
    // the spectrometer connected, "Analyze Solution" shown, "Calibrate Dark" and "Calibrate
    // Reference" clicked on the display tool bar with the blank in, the sample put in, a solution
    // recorded for `spectra` spectra and its analysis wavelength typed into the coordinates tool
    // and accepted. The run's number; 0 when a step failed (the failure is reported).
    unsigned ReachRecordedSolution(const QString &wavelength = QStringLiteral("520"), int spectra = 6) {
        Start();
        if (!WaitForConnection()) {
            ADD_FAILURE() << "the spectrometer did not connect";
            return 0;
        }
        ClickPage(1);
        InsertSample(false);
        CalibrateOnToolBar(false);
        CalibrateOnToolBar(true);
        if (!Control()->GetCalibrationFlag(2)) {
            ADD_FAILURE() << "the calibration failed";
            return 0;
        }
        InsertSample(true);
        const unsigned run = RecordSolution(spectra);
        ZDataSet *absorbance = AbsorbanceSet(run);
        if (!absorbance || !WaitFor([&] { return IsCurveComplete(absorbance); })) {
            ADD_FAILURE() << "the solution's curve did not draw";
            return 0;
        }
        TypeWavelength(wavelength);
        ClickAcceptWavelength();
        if (!WaitFor([&] { return RunParameter(run, Controller::WavelengthStr).toString() == wavelength; })) {
            ADD_FAILURE() << "the analysis wavelength was not set";
            return 0;
        }
        return run;
    }

    // ---- the Concentration page ----

    // The sample at `strength` times the solution's absorbance: a standard of proportional
    // concentration. Waits for a few spectra of it, as a person waits for the reading to settle.
    // `unknown`: the value is to be kept in the unknowns table, whose measurement shows it.
    void SetStrength(double strength, bool unknown = false) {
        const double previous = mStrength;
        mStrength = strength;
        const double shown = LiveAbsorbance(unknown);
        mBus->Change(0, [strength](SpectrometerSimulator::Device &d) {
            d.optics.sample = [strength](double nm) { return std::pow(10.0, -strength * SampleAbsorbance(nm)); };
            d.optics.sampleIn = true;
        });
        if (!IsRecording())
            return;
        const int before = Reads();
        ASSERT_TRUE(WaitFor([&] { return Reads() >= before + 4; }));
        // The reading has settled when the live value has gone most of the way to the new
        // strength's (the absorbance is proportional to it): on a busy machine the spectra read
        // reach the value a while later.
        if (std::isnan(shown) || previous <= 0)
            return;
        const double target = shown * strength / previous;
        ASSERT_TRUE(WaitFor([&] { return std::abs(LiveAbsorbance(unknown) - target) < 0.4 * std::abs(target - shown); }))
            << "live " << LiveAbsorbance(unknown) << " from " << shown << " towards " << target;
    }
    // The concentration run's live reading at the wavelength (of the unknowns' measurement when
    // `unknown`: its value follows the device's a step later); NaN without one.
    static double LiveAbsorbance(bool unknown = false) {
        ZDataSet *set = RunSet(unknown ? Controller::UnknownAbsorbance : Controller::WavelengthAbsorbance,
                               Control()->GetCurrentRunNumber());
        ZDataValue value;
        if (!IsRecording() || !set || set->GetCurrentPreviewDataValue(value) != ZData::DataError::NoError ||
            value.IsEmpty())
            return std::nan("");
        return value.GetNumber();
    }

    // Keeps the value shown for a standard as a person does while the Concentration page records:
    // a click on the row's value cell, then on the keep button that appears beside it.
    static void KeepStandard(int row) { KeepValue(false, row); }
    // The same for an unknown, in the "Determine Unknown Concentration" table.
    static void KeepUnknown(int row) { KeepValue(true, row); }
    // `added`: the row had no value, and the kept ones grow by one (else the row's is replaced).
    static void KeepValue(bool unknown, int row, bool added = true) {
        SpectrometerView *view = TabPage(2)->GetView();
        // A person keeps a value once one shows: the run's live reading at the wavelength.
        const unsigned live = Control()->GetCurrentRunNumber();
        ASSERT_TRUE(WaitFor([live] {
            ZDataSet *set = RunSet(Controller::WavelengthAbsorbance, live);
            ZDataValue value;
            return set && set->GetCurrentPreviewDataValue(value) == ZData::DataError::NoError && !value.IsEmpty();
        })) << "a live value to keep";
        SpectrometerTable *table = unknown ? view->GetUnknownsTable() : view->GetStandardsTable();
        ASSERT_NE(table, nullptr);
        QRectF cell;
        ASSERT_TRUE(table->GetCellRect(row, cell));
        const QPointF centre = table->parentItem() ? table->parentItem()->mapToScene(cell.center()) : cell.center();
        ClickScenePoint(view, centre);
        SpectrometerTableKeepWidget *keep = view->GetTableButtons()->GetKeepButton();
        ASSERT_TRUE(WaitFor([&] { return keep->isVisible() && !keep->IsHidden(); }));
        const unsigned run = Control()->GetCurrentRunNumber();
        const auto kept = [run, unknown] {
            ZDataSet *set = RunSet(unknown ? Controller::UnknownAbsorbance : Controller::WavelengthAbsorbance, run);
            return set ? set->GetNonPreviewDataSize() : 0u;
        };
        const unsigned before = kept();
        ClickGraphicsItem(view, keep, keep->GetIconRect().center());
        if (added) {
            ASSERT_TRUE(WaitFor([&] { return kept() > before; })) << "the value was kept";
        }
    }

    // A click on an unknown's value on the Concentration page, then on "Remove Unknown Row" beside it.
    static void RemoveUnknownRow(int row) {
        SpectrometerView *view = TabPage(2)->GetView();
        SpectrometerTable *unknowns = view->GetUnknownsTable();
        const int rows = unknowns->GetUnknownRowCount();
        QRectF cell;
        ASSERT_TRUE(unknowns->GetCellRect(row, cell));
        ClickScenePoint(view, unknowns->parentItem() ? unknowns->parentItem()->mapToScene(cell.center()) : cell.center());
        SpectrometerTableRemoveUnknown *remove = view->GetTableButtons()->GetRemoveButton();
        ASSERT_TRUE(WaitFor([&] { return remove->isVisible() && !remove->IsHidden(); }));
        ClickGraphicsItem(view, remove, remove->GetIconRect().center());
        ASSERT_TRUE(WaitFor([&] { return unknowns->GetUnknownRowCount() == rows - 1; }));
    }

    // The entries of the "Active Solution" menu as it shows (text and whether enabled), read from
    // inside the menu, which then closes without a choice.
    QList<QPair<QString, bool>> RunPickerEntries() {
        QList<QPair<QString, bool>> entries;
        SpectrometerRunItemPickerTool *picker = DisplayTools()->GetRunPicker();
        EXPECT_TRUE(picker && picker->isVisible() && picker->isEnabled());
        if (!picker || !picker->isEnabled())
            return entries;
        ModalScript script({[&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible())
                return false;
            for (QAction *action : menu->actions())
                if (!action->isSeparator())
                    entries << qMakePair(action->text(), action->isEnabled());
            menu->close();
            return true;
        }});
        Click(picker->GetButton());
        EXPECT_TRUE(WaitFor([&] { return script.Done(); }));
        return entries;
    }

    // ---- documents ----

    // An entry of the document menu, clicked in the menu that the document button opens.
    void DocumentMenu(int index, const QString &path) {
        mChosenFile = path;
        QAction *action = Window()->GetMainTools()->GetDocumentActions().value(index);
        ASSERT_NE(action, nullptr);
        ModalScript script({[action] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible())
                return false;
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
            return true;
        }});
        Click(Window()->GetMainTools()->GetDocumentButton());
        ASSERT_TRUE(WaitFor([&] { return script.Done(); }));
    }
    void Save(const QString &path) { DocumentMenu(2, path); }
    // Opens and waits until the saved page is back (the window restores it on a timer).
    void Open(const QString &path) {
        DocumentMenu(1, path);
        ASSERT_TRUE(WaitFor([&] { return Window()->windowFilePath() == path && !App()->IsOpeningDocument(); }));
        ASSERT_TRUE(WaitFor([] { return !Window()->IsPageRestorePending(); }));
    }

    // ---- what Python reads ----

    // A screenshot of the main window from the X server once the graph has drawn, and the
    // Analyze Solution graph's geometry in it.
    GraphGeometry Screenshot(const QString &name, SpectrometerLineGraph *graph = nullptr, bool nameIsPath = false) {
        if (!graph)
            graph = SolutionGraph();
        MainWindow *window = Window();
        auto *view = qobject_cast<QGraphicsView *>(graph->scene()->views().value(0));
        // The curves render in chunks after each change, and a repaint of what moved waits in the
        // event queue: the window could still show the graph before a change while the axes
        // already give the new geometry. So once every curve is drawn the view is painted at
        // once, and the graph must be the same after the grab, or it is grabbed again. A
        // recording moves the axes with its points: its graph is grabbed once drawn, for the eye.
        // Its live spectrum is drawn again at each read, complete only between two passes; on a
        // busy machine a pass may end and the next begin in one turn of events, so each curve
        // counts as drawn once it has drawn a pass to its end since the wait began.
        const bool recording = IsRecording();
        const QHash<const void *, quint64> passes = PassesDrawn(graph);
        QImage image;
        GraphGeometry geometry;
        QString change;
        const bool settled = WaitFor([&] {
            if (!IsDrawn(graph, recording ? &passes : nullptr)) {
                change = QStringLiteral("a curve not drawn:");
                for (QGraphicsItem *item : graph->scene()->items())
                    if (auto *curve = dynamic_cast<ZTwoDimensionDataRender *>(item);
                        curve && curve->GetShowRenderer() && curve->isVisible() && !curve->IsDrawingComplete()) {
                        ZData::IDataBundle2D *bundle = curve->GetDataBundle();
                        change += QStringLiteral(" [%1 points, collecting %2, next %3, timer %4]")
                                      .arg(bundle ? bundle->GetAlignedDataSize() : 0)
                                      .arg(bundle && bundle->IsActivelyCollectingData())
                                      .arg(curve->GetNextIndex())
                                      .arg(curve->IsRedrawTimerRunning());
                    }
                return false;
            }
            geometry = Geometry(graph);
            if (view)
                view->viewport()->repaint();
            image = window->screen()->grabWindow(window->winId()).toImage();
            if (recording)
                return true;
            QApplication::processEvents();
            change = QStringLiteral("across the grab: drawn %1, the geometry %2 from %3")
                         .arg(IsDrawn(graph)).arg(Geometry(graph).Json(), geometry.Json());
            return IsDrawn(graph) && Geometry(graph) == geometry;
        });
        EXPECT_TRUE(settled) << qPrintable(name) << ": the graph kept changing, last " << qPrintable(change);
        const QString path = nameIsPath ? name : PrismTest::ScreenshotPath(name);
        EXPECT_TRUE(image.save(path));
        mLastScreenshot = path;
        return geometry;
    }
    // Every shown curve of the graph has drawn all its points; with `since`, each curve either has
    // or has drawn a pass to its end after the count `since` holds for it.
    static bool IsDrawn(SpectrometerLineGraph *graph, const QHash<const void *, quint64> *since = nullptr) {
        const QList<QGraphicsItem *> items = graph->scene()->items();
        for (QGraphicsItem *item : items) {
            auto *curve = dynamic_cast<ZTwoDimensionDataRender *>(item);
            if (curve && curve->GetShowRenderer() && curve->isVisible() && !curve->IsDrawingComplete() &&
                !(since && curve->GetPassesDrawn() > since->value(curve, 0)))
                return false;
        }
        return true;
    }
    static QHash<const void *, quint64> PassesDrawn(SpectrometerLineGraph *graph) {
        QHash<const void *, quint64> passes;
        for (QGraphicsItem *item : graph->scene()->items())
            if (auto *curve = dynamic_cast<ZTwoDimensionDataRender *>(item))
                passes.insert(curve, curve->GetPassesDrawn());
        return passes;
    }
    static GraphGeometry Geometry(SpectrometerLineGraph *graph) {
        MainWindow *window = Window();
        auto *view = qobject_cast<QGraphicsView *>(graph->scene()->views().value(0));
        ZDataArea *area = graph->GetPlotArea()->GetDataArea();
        const QRectF scene = area->mapRectToScene(area->rect());
        // The view scales the scene to fit it: the rectangle unrounded, as the painter maps it.
        const QRectF inView = view->viewportTransform().mapRect(scene);
        const QPoint origin = view->viewport()->mapTo(window, QPoint(0, 0));
        GraphGeometry g;
        g.dataArea = inView.translated(origin);
        g.xMin = graph->GetXAxis()->GetUnitMinimum();
        g.xMax = graph->GetXAxis()->GetUnitMaximum();
        g.yMin = graph->GetYAxis()->GetUnitMinimum();
        g.yMax = graph->GetYAxis()->GetUnitMaximum();
        return g;
    }
    // Every spectrum the simulator sent with what it saw, for numpy: the raw words and exposures,
    // with the reaction's time when each was taken (-1 without a reaction).
    QString WriteHistory(const QString &path) {
        const auto history = Device<QList<QByteArray>>([](const SpectrometerSimulator::Device &d) { return d.history; });
        const auto exposures =
            Device<QList<SpectrometerSimulator::Device::Exposure>>([](const SpectrometerSimulator::Device &d) { return d.exposures; });
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return QString();
        QStringList coefficients;
        for (double c : Coefficients)
            coefficients << QString::number(c, 'g', 17);
        file.write(QStringLiteral("{\"pixels\":3840,\"coefficients\":[%1],\"reads\":[").arg(coefficients.join(',')).toUtf8());
        for (int i = 0; i < history.size(); ++i) {
            const SpectrometerSimulator::Device::Exposure &e = exposures.value(i);
            file.write(QStringLiteral("%1{\"us\":%2,\"lit\":%3,\"litMs\":%4,\"sample\":%5,\"gui\":%6,\"reaction\":%7,\"raw\":\"")
                           .arg(i ? "," : "").arg(e.integrationUs).arg(e.lit ? "true" : "false").arg(e.litMs)
                           .arg(e.sampleIn ? "true" : "false").arg(e.guiThread ? "true" : "false")
                           .arg(e.reactionSeconds, 0, 'g', 17)
                           .toUtf8());
            file.write(history[i].toHex());
            file.write("\"}");
        }
        file.write("]}");
        return path;
    }
    // A data set's points as two little-endian double arrays, for numpy.
    static bool WritePoints(ZDataSet *set, const QString &path) {
        if (!set)
            return false;
        QByteArray xs, ys;
        ZData::IDataRead *read = set->GetDataRead();
        const unsigned n = set->GetDataSize();
        for (unsigned i = 0; i < n; ++i) {
            ZDataValue x, y;
            if (!read || read->GetIndependentValueAtIndex(i, x) != ZData::DataError::NoError ||
                read->GetDataAtIndex(i, y) != ZData::DataError::NoError)
                return false;
            const double a = x.GetNumber(), b = y.GetNumber();
            xs.append(reinterpret_cast<const char *>(&a), 8);
            ys.append(reinterpret_cast<const char *>(&b), 8);
        }
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(xs + ys) == xs.size() + ys.size();
    }

    QStringList mWarnings;
    QStringList mQuestions;
    QString mChosenFile;
    QString mLastScreenshot;
    int mSaveQuestions = 0;
    double mStrength = 0;  // the sample's strength SetStrength set last
};

} // namespace SolutionRoad
