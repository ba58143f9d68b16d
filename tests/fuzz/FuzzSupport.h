#pragma once

// What every fuzz target shares: a scratch staging folder for the cache files, quiet logging
// (warnings about damaged input are the expected answer and would only slow the fuzzer down),
// and a way to report a broken promise so that the fuzzer keeps the input that broke it.

#include "base/module/ZModuleInstance.h"
#include "data/core/ZDataValue.h"

#include <QByteArray>
#include <QDir>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace Fuzz {

inline void DropMessage(QtMsgType, const QMessageLogContext &, const QString &) {}

// Set up once per process; the folder goes when the process ends.
inline const QTemporaryDir &Staging() {
    static QTemporaryDir folder;
    static const bool ready = [] {
        qInstallMessageHandler(DropMessage);
        if (!folder.isValid())
            std::abort();
        ZModuleInstance::SetExperimentStagingPath(QDir(folder.path()));
        ZModuleInstance::CreateStagingSubDirectories();
        ZDataValue::InitializeEnvironment();
        return true;
    }();
    (void)ready;
    return folder;
}

[[noreturn]] inline void Fail(const std::string &what) {
    std::fprintf(stderr, "broken promise: %s\n", what.c_str());
    std::abort();
}

inline QByteArray Bytes(const uint8_t *data, std::size_t size) {
    return QByteArray(reinterpret_cast<const char *>(data), static_cast<int>(size));
}

// The first element of the input read as XML; null when it is not XML.
inline QDomElement FirstElement(QDomDocument &document, const uint8_t *data, std::size_t size) {
    if (!document.setContent(Bytes(data, size)))
        return QDomElement();
    return document.documentElement();
}

inline bool WriteFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Takes choices from the input, byte by byte; none are left once it is used up.
class ByteSource {
public:
    ByteSource(const uint8_t *data, std::size_t size)
        : mData(data)
        , mSize(size) {}
    bool Empty() const { return mAt >= mSize; }
    unsigned Next(unsigned bound) {
        if (bound == 0)
            return 0;
        unsigned value = 0;
        for (unsigned range = 1; range < bound && range < (1u << 24); range <<= 8)
            value = (value << 8) | (mAt < mSize ? mData[mAt++] : 0u);
        return value % bound;
    }

private:
    const uint8_t *mData;
    std::size_t mSize;
    std::size_t mAt = 0;
};

} // namespace Fuzz
