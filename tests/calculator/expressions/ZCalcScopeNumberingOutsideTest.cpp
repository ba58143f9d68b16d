/*
 * Applies random placing operations to a ScopeSheet's container and replays them on a plain Python
 * list, then compares the two step by step. Each operation is logged as JSON next to the
 * container's answer, texts and modified lines. The script runs once, after the loop, so a
 * difference from the model shows up only then. Both sides start empty, so the log needs one entry
 * per step, in order, with none left out.
 */
#include "ScopeSheet.h"

#include "base/PythonRunner.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <random>

namespace {

// The numbering of a sheet's lines as a plain Python list: each operation as list.append,
// list.insert and list.pop, and the lines each operation lists as modified.
const char *const kModel = R"(
import json, sys
ops = json.load(open(sys.argv[1]))
lines, out = [], []
def run(op):
    kind, n = op['kind'], len(lines)
    if kind == 'append':              # a plain line past the end: one new line
        lines.append(op['text']); return 0, [n]
    if kind == 'new_past_end':        # a new name past the end is refused
        return 1, []
    if kind == 'assign':              # a new name over an existing line
        lines[op['i']] = op['text']; return 0, [op['i']]
    if kind == 'insert':
        i = op['i']
        if i < 0:
            lines.append(op['text']); lines.append(''); return 0, [n, n + 1]
        if i >= n:
            return 1, []
        lines.insert(i, op['text']); return 0, list(range(i, n + 1))
    if kind == 'insert_empty':
        i = op['i']
        if i < 0:
            lines.append(''); return 0, []
        if i >= n:
            return 1, []
        lines.insert(i, ''); return 0, list(range(i, n + 1))
    if kind == 'move':
        f, t = op['from'], op['to']
        if f < 0 or f >= n or t < 0 or t > n or t == f:
            return -1, []
        item = lines.pop(f)
        if t < f:
            lines.insert(t, item); return t, list(range(t, f + 1))
        lines.insert(t - 1, item); return t - 1, list(range(f, t))
    if kind == 'remove':
        i = op['i']
        if i < 0 or i >= n:
            return 0, []
        if n == 1:
            lines[0] = ''; return 1, [0]
        lines.pop(i); return 1, list(range(i, n - 1))
    if kind == 'duplicate':           # the name is defined at 'holder'
        if not op['answer']:
            return 2, []
        lines[op['holder']] = ''; lines[op['i']] = op['text']; return 0, [op['i'], op['holder']]
    raise ValueError(kind)
for op in ops:
    result, modified = run(op)
    out.append({'result': result, 'lines': list(lines), 'modified': modified})
print(json.dumps(out))
)";

// The script replays op; the other fields hold what the container did, captured before the next
// step changes the sheet.
struct Step {
    QJsonObject op;
    int result;
    QStringList lines;
    std::vector<int> modified;
};

// 2,000 seeded placing operations on a container and on the Python list: after every step the
// lines' texts, the step's answer and the lines it listed as modified agree.
TEST(ZCalcScopeNumberingOutside, PlacingMatchesAPythonList) {
    ScopeSheet sheet(false);
    ZCalcScopeContainer *c = sheet.container;
    sheet.AnswerDuplicates(false);
    std::mt19937 random(104);
    // Both bounds are inclusive and low must not exceed high.
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    // Grows on every step, whichever operation is picked, so a generated name such as v17 never
    // collides with an earlier one and raises no duplicate query by accident.
    int names = 0;
    std::vector<Step> steps;
    for (int step = 0; step < 2000; ++step) {
        const int n = c->NumExpressions();
        // Lines that define a name, for the duplicate queries.
        std::vector<int> defining;
        for (int i = 0; i < n; ++i)
            if (c->GetScopedExpression(i)->GetAssignedSymbol(false) != nullptr)
                defining.push_back(i);
        QJsonObject op;
        int result = 0, newIndex = -1;
        // Cleared before the call so that the list holds this step's lines only.
        sheet.modified.clear();
        // An empty sheet can only append, since pick(0, n - 1) would have no valid range. This
        // happens just at the start: removing the last line blanks it and keeps the count at 1.
        const int choice = n == 0 ? 0 : pick(0, 11);
        const QString name = QStringLiteral("v%1").arg(++names);
        const QByteArray assignment = (name + QStringLiteral("=%1").arg(names)).toUtf8();
        if (choice == 0) {
            const QByteArray number = QByteArray::number(names);
            op = {{"kind", "append"}, {"text", QString::fromUtf8(number)}};
            // A plain number is accepted beyond the end and lands on the first free line: with 4
            // lines, index 7 still gives newIndex 4.
            result = c->AssignExpression(n + pick(0, 3), sheet.Take(number.constData()), nullptr, false,
                                         ZData::NullDataSourceID, nullptr, newIndex);
            EXPECT_EQ(newIndex, n);
        } else if (choice == 1) {
            op = {{"kind", "new_past_end"}};
            ZCalcExpression *expression = sheet.Take(assignment.constData());
            result = c->AssignExpression(n + pick(0, 2), expression, nullptr, false, ZData::NullDataSourceID, nullptr,
                                         newIndex);
            // A refused expression stays with the caller, so it is deleted here; an accepted one
            // belongs to the container.
            if (result != 0)
                delete expression;
        } else if (choice == 2) {
            const int i = pick(0, n - 1);
            op = {{"kind", "assign"}, {"i", i}, {"text", QString::fromUtf8(assignment)}};
            result = c->AssignExpression(i, sheet.Take(assignment.constData()), nullptr, false,
                                         ZData::NullDataSourceID, nullptr, newIndex);
        } else if (choice == 3) {
            // The range takes in both special ends. With 3 lines, -1 appends the text and a blank
            // line, modifying 3 and 4; index 1 shifts the rest and modifies 1 to 3; index 3 is
            // refused with 1.
            const int i = pick(-1, n);
            op = {{"kind", "insert"}, {"i", i}, {"text", QString::fromUtf8(assignment)}};
            ZCalcExpression *expression = sheet.Take(assignment.constData());
            result = c->InsertExpression(i, expression, nullptr, false, ZData::NullDataSourceID, nullptr, newIndex);
            if (result != 0)
                delete expression;
        } else if (choice == 4) {
            // Here -1 adds a single blank line and lists nothing as modified, unlike the insertion
            // of a text.
            const int i = pick(-1, n);
            op = {{"kind", "insert_empty"}, {"i", i}};
            result = c->InsertEmptyExpression(i);
        } else if (choice == 5) {
            // A target equal to the count is legal and means the end. Moving down, the target
            // shifts once the line is taken out: with 4 lines, 1 to 3 answers 2 and modifies 1 and
            // 2, while 3 to 1 answers 1 and modifies 1 to 3.
            const int from = pick(-1, n), to = pick(-1, n + 1);
            op = {{"kind", "move"}, {"from", from}, {"to", to}};
            result = c->MoveExpression(from, to);
        } else if (choice <= 9 || defining.empty()) {
            // Removal is picked about as often as lines are added, so the sheet keeps coming
            // down to its last line.
            const int i = pick(-1, n);
            op = {{"kind", "remove"}, {"i", i}};
            result = c->RemoveExpression(i, true, nullptr) ? 1 : 0;
        } else {
            // An existing name entered on another line, the query answered both ways.
            const int holder = defining[pick(0, static_cast<int>(defining.size()) - 1)];
            // On a clash with the holder the next line is used, wrapping round: holder 2 of 3
            // lines gives 0.
            int i = pick(0, n - 1);
            if (i == holder)
                i = (i + 1) % n;
            if (i == holder) { // a single line: nothing to move it to
                // The container is not called. This operation is logged because the model answers
                // it with 1 and changes nothing, which matches the result set by hand and the
                // cleared list.
                op = {{"kind", "new_past_end"}};
                result = 1;
            } else {
                const bool answer = pick(0, 1) == 1;
                sheet.AnswerDuplicates(answer);
                symbol *s = c->GetScopedExpression(holder)->GetAssignedSymbol(false);
                // The name is copied into the text before the call, because a move blanks the
                // holder's line.
                const QByteArray text = QByteArray(s->name) + "=" + QByteArray::number(names);
                op = {{"kind", "duplicate"}, {"i", i}, {"holder", holder}, {"answer", answer},
                      {"text", QString::fromUtf8(text)}};
                ZCalcExpression *expression = sheet.Take(text.constData());
                // The assignment must ask exactly once, whichever way the query is answered.
                const int queries = sheet.queries;
                result = c->AssignExpression(i, expression, nullptr, false, ZData::NullDataSourceID, nullptr,
                                             newIndex);
                EXPECT_EQ(sheet.queries, queries + 1);
                if (result != 0)
                    delete expression;
            }
        }
        steps.push_back({op, result, sheet.Texts(), sheet.modified});
    }

    QJsonArray ops;
    for (const Step &step : steps)
        ops.append(step.op);
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(QJsonDocument(ops).toJson(QJsonDocument::Compact));
    // Python opens the file by name in another process, so buffered data has to be written out
    // first.
    file.flush();
    QByteArray out;
    ASSERT_TRUE(RunPython(QString::fromUtf8(kModel), &out, {file.fileName()})) << out.constData();
    const QJsonArray expected = QJsonDocument::fromJson(out).array();
    // Output that is not valid JSON parses to an empty array and stops here; the check also keeps
    // steps[k] in range below.
    ASSERT_EQ(expected.size(), static_cast<int>(steps.size()));
    for (int k = 0; k < expected.size(); ++k) {
        const QJsonObject want = expected[k].toObject();
        const Step &got = steps[k];
        QStringList lines;
        for (const QJsonValue &line : want["lines"].toArray())
            lines << line.toString();
        std::vector<int> modified;
        for (const QJsonValue &index : want["modified"].toArray())
            modified.push_back(index.toInt());
        const std::string what = QJsonDocument(got.op).toJson(QJsonDocument::Compact).toStdString();
        // Stops at the first difference, since later steps build on the lines this one left.
        ASSERT_EQ(got.result, want["result"].toInt()) << "step " << k << " " << what;
        ASSERT_EQ(got.lines, lines) << "step " << k << " " << what;
        ASSERT_EQ(got.modified, modified) << "step " << k << " " << what;
    }
    // The run reached the last line more than once and moved a definition both ways.
    int singleLine = 0, moved = 0, refused = 0;
    for (const Step &step : steps) {
        singleLine += step.lines.size() == 1;
        moved += step.op["kind"] == "duplicate" && step.result == 0;
        refused += step.op["kind"] == "duplicate" && step.result == 2;
    }
    // Agreement would prove little if the rare cases hardly occurred, so the run must have reached
    // each of them often enough.
    EXPECT_GT(singleLine, 5);
    EXPECT_GT(moved, 20);
    EXPECT_GT(refused, 20);
}

} // namespace
