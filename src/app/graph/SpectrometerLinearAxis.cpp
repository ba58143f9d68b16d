/*
 * Keeps an axis' quick calculation the same in its own field, its button, its measurement selector
 * and the data adapter that its owner installs. A choice goes through SlotChooseQuickCalc, which
 * turns to the owner first, then records it, tells the selector and emits the signal. Construction
 * takes two steps: FinishConstruction must follow the constructor before anyone relies on the
 * measurement selector. Drags and wheel turns reach the library only while scaling is unlocked,
 * and then mark the experiment modified.
 */
#include "app/graph/SpectrometerLinearAxis.h"

#include "app/graph/SpectrometerDataSelector.h"
#include "app/graph/SpectrometerPlotArea.h"
#include "app/graph/SpectrometerQuickCalcButtonWidget.h"
#include "app/shell/SpectrometerApp.h"

#include "data/bundles/IDataBundle2D.h"
#include "data/core/ZAdapterToken.h"

#include <QDomElement>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QPainter>

namespace {

// Documents carry the choice under this name as a decimal number, so a changed name would lose the
// choices already saved.
const QString kQuickCalcAttribute = QStringLiteral("LinearAxisQCType");

void MarkExperimentModified() {
    if (SpectrometerApp *app = SpectrometerApp::Instance())
        app->SetExperimentModified();
}

} // namespace

SpectrometerLinearAxis::SpectrometerLinearAxis(QGraphicsWidget *parent, IInterdependentSizeObjectContainer *sizeContainer,
                                               ILinearAxisOwner *owner, SpectrometerPlotArea *plotArea,
                                               bool independent)
    : ZLinearAxis(parent, sizeContainer, owner, independent, false)
    , mSpectrometerPlotArea(plotArea) {
    SpectrumGraph::RegisterMetaTypes();
}

SpectrometerLinearAxis::~SpectrometerLinearAxis() = default;

void SpectrometerLinearAxis::FinishConstruction() {
    // The library's completion, with the selector keeping its own cursor and a dependent axis
    // naming its measurement by the short name.
    ConstructionCompleteInitialization();
    if (ZDataSelectorGraphicsItem *selector = GetMeasurementSelector()) {
        selector->unsetCursor();
        if (!IsHorizontal())
            selector->SetNamingConvention(ZData::NamingConventionID::ShortName);
    }
}

ZDataSelectorGraphicsItem *SpectrometerLinearAxis::CreateMeasurementSelector() {
    auto *selector = new SpectrometerDataSelector(this, ZDataSelectorGraphicsItem::NoCategory);
    selector->SetWarningIcon(QIcon(QStringLiteral(":/Resources/Images/AppWarning.ico")));
    selector->mKeepUnit = true;
    selector->SetEditEnabled(false);
    selector->mAddSimilarMeasurements = true;
    // Input 0 of a bundle holds the x data and input 1 the dependent data; the plot area counts
    // its tokens the same way.
    selector->SetDataBundle(IsHorizontal() ? 0u : 1u, GetDataBundle());
    selector->SetLookAndFeel(IsHorizontal() ? Qt::Horizontal : Qt::Vertical, false);
    selector->setVisible(true);
    connect(selector, &ZDataSelectorGraphicsItem::RequestConnectedDataSources, this,
            &SpectrometerLinearAxis::SlotRequestConnectedTokens);
    return selector;
}

void SpectrometerLinearAxis::SlotRequestConnectedTokens(ZDataSelectorGraphicsItem *selector) {
    auto *ours = qobject_cast<SpectrometerDataSelector *>(selector);
    if (!ours)
        return;
    // Without an owner the set stays empty, and the selector is told that nothing is connected
    // instead of keeping an older answer.
    QSet<ExperimentUID> connected;
    if (ILinearAxisOwner *owner = GetILinearAxisOwner())
        owner->GetDisplayedData(connected);
    ours->SetConnectedDataSources(connected);
}

void SpectrometerLinearAxis::AddQuickCalcButton() {
    if (mQuickCalcButton)
        return;
    mQuickCalcButton =
        new SpectrometerQuickCalcButtonWidget(this, this, SLOT(SlotChooseQuickCalc(ZData::QuickCalcType::Enum)));
    mQuickCalcButton->setPos(0, 0);
    // The button can follow measurement changes only if the selector exists by now, so
    // FinishConstruction has to come before this call.
    if (auto *selector = qobject_cast<SpectrometerDataSelector *>(GetMeasurementSelector()))
        selector->ConnectMeasurementChange(mQuickCalcButton,
                                           SLOT(OnDataSelectorChanged(IDataSelector *, ZDataToken &)));
}

// NaturalLog serves as the upper bound, so a type numbered above it would be refused here and
// restored as none. For example, -1 is refused and 0 is accepted.
bool SpectrometerLinearAxis::IsKnownQuickCalcType(int type) {
    return type >= 0 && type <= ZData::QuickCalcType::NaturalLog;
}

void SpectrometerLinearAxis::SlotChooseQuickCalc(ZData::QuickCalcType::Enum type) {
    ILinearAxisOwner *owner = GetILinearAxisOwner();
    if (!owner)
        return;
    // Type 0 asks for the adapter's removal; any other type asks for an adapter that calculates
    // it.
    const ZAdapterToken token = type != 0 ? ZAdapterToken::CreateQuickCalcAdapterToken(type)
                                          : ZAdapterToken::CreateAdapterRemovalToken(ZData::DataAdapterType::QuickCalc);
    // The owner acts before the field changes, so GetQuickCalcType still gives the previous type
    // during this call.
    owner->UserRequestedAdapterChange(this, token);
    mQuickCalcType = type;
    if (auto *selector = qobject_cast<SpectrometerDataSelector *>(GetMeasurementSelector()))
        selector->SetAxisQuickCalc(type);
    emit SignalQuickCalcChosenOnAxis(type);
}

void SpectrometerLinearAxis::ClearQuickCalc() {
    if (mQuickCalcType == 0)
        return;
    // SlotChooseQuickCalc does not touch the button, so its choice is set here by hand.
    if (mQuickCalcButton) {
        mQuickCalcButton->SetChoice(ZData::QuickCalcType::Enum(0));
        mQuickCalcButton->update();
    }
    SlotChooseQuickCalc(ZData::QuickCalcType::Enum(0));
}

double SpectrometerLinearAxis::GetCriticalDimension() const {
    // Once the plot area has been forgotten during its destruction, the library's own thickness
    // applies.
    if (mSpectrometerPlotArea && !mSpectrometerPlotArea->GetShowAxes())
        return 0.0;
    return ZLinearAxis::GetCriticalDimension();
}

void SpectrometerLinearAxis::AddPleasingBorder(double &minimum, double &maximum) {
    // The border is worked out once from the untouched range, so both ends move equally. If 20
    // pixels are worth 2 units, 0 to 100 becomes -2 to 102.
    const double border = PixelChangeToValueChange(kPleasingBorderPixels, minimum, maximum);
    minimum -= border;
    maximum += border;
}

void SpectrometerLinearAxis::SaveAttributes(QDomElement &parent) {
    ZLinearAxis::SaveAttributes(parent);
    // This counts on the library having just appended its element: the last one is this axis',
    // even when the parent already holds others.
    QDomElement element = parent.lastChildElement(QStringLiteral("ZLinearAxis"));
    if (!element.isNull())
        element.setAttribute(kQuickCalcAttribute, QString::number(static_cast<int>(mQuickCalcType)));
}

void SpectrometerLinearAxis::RestoreAttributes(QDomElement &parent) {
    ZLinearAxis::RestoreAttributes(parent);
    const QDomElement element = parent.firstChildElement(QStringLiteral("ZLinearAxis"));
    if (element.isNull() || !element.hasAttribute(kQuickCalcAttribute))
        return;
    bool ok = false;
    int type = element.attribute(kQuickCalcAttribute).toInt(&ok, 10);
    // A number this program never wrote is no quick calculation.
    if (!ok || !IsKnownQuickCalcType(type))
        type = 0;
    mQuickCalcType = static_cast<ZData::QuickCalcType::Enum>(type);
    // The restored type reaches the owner's adapter only on an axis with a button; otherwise just
    // the field is set.
    if (mQuickCalcButton) {
        mQuickCalcButton->SetChoice(mQuickCalcType);
        SlotChooseQuickCalc(mQuickCalcType);
    }
}

QColor SpectrometerLinearAxis::PaintColor(const QColor &stored) const {
    QColor colour = stored;
    // The stored alpha is replaced: a fading axis gets 220 with focus and 64 without, any other is
    // opaque.
    colour.setAlpha(GetFade() ? (hasFocus() ? 220 : 64) : 255);
    return colour;
}

void SpectrometerLinearAxis::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) {
    painter->setClipRect(QRectF(QPointF(0, 0), size()));
    painter->setBrush(Qt::NoBrush);
    painter->setRenderHint(QPainter::TextAntialiasing, true);
    painter->setFont(GetAxisFont());
    if (IsHorizontal())
        DrawHorizontal(*painter);
    else
        DrawVertical(*painter);
}

void SpectrometerLinearAxis::mouseMoveEvent(QGraphicsSceneMouseEvent *event) {
    if (!(event->buttons() & Qt::LeftButton) || GetScalingLocked()) {
        event->ignore();
        return;
    }
    ZLinearAxis::mouseMoveEvent(event);
    MarkExperimentModified();
}

void SpectrometerLinearAxis::wheelEvent(QGraphicsSceneWheelEvent *event) {
    if (GetScalingLocked()) {
        // Ignoring the event lets Qt offer the wheel turn to the items beneath.
        event->ignore();
        return;
    }
    ZLinearAxis::wheelEvent(event);
    MarkExperimentModified();
}
