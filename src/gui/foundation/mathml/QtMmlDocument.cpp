/*
 * Forwards setting and writing the formula to the MmlDocument it owns, so that the class header
 * needs only a forward declaration.
 */
#include "gui/foundation/mathml/QtMmlDocument.h"

#include "gui/foundation/mathml/MmlDocument.h"

QtMmlDocument::QtMmlDocument() : mDocument(std::make_unique<MmlDocument>()) {}

QtMmlDocument::~QtMmlDocument() = default;

bool QtMmlDocument::setContent(QString text, QString *errorMsg, int *errorLine, int *errorColumn) {
    return mDocument->setContent(text, errorMsg, errorLine, errorColumn);
}

QString QtMmlDocument::toString() const { return mDocument->toString(); }
