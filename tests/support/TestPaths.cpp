/*
 * Joins source and data paths to a root fixed at compile time, and tool and screenshot paths to
 * the running executable's folder, which needs a live QCoreApplication.
 */
#include "support/TestPaths.h"

#include <QCoreApplication>
#include <QDir>

namespace PrismTest {

// No separator is added, so relative must start with a slash.
QString SourcePath(const QString &relative) { return QStringLiteral(PRISM_SOURCE_DIR) + relative; }

QString TestDataPath(const QString &relative) { return SourcePath(QStringLiteral("/tests/data/files")) + relative; }

QString ZipToolPath() { return QCoreApplication::applicationDirPath() + QStringLiteral("/ziptool"); }

QString PrdocPath() { return QCoreApplication::applicationDirPath() + QStringLiteral("/prdoc"); }

QString ScreenshotPath(const QString &name) {
    // Folds the two ".." steps textually, so the folder need not exist yet.
    const QString folder = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../../screenshots"));
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name;
}

}  // namespace PrismTest
