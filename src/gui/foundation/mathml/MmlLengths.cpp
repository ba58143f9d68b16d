/*
 * Turns the text of attribute values into pixels, points, font flags, forms and characters. The
 * length readers match a keyword or a suffix, read the number in front of it as a float, and pass
 * the result through mmlClampPixels() or mmlClampInt(), which cut off the fraction and stop at a
 * limit. Physical units depend on the size the primary screen reports at the time of the call.
 * Nothing is kept between calls, and ok may be null in the public readers.
 */
#include "gui/foundation/mathml/MmlLengths.h"

#include <QDebug>
#include <QGuiApplication>
#include <QScreen>

#include <cmath>

// The bounds are tested before the cast because converting a double outside int's range is
// undefined. The cast drops the fraction toward zero, so 2.9 gives 2 and -2.9 gives -2. NaN fails
// both comparisons, hence its own test; it gives 0 whatever the bounds.
int mmlClampInt(double value, int low, int high) {
    if (std::isnan(value))
        return 0;
    if (value <= low)
        return low;
    if (value >= high)
        return high;
    return static_cast<int>(value);
}

int mmlClampPixels(double value) {
    return mmlClampInt(value, -MmlLimits::MaxPixels, MmlLimits::MaxPixels);
}

namespace {

struct NamedSpace {
    const char *name;
    float factor;
};

// The factors are shares of an em in steps of one eighteenth. With an em of 20 pixels,
// thinmathspace is 20 * 0.166667 = 3.33, cut to 3.
const NamedSpace kNamedSpaces[] = {
    {"veryverythinmathspace", 0.0555556f}, {"verythinmathspace", 0.111111f},
    {"thinmathspace", 0.166667f},          {"mediummathspace", 0.222222f},
    {"thickmathspace", 0.277778f},         {"verythickmathspace", 0.333333f},
    {"veryverythickmathspace", 0.388889f},
};

// Pixels per millimetre of the desktop, from its width; 0 when the screen reports none.
float PixelsPerMillimetre() {
    const QScreen *screen = QGuiApplication::primaryScreen();
    // A result of 0 makes UnitLength() reject cm, mm and in, so such a length is reported as
    // failed.
    if (!screen)
        return 0.0f;
    const float pixels = static_cast<float>(screen->geometry().width());
    const float millimetres = static_cast<float>(screen->physicalSize().width());
    if (pixels <= 0.0f || millimetres <= 0.0f)
        return 0.0f;
    return pixels / millimetres;
}

// A length of one unit: the number before the unit times factor, which must parse and be >= 0.
int UnitLength(const QString &value, const char *unit, float factor, bool *ok) {
    // The units passed in all have two characters, which are cut off here.
    const QString number = value.left(value.size() - 2);
    bool parsed = false;
    const float f = number.toFloat(&parsed);
    // Written as !(f >= 0) so that NaN fails too. A factor of 0, from an unknown screen size or a
    // font without an em or ex, fails even when the number is 0.
    if (!parsed || !(f >= 0.0f) || !(factor > 0.0f)) {
        qWarning("interpretSpacing(): could not parse \"%s%s\"", qPrintable(number), unit);
        *ok = false;
        return 0;
    }
    return mmlClampPixels(static_cast<double>(f * factor));
}

}  // namespace

int interpretSpacing(QString value, int em, int ex, bool *ok) {
    bool dummy = true;
    if (!ok)
        ok = &dummy;
    *ok = true;

    // The keywords must come before the suffix tests: "thin" ends in "in" and would otherwise be
    // read as inches.
    if (value == QLatin1String("thin"))
        return 1;
    if (value == QLatin1String("medium"))
        return 2;
    if (value == QLatin1String("thick"))
        return 3;
    for (const NamedSpace &space : kNamedSpaces) {
        if (value == QLatin1String(space.name))
            return mmlClampPixels(static_cast<double>(em * space.factor));
    }

    if (value.endsWith(QLatin1String("em")))
        return UnitLength(value, "em", static_cast<float>(em), ok);
    if (value.endsWith(QLatin1String("ex")))
        return UnitLength(value, "ex", static_cast<float>(ex), ok);
    if (value.endsWith(QLatin1String("cm")))
        return UnitLength(value, "cm", 10.0f * PixelsPerMillimetre(), ok);
    if (value.endsWith(QLatin1String("mm")))
        return UnitLength(value, "mm", PixelsPerMillimetre(), ok);
    if (value.endsWith(QLatin1String("in")))
        return UnitLength(value, "in", 25.4f * PixelsPerMillimetre(), ok);
    if (value.endsWith(QLatin1String("px"))) {
        const QString number = value.left(value.size() - 2);
        bool parsed = false;
        const float f = number.toFloat(&parsed);
        const int pixels = mmlClampPixels(static_cast<double>(f));
        // The sign is tested after the fraction is cut, so "-0.5px" is accepted as 0, while
        // UnitLength() refuses "-0.5em".
        if (!parsed || std::isnan(f) || pixels < 0) {
            qWarning("interpretSpacing(): could not parse \"%spx\"", qPrintable(number));
            *ok = false;
            return 0;
        }
        return pixels;
    }

    bool parsed = false;
    const float f = value.toFloat(&parsed);
    const int pixels = mmlClampPixels(static_cast<double>(f));
    if (!parsed || std::isnan(f) || pixels < 0) {
        qWarning("interpretSpacing(): could not parse \"%s\"", qPrintable(value));
        *ok = false;
        return 0;
    }
    return pixels;
}

// ok turns true just before the last return, so each earlier return is a failure. "12.9pt" gives
// 12, while "0.5pt" is cut to 0 and fails, since a font size must be at least 1.
int interpretPointSize(QString value, bool *ok) {
    bool dummy = true;
    if (!ok)
        ok = &dummy;
    *ok = false;
    if (!value.endsWith(QLatin1String("pt")))
        return 0;
    const QString number = value.left(value.size() - 2);
    bool parsed = false;
    const float f = number.toFloat(&parsed);
    if (!parsed || std::isnan(f)) {
        qWarning("interpretPointSize(): could not parse \"%spt\"", qPrintable(number));
        return 0;
    }
    const int points = mmlClampInt(static_cast<double>(f), 0, MmlLimits::MaxFontPoints);
    if (points <= 0)
        return 0;
    *ok = true;
    return points;
}

int interpretPercentSpacing(QString value, int base, bool *ok) {
    bool dummy = true;
    if (!ok)
        ok = &dummy;
    *ok = false;
    if (!value.endsWith(QLatin1Char('%')))
        return 0;
    const QString number = value.left(value.size() - 1);
    bool parsed = false;
    const float f = number.toFloat(&parsed);
    if (!parsed || !(f >= 0.0f)) {
        qWarning("interpretPercentSpacing(): could not parse \"%s%%\"", qPrintable(number));
        return 0;
    }
    *ok = true;
    // 50% of a base of 30 is 15. A negative base gives a negative or zero result with ok still
    // true, so the caller has to check the sign.
    return mmlClampPixels(static_cast<double>(f) * base / 100.0);
}

// Matches the exact spelling, case included. Combined variants are flags joined by OR, and an
// entry holds at most one font family flag, so a caller can test each flag by itself.
int interpretMathVariant(const QString &value, bool *ok) {
    struct Variant {
        const char *name;
        int flags;
    };
    static const Variant kVariants[] = {
        {"normal", Mml::NormalMV},
        {"bold", Mml::BoldMV},
        {"italic", Mml::ItalicMV},
        {"bold-italic", Mml::BoldMV | Mml::ItalicMV},
        {"double-struck", Mml::DoubleStruckMV},
        {"bold-fraktur", Mml::BoldMV | Mml::FrakturMV},
        {"script", Mml::ScriptMV},
        {"bold-script", Mml::BoldMV | Mml::ScriptMV},
        {"fraktur", Mml::FrakturMV},
        {"sans-serif", Mml::SansSerifMV},
        {"bold-sans-serif", Mml::BoldMV | Mml::SansSerifMV},
        {"sans-serif-italic", Mml::SansSerifMV | Mml::ItalicMV},
        {"sans-serif-bold-italic", Mml::SansSerifMV | Mml::ItalicMV | Mml::BoldMV},
        {"monospace", Mml::MonospaceMV},
    };
    for (const Variant &variant : kVariants) {
        if (value == QLatin1String(variant.name)) {
            if (ok)
                *ok = true;
            return variant.flags;
        }
    }
    if (ok)
        *ok = false;
    qWarning("interpretMathVariant(): could not parse value: \"%s\"", qPrintable(value));
    return Mml::NormalMV;
}

Mml::FormType interpretForm(const QString &value, bool *ok) {
    if (ok)
        *ok = true;
    if (value == QLatin1String("prefix"))
        return Mml::PrefixForm;
    if (value == QLatin1String("infix"))
        return Mml::InfixForm;
    if (value == QLatin1String("postfix"))
        return Mml::PostfixForm;
    if (ok)
        *ok = false;
    qWarning("interpretForm(): could not parse value \"%s\"", qPrintable(value));
    return Mml::InfixForm;
}

// Takes one reference off the front per turn: "&#x41;&#66;" gives "A" and then "B". One bad
// reference discards what was decoded before it. An empty literal skips the loop and also returns
// a null string.
QString decodeEntityValue(QString literal) {
    QString result;
    while (!literal.isEmpty()) {
        if (!literal.startsWith(QLatin1String("&#"))) {
            qWarning("decodeEntityValue(): bad entity literal: \"%s\"", qPrintable(literal));
            return QString();
        }
        literal.remove(0, 2);
        const int semicolon = literal.indexOf(QLatin1Char(';'));
        if (semicolon == -1) {
            qWarning("decodeEntityValue(): bad entity literal: \"%s\"", qPrintable(literal));
            return QString();
        }
        QString code = literal.left(semicolon);
        int base = 10;
        if (code.startsWith(QLatin1Char('x'))) {
            code.remove(0, 1);
            base = 16;
        }
        bool parsed = false;
        // Each reference yields one UTF-16 unit of at most 65535, so a character beyond that range
        // has to come as two references, one per surrogate.
        const ushort unit = code.toUShort(&parsed, base);
        if (code.isEmpty() || !parsed) {
            qWarning("decodeEntityValue(): bad entity literal: \"%s\"", qPrintable(literal));
            return QString();
        }
        result += QChar(unit);
        literal.remove(0, semicolon + 1);
    }
    return result;
}
