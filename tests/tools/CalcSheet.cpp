// Shows a calculation sheet over a real repository with the measurements A, B and t (metres, one
// run), A also named A in the sheet, each [A], [B], [t] as the repository's mirrored symbol:
//   CalcSheet "a = 5" "y = 2*[A]" "a = A" "move 0 2" "insert 1 b = 3" "remove 1" "empty 0"
//   CalcSheet "a = 1" "b = a + 1" "c = b + a" "a = 2"
//   CalcSheet "y = 2*[A]" "rename [A] B"
//   CalcSheet "y = derivative(3, [A], [t]) + [B]"
//   CalcSheet "a = 3" "b = a*2" --save calc.xml && CalcSheet --open calc.xml
// Each step is a text entered on a new line, or on the line that defines its name (or "at N TEXT"
// on line N), a move of line FROM to TO, an insertion, a removal, an empty line, or a new long
// name for a mirrored source. Each scope-changed event prints its lines; after each step every
// line is printed: index, text, validity, result type (and value for a single value), and its data
// source's type and name, then the hidden sources of its series functions. "--save FILE" writes the
// repository and the sheet as a document holds them after the last step; "--open FILE" reads such
// a file in place of the measurements and prints the restored lines.
#include "calculator/expressions/ZCalcDataSourceManager.h"
#include "calculator/expressions/ZCalcInternalExpression.h"
#include "calculator/expressions/ZCalcScopedExpression.h"
#include "calculator/language/ParserFixture.h"
#include "calculator/language/ZCalcNodeHelper.h"
#include "calculator/language/ZCalcValidator.h"

#include "base/core/ZExperimentUIDManager.h"
#include "base/events/ZEventHandlerHost.h"
#include "base/events/ZOneArgDelegate.h"
#include "base/module/ZModuleInstance.h"
#include "data/core/ZDataRepository.h"
#include "data/measurements/ZUserEnteredDataMeasurement.h"
#include "support/FakeUnitCatalogue.h"

#include <QCoreApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <string>

namespace {

ZCalcExpression *Take(ParserSetup &setup, const std::string &text) {
    setup.Parse(text.c_str());
    ZCalcExpression *staged = setup.parser.GetStagedExpression();
    auto *expression = new ZCalcExpression(staged->GetConfiguration(),
                                           ZCalcNodeHelper::RecCloneCalcNode(staged->GetRoot()), staged->GetResultInfo());
    ZCalcValidator validator;
    expression->ValidateExpression(validator, nullptr, true);
    return expression;
}

struct EventPrinter : ZEventHandlerHost {
    void OnScopeChanged(ZCalcParserLib::ICalculationScopeContainer *scope) {
        std::printf("  scope changed: lines");
        for (int k = 0; k < scope->NumModifiedExpressions(); ++k)
            std::printf(" %d", scope->GetModifiedExpressionIndex(k));
        std::printf("\n");
    }
};

void Print(ZCalcScopeContainer *sheet) {
    for (int i = 0; i < sheet->NumExpressions(); ++i) {
        ZCalcScopedExpression *line = sheet->GetScopedExpression(i);
        const ZData::IDataSource *source = ZData::Repository()->GetDataSource(line->GetDataSourceID());
        const bool single = ZCalcParserLib::IsSingleValueData(line->GetExpressionResultType());
        const std::string value = single ? " = " + QString::number(line->GetExpressionValue()).toStdString() : "";
        std::printf("  %d: \"%s\" validity %d, result type %d%s, source %s\n", i,
                    line->GetExpressionString(0u).toUtf8().constData(), line->GetExpressionValidity(),
                    int(line->GetExpressionResultType()), value.c_str(),
                    source != nullptr ? QStringLiteral("%1 \"%2\"")
                                            .arg(int(source->GetDataSourceType()))
                                            .arg(source->GetLongName())
                                            .toUtf8()
                                            .constData()
                                      : "none");
        const ZCalcExpression *expression = line->GetExpression();
        for (int k = 0; expression != nullptr && k < expression->NumInternalExpressions(); ++k) {
            const ZData::IDataSource *hidden =
                ZData::Repository()->GetDataSource(expression->GetInternalExpression(k)->GetExpressionDataSourceID());
            std::printf("     hidden source %s\n",
                        hidden != nullptr ? QStringLiteral("%1 \"%2\" internal %3 visible %4")
                                                .arg(int(hidden->GetDataSourceType()))
                                                .arg(hidden->GetLongName())
                                                .arg(hidden->IsInternal())
                                                .arg(hidden->IsVisible())
                                                .toUtf8()
                                                .constData()
                                          : "none");
        }
    }
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    QTemporaryDir staging;
    ZModuleInstance::SetExperimentStagingPath(QDir(staging.path()));
    ZModuleInstance::CreateStagingSubDirectories();
    FakeUnitCatalogue units;
    ZData::StartRepository();
    QString savePath, openPath;
    std::vector<std::string> steps;
    for (int k = 1; k < argc; ++k) {
        const std::string argument = argv[k];
        if ((argument == "--save" || argument == "--open") && k + 1 < argc)
            (argument == "--save" ? savePath : openPath) = QString::fromLocal8Bit(argv[++k]);
        else
            steps.push_back(argument);
    }
    {
        auto setup = std::make_unique<ParserSetup>();
        ZCalcScopeContainer *sheet =
            setup->parser.GetContainerManager()->GetCalculationContainer(ZCalcParserLib::ScopeType::User);
        ExperimentUID id;
        for (const char *name : {"A", "B", "t"}) {
            if (!openPath.isEmpty())
                break; // the file brings its own
            const ExperimentUID next = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
            auto *column = new ZUserEnteredDataMeasurement(next, ZData::DataType::Automatic,
                                                           ZData::IndependentVariableType::Enum(2), false);
            column->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, ZData::UnitType::m, true, false);
            ExperimentUID set;
            column->SetLongName(QString::fromLatin1(name));
            column->CreateUEDDataSet(set, QStringLiteral("Run 1"), 1);
            ZDataRepository::Instance()->_AddDataSource(column);
            if (id.IsNull())
                id = next;
        }
        EventPrinter printer;
        sheet->ScopeChangedEvent.AddDelegate(
            ZOneArgDelegate<EventPrinter, EventPrinter, ZCalcParserLib::ICalculationScopeContainer *>(
                &printer, &EventPrinter::OnScopeChanged));
        symbol *a = setup->parser.GetContainerManager()->AddSymbol("A", ZCalcParserLib::ScopeType::User);
        a->stype = ZCalcParserLib::SymbolType::SymUserEnteredData;
        a->isDataSource = true;
        a->dataSourceId = id;

        if (!openPath.isEmpty()) {
            QFile file(openPath);
            QDomDocument document;
            if (!file.open(QIODevice::ReadOnly) || !document.setContent(file.readAll())) {
                std::fprintf(stderr, "cannot read %s\n", openPath.toLocal8Bit().constData());
                return 1;
            }
            QDomElement data = document.documentElement().firstChildElement(QStringLiteral("DataRepository"));
            ZDataRepository::Instance()->Open(data);
            setup->parser.GetContainerManager()->GetDataSourceManager()->RefreshDataSourceSymbols();
            QDomElement lines = document.documentElement()
                                    .firstChildElement(QStringLiteral("CalculationManager"))
                                    .firstChildElement(QStringLiteral("Container"));
            sheet->FreeScopedResources(false);
            sheet->Open(lines);
            std::printf("opened %s\n", openPath.toLocal8Bit().constData());
            Print(sheet);
        }
        for (const std::string &step : steps) {
            int from = 0, to = 0, consumed = 0, newIndex = -1, result = 0;
            char name[256] = {};
            std::printf("%s\n", step.c_str());
            if (std::sscanf(step.c_str(), "rename %255s %n", name, &consumed) == 1 && consumed > 0) {
                const symbol *mirrored =
                    setup->parser.GetContainerManager()->GetDataSourceManager()->FindMeasurement(name);
                ZData::IDataSource *source =
                    mirrored != nullptr ? ZData::Repository()->GetDataSource(mirrored->dataSourceId) : nullptr;
                if (source != nullptr)
                    source->SetLongName(QString::fromStdString(step.substr(consumed)));
                result = source != nullptr ? 0 : 1;
            } else if (std::sscanf(step.c_str(), "move %d %d", &from, &to) == 2) {
                result = sheet->MoveExpression(from, to);
            } else if (std::sscanf(step.c_str(), "remove %d", &from) == 1) {
                result = sheet->RemoveExpression(from, false, nullptr) ? 0 : 1;
            } else if (std::sscanf(step.c_str(), "empty %d", &from) == 1) {
                result = sheet->InsertEmptyExpression(from);
            } else if (std::sscanf(step.c_str(), "insert %d %n", &from, &consumed) == 1 && consumed > 0) {
                ZCalcExpression *expression = Take(*setup, step.substr(consumed));
                result = sheet->InsertExpression(from, expression, nullptr, false, ZData::NullDataSourceID, nullptr,
                                                 newIndex);
                if (result != 0)
                    delete expression;
            } else {
                from = -1; // a new line
                std::string text = step;
                if (std::sscanf(step.c_str(), "at %d %n", &from, &consumed) == 1 && consumed > 0)
                    text = step.substr(consumed);
                ZCalcExpression *expression = Take(*setup, text);
                // A name already defined is redefined on its own line, as an editor does.
                bool definedThere = false;
                if (from < 0 && expression->GetAssignmentSymbol() != nullptr)
                    from = sheet->GetAssignmentExpressionIndex(expression->GetAssignmentSymbol(), true, definedThere);
                result = sheet->AssignExpression(from, expression, nullptr, false, ZData::NullDataSourceID, nullptr,
                                                 newIndex);
                if (result != 0)
                    delete expression;
            }
            std::printf("-> %d\n", result);
            Print(sheet);
        }
        if (!savePath.isEmpty()) {
            QDomDocument document;
            QDomElement root = document.createElement(QStringLiteral("Document"));
            document.appendChild(root);
            QDomElement data = document.createElement(QStringLiteral("DataRepository"));
            root.appendChild(data);
            ZDataRepository::Instance()->Save(data);
            QDomElement calculations = document.createElement(QStringLiteral("CalculationManager"));
            root.appendChild(calculations);
            QDomElement lines = document.createElement(QStringLiteral("Container"));
            calculations.appendChild(lines);
            sheet->Save(lines);
            QFile file(savePath);
            const QByteArray bytes = document.toByteArray(1);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
                std::fprintf(stderr, "cannot write %s\n", savePath.toLocal8Bit().constData());
                return 1;
            }
            std::printf("saved %s\n", savePath.toLocal8Bit().constData());
        }
    }
    ZData::StopRepository();
    return 0;
}
