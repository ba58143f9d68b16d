/*
 * Grabs the display tool bar into a picture for two tool masks and lets a Python script judge it.
 * For each mask the test lays out a fresh bar, saves its picture, and writes a JSON file with the
 * controls' rectangles, the frame colour and the names the mask should show. The script opens the
 * picture named there and prints either ok or its list of problems. Picture and rectangles must
 * describe the same layout, so nothing may resize the bar between the grab and the measuring.
 */
#include "app/shell/SpectrometerDisplayTools.h"

#include "app/shell/ReferenceSpectraTool.h"
#include "app/shell/SpectrometerRunItemPickerTool.h"

#include "app/pages/FakeRunServices.h"

#include "gui/foundation/ZToolButton.h"

#include "app/graph/SpectrumGraphTestSupport.h"
#include "base/PythonRunner.h"
#include "support/TestPaths.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLayout>

#include <gtest/gtest.h>

#include <iostream>

namespace {

// Reads the picture and the controls' rectangles: the shown controls stand left to right in the
// tool bar's order, each tool button's centre is painted, and every pixel outside the shown
// controls is the frame's colour, so hidden controls and spacers paint nothing.
const char *const CheckScript = R"(
import json, sys
from PIL import Image
info = json.load(open(sys.argv[1]))
image = Image.open(info['file']).convert('RGB')
frame = tuple(info['frame'])
problems = []
if image.size != (info['width'], info['height']):
    problems.append('size %s' % (image.size,))
order = ['record', 'picker', 'calibrateDark', 'calibrate', 'tool4', 'tool5', 'tool6', 'tool7', 'tool12',
         'tool8', 'tool9', 'tool13', 'tool10', 'tool14', 'reference', 'logo']
shown = [c for c in info['controls'] if c['shown']]
names = [c['name'] for c in sorted(shown, key=lambda c: c['x'])]
if names != [n for n in order if n in names]:
    problems.append('order %s' % names)
if sorted(names) != sorted(info['expected']):
    problems.append('shown %s, expected %s' % (sorted(names), sorted(info['expected'])))
for a, b in zip(sorted(shown, key=lambda c: c['x']), sorted(shown, key=lambda c: c['x'])[1:]):
    if a['x'] + a['w'] > b['x']:
        problems.append('%s overlaps %s' % (a['name'], b['name']))
for c in shown:
    if c['button']:
        centre = (c['x'] + c['w'] // 2, c['y'] + c['h'] // 2)
        if image.getpixel(centre) == frame:
            problems.append('%s: nothing painted at its centre %s' % (c['name'], centre))
inside = set()
for c in shown:
    for x in range(c['x'], c['x'] + c['w']):
        for y in range(c['y'], c['y'] + c['h']):
            inside.add((x, y))
stray = [(x, y) for x in range(image.size[0]) for y in range(image.size[1])
         if (x, y) not in inside and image.getpixel((x, y)) != frame]
if stray:
    problems.append('%d pixels outside the shown controls are painted, first %s' % (len(stray), stray[:3]))
print('\n'.join(problems) if problems else 'ok')
)";

}  // namespace

// The Time page's and the Analyze Light page's masks on a 1024 px tool bar.
TEST(DisplayToolsScreenshot, ShownControlsInOrder) {
    ASSERT_TRUE(LoadProgramStrings());
    TestShellServices services;
    // The script rejects a shown button whose centre has the frame's colour, so this action
    // carries an icon. Declared outside the loop, it outlives the bars that are given its address.
    QAction record;
    record.setIcon(QIcon(QStringLiteral(":/Resources/Images/AppRecord.ico")));
    const QColor frameColour(0x43, 0x85, 0xBA);
    // 29175 has bits 0 to 2, 4 to 8 and 12 to 14 set, so the picker and tools 4 to 8 and 12 to 14
    // are expected. 2933 has bits 0, 2, 4 to 6, 8, 9 and 11, which gives the reference tool and
    // tools 4, 5, 6, 8 and 9. Neither has bit 3, so both calibrate buttons must be hidden.
    for (int mask : {29175, 2933}) {
        SCOPED_TRACE(mask);
        SpectrometerDisplayTools bar(&record, nullptr);
        QPalette palette = bar.palette();
        // This colour reaches the script as [67, 133, 186] and is compared exactly, so a gradient
        // or border on the bar would count as stray paint.
        palette.setColor(QPalette::Window, frameColour);
        bar.setPalette(palette);
        bar.SetVisibleTools(mask);
        bar.resize(1024, bar.sizeHint().height());
        // isVisible() is true only when the ancestors are shown too, so the bar is shown before
        // its controls are asked. Activating the layout and running pending events settles the
        // geometry first.
        bar.show();
        bar.layout()->activate();
        QApplication::processEvents();
        const QString file = PrismTest::ScreenshotPath(QStringLiteral("display-toolbar-%1.png").arg(mask));
        // grab() works in device pixels while the JSON file carries logical sizes, so the script's
        // size check needs a device pixel ratio of 1.
        ASSERT_TRUE(bar.grab().save(file));

        QJsonArray controls;
        auto add = [&](const char *name, QWidget *widget, bool button) {
            // mapTo() gives the position in the bar's coordinates even for a control nested in
            // another widget, as long as the bar is its ancestor.
            const QRect r(widget->mapTo(&bar, QPoint(0, 0)), widget->size());
            controls.append(QJsonObject{{QStringLiteral("name"), QLatin1String(name)},
                                        {QStringLiteral("shown"), widget->isVisible()},
                                        {QStringLiteral("button"), button},
                                        {QStringLiteral("x"), r.x()},
                                        {QStringLiteral("y"), r.y()},
                                        {QStringLiteral("w"), r.width()},
                                        {QStringLiteral("h"), r.height()}});
            std::cout << name << (widget->isVisible() ? " shown " : " hidden ") << r.x() << "," << r.y() << " "
                      << r.width() << "x" << r.height() << "\n";
        };
        add("record", bar.GetRecordButton(), true);
        // Passing false skips the check for a painted centre, here and for the reference tool and
        // the logo.
        add("picker", bar.GetRunPicker(), false);
        add("calibrateDark", bar.GetCalibrateDarkButton(), true);
        add("calibrate", bar.GetCalibrateButton(), true);
        // The numbers serve both as DisplayToolsType values and as bit positions in the mask.
        // Their order here is free, since the script sorts the controls by x.
        for (int tool : {4, 5, 6, 7, 8, 9, 10, 12, 13, 14}) {
            const QByteArray name = "tool" + QByteArray::number(tool);
            add(name.constData(), bar.GetToolButton(SpectrometerTypes::DisplayToolsType(tool)), true);
        }
        add("reference", bar.GetReferenceSpectraTool(), false);
        add("logo", bar.GetLogo(), false);

        QJsonArray expected{QStringLiteral("record"), QStringLiteral("logo")};
        const std::pair<int, const char *> bits[] = {{1, "picker"}, {3, "calibrateDark"}, {3, "calibrate"},
                                                      {11, "reference"}};
        for (auto [bit, name] : bits) {
            // The shift binds tighter than the &: for 2933 and bit 11, 2933 >> 11 is 1, so the
            // reference tool is expected.
            if (mask >> bit & 1)
                expected.append(QLatin1String(name));
        }
        for (int tool : {4, 5, 6, 7, 8, 9, 10, 12, 13, 14}) {
            if (mask >> tool & 1)
                expected.append(QStringLiteral("tool%1").arg(tool));
        }
        const QJsonObject info{{QStringLiteral("file"), file},
                               {QStringLiteral("width"), bar.width()},
                               {QStringLiteral("height"), bar.height()},
                               {QStringLiteral("frame"), QJsonArray{frameColour.red(), frameColour.green(), frameColour.blue()}},
                               {QStringLiteral("controls"), controls},
                               {QStringLiteral("expected"), expected}};
        const QString infoFile = file + QStringLiteral(".json");
        QFile out(infoFile);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(info).toJson());
        // Closing flushes the buffered JSON before the script opens the file by name.
        out.close();

        QByteArray result;
        ASSERT_TRUE(RunPython(QString::fromUtf8(CheckScript), &result, {infoFile})) << result.constData();
        EXPECT_EQ(result.trimmed(), QByteArray("ok")) << result.constData();
    }
}
