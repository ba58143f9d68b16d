// The diagnostic diagram of bundles: each bundle, its inputs and every input's adapter chain from
// the input upstream to the data, one labelled item per link.

#include "data/bundles/ZDataBundle.h"

#include "data/bundles/IDiagramScene.h"
#include "data/bundles/ZDataAdapter.h"
#include "data/bundles/ZDataInput.h"
#include "data/core/IUnitCatalogue.h"
#include "data/core/ZAdapterToken.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZUnitManager.h"
#include "data/storage/IDataInfo.h"

namespace {

// Draws bundles as a tree of labelled items in a scene the caller supplies. Both entry points lead
// to ConstructBundleDiagram, which adds an item for the bundle, one below it for each input, and
// then walks the input's adapters upstream, hanging each new item under the one before. Adapter
// labels come from the adapter, its token and the input; the unit converter's label comes from the
// input alone, so it can be drawn even if no adapter in the chain stands for it.
constexpr auto CustomUnit = ZData::UnitType::Enum(0x8000);

QString Address(const void *object) {
    return QString::number(quintptr(object), 16);
}

// Indexed directly with the bundle's mAlignmentMode, so the names must stay in the order of the
// enum's values, the first one belonging to 0.
const char *const AlignmentModeNames[] = {"Undefined", "Index", "Time_Interleaved", "Time_Interpolated"};

QString QuickCalcLabel(int type) {
    switch (type) {
    case ZData::QuickCalcType::Squared:
        return QStringLiteral("q²");
    case ZData::QuickCalcType::Cubed:
        return QStringLiteral("q³");
    case ZData::QuickCalcType::SquareRoot:
        return QStringLiteral("√ q");
    case ZData::QuickCalcType::Inverse:
        return QStringLiteral("1/q");
    case ZData::QuickCalcType::InverseSquared:
        return QStringLiteral("1/q²");
    case ZData::QuickCalcType::Negate:
        return QStringLiteral("-q");
    case ZData::QuickCalcType::NaturalLog:
        return QStringLiteral("ln(q)");
    default:
        return QStringLiteral("QC?");
    }
}

// The label of one adapter of an input's chain.
QString AdapterLabel(const ZDataAdapter &adapter, const ZDataInput &input) {
    // The token's first parameter changes meaning with the adapter type: an operation code for
    // QuickCalc, a floating-point amount for the offsets, an unsigned number for Smooth.
    const ZAdapterToken token = adapter.GetAdapterToken();
    switch (adapter.GetAdapterType()) {
    case ZData::DataAdapterType::DataSet: {
        const ZData::IDataInfo *info = input.GetDataSetInfo();
        if (!info)
            return QStringLiteral("DS%1").arg(input.GetInputIndex());
        // Both strings go into one arg() call, so a data set name that itself contains "%2" is not
        // taken for a placeholder.
        return QStringLiteral("%1 (0x%2)").arg(info->GetName(), Address(&adapter)) +
               QStringLiteral("\n%1/%2:%3")
                   .arg(int(info->GetDataGroup()))
                   .arg(info->GetDataGroupNumber())
                   .arg(adapter.GetDataSize());
    }
    case ZData::DataAdapterType::Constant:
        return QStringLiteral("Const%1").arg(input.GetInputIndex());
    case ZData::DataAdapterType::Selection:
        return QStringLiteral("sel");
    case ZData::DataAdapterType::QuickCalc:
        return QuickCalcLabel(token.GetParameter1().toInt());
    case ZData::DataAdapterType::Offset:
    case ZData::DataAdapterType::Offset2D:
    case ZData::DataAdapterType::DateTimeOffset:
        return QStringLiteral("+%1").arg(token.GetParameter1().toDouble());
    case ZData::DataAdapterType::ConditionTester:
        return QStringLiteral("Start Stop Condition");
    case ZData::DataAdapterType::SoftTrigger:
        return QStringLiteral("Soft Triger");
    case ZData::DataAdapterType::Smooth:
        return QStringLiteral("smooth(%1)").arg(token.GetParameter1().toUInt());
    case ZData::DataAdapterType::Frame:
        return input.IsFrameComplete() ? QStringLiteral("Frame.") : QStringLiteral("Frame*");
    default:
        // Types without a label of their own show their number, so a type of value 12 reads
        // "CA12".
        return QStringLiteral("CA%1").arg(int(adapter.GetAdapterType()));
    }
}

} // namespace

QString ZDataBundle::GetUnitConverterString(const ZDataInput &input, bool in) {
    if (!input.HasUnitConverter())
        return QString();
    const ZUnitConverter converter = input.GetUnitConverter();
    const ZData::UnitType::Enum unit = in ? converter.GetInUnit() : converter.GetOutUnit();
    // A custom unit is not looked up in the catalogue; its text comes from the input's data source
    // and stands in brackets, empty ones when there is no source.
    if (unit == CustomUnit) {
        const ZData::IDataSource *source = input.GetDataSource();
        return QStringLiteral("[%1]").arg(source ? source->GetDefaultUnitString() : QString());
    }
    const ZData::IUnitCatalogue *catalogue = ZUnitManager::GetUnitCatalogue();
    // Without a catalogue the unit's number is shown instead of its name.
    return catalogue ? catalogue->GetLocalizedUnitName(unit) : QString::number(int(unit));
}

void ZDataBundle::ShowBundleDiagram(IDiagramScene *scene, unsigned colour) {
    if (scene)
        ConstructBundleDiagram(scene, nullptr, 0, colour);
}

void ZDataBundle::ShowBundlesDiagram(IDiagramScene *scene, const QList<ZData::IDataBundle *> &bundles,
                                     const QList<unsigned> &colours) {
    if (!scene)
        return;
    IDiagramItem *root = scene->AddItem(0, IDiagramScene::Root, QStringLiteral("BundleSet"), nullptr);
    const ZDataRepository *repository = ZDataRepository::Instance();
    // Colours are matched by position, even past a skipped bundle. With three bundles and two
    // colours the third bundle gets 0.
    for (int i = 0; i < bundles.size(); ++i) {
        // A bundle whose detail interface is not a ZDataBundle is left out; without a repository
        // the diagram is the root alone.
        auto *bundle = repository ? dynamic_cast<ZDataBundle *>(repository->GetIBundleDetailInterface(bundles[i]))
                                  : nullptr;
        if (bundle)
            bundle->ConstructBundleDiagram(scene, root, 1, i < colours.size() ? colours[i] : 0u);
    }
}

void ZDataBundle::ConstructBundleDiagram(IDiagramScene *scene, IDiagramItem *parent, int level, unsigned colour) {
    const ZData::ZAlignmentMode::Enum mode = mAlignmentMode;
    const QString text = QStringLiteral("Bundle(0x%1)\nAligned:%2").arg(Address(this), QLatin1String(AlignmentModeNames[mode])) +
                         QStringLiteral("\nlast index=%1").arg(int(mLastAlignedRow));
    IDiagramItem *bundleItem = scene->AddItem(level, IDiagramScene::Bundle, text, parent);
    scene->SetItemColour(bundleItem, colour);
    for (const std::unique_ptr<ZDataInput> &input : mInputs) {
        IDiagramItem *item =
            scene->AddItem(level + 1, IDiagramScene::Input,
                           QStringLiteral("Input %1(0x%2)").arg(input->GetInputIndex()).arg(Address(input.get())),
                           bundleItem);
        // A bundle at level 1 has its inputs at 2 and their first adapter at 3; each item drawn
        // moves depth on by one.
        int depth = level + 2;
        // The input's converter is drawn where its adapter sits, or at that adapter's rank while
        // the chain holds none.
        constexpr unsigned ConverterRank = 50;
        // Starting as true for an input without a converter keeps all three places below from
        // drawing one.
        bool converterDrawn = !input->HasUnitConverter();
        auto drawConverter = [&]() {
            // Captured by reference, item and depth move on here too, so the next adapter hangs
            // under the converter.
            item = scene->AddItem(depth++, IDiagramScene::Adapter,
                                  QStringLiteral("uc %1>%2").arg(GetUnitConverterString(*input, true),
                                                                 GetUnitConverterString(*input, false)),
                                  item);
            converterDrawn = true;
        };
        for (const ZDataAdapter *adapter = input->GetUpstreamAdapter(); adapter;
             adapter = adapter->GetUpstreamAdapter()) {
            if (adapter->GetAdapterType() == ZData::DataAdapterType::UnitConverter) {
                if (!converterDrawn)
                    drawConverter();
                continue;
            }
            // Ranks 80, 60 and 30 put the converter between the second and third adapter, before
            // the first rank below 50.
            if (!converterDrawn && adapter->GetRank() < ConverterRank)
                drawConverter();
            item = scene->AddItem(depth++, IDiagramScene::Adapter, AdapterLabel(*adapter, *input), item);
        }
        // Reached with the converter still to draw when the chain is empty or holds no rank below
        // 50.
        if (!converterDrawn)
            drawConverter();
    }
}
