/*
 * Links calculator expressions to the calculated data sources that publish their results in the
 * data repository. A source is created to suit the expression's flags, committed to the
 * repository, connected to its expression, and later detached and removed or recovered. Sources
 * are addressed by identifier and looked up afresh on each call, so a missing source gives a null,
 * false or zero result rather than an error. Some questions fall back to a registered list of
 * import repositories when the live repository has no answer. The last function turns an
 * expression's reference nodes into a list of distinct inputs and writes each input's position
 * back into the tree.
 */
#include "calculator/expressions/ZCalcExpressionHelper.h"

#include "calculator/expressions/ICalculationExpression.h"
#include "calculator/expressions/IImportRepository.h"
#include "calculator/expressions/ZCalcTransformHelper.h"
#include "calculator/language/ASTNode.h"
#include "calculator/language/ZCalcEvaluator.h"
#include "calculator/language/ZCalcNodeArray.h"
#include "calculator/language/ZCalcSymbol.h"
#include "data/core/IRepository.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataRepository.h"
#include "data/measurements/ICalculationMeasurement.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/measurements/IDataSource.h"
#include "data/measurements/IImmediateCalculation.h"
#include "data/measurements/IModelRangeMeasurement.h"

#include "base/locale/ZNumberFormatter.h"

#include <atomic>

namespace DST = ZData::DataSourceType;
namespace NT = ZCalcParserLib::NodeType;

namespace {

// Borrowed pointer: the registering code keeps the vector alive. The atomic covers swapping the
// pointer only, not changes to the vector's contents while another thread loops over it.
std::atomic<const QVector<ZCalcParserLib::IImportRepository *> *> gImportRepositories{nullptr};

// A missing repository, a null identifier and an unknown identifier all come back as null, so
// callers need a single test. A non-null result also proves that the repository exists.
ZData::IDataSource *Source(const ExperimentUID &id) {
    ZData::IRepository *repository = ZData::Repository();
    return repository != nullptr && !id.IsNull() ? repository->GetDataSource(id) : nullptr;
}

// These are the kinds CreateCalculationDataSource can make. A new calculated kind has to be added
// here too, or it is never connected to or detached from its expression.
bool HasCalculationPart(DST::Enum type) {
    return type == DST::ImmediateCalculation || type == DST::ModelRange || type == DST::Calculation;
}

// The calculation part of a calculated data source; null for any other source.
ZData::ICommonCalculationSource *CalculationPart(ZData::IDataSource *source) {
    if (source == nullptr || !HasCalculationPart(source->GetDataSourceType()))
        return nullptr;
    // The cast can still yield null for a matching type, so callers test the result and not the
    // type alone.
    return dynamic_cast<ZData::ICommonCalculationSource *>(source);
}

// Narrower than CalculationPart: immediate calculations and model ranges give null here, which
// turns the diagram, re-evaluation and abort requests below into no-ops for them.
ZData::ICalculationMeasurement *CalculatedMeasurement(const ExperimentUID &id) {
    ZData::IDataSource *source = Source(id);
    return source != nullptr && source->GetDataSourceType() == DST::Calculation
        ? dynamic_cast<ZData::ICalculationMeasurement *>(source)
        : nullptr;
}

// The node type is tested before left.sym is read, because other node types use left for a
// transform or an integer. A rejected assignment counts as well, since it still names the symbol
// it would assign.
bool IsAssignmentRoot(const ASTNode *root) {
    return root != nullptr && (root->type == NT::Assignment || root->type == NT::RejectedAssignment)
        && root->left.sym != nullptr;
}

} // namespace

void ZCalcExpressionHelper::SetImportRepositories(const QVector<ZCalcParserLib::IImportRepository *> *repositories) {
    // Only the pointer is stored; passing null withdraws the registration and readers fall back to
    // the empty list.
    gImportRepositories.store(repositories);
}

const QVector<ZCalcParserLib::IImportRepository *> &ZCalcExpressionHelper::ImportRepositories() {
    // A static empty list lets the function return a reference that stays valid, so callers can
    // loop without testing for a missing registration.
    static const QVector<ZCalcParserLib::IImportRepository *> none;
    const QVector<ZCalcParserLib::IImportRepository *> *registered = gImportRepositories.load();
    return registered != nullptr ? *registered : none;
}

// ---- questions about data sources ----

ZData::IDataSource *ZCalcExpressionHelper::GetCalculationDataSource(const ExperimentUID &id) {
    return Source(id);
}

bool ZCalcExpressionHelper::GetDataSourceType(const ExperimentUID &id, ZData::DataSourceType::Enum &type) {
    if (ZData::IDataSource *source = Source(id)) {
        type = source->GetDataSourceType();
        return true;
    }
    // Import repositories are asked in list order and the first that knows the identifier answers;
    // the live repository takes precedence over all of them.
    for (ZCalcParserLib::IImportRepository *repository : ImportRepositories()) {
        if (repository != nullptr && repository->GetDataSourceType(id, type))
            return true;
    }
    return false;
}

ZCalcParserLib::ResultType::Enum ZCalcExpressionHelper::GetResultType(const ExperimentUID &id, bool assigned) {
    namespace RT = ZCalcParserLib::ResultType;
    ZData::IDataSource *source = Source(id);
    if (source == nullptr)
        return RT::None;
    // Relies on the enumeration's layout: each assigned result type lies exactly three after its
    // plain form, so an assigned immediate calculation gives SingleValue + 3. Reordering
    // ResultType breaks this mapping.
    const int offset = assigned ? 3 : 0;
    switch (source->GetDataSourceType()) {
    case DST::ImmediateCalculation:
        return RT::Enum(RT::SingleValue + offset);
    case DST::Calculation:
        return RT::Enum(RT::DataSeries + offset);
    case DST::ModelRange:
        return RT::Enum(RT::ModelRange + offset);
    default:
        return RT::None;
    }
}

bool ZCalcExpressionHelper::IsMeasurementType(ZData::IDataSource *source, bool &isModelRange) {
    if (source == nullptr || !DST::IsDataMeasurement(source->GetDataSourceType()))
        return false;
    // Written only for a data measurement; on a false return the caller's variable keeps its
    // former value.
    isModelRange = source->GetDataSourceType() == DST::ModelRange;
    return true;
}

unsigned int ZCalcExpressionHelper::GetNumDataSourceSets(const ExperimentUID &id, bool &tracksRuns) {
    if (ZData::IDataSource *source = Source(id)) {
        tracksRuns = source->DataSetsTrackRuns();
        // The repository needs no null test here because Source has just found something in it. A
        // source that is not a measurement counts zero sets, though tracksRuns has already been
        // taken from it.
        ZData::IDataMeasurement *measurement = ZData::Repository()->GetDataMeasurement(id);
        return measurement != nullptr ? measurement->GetNumberOfDataSets(ZData::DataSetFilter::All) : 0;
    }
    for (ZCalcParserLib::IImportRepository *repository : ImportRepositories()) {
        // Locals take the answer, so a repository that declines cannot leave a partial result in
        // tracksRuns.
        qint32 count = 0;
        bool tracks = false;
        if (repository != nullptr && repository->GetNumDataSets(id, count, tracks)) {
            tracksRuns = tracks;
            // A negative count becomes 0; converted directly, -1 would turn into 4294967295.
            return count > 0 ? unsigned(count) : 0u;
        }
    }
    tracksRuns = false;
    return 0;
}

bool ZCalcExpressionHelper::FormatCalculationValue(const ExperimentUID &id, double value, QString &text) {
    ZData::IDataSource *source = Source(id);
    if (source == nullptr)
        return false;
    const ZNumberFormatter formatter = source->GetNumberFormatter();
    text = formatter.GetTextualRepresentation(value);
    return true;
}

bool ZCalcExpressionHelper::GetSourceNumberFormatter(const ExperimentUID &id, ZNumberFormatter &formatter) {
    ZData::IDataSource *source = Source(id);
    if (source == nullptr)
        return false;
    formatter = source->GetNumberFormatter();
    return true;
}

bool ZCalcExpressionHelper::ShowBundleDiagram(IDiagramScene *scene, const ExperimentUID &id) {
    ZData::ICalculationMeasurement *measurement = CalculatedMeasurement(id);
    if (measurement == nullptr)
        return false;
    measurement->ShowBundleDiagram(scene);
    return true;
}

// ---- creating and connecting calculation data sources ----

ZData::IDataSource *ZCalcExpressionHelper::CreateCalculationDataSource(const QString &name, ASTNode *root,
                                                                       quint64 behaviour, quint64 data, bool commit) {
    namespace BF = ZCalcParserLib::BehaviourFlag;
    ZDataRepository *repository = ZDataRepository::Instance();
    if (repository == nullptr)
        return nullptr;
    ZData::IDataSource *source = nullptr;
    // The order of the tests decides the kind. Flags holding both ForceMeasurement and ModelRange
    // give a calculation measurement, as does a model range expression that owns any measurement;
    // only an expression with neither trait becomes an immediate calculation.
    if ((behaviour & BF::ForceMeasurement) != 0 || ZCalcExpressionInfoFlags::OwnsAnyMeasurement(data)) {
        source = repository->CreateCalculationMeasurement(name);
    } else if ((behaviour & BF::ModelRange) != 0) {
        source = repository->CreateModelRange(name, 0.0, 0.0, 0);
    } else {
        ZData::IImmediateCalculation *immediate = repository->CreateImmediateCalculation(name);
        source = immediate;
        // The immediate calculation takes its value from its expression; the offer is made all the
        // same, and it keeps its own.
        if (immediate != nullptr && root != nullptr && root->state == ZCalcParserLib::EvaluationState::Evaluated)
            immediate->SetDataValue(ZDataValue(root->value));
    }
    // Without commit the caller receives a source the repository does not yet hold and has to pass
    // it to CommitCalculationDataSource later. A creation that failed arrives here as null, which
    // the commit answers with the null identifier.
    if (commit) {
        // A refused source is gone with the refusal.
        if (CommitCalculationDataSource(source, root).IsNull())
            return nullptr;
    }
    return source;
}

ExperimentUID ZCalcExpressionHelper::CommitCalculationDataSource(ZData::IDataSource *source, ASTNode *root) {
    ZData::IRepository *repository = ZData::Repository();
    if (source == nullptr || repository == nullptr)
        return ZData::NullDataSourceID;
    // The identifier is read before the source is handed over, because a refusal deletes the
    // source. After AddDataSource the pointer is only compared, not dereferenced, until the
    // repository is known to hold it.
    const ExperimentUID id = source->GetDataSourceID();
    repository->AddDataSource(source);
    // The repository deletes a source it refuses (a live source of that id exists already).
    if (id.IsNull() || repository->GetDataSource(id) != source)
        return ZData::NullDataSourceID;
    // The symbol takes the identifier only once the source is accepted, so a refusal leaves its
    // former one in place. ConstructDataDependencyListFromNodes later reads this field to find the
    // input behind a reference to the symbol.
    if (IsAssignmentRoot(root))
        root->left.sym->dataSourceId = id;
    return id;
}

ZData::IDataSource *ZCalcExpressionHelper::ReconnectToDataSource(
    const ExperimentUID &id, ZCalculationSupport::ICalculationExpression *expression, bool prepare) {
    ZData::IDataSource *source = Source(id);
    ZData::ICommonCalculationSource *part = CalculationPart(source);
    if (part == nullptr)
        return nullptr;
    if (source->GetDataSourceType() == DST::Calculation) {
        part->SetCalculationExpression(expression, false, true);
        // The expression is attached first, so the re-evaluation runs on the new one. For
        // immediate calculations and model ranges prepare has no effect.
        if (prepare) {
            if (auto *measurement = dynamic_cast<ZData::ICalculationMeasurement *>(source))
                measurement->ReevaluateExpression(true);
        }
    } else {
        part->SetCalculationExpression(expression, true, true);
    }
    return source;
}

void ZCalcExpressionHelper::SetCalculationMeasurementExpression(ZData::IDataSource *source,
                                                                ZCalculationSupport::ICalculationExpression *expression) {
    if (source == nullptr)
        return;
    // A null expression detaches the source and leaves its visibility alone.
    if (ZData::ICommonCalculationSource *part = CalculationPart(source))
        part->SetCalculationExpression(expression, true, false);
    // Visibility is only ever taken away here: an expression that prefers to be visible does not
    // show a source that was hidden before.
    if (expression != nullptr && !expression->PrefersToBeVisible())
        source->SetVisible(false);
}

ZData::IDataSource *ZCalcExpressionHelper::RestoreCalculationDataSource(const ExperimentUID &id) {
    return RecoverCalculationDataSource(id) ? Source(id) : nullptr;
}

bool ZCalcExpressionHelper::RecoverCalculationDataSource(const ExperimentUID &id) {
    ZData::IRepository *repository = ZData::Repository();
    return repository != nullptr && !id.IsNull() && repository->RecoverDataSource(id);
}

bool ZCalcExpressionHelper::RemoveCalculationDataSource(const ExperimentUID &id, bool keepForRecovery) {
    ZData::IRepository *repository = ZData::Repository();
    if (id.IsNull() || repository == nullptr)
        return false;
    // Detaching comes before removal, so a source kept for recovery does not go on referring to an
    // expression that may be gone by the time it is restored.
    if (ZData::ICommonCalculationSource *part = CalculationPart(repository->GetDataSource(id)))
        part->SetCalculationExpression(nullptr, true, false);
    return repository->RemoveDataSource(id, keepForRecovery);
}

// ---- notices to calculation data sources ----

bool ZCalcExpressionHelper::NotifyNameChanged(const ExperimentUID &id, const QString &name) {
    // Any kind of data source can be renamed this way; there is no test for a calculated one.
    ZData::IDataSource *source = Source(id);
    if (source == nullptr)
        return false;
    source->SetLongName(name);
    return true;
}

bool ZCalcExpressionHelper::NotifyExpressionTextChanged(const ExperimentUID &id) {
    ZData::IDataSource *source = Source(id);
    if (source == nullptr || !DST::IsCalculationDerived(source->GetDataSourceType()))
        return false;
    ZData::ICommonCalculationSource *part = dynamic_cast<ZData::ICommonCalculationSource *>(source);
    if (part == nullptr)
        return false;
    part->NotifyExpressionTextChanged();
    return true;
}

bool ZCalcExpressionHelper::NotifyCalculationIsMorphing(const ExperimentUID &morphedId, const ExperimentUID &newId,
                                                        const char *assignedName, bool preferNewSource,
                                                        bool skipRename) {
    ZData::ICommonCalculationSource *part = CalculationPart(Source(morphedId));
    if (part == nullptr)
        return false;
    // The old source hears of its successor while its expression is still attached, and is
    // detached only afterwards. Swapping the two calls would have it handle the notice without an
    // expression.
    part->NotifyCalculationMorphing(newId, preferNewSource);
    part->SetCalculationExpression(nullptr, true, false);
    // The new source takes the assigned name, read as UTF-8. If it cannot be found the rename is
    // dropped, yet the result is still true, since that reports only that the old source was
    // notified.
    if (assignedName != nullptr && !skipRename) {
        if (ZData::IDataSource *target = Source(newId))
            target->SetLongName(QString::fromUtf8(assignedName));
    }
    return true;
}

bool ZCalcExpressionHelper::PrepareForMorphing(const ExperimentUID &id, ZData::IDataSource *newSource) {
    ZData::IDataSource *old = Source(id);
    if (newSource == nullptr || old == nullptr)
        return false;
    // The new source inherits type and unit only if it lets both be set; otherwise it stays as it
    // is and the function still returns true.
    if (newSource->CanSetGenericType() && newSource->CanSetBaseUnit()) {
        const ZData::GenericMeasurementType::Enum generic = old->GetGenericMeasurementType();
        const ZData::UnitType::Enum unit = old->GetBaseUnit();
        const QString unitText = old->GetDefaultUnitString();
        // A custom unit is carried by its text, so the first two branches pass the string. Type
        // None with a custom unit keeps None plus the text, while None with a standard unit falls
        // through to the last branch, which passes the unit value itself.
        if (generic == ZData::GenericMeasurementType::Custom)
            newSource->SetGenericTypeAndCustomUnit(ZData::GenericMeasurementType::Custom, unitText, false);
        else if (generic == ZData::GenericMeasurementType::None && ZData::UnitType::IsCustomUnitType(unit))
            newSource->SetGenericTypeAndCustomUnit(ZData::GenericMeasurementType::None, unitText, false);
        else
            newSource->SetGenericTypeAndBaseUnit(generic, unit, true, false);
    }
    return true;
}

void ZCalcExpressionHelper::ReevaluateMeasurementExpression(const ExperimentUID &id,
                                                            ZCalculationSupport::ICalculationExpression *) {
    // The expression argument is ignored; passing a different one does not attach it, which takes
    // ReconnectToDataSource or SetCalculationMeasurementExpression.
    if (ZData::ICalculationMeasurement *measurement = CalculatedMeasurement(id))
        measurement->ReevaluateExpression(false);
}

void ZCalcExpressionHelper::ReevaluateModelRangeExpression(const ExperimentUID &id,
                                                           ZCalculationSupport::ICalculationExpression *) {
    ZData::IDataSource *source = Source(id);
    if (source == nullptr || source->GetDataSourceType() != DST::ModelRange)
        return;
    if (auto *range = dynamic_cast<ZData::IModelRangeMeasurement *>(source))
        range->UpdateModelRange();
}

void ZCalcExpressionHelper::AbortExpressionEvaluation(const ExperimentUID &id) {
    if (ZData::ICalculationMeasurement *measurement = CalculatedMeasurement(id))
        measurement->AbortExpressionEvaluation();
}

// ---- symbols and dependencies ----

int ZCalcExpressionHelper::ReconcileExpressionSymbolDataSourceID(const ExperimentUID &id, symbol *s) {
    // Answers 1 when the source of the given identifier bears the symbol's name, 2 when only the
    // symbol's own source does, and 0 when neither does or the symbol has no name. The comparison
    // is exact, so "a" and "A" differ. Nothing is changed; acting on the answer is left to the
    // caller.
    if (s == nullptr || s->name == nullptr || s->name[0] == '\0')
        return 0;
    const QString name = QString::fromUtf8(s->name);
    if (ZData::IDataSource *source = Source(id); source != nullptr && source->GetLongName() == name)
        return 1;
    if (ZData::IDataSource *own = Source(s->dataSourceId); own != nullptr && own->GetLongName() == name)
        return 2;
    return 0;
}

void ZCalcExpressionHelper::ConstructDataDependencyListFromNodes(const ZCalcNodeArray &nodes,
                                                                 QList<ZExpressionDataDependencyInfo> &list) {
    // Positions written into nodes by an earlier run refer to the old list and lose their meaning
    // here. Nodes skipped below keep their former state and value.
    list.clear();
    ZData::IRepository *repository = ZData::Repository();
    for (int i = 0; i < nodes.GetNodeCount(); ++i) {
        ASTNode *node = nodes[i];
        if (node == nullptr)
            continue;
        ExperimentUID source;
        const ASTNode *unitNode = nullptr;
        if (node->type == NT::TransformCall) {
            if (node->left.transform == nullptr)
                continue;
            // A transform is entered by its aligned identifier alone. With no unit node, its unit
            // and data set stay at their defaults, so transforms sharing an identifier share one
            // entry.
            source = node->left.transform->GetAlignedDataSetID();
        } else if (node->type == NT::Reference) {
            if (node->left.sym == nullptr)
                continue;
            source = node->left.sym->dataSourceId;
            unitNode = node->right.node;
        } else {
            continue;
        }
        // A symbol without a data source supplies no repository input, so its node gets neither an
        // entry nor a mark.
        if (source.IsNull())
            continue;
        ZExpressionDataDependencyInfo entry;
        entry.dataSource = source;
        // A reference's right child may be a unit node, and that node's right child a data group
        // node, which holds the group in left and its number in right. Without a unit node, no
        // data set is looked up either.
        if (unitNode != nullptr && unitNode->type == NT::Unit) {
            entry.baseUnit = ZData::UnitType::Enum(unitNode->left.integer);
            const ASTNode *group = unitNode->right.node;
            if (group != nullptr && group->type == NT::DataGroup) {
                const auto groupId = ZData::DataParameter::DataGroup::Enum(group->left.integer);
                const quint32 number = group->right.unsignedInteger;
                // Import repositories are consulted only when the live repository does not hold
                // the measurement. If none of them resolves the group, the data set keeps its
                // default and the entry names just the source and unit.
                if (repository != nullptr && repository->GetDataMeasurement(source) != nullptr) {
                    entry.dataSet = repository->GetDataSetIDFromDataGroupID(source, groupId, number);
                } else {
                    for (ZCalcParserLib::IImportRepository *import : ImportRepositories()) {
                        // Declared afresh for each repository, so a value left by one that
                        // declined never reaches the entry.
                        ExperimentUID set;
                        if (import != nullptr && import->GetDataSetForDataGroup(source, groupId, number, set)) {
                            entry.dataSet = set;
                            break;
                        }
                    }
                }
            }
        }
        // Equal inputs share one entry; source, unit and data set must all match. References to A,
        // B and A again in the same unit give a list of two and the positions 0, 1, 0; a further
        // reference to A in another unit adds a third entry at position 2.
        int position = -1;
        for (int k = 0; k < list.size() && position < 0; ++k) {
            const ZExpressionDataDependencyInfo &known = list.at(k);
            if (known.dataSource == entry.dataSource && known.baseUnit == entry.baseUnit
                && known.dataSet == entry.dataSet)
                position = k;
        }
        if (position < 0) {
            list.append(entry);
            position = list.size() - 1;
        }
        // From here the node's value holds a list position instead of a number, and the state says
        // so. Removing or reordering entries afterwards would make nodes read the wrong input
        // unless they are marked again.
        node->state = ZCalcParserLib::EvaluationState::MeasurementData;
        ZCalcParserLib::SetLowBits(node->value, quint32(position));
    }
}
