#include "calculator/expressions/ZCalcExpressionHelper.h"

#include "data/core/IRepository.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/measurements/IDataSource.h"

unsigned int ZCalcExpressionHelper::GetNumDataSourceSets(const ExperimentUID &id, bool &tracksRuns) {
    tracksRuns = false;
    ZData::IRepository *repository = ZData::Repository();
    if (repository == nullptr || id.IsNull())
        return 0;
    ZData::IDataSource *source = repository->GetDataSource(id);
    if (source == nullptr)
        return 0; // TODO: import repositories answer for sources the repository lacks once they register
    tracksRuns = source->DataSetsTrackRuns();
    ZData::IDataMeasurement *measurement = repository->GetDataMeasurement(id);
    return measurement != nullptr ? measurement->GetNumberOfDataSets(ZData::DataSetFilter::All) : 0;
}
