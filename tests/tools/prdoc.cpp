// Saves and opens experiment documents from the command line, to look at them with other tools:
//   prdoc demo x.pr    an experiment with two numbered runs and their run parameters, saved
//   prdoc open x.pr    opened; prints the header and the parts it held, or the reason it was refused
// Staging folders go to a temporary folder; the user's own are not touched.

#include "app/document/SpectrometerDocument.h"
#include "app/document/SpectrometerDocumentManager.h"
#include "app/document/SpectrometerNameSpaceFactory.h"

#include "documents/FileException.h"
#include "documents/ZAppDocumentModel.h"

#include "data/core/IRepository.h"
#include "data/core/Namespace.h"
#include "data/core/ZDataParameterManager.h"
#include "data/core/ZNumberedObjectID.h"

#include "base/core/ProgressCancelException.h"
#include "base/locale/ZLocaleSettings.h"
#include "base/locale/ZResourceManager.h"
#include "base/module/ZModuleInstance.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QTemporaryDir>

#include <cstdio>

static void Quiet(QtMsgType type, const QMessageLogContext &, const QString &text) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::fprintf(stderr, "%s\n", qPrintable(text));
}

int main(int argc, char **argv) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 3 || (arguments[1] != "demo" && arguments[1] != "open")) {
        std::fprintf(stderr, "usage: prdoc demo|open file.pr\n");
        return 2;
    }
    qInstallMessageHandler(Quiet);
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
    ZModuleInstance::SetModuleName(QStringLiteral("Prismalytica"));
    ZModuleInstance::SetResourcePath(QDir(QStringLiteral(":/Resources")));
    ZLocaleSettings::sLocaleSettingsInstance.Initialize(QStringLiteral("enu"), true);
    ZResourceManager::sInstance.LoadLanguageResources(QStringLiteral("Prismalytica"));
    SpectrometerNameSpaceFactory::CreateInstance();
    ZData::StartRepository();
    int result = 0;
    {
        SpectrometerDocumentManager manager(false, false, nullptr);
        manager.Initialize();
        const QString path = arguments[2];
        try {
            if (arguments[1] == "demo") {
                for (int i = 0; i < 2; ++i) {
                    const auto id = Namespaces::ZNumberedObjectID::Create(Namespaces::Namespace::Run);
                    std::printf("%s\n", qPrintable(Namespaces::ZNamespaceFactory::Instance()->GetDefaultName(id)));
                }
                ZDataParameterManager::Instance()->CreateRunParameterSet(ExperimentUID(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11));
                manager.SaveDocument(path);
                std::printf("saved %s\n", qPrintable(path));
            } else if (manager.OpenDocument(path)) {
                QDomDocument dom;
                QString problem;
                ZAppDocument::ParseMainFile(ZModuleInstance::GetAbsoluteStagingFilePath("main.xml"), dom, &problem);
                const QDomElement root = dom.documentElement();
                std::printf("opened %s, written by version %s\n", qPrintable(path),
                            qPrintable(manager.GetCurrentSpectrometerDocument()->GetAppVersion()));
                for (QDomElement part = root.firstChildElement(); !part.isNull(); part = part.nextSiblingElement())
                    std::printf("  %s (%d children)\n", qPrintable(part.tagName()), part.childNodes().size());
                std::printf("next run: %u\n", Namespaces::ZNumberedObjectID::GetNextObjectNumber("Run"));
            } else {
                std::printf("not opened (declined)\n");
            }
        } catch (const FileException &e) {
            std::fprintf(stderr, "prdoc: %s\n", e.what());
            result = 1;
        } catch (const ProgressCancelException &) {
            result = 1;
        }
    }
    ZData::StopRepository();
    return result;
}
