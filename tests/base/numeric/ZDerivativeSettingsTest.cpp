/*
 * Checks that derivative settings survive being saved to and opened from an XML element, and what
 * opening does when parts are absent or unreadable. Each test fills a settings object through its
 * setters, opens an element into it and compares a plain snapshot of the three values.
 */
#include "base/numeric/ZDerivativeSettings.h"

#include <gtest/gtest.h>

#include <QDomDocument>

namespace {

struct Settings {
    int algorithm, span;
    bool adaptive;
};

Settings Read(const ZDerivativeSettings &settings) {
    return {settings.GetAlgorithm(), settings.GetSpan(), settings.GetIsAdaptive()};
}

bool operator==(const Settings &a, const Settings &b) {
    return a.algorithm == b.algorithm && a.span == b.span && a.adaptive == b.adaptive;
}

// Tests that open into an existing object start from {3, 11, true}, which differs from the
// defaults in all three fields, so a field that was kept can be told from one that was reset.
ZDerivativeSettings Make(const Settings &values) {
    ZDerivativeSettings settings;
    settings.SetAlgorithm(values.algorithm);
    settings.SetSpan(values.span);
    settings.SetIsAdaptive(values.adaptive);
    return settings;
}

} // namespace

TEST(ZDerivativeSettings, SavesAndOpens) {
    QDomDocument document;
    QDomElement parent = document.createElement("QuorvSettings");
    document.appendChild(parent);

    ZDerivativeSettings defaults;
    defaults.Save(parent);
    const QDomElement saved = parent.firstChildElement("Derivative");
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.attribute("Algorithm"), "0");
    EXPECT_EQ(saved.attribute("Span"), "5");
    EXPECT_EQ(saved.attribute("IsAdaptive"), "FALSE");

    ZDerivativeSettings opened = Make({3, 11, true});
    opened.Open(parent);
    EXPECT_TRUE(Read(opened) == (Settings{0, 5, false}));

    // The parent's name plays no part: values saved under "Other" are found again through the same
    // parent.
    QDomElement other = document.createElement("Other");
    Make({2, 9, true}).Save(other);
    ZDerivativeSettings roundTrip;
    roundTrip.Open(other);
    EXPECT_TRUE(Read(roundTrip) == (Settings{2, 9, true}));
}

TEST(ZDerivativeSettings, OpensIncompleteElements) {
    const struct {
        const char *name;
        const char *xml;
        // A missing element changes nothing. In a present one, a missing algorithm or span falls
        // back to 0 or 5, while a missing IsAdaptive keeps the previous true. An unreadable span
        // becomes 0, not the default 5.
        Settings expected; // opened into {3, 11, true}
    } cases[] = {
        {"no element", "<QuorvSettings/>", {3, 11, true}},
        {"no attributes", "<QuorvSettings><Derivative/></QuorvSettings>", {0, 5, true}},
        {"span not a number",
         R"(<QuorvSettings><Derivative Algorithm="1" Span="abc" IsAdaptive="FALSE"/></QuorvSettings>)",
         {1, 0, false}},
        {"first element counts",
         R"(<QuorvSettings><Derivative Algorithm="4" Span="7"/><Derivative Algorithm="1"/></QuorvSettings>)",
         {4, 7, true}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDomDocument document;
        ASSERT_TRUE(document.setContent(QString(c.xml)));
        QDomElement parent = document.documentElement();
        ZDerivativeSettings settings = Make({3, 11, true});
        settings.Open(parent);
        EXPECT_TRUE(Read(settings) == c.expected);
    }
}
