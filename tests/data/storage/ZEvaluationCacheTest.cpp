/*
 * Checks a cache that stores no values and instead computes y from x through a bound expression.
 * Without an expression, evaluation reports NoDataConnection, and the storage calls tried here are
 * refused or find nothing.
 */
#include "data/storage/ZEvaluationCache.h"

#include "calculator/expressions/ICalculationExpression.h"
#include "data/storage/StorageTestSupport.h"

#include <QDomDocument>

using namespace ZData::DataError;

namespace {

// Squares x; fails for negative x after writing a half-done result.
class SquareExpression : public ZCalculationSupport::ICalculationExpression {
public:
    // The result is written before the sign is tested, so for -3 the cache receives 9 together
    // with the error code 5. It must discard that 9 and hand back an empty value.
    int OnEvaluate(ZDataValue x, ZDataValue &y) override {
        y = Number(x.GetNumber() * x.GetNumber());
        return x.GetNumber() >= 0 ? 0 : 5;
    }
    bool IsClassifiedAsAnEquation() override { return true; }
};

} // namespace

TEST(ZEvaluationCache, EvaluatesItsExpression) {
    SquareExpression expression;
    // The expression is a local object declared before the cache, so it outlives the cache, which
    // must not delete it.
    ZEvaluationCache cache(&expression);
    ZDataValue y = Number(1);
    ASSERT_EQ(cache.EvaluateAt(Number(3), y), NoError);
    EXPECT_EQ(y.GetNumber(), 9);
    EXPECT_EQ(cache.EvaluateAt(Number(-3), y), InvalidValue);
    EXPECT_TRUE(y.IsEmpty());

    ZEvaluationCache unbound;
    // The failed evaluation left y empty, so it is filled again to show that the unbound cache
    // clears it too.
    y = Number(1);
    EXPECT_EQ(unbound.EvaluateAt(Number(3), y), NoDataConnection);
    EXPECT_TRUE(y.IsEmpty());
    EXPECT_EQ(cache.GetDataSize(), 0u);
    ZDataValue value;
    EXPECT_EQ(cache.GetDataAtIndex(0, value), InvalidOperation);
    EXPECT_EQ(cache.AddData(Number(1)), InvalidOperation);
    EXPECT_EQ(cache.GetIndexOfData(Number(1)), IDataStorage::sNoIndex);

    std::unique_ptr<IDataStorage> copy = cache.Clone();
    // A clone does not take over the expression, so it cannot evaluate until it is bound.
    EXPECT_EQ(copy->EvaluateAt(Number(3), y), NoDataConnection);
    EXPECT_EQ(copy->GetEpsilon(), 1e-7);
}

TEST(ZEvaluationCache, SavesOnlyItsEpsilon) {
    ZEvaluationCache cache;
    cache.SetEpsilon(0.5);
    QDomDocument document;
    QDomElement element = SavedElement(document, cache);
    ZEvaluationCache opened;
    opened.Open(element);
    EXPECT_EQ(opened.GetEpsilon(), 0.5);
    QDomElement empty = document.createElement(QStringLiteral("e"));
    // The cache held 0.5 until now, so an element without an epsilon resets it to 1e-8 and does
    // not keep the old value. This differs from the 1e-7 seen in the clone of an untouched cache.
    opened.Open(empty);
    EXPECT_EQ(opened.GetEpsilon(), 1e-8);
}
