// The render set's element in the experiment document.
#include "gui/graph/ZRenderSet.h"

#include "gui/graph/ZLinearAxis.h"
#include "gui/graph/ZPlotArea.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "data/bundles/IDataBundle2D.h"
#include "data/core/IRepository.h"

#include <QDebug>
#include <QDomDocument>
#include <QDomElement>

namespace {
const QString RenderSetElement = QStringLiteral("ZRenderSet");
const QString IdentifierText = QStringLiteral("ZRSInstanceIdentifier");
const QString TokenElement = QStringLiteral("ZRSNonDataSelectorProvidedInputs");
const QString RendererElement = QStringLiteral("ZRSIndividualRenederer"); // spelled so in documents

// Identifiers above 2^53 do not survive readers that hold numbers as doubles, and a counter near
// the top of qint64 would overflow on the next render set.
constexpr qint64 LargestIdentifier = (qint64(1) << 53) - 1;
} // namespace

void ZRenderSet::SaveAttributes(QDomElement &parent) {
    QDomElement element = parent.ownerDocument().createElement(RenderSetElement);
    if (element.isNull())
        return;
    element.setAttribute(IdentifierText, mInstanceIdentifier);
    if (mDependentAxis) {
        if (mPlotArea)
            mAxisUsage = mPlotArea->GetAxisUsage(*mDependentAxis);
        mAxisUsage.SaveAttributes(element);
        mDependentAxis->SaveAttributes(element);
    }
    for (const std::unique_ptr<ZDataToken> &token : mPrimaryTokens) {
        QDomElement child = element.ownerDocument().createElement(TokenElement);
        token->Save(child);
        element.appendChild(child);
    }
    for (ZTwoDimensionDataRender *renderer : std::as_const(mCurrentRenderers)) {
        QDomElement child = element.ownerDocument().createElement(RendererElement);
        renderer->SaveAttributes(child);
        element.appendChild(child);
    }
    parent.appendChild(element);
}

void ZRenderSet::RestoreAttributes(QDomElement &parent) {
    QDomElement element = parent.firstChildElement(RenderSetElement);
    if (element.isNull())
        return;
    if (!mPlotArea) {
        qWarning() << "ZRenderSet::RestoreAttributes: no plot area; nothing restored";
        return;
    }
    bool ok = false;
    const qint64 identifier = element.attribute(IdentifierText).toLongLong(&ok, 10);
    // A bad identifier keeps the fresh one this set was made with.
    if (ok && identifier > 0 && identifier <= LargestIdentifier) {
        mInstanceIdentifier = identifier;
        if (sCountOfRenderSets < identifier)
            sCountOfRenderSets = identifier;
    }

    mAxisUsage.RestoreAttributes(element);
    ZLinearAxis *axis = mPlotArea->GetDependentAxis(mAxisUsage.GetAxisRole(), mAxisUsage.GetIndex());
    // An axis that another render set already draws against stays with it: two owners of one axis
    // would both delete it on a later change.
    if (ZRenderSet *other = axis ? mPlotArea->FindAssociatedRenderSet(axis) : nullptr; other && other != this)
        axis = nullptr;
    // The axis found belongs to the plot area, and so does the one held before: nothing is deleted.
    if (mDependentAxis)
        mDependentAxis->SetILinearAxisOwner(nullptr);
    mDependentAxis = nullptr;
    SetDependentAxis(axis);
    if (mDependentAxis) {
        mDependentAxis->RestoreAttributes(element);
        const ZDataToken shown = mDependentAxis->GetDataToken();
        if (!shown.GetDataSourceID().IsNull() && MeasurementOf(shown))
            AddPrimaryDataSourceToken(shown);
    }
    for (QDomElement child = element.firstChildElement(TokenElement); !child.isNull();
         child = child.nextSiblingElement(TokenElement)) {
        ZDataToken token;
        token.Open(child);
        if (MeasurementOf(token))
            AddPrimaryDataSourceToken(token);
    }
    AddMeasurementEventsForPrimaryDataSourceTokens();

    for (QDomElement child = element.firstChildElement(RendererElement); !child.isNull();
         child = child.nextSiblingElement(RendererElement)) {
        ZData::IDataBundle2D *bundle = CreateBundleForRenderer();
        if (!bundle)
            continue;
        ZTwoDimensionDataRender *renderer = CreateDataRenderer(mPlotArea, bundle, mPlotArea->GetIndependentAxis(),
                                                               mDependentAxis, mPlotArea, true, false);
        if (!renderer) {
            if (ZData::IRepository *repository = ZData::Repository())
                repository->ReleaseBundleInterface(bundle);
            continue;
        }
        renderer->RestoreAttributes(child);
    }
}
