#pragma once

#include <QObject>
#include <QString>

#include <memory>

class MmlDocument;

// The MathML formula the rich-text item keeps with a pasted formula: set from MathML text, laid
// out at once, written back as MathML text for the clipboard. No Qt parent; GUI thread only.
class QtMmlDocument : public QObject {
public:
    QtMmlDocument();
    ~QtMmlDocument() override;

    // False with a message (and line and column for text that is not well formed) when the
    // text is not a formula; the document is then empty.
    bool setContent(QString text, QString *errorMsg = nullptr, int *errorLine = nullptr, int *errorColumn = nullptr);
    // Empty when there is no formula.
    QString toString() const;

private:
    std::unique_ptr<MmlDocument> mDocument;
};
