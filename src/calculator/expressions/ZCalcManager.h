#pragma once

#include "calculator/expressions/ICalculationManager.h"
#include "calculator/expressions/IUserCurveFitExpression.h"
#include "calculator/language/ZCalcFunctionInfo.h"

#include "data/core/ICalculationServices.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QVector>

#include <memory>

class ZCalcContainerManager;
class ZCalcExpression;
class ZDataToken;
class ZCalcParser;
class ZCalcScopeContainer;
class ZUserCurveFitExpression;
namespace ZCalcParserLib { class IUserCurveFitExpressionAccess; }

// The calculator of the application: owns the parser (which owns the container manager, the
// scope containers and the data-source manager), the constants, the sandbox, the resource strings
// and the import repositories. One instance, made by StartCalculationManager; while it lives it is
// the repository's calculation services. GUI thread (user curve-fit formulas are evaluated on the
// curve fit's worker; see ZUserCurveFitExpression).
class ZCalcManager : public ZCalcParserLib::ICalculationManager,
                     public ZCalculationSupport::ICalculationServices,
                     public ZCalculationSupport::IUserCurveFitExpressionService {
public:
    ~ZCalcManager() override;
    ZCalcManager(const ZCalcManager &) = delete;
    ZCalcManager &operator=(const ZCalcManager &) = delete;

    static ZCalcManager *Instance() { return sInstance; }
    static void Start();
    static void Stop();

    // The document's "CalculationManager" element: written and read with the saved calculations.
    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;
    int Reset() override;

    ZCalcParserLib::ICalculationParserConfiguration *GetCalcParserConfiguration() override;
    ZCalcParserLib::ICalculationParser *GetCalcParser() override;
    ZCalcParserLib::ICalculationScopeContainer *GetCalcContainer(ZCalcParserLib::ScopeType::Enum scope) override;
    ZCalcParserLib::ICalculationExpressionAccess *GetCalcExpression(const ExperimentUID &id) override;
    ZCalcParserLib::ICalculationExpressionAccess *GetCalcExpression(symbol *s) override;
    ZCalcParserLib::ICalculationParserTester *GetCalcParserTester() override;
    bool EditContainerExpressionsViaSandboxScope(ZCalcParserLib::ScopeType::Enum scope, bool copy,
                                                 bool createsDataSources) override;
    // Writes the sandbox back into the scope it copied and closes it; ids[i] is the data source
    // prepared for sandbox line i, and sources receives those of the lines inserted.
    bool ApplySandboxModifications(const QList<ExperimentUID> &ids, QMap<int, ExperimentUID> &sources);
    bool CancelSandboxModifications() override;
    bool RemoveCalcExpression(ZCalcParserLib::ICalculationExpressionAccess *access, bool removeData) override;
    ZCalcParserLib::ICalculationTransactionInfo *CreateTransaction(
        ZCalcParserLib::PreferredSourceBehavior::Enum behavior) override;
    int ClassifyExpressionToken(const QString &text, ExperimentUID &id, ZCalcParserLib::FuncType::Enum &type) override;
    bool GetSeparatorPreferences(bool &decimalComma, bool &argumentComma) override;
    symbol *GetPreferredFunctionSymbol(ZCalcParserLib::FuncType::Enum type, symbol *s) override;
    void SetResourceString(ZCalcParserLib::CalcStringResourceID::Enum id, const QString &text) override;
    QString GetResourceString(ZCalcParserLib::CalcStringResourceID::Enum id) const override;
    void RegisterImportRepository(ZCalcParserLib::IImportRepository *repository) override;
    void UnregisterImportRepository(ZCalcParserLib::IImportRepository *repository) override;
    const QVector<ZCalcParserLib::IImportRepository *> &GetImportRepositories() const override {
        return mImportRepositories;
    }
    ZCalcFunctionInfo &GetFunctionInfo() override { return mFunctionInfo; }
    bool AddStandardFunctionsToParser() override;
    void SpecifyFunctionDisabled(ZCalcParserLib::FuncType::Enum type, bool disabled) override;
    ZCalcParserLib::ICalculationExpressionAccess *GetCalculationExpressionAccess(
        ZCalculationSupport::ICalculationExpression *expression) override;
    void NotifyExpressionRestored(ZCalcParserLib::ICalculationExpressionAccess *access,
                                  ZCalcParserLib::ScopeType::Enum scope) override;

    // ---- the repository's calculation services ----
    ZCalculationSupport::IUserCurveFitExpressionService *GetUserCurveFitExpressionService() override { return this; }
    // Asks the import repositories in registration order; the first that knows the source answers.
    bool GetImportRepositoryDataSourceInfo(const ExperimentUID &id, ZData::DataSourceType::Enum &type,
                                           int &dataSetCount, bool &tracksRuns) override;
    bool GetDelayComputation(const ExperimentUID &id) const override;

    // ---- user curve-fit formulas: listed here until released ----
    ZCalculationSupport::IUserCurveFitExpression *CreateUserCurveFitExpression() override;
    void ReleaseUserCurveFitExpression(ZCalculationSupport::IUserCurveFitExpression *expression) override;
    // The equation editor's side of a listed formula; null for one not listed.
    ZCalcParserLib::IUserCurveFitExpressionAccess *GetUserCurveFitExpressionAccess(
        ZCalculationSupport::IUserCurveFitExpression *expression) const override;

    // ---- smoothed measurements: smooth(span, [measurement]) kept in a private container ----
    ZCalcParserLib::ICalculationExpressionAccess *CreateSmoothedMeasurementExpression(int span, const ZDataToken &token,
                                                                                    const ExperimentUID &expressionId);
    void SetSmoothedMeasurementExpressionSpan(ZCalcParserLib::ICalculationExpressionAccess *access, int span);
    void ReleaseSmoothedMeasurementExpression(ZCalcParserLib::ICalculationExpressionAccess *access);
    // The tree built without parsing; null when a part is missing. The caller owns the result.
    ZCalcExpression *ConstructSmoothExpression(int span, const ExperimentUID &dataSourceId,
                                               ZData::UnitType::Enum unitType, const ExperimentUID &dataSetId);
    ZCalcScopeContainer *GetSmoothingContainer() const { return mSmoothing.get(); }

    // ---- function names of the other languages of the string tables ----
    void SetAllowForeignFunctionsInParser(bool allow, bool includeLegacy);
    void AddFunctionSymbolsForOtherLocales(bool includeLegacy);
    void RemoveFunctionSymbolsForOtherLocales(bool includeLegacy);

    ZCalcParser *GetCalcParserObject() const { return mParser.get(); }
    ZCalcScopeContainer *GetSandboxContainer() const { return mSandbox; }
    // The number of aliases added, negated when a name already meant something else.
    int AddFunctionAliases(ZCalcParserLib::IImportRepository *repository);
    int RemoveFunctionAliases(ZCalcParserLib::IImportRepository *repository);

private:
    ZCalcManager();
    int Initialize();
    void FreeResources(bool removeDataSources);
    void AddSpecialSymbols(ZCalcParserLib::ScopeType::Enum scope);
    ZCalcContainerManager *ContainerManager() const;

    static ZCalcManager *sInstance;

    std::unique_ptr<ZCalcParser> mParser;
    ZCalcScopeContainer *mConstants = nullptr; // scope 2; owned by the container manager
    ZCalcScopeContainer *mUser = nullptr;      // scope 1; likewise
    ZCalcScopeContainer *mSandbox = nullptr;   // scope 5 while a sandbox is open; likewise
    ZCalcParserLib::ScopeType::Enum mSandboxSourceScope = static_cast<ZCalcParserLib::ScopeType::Enum>(-1);
    ZCalcParserLib::ScopeType::Enum mSavedCurrentScope = static_cast<ZCalcParserLib::ScopeType::Enum>(-1);
    QMap<int, QString> mResourceStrings;
    QVector<ZCalcParserLib::IImportRepository *> mImportRepositories; // not owned, registration order
    // The names each repository's aliases added to the current parser.
    QMap<ZCalcParserLib::IImportRepository *, QList<QPair<QByteArray, ZCalcParserLib::FuncType::Enum>>> mAddedAliases;
    ZCalcFunctionInfo mFunctionInfo;
    // Handed out and not released yet. A reset abandons them (a curve fit may still hold one)
    // and they stay listed until released.
    std::vector<std::unique_ptr<ZUserCurveFitExpression>> mUserCurveFits;
    std::unique_ptr<ZCalcScopeContainer> mSmoothing; // scope 0, made on first use, never registered
    bool mAllowForeignFunctions = false;
};
