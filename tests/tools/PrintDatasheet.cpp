// Prints the datasheet element of a binary datasheet file, or the code it fails with.
//   PrintDatasheet [--import] file
// With --import the element is the one the raw import makes of the bytes, as sensors are built.
#include "hwresource/DataSheet.h"
#include "hwresource/DatasheetManager.h"

#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>
#include <QTextStream>

#include <cstdio>

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    const bool import = arguments.removeAll(QStringLiteral("--import")) > 0;
    if (arguments.size() != 1) {
        std::fprintf(stderr, "usage: PrintDatasheet [--import] file\n");
        return 2;
    }
    QFile file(arguments.first());
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot open %s\n", qPrintable(file.fileName()));
        return 2;
    }
    const QByteArray bytes = file.readAll();

    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Sensor"));
    document.appendChild(element);
    DataSheet datasheet;
    if (!datasheet.Load(bytes)) {
        std::printf("error 0x%08x\n", datasheet.GetLastError());
        return 1;
    }
    if (import)
        DatasheetManager::instance()->ImportRawDS(file.fileName(), bytes, element);
    else
        datasheet.Save(element);
    QTextStream(stdout) << document.toString(2);
    return 0;
}
