// Placing a coordinates tool at a wavelength: asked by the graph, typed by the user, or pending
// until the run has data; and accepting the cursor's wavelength as a run's analysis wavelength.
#include "app/graphtools/SpecCoordinatesTool.h"

#include "app/controller/IDataParameterHelper.h"
#include "app/graph/SpectrometerTwoDimensionDataRender.h"
#include "app/graphtools/SpecCoordinatesToolStrings.h"
#include "app/graphtools/SpecCoordinatesToolWavelengthLineRenderer.h"
#include "app/shell/SpectrometerApp.h"

#include "gui/graph/ZLinearAxis.h"
#include "gui/graphtools/ZAttachableAnnotation.h"
#include "gui/graphtools/ZVisualControlElement.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "data/bundles/IDataBundle2D.h"
#include "data/core/IRepository.h"
#include "data/core/ZDataValue.h"
#include "data/storage/IDataInfo.h"

#include "base/locale/ZNumberFormatter.h"
#include "base/locale/ZResourceManager.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Of two neighbours around w, the nearer; equal distances go to the higher index.
int Nearer(int lowIndex, double lowX, int highIndex, double highX, double w) {
    // The search calls this with lowX < w <= highX, so neither difference is negative. With 500
    // and 501 around 500.5 both distances are 0.5 and the higher index wins.
    return (highX - w) <= (w - lowX) ? highIndex : lowIndex;
}

// The nearest-point search over rising x read through readX(from, count, out).
template <class ReadX>
int NearestIndex(const ReadX &readX, int first, int last, double w) {
    // A NaN w would compare false at every step and fall through the end checks, so it is refused
    // here together with an empty range.
    if (first < 0 || last < first || std::isnan(w))
        return -1;
    // Points are read a window at a time, where the x of the ends say w should lie (a spectrum's
    // wavelengths rise nearly evenly), so that a search mostly takes three reads.
    constexpr int kWindow = 32;
    double x[kWindow];
    // The answer among the points lo+1..hi-1 read into x, given x(lo) < w <= x(hi).
    const auto finish = [&](int lo, double xLo, int hi, double xHi, int from, int count) {
        // lower_bound finds the first point not below w. With from = 10 and j = 5 the neighbours
        // are 14 and 15. At j == 0 the lower neighbour is lo, and at j == count the upper one is
        // hi, both outside the window, which is why their x values are carried along.
        const int j = int(std::lower_bound(x, x + count, w) - x);
        const int left = j == 0 ? lo : from + j - 1, right = j == count ? hi : from + j;
        return Nearer(left, j == 0 ? xLo : x[j - 1], right, j == count ? xHi : x[j], w);
    };
    // Up to 32 points fit into one window, so a single read answers the whole search.
    if (last - first < kWindow) {
        const int count = last - first + 1;
        if (!readX(first, count, x))
            return -1;
        if (w <= x[0])
            return first;
        if (w > x[count - 1])
            return last;
        return finish(first, x[0], last, x[count - 1], first, count);  // x[0] < w <= x[count - 1]: inside
    }
    // Each end is read alone. A w at or beyond an end is answered at once, and passing both checks
    // establishes the invariant that the loop relies on.
    double xLo = 0, xHi = 0;
    if (!readX(first, 1, &xLo))
        return -1;
    if (w <= xLo)
        return first;
    if (!readX(last, 1, &xHi))
        return -1;
    if (w > xHi)
        return last;
    // Invariant x(lo) < w <= x(hi).
    int lo = first, hi = last;
    bool interpolate = true;
    // The loop runs while more than 32 points lie strictly between lo and hi. That also keeps the
    // two bounds of the clamp below in order.
    while (hi - lo - 1 > kWindow) {
        const int inner = hi - lo - 1;
        // The midpoint serves when interpolation is off. Otherwise, with lo = 0, hi = 1000, x from
        // 200 to 1200 and w = 450, the fraction is 0.25, the centre is 1 + 249 = 250 and the
        // window covers 234 to 265.
        int centre = lo + (hi - lo) / 2;
        if (interpolate && xHi > xLo)
            centre = lo + 1 + int(double(inner) * ((w - xLo) / (xHi - xLo)));
        // The window stays strictly inside lo and hi, so each pass reads only new points and must
        // narrow the range.
        const int from = std::clamp(centre - kWindow / 2, lo + 1, hi - kWindow);
        if (!readX(from, kWindow, x))
            return -1;
        // Kept for the halving test at the end of the pass: going from 1000 to 600 gives 1200 <=
        // 1000, which is false, so the next window sits at the midpoint.
        const int before = hi - lo;
        // A window wholly at or above w hands its first point over as the new hi; one wholly below
        // hands over its last point as the new lo. Both keep x(lo) < w <= x(hi).
        if (x[0] >= w) {
            hi = from;
            xHi = x[0];
        } else if (x[kWindow - 1] < w) {
            lo = from + kWindow - 1;
            xLo = x[kWindow - 1];
        } else {
            return finish(lo, xLo, hi, xHi, from, kWindow);
        }
        // A guess that did not halve the range gives way to bisection, which always does.
        interpolate = 2 * (hi - lo) <= before;
    }
    // No points are left between when lo and hi are neighbours. Then nothing is read and finish
    // compares the two ends directly.
    const int count = hi - lo - 1;
    if (count > 0 && !readX(lo + 1, count, x))
        return -1;
    return finish(lo, xLo, hi, xHi, lo + 1, count);
}

} // namespace

int SpecCoordinatesTool::FindIndexNearestWavelength(ZData::IDataBundle2D *bundle, int first, int last, double w) {
    if (!bundle)
        return -1;
    // Only x is needed, and a block of x costs about what one point does: each read of the bundle
    // passes the input's, the set's and the cache's locks; the input's is held across the search,
    // so that its reads take it once. The vector keeps its room between searches.
    thread_local QVector<ZDataValue> values;
    const auto readX = [bundle](int from, int count, double *out) {
        // A read that delivers fewer points than asked counts as failed, since the search would
        // otherwise compare against stale entries of its window.
        unsigned read = unsigned(count);
        if (bundle->GetDataRangeAtIndexFromInput(0, unsigned(from), read, values) != ZData::DataError::NoError ||
            read != unsigned(count) || values.size() < count)
            return false;
        const ZDataValue *x = values.constData();
        for (int i = 0; i < count; ++i) {
            // One value that cannot be drawn ends the whole search with -1, because the order of
            // the x values could no longer be relied on.
            if (!ZTwoDimensionDataRender::IsDrawable(x[i]))
                return false;
            out[i] = x[i].GetNumber();
        }
        return true;
    };
    int index = -1;
    const auto search = [&] { index = NearestIndex(readX, first, last, w); };
    // Passed on by one reference, which std::function holds without allocating.
    bundle->ReadFromInputHeld(0, [&search] { search(); });
    return index;
}

int SpecCoordinatesTool::FindIndexNearest(const std::function<bool(int, int, double *)> &readX, int first, int last,
                                          double w) {
    return NearestIndex(readX, first, last, w);
}

// Looks the pending data set up under the data source of the first dependent axis. A token that
// comes back without a data set ID means the repository does not have it.
bool SpecCoordinatesTool::PendingDataSetExists() const {
    ZData::IRepository *repository = ZData::Repository();
    ZLinearAxis *axis = FirstDependentAxis();
    if (!repository || !axis || mPendingDataSet.IsNull())
        return false;
    return !repository->GetDataToken(axis->GetDataToken().GetDataSourceID(), mPendingDataSet).GetDataSetID().IsNull();
}

// Puts the cursor on the point nearest w and returns true, or leaves w pending and returns false.
// A null measurementID falls back to the data source of the first dependent axis. A monitor
// ignores w and takes the last point.
bool SpecCoordinatesTool::SetWavelength(const ExperimentUID &measurementID, const ExperimentUID &dataSetID,
                                        bool showEndValue, const QString &text, double w) {
    ExperimentUID measurement = measurementID;
    if (measurement.IsNull())
        if (ZLinearAxis *axis = FirstDependentAxis())
            measurement = axis->GetDataToken().GetDataSourceID();
    ZData::IRepository *repository = ZData::Repository();
    const ZDataToken token = repository ? repository->GetDataToken(measurement, dataSetID) : ZDataToken();
    ZTwoDimensionDataRender *renderer = RendererFor(token);
    MarkInitialized();

    // A hidden renderer counts as no data, so the wavelength goes pending instead of attaching the
    // cursor to a curve that is not shown.
    ZData::IDataBundle2D *bundle = renderer && renderer->isVisible() ? renderer->GetDataBundle() : nullptr;
    if (bundle) {
        const int n = int(bundle->GetAlignedDataSize());
        if (n >= 1) {
            const int index = mActsAsMonitorTool ? n - 1 : FindIndexNearestWavelength(bundle, 0, n - 1, w);
            ZDataValue x, y;
            // When the search gives -1 or the point cannot be read, control falls through to the
            // pending branch at the end.
            if (index >= 0 && bundle->GetDataPoint(unsigned(index), x, y) == ZData::DataError::NoError) {
                UpdateColors(renderer->GetBaseColor(), renderer->GetBaseColor());
                mDataIndex = index;
                mAssociatedWithData = true;
                MoveCursorToPoint(x, y, bundle);
                if (mEditor) {
                    const double xv = x.GetNumber();
                    // A text passed in wins. Otherwise, with showEndValue and data from 200 to
                    // 800, a w of 900 lands on the last point and the editor shows 800, as 900 >
                    // 800. In the remaining cases the editor's text is kept unless it is empty.
                    if (!text.isEmpty()) {
                        mEditor->SetEditorText(text, true);
                    } else if (showEndValue && ((index == 0 && xv > w) || (index == n - 1 && w > xv))) {
                        mEditor->SetEditorText(ZNumberFormatter::DoubleToString(xv, true, mDigits, false, true), true);
                    } else if (mEditor->GetEditorText().isEmpty()) {
                        // An editor left empty would show no wavelength at all.
                        mEditor->SetEditorText(FormatAttachedPointValue(0), true);
                    }
                }
                mWavelengthPending = false;
                return true;
            }
        } else if (mActsAsMonitorTool) {
            // A monitor attaches even to a run without points, standing at index 0 and (0, 0). A
            // passed text only tells that the editor should show the invalid-value text.
            UpdateColors(renderer->GetBaseColor(), renderer->GetBaseColor());
            mDataIndex = 0;
            mAssociatedWithData = true;
            ZDataValue zero(0.0);
            MoveCursorToPoint(zero, zero, bundle);
            if (!text.isEmpty() && mEditor)
                mEditor->SetEditorText(Text(SpecCoordinatesToolStrings::kInvalidValue), true);
            return true;
        }
    }
    // The editor holds the wavelength while it is pending: ApplyPendingWavelength reads it back
    // from there. The negated comparison also holds for a NaN editor value, so w is then written
    // too.
    if (mEditor) {
        if (!text.isEmpty())
            mEditor->SetEditorText(text, true);
        else if (!(std::abs(mEditor->GetEditorValue() - w) < kWavelengthTolerance))
            mEditor->SetEditorText(GetWavelengthFormatter().GetTextualRepresentation(w), true);
    }
    mWavelengthPending = true;
    return false;
}

// Tries the pending wavelength again on the given data set. The running timer is stopped first, so
// there is at most one retry timer at a time.
bool SpecCoordinatesTool::ApplyPendingWavelength(const ExperimentUID &dataSetID) {
    if (mRetryTimer) {
        killTimer(mRetryTimer);
        mRetryTimer = 0;
    }
    if (!mWavelengthPending)
        return false;
    // A tool attached to another data set leaves the wavelength pending and starts no new timer.
    if (mBundle)
        if (ZData::IDataInfo *info = mBundle->GetInputDataInfo(1))
            if (info->GetDataSetID() != dataSetID)
                return false;
    const double w = mEditor ? mEditor->GetEditorValue() : 0.0;
    if (SetWavelength(ExperimentUID(), dataSetID, false, QString(), w))
        return true;
    // Still not placeable: the data set is remembered and a new attempt is timed after 500 ms.
    mPendingDataSet = dataSetID;
    mRetryTimer = startTimer(kRetryMilliseconds, Qt::CoarseTimer);
    return false;
}

// Takes a data set only while no bundle is attached. SlotIndependentValueEntered then uses it as
// the target for a typed wavelength.
bool SpecCoordinatesTool::SetPendingDataSet(const ExperimentUID &dataSetID) {
    if (mBundle)
        return false;
    mPendingDataSet = dataSetID;
    return true;
}

// Answers only for the data set the tool is attached to; otherwise the outputs stay untouched. The
// number comes from the last search result and the text from the editor, so a typed text need not
// match the number exactly.
bool SpecCoordinatesTool::GetWavelengthForDataSet(const ExperimentUID &dataSetID, double *wavelength,
                                                  QString *text) const {
    if (!mAssociatedWithData || !mBundle)
        return false;
    ZData::IDataInfo *info = mBundle->GetInputDataInfo(1);
    if (!info || info->GetDataSetID() != dataSetID)
        return false;
    if (wavelength)
        *wavelength = mLastSearchResult.GetX();
    if (text && mEditor)
        *text = mEditor->GetEditorText();
    return true;
}

// A typed value takes one of three ways: to a point of the attached bundle, through SetWavelength
// to the pending data set, or, with neither, to a free position on the axis.
void SpecCoordinatesTool::SlotIndependentValueEntered(double w) {
    mSavedIndependentText = mEditor ? mEditor->GetEditorText() : QString();
    mWavelengthPending = true;
    mUninitialized = false;
    if (mBundle) {
        const int n = int(mBundle->GetAlignedDataSize());
        if (n > 0) {
            int index = -1;
            bool keep = false;
            // An unreadable point becomes NaN. Comparisons with NaN are false, so a failed end is
            // not taken for an end the value lies beyond.
            const auto xAt = [&](int i) {
                ZDataValue x, y;
                return mBundle->GetDataPoint(unsigned(i), x, y) == ZData::DataError::NoError && x.GetKind() != 3
                           ? x.GetNumber()
                           : std::numeric_limits<double>::quiet_NaN();
            };
            const double x0 = xAt(0);
            // The last point is read only when w is not below the first. The message about a value
            // outside the data reads it later if it was skipped here.
            const double xn = x0 > w ? std::numeric_limits<double>::quiet_NaN() : xAt(n - 1);
            if (x0 > w) {
                index = 0;
            } else if (w > xn) {
                index = n - 1;
            } else {
                // With points from 200 to 800 in steps of 1, a typed 500.3 gives index 300 and
                // keeps its text. A typed 900 gives index 600 without keeping it, so the read-out
                // shows the point's own 800.
                index = FindIndexNearestWavelength(mBundle, 0, n - 1, w);
                keep = true;
            }
            // The cursor stands at an end of the data, not where typed: the user is told why.
            if (index >= 0 && !keep && mEditor)
                mEditor->ShowOutsideData(mSavedIndependentText, x0, std::isnan(xn) ? xAt(n - 1) : xn);
            if (index >= 0) {
                mAnnotation->KeepAnchorOnScreen();
                for (ZVisualControlElement *icon : {GetRightArrow(), GetLeftArrow()})
                    if (icon)
                        icon->mPinned = true;
                mDataIndex = index;
                StepUpOrDown(unsigned(index));
                RefreshFoundPointFromIndex();
                mKeepEditorTextOnce = keep;
                UpdatePrimaryCursorDataChanged();
                HideNearestPointArrowTool();
                UpdateReadoutText();
                mWavelengthPending = false;
            }
        }
    } else if (mPendingDataSet.IsNull()) {
        // Only the horizontal position follows the typed value; the box keeps its height.
        const QPointF centre = mAnnotation->GetBoxPositionInUnitSpaceCenter();
        mAnnotation->SetBoxCenterPositionInUnitSpace(QPointF(w, centre.y()));
    } else {
        SetWavelength(ExperimentUID(), mPendingDataSet, true, QString(), w);
    }
    // The value was typed, so the button is decided by comparing texts, not the cursor's x.
    UpdateAcceptButton(false);
}

// Expanded, the editor's text is what gets accepted; compact, it is the cursor's x as formatted.
// The signal names the renderer if the tool has a spectrometer renderer, and otherwise carries the
// text alone.
void SpecCoordinatesTool::SlotWaveLenthAccepted() {
    const QString text = mExpanded && mEditor ? mEditor->GetEditorText()
                                              : GetWavelengthFormatter().GetTextualRepresentation(mPoint.x());
    mSavedIndependentText = text;
    if (auto *renderer = dynamic_cast<SpectrometerTwoDimensionDataRender *>(GetRendererForUniqueId()))
        emit SignalWavelengthChanged(text, renderer);
    else
        emit SignalWavelengthSpecified(text);
    if (mEditor)
        mEditor->SetAcceptWanted(false);
    // Without this the next read-out update would replace the accepted text with the x of the data
    // point.
    if (mExpanded)
        mKeepEditorTextOnce = true;
    if (SpectrometerApp *app = SpectrometerApp::Instance())
        app->SetExperimentModified();
}

// The run is identified by its data group number. The number is handed out even when the helper
// fails, so callers must check the result first. A failed number also skips the text.
bool SpecCoordinatesTool::GetRunAnalysisWavelength(bool wantNumber, bool wantText, double *number,
                                                   QString *text) const {
    if (!(wantNumber || wantText) || !mBundle)
        return false;
    ZData::IDataInfo *info = mBundle->GetInputDataInfo(1);
    if (!info)
        return false;
    const unsigned run = info->GetDataGroupNumber();
    SpectrometerApp *app = SpectrometerApp::Instance();
    IDataParameterHelper *helper = app ? app->GetDataParameterHelper() : nullptr;
    if (!helper)
        return false;
    bool answer = true;
    if (wantNumber) {
        double value = 0;
        answer = helper->GetRunWavelength(run, value);
        if (number)
            *number = value;
    }
    if (wantText && answer) {
        QString value;
        answer = helper->GetRunWavelengthText(run, value);
        if (text)
            *text = value;
    }
    return answer;
}

// Offers accepting on page type 1 unless the run already has this wavelength. From the cursor,
// 260.0004 against 260 is within 0.001 and needs no button; typed texts must be identical, so
// "260" against "260.0" still offers it.
void SpecCoordinatesTool::UpdateAcceptButton(bool fromCursor) {
    if (GetPageType() != 1 || !mEditor)
        return;
    const bool shownBefore = mEditor->IsActive() && mEditor->IsAcceptWanted();
    bool wanted = true;
    if (fromCursor) {
        double number = 0;
        if (GetRunAnalysisWavelength(true, false, &number, nullptr) && std::abs(number - mPoint.x()) < kWavelengthTolerance)
            wanted = false;
    } else {
        QString text;
        if (GetRunAnalysisWavelength(false, true, nullptr, &text) && text == mEditor->GetEditorText())
            wanted = false;
    }
    mEditor->SetAcceptWanted(wanted);
    const bool shownNow = mEditor->IsActive() && mEditor->IsAcceptWanted();
    // The read-out is laid out again only when the button really appeared or vanished. The
    // editor's text is kept through that update, and the delete control is placed after it.
    if (shownNow != shownBefore) {
        mKeepEditorTextOnce = true;
        UpdateReadoutText();
        PlaceDeleteControl();
    }
}
