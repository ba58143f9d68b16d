/*
 * Supplies the wording under which a plot area's changes appear on the undo stack. The commands
 * and the plot area's request methods call these getters on the plot area itself and fill in the
 * numbered placeholders with QString::arg, so a text returned here is often still a template. The
 * getters are virtual: a derived class can reword a step without touching the command that uses
 * it, as long as it keeps the same placeholders.
 */
#pragma once

#include <QString>

// The undo texts of a plot area's commands: literal texts, not string-table keys.
class ZPlotAreaUITextProvider {
public:
    virtual ~ZPlotAreaUITextProvider() = default;

    virtual QString GetCreateDependentAxisWithDataText() { return QStringLiteral("ZPA Create Dependent Axis with Data"); }
    // Names the macro around the whole change, while GetIndependentMeasurementChangeText names the
    // single command inside it. In both, %1 is the measurement shown before and %2 the one chosen.
    virtual QString GetIndependentMeasurementChangeMacroText() {
        return QStringLiteral("ZPA Change Independent Axis from '%1' to '%2'");
    }
    virtual QString GetIndependentMeasurementChangeText() {
        return QStringLiteral("ZPA Change Independent Axis from '%1' to '%2'");
    }
    virtual QString GetLinearAxisCreationText() { return QStringLiteral("ZPA Linear Axis Creation"); }
    virtual QString GetLinearAxisDeletionText() { return QStringLiteral("ZPA Linear Axis Deletion"); }
    virtual QString GetLinearAxisMoveText() { return QStringLiteral("ZPA Linear Axis Move"); }
    // The unit command fills all three in one call: %1 is the measurement's name, %2 the old unit
    // and %3 the new one.
    virtual QString GetIndependentUnitChangeText() {
        return QStringLiteral("ZPA Change Independent Axis Unit of Measure for '%1' from '%2' to '%3'");
    }
    virtual QString GetMouseWheelZoomText() { return QStringLiteral("ZPA Data Area Mousewheel Zoom"); }
    virtual QString GetDataAreaTranslateText() { return QStringLiteral("ZPA Data Area Translate"); }
    virtual QString GetHideActiveRenderersText() { return QStringLiteral("ZPA Hide Active Renderers"); }
    // %1 takes the name of the list item the user picked; the run and data stream texts below work
    // the same way.
    virtual QString GetHideUserEnteredDataSetText() { return QStringLiteral("ZPA Hide this user entered data set: %1"); }
    virtual QString GetShowUserEnteredDataSetText() { return QStringLiteral("ZPA Show this user entered data set: %1"); }
    virtual QString GetLockUserEnteredDataSetText() { return QStringLiteral("ZPA Lock this user entered data set: %1"); }
    virtual QString GetUnlockUserEnteredDataSetText() {
        return QStringLiteral("ZPA Unlock this user entered data set: %1");
    }
    virtual QString GetHideRunText() { return QStringLiteral("ZPA Hide this run of data: %1"); }
    virtual QString GetShowRunText() { return QStringLiteral("ZPA Show this run of data: %1"); }
    virtual QString GetLockRunText() { return QStringLiteral("ZPA Lock this run of data: %1"); }
    virtual QString GetUnlockRunText() { return QStringLiteral("ZPA Unlock this run of data: %1"); }
    virtual QString GetHideDataStreamText() { return QStringLiteral("ZPA Hide data stream: %1"); }
    virtual QString GetShowDataStreamText() { return QStringLiteral("ZPA Show data stream: %1"); }
    virtual QString GetLockDataStreamText() { return QStringLiteral("ZPA Lock data stream: %1"); }
    virtual QString GetUnlockDataStreamText() { return QStringLiteral("ZPA Unlock data stream: %1"); }
    // %1 takes the result of GetCurveFitName, so a fit type outside its range leaves the name
    // blank.
    virtual QString GetAddCurveFitText() { return QStringLiteral("ZPA Add Curve Fit: %1"); }
    virtual QString GetRemoveCurveFitText() { return QStringLiteral("ZPA Remove Curve Fit: %1"); }
    // The name of a supported fit type (0..24); empty for any other.
    virtual QString GetCurveFitName(int fit);
    virtual QString GetShowCurveFitsText() { return QStringLiteral("ZPA Show Curvefits for active data"); }
    virtual QString GetHideCurveFitsText() { return QStringLiteral("ZPA Hide Curvefits for active data"); }
    // By axis choice: 2 independent, 1 dependent, 0 both.
    virtual QString GetIncrementOffsetText(int choice);
    virtual QString GetRemoveOffsetText(int choice);
    // Unlike its three neighbours, this result gets one more arg call with the offset value, so it
    // has to hold a placeholder for it.
    virtual QString GetSetOffsetText(int choice);
    virtual QString GetDecrementOffsetText(int choice);
    virtual QString GetUpdateSelectedStatisticsText() { return QStringLiteral("ZPA Update Selected Statistics"); }
    virtual QString GetAllAxesScaleTogetherText() { return QStringLiteral("ZPA All Axes Scale Together"); }
};
