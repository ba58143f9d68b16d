#pragma once

#include <QString>

#include <exception>

// The exception of an experiment file that could not be opened or saved. The code is 79 for a
// file without the experiment suffix, 80 for an existing file the user may not write over, else
// the system error number the zip library saw (0 when the file itself was at fault). The zip
// library's cause and a text for the log travel with it.
class FileException : public std::exception {
public:
    static constexpr int WrongSuffix = 79;
    static constexpr int NotWritable = 80;

    explicit FileException(int code, int zipCause = 0, const QString &text = QString(),
                           const QString &reason = QString());

    int GetCode() const { return mCode; }
    int GetZipCause() const { return mZipCause; }
    // What went wrong in plain words: the given text, else one made from the code.
    QString GetText() const { return mText; }
    // What the user is told of the file's damage, from the string table; empty when there is no
    // more to say than that the file is damaged.
    QString GetReason() const { return mReason; }
    const char *what() const noexcept override;

private:
    int mCode;
    int mZipCause;
    QString mText;
    QString mReason;
    QByteArray mWhat;
};
