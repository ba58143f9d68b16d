/*
 * Drives the calculator through its manager, over a started repository. Text is parsed into the
 * parser's staged expression, which is then saved into a scope's container as a numbered slot; a
 * committed calculation can bring a data source into the repository, and a series function inside
 * a larger expression brings a hidden one. Three fixtures build on each other: one starts and
 * stops the manager, the next resets it and stages text, the last adds three columns. A reset
 * replaces the parser and frees the calculations, so pointers to either are fetched again
 * afterwards.
 */
#include "data/core/RepositoryTestSupport.h"

#include "base/core/ZExperimentUIDManager.h"
#include "base/locale/ZLocaleSettings.h"
#include "calculator/expressions/ICalculationExpressionAccess.h"
#include "calculator/expressions/IImportRepository.h"
#include "calculator/expressions/ZCalcContainerManager.h"
#include "calculator/expressions/ZCalcDataSourceManager.h"
#include "calculator/expressions/ZCalcExpression.h"
#include "calculator/expressions/ZCalcExpressionHelper.h"
#include "calculator/expressions/ZCalcInternalExpression.h"
#include "calculator/expressions/ZCalcTransformHelper.h"
#include "calculator/expressions/ZCalcManager.h"
#include "calculator/expressions/ZCalcScopeContainer.h"
#include "calculator/expressions/ZCalcScopedExpression.h"
#include "calculator/expressions/ZCalcTransactionInfo.h"
#include "calculator/language/ZCalcNameDelimiting.h"
#include "calculator/language/ZCalcParser.h"
#include "calculator/language/ZCalcSymbol.h"
#include "data/measurements/ZUserEnteredDataMeasurement.h"
#include "support/FakeUnitCatalogue.h"
#include "base/events/ZEventHandlerHost.h"
#include "base/events/ZTwoArgDelegate.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <cmath>

using namespace ZCalcParserLib;

namespace {

// The application's calculator over a real repository, started and reset as the application does.
class ZCalcManagerTest : public StartedRepositoryTest {
protected:
    // Starts the manager but does not reset it, so that a test can look at the state before the
    // first reset. Tests that need functions such as sin or sqrt call Reset themselves.
    void SetUp() override {
        StartedRepositoryTest::SetUp();
        StartCalculationManager();
        manager = ZCalcManager::Instance();
        ASSERT_NE(manager, nullptr);
    }
    // The manager goes first, while the repository it works on still exists. The check in between
    // shows that stopping also clears the global pointer.
    void TearDown() override {
        StopCalculationManager();
        EXPECT_EQ(CalculationManager(), nullptr);
        StartedRepositoryTest::TearDown();
    }

    // Asks the manager each time, because a reset builds a new parser. A pointer kept across a
    // reset would refer to the old one.
    ZCalcParser *Parser() const { return manager->GetCalcParserObject(); }
    // Gives null for a scope that has no container, such as the sandbox while none is open, so
    // tests also use it to check that a container is gone.
    ZCalcScopeContainer *Container(ScopeType::Enum scope) const {
        return Parser()->GetContainerManager()->GetCalculationContainer(scope);
    }
    // Makes a column in metres with a single run and hands it to the repository. Only the id is
    // returned; a test that wants the object back, to add a run for instance, looks it up in the
    // repository.
    ExperimentUID Column(const QString &name) {
        const ExperimentUID id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
        auto *column = new ZUserEnteredDataMeasurement(id, ZData::DataType::Automatic,
                                                       ZData::IndependentVariableType::Enum(2), false);
        column->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, ZData::UnitType::m, true, false);
        column->SetLongName(name);
        ExperimentUID set;
        column->CreateUEDDataSet(set, QStringLiteral("Run 1"), 1);
        mRepository->_AddDataSource(column);
        return id;
    }
    // Parses and commits a line into the user scope (-1: a new last line); its slot, or -1.
    int Commit(const char *text, int index = -1) {
        // The text is read as UTF-8 because one line spells pi as its two bytes. No transaction is
        // passed, so these commits carry no source behaviour.
        return Parser()->SaveParsedExpressionString(QString::fromUtf8(text), ScopeType::User, index, false,
                                                    ExperimentUID(), nullptr);
    }

    // Built before SetUp and destroyed after TearDown, so the manager has its units from start to
    // stop.
    FakeUnitCatalogue mUnits;
    ZCalcManager *manager = nullptr;
};

TEST_F(ZCalcManagerTest, StartResetAndStop) {
    // Started: constants and the user scope exist, but no function until the first reset.
    EXPECT_EQ(CalculationManager(), manager);
    EXPECT_EQ(ManagerParser(), Parser());
    EXPECT_EQ(Parser()->LookupFunction("sin"), nullptr);
    EXPECT_EQ(Parser()->GetCurrentScope(), ScopeType::User);
    StartCalculationManager(); // a second start changes nothing
    EXPECT_EQ(ZCalcManager::Instance(), manager);

    // The second round repeats all checks on a manager that was reset before: a reset that added
    // the constants again instead of starting afresh would show up in the symbol count.
    for (int reset = 0; reset < 2; ++reset) {
        EXPECT_EQ(manager->Reset(), 0);
        EXPECT_NE(Parser(), nullptr);
        EXPECT_EQ(ManagerParser(), Parser());
        // The parser is a new one (the started one had no functions); its address tells nothing,
        // as the freed one's memory may well be handed out for it again.
        ASSERT_NE(Parser()->LookupFunction("sin"), nullptr);
        EXPECT_EQ(Parser()->LookupFunction("neg"), nullptr) << "neg is disabled";
        ZCalcScopeContainer *constants = Container(ScopeType::Constants);
        ASSERT_NE(constants, nullptr);
        EXPECT_EQ(constants->NumSymbols(), 2) << "one pi and one e";
        // The two bytes are the UTF-8 form of the Greek letter pi, the name under which the
        // constant is stored.
        symbol *pi = constants->LookupSymbol("\xCF\x80");
        symbol *e = constants->LookupSymbol("e");
        ASSERT_TRUE(pi != nullptr && e != nullptr);
        EXPECT_EQ(pi->stype, SymbolType::SymConstant);
        EXPECT_DOUBLE_EQ(pi->value, M_PI);
        EXPECT_DOUBLE_EQ(e->value, M_E);
        EXPECT_EQ(Parser()->GetCurrentScope(), ScopeType::User);
        EXPECT_EQ(Container(ScopeType::User)->NumExpressions(), 0);
    }
    // The constants are reached from the user scope by name.
    EXPECT_EQ(Commit("y = 2*\xCF\x80"), 0);
    EXPECT_DOUBLE_EQ(Container(ScopeType::User)->GetScopedExpression(0)->GetExpressionValue(), 2 * M_PI);
    manager->Reset();
    EXPECT_EQ(Container(ScopeType::User)->NumExpressions(), 0) << "a reset frees the calculations";

    StopCalculationManager();
    EXPECT_EQ(CalculationManager(), nullptr);
    EXPECT_EQ(ManagerParser(), nullptr);
    // The helper's list can be read without a manager, and after the stop it must be empty, so
    // that no supplier from this run is asked in the next.
    EXPECT_EQ(ZCalcExpressionHelper::ImportRepositories().size(), 0);
    StopCalculationManager(); // twice is harmless
}

TEST_F(ZCalcManagerTest, SandboxOpenCancelAndReset) {
    manager->Reset();
    ASSERT_EQ(Commit("a = 3"), 0);
    // The order matters: the three scopes that are refused come first and leave the user scope
    // current, and the one that opens comes last, because the rest of the test works in the
    // sandbox it leaves open.
    struct Case {
        const char *what;
        ScopeType::Enum scope;
        bool opens;
    } cases[] = {
        {"user curve fits have no registered container", ScopeType::UserCurveFit, false},
        {"the data-source scope has no place", ScopeType::DataSources, false},
        {"the sandbox itself", ScopeType::Sandbox, false},
        {"the user scope", ScopeType::User, true},
    };
    // Opened without a copy: what lands in the sandbox is only what is typed there.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(manager->EditContainerExpressionsViaSandboxScope(c.scope, false, false), c.opens);
        EXPECT_EQ(Parser()->GetCurrentScope(), c.opens ? ScopeType::Sandbox : ScopeType::User);
    }
    ZCalcScopeContainer *sandbox = Container(ScopeType::Sandbox);
    ASSERT_NE(sandbox, nullptr);
    EXPECT_EQ(manager->GetSandboxContainer(), sandbox);
    EXPECT_FALSE(sandbox->CreatesDataSources());
    EXPECT_FALSE(manager->EditContainerExpressionsViaSandboxScope(ScopeType::Constants, false, false))
        << "a second sandbox";
    // Names typed in the sandbox land there, not in the source.
    Parser()->ClearParseState();
    Parser()->ParseFromString("b = 4", false);
    // This form of the call names no scope and saves into the current one. That is the sandbox
    // here, so the line takes slot 0 there while the user scope keeps its own a = 3.
    EXPECT_EQ(Parser()->SaveExpressionToContainer(-1, false, ExperimentUID(), nullptr), 0);
    EXPECT_EQ(sandbox->NumExpressions(), 1);
    // In the sandbox a bracketed text that names no measurement may name one of its symbols, of
    // any length.
    const std::string longName(300, 'n');
    // With its brackets the text looked up below is 302 characters long. The name is added
    // straight to the sandbox's container, so the reference must give back this very symbol.
    symbol *local = sandbox->AddNewSymbol(longName.c_str());
    meassymref *reference = Parser()->LookupMeasurement(("[" + longName + "]").c_str());
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->sym, local);
    ZCalcParser::FreeMeasurementReference(reference);

    // Cancelling makes the user scope current again and removes the sandbox with its b. The
    // pointers to the sandbox and its symbol are not used after this point.
    EXPECT_TRUE(manager->CancelSandboxModifications());
    EXPECT_EQ(Parser()->GetCurrentScope(), ScopeType::User);
    EXPECT_EQ(Container(ScopeType::Sandbox), nullptr);
    EXPECT_EQ(Container(ScopeType::User)->NumExpressions(), 1) << "the source is untouched";
    EXPECT_EQ(Container(ScopeType::User)->LookupSymbol("b"), nullptr);
    EXPECT_FALSE(manager->CancelSandboxModifications()) << "nothing open";

    // A reset discards an open sandbox.
    ASSERT_TRUE(manager->EditContainerExpressionsViaSandboxScope(ScopeType::User, false, true));
    // The reset has to take the sandbox away from both places that know it, the manager and the
    // parser's containers, and make the user scope current again.
    manager->Reset();
    EXPECT_EQ(manager->GetSandboxContainer(), nullptr);
    EXPECT_EQ(Container(ScopeType::Sandbox), nullptr);
    EXPECT_EQ(Parser()->GetCurrentScope(), ScopeType::User);
    EXPECT_FALSE(manager->CancelSandboxModifications());
    // A sandbox can be opened again after the reset, which shows that no trace of the discarded
    // one blocks it. It stays open, so the teardown stops a manager with an open sandbox.
    EXPECT_TRUE(manager->EditContainerExpressionsViaSandboxScope(ScopeType::User, false, false));
}

TEST_F(ZCalcManagerTest, TokensFunctionsAndResourceStrings) {
    manager->Reset();
    const ExperimentUID id = Column(QStringLiteral("A"));
    ExperimentUID found;
    FuncType::Enum type = FuncType::None;
    // The return value tells the kind: 1 for a measurement, whose id is written, 4 for a function,
    // whose type is written, and 0 for a text that is neither.
    EXPECT_EQ(manager->ClassifyExpressionToken(QStringLiteral("[A]"), found, type), 1);
    EXPECT_EQ(found, id);
    EXPECT_EQ(manager->ClassifyExpressionToken(QStringLiteral("sqrt"), found, type), 4);
    EXPECT_EQ(type, FuncType::Sqrt);
    EXPECT_EQ(manager->ClassifyExpressionToken(QStringLiteral("nothing"), found, type), 0);
    // A text that names both a measurement and a function is the measurement.
    ASSERT_TRUE(Parser()->AddFunction("[A]", FuncType::Sqrt, 1, 0));
    ASSERT_NE(Parser()->LookupFunction("[A]"), nullptr);
    // Cleared so that the id left by the first look-up cannot make the comparison pass.
    found = ExperimentUID();
    EXPECT_EQ(manager->ClassifyExpressionToken(QStringLiteral("[A]"), found, type), 1);
    EXPECT_EQ(found, id);

    // A symbol already in the application language comes back without a look-up; another one
    // is exchanged for the parser's symbol of that language when there is one.
    const quint16 language = ZLocaleSettings::sLocaleSettingsInstance.GetApplicationLanguageID();
    // Only the language is set. Getting back the same address shows that the symbol was returned
    // as it is, since neither its name nor its function type could have led to it.
    symbol own{};
    own.languageId = language;
    EXPECT_EQ(manager->GetPreferredFunctionSymbol(FuncType::Sin, &own), &own);
    symbol *parsers = Parser()->LookupFunction("sin");
    ASSERT_NE(parsers, nullptr);
    symbol foreign{};
    // One above the application's language, so it differs from it whatever the locale of the
    // machine is.
    foreign.languageId = static_cast<quint16>(language + 1);
    EXPECT_EQ(manager->GetPreferredFunctionSymbol(FuncType::Sin, nullptr), parsers);
    // The expected result depends on the machine: the parser's sin is taken only if it is in the
    // application's language, otherwise the caller keeps the symbol it passed in.
    EXPECT_EQ(manager->GetPreferredFunctionSymbol(FuncType::Sin, &foreign),
              parsers->languageId == language ? parsers : &foreign);

    bool comma = true, argumentComma = true;
    EXPECT_TRUE(manager->GetSeparatorPreferences(comma, argumentComma));
    // Expected values come from the locale settings and not from a constant, so the test holds on
    // machines with a decimal point and with a decimal comma. The parser must have been given the
    // same choice.
    EXPECT_EQ(comma, ZLocaleSettings::sLocaleSettingsInstance.GetApplicationDecimalPoint() == QLatin1String(","));
    EXPECT_EQ(Parser()->GetUsesDecimalComma(), comma);

    EXPECT_TRUE(manager->GetResourceString(CalcStringResourceID::NotANumber).isEmpty());
    manager->SetResourceString(CalcStringResourceID::NotANumber, QStringLiteral("n/a"));
    manager->SetResourceString(CalcStringResourceID::CurrentRunLabel, QStringLiteral("current"));
    // Setting a text again replaces it; the value checked after the reset is the second one.
    manager->SetResourceString(CalcStringResourceID::CurrentRunLabel, QStringLiteral("latest"));
    manager->Reset(); // the texts survive a reset
    EXPECT_EQ(manager->GetResourceString(CalcStringResourceID::NotANumber), QStringLiteral("n/a"));
    EXPECT_EQ(manager->GetResourceString(CalcStringResourceID::CurrentRunLabel), QStringLiteral("latest"));
    // An id for which no text was set gives an empty string, not a failure.
    EXPECT_TRUE(manager->GetResourceString(static_cast<CalcStringResourceID::Enum>(7)).isEmpty());
    // The MathML of a value that is no number writes text 0 in its place; a number is written.
    ASSERT_EQ(Commit("k = 0/0"), 0);
    // The pair covers both paths: 0/0 is not a number and shows the text set above, while 3/4
    // shows its value, 0.75.
    ASSERT_EQ(Commit("m = 3/4"), 1);
    ICalculationExpressionAccess *notANumber = Container(ScopeType::User)->GetExpressionAccess(0);
    ICalculationExpressionAccess *number = Container(ScopeType::User)->GetExpressionAccess(1);
    EXPECT_TRUE(notANumber->GetExpressionMMLString(false, true, false).contains(QStringLiteral("</mpadded>=n/a")))
        << notANumber->GetExpressionMMLString(false, true, false).toStdString();
    EXPECT_FALSE(number->GetExpressionMMLString(false, true, false).contains(QStringLiteral("n/a")));
    EXPECT_TRUE(number->GetExpressionMMLString(false, true, false).contains(QStringLiteral("</mpadded>=0.75")))
        << number->GetExpressionMMLString(false, true, false).toStdString();

    // The caller owns the transaction it gets, so it goes into a smart pointer at once.
    std::unique_ptr<ICalculationTransactionInfo> transaction(manager->CreateTransaction(PreferredSourceBehavior::Replace));
    ASSERT_NE(transaction, nullptr);
    EXPECT_EQ(transaction->GetBehavior(), PreferredSourceBehavior::Replace);
}

TEST_F(ZCalcManagerTest, ExpressionLookUpsRemovalAndRestoredEvent) {
    manager->Reset();
    Column(QStringLiteral("A"));
    // Slot 0 is a plain value and slot 1 depends on a measurement, so the look-ups below cover
    // both an immediate calculation and a calculated measurement.
    ASSERT_EQ(Commit("a = 5"), 0);
    ASSERT_EQ(Commit("y = 2*[A]"), 1);
    ZCalcScopedExpression *y = Container(ScopeType::User)->GetScopedExpression(1);
    const ExperimentUID yId = y->GetExpressionDataSourceID();
    ASSERT_FALSE(yId.IsNull());
    EXPECT_EQ(manager->GetCalcExpression(yId), static_cast<ICalculationExpressionAccess *>(y))
        << "a calculated measurement's expression";
    const ExperimentUID aId = Container(ScopeType::User)->GetScopedExpression(0)->GetExpressionDataSourceID();
    EXPECT_EQ(manager->GetCalcExpression(aId), Container(ScopeType::User)->GetExpressionAccess(0))
        << "an immediate calculation's";
    EXPECT_EQ(manager->GetCalcExpression(ExperimentUID()), nullptr);
    EXPECT_EQ(manager->GetCalcExpression(Parser()->FindDataMeasurement(QStringLiteral("[A]"))->dataSourceId), nullptr)
        << "a recorded column has no expression";
    // The same expression is found by its assignment symbol as by its data source id.
    EXPECT_EQ(manager->GetCalcExpression(Container(ScopeType::User)->LookupSymbol("y")),
              static_cast<ICalculationExpressionAccess *>(y));
    // The cast picks the overload that takes a symbol.
    EXPECT_EQ(manager->GetCalcExpression(static_cast<symbol *>(nullptr)), nullptr);
    EXPECT_EQ(manager->GetCalcExpression(Container(ScopeType::Constants)->LookupSymbol("e")), nullptr);
    EXPECT_EQ(manager->GetCalculationExpressionAccess(nullptr), nullptr);
    EXPECT_EQ(manager->GetCalculationExpressionAccess(y->GetCalculationExpression()),
              static_cast<ICalculationExpressionAccess *>(y));

    // Restored expressions are announced to subscribers with their source and scope.
    struct Listener : ZEventHandlerHost {
        // Adds to both lists on each call, so that the same index in them belongs to the same
        // event.
        void On(ICalculationManager &, ZExpressionRestoredEventArgs &args) {
            calls << qMakePair(args.GetExpressionAccess(), args.GetScope());
            ids << args.GetDataSourceID();
        }
        QList<QPair<ICalculationExpressionAccess *, ScopeType::Enum>> calls;
        QList<ExperimentUID> ids;
    } listener;
    manager->NotifyExpressionRestored(y, ScopeType::User); // nobody listens yet
    manager->ExpressionRestoredEvent.AddDelegate(
        ZTwoArgDelegate<Listener, Listener, ICalculationManager &, ZExpressionRestoredEventArgs &>(&listener,
                                                                                                    &Listener::On));
    // A null expression raises no event: after this call and the next one the listener has been
    // called only once.
    manager->NotifyExpressionRestored(nullptr, ScopeType::User);
    manager->NotifyExpressionRestored(y, ScopeType::User);
    ASSERT_EQ(listener.calls.size(), 1);
    EXPECT_EQ(listener.calls[0].first, static_cast<ICalculationExpressionAccess *>(y));
    EXPECT_EQ(listener.ids[0], yId);

    // Removing through the access; a removed expression is put back by a reversed change, which
    // the container announces.
    EXPECT_FALSE(manager->RemoveCalcExpression(nullptr, false));
    // Takes out y, the line in slot 1, and leaves a alone in slot 0. The pointer to y is not used
    // after this.
    EXPECT_TRUE(manager->RemoveCalcExpression(Container(ScopeType::User)->GetExpressionAccess(1), true));
    EXPECT_EQ(Container(ScopeType::User)->NumExpressions(), 1);
    Parser()->ClearParseState();
    Parser()->ParseFromString("z = 2*a", false);
    // The two inserts that follow differ only in the behaviour of their transaction. The first, an
    // own edit, leaves the count of events at 1; the second, a reversal, brings it to 2.
    ZCalcTransactionInfo ownEdit(PreferredSourceBehavior::OwnEdit);
    ASSERT_EQ(Parser()->InsertExpressionInContainer(ScopeType::User, 0, false, ExperimentUID(), &ownEdit), 0);
    EXPECT_EQ(listener.calls.size(), 1) << "an own edit restores nothing";
    Parser()->ClearParseState();
    Parser()->ParseFromString("w = 3*a", false);
    ZCalcTransactionInfo reversal(PreferredSourceBehavior::Reversal);
    ASSERT_EQ(Parser()->InsertExpressionInContainer(ScopeType::User, 0, false, ExperimentUID(), &reversal), 0);
    ASSERT_EQ(listener.calls.size(), 2);
    // The second insert also went to slot 0, in front of z, so the announced expression is the one
    // found there now.
    EXPECT_EQ(listener.calls[1].first, Container(ScopeType::User)->GetExpressionAccess(0));
    EXPECT_EQ(listener.calls[1].second, ScopeType::User);
    // The listener is local to this test, so its delegate has to leave the manager's event before
    // the listener is destroyed.
    manager->ExpressionRestoredEvent.RemoveAllDelegates();
}

// An outside supplier with a fixed answer and aliases; it logs who asked.
class FakeImport : public IImportRepository {
public:
    // The log is kept by reference and shared between the suppliers of a test, which makes the
    // order of their entries the order in which they were asked. It has to outlive them.
    FakeImport(QStringList &log, const QString &name, bool knows) : mLog(log), mName(name), mKnows(knows) {}
    // Logs before it answers, so that a supplier that says no still shows up. The type is written
    // only together with a yes.
    bool GetDataSourceType(const ExperimentUID &, ZData::DataSourceType::Enum &type) override {
        mLog << mName;
        if (mKnows)
            type = ZData::DataSourceType::UserEnteredData;
        return mKnows;
    }
    bool GetUnitType(const ExperimentUID &, const QString &, ZData::UnitType::Enum &) override { return false; }
    bool GetDataSetForRunName(const ExperimentUID &, const QString &, ExperimentUID &) override { return false; }
    bool GetDataGroupAndNumber(const ExperimentUID &, const ExperimentUID &, ZData::DataParameter::DataGroup::Enum &,
                               quint32 &) override {
        return false;
    }
    bool GetDataSetForDataGroup(const ExperimentUID &, ZData::DataParameter::DataGroup::Enum, quint32,
                                ExperimentUID &) override {
        return false;
    }
    bool GetNumDataSets(const ExperimentUID &, qint32 &, bool &) override { return false; }
    // Replaces the caller's list and says no when there is nothing to offer.
    bool GetFunctionAliases(QList<ZCalcFunctionAlias> &aliases) override {
        aliases = mAliases;
        return !mAliases.isEmpty();
    }
    bool GetDelayComputation(const ExperimentUID &) override { return false; }

    QList<ZCalcFunctionAlias> mAliases;

private:
    QStringList &mLog;
    QString mName;
    bool mKnows;
};

TEST_F(ZCalcManagerTest, ImportRepositoriesAndAliases) {
    manager->Reset();
    QStringList log;
    FakeImport first(log, QStringLiteral("first"), false), second(log, QStringLiteral("second"), true),
        third(log, QStringLiteral("third"), true);
    second.mAliases = {{QStringLiteral("wurzel"), FuncType::Sqrt, 7},
                       {QStringLiteral("sqrt"), FuncType::Sqrt, 7},  // the standard name: left alone
                       {QStringLiteral("sin"), FuncType::Cos, 7}};   // means something else: a conflict
    manager->RegisterImportRepository(&first);
    manager->RegisterImportRepository(&second);
    // A repository already on the list is not added a second time, and the null pointer below is
    // ignored: five calls leave three entries.
    manager->RegisterImportRepository(&second);
    manager->RegisterImportRepository(&third);
    manager->RegisterImportRepository(nullptr);
    EXPECT_EQ(manager->GetImportRepositories(), (QVector<IImportRepository *>{&first, &second, &third}));
    EXPECT_EQ(&ZCalcExpressionHelper::ImportRepositories(), &manager->GetImportRepositories())
        << "the helper and the data-source manager ask the same list";

    symbol *alias = Parser()->LookupFunction("wurzel");
    ASSERT_NE(alias, nullptr) << "added once";
    EXPECT_EQ(alias->ftype, FuncType::Sqrt);
    EXPECT_EQ(alias->languageId, 7);
    // The conflicting alias was dropped: sin still means the sine and not the cosine the
    // repository asked for.
    EXPECT_EQ(Parser()->LookupFunction("sin")->ftype, FuncType::Sin);
    Parser()->ClearParseState();
    Parser()->ParseFromString("y = wurzel(16)", false);
    // The result can be read from the parser as soon as the text is parsed; nothing is committed
    // to a scope here.
    EXPECT_DOUBLE_EQ(Parser()->GetResultInfo().value, 4.0);
    // Drops the staged expression that uses the alias before aliases are added and removed, so
    // nothing staged refers to a name that is taken away.
    Parser()->ClearParseState();
    EXPECT_EQ(manager->AddFunctionAliases(&second), 0) << "all there already";
    FakeImport fourth(log, QStringLiteral("fourth"), false);
    fourth.mAliases = {{QStringLiteral("quadratwurzel"), FuncType::Sqrt, 7}, {QStringLiteral("sin"), FuncType::Cos, 7}};
    // The count of added names comes back negative when one of them conflicts. Here one is added
    // and sin clashes, which gives -1; the repository above clashes on sin too, but nothing was
    // added, so its result was 0.
    EXPECT_EQ(manager->AddFunctionAliases(&fourth), -1) << "one added, one conflict";
    // Counts only what was really removed: sin was never added for this repository, so the answer
    // is 1 and not 2.
    EXPECT_EQ(manager->RemoveFunctionAliases(&fourth), 1);
    EXPECT_EQ(Parser()->LookupFunction("quadratwurzel"), nullptr);

    // Asked in registration order; the first yes answers.
    ZData::DataSourceType::Enum type = ZData::DataSourceType::Enum(0);
    EXPECT_TRUE(ZCalcExpressionHelper::GetDataSourceType(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                                         type));
    EXPECT_EQ(type, ZData::DataSourceType::UserEnteredData);
    // The first supplier said no and the second yes, so the third, which would also have said yes,
    // was not asked.
    EXPECT_EQ(log, (QStringList{QStringLiteral("first"), QStringLiteral("second")}));

    // Unregistering takes only the names the repository added.
    manager->UnregisterImportRepository(&second);
    // A repository that is no longer on the list may be taken off again without effect on the
    // others.
    manager->UnregisterImportRepository(&second);
    EXPECT_EQ(manager->GetImportRepositories(), (QVector<IImportRepository *>{&first, &third}));
    EXPECT_EQ(Parser()->LookupFunction("wurzel"), nullptr);
    // The name sqrt was on the repository's list as well, but it belonged to the parser before and
    // so it stays.
    ASSERT_NE(Parser()->LookupFunction("sqrt"), nullptr);
    EXPECT_EQ(Parser()->LookupFunction("sin")->ftype, FuncType::Sin);

    // Registrations survive a reset; their aliases are not put into the new parser.
    manager->RegisterImportRepository(&second);
    manager->Reset();
    EXPECT_EQ(manager->GetImportRepositories().size(), 3);
    EXPECT_EQ(Parser()->LookupFunction("wurzel"), nullptr);
    // The suppliers are local to the test while the manager is stopped only in TearDown, so the
    // list has to be emptied before they are destroyed.
    manager->UnregisterImportRepository(&first);
    manager->UnregisterImportRepository(&second);
    manager->UnregisterImportRepository(&third);
    EXPECT_TRUE(manager->GetImportRepositories().isEmpty());
}

TEST_F(ZCalcManagerTest, ContainerManagerPlacesAndNotices) {
    manager->Reset();
    ZCalcContainerManager *containers = Parser()->GetContainerManager();
    symbol *e = Container(ScopeType::Constants)->LookupSymbol("e");
    // Constants are found from their own scope, from the user scope and from the smoothing scope.
    // The other three give null, and no sandbox is open here.
    struct Case {
        ScopeType::Enum scope;
        bool findsE;
    } lookups[] = {{ScopeType::Constants, true},     {ScopeType::User, true},     {ScopeType::SmoothedMeasurements, true},
                   {ScopeType::UserCurveFit, false}, {ScopeType::Sandbox, false}, {ScopeType::DataSources, false}};
    for (const Case &c : lookups)
        EXPECT_EQ(containers->FindSymbol("e", c.scope), c.findsE ? e : nullptr) << "scope " << c.scope;
    ZCalcScopeContainer *constants = Container(ScopeType::Constants);
    // Asking for a container that exists gives the same one back, and the flag passed with the
    // request is ignored.
    EXPECT_EQ(containers->CreateCalculationContainer(ScopeType::Constants, false), constants);
    EXPECT_TRUE(constants->CreatesDataSources()) << "an existing container keeps its flag";
    // Freeing the data-source scope is allowed and leaves no container under that scope.
    containers->FreeCalculationContainer(ScopeType::DataSources);
    EXPECT_EQ(containers->GetCalculationContainer(ScopeType::DataSources), nullptr);

    // A calculation source is mirrored as a calculation symbol.
    ASSERT_EQ(Commit("y = 3*[A]"), 0) << "A does not exist: placed with its reference unresolved";
    const ExperimentUID column = Column(QStringLiteral("B"));
    ASSERT_EQ(Commit("z = 2*[B]"), 1);
    const ExperimentUID zId = Container(ScopeType::User)->GetScopedExpression(1)->GetExpressionDataSourceID();
    // Added by name, the symbol's type follows the repository's type of the source.
    for (const ExperimentUID &id : {zId, column}) {
        symbol *s = containers->FindDataSource(id);
        ASSERT_NE(s, nullptr);
        // Sets a wrong type first, so that the right one afterwards can only come from adding the
        // measurement again under the same name and id. The calculation and the recorded column
        // must end up with different types.
        SetSymbolType(s, SymbolType::SymOtherData);
        ASSERT_TRUE(Parser()->AddDataMeasurement(QString::fromUtf8(s->name), id));
    }
    EXPECT_EQ(containers->FindDataSource(zId)->stype, SymbolType::SymCalculationData);
    EXPECT_EQ(containers->FindDataSource(column)->stype, SymbolType::SymUserEnteredData);

    // A symbol whose local twin lives in the user scope: the constants are not told, and its
    // type is the same afterwards.
    symbol *b = containers->FindDataSource(column);
    ASSERT_NE(b, nullptr);
    symbol local{};
    local.scope = ScopeType::User;
    symbol *twin = b->counterpart;
    b->counterpart = &local;
    const SymbolType::Enum before = b->stype;
    containers->OnDataSourceInvalidated(b, true);
    EXPECT_EQ(b->stype, before);
    b->counterpart = twin;
}

} // namespace

namespace {

// The manager's parser after the application's reset: staged expressions and their commits.
class ZCalcStagingTest : public ZCalcManagerTest {
protected:
    // The reset belongs to the setup here because the parser has no functions before it, and
    // nearly every staged text uses some or needs a fresh user scope.
    void SetUp() override {
        ZCalcManagerTest::SetUp();
        manager->Reset();
    }
    ZCalcParser &P() const { return *Parser(); }
    // Clears first, so that what is staged afterwards comes from this text alone. Nothing is
    // committed: the expression stays with the parser until a test saves it or clears it.
    void Stage(const char *text) {
        P().ClearParseState();
        P().ParseFromString(text, false);
    }
    // Without the direction marks the generator puts around names.
    QString Infix() {
        // Compares well with plain literals, since the marks are taken out before the text is
        // returned.
        QString text;
        P().GenerateStagedExpressionInfixString(text);
        return Plain(text);
    }
    // U+200E is the left-to-right mark, which is invisible in output but would make a comparison
    // fail.
    static QString Plain(QString text) { return text.remove(QChar(0x200E)); }
};

TEST_F(ZCalcStagingTest, SplittingAroundAFunction) {
    // The code tells why a split failed or which shape it found: 0 a function with two arguments,
    // 1 nothing staged, 2 no such call, 3 more than one. With 4 the call is the whole right side
    // and its argument takes its place; with 5 it is the whole expression. With 6 it sits inside:
    // 2*abs(x)+1 gives 2*t+1 and t=x.
    struct Case {
        const char *text; // null: nothing staged
        FuncType::Enum type;
        int code;
        const char *first, *second;
    } cases[] = {
        {"smooth(3, x)", FuncType::Smooth, 0, "", ""}, // two arguments
        {nullptr, FuncType::Abs, 1, "", ""},
        {"2*x", FuncType::Abs, 2, "", ""},
        {"abs(x)+abs(y)", FuncType::Abs, 3, "", ""},
        {"y = abs(x)", FuncType::Abs, 4, "y=x", ""},
        {"abs(x+1)", FuncType::Abs, 5, "t=x+1", ""},
        {"2*abs(x)+1", FuncType::Abs, 6, "2*t+1", "t=x"},
        {"y = sqrt(abs(x))", FuncType::Abs, 6, "y = sqrt(t)", "t=x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "nothing staged");
        // Needed in each round, or the case with nothing staged would still see the expression of
        // the case before it.
        P().ClearParseState();
        if (c.text != nullptr)
            P().ParseFromString(c.text, false);
        QString first, second;
        EXPECT_EQ(P().SplitCurrentExpressionByFunction(c.type, QStringLiteral("t"), first, second), c.code);
        EXPECT_EQ(Plain(first), QString::fromUtf8(c.first));
        EXPECT_EQ(Plain(second), QString::fromUtf8(c.second));
        // For a call inside a larger expression the first text has t where the call was. The
        // staged tree itself must come out unchanged, so its text is compared with the input.
        if (c.code == 6)
            EXPECT_EQ(Infix(), QString::fromUtf8(c.text)) << "the call is back in place";
    }
}

TEST_F(ZCalcStagingTest, NamingAndAdjustingTheStagedExpression) {
    P().ClearParseState();
    // With nothing staged the questions have answers of their own instead of failing: no tree, a
    // missing reference, -1 for the text, and a refusal to name it.
    EXPECT_EQ(P().GetStagedExpressionResultInfo().validity, ExpressionValidity::NoTree);
    EXPECT_EQ(P().GetStagedExpressionType(), NodeType::MissingReference);
    QString text;
    EXPECT_EQ(P().GenerateStagedExpressionInfixString(text), -1);
    EXPECT_FALSE(P().SetStagedExpressionAssignmentSymbolName(QStringLiteral("y"), ScopeType::User));

    // 2*x becomes an assignment to y, validated again: x is still undefined.
    Stage("2*x");
    ASSERT_EQ(P().GetStagedExpressionType(), NodeType::Multiply);
    // A scope without a container has no place for the name, so the request is refused and 2*x
    // stays as it was for the next one.
    EXPECT_FALSE(P().SetStagedExpressionAssignmentSymbolName(QStringLiteral("y"), ScopeType::UserCurveFit));
    ASSERT_TRUE(P().SetStagedExpressionAssignmentSymbolName(QStringLiteral("y"), ScopeType::User));
    EXPECT_EQ(P().GetStagedExpressionType(), NodeType::Assignment);
    EXPECT_EQ(Infix(), QStringLiteral("y=2*x"));
    // An undefined name on the right does not make the expression unusable: it counts as valid
    // with an undefined symbol and is committed to slot 0 below.
    EXPECT_EQ(P().GetStagedExpressionValidity(), ExpressionValidity::ValidWithUndefinedSymbol);
    EXPECT_EQ(P().GetStagedExpressionResultInfo().validity, P().GetStagedExpressionValidity());
    symbol *y = Container(ScopeType::User)->LookupSymbol("y");
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(P().GetStagedExpressionAssignmentSymbol(false), y);
    ASSERT_EQ(P().SaveExpressionToContainer(ScopeType::User, -1, false, ExperimentUID(), nullptr), 0);
    P().ClearParseState(); // the container owns it now: nothing is freed twice

    // An assignment only changes its target.
    Stage("w = 3");
    // The target w is exchanged for v; the assignment is not wrapped in a second one.
    ASSERT_TRUE(P().SetStagedExpressionAssignmentSymbolName(QStringLiteral("v"), ScopeType::User));
    EXPECT_EQ(P().GetStagedExpressionType(), NodeType::Assignment);
    EXPECT_EQ(P().GetStagedExpressionAssignmentSymbol(false), Container(ScopeType::User)->LookupSymbol("v"));

    // "neg" calls become negations, and the result is validated again.
    manager->SpecifyFunctionDisabled(FuncType::Neg, false);
    // The number in front of the call multiplies it, so the text means 2 times minus 3, which is
    // -6. The function has to be enabled for this, as a reset leaves it disabled.
    Stage("2neg(3)");
    ASSERT_TRUE(P().ReplaceNegationFunction());
    EXPECT_DOUBLE_EQ(P().GetResultInfo().value, -6.0);
    EXPECT_FALSE(P().ReplaceNegationFunction()) << "none left";
    // Puts the manager back into the state a reset leaves, with neg disabled, for the rest of the
    // test.
    manager->SpecifyFunctionDisabled(FuncType::Neg, true);

    Stage("2*x");
    P().RecommendStagedExpressionIsMeasurement();
    // The recommendation is kept as a flag in the result information of the staged expression.
    EXPECT_NE(P().GetStagedExpression()->GetResultInfo().behaviourFlags & BehaviourFlag::ForceMeasurement, 0u);

    // A staging copy stands for an existing name until it is reconciled.
    ASSERT_EQ(Commit("a = 1"), 1);
    // The existing symbol, which the staged one must lead back to. Its line is in slot 1, because
    // y took slot 0 above.
    symbol *a = Container(ScopeType::User)->LookupSymbol("a");
    P().ClearParseState();
    P().ParseFromString("a = 5", true);
    symbol *copy = P().GetStagedExpressionAssignmentSymbol(false);
    // Parsing with a staging copy gives the assignment a symbol of its own, so a = 5 does not
    // touch the committed a while it is only staged. Asked with true, the parser names the symbol
    // the copy stands for.
    ASSERT_NE(copy, a);
    EXPECT_EQ(P().GetStagedExpressionAssignmentSymbol(true), a);
    P().ReconcileAssignmentSymbol(true);
    EXPECT_EQ(P().GetStagedExpressionAssignmentSymbol(false), a);
    // After the exchange the real symbol has the same value as the copy.
    EXPECT_DOUBLE_EQ(SymbolValue(a), SymbolValue(copy));
    P().ClearParseState();
}

TEST_F(ZCalcStagingTest, CommittingAndUndefinedNames) {
    // Without a container nothing is placed and the parser keeps the expression.
    Stage("b = 2");
    EXPECT_EQ(P().SaveExpressionToContainer(ScopeType::UserCurveFit, -1, false, ExperimentUID(), nullptr), -1);
    EXPECT_EQ(P().MoveExpressionIntoContainer(ScopeType::Sandbox), -1);
    // A failed save must leave the expression with the parser, and that is what lets the next call
    // save the same one.
    EXPECT_NE(P().GetStagedExpression(), nullptr);
    EXPECT_EQ(P().SaveExpressionToContainer(-1, false, ExperimentUID(), nullptr), 0) << "the current scope";
    EXPECT_EQ(P().SaveExpressionToContainer(-1, false, ExperimentUID(), nullptr), -1) << "placed already";
    Stage("c = b + 1");
    // Moving takes the new last slot, as a save with index -1 does: b is in slot 0 and c in slot
    // 1.
    EXPECT_EQ(P().MoveExpressionIntoContainer(ScopeType::User), 1);
    EXPECT_EQ(P().SaveParsedExpressionString(QStringLiteral("d = c*2"), ScopeType::User, -1, false, ExperimentUID(),
                                             nullptr),
              2);
    // The values run through the three lines: b is 2, c is 2 + 1 = 3 and d is 3 * 2 = 6.
    EXPECT_DOUBLE_EQ(Container(ScopeType::User)->GetScopedExpression(2)->GetExpressionValue(), 6.0);

    // A name staged as undefined is a rejected assignment, here to become a measurement.
    ASSERT_TRUE(P().StageUndefinedVariableExpression(QStringLiteral("q"), true));
    EXPECT_EQ(P().GetStagedExpressionType(), NodeType::RejectedAssignment);
    EXPECT_EQ(P().GetStagedExpressionValidity(), ExpressionValidity::UndefinedTarget);
    EXPECT_NE(P().GetResultInfo().behaviourFlags & BehaviourFlag::ForceMeasurement, 0u);
    symbol *q = Container(ScopeType::User)->LookupSymbol("q");
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->stype, SymbolType::SymUndefined);
    EXPECT_EQ(P().GetStagedExpressionAssignmentSymbol(false), q);
    // A rejected assignment has no value but can be committed all the same; it takes slot 3 and
    // from then on holds the name q in this scope.
    ASSERT_EQ(P().SaveExpressionToContainer(ScopeType::User, -1, false, ExperimentUID(), nullptr), 3);

    // Names the scope holds a rejected assignment for are left out of the undefined ones.
    Stage("2*q + r");
    // The same list is passed to each call below. It is replaced and not extended, and the last
    // call leaves it empty.
    QStringList names;
    EXPECT_TRUE(P().GetUndefinedSymbols(names, ScopeType::User));
    EXPECT_EQ(names, QStringList{QStringLiteral("r")});
    // This scope has no container and so no rejected assignments to leave out, which is why q is
    // reported together with r.
    EXPECT_TRUE(P().GetUndefinedSymbols(names, ScopeType::UserCurveFit));
    EXPECT_EQ(names, (QStringList{QStringLiteral("q"), QStringLiteral("r")}));
    EXPECT_TRUE(P().HasUndefinedSymbol(q));
    Stage("2*q");
    // Its only undefined name is held by the rejected assignment, so nothing is left to report and
    // the answer is no.
    EXPECT_FALSE(P().GetUndefinedSymbols(names, ScopeType::User));
    EXPECT_TRUE(names.isEmpty());

    // Containers assigned and unassigned through the parser.
    ZCalcScopeContainer *user = Container(ScopeType::User);
    EXPECT_EQ(P().GetCalculationContainer(ScopeType::User), user);
    EXPECT_EQ(P().GetCalculationContainer(ScopeType::DataSources), nullptr);
    // A container on the stack: assigning it lends it to the parser, which becomes its owner in
    // the sense of GetOwner. It has to be unassigned before the test ends, as the parser would
    // otherwise keep a pointer to a destroyed object.
    ZCalcScopeContainer fits(ScopeType::UserCurveFit, false);
    EXPECT_TRUE(P().SetCalculationContainer(ScopeType::UserCurveFit, &fits));
    EXPECT_EQ(P().GetCalculationContainer(ScopeType::UserCurveFit), &fits);
    EXPECT_EQ(fits.GetOwner(), Parser());
    EXPECT_TRUE(P().SetCalculationContainer(ScopeType::UserCurveFit, nullptr));
    EXPECT_EQ(P().GetCalculationContainer(ScopeType::UserCurveFit), nullptr);
    P().ClearParseState();
}

TEST_F(ZCalcStagingTest, DebugParsesGoIntoTheSmoothingScope) {
    // The scope needs a container before a parse can leave a line in it, so the test makes one and
    // frees it at the end.
    ZCalcScopeContainer *smoothing =
        Parser()->GetContainerManager()->CreateCalculationContainer(ScopeType::SmoothedMeasurements, false);
    P().SetCurrentScope(ScopeType::SmoothedMeasurements);
    P().ClearParseState();
    // The third argument is what makes this parse commit its line without a separate save. The
    // later call with false there leaves the container as it was.
    P().ParseFromString("b = 2", false, true, false);
    ASSERT_EQ(smoothing->NumExpressions(), 1);
    P().ClearParseState();
    P().ParseFromString("b = 3", false, true, false);
    ASSERT_EQ(smoothing->NumExpressions(), 1) << "b at the first line is replaced there";
    EXPECT_DOUBLE_EQ(smoothing->GetScopedExpression(0)->GetExpressionValue(), 3.0);
    P().ClearParseState();
    P().ParseFromString("c = 4", false, false, false);
    EXPECT_EQ(smoothing->NumExpressions(), 1) << "an ordinary parse stays staged";
    P().ClearParseState();
    P().SetCurrentScope(ScopeType::User);
    // The same arguments as for b, but with the user scope current again: nothing is committed.
    P().ParseFromString("d = 4", false, true, false);
    EXPECT_EQ(Container(ScopeType::User)->NumExpressions(), 0) << "only in the smoothing scope";
    P().ClearParseState();
    // Freed only after the current scope was set back to the user scope, so the parser is not left
    // working in a scope without a container.
    Parser()->GetContainerManager()->FreeCalculationContainer(ScopeType::SmoothedMeasurements);
}

TEST_F(ZCalcStagingTest, PlaceholdersAndMeasurementReferences) {
    const ExperimentUID speed = Column(QStringLiteral("Speed"));
    // A newly made id that no source has been given.
    EXPECT_EQ(P().SaveAssignmentExpression(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                           ScopeType::User, true),
              -1)
        << "no such source";
    EXPECT_EQ(P().SaveAssignmentExpression(speed, ScopeType::UserCurveFit, false), -1) << "no container";
    const int line = P().SaveAssignmentExpression(speed, ScopeType::User, true);
    ASSERT_EQ(line, 0);
    // One measurement now has two symbols, one among the data sources and one in the user scope.
    // Each points to the other through its counterpart, so either can lead to its twin.
    symbol *source = Parser()->GetContainerManager()->FindDataSource(speed);
    symbol *local = Container(ScopeType::User)->LookupSymbol("Speed");
    ASSERT_TRUE(source != nullptr && local != nullptr);
    EXPECT_EQ(source->counterpart, local);
    EXPECT_EQ(local->counterpart, source);
    const ASTNode *root = Container(ScopeType::User)->GetScopedExpression(line)->GetRootNode();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->type, NodeType::RejectedAssignment);
    EXPECT_EQ(root->left.sym, local);
    EXPECT_EQ(root->right.node->right.integer, 6) << "the name's length plus one";
    EXPECT_EQ(Container(ScopeType::User)->GetScopedExpression(line)->GetExpressionValidity(),
              ExpressionValidity::RejectedAssignment);

    // A single reference tells its source.
    Stage("[Speed]");
    ExperimentUID id;
    bool defined = true;
    ASSERT_TRUE(P().GetStagedExpressionReferenceData(id, defined));
    EXPECT_EQ(id, speed);
    Stage("2*[Speed]");
    // Emptied so that the null check below shows the failed call wrote nothing, instead of finding
    // the id from the call before.
    id = ExperimentUID();
    // A product with a reference in it is not a single reference, so there is no one source to
    // tell.
    EXPECT_FALSE(P().GetStagedExpressionReferenceData(id, defined));
    EXPECT_TRUE(id.IsNull());
    P().ClearParseState();
}

TEST_F(ZCalcStagingTest, ReferencesWithUnitsAndRunsBothWays) {
    // A measurement literally named "Speed (m/s)" takes the whole text before the run.
    const ExperimentUID whole = Column(QStringLiteral("Speed (m/s)"));
    // The helper returned only the id; the object is needed to give the column a second run.
    auto *column = dynamic_cast<ZUserEnteredDataMeasurement *>(mRepository->GetDataSource(whole));
    ASSERT_NE(column, nullptr);
    ExperimentUID run2;
    column->CreateUEDDataSet(run2, QStringLiteral("Run #2"), 2);
    // The part before the comma is tried as a complete name before its bracket is read as a unit.
    // The symbol and the run are both resolved, so no text is kept.
    meassymref *reference = P().LookupMeasurement("[Speed (m/s), Run #2]");
    ASSERT_NE(reference, nullptr);
    EXPECT_EQ(reference->sym, Parser()->GetContainerManager()->FindDataSource(whole));
    EXPECT_EQ(reference->dataSet, run2);
    EXPECT_EQ(reference->name, nullptr);
    ZCalcParser::FreeMeasurementReference(reference);

    // Without it, the name is Speed with a unit text.
    mRepository->RemoveDataSource(whole, false);
    // Starts again with a new parser, so that no symbol of the removed measurement can still
    // answer for the same text.
    manager->Reset();
    const ExperimentUID speed = Column(QStringLiteral("Speed"));
    auto *plain = dynamic_cast<ZUserEnteredDataMeasurement *>(mRepository->GetDataSource(speed));
    ExperimentUID speedRun;
    plain->CreateUEDDataSet(speedRun, QStringLiteral("Run #2"), 2);
    // In "[Speed (m/(s s))]" the nested brackets are still taken off as one unit text; as that
    // names no unit, the default is used and no run is set. "[Accel (m/(s s))]" names no
    // measurement, so the whole text is kept and the unit is -1.
    struct Case {
        const char *text;
        bool found;
        ZData::UnitType::Enum unit; // -1: the measurement's default; -2: not looked at
        bool run;
    } cases[] = {
        {"[Speed (centimetres), Run #2]", true, ZData::UnitType::cm, true},
        {"[Speed (m/s), Run #2]", true, ZData::UnitType::Enum(-2), true}, // whatever m/s is here
        {"[Speed, Run #2]", true, ZData::UnitType::Enum(-1), true},
        {"[Speed (m/(s s))]", true, ZData::UnitType::Enum(-1), false},
        {"[Accel (m/(s s))]", false, ZData::UnitType::Enum(-1), false},
    };
    symbol *s = Parser()->GetContainerManager()->FindDataSource(speed);
    const ZData::UnitType::Enum standard = Parser()->GetContainerManager()->FindMeasurementDefaultUnitID(s);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        meassymref *r = P().LookupMeasurement(c.text);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->sym, c.found ? s : nullptr);
        if (c.found) {
            // A unit of -2 switches off this check, and -1 stands for the measurement's default.
            if (c.unit != ZData::UnitType::Enum(-2))
                EXPECT_EQ(r->unit, c.unit == ZData::UnitType::Enum(-1) ? standard : c.unit);
            EXPECT_EQ(r->dataSet, c.run ? speedRun : ZData::NullSetID);
        } else {
            EXPECT_STREQ(r->name, c.text);
            EXPECT_EQ(r->unit, -1);
        }
        ZCalcParser::FreeMeasurementReference(r);
    }
}

} // namespace

namespace {

// Series functions inside larger expressions, over the manager's data sources.
class ZCalcInternalExpressionTest : public ZCalcStagingTest {
protected:
    // The columns are added after the base setup has reset the manager, so they go to the parser
    // the tests use.
    void SetUp() override {
        ZCalcStagingTest::SetUp();
        a = Column(QStringLiteral("A"));
        b = Column(QStringLiteral("B"));
        t = Column(QStringLiteral("t"));
    }
    // Asks the container each time, so a line that was refreshed or moved to another slot is seen
    // as it is now. The index is not checked.
    ZCalcExpression *Line(int i) const { return Container(ScopeType::User)->GetScopedExpression(i)->GetExpression(); }
    // Tells whether a source still exists by its id alone, so it can be asked after the object
    // behind the id is gone.
    bool InRepository(const ExperimentUID &id) const { return mRepository->GetDataSource(id) != nullptr; }

    ExperimentUID a, b, t;
};

TEST_F(ZCalcInternalExpressionTest, OneHiddenSourcePerTransformAmongOtherInputs) {
    ASSERT_EQ(Commit("y = derivative(3, [A], [t]) + [B]"), 0);
    ZCalcExpression *y = Line(0);
    ASSERT_EQ(y->NumInternalExpressions(), 1);
    ZCalcInternalExpression *internal = y->GetInternalExpression(0);
    const ExperimentUID id = internal->GetExpressionDataSourceID();
    ASSERT_FALSE(id.IsNull());
    ZData::IDataSource *source = mRepository->GetDataSource(id);
    ASSERT_NE(source, nullptr);
    // The hidden source is a real entry in the repository, marked as internal and kept out of
    // sight, though by its type it is a calculation like others.
    EXPECT_TRUE(source->IsInternal());
    EXPECT_FALSE(source->IsVisible());
    EXPECT_EQ(source->GetDataSourceType(), ZData::DataSourceType::Calculation);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^internal_y_derivative_[0-9a-f]+$"))
                    .match(internal->GetDataSourceName())
                    .hasMatch())
        << qPrintable(internal->GetDataSourceName());
    EXPECT_EQ(internal->GetTransformHelper()->GetAlignedDataSetID(), id) << "the parent reads it as an input";
    EXPECT_EQ(manager->GetCalcExpression(id), static_cast<ICalculationExpressionAccess *>(internal));
    QList<ZExpressionDataDependencyInfo> inputs;
    internal->GetExpressionDataDependencies(inputs);
    ASSERT_EQ(inputs.size(), 2);
    EXPECT_EQ(inputs[0].dataSource, a);
    EXPECT_EQ(inputs[1].dataSource, t);
    y->GetExpressionDataDependencies(inputs);
    ASSERT_EQ(inputs.size(), 2);
    // The columns of the derivative, A and t, no longer appear here: y reads one hidden source in
    // their place, followed by B, so it has two inputs and not three.
    EXPECT_EQ(inputs[0].dataSource, id);
    EXPECT_EQ(inputs[1].dataSource, b);

    // What it answers of itself and of its parent.
    ScopeType::Enum scope = ScopeType::User;
    // A hidden expression has no slot of its own. The scope starts as the user scope, so finding
    // -1 there shows that the call wrote it.
    EXPECT_EQ(internal->GetExpressionIndex(scope), -1);
    EXPECT_EQ(scope, ScopeType::Enum(-1));
    EXPECT_EQ(internal->GetOriginIndex(), -1);
    EXPECT_EQ(internal->GetCalculationExpression(), static_cast<ZCalculationSupport::ICalculationExpression *>(internal));
    EXPECT_TRUE(internal->GetExpressionName(false).isEmpty());
    EXPECT_EQ(internal->GetExpressionConfigInfo(), nullptr);
    // Validity and result type are those of the line that contains it.
    EXPECT_EQ(internal->GetExpressionValidity(), y->GetResultInfo().validity);
    EXPECT_TRUE(internal->IsExpressionValid(false));
    EXPECT_EQ(internal->GetExpressionResultType(), y->GetResultInfo().resultType);
    EXPECT_FALSE(internal->RevalidateExpression(ZCalculationSupport::ValidationReason::Enum(0)));
    internal->IncrementExpressionReferenceCount();
    EXPECT_EQ(internal->GetExpressionReferenceCount(), 1);

    // Not an assignment: no base name; two derivatives: two sources with different names.
    ASSERT_EQ(Commit("derivative(3, [A], [t]) * [B]"), 1);
    ASSERT_EQ(Line(1)->NumInternalExpressions(), 1);
    // The base name between the two underscores is empty, because the line assigns to nothing.
    EXPECT_TRUE(Line(1)->GetInternalExpression(0)->GetDataSourceName().startsWith(QStringLiteral("internal__derivative_")));
    ASSERT_EQ(Commit("z = derivative(3, [A], [t]) - derivative(3, [B], [t])"), 2);
    ASSERT_EQ(Line(2)->NumInternalExpressions(), 2);
    // Both hidden sources come from the same function in the same line, so their names can differ
    // only in the last part.
    EXPECT_NE(Line(2)->GetInternalExpression(0)->GetDataSourceName(),
              Line(2)->GetInternalExpression(1)->GetDataSourceName());
    // A single transform is the expression's own source: nothing hidden.
    ASSERT_EQ(Commit("w = derivative(3, [A], [t])"), 3);
    EXPECT_EQ(Line(3)->NumInternalExpressions(), 0);
    // Nested: the inner transform's source feeds the outer one's.
    ASSERT_EQ(Commit("v = derivative(3, smooth(5, [A]), [t])"), 4);
    // The outer derivative is the whole right side and uses the line's own source, so only the
    // smoothing inside it needs a hidden one.
    EXPECT_EQ(Line(4)->NumInternalExpressions(), 1);
}

TEST_F(ZCalcInternalExpressionTest, RefreshAndAdoptionReplaceEveryHiddenSource) {
    ASSERT_EQ(Commit("y = derivative(3, [A], [t]) + [B]"), 0);
    ZCalcScopedExpression *slot = Container(ScopeType::User)->GetScopedExpression(0);
    // The id and the name are copied, because the refresh replaces the hidden expression they come
    // from.
    const ExperimentUID before = Line(0)->GetInternalExpression(0)->GetExpressionDataSourceID();
    const QString name = Line(0)->GetInternalExpression(0)->GetDataSourceName();
    Line(0)->RefreshExpression(slot);
    ASSERT_EQ(Line(0)->NumInternalExpressions(), 1);
    const ExperimentUID after = Line(0)->GetInternalExpression(0)->GetExpressionDataSourceID();
    EXPECT_NE(after, before);
    // The name changes along with the id, so a refreshed source is not confused with the one it
    // replaces.
    EXPECT_NE(Line(0)->GetInternalExpression(0)->GetDataSourceName(), name);
    EXPECT_FALSE(InRepository(before)) << "the old hidden source is gone";
    EXPECT_TRUE(InRepository(after));

    // Adopting the data source again analyses again: the earlier hidden sources do not pile up.
    Line(0)->AdoptCalcDataSource(Line(0)->GetDataSourceID(), false);
    // Still one, not two: the source made by the refresh is taken out before a new one is made.
    ASSERT_EQ(Line(0)->NumInternalExpressions(), 1);
    EXPECT_FALSE(InRepository(after));
    const ExperimentUID adopted = Line(0)->GetInternalExpression(0)->GetExpressionDataSourceID();
    EXPECT_TRUE(InRepository(adopted));

    // Removing the line removes them too; so does a reset.
    ASSERT_EQ(Commit("z = derivative(3, [B], [t]) + [A]"), 1);
    // Read while the line is in slot 1. Once slot 0 is removed below, the line would no longer be
    // found there.
    const ExperimentUID z = Line(1)->GetInternalExpression(0)->GetExpressionDataSourceID();
    EXPECT_TRUE(Container(ScopeType::User)->RemoveExpression(0, true, nullptr));
    EXPECT_FALSE(InRepository(adopted));
    manager->Reset();
    // Checked by id, since the line itself was freed by the reset.
    EXPECT_FALSE(InRepository(z));
}

} // namespace
