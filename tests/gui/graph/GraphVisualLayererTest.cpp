#include "gui/graph/ZGraphVisualLayerer.h"

#include "base/PythonRunner.h"
#include "gui/foundation/PngReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

namespace {

// Laid out like a tool whose box is its child: a holder item in the scene, the box inside it as
// the element's own item, the holder and an optional loose part as the element's parts.
class LayeredTool : public ZGraphVisualLayeringManagedElement {
public:
    LayeredTool(int type, QRectF box = QRectF(0, 0, 10, 10), QColor colour = Qt::black)
        : mType(type)
        , mBox(new QGraphicsRectItem(box, &mHolder)) {
        mBox->setBrush(colour);
        mBox->setPen(Qt::NoPen);
        mHolder.setPen(Qt::NoPen);
    }
    ZGraphVisualLayeredItem GetGraphVisualLayeredItem() override { return {mType, mNullItem ? nullptr : mBox}; }
    void GetAssociatedGraphVisualLayeredItems(QVector<ZGraphVisualLayeredItem> &items) override {
        items.append({mType, &mHolder});
        if (mLoosePart)
            items.append({mLoosePartType, &mPart});
    }
    void GetAssociatedGraphVisualLayeringElements(QVector<ZGraphVisualLayeringManagedElement *> &elements) override {
        elements += mAttached;
    }
    double Z() const { return mHolder.zValue(); }

    int mType;
    bool mNullItem = false;
    bool mLoosePart = false;
    int mLoosePartType = 9;
    QGraphicsRectItem mHolder;
    QGraphicsRectItem *mBox; // deleted with the holder
    QGraphicsRectItem mPart;
    QVector<ZGraphVisualLayeringManagedElement *> mAttached;
};

// Python's exact fractions for the band of n elements of a layer based at base, topmost first.
std::vector<double> BandFromPython(int base, int n) {
    QByteArray out;
    const QString script = QStringLiteral(R"(
import sys
from fractions import Fraction
base, n = int(sys.argv[1]), int(sys.argv[2])
print(' '.join(repr(float(Fraction(base + 2) - Fraction(i, n))) for i in range(n)))
)");
    if (!RunPython(script, &out, {QString::number(base), QString::number(n)})) {
        ADD_FAILURE() << out.toStdString();
        return {};
    }
    std::vector<double> values;
    for (const QByteArray &word : out.trimmed().split(' '))
        values.push_back(word.toDouble());
    return values;
}

} // namespace

// Selection tools share one band; the newest is on top and raising the oldest puts it there.
TEST(GraphVisualLayerer, SelectionToolsShareTheirBand) {
    const std::vector<double> band = BandFromPython(17, 3);
    ASSERT_EQ(band.size(), 3u);
    EXPECT_EQ(band[0], 19);
    ZGraphVisualLayerer layerer;
    LayeredTool first(6), second(6), third(6);
    for (LayeredTool *tool : {&first, &second, &third})
        tool->SetLayerer(&layerer);
    EXPECT_EQ(third.Z(), band[0]);
    EXPECT_EQ(second.Z(), band[1]);
    EXPECT_EQ(first.Z(), band[2]);
    EXPECT_EQ(third.mBox->zValue(), band[0]) << "the box takes the element's place as well";

    layerer.RaiseToTopOfVisualLayer(&first);
    EXPECT_EQ(first.Z(), 19);
    EXPECT_EQ(third.Z(), band[1]);
    EXPECT_EQ(second.Z(), band[2]);
    EXPECT_EQ(layerer.GetLayer(6), (QList<ZGraphVisualLayeringManagedElement *>{&first, &third, &second}));

    // Layer 3 (renderers) stays under the tools; four elements step by a quarter.
    LayeredTool a(3), b(3), c(3), d(3);
    for (LayeredTool *tool : {&a, &b, &c, &d})
        tool->SetLayerer(&layerer);
    EXPECT_EQ(d.Z(), 12);
    EXPECT_EQ(c.Z(), 11.75);
    EXPECT_EQ(b.Z(), 11.5);
    EXPECT_EQ(a.Z(), 11.25);
}

// Odd and hostile uses of the layerer, each against what it must leave behind.
TEST(GraphVisualLayerer, OddUses) {
    ZGraphVisualLayerer layerer;
    LayeredTool first(6), second(6);
    first.SetLayerer(&layerer);
    second.SetLayerer(&layerer);

    // An element never registered is not raised and moves nobody.
    LayeredTool stranger(6);
    layerer.RaiseToTopOfVisualLayer(&stranger);
    EXPECT_EQ(stranger.Z(), 0);
    EXPECT_EQ(second.Z(), 19);
    EXPECT_FALSE(layerer.Contains(&stranger));
    layerer.RaiseToTopOfVisualLayer(nullptr);
    layerer.AddGraphVisualLayeredElement(nullptr);
    layerer.RemoveGraphVisualLayeredElement(nullptr);

    // An element without an item is never listed, never raised, and keeps no layerer.
    LayeredTool empty(6);
    empty.mNullItem = true;
    empty.SetLayerer(&layerer);
    EXPECT_FALSE(layerer.Contains(&empty));
    EXPECT_EQ(empty.GetLayerer(), nullptr);
    layerer.RaiseToTopOfVisualLayer(&empty);
    EXPECT_EQ(second.Z(), 19);

    // Added twice, listed once: removing it once leaves nothing behind.
    layerer.AddGraphVisualLayeredElement(&first);
    EXPECT_EQ(layerer.GetElementCount(), 2);
    EXPECT_EQ(first.Z(), 19) << "a second add raises";
    layerer.RemoveGraphVisualLayeredElement(&first);
    EXPECT_FALSE(layerer.Contains(&first));
    EXPECT_EQ(first.GetLayerer(), nullptr);
    first.SetLayerer(&layerer);

    // An element destroyed without removing itself leaves the lists.
    {
        LayeredTool shortLived(6);
        shortLived.SetLayerer(&layerer);
        EXPECT_EQ(layerer.GetElementCount(), 3);
    }
    EXPECT_EQ(layerer.GetElementCount(), 2);
    layerer.RaiseToTopOfVisualLayer(&second); // walks the lists: a dangling entry would crash here
    EXPECT_EQ(second.Z(), 19);

    // A type outside 1 to 9 is kept in the list of type 1, on base 1.
    LayeredTool odd(42);
    odd.SetLayerer(&layerer);
    EXPECT_EQ(layerer.GetLayer(1), QList<ZGraphVisualLayeringManagedElement *>{&odd});
    layerer.RefreshLayering(42);
    EXPECT_EQ(odd.Z(), 3);
}

// Parts lie at the base of their own type; attached elements rise first, in their own layers.
TEST(GraphVisualLayerer, PartsAndAttachedElements) {
    ZGraphVisualLayerer layerer;
    LayeredTool renderer(3), other(3), selection(6), coordinates(7), older(7);
    coordinates.mLoosePart = true; // its icon, of type 9
    for (LayeredTool *element : {&renderer, &older, &coordinates, &selection, &other})
        element->SetLayerer(&layerer);
    EXPECT_EQ(coordinates.mPart.zValue(), 25) << "a part of type 9 sits at 25 whatever its owner's layer";
    EXPECT_EQ(coordinates.Z(), 21);
    EXPECT_EQ(older.Z(), 20.5);

    renderer.mAttached = {&older, &selection};
    layerer.RaiseToTopOfVisualLayer(&renderer);
    EXPECT_EQ(renderer.Z(), 12);
    EXPECT_EQ(other.Z(), 11.5);
    EXPECT_EQ(older.Z(), 21) << "the attached coordinates tool rose in its own layer";
    EXPECT_EQ(coordinates.Z(), 20.5);
    EXPECT_EQ(selection.Z(), 19);
    EXPECT_EQ(coordinates.mPart.zValue(), 25);
}

// Elements forget a layerer that goes before them; moving to another layerer leaves the first.
TEST(GraphVisualLayerer, LayererGoesFirst) {
    LayeredTool a(3), b(6), c(8);
    ZGraphVisualLayerer keeper;
    {
        ZGraphVisualLayerer layerer;
        for (LayeredTool *element : {&a, &b, &c})
            element->SetLayerer(&layerer);
        c.SetLayerer(&keeper);
        EXPECT_EQ(layerer.GetElementCount(), 2);
        EXPECT_EQ(keeper.GetElementCount(), 1);
    }
    EXPECT_EQ(a.GetLayerer(), nullptr);
    EXPECT_EQ(b.GetLayerer(), nullptr);
    EXPECT_EQ(c.GetLayerer(), &keeper);
}

// Three overlapping tools drawn by the scene: at every overlap the topmost element's colour.
TEST(GraphVisualLayerer, LayeringScreenshot) {
    QGraphicsScene scene(0, 0, 200, 150);
    ZGraphVisualLayerer layerer;
    struct Spec {
        QRectF box;
        QColor colour;
    } specs[] = {
        {QRectF(20, 20, 100, 70), QColor(220, 40, 40)},
        {QRectF(60, 45, 100, 70), QColor(40, 160, 40)},
        {QRectF(90, 10, 80, 80), QColor(40, 60, 220)},
    };
    std::vector<std::unique_ptr<LayeredTool>> tools;
    for (const Spec &s : specs) {
        tools.push_back(std::make_unique<LayeredTool>(6, s.box, s.colour));
        scene.addItem(&tools.back()->mHolder);
        tools.back()->SetLayerer(&layerer);
    }
    // Oldest raised: red on top, then blue, then green (the order Python is told, not asked).
    layerer.RaiseToTopOfVisualLayer(tools[0].get());

    QImage image(200, 150, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        scene.render(&painter, QRectF(0, 0, 200, 150), QRectF(0, 0, 200, 150));
    }
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../../screenshots");
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/layering.png");
    ASSERT_TRUE(image.save(path));

    QStringList arguments{path};
    for (const Spec &s : specs)
        arguments << QString::number(s.box.x()) << QString::number(s.box.y()) << QString::number(s.box.width())
                  << QString::number(s.box.height()) << QString::number(s.colour.red())
                  << QString::number(s.colour.green()) << QString::number(s.colour.blue());
    const QString script = PythonPngReader() + QStringLiteral(R"(
import sys
img = read_png(sys.argv[1])
v = list(map(float, sys.argv[2:]))
boxes = [(v[i], v[i + 1], v[i + 2], v[i + 3], tuple(int(c) for c in v[i + 4:i + 7])) for i in range(0, 21, 7)]
# Newest on top after adding, then the oldest raised: 0, 2, 1 from the top.
order = [boxes[0], boxes[2], boxes[1]]
bad, overlaps = [], 0
for y in range(img.shape[0]):
    for x in range(img.shape[1]):
        cx, cy = x + 0.5, y + 0.5
        inside = [b for b in order if b[0] < cx < b[0] + b[2] and b[1] < cy < b[1] + b[3]]
        # Edge pixels are shared with antialiasing: only whole pixels count.
        if any(abs(cx - e) < 1 for b in boxes for e in (b[0], b[0] + b[2])) or \
           any(abs(cy - e) < 1 for b in boxes for e in (b[1], b[1] + b[3])):
            continue
        want = inside[0][4] if inside else (255, 255, 255)
        overlaps += len(inside) > 1
        if tuple(int(c) for c in img[y, x, :3]) != want: bad.append((x, y, tuple(img[y, x, :3]), want))
print(len(bad), overlaps, bad[:5])
)");
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, arguments)) << out.toStdString();
    std::cout << "layering check: " << out.toStdString();
    const QList<QByteArray> words = out.split(' ');
    ASSERT_GE(words.size(), 2);
    EXPECT_EQ(words[0], "0") << out.toStdString();
    EXPECT_GT(words[1].toInt(), 1000) << "the boxes overlap";
}
