#pragma once

#include <QString>

// Texts of the language that several parts compare against.
namespace ZCalcStrings {
inline const QString Equal = QStringLiteral("==");
inline const QString NotEqual = QStringLiteral("<>");
inline const QString LessEqual = QStringLiteral("<=");
inline const QString GreaterEqual = QStringLiteral(">=");
inline const QString RangeSeparator = QStringLiteral(" .. ");
inline const QString If = QStringLiteral("if");
inline const QString Then = QStringLiteral("then");
inline const QString Else = QStringLiteral("else");
inline const QString TokenReportMarker = QStringLiteral("@@@"); // separates reported tokens
} // namespace ZCalcStrings
