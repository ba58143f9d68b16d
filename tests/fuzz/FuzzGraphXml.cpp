// A graph's element of an experiment document from elsewhere: any bytes that parse as XML are
// opened into a plot area over a started repository, whose renderers make fit items as the
// application's do, and the restored graph is saved again. Nothing may crash or grow unbounded.

#include "FuzzSupport.h"

#include "gui/graph/GraphFitClasses.h"

#include "gui/foundation/ZUndoStack.h"

#include "data/core/IRepository.h"

#include <QApplication>
#include <QDomDocument>

namespace {

struct Setup {
    Setup() {
        Fuzz::Staging();
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Graphics widgets ask the application for their style and fonts.
        mApplication = new QApplication(mArgc, mArgv);
        ZData::StartRepository();
        ZUndoStack::InitInstance(true);
    }
    int mArgc = 1;
    char mName[16] = "fuzz_GraphXml";
    char *mArgv[2] = {mName, nullptr};
    QApplication *mApplication = nullptr; // lives as long as the process
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    static Setup setup;
    QDomDocument document;
    if (!document.setContent(Fuzz::Bytes(data, size)))
        return 0;
    FitMenuOwner owner;
    auto *plotArea = new FitPlotArea(nullptr, &owner);
    plotArea->resize(400, 300);
    QDomElement root = document.documentElement();
    plotArea->RestoreAttributes(root);
    if (plotArea->GetNearSideDependentAxes().size() > ZPlotArea::MaximumRestoredAxesPerSide ||
        plotArea->GetFarSideDependentAxes().size() > ZPlotArea::MaximumRestoredAxesPerSide)
        Fuzz::Fail("more dependent axes than a document may ask for");
    if (ZRenderSet::sCountOfRenderSets >= (qint64(1) << 53))
        Fuzz::Fail("a render-set identifier beyond 2^53");
    QDomDocument again;
    QDomElement graph = again.createElement(QStringLiteral("Graph"));
    again.appendChild(graph);
    plotArea->SaveAttributes(graph);
    delete plotArea;
    return 0;
}
