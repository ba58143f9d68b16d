#pragma once

#include <QPointF>
#include <QUndoCommand>

#include <memory>
#include <vector>

class UndoLinearAxisChange;
class ZPlotArea;

// One wheel zoom of a plot area's axes about a point; applied when made. A run of wheel steps on
// the same plot area and axes merges into one undo step back to the state before the first.
class ZUndoPlotAreaMouseWheelZoom : public QUndoCommand {
public:
    static constexpr int sCommandID = 797;

    // anchor in plot-area coordinates.
    ZUndoPlotAreaMouseWheelZoom(ZPlotArea &plotArea, bool zoomDependent, bool zoomIndependent, double factor,
                                QPointF anchor);
    ~ZUndoPlotAreaMouseWheelZoom() override;

    void undo() override;
    void redo() override;
    int id() const override { return sCommandID; }
    bool mergeWith(const QUndoCommand *other) override;

    // Whether the command changed any axis at all.
    bool ChangesAnyAxis() const { return !mDependentChanges.empty() || mIndependentChange; }

private:
    bool mUndone = false;
    bool mZoomDependent;
    bool mZoomIndependent;
    double mFactor;
    double mAnchorX = 0;
    double mAnchorY = 0;
    ZPlotArea *mPlotArea;
    std::vector<std::unique_ptr<UndoLinearAxisChange>> mDependentChanges;
    std::unique_ptr<UndoLinearAxisChange> mIndependentChange;
};
