/*
 * Times how a user-entered column takes in number texts: typed row by row into an automatic
 * column, and converted from a decimal comma to a point when a saved column is opened. Both runs
 * build their rows, column and data set with the same small helpers, and stop the clock around
 * set-up and tear-down. A third run parses the point texts straight into a vector, so the column's
 * own cost can be told from that of reading numbers.
 */
#include "BenchStaging.h"

#include "base/core/ZExperimentUIDManager.h"
#include "base/locale/ZNumberFormatter.h"
#include "data/core/ZStringValue.h"
#include "data/measurements/ZUserEnteredDataMeasurement.h"
#include "data/storage/ZDataSet.h"

#include <benchmark/benchmark.h>

#include <QDomDocument>
#include <QStringList>

#include <memory>
#include <vector>

namespace {

// The whole part repeats after 1000 rows and the decimals, unpadded, after 97: with a point, row 5
// is "5.5" and row 1234 is "234.70". A text therefore has one or two decimals.
QStringList TypedTexts(int64_t count, const QString &point) {
    QStringList texts;
    texts.reserve(int(count));
    for (int64_t i = 0; i < count; ++i)
        texts << QString::number(i % 1000) + point + QString::number(i % 97);
    return texts;
}

std::unique_ptr<ZUserEnteredDataMeasurement> NewColumn(ZData::DataType::Enum type) {
    return std::make_unique<ZUserEnteredDataMeasurement>(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                                         type, ZData::IndependentVariableType::Enum(2), false);
}

// The id filled in by CreateUEDDataSet finds the set again in its column. Callers do not delete
// the pointer and must not use it once the column is gone.
ZDataSet *NewSet(ZUserEnteredDataMeasurement &column) {
    ExperimentUID id;
    column.CreateUEDDataSet(id, QStringLiteral("Set"));
    return column.GetDataSet(id);
}

// The user types numbers one row at a time into an automatic column that holds one 3-decimal
// value: each row is read for text and precision, never the whole column again.
void BM_TypeRowsIntoAutomaticColumn(benchmark::State &state) {
    PrepareStaging();
    const QStringList texts = TypedTexts(state.range(0), QStringLiteral("."));
    for (auto _ : state) {
        state.PauseTiming();
        auto column = NewColumn(ZData::DataType::Automatic);
        ZDataSet *set = NewSet(*column);
        // Three decimals here against at most two in the texts, so no timed row needs more
        // precision than the column already has.
        set->AppendDataValue(ZDataValue(0.0), ZStringValue(QStringLiteral("0.125")));
        state.ResumeTiming();
        for (const QString &text : texts)
            set->AppendDataValue(ZDataValue(0.0), ZStringValue(text));
        benchmark::DoNotOptimize(column->GetDataType());
        state.PauseTiming();
        // Destroyed while the clock is stopped, so freeing the rows is not counted.
        column.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// A column saved under "," opened with the decimal point ".": every row is rewritten.
void BM_OpenCommaColumnUnderPoint(benchmark::State &state) {
    PrepareStaging();
    const QStringList texts = TypedTexts(state.range(0), QStringLiteral(","));
    for (auto _ : state) {
        state.PauseTiming();
        // A document's cache file goes with the last cache over it: a fresh column every time.
        auto saved = NewColumn(ZData::DataType::Text);
        ZDataSet *set = NewSet(*saved);
        for (const QString &text : texts)
            set->AppendDataValue(ZDataValue(0.0), ZStringValue(text));
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("DataSource"));
        document.appendChild(element);
        saved->Save(element);
        // Set after Save, so these values stand whatever Save wrote under the same names.
        element.setAttribute(QStringLiteral("UserDataType2"), 3);
        element.setAttribute(QStringLiteral("UserDataEvaluatedType"), 1);
        element.setAttribute(QStringLiteral("UEDDecimalSeparator"), QStringLiteral(","));
        auto opened = std::make_unique<ZUserEnteredDataMeasurement>();
        state.ResumeTiming();
        opened->Open(element);
        benchmark::DoNotOptimize(opened->GetNumberFormatter().GetFixedPrecision());
        state.PauseTiming();
        QList<ExperimentUID> ids;
        opened->GetDataSetIDList(ids, ZData::DataSetFilter::Ordinary);
        ZStringValue last;
        // The size test comes first, so first() is not called on an empty list. With 10000 rows
        // the last text is "999,8", which must now hold a point.
        if (ids.size() != 1 || opened->GetDataSet(ids.first())->GetDataAtIndex(unsigned(state.range(0) - 1), last) !=
                                   ZData::DataError::NoError ||
            !last.GetString().contains(QLatin1Char('.')))
        {
            state.SkipWithError("the separators were not rewritten");
            break;
        }
        opened.reset();
        saved.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The reference: the same texts read with StringToNumber into a vector.
void BM_ParseTextsIntoVector(benchmark::State &state) {
    const QStringList texts = TypedTexts(state.range(0), QStringLiteral("."));
    for (auto _ : state) {
        std::vector<double> values;
        // One allocation per iteration is timed, but no regrowth.
        values.reserve(size_t(texts.size()));
        for (const QString &text : texts) {
            bool error = false;
            int decimals = 0;
            values.push_back(ZNumberFormatter::StringToNumber(text, &error, &decimals));
        }
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

// Ten times the rows should take about ten times as long; rereading the column for each row would
// push that towards a hundred.
BENCHMARK(BM_TypeRowsIntoAutomaticColumn)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenCommaColumnUnderPoint)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseTextsIntoVector)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
