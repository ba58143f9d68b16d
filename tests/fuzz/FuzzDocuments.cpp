// Experiment documents from elsewhere (a damaged or hostile ".pr"): opened through the document
// manager, which must refuse them with a FileException or open them, and in both cases leave
// nothing behind but its own staging folder. The same bytes also go through the bounded
// "main.xml" reader directly.

#include "FuzzSupport.h"

#include "documents/FakeAppDocument.h"
#include "documents/FileException.h"
#include "documents/ZAppDocumentModel.h"

#include <QDomDocument>

namespace {

struct Setup {
    Setup() {
        Fuzz::Staging();
        const QString root = Fuzz::Staging().path();
        qputenv("XDG_DATA_HOME", (root + QStringLiteral("/xdg-data")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/xdg-config")).toLocal8Bit());
        ZModuleInstance::SetModuleName(QStringLiteral("FuzzDocuments"));
        mPath = root + QStringLiteral("/input.pr");
        mManager.Initialize();
        mStagingName = mManager.GetModel()->GetCurrentDocumentName();
    }
    FakeDocumentManager mManager;
    QString mPath;
    QString mStagingName;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    static Setup setup;
    const QByteArray bytes = Fuzz::Bytes(data, size);
    if (!Fuzz::WriteFile(setup.mPath, bytes))
        Fuzz::Fail("cannot write the input");
    try {
        setup.mManager.OpenDocument(setup.mPath);
    } catch (const FileException &e) {
        if (e.GetText().isEmpty())
            Fuzz::Fail("a refusal without a reason");
    }
    if (setup.mManager.IsOpening())
        Fuzz::Fail("still opening after the open");
    const QStringList left = ZAppDocumentManager::GetStagingBaseDirectory().entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    if (left != QStringList{setup.mStagingName})
        Fuzz::Fail("the staging base folder holds more than the staging folder: " + left.join(", ").toStdString());

    QDomDocument dom;
    QString problem;
    if (!ZAppDocument::ParseMainText(bytes, dom, &problem) && problem.isEmpty())
        Fuzz::Fail("main.xml refused without a reason");
    return 0;
}
