/*
 * Provides two helpers for tests of renderer properties: a subclass that records which change
 * hooks run and in what order, and a function that turns all the settings into comparable text. A
 * test typically changes a property, looks at the counts to see what was announced, and compares
 * snapshots to see what really changed. Snapshots read through getters only, so taking one adds
 * nothing to the counts.
 */
#pragma once

#include "gui/renderers/ZDataRenderBasicProperties.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <ostream>

// Readable QStrings in failure messages.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

// Basic properties that count every hook call by the hook's name, and the calls of the two
// uncertainty setters, which have no hook of their own.
class CountingProperties : public ZDataRenderBasicProperties {
public:
    // A name has an entry only once it has been noted. Hooks raised while the base class is being
    // constructed would not appear here, since virtual calls do not reach a derived class at that
    // point.
    QMap<QString, int> calls;
    QStringList order; // every call, in sequence

    // Clears both records together so that they keep describing the same calls. Use it after
    // setup, to count only what the step under test causes.
    void Reset() {
        calls.clear();
        order.clear();
    }

    // Every recorded call passes through here, which keeps the two records in step: the counts add
    // up to the length of the sequence. A name seen for the first time starts at 0 and becomes 1.
    void Note(const QString &name) {
        ++calls[name];
        order << name;
    }

    // Adds up the calls under all names, so a test can rule out unexpected hooks as well as count
    // expected ones. Two calls of one hook and one of another give 3, and an empty record gives 0.
    int Total() const {
        int total = 0;
        for (int n : calls)
            total += n;
        return total;
    }

    // Notes the call and then passes it on, so the setting still takes effect. The call is counted
    // even when the value stays the same, and any hook the base raises in response comes after it
    // in the sequence.
    void SetShowIndependentUncertainty(bool show) override {
        Note(QStringLiteral("SetShowIndependentUncertainty"));
        ZDataRenderBasicProperties::SetShowIndependentUncertainty(show);
    }
    void SetShowDependentUncertainty(bool show) override {
        Note(QStringLiteral("SetShowDependentUncertainty"));
        ZDataRenderBasicProperties::SetShowDependentUncertainty(show);
    }

// Turns a hook's name into an override that notes that same name as text. Because of the override
// keyword, a hook that is renamed or removed in the base class stops the build instead of silently
// going uncounted. The overrides do not call the base version.
#define COUNTING_HOOK(name) \
    void name() override { Note(QStringLiteral(#name)); }
    // A new hook in the base class needs a line in this list, or its calls go unrecorded.
    COUNTING_HOOK(OnBaseColorChanged)
    COUNTING_HOOK(OnLineStyleChanged)
    COUNTING_HOOK(OnShowConnectingLinesChanged)
    COUNTING_HOOK(OnShowRendererChanged)
    COUNTING_HOOK(OnLockRendererChanged)
    COUNTING_HOOK(OnActiveChanged)
    COUNTING_HOOK(OnColorChoiceStrategyChanged)
    COUNTING_HOOK(OnConnectingLineStyleChanged)
    COUNTING_HOOK(OnLineThicknessSettingChanged)
    COUNTING_HOOK(OnUseSolidLineChanged)
    COUNTING_HOOK(OnUseBlackForConnectingLineChanged)
    COUNTING_HOOK(OnFillDescenderOrRectangleChanged)
    COUNTING_HOOK(OnShowDataPointsChanged)
    COUNTING_HOOK(OnDataPointSizeChanged)
    COUNTING_HOOK(OnDataPointAppearanceChanged)
    COUNTING_HOOK(OnShowDataSymbolChanged)
    COUNTING_HOOK(OnDataSymbolChanged)
    COUNTING_HOOK(OnDataSymbolSizeChanged)
    COUNTING_HOOK(OnApplyMasterOpacityChanged)
    COUNTING_HOOK(OnAntialiasedDrawingChanged)
    COUNTING_HOOK(OnMasterOpacityChanged)
    COUNTING_HOOK(OnShowSelectedStatisticsGroupChanged)
    COUNTING_HOOK(OnShowSelectedStatisticsChanged)
    COUNTING_HOOK(OnShowMinimumStatisticChanged)
    COUNTING_HOOK(OnShowMaximumStatisticChanged)
    COUNTING_HOOK(OnShowMeanStatisticChanged)
    COUNTING_HOOK(OnShowStandardDeviationStatisticChanged)
    COUNTING_HOOK(OnShowStandardDeviationStatisticGradientChanged)
    COUNTING_HOOK(OnShowModeStatisticChanged)
    COUNTING_HOOK(OnShowMedianStatisticChanged)
    COUNTING_HOOK(OnStatisticsOpacityChanged)
    COUNTING_HOOK(OnShowNonTimeIndependentStatisticChanged)
    COUNTING_HOOK(OnDataSmoothingSpanChanged)
    COUNTING_HOOK(OnIndependentOffsetChanged)
    COUNTING_HOOK(OnDependentOffsetChanged)
    COUNTING_HOOK(OnShowUncertaintyChanged)
    COUNTING_HOOK(OnShowDependentUncertaintyChanged)
    COUNTING_HOOK(OnShowIndependentUncertaintyChanged)
    COUNTING_HOOK(OnShowAreaUnderCurveChanged)
    COUNTING_HOOK(OnShowHeadOfDataWhenRecordingChanged)
    COUNTING_HOOK(OnFontChanged)
    COUNTING_HOOK(OnShowCurveFitsChanged)
#undef COUNTING_HOOK
};

// Every property that undo names, by its enumerator's name, as text: two sets with the same
// snapshot hold the same settings.
inline QMap<QString, QString> Snapshot(const ZDataRenderBasicProperties &p) {
    auto b = [](bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); };
    // Seventeen significant digits are enough to tell any two different doubles apart: 0.3 becomes
    // 0.29999999999999999, while 0.1 + 0.2 becomes 0.30000000000000004. Enumerators and whole
    // numbers pass through the same conversion and appear as plain numbers.
    auto n = [](double v) { return QString::number(v, 'g', 17); };
    // Each key must be unique, because a repeated one would replace the earlier value. A property
    // left out of this list can differ between two sets without the comparison noticing. The base
    // colour is written with its alpha, so opaque red reads #ffff0000 and a change of transparency
    // alone still shows.
    return {
        {QStringLiteral("ShowRenderer"), b(p.GetShowRenderer())},
        {QStringLiteral("BaseColor"), p.GetBaseColor().name(QColor::HexArgb)},
        {QStringLiteral("LineStyle"), n(p.GetLineStyle())},
        {QStringLiteral("Active"), b(p.GetActive())},
        {QStringLiteral("ColorChoiceStrategy"), n(p.GetColorChoiceStrategy())},
        {QStringLiteral("ShowConnectingLines"), b(p.GetShowConnectingLines())},
        {QStringLiteral("ConnectingLineStyle"), n(p.GetConnectingLineStyle())},
        {QStringLiteral("LineThicknessSetting"), n(p.GetLineThicknessSetting())},
        {QStringLiteral("UseSolidLine"), b(p.GetUseSolidLine())},
        {QStringLiteral("ShowDataPoints"), b(p.GetShowDataPoints())},
        {QStringLiteral("DataPointSize"), n(p.GetDataPointSize())},
        {QStringLiteral("ShowDataSymbol"), b(p.GetShowDataSymbol())},
        {QStringLiteral("DataSymbolSize"), n(p.GetDataSymbolSize())},
        {QStringLiteral("ApplyMasterOpacity"), b(p.GetApplyMasterOpacity())},
        {QStringLiteral("MasterOpacity"), n(p.GetMasterOpacity())},
        {QStringLiteral("AntialiasedDrawing"), b(p.GetAntialiasedDrawing())},
        {QStringLiteral("ShowSelectedStatistics"), b(p.GetShowSelectedStatistics())},
        {QStringLiteral("ShowMinimumStatistic"), b(p.GetShowMinimumStatistic())},
        {QStringLiteral("ShowMaximumStatistic"), b(p.GetShowMaximumStatistic())},
        {QStringLiteral("ShowMeanStatistic"), b(p.GetShowMeanStatistic())},
        {QStringLiteral("ShowStandardDeviationStatistic"), b(p.GetShowStandardDeviationStatistic())},
        {QStringLiteral("ShowStandardDeviationStatisticGradient"), b(p.GetShowStandardDeviationStatisticGradient())},
        {QStringLiteral("ShowModeStatistic"), b(p.GetShowModeStatistic())},
        {QStringLiteral("ShowMedianStatistic"), b(p.GetShowMedianStatistic())},
        {QStringLiteral("StatisticsOpacity"), n(p.GetStatisticsOpacity())},
        {QStringLiteral("ShowNonTimeIndependentStatistics"), b(p.GetShowNonTimeIndependentStatistics())},
        {QStringLiteral("DataSmoothingSpan"), n(p.GetDataSmoothingSpan())},
        {QStringLiteral("IndependentOffset"), n(p.GetIndependentOffset())},
        {QStringLiteral("DependentOffset"), n(p.GetDependentOffset())},
        {QStringLiteral("ShowUncertainty"), b(p.GetShowUncertainty())},
        {QStringLiteral("ShowIndependentUncertainty"), b(p.GetShowIndependentUncertainty())},
        {QStringLiteral("ShowDependentUncertainty"), b(p.GetShowDependentUncertainty())},
        {QStringLiteral("ShowAreaUnderCurve"), b(p.GetShowAreaUnderCurve())},
        {QStringLiteral("DataPointAppearance"), n(p.GetDataPointAppearance())},
        {QStringLiteral("ShowHeadOfDataWhenRecording"), b(p.GetShowHeadOfDataWhenRecording())},
        {QStringLiteral("UseBlackForConnectingLine"), b(p.GetUseBlackForConnectingLine())},
        {QStringLiteral("FillDescenderOrRectangle"), b(p.GetFillDescenderOrRectangle())},
        {QStringLiteral("LockRenderer"), b(p.GetLockRenderer())},
        {QStringLiteral("ShowCurveFits"), b(p.GetShowCurveFits())},
    };
}
