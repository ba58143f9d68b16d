/*
 * Stores the derivative settings as attributes of one child element and reads them back. Save and
 * Open share the names below, so changing a name makes Open miss values saved under the old one.
 */
#include "base/numeric/ZDerivativeSettings.h"

#include "base/xml/DomUtils.h"

#include <QDomDocument>
#include <QDomElement>

namespace {
const QString sElementName = QStringLiteral("Derivative");
const QString sAlgorithmName = QStringLiteral("Algorithm");
const QString sSpanName = QStringLiteral("Span");
const QString sAdaptiveName = QStringLiteral("IsAdaptive");
} // namespace

ZDerivativeSettings::~ZDerivativeSettings() = default;

void ZDerivativeSettings::Open(QDomElement &parent) {
    const QDomElement element = parent.firstChildElement(sElementName);
    if (element.isNull())
        return;
    // A malformed number reads as 0; the hardware layer brings the span into range when it uses it.
    mAlgorithm = element.attribute(sAlgorithmName, QStringLiteral("0")).toInt();
    // A missing attribute gives 5, whereas a present but malformed one gives 0.
    mSpan = element.attribute(sSpanName, QStringLiteral("5")).toInt();
    DomUtils::ReadBool(element, sAdaptiveName, mAdaptive);
}

void ZDerivativeSettings::Save(QDomElement &parent) {
    // Each call adds a further element, while Open reads the first one.
    QDomElement element = parent.ownerDocument().createElement(sElementName);
    element.setAttribute(sAlgorithmName, static_cast<qlonglong>(mAlgorithm));
    element.setAttribute(sSpanName, static_cast<qlonglong>(mSpan));
    DomUtils::WriteBool(element, sAdaptiveName, mAdaptive);
    parent.appendChild(element);
}
