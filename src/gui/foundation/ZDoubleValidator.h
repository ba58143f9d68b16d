#pragma once

#include "base/locale/ZNumberFormatter.h"

#include <QDoubleValidator>

#include <cstdint>
#include <memory>

// The validator of floating-point number editors: accepts the language's digits (normalised to
// Latin-1), its signs, decimal point and exponent sign, checks the decimals and the range, and
// in right-to-left text takes the minus sign at the end. Owned by its editor; GUI thread.
class ZDoubleValidator : public QDoubleValidator {
public:
    explicit ZDoubleValidator(QObject *parent);
    ZDoubleValidator(double bottom, double top, int decimals, QObject *parent);

    State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;

    // Walks input token by token into normalized (Latin-1 digits); false at the first refused token.
    bool ValidateChars(const QString &input, QString &normalized) const;
    // Takes the next token off the front of rest; null when none is recognised.
    QString DigittoLatin1(QString &rest) const;
    // Whether rest starts with token, or is a cut-off beginning of it; consumes it when so.
    static bool IsPartialOrComplete(QString &rest, const QString &token);

    void SetAllowExponent(bool allow) { mAllowExponent = allow; }

private:
    // What a token means to the validator.
    enum class Kind { Refused, Point, Digit, Sign, Exponent };
    // The number texts tokens are matched against, taken from one published snapshot of the
    // shared symbols and kept until another is published (a locale change or a new text), with
    // what each token means under the application's decimal point and the exponent setting.
    struct Symbols {
        std::uint64_t serial = 0;
        std::shared_ptr<const ZNumberSymbols> snapshot;
        QString applicationPoint;
        bool allowExponent = true;
        QString plus, minus, point, exponentSign;
        QString tokens[6]; // in the order they are tried
        Kind tokenKinds[6] = {};
        bool tokenExponents[6] = {};
        Kind digitKinds[10] = {};
        bool digitExponents[10] = {};
    };
    const Symbols &CurrentSymbols() const;
    // The token at a position of the input: one of the symbols (its index) or a digit (its value),
    // with the characters it takes; none takes 0.
    struct Token {
        int symbol = -1;
        int digit = -1;
        int length = 0;
    };
    static Token MatchToken(const QString &input, int at, const Symbols &symbols);

    ZNumberFormatter mFormatter;
    bool mAllowExponent = true;
    mutable Symbols mSymbols;
};
