/*
 * Parses a sensor's binary datasheet into a DOM element and then rewrites the attributes of that
 * element into the index's form. ImportRawDS lets DataSheet load the bytes and save them to the
 * element, then treats the sensor's own attributes and after them the Measurement children in
 * document order; the free functions supply the tags and the cleaned numbers. Names and units have
 * to be read before they are removed, and document order decides which of several measurements
 * with one name is shown.
 */
#include "hwresource/RawDatasheetImport.h"

#include "hwresource/DataSheet.h"
#include "hwresource/DatasheetManager.h"
#include "hwresource/DatasheetText.h"

#include <QDebug>
#include <QDomElement>
#include <QFileInfo>
#include <QStringList>

namespace {

// Unit texts as sensors state them and their tags, in matching order. A Latin-1 degree or micro
// sign arrives as U+FFFD, since datasheet texts are decoded as UTF-8.
#define R "\uFFFD"
// RawUnitTag searches from the top and stops at the first match, so the order of the rows counts.
// The replacement character followed by C gives DegC; the later rows with that same text are
// reached through their tags, MicroC and uC.
const struct {
    const char *units; // UTF-8
    const char *tag;
} sRawUnitTagTable[] = {
    {"", "Unitless"},
    {"A", "A"},
    {"Beats/Min", "BeatsPerMin"},
    {"bpm", "BeatsPerMin"},
    {"Breath/Min", "BreathPerMin"},
    {"C", "C"},
    {"Counts/Sample", "CountsPerSample"},
    {R, "Deg"},
    {R "C", "DegC"},
    {R "F", "DegF"},
    {"Deg C", "DegC"},
    {"Deg F", "DegF"},
    {"F", "F"},
    {"Hz", "Hz"},
    {"J", "J"},
    {"J*s", "Js"},
    {"K", "K"},
    {"liters", "L"},
    {"liters/sec", "Lps"},
    {R "C", "MicroC"},
    {"N", "N"},
    {"NTU", "NTU"},
    {"Nm", "Nm"},
    {"N/m^2", "Nm2"},
    {"N/m\u00B2", "Nm\u00B2"},
    {"% max", "Percentmax"},
    {"% of scale max", "Percentofscalemax"},
    {"V", "V"},
    {"Volts", "V"},
    {"W", "W"},
    {"Ws", "Ws"},
    {"atm", "atm"},
    {"cfm", "cfm"},
    {"cm", "cm"},
    {"counts", "counts"},
    {"dBA", "dBA"},
    {"dBC", "dBC"},
    {"days", "days"},
    {"deg", "deg"},
    {"deg/s", "degps"},
    {"deg/s/s", "degps2"},
    {"deg/s^2", "degps2"},
    {"drops", "drops"},
    {"eV", "eV"},
    {"eV*s", "eVs"},
    {"feet", "feet"},
    {"ft/s", "fps"},
    {"ft", "ft"},
    {"cubic feet", "ft3"},
    {"ft^3", "ft3"},
    {"gauss", "gauss"},
    {"g/m^3", "gpm3"},
    {"g", "grav"},
    {"hPa", "hPa"},
    {"hr", "hours"},
    {"in", "in"},
    {"in Hg", "inHg"},
    {"kPa", "kPa"},
    {"kWh", "kWh"},
    {"kg", "kg"},
    {"knots", "knots"},
    {"km/hr", "kph"},
    {"k/hr", "kph"},
    {"lb", "lbs"},
    {"lux", "lux"},
    {"m", "m"},
    {"mA", "mA"},
    {"mBar", "mBar"},
    {"mF", "mF"},
    {"mL", "mL"},
    {"mV", "mV"},
    {"mg/L", "mgpL"},
    {"mil", "mil"},
    {"mils", "mil"},
    {"min", "minutes"},
    {"mm", "mm"},
    {"mmHg", "mmHg"},
    {"mm Hg", "mmHg"},
    {"mph", "mph"},
    {"m/s", "mps"},
    {"ms", "ms"},
    {"m/s/s", "ms2"},
    {"m/s^2", "ms2"},
    {"mT", "mtesla"},
    {"nC", "nC"},
    {"nF", "nF"},
    {"o.d.", "od"},
    {"pF", "pF"},
    {"%", "percent"},
    {"pounds", "lbs"},
    {"ppm", "ppm"},
    {"ppt", "ppt"},
    {"psi", "psi"},
    {"Pulses", "pulses"},
    {"rad", "rad"},
    {"rad/s", "radps"},
    {"rad/s/s", "radps2"},
    {"rad/s^2", "radps2"},
    {"respirations/min", "respirationsmin"},
    {"s", "s"},
    {"T", "tesla"},
    {"torr", "torr"},
    {R "C", "uC"},
    {R "F", "uF"},
    {R "S/cm", "uSpcm"},
    {R "W/m^2", "uWpm2"},
    {"us", "us"},
    {"W/m^2", "wpm2"},
};
#undef R
// Adding or removing a row means changing this number too, or the build stops.
static_assert(sizeof sRawUnitTagTable / sizeof sRawUnitTagTable[0] == 108, "one row per known unit text");

} // namespace

double AdjustFixedRoundingError(const QString &text) {
    // Five decimals are kept even when nothing is snapped: "0.123456" comes back as 0.12346.
    const QString fiveDecimals = DatasheetText::FormatFixed(text.toDouble(), 5);
    // The step must go away from zero for 99 and towards it for 01, so it needs the sign.
    // "-0.299988" becomes "-0.29999", ends in 99 and moves by -0.00001 to -0.3; "2.499992" becomes
    // "2.49999" and moves up to 2.5.
    const bool negative = fiveDecimals.startsWith(QLatin1Char('-'));
    double value = fiveDecimals.toDouble();
    if (fiveDecimals.endsWith(QLatin1String("99")))
        value += negative ? -0.00001 : 0.00001; // the magnitude grows by one unit
    else if (fiveDecimals.endsWith(QLatin1String("01")))
        value += negative ? 0.00001 : -0.00001; // the magnitude shrinks by one unit
    else
        return value;
    // Adding or subtracting 0.00001 can leave a tiny binary residue. Going through six-decimal
    // text gives the double nearest to the intended decimal, so that FormatDouble later prints 0.3
    // and not a long tail of digits.
    return DatasheetText::FormatFixed(value, 6).toDouble();
}

QString MakeTagFromName(const QString &name) {
    if (name == QLatin1String("pH"))
        return name;
    QString tag;
    for (const QChar c : name) {
        // The continue statements go on to the next character of the name. Without them the Greek
        // letters would also pass the letter test below and be added a second time, as themselves.
        switch (c.unicode()) {
        case '%':
            tag += QStringLiteral("percent");
            continue;
        case 0x0394:
            tag += QStringLiteral("deltaU");
            continue;
        case 0x03A9:
            tag += QStringLiteral("omegaU");
            continue;
        case 0x03B1:
            tag += QStringLiteral("alphaL");
            continue;
        case 0x03B8:
            tag += QStringLiteral("thetaL");
            continue;
        case 0x03BB:
            tag += QStringLiteral("lamdaL");
            continue;
        case 0x03C3:
            tag += QStringLiteral("sigmaL");
            continue;
        case 0x03C9:
            tag += QStringLiteral("omegaL");
            continue;
        default:
            break;
        }
        const ushort u = c.unicode();
        // Plain ASCII is tested by hand and Qt's Unicode classes decide above it, so accented
        // letters stay. Spaces and punctuation drop out: "O2 Gas (%)" gives "O2Gaspercent". Two
        // names that differ just in such characters, as "Temp 1" and "Temp-1", get the same tag.
        const bool asciiLetterOrDigit =
            (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9');
        if (asciiLetterOrDigit || (u > 0x7F && c.isLetterOrNumber()))
            tag += c;
    }
    return tag;
}

QString RawUnitTag(const QString &units) {
    // The result has the table's spelling, not the sensor's: "KPA" gives "kPa". An empty text
    // matches the first row and gives "Unitless".
    for (const auto &row : sRawUnitTagTable) {
        const QString tag = QString::fromUtf8(row.tag);
        if (units.compare(QString::fromUtf8(row.units), Qt::CaseInsensitive) == 0 ||
            units.compare(tag, Qt::CaseInsensitive) == 0)
            return tag;
    }
    // The unknown text stays readable between the question marks, so the result is not empty even
    // without a match.
    return QStringLiteral("?? ") + units + QStringLiteral(" ??");
}

bool DatasheetManager::ImportRawDS(const QString &fileName, const QByteArray &bytes,
                                   QDomElement &element) const {
    DataSheet datasheet;
    // A parse failure returns before the element has been touched; the error code is printed as
    // eight hexadecimal digits.
    if (!datasheet.Load(bytes)) {
        qDebug().noquote() << QStringLiteral("***** Failed to parse raw datasheet data *** error 0x%1")
                                  .arg(datasheet.GetLastError(), 8, 16, QLatin1Char('0'));
        return false;
    }
    if (!datasheet.Save(element)) {
        qDebug() << "***** Failed to save datasheet to DOM ***";
        return false;
    }
    // The folder part of the path is dropped. Data that came without a file name still gets the
    // attribute, with an empty value.
    element.setAttribute(QStringLiteral("FileName"),
                         fileName.isEmpty() ? QString() : QFileInfo(fileName).fileName());
    // The tag is made from Name, so this must come before Name is removed below.
    element.setAttribute(QStringLiteral("Tag"), MakeTagFromName(element.attribute(QStringLiteral("Name"))));
    element.setAttribute(QStringLiteral("IconID"), 0);
    element.removeAttribute(QStringLiteral("Name"));

    // Names of the measurements made visible so far. Internal ones are not entered, so an internal
    // measurement does not keep a later one of the same name from being shown.
    QStringList namesSeen;
    bool someInternal = false;
    static const QString sZeroFlags[] = {QStringLiteral("Visible"),        QStringLiteral("VisibleSds"),
                                         QStringLiteral("Internal"),       QStringLiteral("InternalUnit"),
                                         QStringLiteral("TrekkonDisplay"), QStringLiteral("TrekkonDefault"),
                                         QStringLiteral("OffsetZero"),     QStringLiteral("ZeroOnRead")};
    static const QString sNumbers[] = {QStringLiteral("Accuracy"), QStringLiteral("Minimum"),
                                       QStringLiteral("Maximum"), QStringLiteral("TypicalMin"),
                                       QStringLiteral("TypicalMax")};
    for (QDomElement measurement = element.firstChildElement(QStringLiteral("Measurement"));
         !measurement.isNull(); measurement = measurement.nextSiblingElement(QStringLiteral("Measurement"))) {
        const QString name = measurement.attribute(QStringLiteral("Name"));
        const QString shortName = measurement.attribute(QStringLiteral("ShortName"));
        bool visible = false;
        // Of two non-internal measurements named "Temperature", the first gets Visible=1 and the
        // second InternalUnit=1. The internal test comes first, so an internal measurement gets
        // neither.
        if (measurement.attribute(QStringLiteral("Internal")).toInt() != 0) {
            someInternal = true;
        } else if (namesSeen.contains(name)) {
            // A repeated name is another unit of a measurement already shown.
            measurement.setAttribute(QStringLiteral("InternalUnit"), 1);
        } else {
            measurement.setAttribute(QStringLiteral("Visible"), 1);
            namesSeen.append(name);
            visible = true;
        }
        measurement.setAttribute(QStringLiteral("NameTag"), MakeTagFromName(name));
        // Hidden measurements get no short name or symbol tag. A short name equal to the full name
        // is left out as well, since it would add nothing.
        if (visible) {
            if (!shortName.isEmpty() && shortName != name)
                measurement.setAttribute(QStringLiteral("ShortNameTag"), MakeTagFromName(shortName));
            measurement.setAttribute(QStringLiteral("SymbolTag"), QString());
        }
        measurement.removeAttribute(QStringLiteral("Name"));
        measurement.removeAttribute(QStringLiteral("ShortName"));
        // A missing flag means off, so zeros are dropped. An absent attribute also reads as 0, and
        // removing it then changes nothing.
        for (const QString &flag : sZeroFlags) {
            if (measurement.attribute(flag).toInt() == 0)
                measurement.removeAttribute(flag);
        }
        if (!visible || measurement.attribute(QStringLiteral("Display")) == QLatin1String("None"))
            measurement.removeAttribute(QStringLiteral("Display"));
        // These five attributes are present on each measurement afterwards: a missing or
        // unreadable one reads as 0 and is written as "0".
        for (const QString &number : sNumbers)
            measurement.setAttribute(
                number, DatasheetText::FormatDouble(AdjustFixedRoundingError(measurement.attribute(number))));
        // An absent or empty Params gives an empty list, and then the attribute is not written.
        // Otherwise "0.100006,2" becomes "0.1,2".
        QStringList params;
        for (const QString &param :
             measurement.attribute(QStringLiteral("Params")).split(QLatin1Char(','), Qt::SkipEmptyParts))
            params << DatasheetText::FormatG(AdjustFixedRoundingError(param));
        if (!params.isEmpty())
            measurement.setAttribute(QStringLiteral("Params"), params.join(QLatin1Char(',')));
        measurement.setAttribute(QStringLiteral("UnitType"),
                                 RawUnitTag(measurement.attribute(QStringLiteral("Units"))));
        measurement.removeAttribute(QStringLiteral("Units"));
    }
    // One internal measurement is enough to set this on the sensor itself; it is separate from the
    // measurements' own ZeroOnRead flags.
    if (someInternal)
        element.setAttribute(QStringLiteral("ZeroOnRead"), 1);
    return true;
}
