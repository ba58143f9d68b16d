/*
 * Turns an error code into an exception with two texts, both made in the constructor: the plain
 * sentence, given or derived from the code, and the byte string for what().
 */
#include "documents/FileException.h"

#include <cstring>

static QString TextForCode(int code) {
    // strerror would say "Success" for 0 and name library errors for 79 and 80.
    if (code == FileException::WrongSuffix)
        return QStringLiteral("the file is not an experiment document");
    if (code == FileException::NotWritable)
        return QStringLiteral("the file may not be written");
    if (code == 0)
        return QStringLiteral("the document is damaged");
    return QString::fromLocal8Bit(std::strerror(code));
}

FileException::FileException(int code, int zipCause, const QString &text, const QString &reason)
    : mCode(code), mZipCause(zipCause), mText(text.isEmpty() ? TextForCode(code) : text), mReason(reason) {
    // Kept as a member because what() returns a bare pointer into it. Code 0 without a text gives
    // "the document is damaged (code 0, zip cause 0)".
    mWhat = QStringLiteral("%1 (code %2, zip cause %3)").arg(mText).arg(mCode).arg(mZipCause).toUtf8();
}

const char *FileException::what() const noexcept {
    return mWhat.constData();
}
