#pragma once

#include "calculator/expressions/ICalculationManager.h"
#include "calculator/language/ZCalcFunctionInfo.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QVector>

#include <memory>

class ZCalcContainerManager;
class ZCalcParser;
class ZCalcScopeContainer;

// The calculator of the application: owns the parser (which owns the container manager, the
// scope containers and the data-source manager), the constants, the sandbox, the resource strings
// and the import repositories. One instance, made by StartCalculationManager. GUI thread.
class ZCalcManager : public ZCalcParserLib::ICalculationManager {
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
    ZCalcParserLib::IUserCurveFitExpressionAccess *GetUserCurveFitExpressionAccess(
        ZCalculationSupport::IUserCurveFitExpression *expression) override;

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
};
