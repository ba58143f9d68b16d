#include "hwresource/ZElementAttributes.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QDomElement>

#include <cstring>
#include <random>
#include <vector>

// Every answer must be the one QDomElement gives for the same element and name.
TEST(ZElementAttributes, AnswersAsTheElementDoes) {
    QDomDocument document;
    ASSERT_TRUE(document.setContent(QStringLiteral(
        R"(<Measurement ID="7" Name="" Visible="1" Hidden="0" Odd="x" Big="12" Neg="-3" Spaced=" 1 " )"
        R"(Hex="0x10" Entity="a&amp;b" Params="0,0,65535,10"><Child Inner="1"/></Measurement>)")));
    const QDomElement element = document.documentElement();
    const ZElementAttributes attributes(element);
    EXPECT_EQ(attributes.Count(), 11);
    // Present, absent, empty, differing only in case or length, and a child's attribute.
    const char *const names[] = {"ID",  "Name",   "Visible", "Hidden", "Odd",   "Big",    "Neg",   "Spaced",
                                 "Hex", "Entity", "Params",  "id",     "IDs",   "I",      "Inner", "Missing",
                                 ""};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        const QLatin1String latin(name);
        const QString text = QString::fromLatin1(name);
        EXPECT_EQ(attributes.Has(latin), element.hasAttribute(text));
        EXPECT_EQ(attributes.Value(latin), element.attribute(text));
        EXPECT_EQ(attributes.Value(latin, QStringLiteral("fb")), element.attribute(text, QStringLiteral("fb")));
        EXPECT_EQ(attributes.Flag(latin), element.attribute(text).toInt() != 0);
    }

    // Many names, so that names held and names absent share the bits that rule names out.
    QDomElement many = document.createElement(QStringLiteral("Many"));
    for (int i = 0; i < 200; i += 2)
        many.setAttribute(QStringLiteral("N%1x").arg(i), i);
    const ZElementAttributes manyAttributes(many);
    for (int i = 0; i < 200; ++i) {
        const QByteArray name = QStringLiteral("N%1x").arg(i).toLatin1();
        EXPECT_EQ(manyAttributes.Int(QLatin1String(name)), i % 2 == 0 ? i : 0) << name.constData();
        EXPECT_EQ(manyAttributes.Has(QLatin1String(name)), i % 2 == 0) << name.constData();
    }
    EXPECT_TRUE(manyAttributes.Flag(QLatin1String("Absent"), true));
    EXPECT_FALSE(manyAttributes.Flag(QLatin1String("N0x"), true));

    const ZElementAttributes none;
    EXPECT_EQ(none.Count(), 0);
    EXPECT_FALSE(none.Has(QLatin1String("ID")));
    EXPECT_EQ(none.Value(QLatin1String("ID"), QStringLiteral("1")), QStringLiteral("1"));
    EXPECT_EQ(ZElementAttributes(QDomElement()).Count(), 0);
}

// Numbers must read exactly as QString::toInt and toDouble read the same text, bit for bit: the
// plain decimals read directly and everything left to Qt alike.
TEST(ZElementAttributes, ReadsNumbersAsQtDoes) {
    std::vector<QString> texts;
    for (const char *text :
         {"", "0", "-0", "7", "-7", "+7", " 7", "7 ", "007", "123456789", "-123456789", "1234567890",
          "2147483647", "2147483648", "-2147483648", "-2147483649", "0x10", "1e3", "1.", ".5", "-.5",
          "0.0", "-0.0", "1.5", "-1.5", "65535", "0.1", "0.3", "2.675", "123456789012345",
          "1234567890123456", "0.000000000000001", "9007199254740993", "1.7976931348623157",
          "99999999999999.9", "5e-324", "inf", "-inf", "nan", "1,5", "1..5", "--1", "-", "1-", "\u0661",
          "１２"}) // the last two: other digits
        texts.push_back(QString::fromUtf8(text));
    // Random plain decimals around the 15-digit edge, with and without a point or a minus.
    std::mt19937_64 random(20261215);
    for (int i = 0; i < 20000; ++i) {
        const int digits = 1 + int(random() % 17);
        QString text = random() % 3 == 0 ? QStringLiteral("-") : QString();
        const int point = int(random() % (digits + 2)) - 1; // -1 and digits: none
        for (int d = 0; d < digits; ++d) {
            if (d == point && d > 0)
                text += QLatin1Char('.');
            text += QLatin1Char(char('0' + random() % 10));
        }
        texts.push_back(text);
    }

    const auto bits = [](double value) {
        quint64 pattern = 0;
        std::memcpy(&pattern, &value, sizeof pattern);
        return pattern;
    };
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(ZElementAttributes::ToInt(text), text.toInt());
        EXPECT_EQ(bits(ZElementAttributes::ToDouble(text)), bits(text.toDouble()));
        const QString wrapped = QStringLiteral("(") + text + QStringLiteral(")");
        const QStringRef inside = wrapped.midRef(1, text.size());
        EXPECT_EQ(ZElementAttributes::ToInt(inside), text.toInt());
        EXPECT_EQ(bits(ZElementAttributes::ToDouble(inside)), bits(text.toDouble()));
    }

    QDomDocument document;
    ASSERT_TRUE(document.setContent(QStringLiteral(R"(<M A="12" B="-0.25" C="" D="x" E=" 3 "/>)")));
    const QDomElement element = document.documentElement();
    const ZElementAttributes attributes(element);
    for (const char *name : {"A", "B", "C", "D", "E", "Missing"}) {
        SCOPED_TRACE(name);
        const QString value = element.attribute(QString::fromLatin1(name));
        EXPECT_EQ(attributes.Int(QLatin1String(name)), value.toInt());
        EXPECT_EQ(bits(attributes.Double(QLatin1String(name))), bits(value.toDouble()));
    }
    EXPECT_EQ(attributes.Int(QLatin1String("Missing"), 1), 1);
    EXPECT_EQ(attributes.Int(QLatin1String("C"), 1), 0); // present but empty reads as Qt reads it
}
