#pragma once

#include "support/TestPaths.h"
#include <QByteArray>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstring>
#include <memory>

// The binary datasheets that tests/data/files/datasheets/binary/make_datasheets.py writes, and the
// element each should load into according to that script (expected.json).
namespace DatasheetFixtures {

inline QString Folder() {
    return PrismTest::TestDataPath(QStringLiteral("/datasheets/binary/"));
}

inline QByteArray Read(const QString &name) {
    QFile file(Folder() + name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QJsonObject AllExpected() {
    QFile file(Folder() + QStringLiteral("expected.json"));
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

inline QJsonObject Expected(const QString &name) {
    return AllExpected().value(name).toObject();
}

inline QStringList Names() {
    return AllExpected().keys();
}

// Bytes in a heap block of exactly their size: a QByteArray's terminator would hide a one-byte
// over-read from AddressSanitizer.
class ExactBuffer {
public:
    explicit ExactBuffer(const QByteArray &bytes)
        : mSize(bytes.size())
        , mData(new char[size_t(qMax(bytes.size(), 1))]) {
        std::memcpy(mData.get(), bytes.constData(), size_t(bytes.size()));
    }
    char *Data() const { return mSize ? mData.get() : nullptr; }
    long Size() const { return mSize; }
    // A view without a copy, for callers that take a QByteArray.
    QByteArray View() const { return QByteArray::fromRawData(mData.get(), int(mSize)); }

private:
    long mSize;
    std::unique_ptr<char[]> mData;
};

} // namespace DatasheetFixtures
