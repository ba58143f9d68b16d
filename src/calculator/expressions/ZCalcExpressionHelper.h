#pragma once

#include "calculator/expressions/ExpressionRecords.h"
#include "data/core/ZDataDefs.h"

#include "base/core/ExperimentUID.h"

#include <QList>
#include <QString>
#include <QVector>

struct ASTNode;
struct symbol;
class IDiagramScene;
class ZCalcNodeArray;
class ZNumberFormatter;
namespace ZCalcParserLib {
class IImportRepository;
}
namespace ZCalculationSupport {
class ICalculationExpression;
}
namespace ZData {
class IDataSource;
}

// The calculator's only road to the repository for what concerns an expression's own data source
// (calculated measurement, model range or immediate calculation) and the data expressions read.
// No state; calculator thread only. Identifiers the repository lacks are asked of the registered
// import repositories, in registration order, first yes wins.
class ZCalcExpressionHelper {
public:
    ZCalcExpressionHelper() = delete;

    // The calculation manager points the helper at its list of registered import repositories
    // while it lives (null: none registered). The list is the manager's.
    static void SetImportRepositories(const QVector<ZCalcParserLib::IImportRepository *> *repositories);

    // ---- questions about data sources ----
    static ZData::IDataSource *GetCalculationDataSource(const ExperimentUID &id);
    static bool GetDataSourceType(const ExperimentUID &id, ZData::DataSourceType::Enum &type);
    // 1, 2 or 3 for an immediate calculation, calculated measurement or model range (plus 3 when
    // assigned); 0 for anything else.
    static ZCalcParserLib::ResultType::Enum GetResultType(const ExperimentUID &id, bool assigned);
    static bool IsMeasurementType(ZData::IDataSource *source, bool &isModelRange);
    // The data sets (runs) of a data source; tracksRuns tells whether its data sets follow runs.
    // 0 and false for a source nobody knows.
    static unsigned int GetNumDataSourceSets(const ExperimentUID &id, bool &tracksRuns);
    static bool FormatCalculationValue(const ExperimentUID &id, double value, QString &text);
    static bool GetSourceNumberFormatter(const ExperimentUID &id, ZNumberFormatter &formatter);
    static bool ShowBundleDiagram(IDiagramScene *scene, const ExperimentUID &id);

    // ---- creating and connecting calculation data sources ----
    // A new source for an expression with these flag words: a calculated measurement (behaviour
    // 0x80 or a measurement read directly), a model range (0x2), else an immediate calculation.
    // With commit it joins the repository at once. Null when the repository made none.
    static ZData::IDataSource *CreateCalculationDataSource(const QString &name, ASTNode *root, quint64 behaviour,
                                                           quint64 data, bool commit);
    // The repository takes the source; an assignment's symbol takes its identifier. The null id
    // for a null source or one the repository refused.
    static ExperimentUID CommitCalculationDataSource(ZData::IDataSource *source, ASTNode *root);
    static ZData::IDataSource *ReconnectToDataSource(const ExperimentUID &id,
                                                     ZCalculationSupport::ICalculationExpression *expression,
                                                     bool prepare);
    static void SetCalculationMeasurementExpression(ZData::IDataSource *source,
                                                    ZCalculationSupport::ICalculationExpression *expression);
    static ZData::IDataSource *RestoreCalculationDataSource(const ExperimentUID &id);
    static bool RecoverCalculationDataSource(const ExperimentUID &id);
    // False for the null id, without asking the repository.
    static bool RemoveCalculationDataSource(const ExperimentUID &id, bool keepForRecovery);

    // ---- notices to calculation data sources ----
    static bool NotifyNameChanged(const ExperimentUID &id, const QString &name);
    static bool NotifyExpressionTextChanged(const ExperimentUID &id);
    static bool NotifyCalculationIsMorphing(const ExperimentUID &morphedId, const ExperimentUID &newId,
                                            const char *assignedName, bool preferNewSource, bool skipRename);
    // The new source takes over the measurement kind of the source of id.
    static bool PrepareForMorphing(const ExperimentUID &id, ZData::IDataSource *newSource);
    static void ReevaluateMeasurementExpression(const ExperimentUID &id, ZCalculationSupport::ICalculationExpression *);
    static void ReevaluateModelRangeExpression(const ExperimentUID &id, ZCalculationSupport::ICalculationExpression *);
    static void AbortExpressionEvaluation(const ExperimentUID &id);

    // ---- symbols and dependencies ----
    // 1 when the source of id carries the symbol's name, 2 when the symbol's own source does, else 0.
    static int ReconcileExpressionSymbolDataSourceID(const ExperimentUID &id, symbol *s);
    // One entry per distinct (source, unit, data set) the nodes read, in order of first appearance;
    // each node is marked with the position of its entry.
    static void ConstructDataDependencyListFromNodes(const ZCalcNodeArray &nodes,
                                                     QList<ZExpressionDataDependencyInfo> &list);

    // The registered import repositories in registration order; empty when none are registered.
    static const QVector<ZCalcParserLib::IImportRepository *> &ImportRepositories();
};
