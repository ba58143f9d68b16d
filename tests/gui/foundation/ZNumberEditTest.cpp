/*
 * Checks how typed numbers are judged, converted and kept in range, and how a line edit handles
 * special keys and the clipboard actions. A NumberLocale object puts a locale in force for its
 * scope, and the validator and ZNumberFormatter work under it, so it has to exist before texts are
 * judged. Validator states come from tables of cases, and the accepted texts are also converted by
 * Python as an independent reference. ZNumberEdit is then tested on its ranges and on typing, and
 * ZLineEdit on focus, keys and the actions registered with the ZClipboardManager singleton.
 */
#include "gui/foundation/ZDoubleValidator.h"
#include "gui/foundation/ZLineEdit.h"
#include "gui/foundation/ZNumberEdit.h"
#include "gui/tables/ZClipboardManager.h"

#include "base/PythonRunner.h"
#include "base/locale/ZLocaleSettings.h"
#include "base/locale/ZNumberFormatter.h"
#include "gui/foundation/NumberLocale.h"

#include <QAction>
#include <QApplication>
#include <QIntValidator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Takes the text by value because validate() wants modifiable references; the cursor is put behind
// the last character, as after typing.
QValidator::State Validate(const QValidator &validator, QString text) {
    int pos = text.size();
    return validator.validate(text, pos);
}

}  // namespace

// Acceptable texts in three conventions read as Python reads them once digits are mapped with
// unicodedata.decimal; what is not a number yet or never can be is told apart.
TEST(ZDoubleValidator, LocalizedTextsReadAsPythonReadsThem) {
    struct Case { const char16_t *text; QValidator::State state; };
    // The direction decides where a minus belongs: in the right-to-left convention it follows the
    // digits, and the same sign in front is Invalid.
    struct Convention { QLocale locale; Qt::LayoutDirection direction; std::vector<Case> cases; };
    const auto A = QValidator::Acceptable;
    const auto I = QValidator::Intermediate;
    const auto X = QValidator::Invalid;
    // Intermediate marks a text that more typing can complete, such as "1E-"; Invalid marks one
    // that no further typing can, such as "1..2". Group separators are refused too: "1,000" is
    // Invalid in the US convention. Arabic digits are accepted there as well, with the US point.
    const Convention conventions[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), Qt::LeftToRight,
         {{u"12.5", A}, {u"-0.125", A}, {u"+3", A}, {u"1E5", A}, {u"2.5e-3", A}, {u"-7E+2", A},
          {u".5", A}, {u"", I}, {u"-", I}, {u"1E", I}, {u"1E-", I}, {u"1..2", X}, {u"1e5e3", X},
          {u"1-2", X}, {u"1,000", X}, {u"12a", X}, {u"1 2", X}, {u"\u0661\u0662.5", A}}},
        {QLocale(QLocale::German, QLocale::Germany), Qt::LeftToRight,
         {{u"12,5", A}, {u"-0,125", A}, {u"3E2", A}, {u"1,,2", X}, {u"1,2,3", X}, {u"1-2", X}}},
        {QLocale(QLocale::Arabic, QLocale::Egypt), Qt::RightToLeft,
         {{u"\u0661\u0662\u066B\u0665", A}, {u"\u0663\u066B\u0662\u0665-", A}, {u"\u0667", A},
          {u"-\u0667", X}, {u"\u0661-\u0662", X}, {u"\u0661\u066B\u066B\u0662", X}}},
    };
    for (const Convention &convention : conventions) {
        NumberLocale numbers(convention.locale, convention.direction);
        // Read after the locale is in force, since Python gets this very character to replace with
        // a dot.
        const QString point = ZLocaleSettings::sLocaleSettingsInstance.GetApplicationDecimalPoint();
        SCOPED_TRACE(convention.locale.name().toStdString() + " point " + point.toStdString());
        ZDoubleValidator validator(nullptr);
        // Filled in step with values, so that index i means the same text in both lists and in
        // Python's output.
        QJsonArray acceptable;
        QList<double> values;
        for (const Case &c : convention.cases) {
            const QString text = QString::fromUtf16(c.text);
            SCOPED_TRACE(text.toStdString());
            EXPECT_EQ(Validate(validator, text), c.state);
            if (c.state == QValidator::Acceptable) {
                acceptable.append(text);
                // Converted while this convention's locale is still in force; a later conversion
                // would read the decimal point differently.
                values << ZNumberFormatter::StringToNumber(text);
            }
        }
        const QString json = QString::fromUtf8(QJsonDocument(acceptable).toJson(QJsonDocument::Compact));
        QByteArray out;
        // Python undoes the convention in three steps: digits to ASCII, the point to a dot, a
        // trailing minus to the front. The German "-0,125" becomes "-0.125"; the Arabic text for
        // 3.25 with its minus behind becomes "3.25-" and then "-3.25".
        ASSERT_TRUE(RunPython(QStringLiteral(R"(
import json, sys, unicodedata
point = sys.argv[2]
for text in json.loads(sys.argv[1]):
    s = ''.join(str(unicodedata.decimal(c)) if unicodedata.decimal(c, None) is not None else c for c in text)
    s = s.replace(point, '.')
    if s.endswith('-'):
        s = '-' + s[:-1]
    print(repr(float(s)))
)"), &out, {json, point})) << out.constData();
        // Trimmed first, or the last line break would add an empty entry and upset the size check.
        const QList<QByteArray> expected = out.trimmed().split('\n');
        ASSERT_EQ(expected.size(), values.size());
        // repr() prints enough digits to get the same double back, so the values are compared
        // exactly.
        for (int i = 0; i < values.size(); ++i)
            EXPECT_EQ(values[i], expected[i].toDouble()) << acceptable[i].toString().toStdString();
    }
}

TEST(ZDoubleValidator, RangeBelowOneLetsZeroGrowAndFixesUp) {
    NumberLocale numbers(QLocale(QLocale::English, QLocale::UnitedStates));
    ZDoubleValidator validator(0.1, 1, 32, nullptr);
    // A null fixed means that fixup is not tried, as the text is already acceptable.
    struct Case { const char *text; QValidator::State state; const char *fixed; };
    // With a range of 0.1 to 1, "0" and "0.05" are too small but can still grow into it, while "2"
    // is refused at once. Fixing moves a number to the nearer bound, so "-0.5" gives 0.1 and "2"
    // gives 1. A lone "-" has no number to move and stays as it is; it is Invalid because the
    // range holds no negative number.
    const Case cases[] = {{"0", QValidator::Intermediate, "0.1"},
                          {"0.05", QValidator::Intermediate, "0.1"},
                          {"0.", QValidator::Intermediate, "0.1"},
                          {"-", QValidator::Invalid, "-"},
                          {"-0.5", QValidator::Invalid, "0.1"},
                          {"0.5", QValidator::Acceptable, nullptr},
                          {"1", QValidator::Acceptable, nullptr},
                          {"2", QValidator::Invalid, "1"},
                          {".", QValidator::Intermediate, "0.1"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Validate(validator, QString::fromLatin1(c.text)), c.state);
        if (c.fixed) {
            QString text = QString::fromLatin1(c.text);
            validator.fixup(text);
            EXPECT_EQ(text, QString::fromLatin1(c.fixed));
        }
    }
    // Decimals beyond the validator's count are refused.
    ZDoubleValidator two(0, 100, 2, nullptr);
    EXPECT_EQ(Validate(two, QStringLiteral("1.25")), QValidator::Acceptable);
    // The value 1.255 lies within 0 to 100; it is the third decimal that is refused.
    EXPECT_EQ(Validate(two, QStringLiteral("1.255")), QValidator::Invalid);
    // Decimals are counted before the exponent: two here, although the value is 12.5.
    EXPECT_EQ(Validate(two, QStringLiteral("1.25E1")), QValidator::Acceptable);
}

// One validator follows the locale and the application's signs as they change under it.
TEST(ZDoubleValidator, FollowsLocaleAndSignChanges) {
    NumberLocale us(QLocale(QLocale::English, QLocale::UnitedStates));
    ZDoubleValidator validator(-100, 100, 32, nullptr);
    EXPECT_EQ(Validate(validator, QStringLiteral("12.5")), QValidator::Acceptable);
    EXPECT_EQ(Validate(validator, QStringLiteral("12,5")), QValidator::Invalid);
    {
        // Nested inside the US locale: the validator built earlier must take the comma now, and
        // the dot again once this scope ends.
        NumberLocale german(QLocale(QLocale::German, QLocale::Germany));
        EXPECT_EQ(Validate(validator, QStringLiteral("12,5")), QValidator::Acceptable);
        EXPECT_EQ(Validate(validator, QStringLiteral("12.5")), QValidator::Invalid);
    }
    EXPECT_EQ(Validate(validator, QStringLiteral("12.5")), QValidator::Acceptable);
    EXPECT_EQ(Validate(validator, QStringLiteral("12,5")), QValidator::Invalid);
    // The signs are static members shared by the application, changed here after the validator was
    // built and without telling it.
    ZNumberFormatter::mNegativeSign = QString(QChar(0x2212));
    ZNumberFormatter::mScientificExponentSign = QStringLiteral("e");
    // Reads as -20, inside -100 to 100.
    EXPECT_EQ(Validate(validator, QString(QChar(0x2212)) + QStringLiteral("2e1")), QValidator::Acceptable);
    EXPECT_EQ(Validate(validator, QStringLiteral("-2")), QValidator::Invalid);
    // A lone minus can still become a number here because the range goes below zero, unlike the
    // 0.1 to 1 range above.
    EXPECT_EQ(Validate(validator, QString(QChar(0x2212))), QValidator::Intermediate);
}

TEST(ZNumberEdit, RangesSetTheKindAndClampTheValue) {
    NumberLocale numbers(QLocale(QLocale::English, QLocale::UnitedStates));
    ZNumberEdit positive(ZNumberEdit::PositiveInteger, 20, nullptr);
    EXPECT_EQ(positive.text(), QStringLiteral("20"));
    int bottom = 0, top = 0;
    // A range needs two different bounds, and its type must suit the edit: an integer edit refuses
    // bounds given as doubles.
    EXPECT_FALSE(positive.SetNumberRange(5, 5));
    EXPECT_FALSE(positive.SetNumberRange(0.0, 1.0));
    EXPECT_TRUE(positive.SetNumberRange(0, 10));
    // The kind follows the lower bound: 0 makes it NonNegativeInteger, and -5 further down makes
    // it Integer.
    EXPECT_EQ(positive.GetNumberType(), ZNumberEdit::NonNegativeInteger);
    EXPECT_EQ(positive.text(), QStringLiteral("10"));  // the nearer bound
    ASSERT_TRUE(positive.GetIntegerRange(bottom, top));
    EXPECT_EQ(bottom, 0);
    EXPECT_EQ(top, 10);
    // Setting a value outside the range is refused and leaves the text alone, whereas a new range
    // pulls the present value to its nearer bound.
    EXPECT_FALSE(positive.SetIntegerValue(11));
    EXPECT_EQ(positive.text(), QStringLiteral("10"));
    EXPECT_TRUE(positive.SetIntegerValue(3));
    EXPECT_EQ(positive.GetIntegerValue(), 3);
    // The range of 0 to 10 would hold 3.5, so it is not the range that refuses it but the integer
    // edit.
    EXPECT_FALSE(positive.SetDoubleValue(3.5));
    EXPECT_TRUE(positive.SetNumberRange(-5, 5));
    EXPECT_EQ(positive.GetNumberType(), ZNumberEdit::Integer);

    ZNumberEdit real(ZNumberEdit::FloatingPoint, -3.25, nullptr);
    EXPECT_DOUBLE_EQ(real.GetDoubleValue(), -3.25);
    // Integer literals select the integer overload, which a floating-point edit refuses; the next
    // call has the right type but its bounds are reversed.
    EXPECT_FALSE(real.SetNumberRange(1, 5));
    EXPECT_FALSE(real.SetNumberRange(2.0, 1.0));
    EXPECT_TRUE(real.SetNumberRange(0.1, 1.0));
    // The old value -3.25 lies below the new range and moves up to its lower bound.
    EXPECT_DOUBLE_EQ(real.GetDoubleValue(), 0.1);
    double low = 0, high = 0;
    ASSERT_TRUE(real.GetDoubleRange(low, high));
    EXPECT_EQ(low, 0.1);
    EXPECT_EQ(high, 1.0);
    EXPECT_FALSE(real.GetIntegerRange(bottom, top));
    EXPECT_TRUE(real.SetDoubleValue(1.0));
    EXPECT_FALSE(real.SetDoubleValue(1.0000001));
    EXPECT_DOUBLE_EQ(real.GetDoubleValue(), 1.0);
    ZNumberFormatter formatter(0.0, NumericOutputFormatMode::FixedDecimals, 3);
    EXPECT_TRUE(real.SetDoubleValue(0.5, formatter));
    EXPECT_EQ(real.text(), formatter.GetTextualRepresentation(0.5));
    // Typing runs through the validator: a second point never reaches the text.
    real.setText(QString());
    // "0" and "0." are below 0.1 but Intermediate, so they may be typed; the second point is
    // dropped and the 3 lands behind "0.5".
    QTest::keyClicks(&real, QStringLiteral("0.5.3"));
    EXPECT_EQ(real.text(), QStringLiteral("0.53"));
}

TEST(ZLineEdit, KeysReportAndEscapeRestores) {
    QAction cut(nullptr), copy(nullptr), paste(nullptr);
    // The manager is a singleton that outlives this test, while the actions are local; the last
    // line detaches them before they are destroyed.
    ZClipboardManager::Instance()->SetActions(&cut, &copy, &paste);
    ZLineEdit edit;
    edit.SetReportUndoKeys(true);
    edit.SetSpecialKeys({Qt::Key_F2});
    edit.setText(QStringLiteral("abc"));
    edit.show();
    QApplication::setActiveWindow(&edit);
    edit.setFocus();
    // Focus arrives through the event loop, so it is awaited; the keys and the clipboard target
    // below depend on it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return edit.hasFocus(); }));
    EXPECT_EQ(ZClipboardManager::Instance()->GetTarget(), &edit);
    QSignalSpy enter(&edit, &ZLineEdit::EnterPressed), escape(&edit, &ZLineEdit::EscapePressed),
        special(&edit, &ZLineEdit::specialKeyPressed), undo(&edit, &ZLineEdit::invokedUndoRedo);

    // Leaves the cursor behind "abc" with nothing selected, so that typed letters are appended and
    // replace nothing.
    edit.end(false);
    QTest::keyClicks(&edit, QStringLiteral("de"));
    QTest::keyClick(&edit, Qt::Key_Escape);
    EXPECT_EQ(edit.text(), QStringLiteral("abc"));
    EXPECT_EQ(escape.count(), 1);
    QTest::keyClicks(&edit, QStringLiteral("x"));
    // Return makes "abcx" the text that the next Escape goes back to, so the "y" is dropped but
    // the "x" stays.
    QTest::keyClick(&edit, Qt::Key_Return);
    QTest::keyClicks(&edit, QStringLiteral("y"));
    QTest::keyClick(&edit, Qt::Key_Escape);
    EXPECT_EQ(edit.text(), QStringLiteral("abcx"));
    EXPECT_EQ(enter.count(), 1);
    QTest::keyClick(&edit, Qt::Key_F2);
    ASSERT_EQ(special.count(), 1);
    EXPECT_EQ(special.first().first().value<Qt::Key>(), Qt::Key_F2);
    QTest::keyClick(&edit, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(&edit, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(undo.count(), 2);
    // The argument tells the two keys apart: true for undo, false for redo with Shift.
    EXPECT_TRUE(undo[0].first().toBool());
    EXPECT_FALSE(undo[1].first().toBool());

    // The edit actions follow the editor while it has the focus.
    edit.selectAll();
    EXPECT_TRUE(copy.isEnabled());
    EXPECT_TRUE(cut.isEnabled());
    edit.deselect();
    EXPECT_FALSE(copy.isEnabled());
    edit.setText(QStringLiteral("pasted"));
    edit.selectAll();
    // Goes through the actions instead of the editor, so the text makes the round trip from the
    // selection to the clipboard and back into the cleared edit.
    copy.trigger();
    edit.clear();
    paste.trigger();
    EXPECT_EQ(edit.text(), QStringLiteral("pasted"));

    // Losing the focus removes the edit as clipboard target, and the actions are disabled with it.
    edit.clearFocus();
    EXPECT_EQ(ZClipboardManager::Instance()->GetTarget(), nullptr);
    EXPECT_FALSE(copy.isEnabled());
    EXPECT_FALSE(paste.isEnabled());
    ZClipboardManager::Instance()->SetActions(nullptr, nullptr, nullptr);
}
