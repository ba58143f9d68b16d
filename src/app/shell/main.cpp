#include "base/log/ZMessageOutput.h"
#include "base/module/ZModuleInstance.h"
#include "data/core/IRepository.h"
#include "experimentcontrol/ZExperimentControl.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QString>

#include <cstdio>

int main(int argc, char **argv) {
    const QString moduleName = QStringLiteral("Prismalytica");
    const bool logging = ZMessageOutput::initialize(moduleName);
    qDebug().noquote() << QStringLiteral("ORVEK Spectrometer Application Started ") +
                              QDateTime::currentDateTime().toString(Qt::TextDate);

    // Standard error is the log file now; tell the terminal where to look.
    const QByteArray path = ZMessageOutput::BuildLogPathName(moduleName).toLocal8Bit();
    if (logging)
        std::printf("Prismalytica is logging to %s\n", path.constData());
    else
        std::printf("Prismalytica could not open its log file %s; messages go to standard error\n",
                    path.constData());

    QCoreApplication application(argc, argv);
    ZModuleInstance::SetModuleName(moduleName);
    // The repository's timers belong to this thread; it starts after the hardware layer and stops
    // before the document manager goes.
    ZData::StartRepository();
    // Experiment control follows the repository in and leaves before the hardware layer stops.
    ZExperimentControl::Instance()->Startup();

    ZExperimentControl *experimentControl = ZExperimentControl::Instance();
    experimentControl->StopActivity();
    experimentControl->Shutdown(); // deletes it
    ZData::StopRepository();
    return 0;
}
