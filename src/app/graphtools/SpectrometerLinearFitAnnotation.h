#pragma once

#include "gui/graphtools/ZAnnotationToolBase.h"

#include <QFont>
#include <QLineF>
#include <QPointer>
#include <QVector>

#include <optional>

class ICurveFitControls;
class SpectrometerLinearFitContentWidget;
class ZLinearAxis;
class ZPlotArea;
class ZSmartToolBox;

// The bordered box of a linear fit on the graph: title, formula, parameter rows with the
// intercept lock, and r, attached by its anchor to the fitted line. The fit creates it hidden,
// shows and hides it with itself and deletes it. GUI thread.
class SpectrometerLinearFitAnnotation : public ZAnnotationToolBase {
    Q_OBJECT
public:
    SpectrometerLinearFitAnnotation(QGraphicsWidget *parent, ZPlotArea *plotArea, ICurveFitControls *fit,
                                    ZLinearAxis *axis);
    ~SpectrometerLinearFitAnnotation() override;

    void SetAnnotationVisible(bool show);
    void RefreshContent();
    // Moves the anchor to the fit's preferred point after a successful fit.
    void UpdateAnchorForStatus(int status);
    void SetNameFont(const QFont &font);
    void SetExpressionFont(const QFont &font);
    void SetParameterFont(const QFont &font);
    void DetachFromFit();
    SpectrometerLinearFitContentWidget *GetContent() const;

    // Only the annotation's "SmartTool" data goes into the fit's element.
    void SaveAttributes(QDomElement &element) override;
    void RestoreAttributes(QDomElement &element) override;
    // The box takes its fonts from the curve, not from the tool owner.
    void SetFont(const QFont &) override {}
    QFont GetFont() override { return QFont(); }

public slots:
    void SlotUpdateSize();

    // Where a box that covers a data point goes instead: the first corner of the plot that
    // covers none and stays off keepOut (the live-scan inset), one the fitted line does not cross
    // before one it does; none when every corner covers a point or meets keepOut. Pixels of the
    // box's parent, as the box's geometry.
    static std::optional<QPointF> FindClearCorner(const QRectF &plot, const QSizeF &box,
                                                  const QVector<QPointF> &points, const QLineF &line,
                                                  const QRectF &keepOut = QRectF());

    // Whether the segment touches the rectangle: an end inside it or a crossing of an edge. A
    // leader is tested with it against the live-scan inset.
    static bool SegmentMeetsRect(const QLineF &segment, const QRectF &rect);

public:
    // Moves the box off the data points and the live-scan inset when it covers either and a
    // corner is clear of them; then leads the leader to a point of the line it reaches without
    // crossing the inset, when the preferred point cannot be.
    void PlaceClearOfData();

private:
    void FitBoxToContent();
    // The live-scan inset over the plot, in the box's parent's pixels; empty when none is shown.
    QRectF InsetRect() const;
    void RouteLeaderAround(const QRectF &keepOut, const QRectF &plot);

    QPointer<SpectrometerLinearFitContentWidget> mContent;  // a child of the main box; guarded
    ZSmartToolBox *mMainBox = nullptr;                       // the annotation's; looks only
};
