// A scope's "Container" element opened into a fresh sheet, saved, opened into another fresh sheet and
// saved again: the two saves are the same text. Inputs that once broke this come from the fuzzer's
// corpus.

#include "base/PythonRunner.h"
#include "calculator/expressions/ZCalcContainerManager.h"
#include "calculator/expressions/ZCalcScopeContainer.h"
#include "calculator/language/ZCalcFunctionInfo.h"
#include "calculator/language/ZCalcParser.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

using namespace ZCalcParserLib;

namespace {

// A parser as the calculation manager sets it up; its user scope makes no repository sources.
struct Sheet {
    Sheet() {
        parser.PrepareContainerManager();
        parser.GetContainerManager()->CreateCalculationContainer(ScopeType::Constants, false);
        user = parser.GetContainerManager()->CreateCalculationContainer(ScopeType::User, false);
        parser.SetCurrentScope(ScopeType::User);
        parser.AddStandardFunctions();
        parser.SetFunctionDisabled(FuncType::Neg, true);
    }
    QByteArray OpenAndSave(QDomElement element) {
        user->Open(element);
        QDomDocument document;
        QDomElement saved = document.createElement(QStringLiteral("Container"));
        document.appendChild(saved);
        user->Save(saved);
        return document.toByteArray(-1);
    }
    ZCalcFunctionInfo functions;
    ZCalcParser parser{functions};
    ZCalcScopeContainer *user = nullptr;
};

QByteArray OpenAndSave(const QByteArray &bytes) {
    QDomDocument document;
    if (!document.setContent(bytes))
        return QByteArray();
    auto sheet = std::make_unique<Sheet>();
    return sheet->OpenAndSave(document.documentElement());
}

QByteArray ReadCorpus(const char *name) {
    QFile file(PrismTest::SourcePath(QStringLiteral("/tests/fuzz/corpus/CalculationXml/") + QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(CalcContainerRoundTrip, SecondSaveEqualsFirst) {
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    const Case cases[] = {
        // A rejected line stored before the line it names, the rejected text holding a refused
        // character.
        {"second-save-differs", ReadCorpus("second-save-differs.xml")},
        {"second-save-differs-2", ReadCorpus("second-save-differs-2.xml")},
        // A fourth spacing number on an argument list without "ArgSep": no separator.
        {"argument-list-fourth-count", ReadCorpus("argument-list-fourth-count.xml")},
        // A negative run number read as unsigned would be written as one past INT_MAX.
        {"data-group-number-negative", ReadCorpus("data-group-number-negative.xml")},
        {"sheet", ReadCorpus("sheet.xml")},
        // A reference named "_": the lookup made it the empty name, which the first save wrote and
        // the second opening read as no name at all.
        {"decimal-comma-unknown-attributes-gap-smooth", ReadCorpus("decimal-comma-unknown-attributes-gap-smooth.xml")},
        {"lone-underscore",
         "<Container Scope=\"1\" Count=\"1\"><Expression Index=\"0\"><ASTNode Type=\"27\" Name=\"b\">"
         "<ASTNode Type=\"3\" Name=\"_\"/></ASTNode></Expression></Container>"},
        {"empty-quotes",
         "<Container Scope=\"1\" Count=\"1\"><Expression Index=\"0\"><ASTNode Type=\"27\" Name=\"b\">"
         "<ASTNode Type=\"3\" Name=\"&quot;&quot;\"/></ASTNode></Expression></Container>"},
        {"rejected", ReadCorpus("rejected.xml")},
        // The same order with a plain reader: b reads a, stored first.
        {"reader-first",
         "<Container Scope=\"1\" Count=\"2\">"
         "<Expression Index=\"1\" UsesDeg=\"FALSE\" UsesDC=\"FALSE\" UsesTM=\"FALSE\">"
         "<ASTNode Type=\"27\" WSCount=\"0,1,1\" Name=\"b\"><ASTNode Type=\"7\" WSCount=\"0,0,0\">"
         "<ASTNode Type=\"3\" WSCount=\"0,0,0\" Name=\"a\"/><ASTNode Type=\"1\" WSCount=\"0,0,0\" Value=\"2\" "
         "String=\"2\"/></ASTNode></ASTNode></Expression>"
         "<Expression Index=\"0\" UsesDeg=\"FALSE\" UsesDC=\"FALSE\" UsesTM=\"FALSE\">"
         "<ASTNode Type=\"27\" WSCount=\"0,1,1\" Name=\"a\"><ASTNode Type=\"1\" WSCount=\"0,0,0\" Value=\"3\" "
         "String=\"3\"/></ASTNode></Expression></Container>"},
        // Children that read as nothing (an unknown type) beside ones that read: a product, an
        // argument list and a model range.
        {"damaged-children",
         "<Container Scope=\"1\" Count=\"3\">"
         "<Expression Index=\"0\"><ASTNode Type=\"27\" Name=\"p\"><ASTNode Type=\"7\">"
         "<ASTNode Type=\"1\" Value=\"2\" String=\"2\"/><ASTNode Type=\"99\"/></ASTNode></ASTNode></Expression>"
         "<Expression Index=\"1\"><ASTNode Type=\"27\" Name=\"l\"><ASTNode Type=\"25\">"
         "<ASTNode Type=\"99\"/><ASTNode Type=\"1\" Value=\"2\" String=\"2\"/></ASTNode></ASTNode></Expression>"
         "<Expression Index=\"2\"><ASTNode Type=\"27\" Name=\"m\"><ASTNode Type=\"31\">"
         "<ASTNode Type=\"99\"/><ASTNode Type=\"1\" Value=\"4\" String=\"4\"/></ASTNode></ASTNode></Expression>"
         "</Container>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.isEmpty());
        const QByteArray first = OpenAndSave(c.bytes);
        ASSERT_FALSE(first.isEmpty());
        const QByteArray second = OpenAndSave(first);
        EXPECT_EQ(first.toStdString(), second.toStdString());

        // The same under an XML reader nobody here wrote.
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString a = folder.filePath(QStringLiteral("a.xml")), b = folder.filePath(QStringLiteral("b.xml"));
        QFile fa(a), fb(b);
        ASSERT_TRUE(fa.open(QIODevice::WriteOnly) && fb.open(QIODevice::WriteOnly));
        fa.write(first);
        fb.write(second);
        fa.close();
        fb.close();
        QByteArray out;
        ASSERT_TRUE(RunPython(QStringLiteral("import sys, xml.etree.ElementTree as ET\n"
                                             "a, b = (ET.canonicalize(from_file=p, strip_text=True) for p in sys.argv[1:3])\n"
                                             "print('same' if a == b else 'differ')\n"),
                              &out, {a, b}))
            << out.toStdString();
        EXPECT_EQ(out.trimmed().toStdString(), "same");
    }
}
