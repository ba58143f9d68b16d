/*
 * Builds and reads the tree that describes a data summary. A definition node holds a type and its
 * children; a summary node adds a payload, and its type decides which getter hands that payload
 * out. Children are created through AddChildGroup, which refuses types outside the child range,
 * and they live until Clear or until their parent is destroyed. ZDataSummary overrides
 * AddChildGroup so that its children are summaries too, which its downcasts rely on.
 */
#include "data/core/ZDataSummary.h"

ZDataSummaryDefinition::ZDataSummaryDefinition(ZDataSummaryType::Enum type)
    : mType(type) {}

ZDataSummaryDefinition::~ZDataSummaryDefinition() = default;

// Each child's virtual Clear runs while the child is still whole, and only then are the children
// destroyed. Pointers obtained from AddChildGroup or GetChildAtIndex dangle afterwards. A summary
// node's own payload is not reset.
void ZDataSummaryDefinition::Clear() {
    for (std::unique_ptr<ZDataSummaryDefinition> &child : mChildren)
        child->Clear();
    mChildren.clear();
}

bool ZDataSummaryDefinition::IsChildType(ZDataSummaryType::Enum type) {
    // The range test relies on the enum's order: Root, at 1, is left out, and a new child type
    // must be numbered between Sensor and HiddenSources to be accepted.
    return type >= ZDataSummaryType::Sensor && type <= ZDataSummaryType::HiddenSources;
}

ZDataSummaryDefinition *ZDataSummaryDefinition::AppendChild(std::unique_ptr<ZDataSummaryDefinition> child) {
    mChildren.push_back(std::move(child));
    // The returned pointer is borrowed. It survives later appends, because growing the vector
    // moves the unique_ptrs and not the nodes.
    return mChildren.back().get();
}

ZDataSummaryDefinition *ZDataSummaryDefinition::AddChildGroup(ZDataSummaryType::Enum type) {
    if (!IsChildType(type))
        return nullptr;
    return AppendChild(std::make_unique<ZDataSummaryDefinition>(type));
}

ZDataSummaryDefinition *ZDataSummaryDefinition::GetChildAtIndex(int index) const {
    if (index < 0 || index >= GetNumberOfChildren())
        return nullptr;
    return mChildren[static_cast<std::size_t>(index)].get();
}

ZDataSummary::ZDataSummary(ZDataSummaryType::Enum type)
    : ZDataSummaryDefinition(type) {}

ZDataSummary::~ZDataSummary() = default;

ZDataSummary *ZDataSummary::AddChildGroup(ZDataSummaryType::Enum type) {
    if (!IsChildType(type))
        return nullptr;
    // The cast is valid because the child was created as a ZDataSummary in this same statement.
    return static_cast<ZDataSummary *>(AppendChild(std::make_unique<ZDataSummary>(type)));
}

ZDataSummary *ZDataSummary::GetChildAtIndex(int index) const {
    // A summary's children are all summaries.
    return static_cast<ZDataSummary *>(ZDataSummaryDefinition::GetChildAtIndex(index));
}

Quorv::ISensor *ZDataSummary::GetSensor() const {
    // The setters store a payload whatever the node's type, so the check is made on reading: a
    // sensor set on a DataSource node comes back as null.
    return TypeIn(ZDataSummaryType::Sensor, ZDataSummaryType::VideoSensor) ? mSensor : nullptr;
}

Quorv::ISensor *ZDataSummary::GetVideoSensor() const {
    return GetType() == ZDataSummaryType::VideoSensor ? mSensor : nullptr;
}

ZData::IAnalysisObjectInfo *ZDataSummary::GetAnalysisObjectInfo() const {
    return GetType() == ZDataSummaryType::AnalysisObject ? mAnalysisObject : nullptr;
}

ZData::IDataSource *ZDataSummary::GetDataSource() const {
    return GetType() == ZDataSummaryType::DataSource ? mDataSource : nullptr;
}

ZData::IDataInfo *ZDataSummary::GetDataInfo() const {
    return GetType() == ZDataSummaryType::DataSet ? mDataInfo : nullptr;
}

ZDataSummaryCategory *ZDataSummary::GetCategory() const {
    return TypeIn(ZDataSummaryType::IndexCategory, ZDataSummaryType::HiddenSources) ? mCategory.get() : nullptr;
}

// The pointer has lost its type, so a caller must look at GetType before casting it back, and must
// cast to the type of the matching member.
const void *ZDataSummary::GetPayload() const {
    switch (GetType()) {
    case ZDataSummaryType::Sensor:
    case ZDataSummaryType::NonExpansionPortSensors:
    case ZDataSummaryType::ExpansionPortSensor:
    case ZDataSummaryType::VideoSensor:
        return mSensor;
    case ZDataSummaryType::AnalysisObject:
        return mAnalysisObject;
    case ZDataSummaryType::DataSource:
        return mDataSource;
    case ZDataSummaryType::DataSet:
        return mDataInfo;
    case ZDataSummaryType::Root:
    case ZDataSummaryType::CalculationEquations:
    case ZDataSummaryType::CalculationConstants:
    case ZDataSummaryType::ExperimentConstants:
    case ZDataSummaryType::ImmediateCalculations:
    case ZDataSummaryType::VideoAnalysis:
        return nullptr;
    case ZDataSummaryType::IndexCategory:
    case ZDataSummaryType::ClockCategory:
    case ZDataSummaryType::FrequencyCategory:
    case ZDataSummaryType::UserEnteredDataCategory:
    case ZDataSummaryType::CalculationsCategory:
    case ZDataSummaryType::CalculationMeasurementsCategory:
    case ZDataSummaryType::ExperimentConstantsCategory:
    case ZDataSummaryType::VideoCategory:
    case ZDataSummaryType::HistogramCategory:
    case ZDataSummaryType::HiddenSources:
        return mCategory.get();
    }
    // Reached only when the type holds a value outside the enum. Leaving out a default label lets
    // compilers warn when a new type is missing from the switch.
    return nullptr;
}
