/*
 * Checks that sensor names are looked up exactly in one shared factory.
 */
#include "data/core/SensorNumberFactory.h"

#include <gtest/gtest.h>

TEST(SensorNumberFactory, NamesAreExactAndListedOnce) {
    SensorNumberFactory *factory = SensorNumberFactory::Instance();
    ASSERT_EQ(factory, SensorNumberFactory::Instance());
    const QString name = QStringLiteral("Temperature Probe (test)");
    EXPECT_FALSE(factory->SensorNameUsed(name));
    factory->AddSensorName(name);
    // Adding a name again must leave it in use; changed case or a missing "(test)" must not match.
    factory->AddSensorName(name);
    EXPECT_TRUE(factory->SensorNameUsed(name));
    EXPECT_FALSE(factory->SensorNameUsed(name.toUpper()));
    EXPECT_FALSE(factory->SensorNameUsed(QStringLiteral("Temperature Probe")));
}
