#pragma once

#include "data/bundles/ZDataAdapter.h"

namespace Conditions { class ICondition; }

// A link of the chain of a condition's testing input: it watches the rows arriving and fires the
// start or stop condition at the first value that passes the condition's test. Nothing downstream
// hears of data changes through it. Lives as long as the condition's testing bundle; GUI thread.
class ConditionTesterAdapter : public ZDataAdapter {
public:
    explicit ConditionTesterAdapter(Conditions::ICondition &condition); // not owned

    void OnDataValuesChanged(ZData::IDataRead &sender, ZData::ZDataChangedEventArgs &args) override;

    ZDataAdapter *CopyAdapter() override { return nullptr; }
    ZData::DataAdapterType::Enum GetAdapterType() const override { return ZData::DataAdapterType::ConditionTester; }
    ZAdapterToken GetAdapterToken() const override;
    bool CanBeRemoved() const override { return true; }
    int GetNumberOfAdapterParameters() const override { return 0; }
    bool PreservesRegularInterval() const override { return true; }

    static constexpr unsigned sRank = 45;

private:
    Conditions::ICondition *mCondition;
};
