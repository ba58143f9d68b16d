/*
 * Exercises the undo commands for renderer properties on a real QUndoStack, where pushing a
 * command already runs its first redo. Most tests use a CountingProperties target, which records
 * hook calls, and compare Snapshot maps taken before and after to see exactly what moved. Between
 * them the tests cover single property changes, bounded opacities, the paired visibility and
 * active flags, commands whose renderer has been deleted, and values that don't fit the property.
 * MessageCatcher collects Qt's messages where commands are expected to complain or their output
 * would be noise.
 */
#include "gui/renderers/ZRedoUndoBasicPropertyChange.h"
#include "gui/renderers/ZRedoUndoRendererVisibilityChange.h"

#include "CountingProperties.h"

#include <QUndoStack>

#include <gtest/gtest.h>

#include <functional>
#include <variant>

using Props = ZDataRenderBasicProperties;

namespace {

using Value = std::variant<bool, int, double, QColor>;

// The type held by the variant selects the constructor overload, so a bool, int, double or QColor
// reaches the command as that type and a mismatch with the property can be tested on purpose. The
// caller owns the result until it is pushed, when the stack takes ownership.
ZRedoUndoBasicPropertyChange *MakeCommand(Props &target, Props::AvailableProperties property, const Value &value) {
    return std::visit([&](const auto &v) { return new ZRedoUndoBasicPropertyChange(target, property, v); }, value);
}

// Collects Qt's debug and warning messages while it lives.
class MessageCatcher {
public:
    // Qt takes a plain function pointer as handler, so the lambda can't capture anything and
    // writes to the static list instead. Clearing the list here keeps messages from an earlier
    // catcher out of the next check.
    MessageCatcher() {
        sMessages.clear();
        mPrevious = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &text) {
            sMessages << text;
        });
    }
    // Putting the previous handler back means catchers have to be destroyed in the reverse order
    // of their creation.
    ~MessageCatcher() { qInstallMessageHandler(mPrevious); }
    static QStringList sMessages;

private:
    QtMessageHandler mPrevious;
};
QStringList MessageCatcher::sMessages;

} // namespace

// Every property on a real undo stack: the push redoes once, and each redo and undo changes only
// its own property and runs its own hook (or, for the two uncertainty flags, its setter) once.
TEST(ZRedoUndoBasicPropertyChange, EachPropertyUndoesAndRedoesAlone) {
    // The name is both the trace label and the key into the Snapshot map, while hook is the key
    // expected in target.calls. Each value has to differ from the target's default, or the checks
    // for a change would fail.
    struct Case { Props::AvailableProperties property; const char *name; Value value; const char *hook; };
    const Case cases[] = {
        {Props::ShowRenderer, "ShowRenderer", false, "OnShowRendererChanged"},
        {Props::BaseColor, "BaseColor", QColor(1, 2, 3, 4), "OnBaseColorChanged"},
        {Props::LineStyle, "LineStyle", 3, "OnLineStyleChanged"},
        {Props::Active, "Active", false, "OnActiveChanged"},
        {Props::ColorChoiceStrategy, "ColorChoiceStrategy", 1, "OnColorChoiceStrategyChanged"},
        {Props::ShowConnectingLines, "ShowConnectingLines", false, "OnShowConnectingLinesChanged"},
        {Props::ConnectingLineStyle, "ConnectingLineStyle", 2, "OnConnectingLineStyleChanged"},
        {Props::LineThicknessSetting, "LineThicknessSetting", 5, "OnLineThicknessSettingChanged"},
        {Props::UseSolidLine, "UseSolidLine", false, "OnUseSolidLineChanged"},
        {Props::ShowDataPoints, "ShowDataPoints", false, "OnShowDataPointsChanged"},
        {Props::DataPointSize, "DataPointSize", 6, "OnDataPointSizeChanged"},
        {Props::ShowDataSymbol, "ShowDataSymbol", true, "OnShowDataSymbolChanged"},
        {Props::DataSymbolSize, "DataSymbolSize", 20, "OnDataSymbolSizeChanged"},
        {Props::ApplyMasterOpacity, "ApplyMasterOpacity", true, "OnApplyMasterOpacityChanged"},
        {Props::MasterOpacity, "MasterOpacity", 99.5, "OnMasterOpacityChanged"},
        {Props::AntialiasedDrawing, "AntialiasedDrawing", false, "OnAntialiasedDrawingChanged"},
        {Props::ShowSelectedStatistics, "ShowSelectedStatistics", true, "OnShowSelectedStatisticsChanged"},
        {Props::ShowMinimumStatistic, "ShowMinimumStatistic", true, "OnShowMinimumStatisticChanged"},
        {Props::ShowMaximumStatistic, "ShowMaximumStatistic", true, "OnShowMaximumStatisticChanged"},
        {Props::ShowMeanStatistic, "ShowMeanStatistic", false, "OnShowMeanStatisticChanged"},
        {Props::ShowStandardDeviationStatistic, "ShowStandardDeviationStatistic", true,
         "OnShowStandardDeviationStatisticChanged"},
        {Props::ShowStandardDeviationStatisticGradient, "ShowStandardDeviationStatisticGradient", false,
         "OnShowStandardDeviationStatisticGradientChanged"},
        {Props::ShowModeStatistic, "ShowModeStatistic", true, "OnShowModeStatisticChanged"},
        {Props::ShowMedianStatistic, "ShowMedianStatistic", true, "OnShowMedianStatisticChanged"},
        {Props::StatisticsOpacity, "StatisticsOpacity", 0.5, "OnStatisticsOpacityChanged"},
        {Props::ShowNonTimeIndependentStatistics, "ShowNonTimeIndependentStatistics", true,
         "OnShowNonTimeIndependentStatisticChanged"},
        {Props::DataSmoothingSpan, "DataSmoothingSpan", 9, "OnDataSmoothingSpanChanged"},
        {Props::IndependentOffset, "IndependentOffset", 2.5, "OnIndependentOffsetChanged"},
        {Props::DependentOffset, "DependentOffset", -0.125, "OnDependentOffsetChanged"},
        {Props::ShowUncertainty, "ShowUncertainty", false, "OnShowUncertaintyChanged"},
        {Props::ShowIndependentUncertainty, "ShowIndependentUncertainty", true, "SetShowIndependentUncertainty"},
        {Props::ShowDependentUncertainty, "ShowDependentUncertainty", true, "SetShowDependentUncertainty"},
        {Props::ShowAreaUnderCurve, "ShowAreaUnderCurve", true, "OnShowAreaUnderCurveChanged"},
        {Props::DataPointAppearance, "DataPointAppearance", 4, "OnDataPointAppearanceChanged"},
        {Props::ShowHeadOfDataWhenRecording, "ShowHeadOfDataWhenRecording", false,
         "OnShowHeadOfDataWhenRecordingChanged"},
        {Props::UseBlackForConnectingLine, "UseBlackForConnectingLine", true, "OnUseBlackForConnectingLineChanged"},
        {Props::FillDescenderOrRectangle, "FillDescenderOrRectangle", true, "OnFillDescenderOrRectangleChanged"},
        {Props::LockRenderer, "LockRenderer", true, "OnLockRendererChanged"},
        {Props::ShowCurveFits, "ShowCurveFits", true, "OnShowCurveFitsChanged"},
    };
    // Guards against a row being dropped or added unnoticed; a new property needs its own row and
    // a new count here.
    ASSERT_EQ(std::size(cases), 39u);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CountingProperties target;
        const QMap<QString, QString> before = Snapshot(target);
        QUndoStack stack;
        stack.push(MakeCommand(target, c.property, c.value));
        EXPECT_EQ(stack.text(0), target.GetUndoRedoName(c.property));

        // These are compared with the whole call map, so a hook that ran for another property
        // fails the test just as a wrong count does.
        const QMap<QString, int> once{{QString::fromLatin1(c.hook), 1}};
        const QMap<QString, int> twice{{QString::fromLatin1(c.hook), 2}};
        QMap<QString, QString> after = Snapshot(target);
        // A name that is not in the snapshot reads as an empty string on both sides, so a misspelt
        // key fails here instead of passing silently.
        EXPECT_NE(after[c.name], before[c.name]);
        // Putting the old value back for this one key lets a single map comparison cover the
        // remaining properties.
        after[c.name] = before[c.name];
        EXPECT_EQ(after, before); // nothing else moved
        EXPECT_EQ(target.calls, once);

        stack.undo();
        EXPECT_EQ(Snapshot(target), before);
        EXPECT_EQ(target.calls, twice);

        // Clears the two calls recorded by push and undo, so the redo can be compared with a count
        // of one.
        target.Reset();
        stack.redo();
        after = Snapshot(target);
        EXPECT_NE(after[c.name], before[c.name]);
        EXPECT_EQ(target.calls, once);
    }
}

TEST(ZRedoUndoBasicPropertyChange, OpacitiesAreBoundedWhenApplied) {
    // The command takes value; applied is what the property reads after the push, and undone what
    // it reads after the undo, which differs from start when start itself is out of bounds.
    struct Case { Props::AvailableProperties property; double start, value, applied, undone; };
    // Master opacity is raised to at least 1.0. Statistics opacity is cut to 1.0 at the top, but
    // the bottom is not a plain clamp: 0.0 and -1.0 become 0.05, while the small positive 0.01 is
    // kept.
    const Case cases[] = {
        {Props::MasterOpacity, 25.0, 0.5, 1.0, 25.0},
        {Props::MasterOpacity, 0.25, 40.0, 40.0, 1.0}, // the old value is raised as well
        {Props::StatisticsOpacity, 0.6, 0.0, 0.05, 0.6},
        {Props::StatisticsOpacity, 0.6, 1.5, 1.0, 0.6},
        {Props::StatisticsOpacity, 2.0, -1.0, 0.05, 1.0}, // the old value is bounded the same way
        {Props::StatisticsOpacity, 0.6, 0.01, 0.01, 0.6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.property << " " << c.start << " -> " << c.value);
        Props target;
        // Reads the target again at each call, so the same lambda serves after the push and after
        // the undo.
        auto value = [&] {
            return c.property == Props::MasterOpacity ? target.GetMasterOpacity() : target.GetStatisticsOpacity();
        };
        (c.property == Props::MasterOpacity) ? target.SetMasterOpacity(c.start) : target.SetStatisticsOpacity(c.start);
        QUndoStack stack;
        stack.push(new ZRedoUndoBasicPropertyChange(target, c.property, c.value));
        EXPECT_DOUBLE_EQ(value(), c.applied);
        stack.undo();
        EXPECT_DOUBLE_EQ(value(), c.undone);
    }
}

TEST(ZRedoUndoBasicPropertyChange, VisibilityChangeCarriesTheActiveFlag) {
    // The first two fields are the state when the command is made, and show is the visibility it
    // asks for. Shown and active disagree in two rows, so an undo that copied one flag into the
    // other would be caught.
    struct Case { bool shown, active, show; };
    const Case cases[] = {{true, true, false}, {true, false, false}, {false, false, true}, {false, true, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "shown " << c.shown << " active " << c.active << " show " << c.show);
        CountingProperties target;
        target.SetShowRenderer(c.shown);
        target.SetActive(c.active);
        QUndoStack stack;
        auto *command = new ZRedoUndoRendererVisibilityChange(target, c.show);
        target.SetActive(!c.active); // the active flag of the moment the command was made counts
        // Drops the calls made by the setup setters, so the order and counts below belong to the
        // command alone.
        target.Reset();
        stack.push(command);
        EXPECT_EQ(stack.text(0), QStringLiteral("ZTDDR_ShowRenderer"));
        EXPECT_EQ(target.GetShowRenderer(), c.show);
        EXPECT_EQ(target.GetActive(), c.show);
        // Both hooks run even if a flag already has its new value. In the first row active was
        // flipped to false after the command was made, and the push sets it to false again, yet
        // OnActiveChanged is still expected.
        EXPECT_EQ(target.order, (QStringList{"OnShowRendererChanged", "OnActiveChanged"}));
        stack.undo();
        EXPECT_EQ(target.GetShowRenderer(), c.shown);
        // In the second row active was false when the command was made and true just before the
        // push; the undo has to bring back false.
        EXPECT_EQ(target.GetActive(), c.active);
        stack.redo();
        EXPECT_EQ(target.GetShowRenderer(), c.show);
        EXPECT_EQ(target.GetActive(), c.show);
        // Push, undo and redo run each hook once, giving three calls apiece and the total of six,
        // so no other hook may run.
        EXPECT_EQ(target.calls.value("OnShowRendererChanged"), 3);
        EXPECT_EQ(target.calls.value("OnActiveChanged"), 3);
        EXPECT_EQ(target.Total(), 6);
    }
}

TEST(ZRedoUndoBasicPropertyChange, CommandsOutliveTheirRendererHarmlessly) {
    QUndoStack stack;
    auto target = std::make_unique<CountingProperties>();
    stack.push(new ZRedoUndoBasicPropertyChange(*target, Props::LockRenderer, true));
    stack.push(new ZRedoUndoRendererVisibilityChange(*target, false));
    stack.push(new ZRedoUndoBasicPropertyChange(*target, Props::DependentOffset, 3.5));
    EXPECT_TRUE(target->GetLockRenderer());
    EXPECT_FALSE(target->GetActive());
    // One command is undone while the target lives, so the stack goes on from index 2 with
    // commands in both directions.
    stack.undo();
    target.reset(); // its render set deleted it

    // Installed after the target is gone, so that messages from the earlier, working commands are
    // not counted.
    MessageCatcher messages;
    stack.undo();
    stack.undo();
    stack.redo();
    stack.redo();
    stack.redo();
    // Two undos lead from index 2 to 0 and three redos to 3. Commands without a target therefore
    // have to stay on the stack, since removing them would shift the index.
    EXPECT_EQ(stack.index(), 3);
    // Five steps ran without a target and each should report it; a command may log more than once,
    // hence the lower bound.
    EXPECT_GE(messages.sMessages.size(), 5);
    for (const QString &m : std::as_const(messages.sMessages))
        EXPECT_TRUE(m.contains(QStringLiteral("is gone"))) << m.toStdString();
}

TEST(ZRedoUndoBasicPropertyChange, NothingChangesWithoutAPropertyOrWithAValueOfAnotherKind) {
    struct Case { Props::AvailableProperties property; Value value; const char *text; };
    // The numbers 40 and 63 stand for no property and are expected to give the same text as
    // NoneSelected. In the later rows the property is valid but the value has the wrong type, so
    // the text still names the property although nothing is applied.
    const Case cases[] = {
        {Props::NoneSelected, true, "ZTDDR_NoneSelected"},
        {static_cast<Props::AvailableProperties>(40), 3, "ZTDDR_NoneSelected"},
        {static_cast<Props::AvailableProperties>(63), 2.0, "ZTDDR_NoneSelected"},
        {Props::LockRenderer, 1, "ZTDDR_LockRenderer"},     // an int for a flag
        {Props::MasterOpacity, true, "ZTDDR_MasterOpacity"}, // a flag for a double
        {Props::BaseColor, 5, "ZTDDR_BaseColor"},
        {Props::LineStyle, QColor(Qt::red), "ZTDDR_LineStyle"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        CountingProperties target;
        const QMap<QString, QString> before = Snapshot(target);
        QUndoStack stack;
        // The messages are not examined here; catching them keeps them out of the test output.
        MessageCatcher messages;
        stack.push(MakeCommand(target, c.property, c.value));
        EXPECT_EQ(stack.text(0), QString::fromLatin1(c.text));
        stack.undo();
        stack.redo();
        EXPECT_EQ(Snapshot(target), before);
        // Rejected commands must not run a hook either, as listeners would react to a change that
        // never took place.
        EXPECT_EQ(target.Total(), 0);
    }
    // Qt's named colours take the colour constructor, not the int one.
    CountingProperties target;
    QUndoStack stack;
    // Qt::red is an unscoped enumerator, which promotes to int more readily than it converts to
    // QColor. If the int overload took it, the colour would stay unchanged, as in the row that
    // gives BaseColor the value 5.
    stack.push(new ZRedoUndoBasicPropertyChange(target, Props::BaseColor, Qt::red));
    EXPECT_EQ(target.GetBaseColor(), QColor(Qt::red));
}
