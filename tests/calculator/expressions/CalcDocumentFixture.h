/*
 * Starts a repository and, on top of it, the calculator for each test, then offers helpers that
 * add columns, enter expressions in the user scope and carry both through an XML document. Most
 * helpers reach the calculator through one manager pointer filled in during setup, so they work
 * only between SetUp and the calculator's stop. A round trip can be checked by comparing the slot
 * descriptions taken before saving and after opening.
 */
#pragma once

#include "../language/TreeDump.h"
#include "data/core/RepositoryTestSupport.h"

#include "base/core/ZExperimentUIDManager.h"
#include "calculator/expressions/ZCalcContainerManager.h"
#include "calculator/expressions/ZCalcExpression.h"
#include "calculator/expressions/ZCalcManager.h"
#include "calculator/expressions/ZCalcScopeContainer.h"
#include "calculator/expressions/ZCalcScopedExpression.h"
#include "calculator/language/ZCalcParser.h"
#include "data/measurements/ZUserEnteredDataMeasurement.h"
#include "support/FakeUnitCatalogue.h"

#include <QDomDocument>
#include <QStringList>

// The application's calculator over a real repository, and the experiment document's two parts
// that hold calculations: the repository's sources and the calculation manager's element.
class CalcDocumentTest : public StartedRepositoryTest {
protected:
    // The repository has to be running before the calculator starts over it. A null manager ends
    // the setup at the assertion, before Reset would dereference it.
    void SetUp() override {
        StartedRepositoryTest::SetUp();
        ZCalcParserLib::StartCalculationManager();
        manager = ZCalcManager::Instance();
        ASSERT_NE(manager, nullptr);
        manager->Reset();
    }
    // Reverse order of SetUp: the calculator goes first, while the repository it reads still
    // exists.
    void TearDown() override {
        ZCalcParserLib::StopCalculationManager();
        StartedRepositoryTest::TearDown();
    }

    ZCalcParser *Parser() const { return manager->GetCalcParserObject(); }
    ZCalcScopeContainer *Container(ZCalcParserLib::ScopeType::Enum scope) const {
        return Parser()->GetContainerManager()->GetCalculationContainer(scope);
    }
    ZCalcScopeContainer *User() const { return Container(ZCalcParserLib::ScopeType::User); }
    // A user-entered column in metres with one run.
    ExperimentUID Column(const QString &name, const QString &run = QStringLiteral("Run 1"), unsigned number = 1) {
        // The id is the caller's only handle on the column; tests look the measurement up in the
        // repository again by it, and the fixture never deletes the object itself.
        const ExperimentUID id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
        auto *column = new ZUserEnteredDataMeasurement(id, ZData::DataType::Automatic,
                                                       ZData::IndependentVariableType::Enum(2), false);
        column->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, ZData::UnitType::m, true, false);
        column->SetLongName(name);
        ExperimentUID set;
        column->CreateUEDDataSet(set, run, number);
        mRepository->_AddDataSource(column);
        return id;
    }
    // Returns 0 when the text was entered. With the default index, the first text committed to an
    // empty user scope is found in slot 0.
    int Commit(const QString &text, int index = -1) {
        return Parser()->SaveParsedExpressionString(text, ZCalcParserLib::ScopeType::User, index, false,
                                                    ExperimentUID(), nullptr);
    }

    // The document's two parts, as the document writes them.
    QDomDocument SaveDocument() {
        QDomDocument document;
        QDomElement root = document.createElement(QStringLiteral("Document"));
        document.appendChild(root);
        QDomElement data = document.createElement(QStringLiteral("DataRepository"));
        root.appendChild(data);
        // Copies of a QDomElement share one node, so what Save adds here appears in the document
        // although the element was appended before.
        mRepository->Save(data);
        QDomElement calculations = document.createElement(QStringLiteral("CalculationManager"));
        root.appendChild(calculations);
        manager->Save(calculations);
        return document;
    }
    // Gives a null element when the document has no such child. Otherwise the result shares its
    // node with the document, so editing it edits the document.
    static QDomElement Calculations(const QDomDocument &document) {
        return document.documentElement().firstChildElement(QStringLiteral("CalculationManager"));
    }
    // As a document opens: both reset, the repository read, then the calculations.
    void OpenDocument(const QDomDocument &document) {
        mRepository->Reset();
        manager->Reset();
        QDomElement data = document.documentElement().firstChildElement(QStringLiteral("DataRepository"));
        // Sources come before calculations because expressions name repository columns, such as
        // [A].
        mRepository->Open(data);
        QDomElement calculations = Calculations(document);
        manager->Open(calculations);
    }

    // Slot by slot: text, validity, data source and the tree.
    QStringList Describe(ZCalcScopeContainer *container) const {
        // One line per slot, empty ones included, so the list index equals the slot index: a slot
        // 2 without an expression gives "2: no expression".
        QStringList lines;
        for (int i = 0; i < container->NumExpressions(); ++i) {
            ZCalcScopedExpression *slot = container->GetScopedExpression(i);
            if (slot->GetExpression() == nullptr) {
                lines << QStringLiteral("%1: no expression").arg(i);
                continue;
            }
            lines << QStringLiteral("%1: \"%2\" validity %3 source %4 tree %5")
                         .arg(i)
                         .arg(slot->GetExpressionString(0u))
                         .arg(slot->GetExpressionValidity())
                         .arg(slot->GetDataSourceID().ToString())
                         .arg(QString::fromStdString(DumpTree(slot->GetRootNode())));
        }
        return lines;
    }

    // Built with the fixture object, hence before SetUp starts the repository, and destroyed only
    // after TearDown.
    FakeUnitCatalogue mUnits;
    // Not owned. A test that stops the calculator itself sets this back to null, after which
    // Parser, Commit and the document helpers can't be called.
    ZCalcManager *manager = nullptr;
};
