/*
 * Changes one property of a renderer in a way that can be undone. A constructor stores the new
 * value in the field for its type and remembers that type as a Kind. redo records the target's
 * present value and then sets the new one; undo sets the recorded one again. Both first ask
 * LiveTarget, which refuses a target that is gone or a value of the wrong kind. KindOf, ReadOld
 * and Apply each switch over the same properties and must agree on the kind of each, so a new
 * property needs a case in all three.
 */
#include "gui/renderers/ZRedoUndoBasicPropertyChange.h"

#include <QDebug>

#include <algorithm>

using Props = ZDataRenderBasicProperties;

// The public constructors end up here and then fill the one mNew field of their kind; the other
// value fields keep their defaults. The target must be alive at this point, since its life token
// and its name for the property are read from it.
ZRedoUndoBasicPropertyChange::ZRedoUndoBasicPropertyChange(ZDataRenderBasicProperties &target,
                                                           Property property, Kind kind)
    : mTarget(&target)
    , mTargetAlive(target.GetLifeToken())
    , mProperty(property)
    , mValueKind(kind) {
    // The text is stored in the command, so LiveTarget can still name the change in its log after
    // the renderer is gone.
    setText(target.GetUndoRedoName(property));
}

ZRedoUndoBasicPropertyChange::ZRedoUndoBasicPropertyChange(ZDataRenderBasicProperties &target,
                                                           Property property, bool value)
    : ZRedoUndoBasicPropertyChange(target, property, Kind::Bool) {
    mNewBool = value;
}

ZRedoUndoBasicPropertyChange::ZRedoUndoBasicPropertyChange(ZDataRenderBasicProperties &target,
                                                           Property property, double value)
    : ZRedoUndoBasicPropertyChange(target, property, Kind::Double) {
    mNewDouble = value;
}

// The argument's C++ type decides the kind, not the property. Passing 1 for MasterOpacity picks
// this constructor and Kind::Int, which LiveTarget then refuses because the property is a Double;
// the caller has to pass 1.0.
ZRedoUndoBasicPropertyChange::ZRedoUndoBasicPropertyChange(ZDataRenderBasicProperties &target,
                                                           Property property, int value)
    : ZRedoUndoBasicPropertyChange(target, property, Kind::Int) {
    mNewInt = value;
}

ZRedoUndoBasicPropertyChange::ZRedoUndoBasicPropertyChange(ZDataRenderBasicProperties &target,
                                                           Property property, const QColor &value)
    : ZRedoUndoBasicPropertyChange(target, property, Kind::Color) {
    mNewColor = value;
}

ZRedoUndoBasicPropertyChange::~ZRedoUndoBasicPropertyChange() = default;

// There is no default case, so a compiler with switch warnings on can point out an enumerator that
// was left out. Such a property would come out as Kind::None, and LiveTarget does not check the
// kind of those.
ZRedoUndoBasicPropertyChange::Kind ZRedoUndoBasicPropertyChange::KindOf(Property property) {
    switch (property) {
    case Props::ShowRenderer:
    case Props::Active:
    case Props::ShowConnectingLines:
    case Props::UseSolidLine:
    case Props::ShowDataPoints:
    case Props::ShowDataSymbol:
    case Props::ApplyMasterOpacity:
    case Props::AntialiasedDrawing:
    case Props::ShowSelectedStatistics:
    case Props::ShowMinimumStatistic:
    case Props::ShowMaximumStatistic:
    case Props::ShowMeanStatistic:
    case Props::ShowStandardDeviationStatistic:
    case Props::ShowStandardDeviationStatisticGradient:
    case Props::ShowModeStatistic:
    case Props::ShowMedianStatistic:
    case Props::ShowNonTimeIndependentStatistics:
    case Props::ShowUncertainty:
    case Props::ShowIndependentUncertainty:
    case Props::ShowDependentUncertainty:
    case Props::ShowAreaUnderCurve:
    case Props::ShowHeadOfDataWhenRecording:
    case Props::UseBlackForConnectingLine:
    case Props::FillDescenderOrRectangle:
    case Props::LockRenderer:
    case Props::ShowCurveFits:
        return Kind::Bool;
    // Styles, strategies and sizes travel as plain integers, so they share one pair of fields,
    // mOldInt and mNewInt.
    case Props::LineStyle:
    case Props::ColorChoiceStrategy:
    case Props::ConnectingLineStyle:
    case Props::LineThicknessSetting:
    case Props::DataPointSize:
    case Props::DataSymbolSize:
    case Props::DataSmoothingSpan:
    case Props::DataPointAppearance:
        return Kind::Int;
    case Props::MasterOpacity:
    case Props::StatisticsOpacity:
    case Props::IndependentOffset:
    case Props::DependentOffset:
        return Kind::Double;
    case Props::BaseColor:
        return Kind::Color;
    case Props::NoneSelected:
        break;
    }
    return Kind::None;
}

// Callers must use the returned pointer and not mTarget, which may dangle. The kind is checked on
// every redo and undo rather than in the constructor, so a mismatched command can be made and
// pushed but has no effect.
ZDataRenderBasicProperties *ZRedoUndoBasicPropertyChange::LiveTarget(const char *where) const {
    // The weak pointer only observes the token and does not keep the renderer alive. This test
    // must come before mTarget is handed out.
    if (mTargetAlive.expired()) {
        qDebug() << where << "the renderer of" << text() << "is gone; nothing to change";
        return nullptr;
    }
    // A value of another kind than the property's would give it a value nobody asked for.
    const Kind kind = KindOf(mProperty);
    // For example, BaseColor given a bool has kind Color against a stored Bool and is refused.
    // Kind::None is let through, because ReadOld and Apply do nothing for NoneSelected.
    if (kind != Kind::None && kind != mValueKind) {
        qWarning() << where << "a value of the wrong kind for" << text() << "; nothing to change";
        return nullptr;
    }
    return mTarget;
}

// QUndoStack calls redo when a command is pushed, so pushing is what makes the change the first
// time; the caller need not set the property itself.
void ZRedoUndoBasicPropertyChange::redo() {
    ZDataRenderBasicProperties *target = LiveTarget("ZRedoUndoBasicPropertyChange::redo:");
    if (!target)
        return;
    // The old value must be read before Apply overwrites it, or undo would set the new value
    // again. With an offset of 2.0 and a new value of 5.0, this stores 2.0, Apply sets 5.0, and
    // undo returns to 2.0. Reading at each redo also picks up a value that changed since the last
    // undo.
    ReadOld(*target);
    Apply(*target, true);
}

// Relies on an earlier redo having filled the old value. Without one, the defaults would be
// applied: false, 0, 0.0 or an invalid colour.
void ZRedoUndoBasicPropertyChange::undo() {
    ZDataRenderBasicProperties *target = LiveTarget("ZRedoUndoBasicPropertyChange::undo:");
    if (!target)
        return;
    Apply(*target, false);
}

// Each case has to store into the field of the kind KindOf gives for that property, since Apply
// reads the old value back from there. A getter stored in another field would leave undo with a
// default.
void ZRedoUndoBasicPropertyChange::ReadOld(ZDataRenderBasicProperties &t) {
    switch (mProperty) {
    case Props::ShowRenderer: mOldBool = t.GetShowRenderer(); break;
    case Props::Active: mOldBool = t.GetActive(); break;
    case Props::ShowConnectingLines: mOldBool = t.GetShowConnectingLines(); break;
    case Props::UseSolidLine: mOldBool = t.GetUseSolidLine(); break;
    case Props::ShowDataPoints: mOldBool = t.GetShowDataPoints(); break;
    case Props::ShowDataSymbol: mOldBool = t.GetShowDataSymbol(); break;
    case Props::ApplyMasterOpacity: mOldBool = t.GetApplyMasterOpacity(); break;
    case Props::AntialiasedDrawing: mOldBool = t.GetAntialiasedDrawing(); break;
    case Props::ShowSelectedStatistics: mOldBool = t.GetShowSelectedStatistics(); break;
    case Props::ShowMinimumStatistic: mOldBool = t.GetShowMinimumStatistic(); break;
    case Props::ShowMaximumStatistic: mOldBool = t.GetShowMaximumStatistic(); break;
    case Props::ShowMeanStatistic: mOldBool = t.GetShowMeanStatistic(); break;
    case Props::ShowStandardDeviationStatistic: mOldBool = t.GetShowStandardDeviationStatistic(); break;
    case Props::ShowStandardDeviationStatisticGradient:
        mOldBool = t.GetShowStandardDeviationStatisticGradient();
        break;
    case Props::ShowModeStatistic: mOldBool = t.GetShowModeStatistic(); break;
    case Props::ShowMedianStatistic: mOldBool = t.GetShowMedianStatistic(); break;
    case Props::ShowNonTimeIndependentStatistics: mOldBool = t.GetShowNonTimeIndependentStatistics(); break;
    case Props::ShowUncertainty: mOldBool = t.GetShowUncertainty(); break;
    case Props::ShowIndependentUncertainty: mOldBool = t.GetShowIndependentUncertainty(); break;
    case Props::ShowDependentUncertainty: mOldBool = t.GetShowDependentUncertainty(); break;
    case Props::ShowAreaUnderCurve: mOldBool = t.GetShowAreaUnderCurve(); break;
    case Props::ShowHeadOfDataWhenRecording: mOldBool = t.GetShowHeadOfDataWhenRecording(); break;
    case Props::UseBlackForConnectingLine: mOldBool = t.GetUseBlackForConnectingLine(); break;
    case Props::FillDescenderOrRectangle: mOldBool = t.GetFillDescenderOrRectangle(); break;
    case Props::LockRenderer: mOldBool = t.GetLockRenderer(); break;
    case Props::ShowCurveFits: mOldBool = t.GetShowCurveFits(); break;
    case Props::LineStyle: mOldInt = t.GetLineStyle(); break;
    case Props::ColorChoiceStrategy: mOldInt = t.GetColorChoiceStrategy(); break;
    case Props::ConnectingLineStyle: mOldInt = t.GetConnectingLineStyle(); break;
    case Props::LineThicknessSetting: mOldInt = t.GetLineThicknessSetting(); break;
    case Props::DataPointSize: mOldInt = t.GetDataPointSize(); break;
    case Props::DataSymbolSize: mOldInt = t.GetDataSymbolSize(); break;
    case Props::DataSmoothingSpan: mOldInt = t.GetDataSmoothingSpan(); break;
    case Props::DataPointAppearance: mOldInt = t.GetDataPointAppearance(); break;
    case Props::MasterOpacity: mOldDouble = t.GetMasterOpacity(); break;
    case Props::StatisticsOpacity: mOldDouble = t.GetStatisticsOpacity(); break;
    case Props::IndependentOffset: mOldDouble = t.GetIndependentOffset(); break;
    case Props::DependentOffset: mOldDouble = t.GetDependentOffset(); break;
    case Props::BaseColor: mOldColor = t.GetBaseColor(); break;
    case Props::NoneSelected: break;
    }
}

// Serves both directions, so redo and undo go through the same setters and the same limits. The
// values picked for other kinds are just defaults and are not used by the property's case.
void ZRedoUndoBasicPropertyChange::Apply(ZDataRenderBasicProperties &t, bool useNew) {
    const bool b = useNew ? mNewBool : mOldBool;
    const int i = useNew ? mNewInt : mOldInt;
    // For the master opacity this value is raised to at least 1.0 on undo as well as redo: 0.4 is
    // set as 1.0, while 30.0 stays as it is.
    const double d = useNew ? mNewDouble : mOldDouble;
    switch (mProperty) {
    case Props::ShowRenderer: t.SetShowRenderer(b); break;
    case Props::Active: t.SetActive(b); break;
    case Props::ShowConnectingLines: t.SetShowConnectingLines(b); break;
    case Props::UseSolidLine: t.SetUseSolidLine(b); break;
    case Props::ShowDataPoints: t.SetShowDataPoints(b); break;
    case Props::ShowDataSymbol: t.SetShowDataSymbol(b); break;
    case Props::ApplyMasterOpacity: t.SetApplyMasterOpacity(b); break;
    case Props::AntialiasedDrawing: t.SetAntialiasedDrawing(b); break;
    case Props::ShowSelectedStatistics: t.SetShowSelectedStatistics(b); break;
    case Props::ShowMinimumStatistic: t.SetShowMinimumStatistic(b); break;
    case Props::ShowMaximumStatistic: t.SetShowMaximumStatistic(b); break;
    case Props::ShowMeanStatistic: t.SetShowMeanStatistic(b); break;
    case Props::ShowStandardDeviationStatistic: t.SetShowStandardDeviationStatistic(b); break;
    case Props::ShowStandardDeviationStatisticGradient: t.SetShowStandardDeviationStatisticGradient(b); break;
    case Props::ShowModeStatistic: t.SetShowModeStatistic(b); break;
    case Props::ShowMedianStatistic: t.SetShowMedianStatistic(b); break;
    case Props::ShowNonTimeIndependentStatistics: t.SetShowNonTimeIndependentStatistics(b); break;
    case Props::ShowUncertainty: t.SetShowUncertainty(b); break;
    case Props::ShowIndependentUncertainty: t.SetShowIndependentUncertainty(b); break;
    case Props::ShowDependentUncertainty: t.SetShowDependentUncertainty(b); break;
    case Props::ShowAreaUnderCurve: t.SetShowAreaUnderCurve(b); break;
    case Props::ShowHeadOfDataWhenRecording: t.SetShowHeadOfDataWhenRecording(b); break;
    case Props::UseBlackForConnectingLine: t.SetUseBlackForConnectingLine(b); break;
    case Props::FillDescenderOrRectangle: t.SetFillDescenderOrRectangle(b); break;
    case Props::LockRenderer: t.SetLockRenderer(b); break;
    case Props::ShowCurveFits: t.SetShowCurveFits(b); break;
    case Props::LineStyle: t.SetLineStyle(i); break;
    case Props::ColorChoiceStrategy: t.SetColorChoiceStrategy(i); break;
    case Props::ConnectingLineStyle: t.SetConnectingLineStyle(i); break;
    case Props::LineThicknessSetting: t.SetLineThicknessSetting(i); break;
    case Props::DataPointSize: t.SetDataPointSize(i); break;
    case Props::DataSymbolSize: t.SetDataSymbolSize(i); break;
    case Props::DataSmoothingSpan: t.SetDataSmoothingSpan(i); break;
    case Props::DataPointAppearance: t.SetDataPointAppearance(i); break;
    // A master opacity below 1 would make the renderer vanish.
    case Props::MasterOpacity: t.SetMasterOpacity(std::max(d, 1.0)); break;
    // An old value is bounded too, so undo can give a different number than was read if that one
    // lay outside the bounds.
    case Props::StatisticsOpacity: t.SetStatisticsOpacity(Props::BoundedStatisticsOpacity(d)); break;
    case Props::IndependentOffset: t.SetIndependentOffset(d); break;
    case Props::DependentOffset: t.SetDependentOffset(d); break;
    // Colours are chosen here because b, i and d do not cover them.
    case Props::BaseColor: t.SetBaseColor(useNew ? mNewColor : mOldColor); break;
    case Props::NoneSelected: break;
    }
}
