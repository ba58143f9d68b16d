#pragma once

#include "data/core/ZDataDefs.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

namespace Quorv {
class ISensor;
} // namespace Quorv

namespace ZData {
class IAnalysisObjectInfo;
class IDataInfo;
class IDataSource;

using GenericMeasurementTypeList = QList<GenericMeasurementType::Enum>;
} // namespace ZData

// What a node of a summary definition asks for, and what the summary's node for it carries.
namespace ZDataSummaryType {
enum Enum : int {
    Root = 1,
    Sensor = 2,
    NonExpansionPortSensors = 3,
    ExpansionPortSensor = 4,
    VideoSensor = 5,
    AnalysisObject = 6,
    CalculationEquations = 7,
    CalculationConstants = 8,
    ExperimentConstants = 9,
    ImmediateCalculations = 10,
    DataSource = 11,
    DataSet = 12,
    IndexCategory = 13,
    ClockCategory = 14,
    FrequencyCategory = 15,
    UserEnteredDataCategory = 16,
    CalculationsCategory = 17,
    CalculationMeasurementsCategory = 18,
    ExperimentConstantsCategory = 19,
    VideoCategory = 20,
    VideoAnalysis = 21,
    HistogramCategory = 22,
    HiddenSources = 23,
};
} // namespace ZDataSummaryType

// Which sources a summary admits by their visible and internal flags.
namespace DataSummaryFilter {
enum Enum : int { VisibleOnly = 0, HiddenOnly = 1, NotInternal = 2, All = 3 };
} // namespace DataSummaryFilter

// A node of the tree with which a data chooser says which groups it wants and how they nest.
// Owns its children.
class ZDataSummaryDefinition {
public:
    explicit ZDataSummaryDefinition(ZDataSummaryType::Enum type = ZDataSummaryType::Root);
    virtual ~ZDataSummaryDefinition();
    ZDataSummaryDefinition(const ZDataSummaryDefinition &) = delete;
    ZDataSummaryDefinition &operator=(const ZDataSummaryDefinition &) = delete;

    // Deletes the children; the node's own type stays.
    virtual void Clear();
    // A new child of a type from Sensor to HiddenSources, appended; null for any other type.
    virtual ZDataSummaryDefinition *AddChildGroup(ZDataSummaryType::Enum type);
    // Null outside 0 .. count - 1.
    virtual ZDataSummaryDefinition *GetChildAtIndex(int index) const;
    int GetNumberOfChildren() const { return static_cast<int>(mChildren.size()); }
    ZDataSummaryType::Enum GetType() const { return mType; }
    void SetType(ZDataSummaryType::Enum type) { mType = type; }

protected:
    static bool IsChildType(ZDataSummaryType::Enum type);
    ZDataSummaryDefinition *AppendChild(std::unique_ptr<ZDataSummaryDefinition> child);

private:
    ZDataSummaryType::Enum mType;
    std::vector<std::unique_ptr<ZDataSummaryDefinition>> mChildren;
};

class ZDataSummary;

// The named group of a category node; a hidden-sources group knows the node it was made under.
struct ZDataSummaryCategory {
    QString mName;
    ZDataSummary *mOwner = nullptr; // not owned
};

// A node of the repository's answer: the tree of a definition filled with the sensors, sources,
// analysis objects, data sets and categories that pass the filters. It owns its children and its
// category; every other payload is borrowed, so a summary is valid only until the sensors or the
// repository's sources change.
class ZDataSummary : public ZDataSummaryDefinition {
public:
    explicit ZDataSummary(ZDataSummaryType::Enum type = ZDataSummaryType::Root);
    ~ZDataSummary() override;

    ZDataSummary *AddChildGroup(ZDataSummaryType::Enum type) override;
    ZDataSummary *GetChildAtIndex(int index) const override;

    // Each null unless the node's type carries it.
    Quorv::ISensor *GetSensor() const;      // types 2 to 5
    Quorv::ISensor *GetVideoSensor() const; // type 5
    ZData::IAnalysisObjectInfo *GetAnalysisObjectInfo() const;
    ZData::IDataSource *GetDataSource() const;
    ZData::IDataInfo *GetDataInfo() const; // type 12
    ZDataSummaryCategory *GetCategory() const;
    const void *GetPayload() const;

    void SetSensor(Quorv::ISensor *sensor) { mSensor = sensor; }
    void SetAnalysisObjectInfo(ZData::IAnalysisObjectInfo *object) { mAnalysisObject = object; }
    void SetDataSource(ZData::IDataSource *source) { mDataSource = source; }
    void SetDataInfo(ZData::IDataInfo *info) { mDataInfo = info; }
    void SetCategory(std::unique_ptr<ZDataSummaryCategory> category) { mCategory = std::move(category); }

private:
    bool TypeIn(int first, int last) const { return GetType() >= first && GetType() <= last; }

    Quorv::ISensor *mSensor = nullptr;
    ZData::IAnalysisObjectInfo *mAnalysisObject = nullptr;
    ZData::IDataSource *mDataSource = nullptr;
    ZData::IDataInfo *mDataInfo = nullptr;
    std::unique_ptr<ZDataSummaryCategory> mCategory;
};
