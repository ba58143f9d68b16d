#pragma once

#include <QString>
#include <QTextStream>

// A text stream that writes into a string of its own.
class ZStringBuilder : public QTextStream {
public:
    ZStringBuilder();
    ~ZStringBuilder() override;

    // The text written so far.
    QString toString();

private:
    QString mText;
};
