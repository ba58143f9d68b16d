// A scope's "Container" element as a document brings it: opened into a fresh parser's user scope,
// saved, opened into another fresh parser and saved again. Whatever the bytes, opening neither
// crashes nor runs away, and what one opening keeps a second opening keeps as it is: the two saves
// are the same text.

#include "FuzzSupport.h"

#include "calculator/expressions/ZCalcContainerManager.h"
#include "calculator/expressions/ZCalcScopeContainer.h"
#include "calculator/language/ZCalcFunctionInfo.h"
#include "calculator/language/ZCalcParser.h"

#include <QDomDocument>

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
    QByteArray OpenAndSave(QDomElement &element) {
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    Fuzz::Staging();
    QDomDocument document;
    QDomElement element = Fuzz::FirstElement(document, data, size);
    if (element.isNull())
        return 0;
    QByteArray first;
    {
        auto sheet = std::make_unique<Sheet>();
        first = sheet->OpenAndSave(element);
    }
    QDomDocument reread;
    if (!reread.setContent(first))
        Fuzz::Fail("a saved container that is not XML");
    QDomElement again = reread.documentElement();
    auto sheet = std::make_unique<Sheet>();
    const QByteArray second = sheet->OpenAndSave(again);
    if (second != first) {
        // Both saves with the finding, for the one who mends it.
        std::fprintf(stderr, "first save:\n%s\nsecond save:\n%s\n", first.constData(), second.constData());
        Fuzz::Fail("a second save that differs from the first");
    }
    return 0;
}
