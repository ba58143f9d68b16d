#include "app/graphtools/SpectrometerLinearFitAnnotation.h"

#include "app/graphtools/SpectrometerLinearFitContentWidget.h"

#include "gui/graphtools/ZAttachableAnnotation.h"
#include "gui/graphtools/ZSmartToolBox.h"
#include "gui/renderers/ZCurveFitDisplayItem.h"

#include <QGraphicsLinearLayout>

SpectrometerLinearFitAnnotation::SpectrometerLinearFitAnnotation(QGraphicsWidget *parent, ZPlotArea *plotArea,
                                                                 ICurveFitControls *fit, ZLinearAxis *axis)
    : ZAnnotationToolBase(parent, plotArea, QSizeF(100, 100), QPointF(100, 200), QPointF(200, 100), nullptr) {
    ZAttachableAnnotation *annotation = GetAnnotation();
    if (!annotation)
        return;
    annotation->UpdateParent(plotArea, axis);
    if (auto *item = dynamic_cast<ZCurveFitDisplayItem *>(fit))
        annotation->SetAnchorCenterPositionInUnitSpace(item->GetPreferredAnchorPointInUnitSpace(), true, true);
    mMainBox = annotation->GetMainBox();
    if (mMainBox)
        mMainBox->mDrawBorder = true;
    annotation->mHideIfAnchorOffScreen = false;
    annotation->mKeepBoxOnScreen = true;

    mContent = new SpectrometerLinearFitContentWidget(mMainBox, fit);
    // Queued: the content may change size several times in one update.
    connect(mContent, &SpectrometerLinearFitContentWidget::SignalUpdateSize, this,
            &SpectrometerLinearFitAnnotation::SlotUpdateSize, Qt::QueuedConnection);
    auto *layout = new QGraphicsLinearLayout(Qt::Horizontal);
    layout->setContentsMargins(0.5, 0.5, 0.5, 0.5);
    layout->setSpacing(0);
    layout->addItem(mContent);
    layout->setAlignment(mContent, Qt::AlignCenter);
    layout->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    FitBoxToContent();
    if (mMainBox) {
        mMainBox->setLayout(layout);
        mMainBox->setVisible(true);
        mMainBox->setZValue(20);
    } else {
        delete layout;
    }
    annotation->ShowAll();
}

SpectrometerLinearFitAnnotation::~SpectrometerLinearFitAnnotation() {
    if (mContent)
        mContent->DetachFromFit();
}

void SpectrometerLinearFitAnnotation::FitBoxToContent() {
    ZAttachableAnnotation *annotation = GetAnnotation();
    if (!mContent || !annotation)
        return;
    annotation->SetBoxSize(mContent->effectiveSizeHint(Qt::PreferredSize, QSizeF(-1, -1)));
    // The box grows downwards from where it stood when the fit's rows arrive: kept inside the
    // plot as a moved box is, or its last row ("r") is cut off at the axis.
    if (annotation->mKeepBoxOnScreen && annotation->KeepBoxOnScreen())
        annotation->HandleBoxMoved(0, QPointF());
}

void SpectrometerLinearFitAnnotation::SlotUpdateSize() {
    if (mContent && mContent->isVisible())
        FitBoxToContent();
}

void SpectrometerLinearFitAnnotation::SetAnnotationVisible(bool show) {
    setVisible(show);
    if (mContent)
        mContent->setVisible(show);
    if (mMainBox)
        mMainBox->setVisible(show);
    if (ZAttachableAnnotation *annotation = GetAnnotation()) {
        if (show)
            annotation->ShowAll();
        else
            annotation->HideAll();
    }
}

void SpectrometerLinearFitAnnotation::RefreshContent() {
    if (mContent)
        mContent->RefreshAll();
}

void SpectrometerLinearFitAnnotation::UpdateAnchorForStatus(int status) {
    if (!mContent || !mContent->GetFit() || status < 0 || status > 3)
        return;
    auto *item = dynamic_cast<ZCurveFitDisplayItem *>(mContent->GetFit());
    if (item && GetAnnotation())
        GetAnnotation()->SetAnchorCenterPositionInUnitSpace(item->GetPreferredAnchorPointInUnitSpace(), true, true);
}

void SpectrometerLinearFitAnnotation::SetNameFont(const QFont &font) {
    if (mContent)
        mContent->SetNameFont(font);
}

void SpectrometerLinearFitAnnotation::SetExpressionFont(const QFont &font) {
    if (mContent)
        mContent->SetExpressionFont(font);
}

void SpectrometerLinearFitAnnotation::SetParameterFont(const QFont &font) {
    if (mContent)
        mContent->SetParameterFont(font);
}

void SpectrometerLinearFitAnnotation::DetachFromFit() {
    if (mContent)
        mContent->DetachFromFit();
}

void SpectrometerLinearFitAnnotation::SaveAttributes(QDomElement &element) {
    if (ZAttachableAnnotation *annotation = GetAnnotation())
        annotation->SaveAttributes(element);
}

void SpectrometerLinearFitAnnotation::RestoreAttributes(QDomElement &element) {
    if (ZAttachableAnnotation *annotation = GetAnnotation())
        annotation->RestoreAttributes(element);
}

SpectrometerLinearFitContentWidget *SpectrometerLinearFitAnnotation::GetContent() const { return mContent.data(); }
