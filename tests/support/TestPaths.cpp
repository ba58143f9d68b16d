#include "support/TestPaths.h"

#include <QCoreApplication>

namespace PrismTest {

QString SourcePath(const QString &relative) { return QStringLiteral(PRISM_SOURCE_DIR) + relative; }

QString TestDataPath(const QString &relative) { return SourcePath(QStringLiteral("/tests/data/files")) + relative; }

QString ZipToolPath() { return QCoreApplication::applicationDirPath() + QStringLiteral("/ziptool"); }

}  // namespace PrismTest
