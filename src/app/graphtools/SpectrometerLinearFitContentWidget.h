#pragma once

#include "app/graphtools/CurveFitParameterWidget.h"

#include "gui/renderers/ICurveFitUser.h"

#include "base/events/ZEventHandlerHost.h"

#include <QFont>
#include <QGraphicsWidget>
#include <QPointer>

class ICurveFitControls;
class QGraphicsGridLayout;
class ZCurveFitDisplayItem;
class ZCurveFitNumberFormatterChangedEventArgs;
class ZStackedLayout;
class ZTextElement;

// The inside of a linear fit's box: title, formula, then either the parameter rows (page 0) or
// the fit's failure message (page 1). Watches the fit as one of its users and asks the box to
// resize through SignalUpdateSize. A child of the box; GUI thread.
class SpectrometerLinearFitContentWidget : public QGraphicsWidget, public ICurveFitUser, public ZEventHandlerHost {
    Q_OBJECT
public:
    SpectrometerLinearFitContentWidget(QGraphicsWidget *parent, ICurveFitControls *fit);
    ~SpectrometerLinearFitContentWidget() override;

    void SetNameFont(const QFont &font);
    void SetExpressionFont(const QFont &font);
    void SetParameterFont(const QFont &font);
    // Brings page and rows in line with the fit, then the texts; the title takes the bare name.
    void RefreshAll();
    void Reconcile();
    void DetachFromFit();

    ICurveFitControls *GetFit() const;
    int GetCurrentPage() const;
    CurveFitParameterWidget *GetParameterWidget() const { return mParameterWidget; }
    ZTextElement *GetTitleLabel() const { return mTitleLabel; }
    ZTextElement *GetExpressionLabel() const { return mExpressionLabel; }
    ZTextElement *GetFailureLabel() const { return mFailureLabel; }

    // ---- ICurveFitUser ----
    void CurveFitUpdated() override;
    void CurveFitBeingDestroyed() override;
    void CurveFitFunctionChanged() override;
    int GetCurveFitUserFlags() override { return 0; }

signals:
    void SignalUpdateSize();

private:
    void ReplaceParameterWidget();
    void ShowPage(int page);
    void OnNumberFormatterChanged(ZCurveFitNumberFormatterChangedEventArgs &args);
    void Subscribe(bool on);

    ZCurveFitDisplayItem *mFit = nullptr;            // looks only; null once it went
    ZTextElement *mTitleLabel = nullptr;             // children of this widget
    QGraphicsGridLayout *mGrid = nullptr;
    ZStackedLayout *mPages = nullptr;
    ZTextElement *mFailureLabel = nullptr;
    CurveFitParameterWidget *mParameterWidget = nullptr;
    ZTextElement *mExpressionLabel = nullptr;
    CurveFitDisplayOptions mOptions;
    bool mRebuildPending = true;
    QFont mTitleFont, mExpressionFont, mParameterFont;
};
