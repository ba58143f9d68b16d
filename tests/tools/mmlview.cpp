// Shows how the MathML engine reads, lays out and writes one formula:
//   mmlview '<mfrac><mi>a</mi><mi>b</mi></mfrac>' out.png
// writes the painted formula to out.png and prints the tree (one debug line per node) and the
// MathML text the engine writes back.
#include "gui/foundation/mathml/MmlDocument.h"
#include "gui/foundation/mathml/MmlDump.h"
#include "gui/foundation/mathml/MmlNode.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdio>

int main(int argc, char **argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Kept to the end of the process: tearing it down leaves the offscreen screen unreachable,
    // which the leak checker of the sanitizer build would report.
    static QGuiApplication *app = new QGuiApplication(argc, argv);
    Q_UNUSED(app);
    if (argc != 3) {
        std::fprintf(stderr, "usage: mmlview MATHML OUT.png\n");
        return 2;
    }
    MmlDocument document;
    QString message;
    int line = 0;
    int column = 0;
    if (!document.setContent(QString::fromLocal8Bit(argv[1]), &message, &line, &column)) {
        std::fprintf(stderr, "%s (line %d, column %d)\n", qPrintable(message), line, column);
        return 1;
    }
    if (!document.rootNode()) {
        std::fprintf(stderr, "no formula\n");
        return 1;
    }
    const QRect rect = document.rootNode()->myRect();
    const int margin = 10;
    QImage image(qBound(1, rect.width() + 2 * margin, 8192), qBound(1, rect.height() + 2 * margin, 8192),
                 QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.translate(margin - rect.left(), margin - rect.top());
    document.rootNode()->paint(&painter);
    painter.end();
    if (!image.save(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    std::printf("%s%s\n", qPrintable(MmlTest::Dump(document.rootNode())), qPrintable(document.toString()));
    return 0;
}
