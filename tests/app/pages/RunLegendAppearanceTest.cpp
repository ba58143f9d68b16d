#include "app/pages/RunLegendTestSupport.h"

#include "base/PythonRunner.h"
#include "base/core/IWorkspace.h"
#include "data/storage/IDataInfo.h"
#include "support/TestPaths.h"

#include <QFontMetrics>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QTextCursor>

#include <gtest/gtest.h>

namespace {

// A workspace that only answers whether a snapshot wants printer-friendly colours.
class PlainWorkspace : public IWorkspace {
public:
    PlainWorkspace() { sInstance = this; }
    ~PlainWorkspace() override { sInstance = nullptr; }
    void Save(QDomElement &) override {}
    void Open(QDomElement &) override {}
    void TaskStarted(ZProgressTask *) override {}
    void TaskCompleted(ZProgressTask *) override {}
    void TaskUpdated(ZProgressTask *) override {}
    QWidget *GetProgressDialog(bool, QString &, QString &) override { return nullptr; }
    void RemoveProgressDialog() override {}
    void ResetForNewDocument() override {}
    void BeforeResetSubSystems() override {}
    void AfterResetSubSystems() override {}
    bool GetColorAppearance() override { return mPlain; }
    bool mPlain = false;
};

class RunLegendLook : public RunLegendFixture {
protected:
    void Press(QPointF point) {
        for (QEvent::Type type : {QEvent::GraphicsSceneMousePress, QEvent::GraphicsSceneMouseRelease}) {
            QGraphicsSceneMouseEvent event(type);
            event.setPos(point);
            event.setScenePos(mLegend->mapToScene(point));
            event.setButton(Qt::LeftButton);
            event.setButtons(type == QEvent::GraphicsSceneMousePress ? Qt::LeftButton : Qt::NoButton);
            QCoreApplication::sendEvent(&mScene, &event);
        }
    }
    // The pointer moved, no button down: the scene turns it into hover events.
    Qt::CursorShape HoverAt(QPointF point) {
        QGraphicsSceneMouseEvent move(QEvent::GraphicsSceneMouseMove);
        move.setScenePos(mLegend->mapToScene(point));
        move.setScreenPos(move.scenePos().toPoint());
        move.setButtons(Qt::NoButton);
        QCoreApplication::sendEvent(&mScene, &move);
        return mLegend->cursor().shape();
    }
    void Type(const QString &text) {
        for (QChar ch : text) {
            QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(&mScene, &key);
        }
    }
    QImage PaintWith(const QFont &font) {
        QImage image(mLegend->size().toSize(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setFont(font);
        mScene.render(&painter, QRectF(QPointF(), image.size()), mLegend->sceneBoundingRect());
        return image;
    }
};

// Places the boxes by the layout rule in Python and reads both pictures: in colour the active box
// is blue with its light frame and the icons show beside it; printer friendly every box is white
// with grey frames, the swatches keep their run colours and no icon is drawn.
const char *const PlainScript = R"(
import json, sys
from PIL import Image
info = json.load(open(sys.argv[1]))
G, H, W = 32, info['height'], info['width']
widths = [run['textWidth'] + 16 for run in info['runs']]
problems = []
def near(got, want, tol):
    return max(abs(a - b) for a, b in zip(got, want)) <= tol
for name in ('colour', 'plain'):
    image = Image.open(info[name]).convert('RGB')
    plain = name == 'plain'
    for i, run in enumerate(info['runs']):
        slot = 5 + sum(widths[j] + G + 10 for j in range(i))
        x, y, w = slot + G, 5, widths[i]
        active = i == info['active']
        swatch = (x + 3 + 6, y + 8 + (H - 26) // 2)
        if not near(image.getpixel(swatch), run['color'], 2):
            problems.append('%s run %d swatch %s' % (name, i, image.getpixel(swatch)))
        fill = image.getpixel((x + 16, y + 3))
        want = (255, 255, 255) if plain else ((67, 127, 192) if active else (0xE6, 0xE7, 0xE8))
        if not near(fill, want, 2):
            problems.append('%s run %d fill %s, not %s' % (name, i, fill, want))
        if active:
            # The active frame is 2 pixels wide on the box's top edge: rows 4 and 5 are all pen.
            edge = image.getpixel((x + w // 2, 4))
            want = (100, 100, 100) if plain else (225, 225, 225)
            if not near(edge, want, 3):
                problems.append('%s active frame %s, not %s' % (name, edge, want))
            # The leading icon square (rename, left to right), less its 2-pixel rim.
            top = y + ((H - 10) - G) // 2
            painted = sum(1 for px in range(slot - 1 + 3, slot - 1 + G - 3) for py in range(top + 3, top + G - 3)
                          if image.getpixel((px, py)) != (255, 255, 255))
            if plain and painted:
                problems.append('plain: %d pixels of an icon drawn' % painted)
            if not plain and painted < 20:
                problems.append('colour: the rename icon is missing (%d pixels)' % painted)
            # The active name: white in colour, dark grey printer friendly.
            text = [image.getpixel((px, py)) for px in range(x + 17, x + w) for py in range(y + 4, y + H - 14)]
            if plain and not any(max(p) < 180 for p in text):
                problems.append('plain: the active name is not drawn dark')
            if not plain and not any(min(p) > 240 for p in text):
                problems.append('colour: the active name is not drawn white')
print('\n'.join(problems) if problems else 'ok')
)";

}  // namespace

// Printer-friendly colours, as a snapshot asks for them through the workspace; an open edit is
// taken before the picture.
TEST_F(RunLegendLook, PrinterFriendlyColours) {
    PlainWorkspace workspace;
    MakeLegend(1, SpectrometerTypes::IntensityMeasurement, QSizeF(600, 50));
    const QRgb colors[] = {0xFFD62728u, 0xFF2CA02Cu, 0xFF1F77B4u};
    for (unsigned n = 1; n <= 3; ++n) {
        Record(n, QStringLiteral("Run %1").arg(n), colors[n - 1]);
        Paint();
    }
    Press(mLegend->GetItemBox(1).center());
    ASSERT_EQ(mLegend->GetActiveItemIndex(), 1);
    ASSERT_TRUE(mLegend->IsShowingIcons());

    QJsonObject info{{"width", 600}, {"height", 50}, {"active", 1}};
    QJsonArray runs;
    for (int i = 0; i < 3; ++i) {
        const QColor c = QColor::fromRgba(colors[i]);
        runs.append(QJsonObject{{"textWidth", mLegend->GetItem(i).mTextWidth},
                                {"color", QJsonArray{c.red(), c.green(), c.blue()}}});
    }
    info["runs"] = runs;
    const QString colour = PrismTest::ScreenshotPath(QStringLiteral("run-legend-colour.png"));
    ASSERT_TRUE(Paint().save(colour));
    info["colour"] = colour;

    // An edit still open when the snapshot is taken is accepted first.
    Press(mLegend->GetRenameIconRect(1).center());
    ASSERT_TRUE(mLegend->IsEditing());
    mLegend->GetEditor()->setPlainText(QStringLiteral("Run 2"));
    workspace.mPlain = true;
    mAppearance->SetColorAppearance(true);
    Paint();
    EXPECT_FALSE(mLegend->IsEditing());
    EXPECT_TRUE(mListener.mLog.contains(QStringLiteral("renamed 2")));
    Press(mLegend->GetItemBox(1).center());  // the icons again, which must not be drawn
    ASSERT_TRUE(mLegend->IsShowingIcons());
    const QString plain = PrismTest::ScreenshotPath(QStringLiteral("run-legend-plain.png"));
    ASSERT_TRUE(Paint().save(plain));
    info["plain"] = plain;
    mAppearance->SetColorAppearance(false);

    const QString infoPath = PrismTest::ScreenshotPath(QStringLiteral("run-legend-plain.json"));
    QFile file(infoPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(info).toJson());
    file.close();
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromLatin1(PlainScript), &out, {infoPath})) << out.constData();
    EXPECT_EQ(out.trimmed(), "ok");
}

// The names take the painter's font grown by the scale factor less one; widths are measured when
// that font changes, not at every paint.
TEST_F(RunLegendLook, NamesFollowThePaintersFontAndScale) {
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        mServices.mScale = scale;
        MakeLegend(1, SpectrometerTypes::IntensityMeasurement, QSizeF(900, 50 * scale));
        // A run of its own per pass: the measurement outlives the legend.
        const ExperimentUID group = Record(unsigned(scale), QStringLiteral("Sodium lamp"));
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSizeF(9);
        PaintWith(font);
        ASSERT_EQ(mLegend->GetItemCount(), 1);
        EXPECT_DOUBLE_EQ(mLegend->GetLegendFont().pointSizeF(), 9 + scale - 1);
        QFont expected = font;
        expected.setPointSizeF(9 + scale - 1);
        EXPECT_EQ(mLegend->GetItem(0).mTextWidth,
                  QFontMetrics(expected).horizontalAdvance(QStringLiteral("Sodium lamp")) + 10);

        // A name changed behind the legend's back keeps its width until the font changes.
        const int width = mLegend->GetItem(0).mTextWidth;
        mMeasurement->GetDataInfo(group)->SetName(QStringLiteral("Sodium lamp, second filter"));
        PaintWith(font);
        EXPECT_EQ(mLegend->GetItem(0).mTextWidth, width);
        font.setPointSizeF(14);
        expected.setPointSizeF(14 + scale - 1);
        PaintWith(font);
        EXPECT_DOUBLE_EQ(mLegend->GetLegendFont().pointSizeF(), 14 + scale - 1);
        EXPECT_EQ(mLegend->GetItem(0).mTextWidth,
                  QFontMetrics(expected).horizontalAdvance(QStringLiteral("Sodium lamp, second filter")) + 10);
    }
    mServices.mScale = 1;
}

// The pointer is a hand over the icons only while they show, and over the delete icon only while
// the active run may be deleted; elsewhere and outside the legend it is the arrow.
TEST_F(RunLegendLook, HoverShowsAHandOverTheIcons) {
    MakeLegend(1);
    for (unsigned n = 1; n <= 2; ++n) {
        Record(n, QStringLiteral("Run %1").arg(n));
        Paint();
    }
    const QPointF rename = mLegend->GetRenameIconRect(1).center();
    const QPointF remove = mLegend->GetDeleteIconRect(1).center();
    EXPECT_EQ(HoverAt(rename), Qt::ArrowCursor) << "no icons yet";
    Press(mLegend->GetItemBox(1).center());
    ASSERT_TRUE(mLegend->IsShowingIcons());
    EXPECT_EQ(HoverAt(rename), Qt::PointingHandCursor);
    EXPECT_EQ(HoverAt(mLegend->GetItemBox(1).center()), Qt::ArrowCursor);
    EXPECT_EQ(HoverAt(remove), Qt::PointingHandCursor);
    // Recording the active run: its delete icon is gone, the rename icon stays.
    mController.mRecording = true;
    mController.mRecordingRun = 2;
    EXPECT_EQ(HoverAt(remove), Qt::ArrowCursor);
    EXPECT_EQ(HoverAt(rename), Qt::PointingHandCursor);
    mController.mRecording = false;
    EXPECT_EQ(HoverAt(remove), Qt::PointingHandCursor);
    // Leaving the legend.
    EXPECT_EQ(HoverAt(QPointF(-200, -200)), Qt::ArrowCursor);
}

// The name editor grows with what is typed and the legend lays the box out at its width; right to
// left it grows leftwards, its right edge where the box's was.
TEST_F(RunLegendLook, EditorGrowsKeepingItsEdge) {
    for (Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
        SCOPED_TRACE(direction == Qt::RightToLeft ? "right to left" : "left to right");
        MakeLegend(1);
        mLegend->setLayoutDirection(direction);
        Record(1, QStringLiteral("Run 1"));
        Paint();
        Press(mLegend->GetItemBox(0).center());
        Press(mLegend->GetRenameIconRect(0).center());
        ASSERT_TRUE(mLegend->IsEditing());
        SpectrometerTextEditor *editor = mLegend->GetEditor();
        const QRectF start = mLegend->GetItemBox(0);
        EXPECT_EQ(start.width(), mLegend->GetItem(0).mTextWidth + 16);
        EXPECT_EQ(editor->pos(), start.topLeft());
        QTextCursor cursor = editor->textCursor();
        cursor.movePosition(QTextCursor::End);
        editor->setTextCursor(cursor);
        for (int k = 0; k < 12; ++k) {
            Type(QStringLiteral("W"));
            SCOPED_TRACE(k);
            const double width = mLegend->GetItemBox(0).width();
            EXPECT_EQ(width, qRound(editor->document()->size().width()));
            if (direction == Qt::LeftToRight)
                EXPECT_EQ(editor->pos().x(), start.left());
            else
                EXPECT_DOUBLE_EQ(editor->pos().x() + width, start.right());
        }
        EXPECT_GT(mLegend->GetItemBox(0).width(), start.width() + 60) << "twelve more letters";
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&mScene, &escape);
        EXPECT_FALSE(mLegend->IsEditing());
        EXPECT_EQ(mLegend->GetItemBox(0).width(), mLegend->GetItem(0).mTextWidth + 16) << "the name is unchanged";
    }
}
