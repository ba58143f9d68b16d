#include "CalcDocumentFixture.h"

#include "data/measurements/IDataSource.h"

#include <gtest/gtest.h>

using namespace ZCalcParserLib;

namespace {

// The sandbox through the manager: a copy of the user's lines edited apart, then applied or
// dropped.
class SandboxTest : public CalcDocumentTest {
protected:
    ZCalcScopeContainer *Sandbox() const { return manager->GetSandboxContainer(); }
    QStringList Texts(ZCalcScopeContainer *container) const {
        QStringList texts;
        for (int i = 0; i < container->NumExpressions(); ++i)
            texts << container->GetScopedExpression(i)->GetExpressionString(0u);
        return texts;
    }
    // Enters text on sandbox line i (-1: a new last line), as the user edits it there.
    void Edit(int i, const char *text) {
        ASSERT_GE(Parser()->SaveParsedExpressionString(QString::fromUtf8(text), ScopeType::Sandbox, i, false,
                                                       ExperimentUID(), nullptr),
                  0)
            << text;
    }
    bool Apply() {
        QMap<int, ExperimentUID> sources;
        return manager->ApplySandboxModifications({}, sources);
    }
    QByteArray SavedUser() {
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("Container"));
        document.appendChild(element);
        User()->Save(element);
        return document.toByteArray();
    }
    void Sheet() {
        ASSERT_EQ(Commit(QStringLiteral("a = 1")), 0);
        ASSERT_EQ(Commit(QStringLiteral("b = a + 1")), 1);
    }
};

TEST_F(SandboxTest, CopyKeepsTheLinesAndTheirOrigins) {
    // An empty scope copies nothing.
    ASSERT_TRUE(manager->EditContainerExpressionsViaSandboxScope(ScopeType::User, true, true));
    EXPECT_EQ(Sandbox()->NumExpressions(), 0);
    EXPECT_EQ(Parser()->GetCurrentScope(), ScopeType::Sandbox);
    ASSERT_TRUE(manager->CancelSandboxModifications());
    EXPECT_EQ(Parser()->GetCurrentScope(), ScopeType::User);

    Sheet();
    User()->InsertEmptyExpression(User()->NumExpressions());
    User()->InsertEmptyExpression(User()->NumExpressions());
    ASSERT_TRUE(manager->EditContainerExpressionsViaSandboxScope(ScopeType::User, true, true));
    EXPECT_EQ(Texts(Sandbox()), (QStringList{QStringLiteral("a = 1"), QStringLiteral("b = a + 1"), QString()}));
    EXPECT_EQ(Sandbox()->GetScopedExpression(0)->GetOriginIndex(), 0);
    EXPECT_EQ(Sandbox()->GetScopedExpression(1)->GetOriginIndex(), 1);
    // The copy has symbols of its own: the user's a is not the sandbox's.
    EXPECT_NE(Sandbox()->GetScopedExpression(0)->GetAssignedSymbol(false),
              User()->GetScopedExpression(0)->GetAssignedSymbol(false));
    ASSERT_TRUE(manager->CancelSandboxModifications());
}

TEST_F(SandboxTest, CancelLeavesTheSourceAsSaved) {
    Sheet();
    const QByteArray before = SavedUser();
    ASSERT_TRUE(manager->EditContainerExpressionsViaSandboxScope(ScopeType::User, true, true));
    Edit(0, "a = 5");
    Sandbox()->RemoveExpression(1, false, nullptr);
    Edit(-1, "z = 9");
    ASSERT_TRUE(manager->CancelSandboxModifications());
    EXPECT_EQ(SavedUser(), before);
    EXPECT_EQ(manager->GetSandboxContainer(), nullptr);
    EXPECT_FALSE(manager->CancelSandboxModifications());
    EXPECT_FALSE(Apply());
}

// Deleting, editing and leaving lines alone, applied: only the changed lines change.
TEST_F(SandboxTest, ApplyWritesBackDeletionsAndEdits) {
    Sheet();
    ASSERT_EQ(Commit(QStringLiteral("c = 7")), 2);
    ZCalcScopedExpression *untouched = User()->GetScopedExpression(2);
    ZCalcExpression *untouchedExpression = untouched->GetExpression();
    ASSERT_TRUE(manager->EditContainerExpressionsViaSandboxScope(ScopeType::User, true, true));
    Sandbox()->RemoveExpression(1, false, nullptr); // b
    Edit(0, "a = 2");
    ASSERT_TRUE(Apply());
    EXPECT_EQ(Parser()->GetCurrentScope(), ScopeType::User);
    EXPECT_EQ(manager->GetSandboxContainer(), nullptr);
    EXPECT_EQ(Texts(User()), (QStringList{QStringLiteral("a = 2"), QStringLiteral("c = 7"), QString()}));
    EXPECT_EQ(User()->GetScopedExpression(0)->GetExpressionValue(), 2.0);
    // The line nobody edited is the same object with the same expression.
    EXPECT_EQ(User()->GetScopedExpression(1), untouched);
    EXPECT_EQ(untouched->GetExpression(), untouchedExpression);
}

// Renamed with the same right-hand side: the expression stays, its data source takes the name.
TEST_F(SandboxTest, RenameWithTheSameRightHandSideRenamesTheSource) {
    Sheet();
    ZCalcScopedExpression *a = User()->GetScopedExpression(0);
    ZCalcExpression *expression = a->GetExpression();
    const ExperimentUID id = a->GetDataSourceID();
    ASSERT_FALSE(id.IsNull());
    ASSERT_TRUE(manager->EditContainerExpressionsViaSandboxScope(ScopeType::User, true, true));
    Edit(0, "c = 1");
    Edit(1, "b = c + 1");
    ASSERT_TRUE(Apply());
    EXPECT_EQ(a->GetExpression(), expression);
    EXPECT_EQ(a->GetDataSourceID(), id);
    ZData::IDataSource *source = mRepository->GetDataSource(id);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->GetLongName(), QStringLiteral("c"));
    EXPECT_EQ(Texts(User()).mid(0, 2), (QStringList{QStringLiteral("c = 1"), QStringLiteral("b = c + 1")}));
    EXPECT_EQ(User()->GetScopedExpression(1)->GetExpressionValue(), 2.0);
}

// Into an empty scope: each line at its own index, one empty line at the end, and every added
// line keeps its own entry in the returned sources.
TEST_F(SandboxTest, ApplyIntoAnEmptyScope) {
    ASSERT_TRUE(manager->EditContainerExpressionsViaSandboxScope(ScopeType::User, true, true));
    Edit(-1, "x = 4");
    Edit(-1, "y = x*2");
    Edit(-1, "w = y - 1");
    QMap<int, ExperimentUID> sources;
    ASSERT_TRUE(manager->ApplySandboxModifications({}, sources));
    EXPECT_EQ(Texts(User()),
              (QStringList{QStringLiteral("x = 4"), QStringLiteral("y = x*2"), QStringLiteral("w = y - 1"), QString()}));
    EXPECT_EQ(User()->GetScopedExpression(2)->GetExpressionValue(), 7.0);
    ASSERT_EQ(sources.size(), 3);
    QList<ExperimentUID> ids = sources.values();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(ids.contains(User()->GetScopedExpression(i)->GetDataSourceID())) << i;

    // Added next to copied lines, two new ones keep two entries as well.
    ASSERT_TRUE(manager->EditContainerExpressionsViaSandboxScope(ScopeType::User, true, true));
    Edit(-1, "u = 1");
    Edit(-1, "v = 2");
    sources.clear();
    ASSERT_TRUE(manager->ApplySandboxModifications({}, sources));
    EXPECT_EQ(sources.size(), 2);
    const QStringList texts = Texts(User());
    EXPECT_TRUE(texts.contains(QStringLiteral("u = 1")) && texts.contains(QStringLiteral("v = 2"))) << texts.join('|').toStdString();
    EXPECT_EQ(texts.mid(0, 3), (QStringList{QStringLiteral("x = 4"), QStringLiteral("y = x*2"), QStringLiteral("w = y - 1")}));
}

} // namespace
