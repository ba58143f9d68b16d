// What a coordinates tool shows and keeps: its read-out texts on the four pages against Python's
// number formatting, the accept button of the Analyze Solution page, pending wavelengths and their
// retries, and the "CoordinatesTool" element as Python's xml.etree reads it and as hostile
// documents open.
#include "app/graphtools/CoordinatesToolFixture.h"

#include "app/graph/SpectrometerTwoDimensionDataRender.h"

#include "gui/foundation/ZTextElement.h"
#include "gui/graphtools/ZAttachableAnnotation.h"
#include "gui/graphtools/ZVisualControlElement.h"

#include "base/locale/ZResourceManager.h"

#include "base/MessageCapture.h"

#include <QDomDocument>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

using namespace CoordinatesToolTesting;

namespace {

class SpecCoordinatesToolReadoutTest : public CoordinatesToolFixture {
protected:
    static QString Unit(ZLinearAxis *axis) { return axis ? axis->GetAxisUnitOfMeasureString() : QString(); }
    // The element a tool writes into a "PlotArea" element, as text.
    static QString Saved(SpecCoordinatesTool *tool) {
        QDomDocument document;
        QDomElement plotArea = document.createElement(QStringLiteral("PlotArea"));
        document.appendChild(plotArea);
        tool->SaveAttributes(plotArea);
        return document.toString();
    }
};

} // namespace

// Attached tools on each page, compact and expanded, a free uninitialised tool and a monitor tool:
// the numbers are Python's '%.1f' of the wavelength on the light and solution pages, '%.3f'
// elsewhere and '%.3f' of the value, set in the read-out formats.
TEST_F(SpecCoordinatesToolReadoutTest, TextsOnTheFourPages) {
    const QVector<double> x{412.34567, 500.04999, 650.55, 701.26};
    const QVector<double> y{0.12345, 1.23456789, 2.0005, 3.99951};
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import json
x = [412.34567, 500.04999, 650.55, 701.26]; y = [0.12345, 1.23456789, 2.0005, 3.99951]
print(json.dumps({'x1': ['%.1f' % v for v in x], 'x3': ['%.3f' % v for v in x], 'y': ['%.3f' % v for v in y]}))
)"),
                          &out))
        << out.constData();
    const QJsonObject python = QJsonDocument::fromJson(out).object();
    const QString symbols[] = {QStringLiteral("λ"), QStringLiteral("λ"), QStringLiteral("C"), QStringLiteral("t")};
    for (int page = 0; page < 4; ++page) {
        SCOPED_TRACE(testing::Message() << "page " << page);
        ZTwoDimensionDataRender *curve = MakeGraph(page, page == 0 ? 3 : 0, x, y);
        ASSERT_NE(curve, nullptr);
        const QString xUnit = Unit(mGraph->GetXAxis());
        EXPECT_EQ(xUnit, QStringLiteral("°C")) << "the x axis shows the x measurement";
        for (int index = 0; index < x.size(); ++index) {
            SCOPED_TRACE(testing::Message() << "point " << index);
            const QString xs = python.value(page < 2 ? "x1" : "x3").toArray().at(index).toString();
            const QString ys = python.value("y").toArray().at(index).toString();
            CountingTool *tool = MakeTool(0, false);
            ASSERT_TRUE(tool->SetWavelength(ExperimentUID(), mRun.GetDataSetID(), false, QString(), x[index]));
            ASSERT_EQ(tool->GetDataIndex(), index);
            const QString yUnit = tool->GetDependentUnitLabel();
            const QString yUnitPlain = Unit(mGraph->GetYAxis());
            EXPECT_EQ(yUnit, yUnitPlain) << "no quick calculation chosen";
            // Compact: the editor's text is the placed point's own wavelength after any refresh.
            tool->RefreshReadout();
            tool->GetWavelengthEditor()->SetEditorText(xs, true);
            tool->RefreshReadout();
            EXPECT_EQ(tool->GetReadoutLines(),
                      QStringList{QStringLiteral("%1 %2, %3 %4").arg(xs, xUnit, ys, yUnit)});
            // Expanded: a wavelength page lays out its first line with the editor.
            tool->SlotToggleExpandedFormat();
            ASSERT_TRUE(tool->IsExpanded());
            const QString symbol = tool->GetDependentSymbol(0);
            EXPECT_FALSE(symbol.isEmpty());
            const QStringList lines = tool->GetReadoutLines();
            ASSERT_EQ(lines.size(), 2) << lines.join('|').toStdString();
            if (page < 2)
                EXPECT_EQ(lines[0], symbols[page] + QLatin1Char(':'));
            else
                EXPECT_EQ(lines[0], QStringLiteral("%1: %2 %3").arg(symbols[page], xs, xUnit));
            EXPECT_EQ(lines[1], QStringLiteral("%1: %2 %3").arg(symbol, ys, yUnit));
            EXPECT_EQ(tool->GetWavelengthEditor()->IsActive(), page < 2);
            delete tool;
        }
        // A free tool that was never placed shows "---" for its values; where no editor takes a
        // typed value, a last line says how to place it.
        CountingTool *fresh = MakeTool(0, true);
        const QStringList lines = fresh->GetReadoutLines();
        ASSERT_EQ(lines.size(), page < 2 ? 2 : 3) << lines.join('|').toStdString();
        if (page >= 2)
            EXPECT_EQ(lines[2], ZResourceManager::sInstance.LoadStringResource(11283));
        EXPECT_EQ(lines[0], page < 2 ? symbols[page] + QLatin1Char(':')
                                     : QStringLiteral("%1: %2 %3").arg(symbols[page], fresh->GetWavelengthEditor()->GetEditorText(), xUnit));
        EXPECT_TRUE(lines[1].endsWith(QStringLiteral(": --- ") + Unit(mGraph->GetYAxis()))) << lines[1].toStdString();
        delete fresh;
        // A monitor tool sits on the newest point whatever wavelength is asked.
        CountingTool *monitor = MakeTool(0, true);
        monitor->MakeMonitorTool();
        monitor->SetMonitorToolVisible(true);
        ASSERT_TRUE(monitor->SetWavelength(ExperimentUID(), mRun.GetDataSetID(), false, QString(), x[0]));
        EXPECT_EQ(monitor->GetDataIndex(), x.size() - 1);
        const QString last = python.value(page < 2 ? "x1" : "x3").toArray().last().toString();
        const QStringList monitorLines = monitor->GetReadoutLines();
        ASSERT_EQ(monitorLines.size(), 2);
        EXPECT_EQ(monitorLines[0], QStringLiteral("%1: %2 %3").arg(symbols[page], last, xUnit));
        EXPECT_TRUE(monitorLines[1].contains(python.value("y").toArray().last().toString()));
        EXPECT_FALSE(monitor->GetCursorBox()->isVisible());
        EXPECT_TRUE(monitor->GetReadoutBox()->isVisible());
        EXPECT_EQ(monitor->GetRightArrow(), nullptr);
        delete monitor;
    }
}

// On the Analyze Solution page the accept button shows once the cursor is placed; clicking it
// emits the editor's text with the curve, keeps it as the saved text and hides the button.
TEST_F(SpecCoordinatesToolReadoutTest, AcceptButtonOnTheSolutionPage) {
    ZTwoDimensionDataRender *curve = MakeGraph(1, 0, {400, 500, 600}, {0.1, 0.2, 0.3});
    ASSERT_NE(curve, nullptr);
    qRegisterMetaType<SpectrometerTwoDimensionDataRender *>();
    CountingTool *tool = MakeTool();
    QSignalSpy changed(tool, &SpecCoordinatesTool::SignalWavelengthChanged);
    QSignalSpy specified(tool, &SpecCoordinatesTool::SignalWavelengthSpecified);
    ASSERT_TRUE(tool->SetWavelength(ExperimentUID(), mRun.GetDataSetID(), false, QStringLiteral("552.3"), 552.3));
    tool->UpdateAcceptButton(true);
    ZVisualControlElement *accept = tool->GetWavelengthEditor()->GetAcceptButton();
    ASSERT_NE(accept, nullptr);
    ASSERT_TRUE(accept->isVisible());
    tool->GetAnnotation()->SetAnchorPosition(QPointF(40, 150));
    tool->RefreshReadout();
    const QPoint at = View(accept->mapToScene(accept->rect().center()));
    ASSERT_TRUE(mView->viewport()->rect().contains(at));
    QTest::mouseClick(mView->viewport(), Qt::LeftButton, {}, at);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(specified.count(), 0);
    EXPECT_EQ(changed.at(0).at(0).toString(), QStringLiteral("552.3"));
    EXPECT_EQ(changed.at(0).at(1).value<SpectrometerTwoDimensionDataRender *>(),
              dynamic_cast<SpectrometerTwoDimensionDataRender *>(curve));
    EXPECT_EQ(tool->GetSavedIndependentText(), QStringLiteral("552.3"));
    EXPECT_FALSE(accept->isVisible());
    EXPECT_NE(Saved(tool).indexOf(QStringLiteral("SavedIndependentText=\"552.3\"")), -1);
    delete tool;
}

// A wavelength asked for a run without curve stays pending and its retries start; once the curve
// is there a retry places it. Retries for a run that no longer exists stop.
TEST_F(SpecCoordinatesToolReadoutTest, PendingWavelengthRetries) {
    MakeGraph(0, 3, {400, 500, 600}, {0.1, 0.2, 0.3});
    CountingTool *tool = MakeTool();
    const ExperimentUID unknown = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    EXPECT_FALSE(tool->SetWavelength(ExperimentUID(), unknown, false, QString(), 480));
    EXPECT_TRUE(tool->IsWavelengthPending());
    EXPECT_EQ(tool->GetWavelengthEditor()->GetEditorText(), QStringLiteral("480.0"));
    EXPECT_FALSE(tool->ApplyPendingWavelength(unknown));
    EXPECT_TRUE(tool->IsRetryTimerRunning());
    // The run does not exist: the first retry ends the retries.
    EXPECT_TRUE(ProcessEventsUntil([&] { return !tool->IsRetryTimerRunning(); }));
    // Past the time a further retry would have come.
    ASSERT_TRUE(ProcessEventsPastTimersDueIn(2 * SpecCoordinatesTool::kRetryMilliseconds));
    EXPECT_FALSE(tool->IsRetryTimerRunning());

    // The graph's run: pending while its curve is hidden, placed by a retry once it shows.
    ZTwoDimensionDataRender *curve = mGraph->GetPlotArea()->GetRendererForDataToken(
        mGraph->GetPlotArea()->GetRenderSetAt(0)->GetCurrentRenderers().value(0)->GetDataTokenForDisplayedDataSource());
    ASSERT_NE(curve, nullptr);
    curve->setVisible(false);
    EXPECT_FALSE(tool->SetWavelength(ExperimentUID(), mRun.GetDataSetID(), false, QString(), 480));
    EXPECT_FALSE(tool->ApplyPendingWavelength(mRun.GetDataSetID()));
    ASSERT_TRUE(tool->IsRetryTimerRunning());
    // A retry finds no curve and starts the next: its timer has more time left than a moment before.
    const QList<int> ids = RegisteredTimerIds(tool, SpecCoordinatesTool::kRetryMilliseconds);
    ASSERT_EQ(ids.size(), 1);
    int left = RemainingTimerMs(tool, ids.first());
    EXPECT_TRUE(ProcessEventsUntil([&] {
        const QList<int> now = RegisteredTimerIds(tool, SpecCoordinatesTool::kRetryMilliseconds);
        const int remaining = now.isEmpty() ? -1 : RemainingTimerMs(tool, now.first());
        const bool again = remaining < 0 || remaining > left;
        left = remaining;
        return again;
    }));
    EXPECT_TRUE(tool->IsRetryTimerRunning()) << "still no curve: retrying";
    curve->setVisible(true);
    EXPECT_TRUE(ProcessEventsUntil([&] { return tool->IsAssociatedWithData(); }));
    EXPECT_EQ(tool->GetDataIndex(), 1);
    EXPECT_FALSE(tool->IsWavelengthPending());
    EXPECT_FALSE(tool->IsRetryTimerRunning());
    delete tool;
}

// A tool never placed writes none of the three position attributes; a placed one writes them and
// opens again where its cursor was, also when its typed wavelength lies beside that point; hostile elements open to a defined tool and a snap distance no mouse
// can use keeps the current one.
TEST_F(SpecCoordinatesToolReadoutTest, DocumentElement) {
    MakeGraph(0, 3, {400, 500, 600}, {0.1, 0.2, 0.3});
    CountingTool *fresh = MakeTool();
    CountingTool *placed = MakeTool(1);
    ASSERT_TRUE(placed->SetWavelength(ExperimentUID(), mRun.GetDataSetID(), false, QString(), 510));
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral(R"(
import sys, json, xml.etree.ElementTree as ET
out = []
for text in sys.argv[1:]:
    tools = ET.fromstring(text).findall('CoordinatesTool')
    assert len(tools) == 1, text
    out.append(tools[0].attrib)
print(json.dumps(out))
)"),
                          &out, {Saved(fresh), Saved(placed)}))
        << out.constData();
    const QJsonArray elements = QJsonDocument::fromJson(out).array();
    ASSERT_EQ(elements.size(), 2);
    const QJsonObject never = elements[0].toObject(), was = elements[1].toObject();
    for (const char *name : {"SavedIndependentText", "TargetXValue", "TargetYValue"})
        EXPECT_FALSE(never.contains(QLatin1String(name))) << name;
    EXPECT_EQ(never.value("IsUninitialized").toString(), QStringLiteral("TRUE"));
    EXPECT_EQ(never.value("ActsAsMonitorTool").toString(), QStringLiteral("FALSE"));
    EXPECT_FALSE(never.contains("MonitorToolVisible"));
    EXPECT_EQ(never.value("SnapToPixelDistance").toString(), QStringLiteral("10"));
    EXPECT_EQ(was.value("IsUninitialized").toString(), QStringLiteral("FALSE"));
    EXPECT_DOUBLE_EQ(was.value("TargetXValue").toString().toDouble(), 500.0);
    EXPECT_DOUBLE_EQ(was.value("TargetYValue").toString().toDouble(), 0.2);
    EXPECT_EQ(was.value("TokenAttachedToUnknownConcentration").toString(), QStringLiteral("FALSE"));

    // Round trip: a new tool opens the placed one's element at its point.
    {
        QDomDocument document;
        ASSERT_TRUE(document.setContent(Saved(placed)));
        QDomElement element = document.documentElement().firstChildElement(QStringLiteral("CoordinatesTool"));
        CountingTool *opened = MakeTool(2);
        opened->RestoreAttributes(element);
        EXPECT_FALSE(opened->IsUninitialized());
        EXPECT_EQ(opened->GetAnnotation()->GetBoxPositionInUnitSpaceCenter(), QPointF(500, 0.2));
        EXPECT_EQ(opened->GetWavelengthEditor()->GetEditorText(), QStringLiteral("500.0"));
        delete opened;
    }
    // A typed wavelength put the cursor on the nearest point: opened, the cursor stands on that
    // point again, not on the text, and the editor keeps the text.
    {
        QDomDocument document;
        ASSERT_TRUE(document.setContent(Saved(placed)));
        QDomElement element = document.documentElement().firstChildElement(QStringLiteral("CoordinatesTool"));
        element.removeAttribute(QStringLiteral("TargetXValue"));
        element.setAttribute(QStringLiteral("SavedIndependentText"), QStringLiteral("510"));
        CountingTool *opened = MakeTool(2);
        opened->RestoreAttributes(element);
        EXPECT_EQ(opened->GetAnnotation()->GetBoxPositionInUnitSpaceCenter(), QPointF(500, 0.2));
        EXPECT_EQ(opened->GetWavelengthEditor()->GetEditorText(), QStringLiteral("510"));
        EXPECT_NE(Saved(opened).indexOf(QStringLiteral("SavedIndependentText=\"510\"")), -1);
        delete opened;
    }

    struct Hostile {
        const char *what;
        QString attributes;
        int snap;
        bool monitor;
    } cases[] = {
        {"snap 0", QStringLiteral("SnapToPixelDistance=\"0\""), 10, false},
        {"snap -5", QStringLiteral("SnapToPixelDistance=\"-5\""), 10, false},
        {"snap 1e12", QStringLiteral("SnapToPixelDistance=\"1e12\""), 10, false},
        {"snap abc", QStringLiteral("SnapToPixelDistance=\"abc\""), 10, false},
        {"snap 250", QStringLiteral("SnapToPixelDistance=\"250\""), 250, false},
        {"target nan", QStringLiteral("IsUninitialized=\"FALSE\" TargetXValue=\"nan\" TargetYValue=\"1\""), 10, false},
        {"monitor without visibility", QStringLiteral("ActsAsMonitorTool=\"TRUE\""), 10, true},
        {"nothing", QString(), 10, false},
    };
    for (const Hostile &c : cases) {
        SCOPED_TRACE(c.what);
        QDomDocument document;
        ASSERT_TRUE(document.setContent(QStringLiteral("<PlotArea><CoordinatesTool %1/></PlotArea>").arg(c.attributes)));
        QDomElement element = document.documentElement().firstChildElement();
        CountingTool *tool = MakeTool(3);
        {
            MessageCapture quiet;
            tool->RestoreAttributes(element);
        }
        EXPECT_EQ(tool->GetSnapDistance(), c.snap);
        EXPECT_EQ(tool->IsMonitorTool(), c.monitor);
        EXPECT_FALSE(tool->IsMonitorToolShown());
        EXPECT_FALSE(tool->IsAssociatedWithData());
        const QPointF centre = tool->GetAnnotation()->GetBoxPositionInUnitSpaceCenter();
        EXPECT_TRUE(std::isfinite(centre.x()) && std::isfinite(centre.y()));
        // Defined enough to save again.
        EXPECT_NE(Saved(tool).indexOf(QStringLiteral("<CoordinatesTool")), -1);
        delete tool;
    }
    delete placed;
    delete fresh;
}

// With a second dependent axis the expanded read-out has three lines: the second axis's value at
// the tool's index ('%.3f' in Python) while the same run has a curve there, "---" while it has none.
TEST_F(SpecCoordinatesToolReadoutTest, TwoDependentAxes) {
    const QVector<double> x{400, 500, 600}, y{0.1, 0.2, 0.3}, y2{12.3456, 45.6784, 78.9012};
    ZTwoDimensionDataRender *curve = MakeGraph(0, 3, x, y);
    ASSERT_NE(curve, nullptr);
    const ZDataToken second = AddMeasurementOfRun(y2);
    mGraph->SetSecondAxisMeasurement(second.ToGeneralToken());
    mGraph->SetSecondAxisEnabled(true);
    ZLinearAxis *secondAxis = mGraph->GetSecondAxis();
    ASSERT_NE(secondAxis, nullptr);
    QCoreApplication::processEvents();
    ASSERT_EQ(secondAxis->GetDataToken().GetDataSourceID(), second.GetDataSourceID());

    CountingTool *tool = MakeTool(0, true);
    ASSERT_TRUE(tool->SetWavelength(ExperimentUID(), mRun.GetDataSetID(), false, QString(), 510));
    ASSERT_EQ(tool->GetDataIndex(), 1);
    QStringList lines = tool->GetReadoutLines();
    ASSERT_EQ(lines.size(), 3) << lines.join('|').toStdString();
    EXPECT_TRUE(lines[2].contains(QStringLiteral(": --- "))) << lines[2].toStdString();

    // The run's curve on the second axis.
    ASSERT_NE(AddCurve(second, secondAxis), nullptr);
    tool->RefreshReadout();
    lines = tool->GetReadoutLines();
    ASSERT_EQ(lines.size(), 3);
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral("print('%.3f' % 45.6784)"), &out));
    EXPECT_TRUE(lines[2].contains(QStringLiteral(": %1 ").arg(QString::fromUtf8(out.trimmed()))))
        << lines[2].toStdString();
    delete tool;

    // The Analyze Solution page with its transmittance axis on and no data yet: each line names its
    // own quantity, not absorbance twice.
    MakeGraph(1, 0, {}, {});
    mGraph->SetSecondAxisEnabled(true);
    ASSERT_NE(mGraph->GetSecondAxis(), nullptr);
    CountingTool *empty = MakeTool(0, true);
    lines = empty->GetReadoutLines();
    ASSERT_EQ(lines.size(), 3) << lines.join('|').toStdString();
    ZHWResourceInfo *names = ZHWResourceInfo::Instance();
    const QString a = names->GetLocalizedMeasurementSymbolName(QStringLiteral("A"));
    const QString t = names->GetLocalizedMeasurementSymbolName(QStringLiteral("Transmittance"));
    ASSERT_NE(a, t);
    EXPECT_TRUE(lines[1].startsWith(a + QStringLiteral(": --- "))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith(t + QStringLiteral(": --- "))) << lines[2].toStdString();
    delete empty;
}
