#pragma once

#include "data/core/ZDataDefs.h"

class ExperimentUID;

namespace ZCalculationSupport {

class IUserCurveFitExpressionService;

// What the repository asks of the calculator, which registers itself as these services when it
// starts (ZDataRepository::RegisterCalculationServices). The data layer knows the calculator only
// through this interface.
class ICalculationServices {
public:
    virtual ~ICalculationServices() = default;

    virtual IUserCurveFitExpressionService *GetUserCurveFitExpressionService() = 0;
    // Describes a measurement of a document being imported that the repository does not hold yet.
    virtual bool GetImportRepositoryDataSourceInfo(const ExperimentUID &id, ZData::DataSourceType::Enum &type,
                                                   int &dataSetCount, bool &tracksRuns) = 0;
    // Whether computing that calculation is to be put off.
    virtual bool GetDelayComputation(const ExperimentUID &id) const = 0;
};

} // namespace ZCalculationSupport
