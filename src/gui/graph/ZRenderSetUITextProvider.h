/*
 * Supplies the wording for render set messages through virtual const getters, so a subclass can
 * replace one text without touching the others. The class holds no state, and the getters can be
 * called in any order. Many texts are templates: they come back with their numbered markers still
 * in place, and the caller fills these in with QString::arg.
 */
#pragma once

#include <QString>

// The render set's undo texts and fallbacks: fixed literals, not string-table entries.
class ZRenderSetUITextProvider {
public:
    virtual ~ZRenderSetUITextProvider() = default;

    // A text without markers must be used as it is; calling arg on it changes nothing and makes Qt
    // print a warning.
    virtual QString GetUnknownDependentAxisText() const { return QStringLiteral("ZRS Unknown Dependent Axis"); }
    virtual QString GetUnknownIndependentAxisText() const { return QStringLiteral("ZRS Unknown Independent Axis"); }
    virtual QString GetDependentAxisNotAvailableText() const {
        return QStringLiteral("ZRS Error: Dependent Axis Not Available");
    }
    virtual QString GetIndependentAxisNotAvailableText() const {
        return QStringLiteral("ZRS Error: Independent Axis Not Available");
    }
    virtual QString GetPlotAreaNotAvailableText() const { return QStringLiteral("ZRS Error: Plot Area Not Available"); }
    virtual QString GetAdjustScalesToFitDataText() const { return QStringLiteral("ZRS UICommandToAdjustScalesToFitData"); }
    virtual QString GetUnknownDataSourceText() const { return QStringLiteral("ZRS Unknown Data Source"); }
    virtual QString GetRenderSetCreationText() const { return QStringLiteral("ZRS Render Set Creation"); }
    virtual QString GetRenderSetDeletionText() const { return QStringLiteral("ZRS Render Set Deletion"); }
    // Chained arg calls replace the lowest-numbered marker first, so the old name goes in before
    // the new one. If a name may itself contain a marker such as %2, pass both in one arg call,
    // which does not rescan inserted text.
    virtual QString GetChangeDependentAxisText() const {
        return QStringLiteral("ZRS Change Dependent Axis from '%1' to '%2'");
    }
    virtual QString GetChangeDependentQuickCalcText() const {
        return QStringLiteral("ZRS Change Dependent QuickCalc from '%1' to '%2'");
    }
    virtual QString GetAddQuickCalcText() const { return QStringLiteral("ZRS Add '%1' QuickCalc:'%2'"); }
    virtual QString GetRemoveQuickCalcText() const { return QStringLiteral("ZRS Remove '%1' QuickCalc:'%2'"); }
    // The count goes between the two names. %L2 formats a number by the default locale, so 1234
    // becomes 1,234 in US English; pass it as a number, since a string is inserted unchanged.
    virtual QString GetChangeDependentAxisShowingDataSetsText() const {
        return QStringLiteral("ZRS Change Dependent Axis from '%1' (Showing %L2 Data Sets) to '%3'");
    }
    virtual QString GetChangeIndependentAxisText() const {
        return QStringLiteral("ZRS Change Independent Axis from '%1' to '%2'");
    }
    virtual QString GetChangeIndependentAxisShowingDataSetsText() const {
        return QStringLiteral("ZRS Change Independent Axis from '%1' (Showing %L2 Data Sets) to '%3'");
    }
    virtual QString GetGraphModeDoNotAddText() const {
        return QStringLiteral("ZRS Change Graph Mode: DoNotAddNewDataSetsAutomatically");
    }
    virtual QString GetGraphModeShowLatestText() const {
        return QStringLiteral("ZRS Change Graph Mode: Show Latest Data Set Only");
    }
    virtual QString GetGraphModeShowAllText() const { return QStringLiteral("ZRS Change Graph Mode: Show ALL Data Sets"); }
    // Plain %2 applies no locale grouping: 1234 stays 1234 here but may gain a separator in the
    // %L2 texts.
    virtual QString GetAddingDataSetOnlyText() const { return QStringLiteral("ZRS Render Set Adding %1, Data Set %2 ONLY"); }
    virtual QString GetAddingDataSetsText() const {
        return QStringLiteral("ZRS Render Set Adding Data For %1, %L2 Data Sets");
    }
    virtual QString GetAddingText() const { return QStringLiteral("ZRS Render Set Adding %1"); }
    virtual QString GetRemovingDataSetOnlyText() const {
        return QStringLiteral("ZRS Render Set Removing %1, Data Set %2 ONLY");
    }
    // Takes the same markers as GetAddingDataSetsText, so an override that renumbers them must
    // still suit the arguments its callers pass.
    virtual QString GetRemovingDataSetsText() const {
        return QStringLiteral("ZRS Render Set Removing Data For %1, %L2 Data Sets");
    }
    virtual QString GetRemovingText() const { return QStringLiteral("ZRS Render Set Removing %1"); }
    virtual QString GetChangeDependentUnitText() const {
        return QStringLiteral("ZRS Change Dependent Axis Unit of Measure for '%1' from '%2' to '%3'");
    }
    // Returns the same literal as GetUnknownDataSourceText but is a separate virtual, so
    // overriding or editing one leaves the other as it was.
    virtual QString GetUnknownDataSourceNameText() const { return QStringLiteral("ZRS Unknown Data Source"); }
    virtual QString GetEmptyText() const { return QString(); }
};
