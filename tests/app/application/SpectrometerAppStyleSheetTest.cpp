// The look the application's own style sheet gives the display tool bar and the smoothing lock,
// read back from widgets named as the program names them, polished and painted under the sheet
// the application applies.
#include "app/shell/SpectrometerApp.h"

#include "gui/foundation/ZToolButton.h"

#include "base/locale/ZLocaleSettings.h"
#include "support/TestPaths.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

const QRgb kBar = qRgb(0x00, 0x55, 0x96);
const QRgb kPanel = qRgb(0x43, 0x85, 0xBA);
const QRgb kWhite = qRgb(0xFF, 0xFF, 0xFF);

// The application's sheet as it applies it in English, taken off again at the end.
struct AppliedSheet {
    AppliedSheet() {
        ZLocaleSettings::sLocaleSettingsInstance.Initialize(QStringLiteral("enu"), true);
        SpectrometerApp::Instance()->LoadStyleSheet();
    }
    ~AppliedSheet() { SpectrometerApp::Instance()->setStyleSheet(QString()); }
};

ZToolButton *Tool(QWidget *parent, const char *name, bool checkable, bool checked) {
    auto *button = new ZToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIconSize(QSize(36, 36));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setCheckable(checkable);
    button->setChecked(checked);
    return button;
}

QImage Grab(QWidget &widget) {
    widget.show();
    QApplication::processEvents();
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

} // namespace

// The display tool bar, under either of its names: the bar's blue, its tools flat on it and a
// checked tool on the panel blue.
TEST(SpectrometerAppStyleSheet, DisplayToolBarFrame) {
    AppliedSheet sheet;
    ASSERT_TRUE(SpectrometerApp::Instance()->styleSheet().contains(QLatin1String("QFrame#DisplayToolBarFrame QToolButton:checked")));
    for (const char *name : {"DisplayToolBarFrame", "HighDPIDisplayToolBarFrame"}) {
        SCOPED_TRACE(name);
        QFrame bar;
        bar.setObjectName(QString::fromLatin1(name));
        bar.setFrameStyle(QFrame::NoFrame);
        bar.setAutoFillBackground(true);
        auto *layout = new QHBoxLayout(&bar);
        layout->setSpacing(18);
        layout->setContentsMargins(5, 0, 5, 0);
        ZToolButton *clickable = Tool(&bar, "DisplayToolBarClickableTool", false, false);
        ZToolButton *checked = Tool(&bar, "DisplayToolBarCheckableTool", true, true);
        ZToolButton *unchecked = Tool(&bar, "DisplayToolBarCheckableTool", true, false);
        for (QWidget *tool : {static_cast<QWidget *>(clickable), static_cast<QWidget *>(checked),
                              static_cast<QWidget *>(unchecked)})
            layout->addWidget(tool);
        bar.resize(300, 48);
        const QImage image = Grab(bar);
        EXPECT_EQ(image.pixel(1, 1), kBar);
        EXPECT_EQ(image.pixel(image.width() - 2, image.height() - 2), kBar);
        // Tools without icons: their middle shows what the sheet paints beneath the icon.
        EXPECT_EQ(image.pixel(clickable->geometry().center()), kBar);
        EXPECT_EQ(image.pixel(unchecked->geometry().center()), kBar);
        EXPECT_EQ(image.pixel(checked->geometry().center()), kPanel);
        // No bevel: the checked tool's fill reaches its edge row but one (the corners are round).
        const QRect r = checked->geometry();
        EXPECT_EQ(image.pixel(r.center().x(), r.top() + 1), kPanel);
        image.save(PrismTest::ScreenshotPath(QStringLiteral("style-display-toolbar-%1.png").arg(QString::fromLatin1(name))));
    }
}

// The smoothing lock has no icon of its own: the sheet draws the open lock, and the closed one
// while checked, 40 px square on the page tools' panel. Points of the two 40 x 40 drawings: the
// closed lock's body and right shackle leg are solid white with a panel-blue keyhole; the open
// lock's body is an outline around panel blue, its shackle swung away, its keyhole white.
TEST(SpectrometerAppStyleSheet, SmoothingLockButton) {
    AppliedSheet sheet;
    QFrame panel;
    panel.setObjectName(QStringLiteral("PageToolBarInternalFrame"));
    panel.setAutoFillBackground(true);
    auto *layout = new QHBoxLayout(&panel);
    layout->setContentsMargins(10, 10, 10, 10);
    auto *lock = new ZToolButton(&panel);
    lock->setObjectName(QStringLiteral("PageToolsLockButton"));
    lock->setIconSize(QSize(40, 40));
    lock->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    lock->setToolButtonStyle(Qt::ToolButtonIconOnly);
    lock->setCheckable(true);
    layout->addWidget(lock);
    panel.resize(120, 60);

    struct Point {
        int x, y;
        QRgb open, closed;
    };
    const Point points[] = {
        {14, 30, kPanel, kWhite}, // inside the body
        {28, 16, kPanel, kWhite}, // the closed shackle's right leg
        {20, 26, kWhite, kPanel}, // the keyhole
        {2, 2, kPanel, kPanel},   // outside the drawing
    };
    QImage shots[2];
    for (bool checked : {false, true}) {
        SCOPED_TRACE(checked ? "locked" : "open");
        lock->setChecked(checked);
        const QImage image = Grab(panel);
        shots[checked] = image;
        EXPECT_EQ(lock->size(), QSize(40, 40));
        const QPoint origin = lock->geometry().topLeft();
        for (const Point &p : points)
            EXPECT_EQ(image.pixel(origin + QPoint(p.x, p.y)), checked ? p.closed : p.open) << p.x << "," << p.y;
    }
    QImage both(shots[0].width() * 2, shots[0].height(), QImage::Format_RGB32);
    QPainter painter(&both);
    painter.drawImage(0, 0, shots[0]);
    painter.drawImage(shots[0].width(), 0, shots[1]);
    painter.end();
    both.save(PrismTest::ScreenshotPath(QStringLiteral("style-smoothing-lock.png")));
}
