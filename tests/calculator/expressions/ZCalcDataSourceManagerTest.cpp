/*
 * Changes sources in a running measurement repository and checks how a parser's data-source
 * manager keeps up: which bracketed symbol stands for which source, and what the expressions
 * reading it then show. The fixture starts the repository, then builds a sheet whose user scope
 * holds the expressions, and takes them down in reverse. Most tests add columns, assign lines that
 * read them, change something through the repository, and then compare symbols, texts, validity
 * and the sheet's list of modified lines. A last test needs no sheet: it converts values between
 * units and has scipy check them in a Python process.
 */
#include "ScopeSheet.h"

#include "data/core/RepositoryTestSupport.h"

#include "base/PythonRunner.h"
#include "base/core/ZExperimentUIDManager.h"
#include "calculator/expressions/IImportRepository.h"
#include "calculator/expressions/ZCalcDataSourceManager.h"
#include "calculator/expressions/ZCalcExpressionHelper.h"
#include "data/measurements/ISingleValueDataSource.h"
#include "data/measurements/ZUserEnteredDataMeasurement.h"
#include "data/storage/IDataInfo.h"
#include "support/FakeUnitCatalogue.h"
#include "base/MessageCapture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

using namespace ZCalcParserLib;

namespace {

// The user scope of a parser over the real repository: its data-source manager mirrors what the
// repository holds, and expressions name the mirrored sources in brackets.
class ZCalcDataSourceManagerTest : public StartedRepositoryTest {
protected:
    // The repository has to run before the sheet is built, because the sheet's data-source manager
    // mirrors the repository from its construction on.
    void SetUp() override {
        StartedRepositoryTest::SetUp();
        sheet = std::make_unique<ScopeSheet>(true);
        c = sheet->container;
        manager = sheet->parser.GetContainerManager()->GetDataSourceManager();
        ASSERT_NE(manager, nullptr);
    }
    // The sheet goes first, while the repository its manager is tied to still exists. The pointers
    // c and manager dangle from here on.
    void TearDown() override {
        sheet.reset();
        StartedRepositoryTest::TearDown();
    }

    // A user-entered column with one run "Run 1", in unit.
    ZUserEnteredDataMeasurement *Column(const QString &name, ZData::UnitType::Enum unit = ZData::UnitType::m) {
        // The name, unit and run are set before the column is added, so the symbol made for it
        // starts with its final name. The repository is handed the raw pointer and the tests do
        // not delete it; the pointer returned is for further changes to the column.
        const ExperimentUID id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
        auto *column = new ZUserEnteredDataMeasurement(id, ZData::DataType::Automatic,
                                                       ZData::IndependentVariableType::Enum(2), false);
        column->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, unit, true, false);
        column->SetLongName(name);
        ExperimentUID set;
        column->CreateUEDDataSet(set, QStringLiteral("Run 1"), 1);
        mRepository->_AddDataSource(column);
        return column;
    }
    // Enters a line in the user scope and gives its index, or -1 when the container refuses it. An
    // index of -1 appends, so the first two calls in an empty scope give 0 and 1. A refused
    // expression still belongs to the caller and is deleted here; an accepted one is the
    // container's.
    int Assign(int index, const char *text) {
        int newIndex = -1;
        ZCalcExpression *expression = sheet->Take(text);
        const int result =
            c->AssignExpression(index, expression, nullptr, false, ZData::NullDataSourceID, nullptr, newIndex);
        if (result != 0) {
            delete expression;
            return -1;
        }
        return newIndex;
    }
    // Looks up by name, so of two sources with the same name it gives the one that holds the
    // table's entry. The other has to be found by its ID.
    symbol *Table(const char *bracketed) { return manager->FindMeasurement(bracketed); }
    // The text is written from the tree and not kept as typed: spaces are dropped and a source is
    // shown with its unit, so "y = 2*[A]" reads back as "y=2*[A (metres)]".
    QString Text(int i) const { return c->GetScopedExpression(i)->GetExpressionString(0u); }
    // 0 means valid. A line that reads an undefined name gives 1, as the memento test shows.
    qint32 Validity(int i) const { return c->GetScopedExpression(i)->GetExpressionValidity(); }

    // A member, so it is constructed with the fixture and is in place before SetUp starts the
    // repository.
    FakeUnitCatalogue mUnits;
    std::unique_ptr<ScopeSheet> sheet;
    // Borrowed from the sheet's parser, like manager below; neither is deleted here.
    ZCalcScopeContainer *c = nullptr;
    ZCalcDataSourceManager *manager = nullptr;
};

// What the repository holds becomes bracketed symbols: measurements by their kind, single values
// with their value, calculations paired with the symbol their expression assigns; a fresh manager
// mirrors the same sources at construction.
TEST_F(ZCalcDataSourceManagerTest, MirrorsTheRepository) {
    ZUserEnteredDataMeasurement *absorbance = Column(QStringLiteral("Absorbance"));
    const ZDataToken g = mRepository->AddExperimentalConstant(QStringLiteral("g"), ZDataValue(9.81), true);
    // Assigning a line also makes a calculation in the repository, which is mirrored in turn. That
    // is why [ratio] and [k] can be looked up below although no column of that name was added.
    ASSERT_EQ(Assign(-1, "ratio = 2*[Absorbance]"), 0);
    ASSERT_EQ(Assign(-1, "k = 3*[g]"), 1);

    symbol *a = Table("[Absorbance]");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->stype, SymbolType::SymUserEnteredData);
    EXPECT_EQ(a->scope, ScopeType::DataSources);
    EXPECT_TRUE(a->isDataSource);
    EXPECT_EQ(a->dataSourceId, absorbance->GetDataSourceID());
    // This lookup is narrower than FindMeasurement: it finds [g] but gives null for the column,
    // while FindMeasurement finds constants and calculations too, as the loop below relies on.
    symbol *constant = manager->FindExperimentalConstant("[g]");
    ASSERT_NE(constant, nullptr);
    EXPECT_EQ(constant->value, 9.81);
    EXPECT_EQ(constant->dataSourceId, g.GetDataSourceID());
    EXPECT_EQ(manager->FindExperimentalConstant("[Absorbance]"), nullptr);
    EXPECT_EQ(SymbolValue(c->LookupSymbol("k")), 3 * 9.81);

    symbol *ratio = Table("[ratio]");
    ASSERT_NE(ratio, nullptr);
    EXPECT_EQ(ratio->stype, SymbolType::SymCalculationData);
    // A calculation has two symbols, the scope's own "ratio" and the mirrored "[ratio]". Each
    // points at the other, and both directions are checked because a change that updates one side
    // alone would leave the pair broken.
    EXPECT_EQ(ratio->counterpart, c->LookupSymbol("ratio"));
    EXPECT_EQ(c->LookupSymbol("ratio")->counterpart, ratio);
    EXPECT_EQ(manager->FindDataSource(absorbance->GetDataSourceID()), a);
    EXPECT_EQ(manager->FindRepositorySymbolOfLocalSymbol(c->LookupSymbol("ratio")), ratio);
    EXPECT_EQ(manager->GetDataSourceType(a), ZData::DataSourceType::UserEnteredData);

    // This manager has no part in the events that built the first one and must get everything from
    // the repository's present contents. Its symbols are separate objects, so the loop compares
    // IDs and types instead of pointers.
    ZCalcDataSourceManager fresh(nullptr);
    EXPECT_EQ(fresh.NumMappedSymbols(), manager->NumMappedSymbols());
    for (const char *name : {"[Absorbance]", "[g]", "[ratio]", "[k]"}) {
        symbol *mirrored = fresh.FindMeasurement(name);
        ASSERT_NE(mirrored, nullptr) << name;
        EXPECT_EQ(mirrored->dataSourceId, Table(name)->dataSourceId) << name;
        EXPECT_EQ(mirrored->stype, Table(name)->stype) << name;
    }
    // The calculation's source answers with the expression that assigns "ratio".
    EXPECT_EQ(fresh.FindMeasurement("[ratio]")->counterpart, c->LookupSymbol("ratio"));
}

// Undo of a deletion brings back the very symbol the trees point at; the containers hear of it for
// measurements only; a final deletion retires the symbol and unpairs it.
TEST_F(ZCalcDataSourceManagerTest, DeletionUndoAndRetirement) {
    ZUserEnteredDataMeasurement *column = Column(QStringLiteral("A"));
    ASSERT_EQ(Assign(-1, "y = 2*[A]"), 0);
    ASSERT_EQ(Assign(-1, "w = [y] + 1"), 1);
    symbol *a = Table("[A]");
    symbol *y = Table("[y]");
    ASSERT_NE(y, nullptr);
    const ExperimentUID yId = y->dataSourceId;

    // One deletion to try: the source's ID, its symbol, the line that reads it, and whether that
    // line is valid again once the source is recovered.
    struct Row {
        const char *what;
        ExperimentUID id;
        symbol *s;
        int dependant;
        bool toldOnRecovery;
    };
    for (const Row &row : {Row{"measurement", column->GetDataSourceID(), a, 0, true},
                           Row{"calculation", yId, y, 1, false}}) {
        ASSERT_EQ(Validity(row.dependant), 0) << row.what;
        // The second argument keeps the source recoverable. The symbol then leaves the name table
        // but stays allocated and counts as deleted, which is why its name and type can be read
        // through the old pointer below.
        ASSERT_TRUE(mRepository->RemoveDataSource(row.id, true)) << row.what;
        EXPECT_EQ(manager->FindMeasurement(row.s->name), nullptr) << row.what;
        EXPECT_EQ(manager->NumDeletedSymbols(), 1) << row.what;
        EXPECT_NE(Validity(row.dependant), 0) << row.what;
        EXPECT_EQ(row.s->stype, row.what == std::string("measurement") ? SymbolType::SymUserEnteredData
                                                                       : SymbolType::SymCalculationData);
        ASSERT_TRUE(mRepository->RecoverDataSource(row.id)) << row.what;
        EXPECT_EQ(manager->FindMeasurement(row.s->name), row.s) << row.what << ": the very same symbol";
        EXPECT_EQ(manager->NumDeletedSymbols(), 0) << row.what;
        EXPECT_EQ(Validity(row.dependant) == 0, row.toldOnRecovery) << row.what;
    }

    // Deleted for good: the symbol is retired (still allocated) and its pairing is undone.
    ASSERT_TRUE(mRepository->RemoveDataSource(yId, false));
    EXPECT_EQ(Table("[y]"), nullptr);
    // A retired symbol can still be dereferenced, so trees that point at it do not dangle. The
    // pairing has to be cleared on both sides, or the scope's y would keep leading to a source
    // that is gone.
    EXPECT_TRUE(manager->IsRetired(y));
    EXPECT_EQ(y->counterpart, nullptr);
    EXPECT_EQ(c->LookupSymbol("y")->counterpart, nullptr);
}

// Two sources under one name: the second is reached by its id; whichever goes first, nothing is
// lost and the survivor holds the name in the table.
TEST_F(ZCalcDataSourceManagerTest, SameNamedSources) {
    // Each pass removes both of its sources for good, so the second pass starts with the name [B]
    // free again.
    for (bool firstGoesFirst : {true, false}) {
        ZUserEnteredDataMeasurement *first = Column(QStringLiteral("B"));
        ZUserEnteredDataMeasurement *second = Column(QStringLiteral("B"));
        const ExperimentUID firstId = first->GetDataSourceID(), secondId = second->GetDataSourceID();
        // The source added first holds the name. The second gets a symbol of its own that the name
        // does not lead to, so FindDataSource with the ID is the way to it.
        symbol *held = Table("[B]");
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(held->dataSourceId, firstId);
        symbol *twin = manager->FindDataSource(secondId);
        ASSERT_NE(twin, nullptr);
        EXPECT_NE(twin, held);
        EXPECT_EQ(twin->dataSourceId, secondId);

        const ExperimentUID gone = firstGoesFirst ? firstId : secondId;
        const ExperimentUID stays = firstGoesFirst ? secondId : firstId;
        ASSERT_TRUE(mRepository->RemoveDataSource(gone, false));
        // When the holder goes, the twin has to move into the table under the name; when the twin
        // goes, the holder must be left alone. Either way the name and the ID then lead to one and
        // the same symbol.
        ASSERT_NE(Table("[B]"), nullptr) << firstGoesFirst;
        EXPECT_EQ(Table("[B]")->dataSourceId, stays) << firstGoesFirst;
        EXPECT_EQ(manager->FindDataSource(stays), Table("[B]"));
        ASSERT_TRUE(mRepository->RemoveDataSource(stays, false));
        EXPECT_EQ(Table("[B]"), nullptr);
        // Neither ID may stay mapped. A leftover entry would keep a symbol for a source that no
        // longer exists.
        EXPECT_EQ(manager->GetMappedSymbol(firstId), nullptr);
        EXPECT_EQ(manager->GetMappedSymbol(secondId), nullptr);
    }
    // Deleting with recovery in both orders and undoing both: both symbols come back.
    ZUserEnteredDataMeasurement *first = Column(QStringLiteral("C"));
    ZUserEnteredDataMeasurement *second = Column(QStringLiteral("C"));
    symbol *one = Table("[C]");
    symbol *two = manager->FindDataSource(second->GetDataSourceID());
    ASSERT_TRUE(mRepository->RemoveDataSource(second->GetDataSourceID(), true));
    ASSERT_TRUE(mRepository->RemoveDataSource(first->GetDataSourceID(), true));
    // Both are held as deleted at once under one name, so recovery has to tell them apart by ID. A
    // match by name could hand the first source the second one's symbol.
    EXPECT_EQ(manager->NumDeletedSymbols(), 2);
    ASSERT_TRUE(mRepository->RecoverDataSource(first->GetDataSourceID()));
    ASSERT_TRUE(mRepository->RecoverDataSource(second->GetDataSourceID()));
    EXPECT_EQ(manager->FindDataSource(first->GetDataSourceID()), one);
    EXPECT_EQ(manager->FindDataSource(second->GetDataSourceID()), two);
    // The first source held the name before the deletions and was recovered first, so it holds it
    // again; the second is once more reached by ID.
    EXPECT_EQ(Table("[C]"), one);
}

// A renamed source is followed in every expression; renaming to another source's name and back
// keeps both sources' symbols and texts.
TEST_F(ZCalcDataSourceManagerTest, RenamesAreFollowed) {
    ZUserEnteredDataMeasurement *a = Column(QStringLiteral("A"));
    Column(QStringLiteral("D"));
    ASSERT_EQ(Assign(-1, "y = 2*[A]"), 0);
    ASSERT_EQ(Assign(-1, "v = [D] - 1"), 1);
    // Entering the lines has marked them as modified. The list is emptied so that what it holds
    // afterwards comes from the rename alone.
    sheet->modified.clear();
    a->SetLongName(QStringLiteral("B"));
    EXPECT_EQ(Text(0), QStringLiteral("y=2*[B (metres)]"));
    EXPECT_EQ(Table("[A]"), nullptr);
    ASSERT_NE(Table("[B]"), nullptr);
    EXPECT_EQ(Table("[B]")->dataSourceId, a->GetDataSourceID());
    EXPECT_EQ(sheet->modified, (std::vector<int>{0}));
    EXPECT_EQ(Validity(0), 0);

    // Onto the other source's name: the renamed one is reached by id; D's expression is untouched.
    a->SetLongName(QStringLiteral("D"));
    EXPECT_EQ(Text(1), QStringLiteral("v=[D (metres)]-1"));
    // With both sources now called D, the table's entry stays with the one that had the name
    // first, and the renamed column keeps a separate symbol under its own ID.
    EXPECT_NE(manager->FindDataSource(a->GetDataSourceID()), Table("[D]"));
    EXPECT_EQ(manager->FindDataSource(a->GetDataSourceID())->dataSourceId, a->GetDataSourceID());
    a->SetLongName(QStringLiteral("A"));
    EXPECT_EQ(Text(0), QStringLiteral("y=2*[A (metres)]"));
    EXPECT_EQ(Text(1), QStringLiteral("v=[D (metres)]-1"));
    EXPECT_EQ(Table("[A]")->dataSourceId, a->GetDataSourceID());
    // Renaming away from the shared name must not take the other source's entry along: [D] still
    // exists and belongs to the other column.
    EXPECT_NE(Table("[D]"), nullptr);
    EXPECT_NE(Table("[D]")->dataSourceId, a->GetDataSourceID());
    // A short name changes no symbol.
    a->SetShortName(QStringLiteral("short"));
    // Symbols are named after the long name, so [A] is still found.
    EXPECT_NE(Table("[A]"), nullptr);
}

// A calculation renamed from A to B moves its line's symbol too; with B an undefined name of the
// scope, a memento remembers the lines that used B, and the rename back restores them.
TEST_F(ZCalcDataSourceManagerTest, CalculationRenameAndBackThroughTheMemento) {
    Column(QStringLiteral("M"));
    ASSERT_EQ(Assign(-1, "p = 2*[M]"), 0);
    ASSERT_EQ(Assign(-1, "q = p + 1"), 1);
    ASSERT_EQ(Assign(-1, "r = s*3"), 2); // s is undefined here
    ZData::IDataSource *source = mRepository->GetDataSource(c->GetScopedExpression(0)->GetDataSourceID());
    ASSERT_NE(source, nullptr);
    source->SetLongName(QStringLiteral("s"));
    EXPECT_EQ(c->NumScopedSymbolMementos(), 1);
    EXPECT_EQ(Text(0), QStringLiteral("s=2*[M (metres)]"));
    EXPECT_EQ(Text(1), QStringLiteral("q=s+1"));
    EXPECT_EQ(Validity(2), 0) << "r now reads the renamed calculation";
    source->SetLongName(QStringLiteral("p"));
    EXPECT_EQ(c->NumScopedSymbolMementos(), 0);
    EXPECT_EQ(Text(0), QStringLiteral("p=2*[M (metres)]"));
    EXPECT_EQ(Text(1), QStringLiteral("q=p+1"));
    EXPECT_EQ(Text(2), QStringLiteral("r=s*3"));
    EXPECT_EQ(Validity(2), 1);
}

// Single values: a new value reaches the symbol and every container in the order 0, 1, 2; an
// imaginary value is stored as NaN.
TEST_F(ZCalcDataSourceManagerTest, SingleValueChangesReachEveryContainer) {
    const ZDataToken g = mRepository->AddExperimentalConstant(QStringLiteral("g"), ZDataValue(2.0), true);
    ZCalcContainerManager *containers = sheet->parser.GetContainerManager();
    std::vector<int> told;
    // Gives a container one line that reads [g], so that the new value concerns it. The assertion
    // inside returns from the lambda alone and does not end the test.
    auto listen = [&](ZCalcScopeContainer *container) {
        int newIndex = -1;
        ZCalcExpression *expression = sheet->Take("[g]*2");
        ASSERT_EQ(container->AssignExpression(-1, expression, nullptr, false, ZData::NullDataSourceID, nullptr,
                                              newIndex),
                  0);
    };
    ZCalcScopeContainer *smoothed = containers->CreateCalculationContainer(ScopeType::SmoothedMeasurements, false);
    ZCalcScopeContainer *constants = containers->GetCalculationContainer(ScopeType::Constants);
    // All three containers get a reader before any listener is attached, so these assignments add
    // nothing to the recorded list.
    for (ZCalcScopeContainer *container : {constants, c, smoothed})
        listen(container);
    // Notes the scope type of each container that announces a change, in the order in which the
    // announcements arrive.
    struct Recorder : ZEventHandlerHost {
        std::vector<int> *told;
        void On(ICalculationScopeContainer *container) { told->push_back(container->GetScopeType()); }
    } recorder;
    recorder.told = &told;
    for (ZCalcScopeContainer *container : {constants, c, smoothed})
        container->ScopeChangedEvent.AddDelegate(
            ZOneArgDelegate<Recorder, Recorder, ICalculationScopeContainer *>(&recorder, &Recorder::On));
    auto *single = dynamic_cast<ZData::ISingleValueDataSource *>(mRepository->GetDataSource(g.GetDataSourceID()));
    ASSERT_NE(single, nullptr);
    single->SetDataValue(ZDataValue(5.0));
    EXPECT_EQ(manager->FindMeasurement("[g]")->value, 5.0);
    EXPECT_EQ(told, (std::vector<int>{0, 1, 2}));
    // The expression is "[g]*2", so 5 gives 10. The value is already up to date when SetDataValue
    // returns.
    EXPECT_EQ(c->GetScopedExpression(0)->GetExpressionValue(), 10.0);
    // The repository keeps no imaginary constant; the source announces one as a calculation would.
    ZData::ZSingleValueChangedEventArgs imaginary(ZDataValue(5.0), ZDataValue::Sqrt(ZDataValue(-4.0)));
    // Confirms that the square root of -4 really is held as imaginary; otherwise the NaN check
    // below would test nothing.
    ASSERT_TRUE(imaginary.GetNewValue().IsImaginary());
    // The event is raised by hand on the source, so the manager gets the new value from the
    // arguments while the source itself keeps 5.
    single->DataValueChangedEvent.Raise(*single, imaginary);
    EXPECT_TRUE(std::isnan(manager->FindMeasurement("[g]")->value));
    // The recorder is a local and dies with this test, but the containers live until TearDown.
    // Their delegates to it must go first.
    for (ZCalcScopeContainer *container : {constants, c, smoothed})
        container->ScopeChangedEvent.RemoveAllDelegates();
}

// Bad input: events for sources nobody mirrors or that are gone change nothing and add nothing.
TEST_F(ZCalcDataSourceManagerTest, UnknownAndRemovedSourcesChangeNothing) {
    ZUserEnteredDataMeasurement *a = Column(QStringLiteral("A"));
    ASSERT_EQ(Assign(-1, "y = 2*[A]"), 0);
    const int mapped = manager->NumMappedSymbols();
    const ExperimentUID unknown = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    // The handler is called directly, once with the unknown ID as the old source and once as the
    // new one, so each side of a replacement is missing in turn. Neither call may add a symbol or
    // alter the line.
    ZData::ZDataSourceReplacedEventArgs replaced(unknown, a->GetDataSourceID(), false);
    manager->OnDataSourceReplaced(*mRepository, replaced);
    ZData::ZDataSourceReplacedEventArgs back(a->GetDataSourceID(), unknown, false);
    manager->OnDataSourceReplaced(*mRepository, back);
    EXPECT_EQ(manager->NumMappedSymbols(), mapped);
    EXPECT_EQ(Text(0), QStringLiteral("y=2*[A (metres)]"));
    EXPECT_EQ(manager->FindDataSource(unknown), nullptr);
    EXPECT_EQ(manager->FindDataSource(ZData::NullDataSourceID), nullptr);
    EXPECT_EQ(manager->FindMeasurement(nullptr), nullptr);
    // Lowering a count that does not exist gives false. Raising one for an unknown source leaves
    // no record behind, so the search after it gives -1.
    EXPECT_FALSE(manager->DecrementDataSetNameChangeMonitor(unknown, unknown));
    manager->IncrementDataSetNameChangeMonitor(unknown, unknown);
    EXPECT_EQ(manager->FindDataSetNameChangeMonitor(unknown, unknown), -1);
    ZDataValue value(3.0);
    // A conversion fails for an unknown source, and also for a column in metres asked for in
    // seconds. On failure the value passed in keeps its 3, so a caller must look at the result and
    // not at the value.
    EXPECT_FALSE(manager->UnitConvertDataSourceValue(unknown, ZData::UnitType::cm, value));
    EXPECT_EQ(value.GetNumber(), 3.0);
    EXPECT_FALSE(manager->UnitConvertDataSourceValue(a->GetDataSourceID(), ZData::UnitType::Seconds, value));
    EXPECT_EQ(value.GetNumber(), 3.0);
    // A removed source's own events reach nobody: its symbol is gone from the table and it stays so.
    ASSERT_TRUE(mRepository->RemoveDataSource(a->GetDataSourceID(), true));
    const int deleted = manager->NumDeletedSymbols();
    // The column was removed with recovery, so the object still exists and can be passed to the
    // handler. The event must not bring its symbol back or count it as deleted twice.
    manager->HandleNameChanged(a, QStringLiteral("A"));
    EXPECT_EQ(manager->NumDeletedSymbols(), deleted);
    EXPECT_EQ(Table("[A]"), nullptr);
    ASSERT_TRUE(mRepository->RecoverDataSource(a->GetDataSourceID()));
    EXPECT_NE(Table("[A]"), nullptr);
}

// Holding back a calculated source's dependants: one suspension at a time, dependants that ask
// are marked, and the end evaluates exactly those.
TEST_F(ZCalcDataSourceManagerTest, SuspensionEvaluatesExactlyTheMarked) {
    ASSERT_EQ(Assign(-1, "k = 1"), 0);
    ASSERT_EQ(Assign(-1, "x = 2*k"), 1);
    ASSERT_EQ(Assign(-1, "u = [x] + 1"), 2);
    ASSERT_EQ(Assign(-1, "v = [x] + 2"), 3);
    std::vector<int> evaluated;
    // Collects the index of each line that announces a new immediate value. It is attached after
    // the lines are entered, so their first evaluation is not in the list.
    struct Recorder : ZEventHandlerHost {
        std::vector<int> *evaluated;
        ZCalcScopeContainer *c;
        void On(ZCalculationSupport::ICalculationExpression &expression,
                ZCalculationSupport::ZImmediateCalculationValueChangedEventArgs &) {
            // Filled in by the call and not used; the index is what counts here.
            ScopeType::Enum scope;
            evaluated->push_back(static_cast<ZCalcScopedExpression &>(expression).GetExpressionIndex(scope));
        }
    } recorder;
    recorder.evaluated = &evaluated;
    recorder.c = c;
    for (int i = 0; i < 4; ++i)
        c->GetScopedExpression(i)->ImmediateValueChangedEvent.AddDelegate(
            ZTwoArgDelegate<Recorder, Recorder, ZCalculationSupport::ICalculationExpression &,
                            ZCalculationSupport::ZImmediateCalculationValueChangedEventArgs &>(&recorder, &Recorder::On));
    const ExperimentUID x = c->GetScopedExpression(1)->GetDataSourceID();
    const ExperimentUID u = c->GetScopedExpression(2)->GetDataSourceID();
    const ExperimentUID unknown = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();

    EXPECT_FALSE(c->BeginSuspendingDependentExpressionEvaluation(unknown));
    EXPECT_FALSE(c->IsSuspendingDependentExpressionEvaluation(u, true)) << "nothing is suspended yet";
    // One suspension can be open at a time, even for the same source: the second begin is refused
    // and leaves the first in force.
    ASSERT_TRUE(c->BeginSuspendingDependentExpressionEvaluation(x));
    EXPECT_FALSE(c->BeginSuspendingDependentExpressionEvaluation(x)) << "a second begin";
    // The question has an effect: asked with true while x is suspended, it marks u for evaluation
    // at the end. The same question before the begin marked nothing, and an unknown ID is not a
    // dependant and gets false.
    EXPECT_TRUE(c->IsSuspendingDependentExpressionEvaluation(u, true));
    EXPECT_FALSE(c->IsSuspendingDependentExpressionEvaluation(unknown, true));
    // Marks are held back while suspended.
    sheet->modified.clear();
    c->AddToDirtyList(3, true);
    EXPECT_TRUE(sheet->modified.empty());
    // An end has to name the suspended source. The refused call leaves the suspension open, so the
    // matching one after it still succeeds.
    EXPECT_FALSE(c->EndSuspendingDependentExpressionEvaluation(u)) << "an end for another source";
    EXPECT_TRUE(c->EndSuspendingDependentExpressionEvaluation(x));
    EXPECT_EQ(evaluated, (std::vector<int>{2}));
    // The suspension is already closed, so a second end gives false.
    EXPECT_FALSE(c->EndSuspendingDependentExpressionEvaluation(x));
    // A constant nobody's expression depends on cannot be suspended.
    EXPECT_FALSE(c->BeginSuspendingDependentExpressionEvaluation(c->GetScopedExpression(0)->GetDataSourceID()));
    c->NotifyDirtyListeners();
    EXPECT_EQ(sheet->modified, (std::vector<int>{3}));
}

// A source replaced by another in the repository: every line that read it reads the new one.
TEST_F(ZCalcDataSourceManagerTest, ReplacedSourcesAreSwitched) {
    ZUserEnteredDataMeasurement *a = Column(QStringLiteral("A"));
    ZUserEnteredDataMeasurement *b = Column(QStringLiteral("B"));
    ASSERT_EQ(Assign(-1, "y = 2*[A]"), 0);
    ASSERT_EQ(Assign(-1, "z = 3"), 1);
    sheet->modified.clear();
    // Kept from before the replacement so that the old symbol can still be named in the switch at
    // the end of the test.
    symbol *oldSymbol = manager->GetMappedSymbol(a->GetDataSourceID());
    mRepository->ReplaceDataSource(a->GetDataSourceID(), b->GetDataSourceID(), false);
    // The replacing source takes the old one's name, and y reads it under that name.
    symbol *newSymbol = manager->GetMappedSymbol(b->GetDataSourceID());
    ASSERT_NE(newSymbol, nullptr);
    EXPECT_EQ(b->GetLongName(), QStringLiteral("A"));
    EXPECT_EQ(Text(0), QStringLiteral("y=2*[A (metres)]"));
    QList<ZExpressionDataDependencyInfo> inputs;
    c->GetScopedExpression(0)->GetExpressionDataDependencies(inputs);
    ASSERT_EQ(inputs.size(), 1);
    EXPECT_EQ(inputs.first().dataSource, b->GetDataSourceID());
    EXPECT_EQ(sheet->modified, (std::vector<int>{0}));
    EXPECT_EQ(Validity(0), 0);
    EXPECT_FALSE(c->SwitchDataSymbol(oldSymbol, newSymbol)) << "no line reads the old symbol any more";
    EXPECT_TRUE(c->SwitchDataSymbol(newSymbol, newSymbol)) << "a line reads it, though nothing changes";
}

// An import repository that answers for one source id and counts the questions.
struct RecordingImport : IImportRepository {
    // The one source ID this repository answers for. It also serves as the data set ID it gives
    // out, which spares the test a second ID.
    ExperimentUID known;
    // Counts calls to the three lookups that the test uses: unit, run name and data group. The
    // other methods decline without counting.
    int asked = 0;
    bool GetDataSourceType(const ExperimentUID &, ZData::DataSourceType::Enum &) override { return false; }
    bool GetUnitType(const ExperimentUID &id, const QString &, ZData::UnitType::Enum &unit) override {
        ++asked;
        // Written even when the answer is false, so a caller that ignored the result would take
        // over a unit for a source this repository does not know.
        unit = ZData::UnitType::km;
        return id == known;
    }
    bool GetDataSetForRunName(const ExperimentUID &id, const QString &, ExperimentUID &set) override {
        ++asked;
        set = known;
        return id == known;
    }
    bool GetDataGroupAndNumber(const ExperimentUID &id, const ExperimentUID &, ZData::DataParameter::DataGroup::Enum &group,
                               unsigned int &number) override {
        ++asked;
        group = ZData::DataParameter::DataGroup::Enum(7);
        number = 3;
        return id == known;
    }
    bool GetDataSetForDataGroup(const ExperimentUID &, ZData::DataParameter::DataGroup::Enum, unsigned int,
                                ExperimentUID &) override {
        return false;
    }
    bool GetNumDataSets(const ExperimentUID &, qint32 &, bool &) override { return false; }
    bool GetFunctionAliases(QList<ZCalcFunctionAlias> &) override { return false; }
    bool GetDelayComputation(const ExperimentUID &) override { return false; }
};

// Runs, units and data groups by name; the import repositories are asked only for sources the
// repository does not have. A data set's monitor lives while some expression reads the run.
TEST_F(ZCalcDataSourceManagerTest, LookUpsAndMonitors) {
    ZUserEnteredDataMeasurement *a = Column(QStringLiteral("A"));
    symbol *s = Table("[A]");
    QList<ZData::IDataInfo *> sets;
    // The column was created with a single run, so the list has one entry, and its ID is what the
    // name "Run 1" must lead to.
    a->GetDataSetList(sets, ZData::DataSetFilter::Enum(13));
    ASSERT_EQ(sets.size(), 1);
    const ExperimentUID run = sets.first()->GetDataSetID();

    RecordingImport import;
    import.known = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    QVector<IImportRepository *> imports{&import};
    // The helper is given the address of a local vector, and the setting outlives this test unless
    // it is undone. Until it is set back to null below, nothing here may leave the test early, so
    // the checks in between are EXPECT and not ASSERT.
    ZCalcExpressionHelper::SetImportRepositories(&imports);
    EXPECT_EQ(manager->FindMeasurementRunID(s, "Run 1"), run);
    // A miss gives a marker and not an error: the null set ID for a run, -1 as the unit for a unit
    // name.
    EXPECT_EQ(manager->FindMeasurementRunID(s, "Run 9"), ZData::NullSetID);
    EXPECT_EQ(manager->FindMeasurementUnitID(s, "centimetres"), ZData::UnitType::cm);
    EXPECT_EQ(manager->FindMeasurementUnitID(s, "parsec"), ZData::UnitType::Enum(-1));
    EXPECT_EQ(manager->FindMeasurementDefaultUnitID(s), ZData::UnitType::m);
    ZData::DataParameter::DataGroup::Enum group{};
    unsigned int number = 0;
    EXPECT_TRUE(manager->GetDataSetGroupNumberFromID(true, a->GetDataSourceID(), run, group, number));
    EXPECT_EQ(group, sets.first()->GetDataGroup());
    EXPECT_EQ(number, sets.first()->GetDataGroupNumber());
    // The column is the repository's own but the run ID is not one of its runs. The lookup fails
    // without turning to the import repository, which would have been able to answer for that ID.
    EXPECT_FALSE(manager->GetDataSetGroupNumberFromID(true, a->GetDataSourceID(), import.known, group, number));
    EXPECT_EQ(import.asked, 0) << "the repository's own source answers alone";

    // A bare symbol that is in no table. The lookups need just its source ID, which the repository
    // does not know, so they go on to the import repository.
    symbol foreign{};
    foreign.dataSourceId = import.known;
    EXPECT_EQ(manager->FindMeasurementRunID(&foreign, "Run 1"), import.known);
    EXPECT_EQ(manager->FindMeasurementUnitID(&foreign, "km"), ZData::UnitType::km);
    EXPECT_TRUE(manager->GetDataSetGroupNumberFromID(true, import.known, import.known, group, number));
    EXPECT_EQ(number, 3u);
    // With false as the first argument the import repositories are left out, so this lookup fails
    // and is not counted. The run, the unit and the first group lookup make the three questions
    // checked next.
    EXPECT_FALSE(manager->GetDataSetGroupNumberFromID(false, import.known, import.known, group, number));
    EXPECT_EQ(import.asked, 3);
    ZCalcExpressionHelper::SetImportRepositories(nullptr);

    // Twice up, twice down; the first record of the list like any other.
    manager->IncrementDataSetNameChangeMonitor(a->GetDataSourceID(), run);
    manager->IncrementDataSetNameChangeMonitor(a->GetDataSourceID(), run);
    EXPECT_EQ(manager->FindDataSetNameChangeMonitor(a->GetDataSourceID(), run), 0);
    EXPECT_EQ(manager->GetDataSetNameChangeMonitorCount(0), 2);
    EXPECT_EQ(sets.first()->NameChanged.GetDelegateCount(), 1);
    // False while a reader is left, true when the count reaches zero and the record goes. The
    // delegate has to stay through the first call and be gone after the second.
    EXPECT_FALSE(manager->DecrementDataSetNameChangeMonitor(a->GetDataSourceID(), run));
    EXPECT_EQ(sets.first()->NameChanged.GetDelegateCount(), 1);
    EXPECT_TRUE(manager->DecrementDataSetNameChangeMonitor(a->GetDataSourceID(), run));
    EXPECT_EQ(manager->FindDataSetNameChangeMonitor(a->GetDataSourceID(), run), -1);
    EXPECT_EQ(sets.first()->NameChanged.GetDelegateCount(), 0);

    // An expression naming the run watches it; renaming the run marks that line alone.
    ASSERT_EQ(Assign(-1, "y = 2*[A, Run 1]"), 0);
    ASSERT_EQ(Assign(-1, "z = 3*[A]"), 1);
    EXPECT_EQ(manager->FindDataSetNameChangeMonitor(a->GetDataSourceID(), run), 0);
    sheet->modified.clear();
    sets.first()->SetName(QStringLiteral("Calibration"));
    EXPECT_EQ(sheet->modified, (std::vector<int>{0}));
    // The line was the last reader of the run, so removing it has to lower the count to zero and
    // drop the record.
    ASSERT_TRUE(c->RemoveExpression(0, false, nullptr));
    EXPECT_EQ(manager->FindDataSetNameChangeMonitor(a->GetDataSourceID(), run), -1);
}

// The diagnostic report's lines.
TEST_F(ZCalcDataSourceManagerTest, ReportListsMappedAndDeletedSymbols) {
    ZUserEnteredDataMeasurement *a = Column(QStringLiteral("A"));
    Column(QStringLiteral("B"));
    // Removed with recovery, so A appears in the report's second part. A final deletion would not
    // leave it there as a deleted symbol.
    ASSERT_TRUE(mRepository->RemoveDataSource(a->GetDataSourceID(), true));
    MessageCapture capture;
    manager->ReportSymbols(true);
    const QStringList lines = capture.Texts();
    // The repository's own sources are mirrored too; the lines are in identifier order.
    const int mapped = manager->NumMappedSymbols();
    // One heading, a line for each mapped symbol, a second heading and one deleted symbol. With 5
    // mapped symbols that is 8 lines: symbols at 1 to 5, the second heading at 6 and [A] at 7.
    ASSERT_EQ(lines.size(), mapped + 3);
    EXPECT_EQ(lines.first(), QStringLiteral("# Mapped symbols found = %1").arg(mapped));
    const QRegularExpression mappedB(
        QStringLiteral(R"(^\d+: \[B\] \( stype = 10, ftype = 0, value = 0 \) ID = \{[0-9a-f-]{36}\}$)"));
    // Searched by pattern, because the order follows the identifiers and B's place among the lines
    // is not known beforehand.
    EXPECT_EQ(lines.filter(mappedB).size(), 1);
    EXPECT_EQ(lines[mapped + 1], QStringLiteral("# Deleted symbols found = 1"));
    EXPECT_EQ(lines[mapped + 2], QStringLiteral("0: [A] ( stype = 10, ftype = 0, value = 0 ) ID = ")
                                     + a->GetDataSourceID().ToString());
    // Running numbers count the lines written; a line whose name the table gives to no one, or to
    // another source, is starred.
    for (int k = 1; k <= mapped; ++k)
        EXPECT_TRUE(lines[k].startsWith(QString::number(k - 1) + QLatin1Char(':'))
                    || lines[k].startsWith(QLatin1Char('*') + QString::number(k - 1) + QLatin1Char(':')))
            << lines[k].toStdString();
}

// A unit catalogue with temperature, length, time and a kilo prefix, for the conversion check.
class ConversionUnits : public FakeUnitCatalogue {
public:
    // A value in a unit is the base value times Scale plus Offset. The freezing point, 273.15 K,
    // gives 273.15 - 273.15 = 0 for C and 273.15 * 1.8 - 459.67 = 32 for F. Converting to the base
    // unit, as the test does, runs this backwards.
    ConversionUnits() {
        mDocument.setContent(QStringLiteral(
            "<Units>"
            "<UnitGroup ID=\"1\" Default=\"Seconds\"><Unit ID=\"0\" Tag=\"Seconds\" Scale=\"1\" Offset=\"0\"/>"
            "<Unit ID=\"3\" Tag=\"Minutes\" Scale=\"0.016666666666666666\" Offset=\"0\"/></UnitGroup>"
            "<UnitGroup ID=\"5\" Default=\"m\"><Unit ID=\"0\" Tag=\"m\" Scale=\"1\" Offset=\"0\"/>"
            "<Unit ID=\"3\" Tag=\"in\" Scale=\"39.37007874015748\" Offset=\"0\"/>"
            "<Unit ID=\"6\" Tag=\"km\" Scale=\"0.001\" Offset=\"0\"/></UnitGroup>"
            "<UnitGroup ID=\"20\" Default=\"K\"><Unit ID=\"0\" Tag=\"K\" Scale=\"1\" Offset=\"0\"/>"
            "<Unit ID=\"1\" Tag=\"C\" Scale=\"1\" Offset=\"-273.15\"/>"
            "<Unit ID=\"2\" Tag=\"F\" Scale=\"1.8\" Offset=\"-459.67\"/></UnitGroup>"
            "</Units>"));
        // Comes after the document is filled. In this constructor's body the override of
        // GetUnitsSection below is already in effect, so a request for the section gets this
        // catalogue and not the base class's.
        ZUnitManager::Initialize();
    }
    QDomElement GetUnitsSection() const override { return mDocument.documentElement(); }

private:
    QDomDocument mDocument;
};

// Converts each input again with scipy and compares it with the result from the test. The allowed
// difference grows with the size of the value but does not drop below 1e-12, which keeps results
// near zero from failing on rounding. A mismatch ends the script with an assertion error;
// otherwise it prints how many rows it read.
const char *const kScipy = R"(
import json, sys
from scipy import constants as k
from scipy.constants import convert_temperature
d = json.load(open(sys.argv[1]))
want = {
  'C': lambda v: convert_temperature(v, 'Celsius', 'Kelvin'),
  'F': lambda v: convert_temperature(v, 'Fahrenheit', 'Kelvin'),
  'in': lambda v: v * k.inch,
  'min': lambda v: v * k.minute,
  'km': lambda v: v * k.kilo,
}
bad = []
for row in d:
    w = want[row['unit']](row['in'])
    if abs(w - row['out']) > 1e-12 * max(1.0, abs(w)):
        bad.append((row, w))
assert not bad, bad[:5]
print(len(d))
)";

// Single values converted out of their source's base unit through the unit converter and the unit
// manager, against scipy.constants.
class ZCalcUnitConversionOutside : public StartedRepositoryTest {
protected:
    ConversionUnits mUnits; // before the repository starts
};

// Makes one column for each unit, converts 200 values out of it, and passes inputs and results to
// the script as JSON.
TEST_F(ZCalcUnitConversionOutside, ConvertedValuesMatchScipy) {
    ZCalcDataSourceManager manager(nullptr);
    // The unit text is the key under which the script finds its own conversion, so a new case here
    // needs an entry there as well.
    struct Case {
        const char *unit;
        ZData::UnitType::Enum from, to;
    };
    // The temperature units are given as numbers that match the catalogue above: 5121 is 20 * 256
    // + 1, group 20 and unit 1 (C), and in the same way 5120 is K and 5122 is F.
    const Case cases[] = {{"C", ZData::UnitType::Enum(5121), ZData::UnitType::Enum(5120)},
                          {"F", ZData::UnitType::Enum(5122), ZData::UnitType::Enum(5120)},
                          {"in", ZData::UnitType::in, ZData::UnitType::m},
                          {"min", ZData::UnitType::Minutes, ZData::UnitType::Seconds},
                          {"km", ZData::UnitType::km, ZData::UnitType::m}};
    // The fixed seed gives the same inputs on each run, so a mismatch can be repeated. The range
    // includes negative values, where a wrong sign on an offset would show as well.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> values(-500.0, 5000.0);
    QJsonArray rows;
    for (const Case &each : cases) {
        const ExperimentUID id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
        auto *column = new ZUserEnteredDataMeasurement(id, ZData::DataType::Automatic,
                                                       ZData::IndependentVariableType::Enum(2), false);
        // The conversion starts from the source's base unit, so the column itself carries the unit
        // to convert from. The check below makes sure that it was accepted as given.
        column->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, each.from, true, false);
        mRepository->_AddDataSource(column);
        ASSERT_EQ(column->GetBaseUnit(), each.from) << each.unit;
        for (int k = 0; k < 200; ++k) {
            const double in = values(random);
            // The conversion overwrites its argument, so the input is kept in its own variable for
            // the script.
            ZDataValue value(in);
            ASSERT_TRUE(manager.UnitConvertDataSourceValue(id, each.to, value)) << each.unit;
            rows.append(QJsonObject{{"unit", each.unit}, {"in", in}, {"out", value.GetNumber()}});
        }
    }
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(QJsonDocument(rows).toJson(QJsonDocument::Compact));
    // Python opens the file by name while it is still open here, so buffered text has to be
    // written out first. The file is deleted when the variable goes out of scope, after the script
    // has ended.
    file.flush();
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromLatin1(kScipy), &out, {file.fileName()})) << out.constData();
    // Five units with 200 values each make 1000 rows. Comparing the printed count shows that the
    // script checked all of them and did not pass on an empty or shortened file.
    EXPECT_EQ(out.trimmed().toInt(), rows.size());
}

} // namespace
