/*
 * Checks that identifiers survive the trip to text and back, that new ones are random and distinct
 * whether made singly or in batches, and that they work as map keys, hash keys and QVariant
 * values. Two identifiers at file scope serve the tests: a constant with known digits, and one
 * taken from the manager before the tests run.
 */
#include "base/core/ExperimentUID.h"
#include "base/core/ExperimentUIDBatch.h"
#include "base/core/ZExperimentUIDManager.h"

#include <gtest/gtest.h>

#include <QDomDocument>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QVariant>

#include <array>
#include <vector>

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
    // A null value here would mean that the manager could not yet hand out identifiers during
    // static initialisation.
    EXPECT_FALSE(sEarlyId.IsNull());
}

TEST(ExperimentUID, TextForm) {
    EXPECT_EQ(sFixedId.ToString(), "{12345678-9abc-def0-0123-456789abcdef}");
    struct Case {
        QString text;
        ExperimentUID expected;
    };
    // Braces and letter case make no difference when reading. Text that is one digit short gives
    // the null identifier, not a partly filled one.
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

// Many at once: each a version-4 identifier of the DCE variant, none repeated, none equal to a
// single new one, nothing written past the count; over many, every bit the version and variant
// leave free is seen both set and clear.
TEST(ExperimentUID, BatchesOfNewIdentifiers) {
    for (const int n : {0, 1, 3, 20000}) {
        SCOPED_TRACE(n);
        // One element more than is asked for: it must still be null afterwards, which shows a
        // write past the count. It also keeps the vector non-empty for a count of 0.
        std::vector<ExperimentUID> ids(std::size_t(n) + 1);
        NewExperimentUIDs(ids.data(), std::size_t(n));
        EXPECT_TRUE(ids[std::size_t(n)].IsNull());
        QSet<ExperimentUID> seen;
        // The first array gathers the bits seen as 1 in each byte position, the second those seen
        // as 0, by adding in the complement.
        std::array<uchar, 16> set{}, clear{};
        for (int i = 0; i < n; ++i) {
            const QUuid uuid = ids[std::size_t(i)].GetUuid();
            ASSERT_EQ(uuid.version(), QUuid::Random);
            ASSERT_EQ(uuid.variant(), QUuid::DCE);
            const QByteArray bytes = uuid.toRfc4122();
            for (int b = 0; b < 16; ++b) {
                set[std::size_t(b)] |= uchar(bytes[b]);
                clear[std::size_t(b)] |= uchar(~uchar(bytes[b]));
            }
            seen.insert(ids[std::size_t(i)]);
        }
        seen.insert(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID());
        // The single identifier added above makes the total n + 1, for example 20001 for the
        // largest batch; a repeat would leave fewer.
        EXPECT_EQ(seen.size(), n + 1);
        // In a batch of three, a random bit can easily have the same value each time; over 20000
        // identifiers that chance is negligible.
        if (n < 1000)
            continue;
        for (std::size_t b = 0; b < 16; ++b) {
            // The high four bits of byte 6 hold the version and the top two bits of byte 8 the
            // variant. These are fixed, so the masks 0x0F and 0x3F leave them out.
            const uchar free = b == 6 ? 0x0F : b == 8 ? 0x3F : 0xFF;
            EXPECT_EQ(set[b] & free, free) << "byte " << b;
            EXPECT_EQ(clear[b] & free, free) << "byte " << b;
        }
    }
}

TEST(ExperimentUID, UsableAsKeyAndInVariants) {
    const ExperimentUID a = ExperimentUID::FromString("{00000000-0000-0000-0000-000000000002}");
    const ExperimentUID b = ExperimentUID::FromString("{00000000-0000-0000-0000-000000000001}");
    // The entries are given out of order, so the sorted keys below can only come from the
    // comparison, with the null identifier first.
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
    // Open gets the element just as Save left it, so reading must cope with no stored state.
    ZExperimentUIDManager::Instance()->Open(element);
    EXPECT_EQ(element.attributes().count(), 0);
    EXPECT_FALSE(element.hasChildNodes());
}
