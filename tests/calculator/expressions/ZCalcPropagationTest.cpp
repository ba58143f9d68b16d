#include "ScopeSheet.h"

#include "base/PythonRunner.h"
#include "calculator/expressions/ZCalcTransactionInfo.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

using namespace ZCalcParserLib;

namespace {

// A sheet whose lines are placed as an editor does (a defined name on its own line) and whose
// re-evaluations of single values are recorded in order, by the name of the line's symbol.
class PropagationSheet : public ScopeSheet {
public:
    PropagationSheet()
        : ScopeSheet(false) {}

    int Enter(const char *text, ICalculationTransactionInfo *record = nullptr) {
        ZCalcExpression *expression = Take(text);
        int index = -1;
        bool definedThere = false;
        if (symbol *s = expression->GetAssignmentSymbol())
            index = container->GetAssignmentExpressionIndex(s, true, definedThere);
        int newIndex = -1;
        const int result = container->AssignExpression(index, expression, nullptr, false, ZData::NullDataSourceID,
                                                       record, newIndex);
        if (result != 0) {
            delete expression;
            return -1;
        }
        Listen();
        return newIndex;
    }
    double Value(const char *name) const { return SymbolValue(container->LookupSymbol(name)); }
    int Slot(const char *name) const {
        bool definedThere = false;
        return container->GetAssignmentExpressionIndex(container->LookupSymbol(name), false, definedThere);
    }
    void Clear() {
        order.clear();
        modified.clear();
        events = 0;
    }

    std::vector<std::string> order; // the symbols re-evaluated, in order

private:
    void Listen() {
        for (int i = 0; i < container->NumExpressions(); ++i) {
            ZCalcScopedExpression *slot = container->GetScopedExpression(i);
            if (mListened.count(slot) != 0)
                continue;
            mListened[slot] = true;
            slot->ImmediateValueChangedEvent.AddDelegate(
                ZTwoArgDelegate<PropagationSheet, PropagationSheet, ZCalculationSupport::ICalculationExpression &,
                                ZCalculationSupport::ZImmediateCalculationValueChangedEventArgs &>(
                    this, &PropagationSheet::OnValue));
        }
    }
    void OnValue(ZCalculationSupport::ICalculationExpression &expression,
                 ZCalculationSupport::ZImmediateCalculationValueChangedEventArgs &) {
        symbol *s = static_cast<ZCalcScopedExpression &>(expression).GetAssignedSymbol(false);
        order.push_back(s != nullptr ? s->name : "?");
    }
    std::map<ZCalcScopedExpression *, bool> mListened;
};

std::vector<int> Sorted(std::vector<int> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// A changed constant reaches each dependant once, after the inputs that changed, and one event
// lists the slots that followed.
TEST(ZCalcPropagation, DependantsFollowInOrder) {
    PropagationSheet sheet;
    ASSERT_EQ(sheet.Enter("a = 1"), 0);
    ASSERT_EQ(sheet.Enter("b = a + 1"), 1);
    ASSERT_EQ(sheet.Enter("c = b + a"), 2);
    EXPECT_EQ(sheet.Value("c"), 3.0);
    sheet.Clear();
    sheet.Enter("a = 2");
    EXPECT_EQ(sheet.Value("b"), 3.0);
    EXPECT_EQ(sheet.Value("c"), 5.0);
    EXPECT_EQ(sheet.order, (std::vector<std::string>{"b", "c"}));
    // The redefined line is told on its own; the propagation's one event lists b's and c's lines.
    ASSERT_GE(sheet.events, 1);
    EXPECT_EQ(Sorted(sheet.modified), (std::vector<int>{0, 1, 2}));

    // A name defined after its users were entered: they become valid and take its value.
    PropagationSheet later;
    later.Enter("q = p * 3");
    EXPECT_EQ(later.container->GetScopedExpression(0)->GetExpressionValidity(), 1);
    later.Enter("p = 4");
    EXPECT_EQ(later.container->GetScopedExpression(0)->GetExpressionValidity(), 0);
    EXPECT_EQ(later.Value("q"), 12.0);
}

// A definition that loses its value (it reads an undefined name, is refused as circular, or does
// not parse) takes it from every line that read it, directly or not: each line is left as its own
// text typed anew would be, and takes the value again once the name has one.
TEST(ZCalcPropagation, DependantsFollowALostValue) {
    const char *const changes[] = {"a = q", "a = b", "a = d", "a = 1+"};
    for (const char *change : changes) {
        SCOPED_TRACE(change);
        PropagationSheet sheet;
        sheet.Enter("a = 1");
        sheet.Enter("b = a + 1");
        sheet.Enter("d = b * 2");
        ZCalcTransactionInfo record(PreferredSourceBehavior::OwnEdit);
        sheet.Enter(change, &record);
        EXPECT_TRUE(record.GetDependentExpressionChanged());
        for (const char *line : {"b = a + 1", "d = b * 2"}) {
            SCOPED_TRACE(line);
            const std::string name(line, 1);
            ZCalcScopedExpression *slot = sheet.container->GetScopedExpression(sheet.Slot(name.c_str()));
            const qint32 validity = slot->GetExpressionValidity();
            const ResultType::Enum type = slot->GetExpressionResultType();
            EXPECT_FALSE(IsSingleValueData(type));
            sheet.Enter(line);
            slot = sheet.container->GetScopedExpression(sheet.Slot(name.c_str()));
            EXPECT_EQ(validity, slot->GetExpressionValidity());
            EXPECT_EQ(type, slot->GetExpressionResultType());
        }
        sheet.Enter("c = a + 1");
        sheet.Enter("a = 3");
        EXPECT_EQ(sheet.Value("b"), 4.0);
        EXPECT_EQ(sheet.Value("c"), 4.0);
        EXPECT_EQ(sheet.Value("d"), 8.0);
        EXPECT_EQ(sheet.container->GetScopedExpression(sheet.Slot("d"))->GetExpressionValidity(), 0);
    }
}

// Mutually dependent names, a name defined by itself, and an unassigned expression.
TEST(ZCalcPropagation, CyclesAndUnassignedExpressions) {
    PropagationSheet sheet;
    sheet.Enter("a = 1");
    sheet.Enter("x = y + a");
    sheet.Enter("y = x + a");
    sheet.Enter("z = z + 1");
    sheet.Enter("a * 2");
    sheet.Clear();
    ZCalcTransactionInfo record(PreferredSourceBehavior::OwnEdit);
    sheet.Enter("a = 5", &record);
    // Neither x nor y, nor the self-referring z, is re-evaluated more than once.
    std::map<std::string, int> counts;
    for (const std::string &name : sheet.order)
        ++counts[name];
    for (const auto &entry : counts)
        EXPECT_EQ(entry.second, 1) << entry.first;
    EXPECT_EQ(counts.count("z"), 0u);
    // The unassigned line followed a with its new value; its change is recorded as a dependant's.
    EXPECT_EQ(sheet.container->GetScopedExpression(4)->GetExpressionValue(), 10.0);
    EXPECT_TRUE(record.GetDependentExpressionChanged());
    EXPECT_NE(std::find(sheet.modified.begin(), sheet.modified.end(), 4), sheet.modified.end());

    // Changing a symbol nobody reads raises no propagation event beyond its own line.
    sheet.Clear();
    sheet.Enter("lonely = 3");
    sheet.Clear();
    sheet.Enter("lonely = 4");
    EXPECT_TRUE(sheet.order.empty());
    EXPECT_EQ(sheet.modified, (std::vector<int>{sheet.Slot("lonely")}));
}

// Replacing a symbol: with skipAssignmentRoot the line that assigns it keeps its left side;
// without, it is renamed too. Only the lines that read it count.
TEST(ZCalcPropagation, ReplaceSymbolWithAndWithoutTheAssignmentRoot) {
    for (bool skip : {true, false}) {
        PropagationSheet sheet;
        sheet.Enter("a = 1");
        sheet.Enter("b = a + 1");
        sheet.Enter("a*3");
        symbol *a = sheet.container->LookupSymbol("a");
        symbol *c = sheet.container->AddNewSymbol("c");
        sheet.Clear();
        EXPECT_EQ(sheet.container->ReplaceSymbol(a, c, false, skip), 2) << skip;
        const QStringList texts = sheet.Texts();
        EXPECT_EQ(texts[0], skip ? QStringLiteral("a=1") : QStringLiteral("c=1")) << skip;
        EXPECT_EQ(texts[1], QStringLiteral("b=c+1"));
        EXPECT_EQ(texts[2], QStringLiteral("c*3"));
        EXPECT_EQ(Sorted(sheet.modified), skip ? (std::vector<int>{1, 2}) : (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(sheet.events, 1);
        // b's dependency follows the replacement; c now defines line 0 only without skipping.
        EXPECT_EQ(ZCalcParserLib::DependencyList(sheet.container->LookupSymbol("b"))->sym, c);
        EXPECT_EQ(c->definition != nullptr, !skip);
        // Nothing reads the old name any more.
        EXPECT_EQ(sheet.container->ReplaceSymbol(a, c, false, skip), 0);
    }
}

const char *const kGraphlib = R"(
import json, sys, graphlib
d = json.load(open(sys.argv[1]))
defs = d['defs']                       # name -> [constant, [[coefficient, input], ...]]
changed, order, values = d['changed'], d['order'], d['values']
deps = {n: [i for _, i in terms] for n, (c, terms) in defs.items()}
# every transitive dependant of the changed name
dependants, grew = set(), True
while grew:
    grew = False
    for n, ins in deps.items():
        if n not in dependants and n != changed and any(i == changed or i in dependants for i in ins):
            dependants.add(n); grew = True
assert sorted(order) == sorted(dependants), ('once each', len(order), len(dependants))
assert len(set(order)) == len(order), 'a dependant ran twice'
# the order is one graphlib accepts: a dependant comes after every dependant it reads
sub = graphlib.TopologicalSorter({n: [i for i in deps[n] if i in dependants] for n in dependants})
sub.prepare()
position = {n: k for k, n in enumerate(order)}
for n in dependants:
    for i in deps[n]:
        if i in dependants:
            assert position[i] < position[n], (i, n)
# values: Python's eval of the definitions in graphlib's static order
env = {}
for n in graphlib.TopologicalSorter(deps).static_order():
    c, terms = defs[n]
    text = repr(c) + ''.join(' + %r*%s' % (k, i) for k, i in terms)
    env[n] = eval(text, {}, dict(env))
bad = [n for n in defs if abs(env[n] - values[n]) > 1e-12 * max(1.0, abs(env[n]))]
assert not bad, [(n, env[n], values[n]) for n in bad[:5]]
print(len(order))
)";

// Seeded random acyclic sheets of 300 single values: after one changes, each of its dependants is
// re-evaluated once, in an order Python's graphlib accepts, to the values Python computes, and one
// event lists exactly the changed lines.
TEST(ZCalcPropagationOutside, RandomSheetsMatchGraphlib) {
    for (unsigned seed : {11u, 2027u, 90210u}) {
        std::mt19937 random(seed);
        PropagationSheet sheet;
        QJsonObject defs;
        const int n = 300;
        std::vector<std::string> texts;
        for (int k = 0; k < n; ++k) {
            const std::string name = "x" + std::to_string(k);
            const double constant = double(int(random() % 2001) - 1000) / 64.0;
            QJsonArray terms;
            std::string text = name + " = " + std::to_string(constant);
            const int inputs = k == 0 ? 0 : int(random() % 4);
            for (int t = 0; t < inputs; ++t) {
                const int j = int(random() % unsigned(k));
                const double coefficient = double(int(random() % 41) - 20) / 64.0;
                text += " + " + std::to_string(coefficient) + "*x" + std::to_string(j);
                terms.append(QJsonArray{coefficient, QString::fromStdString("x" + std::to_string(j))});
            }
            defs[QString::fromStdString(name)] = QJsonArray{constant, terms};
            ASSERT_EQ(sheet.Enter(text.c_str()), k) << text;
        }
        // The head of the sheet changes most of it; a random line some of it.
        for (const int changed : {0, int(random() % 150)}) {
            const std::string name = "x" + std::to_string(changed);
            const double constant = double(int(random() % 2001) - 1000) / 32.0;
            QJsonArray terms;
            defs[QString::fromStdString(name)] = QJsonArray{constant, terms};
            sheet.Clear();
            const std::string text = name + " = " + std::to_string(constant);
            sheet.Enter(text.c_str());

            QJsonObject values;
            for (int k = 0; k < n; ++k) {
                const std::string each = "x" + std::to_string(k);
                values[QString::fromStdString(each)] = sheet.Value(each.c_str());
            }
            QJsonArray order;
            std::vector<int> expected{changed};
            for (const std::string &each : sheet.order) {
                order.append(QString::fromStdString(each));
                expected.push_back(sheet.Slot(each.c_str()));
            }
            QJsonObject input{{"defs", defs}, {"changed", QString::fromStdString(name)}, {"order", order},
                              {"values", values}};
            QTemporaryFile file;
            ASSERT_TRUE(file.open());
            file.write(QJsonDocument(input).toJson(QJsonDocument::Compact));
            file.flush();
            QByteArray out;
            ASSERT_TRUE(RunPython(QString::fromLatin1(kGraphlib), &out, {file.fileName()}))
                << "seed " << seed << " changed " << name << ": " << out.constData();
            EXPECT_EQ(out.trimmed().toInt(), int(sheet.order.size()));
            // The changed line's own event, then the propagation's single one for its dependants.
            EXPECT_LE(sheet.events, 2);
            EXPECT_EQ(Sorted(sheet.modified), Sorted(expected)) << "seed " << seed << " changed " << name;
            if (changed == 0) {
                EXPECT_GT(sheet.order.size(), 100u) << "seed " << seed;
            }
        }
    }
}

} // namespace
