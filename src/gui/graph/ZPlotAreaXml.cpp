// The plot area's element in the experiment document.
#include "gui/graph/ZPlotArea.h"

#include "gui/graph/IPlotAreaOwner.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZRenderSet.h"

#include "base/xml/DomUtils.h"

#include <QDomDocument>
#include <QDomElement>

#include <algorithm>

namespace {
// Saving and restoring share these names, and they are also what existing documents contain:
// changing a string makes the value saved under the old one unreadable.
const QString PlotAreaElement = QStringLiteral("ZPlotArea");
const QString DataPointChangesText = QStringLiteral("ZPAAutoScalingBehaviorWhenDataPointChanges");
const QString NewDataSetScalingText = QStringLiteral("ZPAAutoScalingBehaviorWhenNewDataSetAdded");
const QString NewDataSetActionText = QStringLiteral("ZPABehaviorWhenNewDataSetAdded");
const QString LeftCountText = QStringLiteral("ZPALeftSideDependentAxisCount");
const QString RightCountText = QStringLiteral("ZPARightSideDependentAxisCount");
const QString OriginLockedText = QStringLiteral("ZPAOriginLockedForMultiAxis");
const QString ScalesLockedText = QStringLiteral("ZPAScalesLockedForMultiAxis");
const QString FitTypeNotMenuIndexText = QStringLiteral("ZPASavedCurveFitTypeNotMenuIndex");
const QString FitSelectionsElement = QStringLiteral("ZPACurveFitSelections");
const QString FitStateText = QStringLiteral("ZPACurveFitState");
const QString FitCheckedElement = QStringLiteral("ZPACurveFitChecked");
const QString FitTypeText = QStringLiteral("ZPACurveFitType");
const QString RenderSetElement = QStringLiteral("ZPlotAreaRenderSet");

// An attribute that is missing or not a number reads as 0, so callers that must tell absence from
// 0 test hasAttribute first.
int ReadInt(const QDomElement &element, const QString &name) { return element.attribute(name).toInt(); }
} // namespace

// Builds the complete element first and attaches it to the parent at the very end. A parent
// without a document yields a null element, and nothing is written.
void ZPlotArea::SaveAttributes(QDomElement &parent) {
    QDomElement element = parent.ownerDocument().createElement(PlotAreaElement);
    if (element.isNull())
        return;
    element.setAttribute(DataPointChangesText, mAutoScalingBehaviorWhenDataPointChanges);
    element.setAttribute(NewDataSetScalingText, mAutoScalingBehaviorWhenNewDataSetAdded);
    element.setAttribute(NewDataSetActionText, mBehaviorWhenNewDataSetAdded);
    if (mDataArea)
        mDataArea->SaveAttributes(element);
    if (mIndependentAxis)
        mIndependentAxis->SaveAttributes(element);
    // Only the number of axes per side is stored here; restoring uses the counts to make the axes
    // before it fills the render sets.
    element.setAttribute(LeftCountText, mNearSideAxes.size());
    element.setAttribute(RightCountText, mFarSideAxes.size());
    DomUtils::WriteBool(element, OriginLockedText, mLockOrigin);
    DomUtils::WriteBool(element, ScalesLockedText, mLockAllAxisScales);
    // A marker: restoring checks only that it is present and never reads its value.
    element.setAttribute(FitTypeNotMenuIndexText, 1);

    QDomElement selections = element.ownerDocument().createElement(FitSelectionsElement);
    DomUtils::WriteBool(selections, FitStateText, mCurveFitCheckList.mEnabled);
    // Turning a menu index into a fit type takes the owner; without one only the enabled state is
    // saved.
    if (mOwner) {
        for (auto it = mCurveFitCheckList.mStates.cbegin(); it != mCurveFitCheckList.mStates.cend(); ++it) {
            // Unchecked entries and negative keys are left out, so each element written stands for
            // one checked fit.
            if (it.key() < 0 || !it.value())
                continue;
            QDomElement checked = element.ownerDocument().createElement(FitCheckedElement);
            // The fit type is stored in place of the menu index, so a saved selection keeps its
            // meaning when the menu is arranged differently.
            checked.setAttribute(FitTypeText, mOwner->GetCurveFitTypeForMenuIndex(it.key()));
            selections.appendChild(checked);
        }
    }
    element.appendChild(selections);

    ZDataRenderBasicProperties::SaveAttributes(element);
    // The order of the elements matters: restoring goes by position, and the first element fills
    // the render set that already exists.
    for (ZRenderSet *renderSet : std::as_const(mRenderSets)) {
        QDomElement child = element.ownerDocument().createElement(RenderSetElement);
        renderSet->SaveAttributes(child);
        element.appendChild(child);
    }
    parent.appendChild(element);
}

// Leaves the plot area as it is when the parent has no such element. The order below matters:
// settings first, then the dependent axes, then the render sets that use them, and the layout at
// the end.
void ZPlotArea::RestoreAttributes(QDomElement &parent) {
    QDomElement element = parent.firstChildElement(PlotAreaElement);
    if (element.isNull())
        return;
    // The member is assigned directly, so the handler has to be called by hand for the change to
    // take effect elsewhere.
    mAutoScalingBehaviorWhenDataPointChanges = ReadInt(element, DataPointChangesText);
    OnAutoScalingBehaviorWhenDataPointChangesModified(mAutoScalingBehaviorWhenDataPointChanges);
    mAutoScalingBehaviorWhenNewDataSetAdded = ReadInt(element, NewDataSetScalingText);
    OnAutoScalingBehaviorWhenNewDataSetAddedModified();
    SetBehaviorWhenNewDataSetAdded(ReadInt(element, NewDataSetActionText));

    // Curve-fit selections: by fit type now, by menu index in older files.
    if (element.hasAttribute(FitTypeNotMenuIndexText)) {
        const QDomElement selections = element.firstChildElement(FitSelectionsElement);
        DomUtils::ReadBool(selections, FitStateText, mCurveFitCheckList.mEnabled);
        if (mOwner)
            for (QDomElement checked = selections.firstChildElement(FitCheckedElement); !checked.isNull();
                 checked = checked.nextSiblingElement(FitCheckedElement)) {
                // A negative index means that the owner's menu has no entry for this type; the
                // selection is dropped.
                const int index = mOwner->GetCurveFitMenuIndexForType(ReadInt(checked, FitTypeText));
                if (index >= 0)
                    mCurveFitCheckList.mStates[index] = true;
            }
    } else if (mOwner) {
        ZCheckListWithStateType old;
        if (DomUtils::ReadCheckListWithStateType(element, FitSelectionsElement, old)) {
            mCurveFitCheckList.mEnabled = old.mEnabled;
            const int entries = old.mStates.size();
            for (int i = 0; i < entries; ++i) {
                if (!old.mStates.value(i))
                    continue;
                // Positions in the older list follow an earlier menu, so the owner translates each
                // checked one; a negative result has no counterpart and is skipped.
                const int index = mOwner->ConvertOldCurveFitMenuIndex(i);
                if (index >= 0)
                    mCurveFitCheckList.mStates[index] = true;
            }
        } else {
            // Neither form of the list could be read, so the owner supplies the starting one.
            mOwner->InitializeCurveFitChecklist(mCurveFitCheckList);
        }
    }

    if (mDataArea)
        mDataArea->RestoreAttributes(element);
    if (mIndependentAxis)
        mIndependentAxis->RestoreAttributes(element);
    // Without the attribute the current lock setting stays; reading it regardless would switch the
    // lock off. The scale lock below follows the same rule.
    if (element.hasAttribute(OriginLockedText)) {
        bool lock = false;
        DomUtils::ReadBool(element, OriginLockedText, lock);
        SetLockOrigin(lock);
    }
    if (element.hasAttribute(ScalesLockedText)) {
        bool lock = false;
        DomUtils::ReadBool(element, ScalesLockedText, lock);
        SetLockAllAxisScales(lock);
    }
    ZDataRenderBasicProperties::RestoreAttributes(element);

    // The elements are gathered before any axis is made, because their number limits how many axes
    // the sides may get.
    QVector<QDomElement> renderSetElements;
    for (QDomElement child = element.firstChildElement(RenderSetElement); !child.isNull();
         child = child.nextSiblingElement(RenderSetElement))
        renderSetElements.append(child);

    // Every dependent axis has a render set: a side gets no more axes than there are render sets
    // to fill them.
    const int available = renderSetElements.size();
    // The near side is served first and the far side gets what is left. With 3 render sets and
    // saved counts of 2 and 4, near is 2 and far is 1, unless the maximum per side is lower.
    // Negative counts become 0, and near never exceeds available, so the upper bound for far
    // cannot drop below the lower one.
    const int near = std::clamp(ReadInt(element, LeftCountText), 0, std::min(available, MaximumRestoredAxesPerSide));
    const int far =
        std::clamp(ReadInt(element, RightCountText), 0, std::min(available - near, MaximumRestoredAxesPerSide));
    // Adds only the axes that are lacking, so those already on the side count. The usage carries
    // the index of the side's last axis, which is -1 for an empty side.
    auto grow = [this](QList<ZLinearAxis *> &side, int count, ZAxisUsage::AxisRole role) {
        while (side.size() < count) {
            const int before = side.size();
            AddVerticalAxis(CreateLinearAxis(false), ZAxisUsage(this, role, before - 1));
            // Without this check a refused axis would leave the size unchanged and the loop would
            // never end.
            if (side.size() == before)
                break; // an override refused the axis
        }
    };
    grow(mNearSideAxes, near, ZAxisUsage::NearSide);
    grow(mFarSideAxes, far, ZAxisUsage::FarSide);

    for (int i = 0; i < renderSetElements.size(); ++i) {
        QDomElement child = renderSetElements[i];
        // Only the first element may reuse a render set that is already there; the others, and the
        // first when there is none, get a new one.
        if (ZRenderSet *existing = i == 0 ? mRenderSets.value(0) : nullptr) {
            existing->RestoreAttributes(child);
            existing->SetPlotArea(this);
        } else if (ZRenderSet *made = CreateRenderSet()) {
            // Restored before it is added, so the plot area receives a render set that already has
            // its saved settings.
            made->RestoreAttributes(child);
            AddRenderSet(made);
        }
        // Looked up by position and not taken from the branches above, so an entry that could not
        // be made gives null and the owner is not called.
        if (ZRenderSet *renderSet = mRenderSets.value(i); renderSet && mOwner)
            mOwner->RenderSetRestored(this, renderSet->GetFirstPrimaryDataSourceToken());
    }
    // Which axis the gridlines follow is not saved (the last renderer activated decides it):
    // after an open they follow the first render set's axis, as in a graph built afresh.
    if (ZRenderSet *first = mRenderSets.value(0); first && first->GetDependentAxis()) {
        SetGridlineAxis(first->GetDependentAxis());
        AxisDivisionSettingsHaveChanged(*first->GetDependentAxis());
    }
    // One layout at the end covers the axes, render sets and settings restored above.
    Relayout();
}
