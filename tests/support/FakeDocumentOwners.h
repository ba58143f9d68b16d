#pragma once

#include "support/FakeExperimentControlBase.h"
#include "support/FakeQuorvBase.h"

#include "calculator/expressions/ICalculationManager.h"
#include "calculator/language/ZCalcFunctionInfo.h"

#include "base/core/IExperimentControl.h"
#include "base/core/ISnapshotManager.h"
#include "base/core/IWorkspace.h"

#include <QDomElement>
#include <QStringList>
#include <QVector>

#include <memory>

// The owners of an experiment document's parts as fakes sharing one call log, so that a test sees
// the order of resets, hand-overs and workspace hooks across all of them.
struct DocumentCallLog {
    // One entry per logged call, oldest first, such as "save control" or "reset hardware". Tests
    // compare these texts, so rewording an entry changes what they must expect.
    QStringList mCalls;
    void Add(const QString &call) { mCalls << call; }
};

// Mixes the logging into whichever interface or fake base is passed as Interface, so the overrides
// below must match virtual Save and Open methods there. Slots left pure by Interface still have to
// be filled by a derived class.
template <class Interface>
class FakeDocumentOwner : public Interface {
public:
    // The log is kept by reference and must outlive this object.
    FakeDocumentOwner(const QString &name, DocumentCallLog &log) : mName(name), mLog(log) {}
    void Save(QDomElement &element) override {
        mLog.Add(QStringLiteral("save ") + mName);
        // Marks the element with the part that wrote it, so a saved document shows whether each
        // owner received its own element.
        element.setAttribute(QStringLiteral("SavedBy"), mName);
        // Without a file name the attribute is left out altogether rather than written empty.
        if (!mFileName.isEmpty())
            element.setAttribute(QStringLiteral("FileName"), mFileName);
    }
    // A null element is logged with a suffix, for example "open snapshots null", which tells a
    // part that was missing from the document from one that was handed over.
    void Open(QDomElement &element) override {
        mLog.Add(QStringLiteral("open ") + mName + (element.isNull() ? QStringLiteral(" null") : QString()));
    }

    QString mFileName; // a data file of the staging folder that the part names, when set
    // Kept apart from any override because Reset differs between the interfaces: it returns void
    // in experiment control and int in the calculation manager.
    void LogReset() { mLog.Add(QStringLiteral("reset ") + mName); }

protected:
    QString mName;
    DocumentCallLog &mLog;
};

// The counters of the base stay untouched here, since the Reset override logs and does not call
// the base version; mResets remains 0.
class FakeExperimentControl : public FakeDocumentOwner<FakeExperimentControlBase> {
public:
    using FakeDocumentOwner::FakeDocumentOwner;
    void Reset() override { LogReset(); }
};

// Only its part of the document and its reset are logged; the calculator itself is absent.
class FakeCalculationManager : public FakeDocumentOwner<ZCalcParserLib::ICalculationManager> {
public:
    using FakeDocumentOwner::FakeDocumentOwner;
    int Reset() override {
        LogReset();
        return 0;
    }
    ZCalcParserLib::ICalculationParserConfiguration *GetCalcParserConfiguration() override { return nullptr; }
    ZCalcParserLib::ICalculationParser *GetCalcParser() override { return nullptr; }
    ZCalcParserLib::ICalculationScopeContainer *GetCalcContainer(ZCalcParserLib::ScopeType::Enum) override {
        return nullptr;
    }
    ZCalcParserLib::ICalculationExpressionAccess *GetCalcExpression(const ExperimentUID &) override { return nullptr; }
    ZCalcParserLib::ICalculationExpressionAccess *GetCalcExpression(symbol *) override { return nullptr; }
    ZCalcParserLib::ICalculationParserTester *GetCalcParserTester() override { return nullptr; }
    bool EditContainerExpressionsViaSandboxScope(ZCalcParserLib::ScopeType::Enum, bool, bool) override { return false; }
    bool CancelSandboxModifications() override { return false; }
    bool RemoveCalcExpression(ZCalcParserLib::ICalculationExpressionAccess *, bool) override { return false; }
    ZCalcParserLib::ICalculationTransactionInfo *CreateTransaction(ZCalcParserLib::PreferredSourceBehavior::Enum) override {
        return nullptr;
    }
    int ClassifyExpressionToken(const QString &, ExperimentUID &, ZCalcParserLib::FuncType::Enum &) override { return 0; }
    bool GetSeparatorPreferences(bool &, bool &) override { return false; }
    // Hands back the symbol it was given, so the caller goes on with its own choice.
    symbol *GetPreferredFunctionSymbol(ZCalcParserLib::FuncType::Enum, symbol *s) override { return s; }
    void SetResourceString(ZCalcParserLib::CalcStringResourceID::Enum, const QString &) override {}
    QString GetResourceString(ZCalcParserLib::CalcStringResourceID::Enum) const override { return QString(); }
    void RegisterImportRepository(ZCalcParserLib::IImportRepository *) override {}
    void UnregisterImportRepository(ZCalcParserLib::IImportRepository *) override {}
    // Returns a reference, so it needs a member that lives as long as the fake; the list stays
    // empty because registering a repository does nothing.
    const QVector<ZCalcParserLib::IImportRepository *> &GetImportRepositories() const override { return mNone; }
    ZCalcFunctionInfo &GetFunctionInfo() override { return *mFunctionInfo; }
    bool AddStandardFunctionsToParser() override { return false; }
    void SpecifyFunctionDisabled(ZCalcParserLib::FuncType::Enum, bool) override {}
    ZCalcParserLib::ICalculationExpressionAccess *GetCalculationExpressionAccess(
        ZCalculationSupport::ICalculationExpression *) override {
        return nullptr;
    }
    void NotifyExpressionRestored(ZCalcParserLib::ICalculationExpressionAccess *, ZCalcParserLib::ScopeType::Enum) override {}
    ZCalcParserLib::IUserCurveFitExpressionAccess *GetUserCurveFitExpressionAccess(
        ZCalculationSupport::IUserCurveFitExpression *) const override {
        return nullptr;
    }

private:
    QVector<ZCalcParserLib::IImportRepository *> mNone;
    // A real object is needed because GetFunctionInfo returns a reference and cannot answer with
    // null.
    std::unique_ptr<ZCalcFunctionInfo> mFunctionInfo = std::make_unique<ZCalcFunctionInfo>();
};

class FakeWorkspace : public FakeDocumentOwner<IWorkspace> {
public:
    using FakeDocumentOwner::FakeDocumentOwner;
    void TaskStarted(ZProgressTask *) override {}
    void TaskCompleted(ZProgressTask *) override {}
    void TaskUpdated(ZProgressTask *) override {}
    // The two string arguments are left as they came and no widget exists, so the caller gets null
    // and only the log shows whether opening or saving asked for the dialog.
    QWidget *GetProgressDialog(bool opening, QString &, QString &) override {
        mLog.Add(opening ? QStringLiteral("dialog open") : QStringLiteral("dialog save"));
        return nullptr;
    }
    void RemoveProgressDialog() override { mLog.Add(QStringLiteral("dialog removed")); }
    void ResetForNewDocument() override { mLog.Add(QStringLiteral("new document")); }
    void BeforeResetSubSystems() override { mLog.Add(QStringLiteral("prepare reset")); }
    void AfterResetSubSystems() override { mLog.Add(QStringLiteral("finish reset")); }
};

// Derives from FakeQuorvBase directly because its entries use the fixed word "hardware" and it has
// no FileName to write.
class FakeDocumentHardware : public FakeQuorvBase {
public:
    explicit FakeDocumentHardware(DocumentCallLog &log) : mLog(log) {}
    void Save(QDomElement &element) override {
        mLog.Add(QStringLiteral("save hardware"));
        element.setAttribute(QStringLiteral("SavedBy"), QStringLiteral("hardware"));
    }
    void Open(QDomElement &element) override {
        mLog.Add(QStringLiteral("open hardware") + (element.isNull() ? QStringLiteral(" null") : QString()));
    }
    void ResetQuorv() override { mLog.Add(QStringLiteral("reset hardware")); }
    // The flag is logged as a number: true gives "sensor query 1" and false gives "sensor query
    // 0".
    void SetSensorQuery(bool query) override { mLog.Add(QStringLiteral("sensor query %1").arg(query)); }
    void PollForConnections() override { mLog.Add(QStringLiteral("poll")); }

private:
    DocumentCallLog &mLog;
};

// Registers every fake for its lifetime; the workspace only when asked.
class FakeDocumentOwners {
public:
    // Handing mLog to the fakes here relies on it being declared before them, since members are
    // built in declaration order.
    explicit FakeDocumentOwners(bool withWorkspace)
        : mControl(QStringLiteral("control"), mLog), mCalculations(QStringLiteral("calculations"), mLog),
          mSnapshots(QStringLiteral("snapshots"), mLog), mWorkspace(QStringLiteral("workspace"), mLog),
          mHardware(mLog) {
        ExperimentControls::sExperimentControl = &mControl;
        ZCalcParserLib::sCalculationManager = &mCalculations;
        sSnapshotManager = &mSnapshots;
        if (withWorkspace)
            IWorkspace::sInstance = &mWorkspace;
        // The hardware goes through Install because its registration also sets a running flag
        // besides the pointer.
        mHardware.Install();
    }
    // Clears the pointers before the members they refer to are destroyed. The hardware is not
    // listed because the destructor of FakeQuorvBase withdraws it. The pointers are cleared
    // without checking whom they refer to, so the lifetimes of two such sets must not overlap.
    ~FakeDocumentOwners() {
        ExperimentControls::sExperimentControl = nullptr;
        ZCalcParserLib::sCalculationManager = nullptr;
        sSnapshotManager = nullptr;
        IWorkspace::sInstance = nullptr;
    }

    // Must stay the first member: it is then built before the fakes that refer to it and destroyed
    // after them.
    DocumentCallLog mLog;
    FakeExperimentControl mControl;
    FakeCalculationManager mCalculations;
    FakeDocumentOwner<ISnapshotManager> mSnapshots;
    FakeWorkspace mWorkspace;
    FakeDocumentHardware mHardware;
};
