#pragma once

#include "../language/ParserFixture.h"

#include "base/events/ZEventHandlerHost.h"
#include "base/events/ZOneArgDelegate.h"
#include "base/events/ZTwoArgDelegate.h"
#include "calculator/expressions/ZCalcScopedExpression.h"
#include "calculator/language/ZCalcNodeHelper.h"
#include "calculator/language/ZCalcValidator.h"

#include <QString>
#include <QStringList>

#include <vector>

// The user scope of a parser as a sheet of numbered lines: texts become expressions ready to be
// placed, every scope-changed event's modified slots are collected, and the duplicate-assignment
// query is answered as the test says (no listener unless asked for).
class ScopeSheet : public ZEventHandlerHost, public ParserSetup {
public:
    explicit ScopeSheet(bool createsDataSources) {
        ZCalcContainerManager *manager = parser.GetContainerManager();
        if (!createsDataSources) {
            manager->FreeCalculationContainer(ZCalcParserLib::ScopeType::User);
            manager->CreateCalculationContainer(ZCalcParserLib::ScopeType::User, false);
        }
        container = manager->GetCalculationContainer(ZCalcParserLib::ScopeType::User);
        container->ScopeChangedEvent.AddDelegate(
            ZOneArgDelegate<ScopeSheet, ScopeSheet, ZCalcParserLib::ICalculationScopeContainer *>(
                this, &ScopeSheet::OnScopeChanged));
    }
    ~ScopeSheet() override { container->ScopeChangedEvent.RemoveAllDelegates(); }

    // A new expression of the text as the parser staged it, validated and prepared; the caller
    // owns it until a container takes it.
    ZCalcExpression *Take(const char *text) {
        Parse(text);
        ZCalcExpression *staged = parser.GetStagedExpression();
        auto *expression = new ZCalcExpression(
            staged->GetConfiguration(), ZCalcNodeHelper::RecCloneCalcNode(staged->GetRoot()), staged->GetResultInfo());
        ZCalcValidator validator;
        expression->ValidateExpression(validator, nullptr, true);
        return expression;
    }

    void AnswerDuplicates(bool answer) {
        mAnswer = answer;
        if (mListening)
            return;
        mListening = true;
        container->DuplicateAssignmentQueryEvent.AddDelegate(
            ZTwoArgDelegate<ScopeSheet, ScopeSheet, ZCalcParserLib::ICalculationScopeContainer *,
                            ZCalcParserLib::ZCalcDuplicateAssignmentQueryEventArgs *>(this, &ScopeSheet::OnQuery));
    }

    QStringList Texts() const {
        QStringList texts;
        for (int i = 0; i < container->NumExpressions(); ++i)
            texts << container->GetScopedExpression(i)->GetExpressionString(0u);
        return texts;
    }

    ZCalcScopeContainer *container = nullptr;
    std::vector<int> modified; // every listed slot since the test last cleared it
    int events = 0;
    int queries = 0;
    // Runs inside the duplicate query, before the answer is read.
    std::function<void()> insideQuery;

private:
    void OnScopeChanged(ZCalcParserLib::ICalculationScopeContainer *scope) {
        ++events;
        for (int k = 0; k < scope->NumModifiedExpressions(); ++k)
            modified.push_back(scope->GetModifiedExpressionIndex(k));
    }
    void OnQuery(ZCalcParserLib::ICalculationScopeContainer *, ZCalcParserLib::ZCalcDuplicateAssignmentQueryEventArgs *args) {
        ++queries;
        if (insideQuery)
            insideQuery();
        args->SetAnswer(mAnswer);
    }

    bool mAnswer = false;
    bool mListening = false;
};
