/*
 * Turns a program text into the writable, null-terminated arguments the player takes and returns
 * its outcome. RunJam calls jam_execute on a copy in memory, and RunJamMain stores the text in a
 * temporary file and passes its path to JAMmain.
 */
#pragma once

#include "support/JtagTestTap.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <string>
#include <vector>

// Runs program texts on the test TAP, in memory or through JAMmain from a file.
struct JamRun {
    // The -1 values stand until jam_execute has reported its own.
    int status = -1;
    int exitCode = -1;
    long line = 0;
};

inline JamRun RunJam(JamTapHost &host, const std::string &program, const char *action = nullptr,
                     std::vector<std::string> init = {}, long fixedMemory = 0) {
    std::string text = program;
    std::vector<char *> list;
    // The pointers refer to the strings in init, a by-value parameter that outlives the call.
    for (std::string &entry : init)
        list.push_back(&entry[0]);
    list.push_back(nullptr);
    // A null workspace with size 0 is passed unless fixedMemory is positive.
    std::vector<char> workspace(static_cast<size_t>(fixedMemory > 0 ? fixedMemory : 1));
    std::string actionText = action ? action : "";
    JamRun run;
    run.status = host.jam_execute(&text[0], static_cast<long>(text.size()), fixedMemory > 0 ? workspace.data() : nullptr,
                                  fixedMemory, action ? &actionText[0] : nullptr, list.data(), &run.line,
                                  &run.exitCode);
    return run;
}

inline JamRun RunJam(const std::string &program, const char *action = nullptr, std::vector<std::string> init = {}) {
    JamTapHost host;
    return RunJam(host, program, action, std::move(init));
}

// JAMmain over a file holding text, with the given arguments before the path.
inline int RunJamMain(JamTapHost &host, const QByteArray &text, std::vector<std::string> args,
                      bool withPath = true) {
    QTemporaryDir dir;
    const QString path = dir.filePath("program.jam");
    QFile file(path);
    // Opened without text translation, so CRLF programs reach the player byte for byte.
    file.open(QIODevice::WriteOnly);
    file.write(text);
    file.close();
    std::vector<std::string> all{"exe"};
    all.insert(all.end(), args.begin(), args.end());
    if (withPath)
        all.push_back(path.toStdString());
    // Pointers are taken once all is complete, because a later push_back could move the strings.
    std::vector<char *> argv;
    for (std::string &a : all)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    return host.JAMmain(static_cast<int>(all.size()), argv.data());
}
