#pragma once

#include "../language/ColumnBundle.h"
#include "../language/ParserFixture.h"

#include "calculator/language/ZCalcEvaluator.h"
#include "calculator/language/ZCalcSymbolContainer.h"

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <utility>
#include <vector>

// One evaluated row: the evaluation status (a transform's code) with the row's point.
struct SeriesRow {
    int status = 0;
    ZDataValue x;
    ZDataValue y;
};

// Parses a text over the series A and B and evaluates it row by row over columns, as a calculated
// measurement does: column t is the independent input (input 0), A input 1, B input 2. Cells listed
// in emptyA / emptyB read as empty values.
class SeriesRunner : public ParserSetup {
public:
    SeriesRunner() {
        for (const char *name : {"A", "B"}) {
            symbol *s = parser.GetContainerManager()->AddSymbol(name, ZCalcParserLib::ScopeType::User);
            s->stype = ZCalcParserLib::SymbolType::SymSensorData;
            s->value = std::numeric_limits<double>::quiet_NaN();
        }
    }

    // The staged tree with its references bound to the bundle's inputs; null when nothing parsed.
    ASTNode *Prepare(const char *text) {
        Parse(text);
        ZCalcExpression *staged = parser.GetStagedExpression();
        if (staged == nullptr || staged->GetRoot() == nullptr)
            return nullptr;
        ASTNode *root = staged->GetRoot();
        ZCalcEvaluator::Unevaluate(root);
        mInputs.clear();
        for (int k = 0; k < 2; ++k) {
            ZExpressionDataDependencyInfo info;
            info.inputIndex = k + 1;
            mInputs << info;
        }
        const ZCalcNodeArray &refs = staged->GetReferenceNodes();
        for (int i = 0; i < refs.GetNodeCount(); ++i) {
            ASTNode *ref = refs[i];
            ref->state = ZCalcParserLib::EvaluationState::MeasurementData;
            ZCalcParserLib::SetLowBits(ref->value, ref->left.sym->name[0] == 'A' ? 0u : 1u);
        }
        return root;
    }

    std::vector<SeriesRow> Run(ASTNode *root, const std::vector<double> &t, const std::vector<double> &a,
                               const std::vector<double> &b = {}, const std::set<unsigned> &emptyA = {},
                               const std::set<unsigned> &emptyB = {},
                               const ExperimentUID &set = ExperimentUID(QUuid(0x5eb1e5u, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10))) {
        std::vector<double> bColumn;
        ColumnBundle bundle;
        Fill(bundle, bColumn, t, a, b, emptyA, emptyB);
        std::vector<SeriesRow> rows;
        for (unsigned row = 0; row < bundle.GetAlignedDataSize(); ++row) {
            const ZCalcResultData r = evaluator.Evaluate(root, set, row, 0, &mInputs, &bundle);
            rows.push_back({r.status, r.independent, r.result});
        }
        return rows;
    }

    // The same over ranges of rows (first, count) in turn, rows evaluated a range at a time (asRanges)
    // or one by one; a range ends at a row whose status is neither 0 nor 1.
    std::vector<SeriesRow> RunRanges(ASTNode *root, const std::vector<double> &t, const std::vector<double> &a,
                                     const std::vector<double> &b, const std::set<unsigned> &emptyA,
                                     const std::set<unsigned> &emptyB,
                                     const std::vector<std::pair<unsigned, unsigned>> &ranges, bool asRanges,
                                     const ExperimentUID &set = ExperimentUID(QUuid(0x5eb1e5u, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10))) {
        std::vector<double> bColumn;
        ColumnBundle bundle;
        Fill(bundle, bColumn, t, a, b, emptyA, emptyB);
        std::vector<SeriesRow> rows;
        size_t total = 0;
        for (const auto &range : ranges)
            total += range.second;
        rows.reserve(total);
        std::vector<ZCalcResultData> results;
        for (const auto &[first, count] : ranges) {
            results.assign(count, ZCalcResultData());
            if (asRanges) {
                results.resize(evaluator.Evaluate(root, set, first, count, 0, &mInputs, &bundle, results.data()));
            } else {
                // A row with a status other than 0 and 1 ends its range.
                for (unsigned i = 0; i < count; ++i) {
                    results[i] = evaluator.Evaluate(root, set, first + i, 0, &mInputs, &bundle);
                    if (results[i].status != 0 && results[i].status != 1) {
                        results.resize(i + 1);
                        break;
                    }
                }
            }
            for (const ZCalcResultData &r : results)
                rows.push_back({r.status, r.independent, r.result});
        }
        return rows;
    }

    const QList<ZExpressionDataDependencyInfo> *Inputs() const { return &mInputs; }

    ZCalcEvaluator evaluator;
    bool rangeReads = true; // off: the bundle reads single rows only
    bool directReads = true; // off: range reads go through the bundle's vector form and a copy
    // Attribute bits by (input, row), carried by the cells.
    std::map<std::pair<unsigned, unsigned>, unsigned> attributes;
    // Rows whose time cell (input 0, the rows' own independent values) is empty.
    std::set<unsigned> emptyTimes;

private:
    void Fill(ColumnBundle &bundle, std::vector<double> &bColumn, const std::vector<double> &t,
              const std::vector<double> &a, const std::vector<double> &b, const std::set<unsigned> &emptyA,
              const std::set<unsigned> &emptyB) const {
        bColumn = b.empty() ? std::vector<double>(t.size(), 0.0) : b;
        bundle.SetRangeReads(rangeReads);
        bundle.SetDirectReads(directReads);
        bundle.AddColumn(&t);
        bundle.AddColumn(&a);
        bundle.AddColumn(&bColumn);
        for (unsigned row : emptyA)
            bundle.SetEmpty(1, row);
        for (unsigned row : emptyB)
            bundle.SetEmpty(2, row);
        for (unsigned row : emptyTimes)
            bundle.SetEmpty(0, row);
        for (const auto &[cell, bits] : attributes)
            bundle.SetAttributes(cell.first, cell.second, bits);
    }

    QList<ZExpressionDataDependencyInfo> mInputs;
};
