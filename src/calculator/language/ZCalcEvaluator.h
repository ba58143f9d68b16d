#pragma once

#include "calculator/expressions/ExpressionRecords.h"
#include "calculator/language/ZCalcParserLibDefs.h"

#include "data/analysis/CurveFitParams.h"
#include "data/core/ZDataValue.h"

#include "base/core/ExperimentUID.h"

#include <QList>
#include <QVector>

#include <optional>
#include <random>

struct ASTNode;
struct symbol;
class ZCalcContainerManager;
namespace ZData { class IDataBundlenD; }

// The state of one evaluation: what the caller supplies and what the walk found. Pointers are the
// caller's and only looked at.
class ZCalcEvaluationData {
public:
    ZCalcEvaluationData() = default;
    ZCalcEvaluationData(const ZCalcEvaluationData &) = default;
    ZCalcEvaluationData &operator=(const ZCalcEvaluationData &) = default;

    // The bundle's aligned rows; 0 without a bundle.
    unsigned int GetDataSize() const;
    // The bundle input of the i-th data input; all bits set when there is none.
    unsigned int MapMeasurementIndexToInputIndex(unsigned int i) const;
    // Data input i at the record's row (the second argument is not used): 6 when i has no input,
    // 8 without a bundle, else the bundle's answer.
    int GetDataAtMeasurementIndex(unsigned int i, unsigned int unused, ZDataValue &out) const;

    qint32 status = 0;
    ZDataValue independent = ZDataValue(0.0);
    ZDataValue result = ZDataValue(0.0);
    ExperimentUID dataSet = ZData::NullSetID;
    quint32 row = 0;
    const ZDataValue *fallback = nullptr;
    const QVector<ZData::CurveFit::Params> *parameters = nullptr;
    const ZData::IDataBundlenD *bundle = nullptr;
    const QList<ZExpressionDataDependencyInfo> *inputs = nullptr;
    int depth = 0; // nesting of the walk, bounded by ZCalcParserLib::MaxTreeDepth
};

// What one evaluation gives back.
class ZCalcResultData {
public:
    ZCalcResultData() = default;
    explicit ZCalcResultData(const ZCalcEvaluationData &data)
        : status(data.status)
        , independent(data.independent)
        , result(data.result) {}

    // 0 success; 1 an empty value from the plain form; 5 no independent value in the row;
    // anything else a failed transform's code.
    qint32 status = 0;
    ZDataValue independent = ZDataValue(0.0);
    ZDataValue result = ZDataValue(0.0);
};

// Computes a syntax tree for one point. Constant subtrees cache their value in the tree, so a tree
// is evaluated by one thread at a time; the evaluator itself is not shared between threads either,
// since it owns the generator behind "random".
class ZCalcEvaluator {
public:
    explicit ZCalcEvaluator(bool usesDegrees = false);
    ~ZCalcEvaluator() = default;

    bool UsesDegrees() const { return mUsesDegrees; }
    void SetUsesDegrees(bool on) { mUsesDegrees = on; }
    // Where constants with a unit are converted; without one they stay in their base unit.
    void SetContainerManager(const ZCalcContainerManager *manager) { mContainers = manager; }
    // "random" reseeds at row 0 from the time in seconds; tests fix the seed instead.
    void SetRandomSeed(std::optional<quint32> seed) { mFixedSeed = seed; }

    ZCalcResultData Evaluate(ASTNode *root, bool unused);
    ZCalcResultData Evaluate(ASTNode *root, ZDataValue x);
    ZCalcResultData Evaluate(ASTNode *root, ZDataValue x, const QVector<ZData::CurveFit::Params> &parameters);
    // One row of a bundle; input all bits set means the independent value is row + 1.
    ZCalcResultData Evaluate(ASTNode *root, const ExperimentUID &set, unsigned int row, unsigned int input,
                             const QList<ZExpressionDataDependencyInfo> *inputs, const ZData::IDataBundlenD *bundle);
    // Rows first to first + count - 1 in order, results[i] answering row first + i as the form
    // above would, up to the first row whose status is neither 0 nor 1, which ends the range:
    // answers the rows evaluated. A series call over data columns is fed a block of rows at a time.
    unsigned int Evaluate(ASTNode *root, const ExperimentUID &set, unsigned int first, unsigned int count, unsigned int input,
                  const QList<ZExpressionDataDependencyInfo> *inputs, const ZData::IDataBundlenD *bundle,
                  ZCalcResultData *results);
    // A subtree with the caller's record, not at the top level.
    ZDataValue ResumeEvaluation(ASTNode *node, ZCalcEvaluationData &data);
    // Forgets cached values: every node in state 1 but numbers, references and infinity.
    static void Unevaluate(ASTNode *root);

    static constexpr unsigned int NoInput = 0xFFFFFFFFu;

private:
    // A value inside the row walk, unpacked so that it is returned in registers: the stored
    // record's packed layout, returned through memory at every level, stalls each load after it.
    struct Plain {
        double number;
        quint32 flags;
    };

    ZCalcResultData Run(ASTNode *root, ZCalcEvaluationData &data);
    Plain FastEvaluate(ASTNode *node, ZCalcEvaluationData &data, bool topLevel);
    ZDataValue RecEvaluate(ASTNode *node, ZCalcEvaluationData &data, bool topLevel);
    // A transform node: its transform fed this row's point, or its aligned data input.
    ZDataValue EvaluateTransformNode(ASTNode *node, ZCalcEvaluationData &data, bool topLevel);
    ZDataValue RecEvaluateFunction(ZCalcParserLib::FuncType::Enum type, ASTNode *node, ZCalcEvaluationData &data);
    ZDataValue RecEvaluateFunction(symbol *function, ASTNode *arguments, ZCalcEvaluationData &data);
    bool RecEvaluateNode(ASTNode *node, ZCalcEvaluationData &data, ZDataValue &out);
    bool RecEvaluateNodes(ASTNode *a, ASTNode *b, ZCalcEvaluationData &data, ZDataValue &outA, ZDataValue &outB);
    ZDataValue Reference(ASTNode *node, ZCalcEvaluationData &data);
    ZDataValue Random(const ZCalcEvaluationData &data);
    static int RecNumArguments(const ASTNode *node);
    static ZDataValue CalculateFactorial(const ZDataValue &argument);

    bool mUsesDegrees;
    const ZCalcContainerManager *mContainers = nullptr;
    std::optional<quint32> mFixedSeed;
    std::mt19937 mRandom;
};

namespace ZCalcParserLib {
// The 32-bit index kept in the low half of a cached value or a symbol's value.
quint32 LowBits(double value);
void SetLowBits(double &value, quint32 bits);
} // namespace ZCalcParserLib
