#pragma once

#include <QString>

// Folders of this checkout and of the build, for tests and benchmarks. Only TestPaths.cpp knows
// them, so every other object compiles the same in any checkout folder and the compiler cache of
// one clone serves the next.
namespace PrismTest {

// The checkout's root followed by relative ("/resources/Sensors/").
QString SourcePath(const QString &relative);
// The test data folder (tests/data/files) followed by relative.
QString TestDataPath(const QString &relative);
// The command-line zip tool, built beside the zip archive tests.
QString ZipToolPath();
// The demo document tool (prdoc), built beside the window tests and the application object tests.
QString PrdocPath();
// build/test/screenshots/name for a test executable in build/test/tests/<layer>; the folder is made.
QString ScreenshotPath(const QString &name);

}  // namespace PrismTest
