#pragma once

#include <QString>
#include <QStringList>

// The application's start-up and shutdown steps as the application tests run them: the GUI thread is
// adopted once per test file, and nothing that needs a style sheet, fonts, QML or a main window runs.
// Each file that includes this keeps its own "adopted" flag, as each test program starts afresh.
namespace {

bool RunServiceStep(const QString &step) {
    static bool adopted = false;
    if (step == QLatin1String("AdoptGuiThread")) {
        const bool first = !adopted;
        adopted = true;
        return first;
    }
    static const QStringList skipped = {QStringLiteral("LoadStyleSheet"),   QStringLiteral("SetApplicationFont"),
                                        QStringLiteral("CreateMainWindow"), QStringLiteral("ShowMainWindow"),
                                        QStringLiteral("DeleteQmlEngine"),  QStringLiteral("DeleteMainWindow")};
    return !skipped.contains(step);
}

} // namespace
