/*
 * Runs Python scripts that print one JSON object and holds the calculator to their answers. The
 * fixture starts a calculation manager over a real repository and adds columns; a test passes ids
 * or names to its script as arguments, reads the JSON back and compares. One test looks up
 * reference texts one by one. The other evaluates in two stages, where the values of a hidden
 * derivative source become an input column for the expression around it. An expression must be
 * given its input indices before it is evaluated.
 */
#include "../language/ColumnBundle.h"
#include "data/core/RepositoryTestSupport.h"

#include "base/PythonRunner.h"
#include "base/core/ZExperimentUIDManager.h"
#include "calculator/expressions/ZCalcContainerManager.h"
#include "calculator/expressions/ZCalcExpression.h"
#include "calculator/expressions/ZCalcInternalExpression.h"
#include "calculator/expressions/ZCalcManager.h"
#include "calculator/expressions/ZCalcScopeContainer.h"
#include "calculator/expressions/ZCalcScopedExpression.h"
#include "calculator/language/ZCalcParser.h"
#include "calculator/language/ZCalcSymbol.h"
#include "data/measurements/ZUserEnteredDataMeasurement.h"
#include "support/FakeUnitCatalogue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>

// The application's calculator against Python: measurement references Python writes, the names
// of hidden sources, and a series function inside a sum against numpy.

using namespace ZCalcParserLib;

namespace {

// A value that is not an array, such as a key the script did not print, gives an empty vector and
// no error, so callers check the size.
std::vector<double> Doubles(const QJsonValue &value) {
    std::vector<double> out;
    for (const QJsonValue &v : value.toArray())
        out.push_back(v.toDouble());
    return out;
}

// When Python fails, its output becomes a test failure, but the test goes on with an empty object.
// Output that is not a JSON object gives an empty object too, without a failure of its own. Each
// caller therefore asserts on the amount of data it got.
QJsonObject RunScript(const QString &script, const QStringList &arguments = {}) {
    QByteArray out;
    if (!RunPython(script, &out, arguments)) {
        ADD_FAILURE() << out.constData();
        return {};
    }
    return QJsonDocument::fromJson(out).object();
}

class ZCalcManagerOutside : public StartedRepositoryTest {
protected:
    // The repository has to exist before the manager starts on it. The parser is fetched after
    // Reset because a reset builds a new one: a pointer taken earlier would belong to the old
    // parser.
    void SetUp() override {
        StartedRepositoryTest::SetUp();
        StartCalculationManager();
        CalculationManager()->Reset();
        parser = ZCalcManager::Instance()->GetCalcParserObject();
    }
    void TearDown() override {
        StopCalculationManager();
        StartedRepositoryTest::TearDown();
    }
    // Adds a column in metres with a run called "Run 1" and returns its id. When run is given, a
    // second run is made and its id written there; its name, "Run, 2", holds a comma, the
    // character that also separates the run in a reference text.
    ExperimentUID Column(const QString &name, ExperimentUID *run = nullptr) {
        const ExperimentUID id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
        auto *column = new ZUserEnteredDataMeasurement(id, ZData::DataType::Automatic,
                                                       ZData::IndependentVariableType::Enum(2), false);
        column->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, ZData::UnitType::m, true, false);
        column->SetLongName(name);
        ExperimentUID set;
        column->CreateUEDDataSet(set, QStringLiteral("Run 1"), 1);
        if (run != nullptr)
            column->CreateUEDDataSet(*run, QStringLiteral("Run, 2"), 2);
        mRepository->_AddDataSource(column);
        return id;
    }
    ZCalcExpression *Line(int i) const {
        return parser->GetCalculationScopeContainer(ScopeType::User)->GetScopedExpression(i)->GetExpression();
    }

    // As a member it is built before SetUp runs and destroyed after TearDown, so the catalogue is
    // there as long as the manager is.
    FakeUnitCatalogue mUnits;
    ZCalcParser *parser = nullptr;
};

// The script writes 1052 texts: 11 that resolve, one plain text whose run makes it fail, 40 built
// on unknown identifiers, and 1000 from a generator, 250 of each of its four kinds. The seed fixes
// the generator's choices but not the unknown identifiers, which come from uuid4.
TEST_F(ZCalcManagerOutside, ReferenceTextsPythonWritesResolveAsTheyShould) {
    ExperimentUID run;
    const ExperimentUID speed = Column(QStringLiteral("Speed"), &run);
    const ExperimentUID accel = Column(QStringLiteral("Accel"));
    symbol *speedSymbol = parser->GetContainerManager()->FindDataSource(speed);
    const int standard = parser->GetContainerManager()->FindMeasurementDefaultUnitID(speedSymbol);
    // The id goes into the script's texts as digits, so a negative one would spoil the cases that
    // ask for centimetres by number.
    const int cm = parser->GetContainerManager()->FindMeasurementUnitID(speedSymbol, "centimetres");
    ASSERT_GE(cm, 0);
    // Each case: the text, and either "none" (no symbol, the text kept) or the source's id with
    // the unit (null: the measurement's default) and the run asked for.
    const QJsonObject cases = RunScript(QStringLiteral(R"(
import json, random, sys, uuid
speed, accel, run, cm = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
A, B, C, D = '\x1a', '\x1b', '\x1c', '\x1d'
def enc(i, tail=''):
    return '[' + A + i + tail + A + ']'
good = [
    (enc(speed), speed, None, None),
    (enc(speed, B + str(cm)), speed, cm, None),
    (enc(speed, C + 'centimetres'), speed, cm, None),
    (enc(speed, B + str(cm) + D + run), speed, cm, run),
    (enc(speed, D + run), speed, None, run),
    (enc(accel, C + 'no such unit'), accel, None, None),
    ('[Speed]', speed, None, None),
    ('[Speed (centimetres)]', speed, cm, None),
    ('[Accel (m/(s s))]', accel, None, None),
    ('[Speed (centimetres), Run 1]', speed, cm, 'first'),
    # a plain run text starts after the last comma: "Run, 2" is read as "2", which names no run
    ('[Speed (centimetres), Run, 2]', speed, cm, None),
]
cases = [{'text': t, 'id': i, 'unit': u, 'run': r} for t, i, u, r in good]
cases.append({'text': '[Speed, Run, 2]', 'id': None})
for _ in range(20):
    stranger = '{' + str(uuid.uuid4()) + '}'
    cases.append({'text': enc(stranger), 'id': None})
    cases.append({'text': enc(stranger, B + '3' + D + run), 'id': None})
rng = random.Random(20261214)
for k in range(1000):
    i = rng.choice([speed, accel])
    text = enc(i, rng.choice(['', B + str(cm), C + 'centimetres', D + run]))
    kind = k % 4
    if kind == 0:    # cut before its closing mark
        text = text[:rng.randrange(1, len(text) - 1)]
        case = {'id': None}
    elif kind == 1:  # the opening or closing mark swapped for another
        at = 1 if rng.random() < 0.5 else len(text) - 2
        text = text[:at] + rng.choice([B, C, D]) + text[at + 1:]
        case = {'id': None}
    elif kind == 2:  # the identifier shortened
        cut = rng.randrange(1, 6)
        at = rng.randrange(3, 38 - cut)
        text = text[:at] + text[at + cut:]
        case = {'id': None}
    else:            # a unit id of 30 digits: no unit, the default one
        text = enc(i, B + ''.join(rng.choice('0123456789') for _ in range(30)))
        case = {'id': i, 'unit': None, 'run': None}
    case['text'] = text
    cases.append(case)
print(json.dumps({'cases': cases}))
)"),
                                        {speed.ToString(), accel.ToString(), run.ToString(), QString::number(cm)});
    const QJsonArray list = cases[QStringLiteral("cases")].toArray();
    ASSERT_GT(list.size(), 1000);
    int failures = 0;
    for (const QJsonValue &value : list) {
        const QJsonObject c = value.toObject();
        const QByteArray text = c[QStringLiteral("text")].toString().toUtf8();
        meassymref *r = parser->LookupMeasurement(text.constData());
        // A text that names nothing still gives a reference, one without a symbol, so a null
        // pointer is a failure even for the damaged texts.
        ASSERT_NE(r, nullptr);
        bool ok;
        if (c[QStringLiteral("id")].isNull()) {
            ok = r->sym == nullptr && r->name != nullptr && text == r->name && r->unit == -1
                 && r->dataSet == ZData::NullSetID;
        } else {
            const ExperimentUID id = ExperimentUID::FromString(c[QStringLiteral("id")].toString());
            // The default looked up for Speed serves Accel too, since Column makes both with the
            // same base unit.
            const int unit = c[QStringLiteral("unit")].isNull() ? standard : c[QStringLiteral("unit")].toInt();
            const QString runText = c[QStringLiteral("run")].toString();
            // The script knows only the id of "Run, 2". For "Run 1" it writes the word "first",
            // and the id is looked up here by the run's name.
            const ExperimentUID set = c[QStringLiteral("run")].isNull() ? ZData::NullSetID
                                      : runText == QLatin1String("first")
                                          ? parser->GetContainerManager()->FindMeasurementRunID(speedSymbol, "Run 1")
                                          : ExperimentUID::FromString(runText);
            ok = r->sym == parser->GetContainerManager()->FindDataSource(id) && r->sym != nullptr && r->unit == unit
                 && r->dataSet == set && r->name == nullptr;
        }
        // Each mismatch is counted, but only the first five are printed, so one broken rule does
        // not flood the log.
        if (!ok && ++failures <= 5)
            ADD_FAILURE() << "text " << QString::fromUtf8(text).toHtmlEscaped().toStdString() << ": symbol "
                          << (r->sym ? r->sym->name : "none") << ", unit " << r->unit;
        ZCalcParser::FreeMeasurementReference(r);
    }
    EXPECT_EQ(failures, 0);
}

// The commits return their slots, 0 and 1. Only y is evaluated; z is there for its two hidden
// sources, whose names go to the script's pattern check together with the one of y.
TEST_F(ZCalcManagerOutside, DerivativePlusAMeasurementMatchesNumpy) {
    const ExperimentUID a = Column(QStringLiteral("A")), b = Column(QStringLiteral("B")), t = Column(QStringLiteral("t"));
    ASSERT_EQ(parser->SaveParsedExpressionString(QStringLiteral("y = derivative(3, [A], [t]) + [B]"), ScopeType::User,
                                                 -1, false, ExperimentUID(), nullptr),
              0);
    ASSERT_EQ(parser->SaveParsedExpressionString(QStringLiteral("z = derivative(3, [A], [t]) - smooth(5, [B])"),
                                                 ScopeType::User, -1, false, ExperimentUID(), nullptr),
              1);
    ZCalcExpression *y = Line(0);
    ASSERT_EQ(y->NumInternalExpressions(), 1);
    ZCalcInternalExpression *internal = y->GetInternalExpression(0);

    const QJsonObject ref = RunScript(QStringLiteral(R"(
import json, re, sys
import numpy as np
rng = np.random.default_rng(107)
n = 3000
t = np.cumsum(rng.uniform(0.01, 0.2, n)) + 100.0
a = np.sin(t * 0.7) * 3 + rng.normal(0, 0.05, n)
b = rng.normal(0, 2, n)
# the averaging derivative over 3 rows: mean of the later two minus mean of the earlier two,
# over half the rows' time span
w, tw = np.lib.stride_tricks.sliding_window_view(a, 3), np.lib.stride_tricks.sliding_window_view(t, 3)
d = ((w[:, 1] + w[:, 2]) / 2 - (w[:, 0] + w[:, 1]) / 2) / ((tw[:, 2] - tw[:, 0]) / 2)
names = sys.argv[1:]
print(json.dumps({'t': t.tolist(), 'a': a.tolist(), 'b': b.tolist(), 'd': d.tolist(),
                  'y': (d + b[2:]).tolist(),
                  'names': [bool(re.fullmatch(r'internal_y_derivative_[0-9a-f]+', s)) for s in names[:1]]
                           + [bool(re.fullmatch(r'internal_z_(derivative|smooth)_[0-9a-f]+', s)) for s in names[1:]]}))
)"),
                                      {internal->GetDataSourceName(), Line(1)->GetInternalExpression(0)->GetDataSourceName(),
                                       Line(1)->GetInternalExpression(1)->GetDataSourceName()});
    for (const QJsonValue &match : ref[QStringLiteral("names")].toArray())
        EXPECT_TRUE(match.toBool());
    // After a failed script these vectors are empty, and so is the list of names above, whose loop
    // then checks nothing. Asserting the 3000 rows stops the test in that case.
    const std::vector<double> tv = Doubles(ref["t"]), av = Doubles(ref["a"]), bv = Doubles(ref["b"]);
    const std::vector<double> d = Doubles(ref["d"]), expected = Doubles(ref["y"]);
    ASSERT_EQ(tv.size(), 3000u);

    // The hidden source's rows: its inputs are A and t, in that order.
    QList<ZExpressionDataDependencyInfo> inputs;
    internal->GetExpressionDataDependencies(inputs);
    ASSERT_EQ(inputs.size(), 2);
    ASSERT_EQ(inputs[0].dataSource, a);
    ASSERT_EQ(inputs[1].dataSource, t);
    // Gives each input the position of its column in the bundle built below, A at 0 and t at 1.
    // The columns must be added in the same order, or the expression would read times as values.
    for (int i = 0; i < inputs.size(); ++i)
        inputs[i].inputIndex = static_cast<unsigned>(i);
    internal->DataDependencyInputIndicesReady(inputs);
    ColumnBundle hidden;
    hidden.AddColumn(&av);
    hidden.AddColumn(&tv);
    const ExperimentUID set = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    std::vector<double> derivative;
    for (unsigned row = 0; row < tv.size(); ++row) {
        ZDataPoint2D point;
        const int status = internal->OnEvaluate(set, row, &hidden, true, point);
        // A span of 3 needs three rows: rows 0 and 1 return 1 and give no value, row 2 gives the
        // first. So 3000 rows leave 2998 values, and derivative k belongs to row k + 2.
        ASSERT_EQ(status, row < 2 ? 1 : 0) << row;
        if (status == 0)
            derivative.push_back(point.y.GetNumber());
    }
    ASSERT_EQ(derivative.size(), d.size());
    for (size_t k = 0; k < d.size(); ++k)
        ASSERT_NEAR(derivative[k], d[k], 1e-7 * (1 + std::fabs(d[k]))) << k;

    // The parent reads the hidden source as its first input and B as its second.
    y->GetExpressionDataDependencies(inputs);
    // The list still held the hidden source's two inputs; a size of 2 shows that the call replaces
    // them instead of adding to them.
    ASSERT_EQ(inputs.size(), 2);
    ASSERT_EQ(inputs[0].dataSource, internal->GetExpressionDataSourceID());
    ASSERT_EQ(inputs[1].dataSource, b);
    for (int i = 0; i < inputs.size(); ++i)
        inputs[i].inputIndex = static_cast<unsigned>(i);
    y->DataDependencyInputIndicesReady(inputs);
    // Drops the first two rows of B, as b[2:] does in the script, so that row k holds the B that
    // belongs to derivative k.
    const std::vector<double> bLater(bv.begin() + 2, bv.end());
    ColumnBundle outer;
    outer.AddColumn(&derivative);
    outer.AddColumn(&bLater);
    for (unsigned row = 0; row < derivative.size(); ++row) {
        ZDataPoint2D point;
        ASSERT_EQ(y->OnEvaluate(set, row, &outer, true, point), 0) << row;
        ASSERT_NEAR(point.y.GetNumber(), expected[row], 1e-7 * (1 + std::fabs(expected[row]))) << row;
    }
}

} // namespace
