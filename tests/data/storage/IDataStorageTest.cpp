/*
 * Checks how the storages open from a saved XML element that holds damaged settings. Tables pair a
 * storage type with a factory and what it should give, and nested loops combine them with good and
 * bad attribute texts. A round builds a fresh storage, starts capturing messages, calls Open, then
 * compares the storage with the table. A refused value must show twice: in the fallback the
 * storage took and in a message.
 */
#include "data/storage/IDataStorage.h"

#include "base/MessageCapture.h"
#include "data/storage/StorageTestSupport.h"
#include "data/storage/ZDataCache.h"
#include "data/storage/ZEvaluationCache.h"
#include "data/storage/ZIndexCache.h"
#include "data/storage/ZIntervalCache.h"
#include "data/storage/ZModelRangeCache.h"

#include <functional>
#include <memory>

// Every storage reads its saved epsilon alike: a damaged, negative or non-finite one gives way to
// the storage's own default, since comparisons with it would decide nothing.
TEST_F(StagingFolderTest, EveryStorageRefusesAnUnusableEpsilon) {
    struct Kind {
        const char *name;
        // A factory rather than a ready object, because the loop needs a storage without earlier
        // state for each epsilon text.
        std::function<std::unique_ptr<IDataStorage>()> make;
        double fallback;
    };
    const Kind kinds[] = {
        {"numeric cache", [] { return std::make_unique<ZDataCache>(); }, 1e-9},
        {"interval cache", [] { return std::make_unique<ZIntervalCache>(); },
         ZData::MaxMeasurementResolution / 10},
        {"model range", [] { return std::make_unique<ZModelRangeCache>(); }, ZData::MaxMeasurementResolution},
        {"evaluation cache", [] { return std::make_unique<ZEvaluationCache>(); },
         ZData::MaxMeasurementResolution},
    };
    const struct {
        const char *text;
        bool usable;
    } epsilons[] = {{"2.5e-7", true}, {"0", true},    {"-1e-9", false},
                    {"nan", false},   {"inf", false}, {"x", false}};
    QDomDocument document;
    for (const Kind &kind : kinds) {
        for (const auto &epsilon : epsilons) {
            SCOPED_TRACE(testing::Message() << kind.name << " with " << epsilon.text);
            QDomElement element = document.createElement(QStringLiteral("e"));
            // Set for all four kinds, so that the same element can be opened whichever storage the
            // factory makes.
            element.setAttribute(QStringLiteral("IntervalCacheInterval"), QStringLiteral("0.5"));
            element.setAttribute(QStringLiteral("CacheEpsilon"), QString::fromUtf8(epsilon.text));
            std::unique_ptr<IDataStorage> storage = kind.make();
            // Must exist before Open, whose messages are the ones being checked.
            MessageCapture capture;
            storage->Open(element);
            EXPECT_EQ(storage->GetEpsilon(),
                      epsilon.usable ? QString::fromUtf8(epsilon.text).toDouble() : kind.fallback);
            // Checked both ways: a usable epsilon opens silently, a refused one must leave a
            // message.
            EXPECT_EQ(capture.Texts().isEmpty(), epsilon.usable) << capture.Texts().join('\n').toStdString();
        }
    }
}

// Saved counts: a damaged one counts as none, with a warning; a missing one is simply none.
TEST_F(StagingFolderTest, DamagedCountsOpenAsEmptyStorages) {
    const struct {
        const char *name;
        std::function<std::unique_ptr<IDataStorage>()> make;
        const char *attribute;
    } kinds[] = {
        {"index cache", [] { return std::make_unique<ZIndexCache>(); }, "CacheDataCount"},
        {"interval cache", [] { return std::make_unique<ZIntervalCache>(); }, "CacheDataCount"},
    };
    QDomDocument document;
    for (const auto &kind : kinds) {
        // "1e3" reads as 1000 when taken as a double, but it is no whole-number text, so it has to
        // count as damaged, not as 1000 records.
        for (const char *count : {"-3", "1e3", "many"}) {
            SCOPED_TRACE(testing::Message() << kind.name << " with " << count);
            QDomElement element = document.createElement(QStringLiteral("e"));
            element.setAttribute(QStringLiteral("IntervalCacheInterval"), QStringLiteral("0.5"));
            element.setAttribute(QString::fromUtf8(kind.attribute), QString::fromUtf8(count));
            std::unique_ptr<IDataStorage> storage = kind.make();
            MessageCapture capture;
            storage->Open(element);
            EXPECT_EQ(storage->GetDataSize(), 0u);
            EXPECT_FALSE(capture.Texts().isEmpty());
        }
    }
}
