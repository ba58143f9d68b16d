/*
 * Drives the reference spectrum tool by its arrow buttons and its menu, reading back the index,
 * the button text and the change signal. It then checks the arrow pictures in both layout
 * directions and the rendering of the calibration check mark. The tests set mCurrentIndex directly
 * to pick a starting point, so the signals they count come from the click or trigger that follows.
 */
#include "app/shell/ReferenceSpectraTool.h"
#include "app/shell/SpectrometerCalibrationDoneWidget.h"

#include "app/pages/FakeRunServices.h"

#include "gui/foundation/ZMenu.h"
#include "gui/foundation/ZToolButton.h"

#include "app/graph/SpectrumGraphTestSupport.h"

#include <QAction>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// A failed string load in SetUp is fatal, so gtest skips the test body instead of comparing names
// and tool tips that were never loaded.
class ReferenceSpectra : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(LoadProgramStrings()); }
    // gtest builds a new fixture for each test, so the count of modified marks starts afresh each
    // time.
    TestShellServices mServices;
};

// One fixed size and pixel format make two icons comparable pixel by pixel with the image
// operators. An icon without a picture gives a null image.
QImage IconImage(const QIcon &icon) {
    return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
}

}  // namespace

// Stepping skips Radon and wraps; every step announces and marks the experiment modified.
TEST_F(ReferenceSpectra, StepsSkipRadonAndWrap) {
    ReferenceSpectraTool tool;
    QSignalSpy changed(&tool, &ReferenceSpectraTool::SignalReferenceSpectrumChanged);
    struct Case {
        int from;
        bool next;
        int to;
    } cases[] = {{4, true, 6}, {6, false, 4}, {0, false, 9}, {9, true, 0}, {1, true, 2}, {2, false, 1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << (c.next ? " next" : " previous"));
        // Writing the field announces nothing, and the clear below drops the signal of the
        // previous row, so the size of 1 counts this click alone.
        tool.mCurrentIndex = c.from;
        changed.clear();
        (c.next ? tool.GetNextButton() : tool.GetPreviousButton())->click();
        EXPECT_EQ(tool.mCurrentIndex, c.to);
        ASSERT_EQ(changed.size(), 1);
        EXPECT_EQ(changed[0][0].toInt(), c.to);
        // Names are looked up by spectrum index, not by menu position: Mercury has index 6 but
        // stands at position 5 of the menu.
        EXPECT_EQ(tool.GetSpectrumButton()->text(), tool.GetNames()[c.to]);
    }
    EXPECT_EQ(mServices.mModified, 6);
}

// The menu holds nine entries with their index as data; a choice announces it, also twice; an
// action without a usable index changes nothing.
TEST_F(ReferenceSpectra, MenuOffersNineEntries) {
    ReferenceSpectraTool tool;
    EXPECT_EQ(tool.objectName(), QStringLiteral("DisplayToolBarToolFrame"));
    EXPECT_EQ(tool.GetLabel()->text(), QStringLiteral("Reference"));
    EXPECT_EQ(tool.GetSpectrumButton()->text(), QStringLiteral("None"));
    EXPECT_EQ(tool.GetSpectrumButton()->toolTip(), QStringLiteral("Reference Spectra"));
    EXPECT_EQ(tool.GetPreviousButton()->toolTip(), QStringLiteral("Previous reference"));
    EXPECT_EQ(tool.GetNextButton()->toolTip(), QStringLiteral("Next reference"));
    const QList<QAction *> actions = tool.GetMenu()->actions();
    ASSERT_EQ(actions.size(), 9);
    const QStringList names{"None", "Hydrogen", "Helium", "Argon", "Xenon", "Mercury", "Sodium", "Neon", "Nitrogen"};
    // Position and index agree up to 4; from there the index is the position plus one, because 5
    // is left out.
    const QList<int> indexes{0, 1, 2, 3, 4, 6, 7, 8, 9};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(actions[i]->text(), names[i]);
        EXPECT_EQ(actions[i]->data().toInt(), indexes[i]);
    }
    QSignalSpy changed(&tool, &ReferenceSpectraTool::SignalReferenceSpectrumChanged);
    actions[5]->trigger();
    actions[5]->trigger();
    ASSERT_EQ(changed.size(), 2);
    EXPECT_EQ(changed[0][0].toInt(), 6);
    EXPECT_EQ(changed[1][0].toInt(), 6);
    EXPECT_EQ(tool.GetSpectrumButton()->text(), QStringLiteral("Mercury"));

    // Converting the text or the empty variant to int yields 0, which is a valid index, so a tool
    // that looked only at the number would jump from 6 to 0 here.
    for (const QVariant &bad : {QVariant(QStringLiteral("x")), QVariant(-1), QVariant(10), QVariant()}) {
        QAction action(QStringLiteral("bad"));
        action.setData(bad);
        emit tool.GetMenu()->triggered(&action);
    }
    EXPECT_EQ(changed.size(), 2);
    EXPECT_EQ(tool.mCurrentIndex, 6);
}

// Right to left the arrows swap pictures but keep their steps.
TEST_F(ReferenceSpectra, RightToLeftSwapsArrowsNotActions) {
    const QImage previous = IconImage(QIcon(QStringLiteral(":/Resources/Images/AppPrevious.ico")));
    const QImage next = IconImage(QIcon(QStringLiteral(":/Resources/Images/AppNext.ico")));
    ASSERT_FALSE(previous.isNull());
    ASSERT_NE(previous, next);
    for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        // Set before the tool is built, so that each tool is constructed under the direction it is
        // checked for.
        QGuiApplication::setLayoutDirection(direction);
        ReferenceSpectraTool tool;
        const bool rtl = direction == Qt::RightToLeft;
        EXPECT_EQ(IconImage(tool.GetPreviousButton()->icon()), rtl ? next : previous);
        EXPECT_EQ(IconImage(tool.GetNextButton()->icon()), rtl ? previous : next);
        tool.mCurrentIndex = 3;
        tool.GetPreviousButton()->click();
        EXPECT_EQ(tool.mCurrentIndex, 2) << "still a step back";
    }
    // The direction belongs to the whole application and would otherwise carry over into later
    // tests.
    QGuiApplication::setLayoutDirection(Qt::LeftToRight);
}

// The check mark draws its picture over the whole widget.
TEST_F(ReferenceSpectra, CalibrationDoneMarkDrawsItsPicture) {
    SpectrometerCalibrationDoneWidget mark;
    ASSERT_TRUE(mark.IsPictureLoaded());
    mark.resize(24, 24);
    QImage image(24, 24, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // DrawChildren alone leaves out the window background, so on the transparent image a pixel
    // with some alpha was painted by the mark.
    mark.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    int painted = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            painted += qAlpha(image.pixel(x, y)) > 0;
    // The integer division gives 57, so at least 58 of the 576 pixels must be painted.
    EXPECT_GT(painted, 24 * 24 / 10);
}
