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

    // Whether the segment touches the rectangle: an end inside it or a crossing of an edge. A
    // leader is tested with it against the live-scan inset.
    static bool SegmentMeetsRect(const QLineF &segment, const QRectF &rect);

public:
    // Moves a box the program placed (the user never dropped it) to the clear place nearest it
    // when it covers the data, the fitted lines, another box, a label or the live-scan inset;
    // then leads the leader to a point of the line it reaches without crossing the inset, when
    // the preferred point cannot be.
    void PlaceClearOfData();
    // The graph places its boxes now, against the line as it stands: a line not drawn then (a fit
    // running or failed) asks for the placement again once the fit draws it.
    void NotePlacement();

private:
    // Slope and intercept of the fitted line as (x1, y1); a null line while none is drawn.
    QLineF DrawnLine() const;
    void FitBoxToContent();
    // The live-scan inset over the plot, in the box's parent's pixels; empty when none is shown.
    QRectF InsetRect() const;
    void RouteLeaderAround(const QRectF &keepOut, const QRectF &plot);

    QPointer<SpectrometerLinearFitContentWidget> mContent;  // a child of the main box; guarded
    ZSmartToolBox *mMainBox = nullptr;                       // the annotation's; looks only
    QLineF mPlacedLine;  // the DrawnLine() the graph last placed round, or was asked to
};
