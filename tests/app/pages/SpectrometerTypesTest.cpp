/*
 * Checks the conversions between tab numbers, measurement kinds and page/tab pairs against tables
 * of expected results. The lookups return a bool and write their answer through reference
 * arguments, so the tests fill those with a marker value first and expect it unchanged when the
 * result is false. Kinds are walked by number, so the tables depend on the numeric values of the
 * enum.
 */
#include "app/pages/SpectrometerTypes.h"

#include <gtest/gtest.h>

using namespace SpectrometerTypes;

TEST(SpectrometerTypes, TabsAndMeasurementKinds) {
    struct TabCase {
        int tab;
        bool found;
        MeasurementType spectrum, time;
    };
    const TabCase tabs[] = {
        {0, true, AbsorbanceMeasurement, TimeAbsorbanceMeasurement},
        {1, true, Fluorescence405Measurement, TimeFluorescence405Measurement},
        {2, true, Fluorescence500Measurement, TimeFluorescence500Measurement},
        {3, false, IntensityMeasurement, IntensityMeasurement},  // the light tab has no entry
        {-1, false, IntensityMeasurement, IntensityMeasurement},
    };
    for (const TabCase &c : tabs) {
        SCOPED_TRACE(c.tab);
        for (bool timeRun : {false, true}) {
            // The rows for tabs 3 and -1 expect this starting value back.
            MeasurementType type = IntensityMeasurement;
            EXPECT_EQ(GetMeasurementTypeForTab(c.tab, timeRun, type), c.found);
            EXPECT_EQ(type, timeRun ? c.time : c.spectrum);
        }
        EXPECT_EQ(IsFluorescenceTab(c.tab), c.tab == 1 || c.tab == 2);
    }
    // Indexed by the kind's number, with -1 for no tab. Kinds 2 and 7, for example, both give tab
    // 0.
    const int expectedTab[] = {-1, 0, 0, 1, 2, -1, 0, 0, 1, 2, -1};
    for (int kind = 0; kind <= 10; ++kind) {
        SCOPED_TRACE(kind);
        int tab = -7;
        const bool found = GetTabForMeasurementType(MeasurementType(kind), tab);
        EXPECT_EQ(found, expectedTab[kind] >= 0);
        EXPECT_EQ(tab, found ? expectedTab[kind] : -7);
        // A spectrum kind and its time kind share their tab.
        if (kind >= 1 && kind <= 4) {
            int timeTab = -7;
            EXPECT_TRUE(GetTabForMeasurementType(MeasurementType(kind + 5), timeTab));
            EXPECT_EQ(timeTab, tab);
        }
    }
}

TEST(SpectrometerTypes, PagesAndTabsFromDocuments) {
    struct Case {
        int page, tab;
        bool valid;
    };
    // Page 0 takes tab 3 but not 0, page 2 refuses 3, and pages -1 and 4 are refused.
    const Case cases[] = {{0, 3, true}, {0, 0, false}, {1, 0, true}, {1, 2, true}, {2, 3, false},
                          {3, 1, true}, {4, 0, false}, {-1, 3, false}, {2, -1, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.page << "/" << c.tab);
        int page = -9, tab = -9;
        EXPECT_EQ(ValidatePageAndTab(c.page, c.tab, page, tab), c.valid);
        EXPECT_EQ(page, c.valid ? c.page : -9);
        EXPECT_EQ(tab, c.valid ? c.tab : -9);
    }
}
