#include "data/core/ZDataRepository.h"

#include "FakeDataSource.h"
#include "RepositoryTestSupport.h"
#include "base/MessageCapture.h"
#include "calculator/expressions/ICalculationExpression.h"
#include "data/analysis/ZImmediateCalculation.h"
#include "data/measurements/IUserEnteredDataMeasurement.h"
#include "data/measurements/IVideoSources.h"
#include "data/storage/ZVideoAnalysisMeasurement.h"
#include "data/measurements/ZTimeMeasurement.h"
#include "data/storage/IDataInfo.h"

#include <QStringList>

namespace {

namespace ST = ZDataSummaryType;
using Type = ZData::DataSourceType::Enum;
constexpr auto kAny = ZData::GenericMeasurementType::Enum(-1);
constexpr auto kAnyUnit = ZData::UnitType::Enum(-1);

ExperimentUID Id(uint n) {
    return ExperimentUID(n, 6, 6, 6, 6, 6, 6, 6, 6, 6, 6);
}

// An expression that is an equation or not, as the test says.
class Expression : public ZCalculationSupport::ICalculationExpression {
public:
    explicit Expression(bool equation)
        : mEquation(equation) {}
    int OnEvaluate(ZDataValue, ZDataValue &) override { return 2; }
    bool IsClassifiedAsAnEquation() override { return mEquation; }

private:
    bool mEquation;
};

// An immediate calculation bound to the expression (none for null).
ZImmediateCalculation *Immediate(const ExperimentUID &id, ZCalculationSupport::ICalculationExpression *expression) {
    auto *calculation = new ZImmediateCalculation(id);
    calculation->SetCalculationExpression(expression, false, false);
    return calculation;
}

// Analysis objects are compared by address only.
ZData::IAnalysisObjectInfo *Object(std::uintptr_t n) {
    return reinterpret_cast<ZData::IAnalysisObjectInfo *>(n * 16);
}

// A video analysis measurement of one object.
class FakeVideoAnalysis : public ZVideoAnalysisMeasurement {
public:
    FakeVideoAnalysis(const ExperimentUID &id, ZData::IAnalysisObjectInfo *object)
        : ZVideoAnalysisMeasurement(id, ZData::GenericMeasurementType::Enum(0), ZData::IndependentVariableType::Time) {
        SetAnalysisObjectInfo(object);
    }
    void SetGenericType(ZData::GenericMeasurementType::Enum type) { SetGenericMeasurementType(type); }
};

// A summary as text: type, then the category's name, the source's long name, the data set's name
// or the analysis object; children in brackets.
QString Describe(const ZDataSummary &node) {
    QString text = QString::number(node.GetType());
    if (const ZDataSummaryCategory *category = node.GetCategory())
        text += "'" + category->mName + "'";
    if (ZData::IDataSource *source = node.GetDataSource())
        text += ":" + source->GetLongName();
    if (ZData::IDataInfo *info = node.GetDataInfo())
        text += ":" + info->GetName();
    if (node.GetAnalysisObjectInfo())
        text += QStringLiteral(":obj%1").arg(reinterpret_cast<std::uintptr_t>(node.GetAnalysisObjectInfo()) / 16);
    if (node.GetNumberOfChildren() == 0 && node.GetType() != ST::DataSource && node.GetType() != ST::DataSet)
        return text + "[]";
    QStringList children;
    for (int i = 0; i < node.GetNumberOfChildren(); ++i)
        children << Describe(*node.GetChildAtIndex(i));
    return children.isEmpty() ? text : text + "[" + children.join(' ') + "]";
}

class ZDataRepositorySummariesTest : public StartedRepositoryTest {
protected:
    void SetUp() override {
        StartedRepositoryTest::SetUp();
        mRepository->GetTimeMeasurement()->SetLongName("Time");
        mRepository->GetDateTimeMeasurement()->SetLongName("Date");
    }
    // Bound to calculations until the repository stops, so they outlive them.
    Expression mEquation{true}, mConstant{false};
    template <class Source> Source *Add(Source *source, const QString &name, bool visible = true,
                                         bool internal = false) {
        source->SetLongName(name);
        source->SetInternal(internal); // which also sets the visible flag
        source->SetVisible(visible);
        mRepository->_AddDataSource(source);
        return source;
    }
    std::string Summary(const ZDataSummaryDefinition &definition, DataSummaryFilter::Enum filter,
                    ZData::GenericMeasurementType::Enum generic = kAny,
                    const ZData::GenericMeasurementTypeList &excluded = {}) {
        ZDataSummary summary;
        mRepository->GetDataSummaryList(summary, definition, filter, ZData::DataSetFilter::Ordinary, generic, kAnyUnit,
                                        excluded);
        QStringList children;
        for (int i = 0; i < summary.GetNumberOfChildren(); ++i)
            children << Describe(*summary.GetChildAtIndex(i));
        return children.join(' ').toStdString();
    }
};

} // namespace

TEST(ZDataSummaryDefinition, ChildGroups) {
    ZDataSummary summary;
    EXPECT_EQ(summary.GetType(), ST::Root);
    EXPECT_EQ(summary.AddChildGroup(ST::Root), nullptr);
    EXPECT_EQ(summary.AddChildGroup(ST::Enum(24)), nullptr);
    EXPECT_EQ(summary.AddChildGroup(ST::Enum(0)), nullptr);
    ZDataSummary *category = summary.AddChildGroup(ST::ClockCategory);
    ASSERT_NE(category, nullptr);
    category->SetCategory(std::make_unique<ZDataSummaryCategory>());
    ASSERT_NE(category->AddChildGroup(ST::HiddenSources), nullptr);
    EXPECT_EQ(summary.GetNumberOfChildren(), 1);
    EXPECT_EQ(summary.GetChildAtIndex(0), category);
    EXPECT_EQ(summary.GetChildAtIndex(1), nullptr);
    EXPECT_EQ(summary.GetChildAtIndex(-1), nullptr);
    // Accessors answer only for their node types.
    EXPECT_NE(category->GetCategory(), nullptr);
    EXPECT_EQ(category->GetDataSource(), nullptr);
    EXPECT_EQ(category->GetSensor(), nullptr);
    summary.Clear();
    EXPECT_EQ(summary.GetNumberOfChildren(), 0);
    EXPECT_EQ(summary.GetType(), ST::Root);
}

// With only the repository's own sources, the stock tree holds its fixed groups and the two
// master clocks; the clocks are listed whatever their flags.
TEST_F(ZDataRepositorySummariesTest, StockDefinitionOfAnEmptyExperiment) {
    ZDataSummaryDefinition stock;
    mRepository->GetStockMeasurementGroupDefinition(stock);
    const std::string expected = "21[] 16'!User Entered Data!'[] 17'!Calculations!'[7[]] 22'!Histogram!'[] "
                             "14'!Clock'[11:Time 11:Date]";
    EXPECT_EQ(Summary(stock, DataSummaryFilter::VisibleOnly), expected);
    mRepository->GetTimeMeasurement()->SetVisible(false);
    mRepository->GetTimeMeasurement()->SetInternal(true);
    EXPECT_EQ(Summary(stock, DataSummaryFilter::HiddenOnly), expected);
    // Excluded by kind they go.
    EXPECT_EQ(Summary(stock, DataSummaryFilter::VisibleOnly, kAny, {ZData::GenericMeasurementType::Time}),
              "21[] 16'!User Entered Data!'[] 17'!Calculations!'[7[]] 22'!Histogram!'[] 14'!Clock'[]");
}

// Strict tests for data-source groups, loose ones for the calculation groups, and what each
// calculation group lists.
TEST_F(ZDataRepositorySummariesTest, FiltersAndCalculationGroups) {
    Add(new FakeDataSource(Id(1), ZData::DataSourceType::UserEnteredData), "shown");
    Add(new FakeDataSource(Id(2), ZData::DataSourceType::UserEnteredData), "hidden", false);
    Add(new FakeDataSource(Id(3), ZData::DataSourceType::UserEnteredData), "internal", true, true);
    Add(new FakeDataSource(Id(4), ZData::DataSourceType::UserEnteredData), "deleted");
    ASSERT_TRUE(mRepository->RemoveDataSource(Id(4), true));
    Add(Immediate(Id(5), &mEquation), "eq");
    Add(Immediate(Id(6), &mConstant), "const");
    Add(Immediate(Id(7), nullptr), "none");
    Add(new FakeDataSource(Id(8), ZData::DataSourceType::ModelRange), "range", false);
    Add(new FakeDataSource(Id(9), ZData::DataSourceType::Calculation), "calc");
    Add(new FakeDataSource(Id(10), ZData::DataSourceType::ExperimentalConstant), "k");

    ZDataSummaryDefinition definition;
    definition.AddChildGroup(ST::UserEnteredDataCategory)->AddChildGroup(ST::DataSource);
    ZDataSummaryDefinition *calculations = definition.AddChildGroup(ST::CalculationsCategory);
    for (ST::Enum group : {ST::CalculationEquations, ST::CalculationConstants, ST::ExperimentConstants,
                           ST::ImmediateCalculations})
        calculations->AddChildGroup(group)->AddChildGroup(ST::DataSource);

    struct Case {
        DataSummaryFilter::Enum filter;
        const char *users;
        const char *calculations;
    };
    const Case cases[] = {
        {DataSummaryFilter::VisibleOnly, "11:shown", "7[11:eq 11:calc] 8[11:const] 9[11:k] 10[11:eq 11:const 11:none]"},
        {DataSummaryFilter::HiddenOnly, "11:hidden",
         "7[11:eq 11:range 11:calc] 8[11:const] 9[11:k] 10[11:eq 11:const 11:none]"},
        {DataSummaryFilter::NotInternal, "11:shown 11:hidden",
         "7[11:eq 11:range 11:calc] 8[11:const] 9[11:k] 10[11:eq 11:const 11:none]"},
        {DataSummaryFilter::All, "11:shown 11:hidden 11:internal",
         "7[11:eq 11:range 11:calc] 8[11:const] 9[11:k] 10[11:eq 11:const 11:none]"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.filter));
        EXPECT_EQ(Summary(definition, c.filter),
                  QStringLiteral("16'!User Entered Data!'[%1] 17'!Calculations!'[%2]")
                      .arg(c.users, c.calculations)
                      .toStdString());
    }

    // A generic type keeps the equations group, drops constants groups without a match.
    EXPECT_EQ(Summary(definition, DataSummaryFilter::VisibleOnly, ZData::GenericMeasurementType::Enum(42)),
              "16'!User Entered Data!'[] 17'!Calculations!'[7[]]");
}

// One node per analysis object, made also when only a later measurement of it has the wanted
// kind; the hidden-sources group lists the object's hidden measurements.
TEST_F(ZDataRepositorySummariesTest, VideoAnalysisGroups) {
    auto *x1 = Add(new FakeVideoAnalysis(Id(1), Object(1)), "x1");
    Add(new FakeVideoAnalysis(Id(2), Object(2)), "x2");
    auto *y1 = Add(new FakeVideoAnalysis(Id(3), Object(1)), "y1");
    auto *h1 = Add(new FakeVideoAnalysis(Id(4), Object(1)), "h1", false);
    x1->SetGenericType(ZData::GenericMeasurementType::Enum(5));
    y1->SetGenericType(ZData::GenericMeasurementType::Enum(6));
    h1->SetGenericType(ZData::GenericMeasurementType::Enum(6));

    // The video-analysis part of the stock definition.
    ZDataSummaryDefinition video;
    video.AddChildGroup(ST::VideoAnalysis);
    ZDataSummaryDefinition *object = video.GetChildAtIndex(0)->AddChildGroup(ST::AnalysisObject);
    object->AddChildGroup(ST::DataSource);
    object->AddChildGroup(ST::HiddenSources)->AddChildGroup(ST::DataSource);

    EXPECT_EQ(Summary(video, DataSummaryFilter::VisibleOnly),
              "21[6:obj1[11:x1 11:y1 23'!Hidden Sources!'[11:h1]] 6:obj2[11:x2 23'!Hidden Sources!'[]]]");
    // Kind 6: x1 does not have it, but y1 of the same object does, so the object keeps its node.
    EXPECT_EQ(Summary(video, DataSummaryFilter::VisibleOnly, ZData::GenericMeasurementType::Enum(6)),
              "21[6:obj1[11:y1 23'!Hidden Sources!'[11:h1]]]");
    // Outside an analysis object the hidden group stays empty.
    ZDataSummaryDefinition hidden;
    hidden.AddChildGroup(ST::HiddenSources)->AddChildGroup(ST::DataSource);
    EXPECT_EQ(Summary(hidden, DataSummaryFilter::VisibleOnly), "23'!Hidden Sources!'[]");
}

// Data-set nodes list a data measurement's sets; under a parent without sets nothing, with the
// debug message only where the rule is unknown.
TEST_F(ZDataRepositorySummariesTest, DataSetNodes) {
    ZData::IUserEnteredDataMeasurement *column =
        mRepository->AddUserEnteredData("Volume", ZData::DataType::Number, false);
    ASSERT_NE(column, nullptr);
    ExperimentUID first, second;
    column->CreateUEDDataSet(first, "Trial 1");
    column->CreateUEDDataSet(second, "Trial 2");
    Add(Immediate(Id(5), &mConstant), "const");

    ZDataSummaryDefinition definition;
    definition.AddChildGroup(ST::UserEnteredDataCategory)->AddChildGroup(ST::DataSource)->AddChildGroup(ST::DataSet);
    definition.AddChildGroup(ST::CalculationsCategory)->AddChildGroup(ST::DataSource)->AddChildGroup(ST::DataSet);
    definition.AddChildGroup(ST::HistogramCategory)->AddChildGroup(ST::DataSet);
    MessageCapture capture;
    EXPECT_EQ(Summary(definition, DataSummaryFilter::VisibleOnly),
              "16'!User Entered Data!'[11:Volume[12:Trial 1 12:Trial 2]] 17'!Calculations!'[11:const] "
              "22'!Histogram!'[]");
    EXPECT_EQ(capture.Texts(), QStringList{"ZDataRepository::ConstructDataSummaryGroup: Unexpected data summary "
                                           "type 22 in data summary for data set."});
}
