#include "base/core/ExperimentUID.h"
#include "base/core/ZExperimentUIDManager.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QVariant>

// A fixed identifier made at static initialisation, as the data layer's well-known ids are.
static constexpr ExperimentUID sFixedId(0x12345678, 0x9abc, 0xdef0, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd,
                                        0xef);
// And a random one taken from the manager during static initialisation (the tokens' wildcard id).
static const ExperimentUID sEarlyId = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();

TEST(ExperimentUID, NullIdentifiers) {
    EXPECT_TRUE(ExperimentUID::Null.IsNull());
    EXPECT_TRUE(ExperimentUID().IsNull());
    EXPECT_EQ(ExperimentUID::Null, ZExperimentUIDManager::NULL_EUID);
    EXPECT_EQ(ExperimentUID::Null.ToString(), "{00000000-0000-0000-0000-000000000000}");
    EXPECT_FALSE(sEarlyId.IsNull());
}

TEST(ExperimentUID, TextForm) {
    EXPECT_EQ(sFixedId.ToString(), "{12345678-9abc-def0-0123-456789abcdef}");
    struct Case {
        QString text;
        ExperimentUID expected;
    };
    const Case cases[] = {
        {"{12345678-9abc-def0-0123-456789abcdef}", sFixedId},
        {"{12345678-9ABC-DEF0-0123-456789ABCDEF}", sFixedId},
        {"12345678-9abc-def0-0123-456789abcdef", sFixedId},
        {"{12345678-9abc-def0-0123-456789abcde}", ExperimentUID::Null},
        {"not an id", ExperimentUID::Null},
        {"", ExperimentUID::Null},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(ExperimentUID::FromString(c.text), c.expected);
    }
}

TEST(ExperimentUID, NewIdentifiersAreRandomAndDistinct) {
    ZExperimentUIDManager *manager = ZExperimentUIDManager::Instance();
    ASSERT_EQ(manager, ZExperimentUIDManager::Instance());
    QSet<ExperimentUID> seen;
    for (int i = 0; i < 2000; ++i) {
        const ExperimentUID id = manager->GetNextExperimentUniqueID();
        ASSERT_FALSE(id.IsNull());
        ASSERT_EQ(id.GetUuid().version(), QUuid::Random);
        ASSERT_EQ(id.GetUuid().variant(), QUuid::DCE);
        EXPECT_EQ(ExperimentUID::FromString(id.ToString()), id);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 2000);
}

TEST(ExperimentUID, UsableAsKeyAndInVariants) {
    const ExperimentUID a = ExperimentUID::FromString("{00000000-0000-0000-0000-000000000002}");
    const ExperimentUID b = ExperimentUID::FromString("{00000000-0000-0000-0000-000000000001}");
    QMap<ExperimentUID, int> map{{a, 2}, {b, 1}, {ExperimentUID::Null, 0}};
    // Maps keyed by identifier are saved in QUuid's order.
    EXPECT_EQ(map.keys(), QList<ExperimentUID>({ExperimentUID::Null, b, a}));
    QHash<ExperimentUID, int> hash{{a, 2}, {b, 1}};
    EXPECT_EQ(hash.value(a), 2);
    EXPECT_EQ(hash.value(b), 1);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(b < a);

    const QVariant variant = QVariant::fromValue(sFixedId);
    EXPECT_EQ(variant.value<ExperimentUID>(), sFixedId);
}

TEST(ZExperimentUIDManager, SavesNothing) {
    QDomDocument document;
    QDomElement element = document.createElement("Manager");
    ZExperimentUIDManager::Instance()->Save(element);
    ZExperimentUIDManager::Instance()->Open(element);
    EXPECT_EQ(element.attributes().count(), 0);
    EXPECT_FALSE(element.hasChildNodes());
}
