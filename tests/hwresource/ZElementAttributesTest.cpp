#include "hwresource/ZElementAttributes.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QDomElement>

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

    const ZElementAttributes none;
    EXPECT_EQ(none.Count(), 0);
    EXPECT_FALSE(none.Has(QLatin1String("ID")));
    EXPECT_EQ(none.Value(QLatin1String("ID"), QStringLiteral("1")), QStringLiteral("1"));
    EXPECT_EQ(ZElementAttributes(QDomElement()).Count(), 0);
}
