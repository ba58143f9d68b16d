// The renderer's element in the experiment document.
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "gui/renderers/ZCurveFitDisplayItem.h"
#include "gui/renderers/ZSingleValueDataRenderer.h"

#include "base/core/ZExperimentUIDManager.h"
#include "data/bundles/IDataBundle2D.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/storage/IDataInfo.h"

#include <QDomDocument>
#include <QDomElement>

#include <cmath>

namespace {
// These names are the document format: SaveAttributes writes them and RestoreAttributes looks them
// up, so a renamed one leaves its saved value unread.
const QString ZValueText = QStringLiteral("ZTDDRVisualLayeringZValue");
const QString UniqueIdText = QStringLiteral("ZTDDRUniqueId");
const QString CurveFitElement = QStringLiteral("ZRSCurveFit");
const QString CurveFitTypeText = QStringLiteral("ZCFDICurveFitType");

// The fit types a document may name: "no fit" is not one.
bool IsRestorableFitType(int type) { return type >= ProportionalFit && type <= InverseSquareFitNoXOffset && type != NoFit; }
} // namespace

void ZTwoDimensionDataRender::SaveAttributes(QDomElement &element) {
    if (element.isNull())
        return;
    ZDataRenderBasicProperties::SaveAttributes(element);
    if (mBundle)
        mBundle->Save(element);
    // Seventeen significant digits bring a double back exactly; 0.1 is written as
    // 0.10000000000000001.
    element.setAttribute(ZValueText, QString::number(zValue(), 'g', 17));
    element.setAttribute(UniqueIdText, mUniqueID.ToString());
    for (ZCurveFitDisplayItem *item : std::as_const(mCurveFits)) {
        // A switched-off fit is not written, which is why RestoreAttributes may switch on each fit
        // it reads.
        if (!item->GetEnableCurveFit())
            continue;
        QDomElement child = element.ownerDocument().createElement(CurveFitElement);
        item->SaveAttributes(child);
        element.appendChild(child);
    }
}

void ZTwoDimensionDataRender::RestoreAttributes(QDomElement &element) {
    if (element.isNull())
        return;
    // The bundle first: connecting its inputs takes the run's colour and symbol, which the saved
    // properties then override.
    if (mBundle)
        mBundle->Open(element);
    ZDataRenderBasicProperties::RestoreAttributes(element);
    // Input 1 supplies the description, the usage name and the dependent data set's ID, so this
    // needs the bundle opened above.
    mDescription = GetInputDescription(1);
    SetUsageName(mDescription);
    if (mBundle)
        if (ZData::IDataInfo *info = mBundle->GetInputDataInfo(1))
            mDependentDataSetID = info->GetDataSetID();

    bool parsed = false;
    const double z = element.attribute(ZValueText).toDouble(&parsed);
    if (parsed && std::isfinite(z))
        setZValue(z);
    // A missing or null ID is replaced by a new one; without an ID manager the renderer keeps the
    // ID it has.
    const ExperimentUID id = ExperimentUID::FromString(element.attribute(UniqueIdText));
    if (!id.IsNull())
        mUniqueID = id;
    else if (ZExperimentUIDManager *ids = ZExperimentUIDManager::Instance())
        mUniqueID = ids->GetNextExperimentUniqueID();

    if (mBundle) {
        ZData::IDataSource *source = mBundle->GetDataSourceAccess(1);
        // A source that is not a measurement gets a single-value renderer. The old one is deleted
        // first, so restoring twice does not leave two.
        if (source && !dynamic_cast<ZData::IDataMeasurement *>(source)) {
            delete mSingleValueRenderer.data();
            mSingleValueRenderer = nullptr;
            CreateSingleValueDataRenderer(source);
            if (mSingleValueRenderer)
                mSingleValueRenderer->setVisible(false);
        }
    }
    AddDataBundleEvents();
    OnShowSelectedStatisticsChanged();

    for (QDomElement child = element.firstChildElement(CurveFitElement); !child.isNull();
         child = child.nextSiblingElement(CurveFitElement)) {
        bool ok = false;
        const int type = child.attribute(CurveFitTypeText).toInt(&ok, 10);
        // An element with a missing, non-numeric or unlisted type is skipped and the fits after it
        // are still restored.
        if (!ok || !IsRestorableFitType(type))
            continue;
        ZCurveFitDisplayItem *item = AddCurveFit(ZPlotAreaSupportedCurveFits(type), true, false);
        if (!item)
            continue;
        item->RestoreAttributes(child);
        // Selecting and enabling come after the fit's own attributes are in place.
        item->SetSelectCurveFit(true);
        item->SetEnableCurveFit(true);
    }
    StartRedrawTimer();
    OnShowRendererChanged();
}
