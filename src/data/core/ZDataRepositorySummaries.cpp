// Data summaries: the repository's sensors, sources, data sets and categories as the filtered tree
// that a data chooser's definition asks for. The builders only read; sources are taken in list
// order, child definitions in theirs.

#include "data/core/ZDataRepository.h"

#include "calculator/expressions/ICalculationExpression.h"
#include "data/core/ZUnitManager.h"
#include "data/measurements/IImmediateCalculation.h"
#include "data/measurements/ISensorMeasurement.h"
#include "data/measurements/IVideoSources.h"
#include "data/measurements/ZDataMeasurement.h"
#include "data/measurements/ZTimeMeasurement.h"
#include "hardware/core/IQuorv.h"
#include "hardware/sensors/ISensor.h"

#include <QDebug>

#include <functional>

namespace {

namespace ST = ZDataSummaryType;
namespace Type = ZData::DataSourceType;

// Minus one serves as the wildcard for both enums. It is only ever compared for equality, so it
// must never reach a unit or type lookup; the tests below check for it first.
constexpr auto kAnyGenericType = ZData::GenericMeasurementType::Enum(-1);
constexpr auto kAnyUnit = ZData::UnitType::Enum(-1);

// The visibility test of data-source groups.
bool PassesStrict(const ZDataSource *source, DataSummaryFilter::Enum filter) {
    // Deletion is tested before the filter, so even All does not bring back a deleted source.
    if (source->IsDeleted())
        return false;
    switch (filter) {
    case DataSummaryFilter::VisibleOnly:
        return source->IsVisible() && !source->IsInternal();
    case DataSummaryFilter::HiddenOnly:
        return !source->IsVisible() && !source->IsInternal();
    case DataSummaryFilter::NotInternal:
        return !source->IsInternal();
    case DataSummaryFilter::All:
        return true;
    }
    // Reached only by a filter value outside the four cases; such a value admits nothing.
    return false;
}

// The visibility test of calculation, constant and video-analysis groups: hidden-only admits
// visible sources too.
bool PassesLoose(const ZDataSource *source, DataSummaryFilter::Enum filter) {
    if (source->IsDeleted())
        return false;
    switch (filter) {
    case DataSummaryFilter::VisibleOnly:
        return source->IsVisible() && !source->IsInternal();
    // Sharing a case with NotInternal drops the visibility test. Under HiddenOnly a visible,
    // non-internal source gives true here, while PassesStrict gives false for the same source.
    case DataSummaryFilter::HiddenOnly:
    case DataSummaryFilter::NotInternal:
        return !source->IsInternal();
    case DataSummaryFilter::All:
        return true;
    }
    return false;
}

// Exclusion compares the exact generic type and is independent of the wanted type: a source that
// matches the request is still dropped when its type is on this list.
bool IsExcluded(const ZDataSource *source, const ZData::GenericMeasurementTypeList &excluded) {
    return excluded.contains(source->GetGenericMeasurementType());
}

// Looks at the generic type alone. Callers that use this instead of
// SourceMatchesGenericMeasurementTypeAndUnitFamily ignore the requested unit.
bool GenericTypeFits(const ZDataSource *source, ZData::GenericMeasurementType::Enum genericType) {
    return genericType == kAnyGenericType || source->GetGenericMeasurementType() == genericType;
}

// The hardware sensor of a sensor measurement; null for other sources and unbound ones.
Quorv::ISensor *SensorOf(ZDataSource *source) {
    // The type tag is checked before the cast, so a source of another type gives null even if its
    // interface object could be cast.
    if (source->GetDataSourceType() != Type::SensorMeasurement)
        return nullptr;
    auto *measurement = dynamic_cast<ZData::ISensorMeasurement *>(source->GetDataSourceInterface());
    return measurement ? measurement->GetSensor() : nullptr;
}

// Sensors that never get a node of their own (adapters and the like).
bool IsHiddenSensorID(int id) {
    // Asked only by the loop over all hardware sensors. The expansion port and video sensor
    // branches do not consult it.
    return id == 221 || id == 1129 || id == 266 || id == 2055;
}

constexpr int kExpansionPortSensorID = 33002;

// Makes no check of the source type, only of the interface. The callers test for
// ImmediateCalculation first, and must still handle null.
ZCalculationSupport::ICalculationExpression *ExpressionOf(ZDataSource *source) {
    auto *calculation = dynamic_cast<ZData::IImmediateCalculation *>(source->GetDataSourceInterface());
    return calculation ? calculation->GetCalculationExpression() : nullptr;
}

ZData::IVideoAnalysisMeasurement *VideoAnalysisOf(ZDataSource *source) {
    if (source->GetDataSourceType() != Type::VideoAnalysis)
        return nullptr;
    return dynamic_cast<ZData::IVideoAnalysisMeasurement *>(source->GetDataSourceInterface());
}

// Null for any source that is not a video analysis. Comparing the result with a null object would
// therefore match nearly the whole source list, which is why callers also require a non-null
// object.
ZData::IAnalysisObjectInfo *AnalysisObjectOf(ZDataSource *source) {
    ZData::IVideoAnalysisMeasurement *analysis = VideoAnalysisOf(source);
    return analysis ? analysis->GetAnalysisObjectInfo() : nullptr;
}

Quorv::ISensor *VideoSensorOf(ZDataSource *source) {
    // An analysis answers with its own video sensor, even when that is null; the second half is
    // only for plain video data sources.
    if (ZData::IVideoAnalysisMeasurement *analysis = VideoAnalysisOf(source))
        return analysis->GetVideoSensor();
    if (source->GetDataSourceType() != Type::VideoDataSource)
        return nullptr;
    auto *video = dynamic_cast<ZData::IVideoDataSource *>(source->GetDataSourceInterface());
    return video ? video->GetVideoSensor() : nullptr;
}

} // namespace

bool ZDataRepository::SourceMatchesGenericMeasurementTypeAndUnitFamily(const ZDataSource *source,
                                                                      ZData::GenericMeasurementType::Enum genericType,
                                                                      ZData::UnitType::Enum unit) {
    // The wildcard type ends the test before the unit or the source pointer is looked at. A unit
    // therefore narrows the result only together with a concrete generic type: type -1 with any
    // unit accepts every source.
    if (genericType == kAnyGenericType)
        return true;
    // The unit is compared with the source's base unit by unit group, so a source measured in
    // another unit of the same group still matches.
    return source && source->GetGenericMeasurementType() == genericType &&
           (unit == kAnyUnit || ZUnitManager::UnitsAreInSameGroup(unit, source->GetBaseUnit()));
}

// Lets a sensor that is switched off keep its node while collected data refers to it. The scan
// looks at no visibility or deletion flags.
bool ZDataRepository::SensorHasMeasurementWithDataSets(Quorv::ISensor *sensor) const {
    for (ZDataSource *source : mDataSources) {
        // The null check matters because SensorOf is null for every source that is not a sensor
        // measurement; without it a null sensor would match all of those.
        if (!sensor || SensorOf(source) != sensor)
            continue;
        // Counts ordinary data sets whatever data set filter the caller asked for, so that filter
        // changes the data set nodes but not which sensors appear.
        if (auto *measurement = dynamic_cast<ZDataMeasurement *>(source);
            measurement && measurement->GetNumberOfDataSets(ZData::DataSetFilter::Ordinary) > 0)
            return true;
    }
    return false;
}

bool ZDataRepository::SensorHasMeasurementWithGenericTypeAndUnitFamily(Quorv::ISensor *sensor,
                                                                       ZData::GenericMeasurementType::Enum genericType,
                                                                       ZData::UnitType::Enum unit) const {
    // With the wildcard type the sensor need not have any measurement at all.
    if (genericType == kAnyGenericType)
        return true;
    // Convertible default units, unlike a source's own match: time and frequency pair up here.
    for (ZDataSource *source : mDataSources) {
        if (sensor && SensorOf(source) == sensor && source->GetGenericMeasurementType() == genericType &&
            (unit == kAnyUnit || ZUnitManager::UnitsAreConvertable(source->GetDefaultUnit(), unit)))
            return true;
    }
    return false;
}

// Accepts null and returns false for it, which the expansion port branch relies on when it passes
// on its lookup result unchecked. A sensor needs to be on or to have data, and in both cases needs
// a measurement of the wanted kind.
bool ZDataRepository::SensorGetsNode(Quorv::ISensor *sensor, const SummaryFilters &filters) const {
    return sensor && (sensor->IsSensorOn() || SensorHasMeasurementWithDataSets(sensor)) &&
           SensorHasMeasurementWithGenericTypeAndUnitFamily(sensor, filters.mGenericType, filters.mUnit);
}

// Answers whether at least one constant would match, so that a constants group can be left out
// instead of being shown for nothing. It stops at the first match.
bool ZDataRepository::ConstantsHasMeasurementWithGenericTypeAndUnitFamily(
    DataSummaryFilter::Enum filter, ZData::GenericMeasurementType::Enum genericType, ZData::UnitType::Enum unit,
    ZData::DataSourceType::Enum kind) const {
    // A kind of zero asks for both sorts of constant at once. Any other kind than zero or these
    // two gives false without a scan.
    const bool experimental = kind == Type::ExperimentalConstant || kind == Type::Enum(0);
    const bool immediate = kind == Type::ImmediateCalculation || kind == Type::Enum(0);
    if (!experimental && !immediate)
        return false;
    for (ZDataSource *source : mDataSources) {
        if (!PassesLoose(source, filter) || !SourceMatchesGenericMeasurementTypeAndUnitFamily(source, genericType, unit))
            continue;
        if (experimental && source->GetDataSourceType() == Type::ExperimentalConstant)
            return true;
        if (immediate && source->GetDataSourceType() == Type::ImmediateCalculation) {
            // An immediate calculation counts as a constant when it has an expression that is not
            // classified as an equation. The equations group uses the opposite test, so one
            // calculation cannot appear in both groups, and one without an expression appears in
            // neither.
            ZCalculationSupport::ICalculationExpression *expression = ExpressionOf(source);
            if (expression && !expression->IsClassifiedAsAnEquation())
                return true;
        }
    }
    return false;
}

QString ZDataRepository::CategoryName(ZDataSummaryType::Enum type) const {
    switch (type) {
    case ST::IndexCategory:
        return mIndexName;
    case ST::ClockCategory:
        return mClockName;
    case ST::FrequencyCategory:
        return mFrequencyName;
    case ST::UserEnteredDataCategory:
        return mUserEnteredDataName;
    // Both calculation categories carry the same name; they differ in the source types they list,
    // not in their label.
    case ST::CalculationsCategory:
    case ST::CalculationMeasurementsCategory:
        return mCalculationsName;
    case ST::ExperimentConstantsCategory:
        return mExperimentConstantsName;
    case ST::VideoCategory:
        return mVideoName;
    case ST::HistogramCategory:
        return mHistogramName;
    case ST::HiddenSources:
        return QStringLiteral("!Hidden Sources!");
    // Types that are not categories have no name and give a null string.
    default:
        return QString();
    }
}

// Entry point for building a tree. The caller's summary is emptied first, so it can be reused
// between calls, and it then stands for the definition's top level: only the definition's children
// produce nodes.
void ZDataRepository::GetDataSummaryList(ZDataSummary &summary, const ZDataSummaryDefinition &definition,
                                         DataSummaryFilter::Enum filter, ZData::DataSetFilter::Enum dataSetFilter,
                                         ZData::GenericMeasurementType::Enum genericType, ZData::UnitType::Enum unit,
                                         const ZData::GenericMeasurementTypeList &excludedTypes) {
    summary.Clear();
    // The filters keep a pointer to the exclusion list, not a copy. That is enough because they
    // are passed down by reference and used only while this call runs.
    ConstructDataSummaryGroup(&summary, &definition,
                              SummaryFilters{filter, dataSetFilter, genericType, unit, &excludedTypes});
}

// Fills in a ready-made definition to hand to GetDataSummaryList. AddChildGroup returns the new
// child, so each chained call goes one level deeper, and the order of the statements is the order
// of the groups in the tree.
void ZDataRepository::GetStockMeasurementGroupDefinition(ZDataSummaryDefinition &definition) const {
    definition.Clear();
    definition.AddChildGroup(ST::NonExpansionPortSensors)->AddChildGroup(ST::DataSource);
    definition.AddChildGroup(ST::ExpansionPortSensor)->AddChildGroup(ST::DataSource);
    ZDataSummaryDefinition *object = definition.AddChildGroup(ST::VideoAnalysis)->AddChildGroup(ST::AnalysisObject);
    object->AddChildGroup(ST::DataSource);
    // The hidden group has to sit directly under an analysis object:
    // ConstructHiddenDataSourcesGroup takes the object from the owner node and lists nothing under
    // any other kind of owner.
    object->AddChildGroup(ST::HiddenSources)->AddChildGroup(ST::DataSource);
    definition.AddChildGroup(ST::UserEnteredDataCategory)->AddChildGroup(ST::DataSource);
    ZDataSummaryDefinition *calculations = definition.AddChildGroup(ST::CalculationsCategory);
    // These three entries need no DataSource child, because their builders add the source nodes
    // themselves.
    calculations->AddChildGroup(ST::CalculationEquations);
    calculations->AddChildGroup(ST::CalculationConstants);
    calculations->AddChildGroup(ST::ExperimentConstants);
    definition.AddChildGroup(ST::HistogramCategory)->AddChildGroup(ST::DataSource);
    definition.AddChildGroup(ST::ClockCategory)->AddChildGroup(ST::DataSource);
}

// Walks definition and tree together: for each child of the definition it adds the matching nodes
// under the parent, then recurses with the new node and that child. One definition entry can yield
// many nodes, such as one per sensor, or none.
void ZDataRepository::ConstructDataSummaryGroup(ZDataSummary *parent, const ZDataSummaryDefinition *definition,
                                                const SummaryFilters &filters) {
    // Ends the recursion at leaf entries, and also skips a definition whose type was left at zero
    // together with everything below it.
    if (definition->GetType() == ZDataSummaryType::Enum(0) || definition->GetNumberOfChildren() == 0)
        return;
    for (int i = 0; i < definition->GetNumberOfChildren(); ++i) {
        const ZDataSummaryDefinition *child = definition->GetChildAtIndex(i);
        const ST::Enum type = child->GetType();
        switch (type) {
        case ST::Sensor:
        case ST::NonExpansionPortSensors:
            // With no hardware object the sensor branches add nothing, and the remaining groups
            // are still built.
            if (Quorv::IQuorv *hardware = Quorv::Hardware()) {
                for (Quorv::ISensor *sensor : hardware->GetSensors()) {
                    if (!sensor || IsHiddenSensorID(sensor->GetID()) || !SensorGetsNode(sensor, filters) ||
                        (type == ST::NonExpansionPortSensors && sensor->Is930ExpansionPortSensor()))
                        continue;
                    // Both entry types produce nodes of type Sensor. The difference between them
                    // ends with the expansion port test above, and the data sources below are
                    // found through the sensor pointer.
                    ZDataSummary *node = parent->AddChildGroup(ST::Sensor);
                    // The sensor must be set before the recursion, since a DataSource entry below
                    // reads it from its parent node to choose the sources.
                    node->SetSensor(sensor);
                    ConstructDataSummaryGroup(node, child, filters);
                }
            }
            break;
        case ST::ExpansionPortSensor:
            if (Quorv::IQuorv *hardware = Quorv::Hardware()) {
                Quorv::ISensor *sensor = hardware->GetSensor(kExpansionPortSensorID);
                if (SensorGetsNode(sensor, filters)) {
                    // Keeps its own node type, unlike the loop above, because
                    // ConstructDataSourceNodes chooses the sources under it by the expansion port
                    // property and not by this sensor's pointer.
                    ZDataSummary *node = parent->AddChildGroup(ST::ExpansionPortSensor);
                    node->SetSensor(sensor);
                    ConstructDataSummaryGroup(node, child, filters);
                }
            }
            break;
        case ST::VideoSensor:
            if (Quorv::IQuorv *hardware = Quorv::Hardware()) {
                // Video sensors are listed without the on, data or measurement tests of
                // SensorGetsNode, so the type and unit filters affect only the sources below them.
                for (Quorv::ISensor *sensor : hardware->GetAllVideoSensors()) {
                    ZDataSummary *node = parent->AddChildGroup(ST::VideoSensor);
                    node->SetSensor(sensor);
                    ConstructDataSummaryGroup(node, child, filters);
                }
            }
            break;
        case ST::AnalysisObject:
            break; // made only inside a video-analysis group
        case ST::CalculationEquations:
        case ST::CalculationConstants:
            if (type == ST::CalculationEquations)
                ConstructCalcEquationDataSummaryGroup(parent, child, type, filters);
            else
                ConstructCalcConstantDataSummaryGroup(parent, child, type, filters);
            break;
        case ST::ExperimentConstants:
        case ST::ImmediateCalculations:
            ConstructExpConstDataSummaryGroup(parent, child, type, type == ST::ImmediateCalculations, filters);
            break;
        case ST::DataSource:
            ConstructDataSourceNodes(parent, child, filters);
            break;
        case ST::DataSet:
            // Data set nodes are leaves: the child definition is not passed on, so anything nested
            // under a DataSet entry is ignored.
            ConstructDataSetNodes(parent, filters);
            break;
        case ST::IndexCategory:
        case ST::ClockCategory:
        case ST::FrequencyCategory:
        case ST::UserEnteredDataCategory:
        case ST::CalculationsCategory:
        case ST::CalculationMeasurementsCategory:
        case ST::ExperimentConstantsCategory:
        case ST::VideoCategory:
        case ST::HistogramCategory: {
            // A category node is made even when none of its sources pass the filters, so an empty
            // category can appear in the tree.
            ZDataSummary *node = parent->AddChildGroup(type);
            auto category = std::make_unique<ZDataSummaryCategory>();
            category->mName = CategoryName(type);
            // Ownership of the category moves to the node here, so the local pointer must not be
            // used afterwards.
            node->SetCategory(std::move(category));
            ConstructDataSummaryGroup(node, child, filters);
            break;
        }
        case ST::VideoAnalysis:
            ConstructVideoAnalysisSummaryGroup(parent, child, type, filters);
            break;
        case ST::HiddenSources:
            ConstructHiddenSourcesSummaryGroup(parent, child, filters);
            break;
        case ST::Root:
            break;
        }
    }
}

// Shared last step of the source builders. The caller has done all filtering; the definition given
// is the entry that asked for the source, so its children, such as DataSet, are built under the
// new node.
void ZDataRepository::AddSourceNode(ZDataSummary *parent, ZDataSource *source, const ZDataSummaryDefinition *definition,
                                    const SummaryFilters &filters) {
    ZDataSummary *node = parent->AddChildGroup(ST::DataSource);
    node->SetDataSource(source->GetDataSourceInterface());
    ConstructDataSummaryGroup(node, definition, filters);
}

// The parent node decides which sources belong to it: the switch turns its type into a predicate,
// and one loop at the end applies that together with the common filters. A new parent type needs a
// case here, or it is logged and gets no sources.
void ZDataRepository::ConstructDataSourceNodes(ZDataSummary *parent, const ZDataSummaryDefinition *definition,
                                               const SummaryFilters &filters) {
    const ST::Enum parentType = parent->GetType();
    // The sources each parent lists, besides the common tests.
    std::function<bool(ZDataSource *)> lists;
    auto ofType = [](std::initializer_list<Type::Enum> types) {
        // The types are copied into a list that the lambda holds by value. The array behind an
        // initializer list dies with the calling expression, while the predicate runs later in the
        // loop.
        const QList<Type::Enum> wanted(types);
        return [wanted](ZDataSource *source) { return wanted.contains(source->GetDataSourceType()); };
    };
    switch (parentType) {
    case ST::Root:
        lists = [](ZDataSource *) { return true; };
        break;
    case ST::Sensor:
    case ST::NonExpansionPortSensors: {
        Quorv::ISensor *sensor = parent->GetSensor();
        // A parent without a sensor lists nothing; otherwise its null would equal the null that
        // SensorOf gives for unbound and non-sensor sources.
        lists = [sensor](ZDataSource *source) { return sensor && SensorOf(source) == sensor; };
        break;
    }
    case ST::ExpansionPortSensor:
        // Whichever sensor is on the expansion port.
        lists = [](ZDataSource *source) {
            Quorv::ISensor *sensor = SensorOf(source);
            return sensor && sensor->Is930ExpansionPortSensor();
        };
        break;
    case ST::VideoSensor: {
        Quorv::ISensor *sensor = parent->GetVideoSensor();
        lists = [sensor](ZDataSource *source) {
            const Type::Enum type = source->GetDataSourceType();
            // The type test comes first because VideoSensorOf also returns null for sources that
            // have nothing to do with video.
            return (type == Type::VideoDataSource || type == Type::VideoAnalysis) && VideoSensorOf(source) == sensor;
        };
        break;
    }
    case ST::AnalysisObject: {
        ZData::IAnalysisObjectInfo *object = parent->GetAnalysisObjectInfo();
        lists = [object](ZDataSource *source) { return AnalysisObjectOf(source) == object && object != nullptr; };
        break;
    }
    case ST::CalculationEquations:
    case ST::CalculationConstants:
    case ST::ExperimentConstants:
    case ST::ImmediateCalculations:
    case ST::DataSource:
    case ST::DataSet:
        qDebug().noquote() << QStringLiteral(
                                  "ZDataRepository::ConstructDataSummaryGroup: Unexpected data summary type %1 in data "
                                  "summary")
                                  .arg(int(parentType));
        // A DataSource entry is not expected below these parents, so it is reported and adds
        // nothing; the rest of the tree is still built.
        return;
    case ST::IndexCategory:
        lists = ofType({Type::Index});
        break;
    case ST::ClockCategory:
        // The two master clocks first, whatever their flags; then the other time sources.
        for (ZTimeMeasurement *master : {mTimeMeasurement, mDateTimeMeasurement}) {
            // The master clocks skip PassesStrict, but the type, unit and exclusion tests still
            // apply to them.
            if (master && SourceMatchesGenericMeasurementTypeAndUnitFamily(master, filters.mGenericType, filters.mUnit) &&
                !IsExcluded(master, *filters.mExcluded))
                AddSourceNode(parent, master, definition, filters);
        }
        // Leaves out the two masters so that they are not listed twice. A master that is null
        // excludes nothing, since no real source equals it.
        lists = [this](ZDataSource *source) {
            return source->GetDataSourceType() == Type::Time && source != mTimeMeasurement &&
                   source != mDateTimeMeasurement;
        };
        break;
    case ST::FrequencyCategory:
        lists = ofType({Type::Frequency});
        break;
    case ST::UserEnteredDataCategory:
        lists = ofType({Type::UserEnteredData});
        break;
    case ST::CalculationsCategory:
        // Takes every immediate calculation, equation or constant alike; the split by expression
        // is made only by the separate equation and constant groups.
        lists = ofType({Type::ImmediateCalculation, Type::ModelRange, Type::Calculation});
        break;
    case ST::CalculationMeasurementsCategory:
        lists = ofType({Type::Calculation});
        break;
    case ST::ExperimentConstantsCategory:
        lists = ofType({Type::ExperimentalConstant});
        break;
    case ST::VideoCategory:
        lists = ofType({Type::VideoDataSource});
        break;
    case ST::VideoAnalysis:
        lists = ofType({Type::VideoAnalysis});
        break;
    case ST::HistogramCategory:
        lists = ofType({Type::Snapshot});
        break;
    case ST::HiddenSources:
        // Handled apart because the wanted analysis object is not on this node itself but on the
        // owner recorded in its category.
        ConstructHiddenDataSourcesGroup(parent, definition, filters);
        return;
    }
    // The function stays empty when the parent's type matched no case, and calling an empty
    // std::function would throw.
    if (!lists) {
        qDebug().noquote() << QStringLiteral(
                                  "ZDataRepository::ConstructDataSummaryGroup: Unexpected data summary type %1 in data "
                                  "summary")
                                  .arg(int(parentType));
        return;
    }
    // Copied: building does not change the list, but a source's own calls must not invalidate it.
    const QList<ZDataSource *> sources = mDataSources;
    for (ZDataSource *source : sources) {
        // Membership is asked first, then the strict visibility test, the type and unit match, and
        // the exclusion list; a source must pass all four.
        if (lists(source) && PassesStrict(source, filters.mFilter) &&
            SourceMatchesGenericMeasurementTypeAndUnitFamily(source, filters.mGenericType, filters.mUnit) &&
            !IsExcluded(source, *filters.mExcluded))
            AddSourceNode(parent, source, definition, filters);
    }
}

void ZDataRepository::ConstructDataSetNodes(ZDataSummary *parent, const SummaryFilters &filters) {
    switch (parent->GetType()) {
    case ST::DataSource: {
        ZData::IDataSource *source = parent->GetDataSource();
        // Sources that are not data measurements hold no data sets to list, so a DataSet entry
        // below them quietly adds nothing.
        if (!source || !Type::IsDataMeasurement(source->GetDataSourceType()))
            return;
        const ZDataMeasurement *measurement = GetActualDataMeasurement(source);
        if (!measurement)
            return;
        QList<ExperimentUID> ids;
        // This is where the data set filter takes effect; it chooses the IDs, and each ID then
        // becomes one leaf in the order returned.
        measurement->GetDataSetIDList(ids, filters.mDataSetFilter);
        for (const ExperimentUID &id : std::as_const(ids))
            parent->AddChildGroup(ST::DataSet)->SetDataInfo(measurement->GetDataInfo(id));
        return;
    }
    // These parents may carry a DataSet entry without a message, though they get no data set
    // nodes. Any parent type not named in this switch is logged.
    case ST::CalculationEquations:
    case ST::UserEnteredDataCategory:
    case ST::CalculationsCategory:
    case ST::CalculationMeasurementsCategory:
    case ST::VideoCategory:
        return;
    default:
        qDebug().noquote() << QStringLiteral(
                                  "ZDataRepository::ConstructDataSummaryGroup: Unexpected data summary type %1 in data "
                                  "summary for data set.")
                                  .arg(int(parent->GetType()));
        return;
    }
}

void ZDataRepository::ConstructCalcEquationDataSummaryGroup(ZDataSummary *parent,
                                                            const ZDataSummaryDefinition *definition,
                                                            ZDataSummaryType::Enum type, const SummaryFilters &filters) {
    // The equations group is added before any source is examined, so it appears even when empty,
    // unlike the constants groups, which are checked first.
    ZDataSummary *group = parent->AddChildGroup(type);
    const QList<ZDataSource *> sources = mDataSources;
    for (ZDataSource *source : sources) {
        if (!PassesLoose(source, filters.mFilter) || IsExcluded(source, *filters.mExcluded) ||
            !GenericTypeFits(source, filters.mGenericType))
            continue;
        bool listed = false;
        switch (source->GetDataSourceType()) {
        case Type::ImmediateCalculation: {
            // An immediate calculation is listed only when it has an expression classified as an
            // equation; model ranges and calculations below are listed without that question.
            ZCalculationSupport::ICalculationExpression *expression = ExpressionOf(source);
            listed = expression && expression->IsClassifiedAsAnEquation();
            break;
        }
        case Type::ModelRange:
        case Type::Calculation:
            listed = true;
            break;
        default:
            break;
        }
        if (listed)
            AddSourceNode(group, source, definition, filters);
    }
}

void ZDataRepository::ConstructCalcConstantDataSummaryGroup(ZDataSummary *parent,
                                                            const ZDataSummaryDefinition *definition,
                                                            ZDataSummaryType::Enum type, const SummaryFilters &filters) {
    // The generic type and unit are applied here, to the group as a whole: one matching constant
    // is enough for it to appear, and with none no node is made.
    if (!ConstantsHasMeasurementWithGenericTypeAndUnitFamily(filters.mFilter, filters.mGenericType, filters.mUnit,
                                                             Type::ImmediateCalculation))
        return;
    ZDataSummary *group = parent->AddChildGroup(type);
    const QList<ZDataSource *> sources = mDataSources;
    for (ZDataSource *source : sources) {
        if (source->GetDataSourceType() != Type::ImmediateCalculation || !PassesLoose(source, filters.mFilter) ||
            IsExcluded(source, *filters.mExcluded))
            continue;
        ZCalculationSupport::ICalculationExpression *expression = ExpressionOf(source);
        if (expression && !expression->IsClassifiedAsAnEquation())
            AddSourceNode(group, source, definition, filters);
    }
}

void ZDataRepository::ConstructExpConstDataSummaryGroup(ZDataSummary *parent, const ZDataSummaryDefinition *definition,
                                                        ZDataSummaryType::Enum type, bool withImmediateCalculations,
                                                        const SummaryFilters &filters) {
    if (!ConstantsHasMeasurementWithGenericTypeAndUnitFamily(filters.mFilter, filters.mGenericType, filters.mUnit,
                                                             Type::ExperimentalConstant))
        return;
    ZDataSummary *group = parent->AddChildGroup(type);
    const QList<ZDataSource *> sources = mDataSources;
    for (ZDataSource *source : sources) {
        // Type and unit are tested again for each source, because the check above only proves that
        // at least one constant matches.
        if (!PassesLoose(source, filters.mFilter) ||
            !SourceMatchesGenericMeasurementTypeAndUnitFamily(source, filters.mGenericType, filters.mUnit))
            continue;
        if (withImmediateCalculations) {
            // The expression is not asked for its class here, so equations and constants are both
            // taken.
            if (source->GetDataSourceType() == Type::ImmediateCalculation && !IsExcluded(source, *filters.mExcluded))
                AddSourceNode(group, source, definition, filters);
        } else if (source->GetDataSourceType() == Type::ExperimentalConstant) {
            AddSourceNode(group, source, definition, filters);
        }
    }
}

// Groups video analysis sources by the object they measure, giving one node per object however
// many measurements share it. The sources themselves are added later, when the recursion reaches a
// DataSource entry under the object.
void ZDataRepository::ConstructVideoAnalysisSummaryGroup(ZDataSummary *parent, const ZDataSummaryDefinition *definition,
                                                         ZDataSummaryType::Enum type, const SummaryFilters &filters) {
    ZDataSummary *group = parent->AddChildGroup(type);
    // Declared outside the loop over definition entries, so a second AnalysisObject entry does not
    // repeat an object that already has its node.
    QList<ZData::IAnalysisObjectInfo *> made;
    auto passes = [&](ZDataSource *source) {
        return PassesLoose(source, filters.mFilter) && source->GetDataSourceType() == Type::VideoAnalysis &&
               !IsExcluded(source, *filters.mExcluded);
    };
    const QList<ZDataSource *> sources = mDataSources;
    for (int i = 0; i < definition->GetNumberOfChildren(); ++i) {
        const ZDataSummaryDefinition *child = definition->GetChildAtIndex(i);
        if (child->GetType() != ST::AnalysisObject) {
            // A child of another type gets a node of that type directly under the group, and its
            // own children are built beneath it.
            ZDataSummary *node = group->AddChildGroup(child->GetType());
            if (node)
                ConstructDataSummaryGroup(node, child, filters);
            continue;
        }
        for (int k = 0; k < sources.size(); ++k) {
            ZDataSource *source = sources[k];
            ZData::IAnalysisObjectInfo *object = AnalysisObjectOf(source);
            if (!passes(source) || !object || made.contains(object))
                continue;
            // Suppose type Y is wanted, sources 0 and 3 measure object A as X and Y, and source 1
            // measures object B as Y. At index 0 the first test fails, the scan finds source 3,
            // and A gets its node before B. Without the scan A would wait until index 3 and follow
            // B.
            bool wanted = GenericTypeFits(source, filters.mGenericType);
            // A later measurement of the same object with the wanted kind gives the object its node.
            for (int later = k + 1; !wanted && later < sources.size(); ++later)
                wanted = passes(sources[later]) && AnalysisObjectOf(sources[later]) == object &&
                         GenericTypeFits(sources[later], filters.mGenericType);
            if (!wanted)
                continue;
            ZDataSummary *node = group->AddChildGroup(ST::AnalysisObject);
            // Must come before the recursion: both the source list and the hidden group below take
            // the object from this node.
            node->SetAnalysisObjectInfo(object);
            ConstructDataSummaryGroup(node, child, filters);
            // Recorded only once a node exists. From then on further measurements of this object
            // are skipped by the check above.
            made.append(object);
        }
    }
}

void ZDataRepository::ConstructHiddenSourcesSummaryGroup(ZDataSummary *parent, const ZDataSummaryDefinition *definition,
                                                         const SummaryFilters &filters) {
    ZDataSummary *node = parent->AddChildGroup(ST::HiddenSources);
    auto category = std::make_unique<ZDataSummaryCategory>();
    category->mName = CategoryName(ST::HiddenSources);
    // The pointer back to the parent is how the hidden list finds its analysis object, so it has
    // to be set before the recursion below.
    category->mOwner = parent;
    node->SetCategory(std::move(category));
    // Works on a copy, so the switch to HiddenOnly holds for this subtree alone and the sibling
    // groups keep the caller's filter.
    SummaryFilters hidden = filters;
    hidden.mFilter = DataSummaryFilter::HiddenOnly;
    ConstructDataSummaryGroup(node, definition, hidden);
}

void ZDataRepository::ConstructHiddenDataSourcesGroup(ZDataSummary *parent, const ZDataSummaryDefinition *definition,
                                                      const SummaryFilters &filters) {
    const ZDataSummaryCategory *category = parent->GetCategory();
    // Without an owner that is an analysis object the hidden node stays in the tree but remains
    // empty.
    if (!category || !category->mOwner || category->mOwner->GetType() != ST::AnalysisObject)
        return;
    ZData::IAnalysisObjectInfo *object = category->mOwner->GetAnalysisObjectInfo();
    const QList<ZDataSource *> sources = mDataSources;
    for (ZDataSource *source : sources) {
        // Uses the strict test, because under HiddenOnly the loose one would also let in the
        // visible sources. The generic type is compared here, but the unit is not.
        if (PassesStrict(source, filters.mFilter) && !IsExcluded(source, *filters.mExcluded) && object &&
            AnalysisObjectOf(source) == object && GenericTypeFits(source, filters.mGenericType))
            AddSourceNode(parent, source, definition, filters);
    }
}
