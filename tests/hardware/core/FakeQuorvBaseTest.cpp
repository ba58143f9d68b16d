#include "support/FakeQuorvBase.h"

// The shared fake stands in for the layer wherever the layer is reached through Quorv::Hardware().
TEST(FakeQuorvBase, IsReachableWhileInstalled) {
    {
        FakeQuorvBase fake;
        fake.Install();
        EXPECT_EQ(Quorv::Hardware(), &fake);
        EXPECT_TRUE(Quorv::IsQuorvSubsystemRunning());
        EXPECT_FALSE(Quorv::Hardware()->QueryInterfaceSupported(ZData::InterfaceType::OnBoardSensors));
    }
    EXPECT_EQ(Quorv::Hardware(), nullptr);
    EXPECT_FALSE(Quorv::IsQuorvSubsystemRunning());
}
