/*
 * Checks the list of tools a ZSmartToolOwner keeps: adding and removing, passing on key releases
 * and presses, clearing focus, saving to XML, and dropping tools destroyed elsewhere. Recording
 * tools count the calls they get, while a small factory and an owner subclass supply the hooks.
 * Saved XML goes to a temporary file that a Python script checks. The owner deletes the tools
 * still in its list, so a test that deletes a tool itself takes it out first.
 */
#include "gui/graphtools/ZSmartToolOwner.h"
#include "gui/graphtools/ZSpanMultiplePlotAreaTool.h"
#include "gui/graphtools/ZAttachableAnnotation.h"
#include "gui/graphtools/ZSmartToolBox.h"
#include "gui/graphtools/ZTextAnnotationTool.h"

#include "gui/graphtools/AnnotationTestSupport.h"

#include "base/PythonRunner.h"

#include <QDomDocument>
#include <QFile>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A tool that records what the owner asks of it and saves its name.
class RecordingTool : public ZGraphTool {
public:
    RecordingTool(QGraphicsWidget *parent, ZPlotArea *plotArea, QString name)
        : ZGraphTool(parent, plotArea, 8), mName(std::move(name)) {}
    bool IsActiveTool() const override { return mActive; }
    void PassKeyReleaseEvent(QKeyEvent *) override { ++mKeys; }
    void HideControlPoints() override { ++mHidden; }
    void SaveAttributes(QDomElement &parent) override {
        // The element is made through ownerDocument() so that it belongs to the same document as
        // the parent it is appended to.
        QDomElement element = parent.ownerDocument().createElement(QStringLiteral("Recorded"));
        element.setAttribute(QStringLiteral("Name"), mName);
        parent.appendChild(element);
    }
    QString mName;
    bool mActive = false;
    int mKeys = 0, mHidden = 0;
};

class Factory : public ZGraphToolFactory {
public:
    explicit Factory(QGraphicsWidget *parent) : mParent(parent) {}
    ZGraphTool *CreateTool(SmartTool::ToolType type, ZPlotArea *plotArea, const QFont &) override {
        // Just one type yields a tool, and it is a RecordingTool, which the static_cast in the
        // routing test depends on.
        return type == SmartTool::TextAnnotation ? new RecordingTool(mParent, plotArea, QStringLiteral("made")) : nullptr;
    }
    ZGraphTool *CreateTool(SmartTool::ToolType, QList<ZPlotArea *>) override { return nullptr; }
    QGraphicsWidget *mParent;
};

class Owner : public ZSmartToolOwner {
public:
    Owner() : ZSmartToolOwner(nullptr) {}
    void Install(ZGraphToolFactory *factory) { mFactory = factory; }
    void OpenTools(QDomElement &, QList<ZPlotArea *>) override {}
    void DeleteTool(ZGraphTool *tool) override {
        // Taken out before the delete so that the list holds no dead pointer.
        RemoveTool(tool);
        delete tool;
    }
    void ToolFocusChanging(ToolFocusChangedEventArgs &) override { ++mHooks; }
    int mHooks = 0;
};

// The text in checks is pasted at the top level of the script, so its lines must start at column
// zero and report through check(condition, message). The script prints ok only when no check
// failed. The ASSERT macros need a function that returns void.
void CheckSaved(const QDomDocument &document, const QString &checks) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("graph.xml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(document.toByteArray());
    // Closing flushes the buffered XML to disk before Python reads the file.
    file.close();
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral("import sys\nimport xml.etree.ElementTree as ET\n"
                                         "root = ET.parse(sys.argv[1]).getroot()\nproblems = []\n"
                                         "def check(c, what):\n    if not c: problems.append(what)\n") +
                              checks + QStringLiteral("\nprint('\\n'.join(problems) if problems else 'ok')\n"),
                          &out, {path}))
        << out.toStdString();
    EXPECT_EQ(out.trimmed(), QByteArray("ok")) << out.toStdString();
}

} // namespace

TEST(SmartToolOwner, RoutesKeysPressesAndInsertions) {
    // Declared before the owner, so the owner is destroyed first and deletes its tools while their
    // parent still exists.
    QGraphicsWidget parent;
    Owner owner;
    EXPECT_EQ(owner.InsertTool(SmartTool::TextAnnotation, nullptr, QFont()), nullptr) << "no factory";
    EXPECT_EQ(owner.InsertTool(SmartTool::TextAnnotation, QList<ZPlotArea *>()), nullptr);
    Factory factory(&parent);
    owner.Install(&factory);
    EXPECT_EQ(owner.InsertTool(SmartTool::Coordinates, nullptr, QFont()), nullptr) << "a type the factory lacks";
    EXPECT_EQ(owner.GetToolCount(), 0);
    auto *first = static_cast<RecordingTool *>(owner.InsertTool(SmartTool::TextAnnotation, nullptr, QFont()));
    ASSERT_NE(first, nullptr);
    auto *second = new RecordingTool(&parent, nullptr, QStringLiteral("b"));
    auto *third = new RecordingTool(&parent, nullptr, QStringLiteral("c"));
    owner.PushBackTool(second);
    owner.PushBackTool(third);
    owner.PushBackTool(nullptr);
    // InsertTool has already added first, and the null push adds nothing, which leaves 3.
    EXPECT_EQ(owner.GetToolCount(), 3);

    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
    // A new QKeyEvent starts out accepted, so without this the next check could not show that
    // nobody took it.
    release.ignore();
    owner.PassKeyReleaseEventToTools(&release);
    EXPECT_FALSE(release.isAccepted()) << "no active tool";
    second->mActive = third->mActive = true;
    owner.PassKeyReleaseEventToTools(&release);
    EXPECT_TRUE(release.isAccepted());
    EXPECT_EQ(second->mKeys, 1) << "the earlier active tool gets it";
    EXPECT_EQ(third->mKeys, 0);
    EXPECT_EQ(owner.GetActiveTool(), second);

    owner.OnGraphToolMousePressed(second);
    EXPECT_EQ(first->mHidden, 1);
    EXPECT_EQ(second->mHidden, 0);
    EXPECT_EQ(third->mHidden, 1);

    owner.RemoveTool(third);
    // The second removal finds nothing and leaves the count at 2. Removal does not delete the
    // tool, so the test does that below.
    owner.RemoveTool(third);
    EXPECT_EQ(owner.GetToolCount(), 2);
    delete third;
    // The rest go with the owner (ASan: first and second once each).
}

// A tool gaining focus clears the other tools that span plot areas, never itself, and leaves other
// tools alone.
TEST(SmartToolOwner, FocusClearsOtherMultiPlotAreaTools) {
    PlotScene plot;
    Owner owner;
    auto *one = new ZSpanMultiplePlotAreaTool(plot.Area(), plot.plotArea, QSizeF(40, 20), QPointF(10, 10),
                                              QPointF(100, 100), nullptr);
    auto *two = new ZSpanMultiplePlotAreaTool(plot.Area(), plot.plotArea, QSizeF(40, 20), QPointF(200, 10),
                                              QPointF(300, 100), nullptr);
    auto *text = new ZTextAnnotationTool(plot.Area(), nullptr, plot.plotArea, {}, {}, {}, nullptr);
    ZAttachableAnnotation part(plot.Area(), plot.plotArea, QSizeF(40, 20), QPointF(400, 300), QPointF(500, 300),
                               nullptr);
    // The part is a local that dies before the owner, so two is removed and deleted by hand at the
    // end and not left to the owner.
    two->AddAttachablePart(1, &part);
    for (ZGraphTool *tool : {static_cast<ZGraphTool *>(one), static_cast<ZGraphTool *>(two), static_cast<ZGraphTool *>(text)})
        owner.PushBackTool(tool);
    one->SetToolFocus(true);
    one->mFocused = true;
    two->SetToolFocus(true);
    two->mFocused = true;
    text->mFocused = true;
    // Shows that the part did have focus, so the false value after the event is a real change.
    EXPECT_TRUE(part.GetMainBox()->mFocused);

    ToolFocusChangedEventArgs gained(plot.plotArea, true, one);
    owner.OnToolFocusChange(gained);
    EXPECT_EQ(owner.mHooks, 1);
    EXPECT_TRUE(one->IsToolFocused());
    EXPECT_TRUE(one->mFocused);
    EXPECT_FALSE(two->IsToolFocused());
    EXPECT_FALSE(two->mFocused);
    EXPECT_FALSE(two->GetAnnotation()->GetMainBox()->mFocused);
    EXPECT_FALSE(part.GetMainBox()->mFocused);
    EXPECT_TRUE(text->mFocused);

    // Here two is the tool losing focus, so if a loss cleared the others, one would show it. The
    // hook still runs and takes its count to 2.
    ToolFocusChangedEventArgs lost(plot.plotArea, false, two);
    one->SetToolFocus(true);
    owner.OnToolFocusChange(lost);
    EXPECT_TRUE(one->IsToolFocused()) << "losing focus clears nothing";
    EXPECT_EQ(owner.mHooks, 2);
    owner.RemoveTool(one);
    owner.RemoveTool(two);
    owner.RemoveTool(text);
    delete one;
    delete two;
    delete text;
}

TEST(SmartToolOwner, SavesToolsByPlotArea) {
    QGraphicsWidget parent;
    ZPlotArea areas[4];
    ZPlotArea *a = &areas[0], *b = &areas[1], *c = &areas[2], *unlisted = &areas[3];
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("Graph"));
    document.appendChild(root);
    {
        Owner empty;
        empty.SaveTools(root, {a, b});
        EXPECT_FALSE(root.hasChildNodes()) << "no tools, nothing written";
    }
    Owner owner;
    owner.PushBackTool(new RecordingTool(&parent, b, QStringLiteral("b1")));
    owner.PushBackTool(new RecordingTool(&parent, a, QStringLiteral("a1")));
    owner.PushBackTool(new RecordingTool(&parent, unlisted, QStringLiteral("x")));
    owner.PushBackTool(new RecordingTool(&parent, b, QStringLiteral("b2")));
    // Tools are grouped in the order of the plot-area list and keep their insertion order within a
    // group: b1, a1, x, b2 turns into a1 for a, then b1 and b2 for b, then an empty PlotArea for
    // c. The tool on the unlisted area is not written.
    owner.SaveTools(root, {a, b, c});
    // A second save appends another element to the same root and leaves the first alone.
    owner.SaveTools(root, {});
    CheckSaved(document, QStringLiteral(R"(
owners = root.findall('SmartToolOwner')
check(len(owners) == 2, len(owners))
areas = owners[0].findall('PlotArea')
check([c.tag for c in owners[0]] == ['PlotArea'] * 3, [c.tag for c in owners[0]])
names = [[t.get('Name') for t in area] for area in areas]
check(names == [['a1'], ['b1', 'b2'], []], names)
check(len(list(owners[1])) == 0, 'empty plot-area list: empty owner element')
)"));
}

// Under ASan: tools destroyed with their data area before the owner are not deleted again.
TEST(SmartToolOwner, ToolsGoneWithTheirDataArea) {
    PlotScene plot;
    {
        Owner owner;
        owner.PushBackTool(new ZTextAnnotationTool(plot.Area(), nullptr, plot.plotArea, {}, {}, {}, nullptr));
        owner.PushBackTool(new RecordingTool(plot.Area(), plot.plotArea, QStringLiteral("r")));
        EXPECT_EQ(owner.GetToolCount(), 2);
        // Both tools are children of plot.Area(), so this destroys them while the owner still
        // lists them; the count of 0 shows that they leave the list as they go.
        delete plot.plotArea;
        plot.plotArea = nullptr;
        EXPECT_EQ(owner.GetToolCount(), 0);
        EXPECT_EQ(owner.GetActiveTool(), nullptr);
    }
}
