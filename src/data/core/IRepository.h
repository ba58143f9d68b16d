#pragma once

#include "base/core/ExperimentUID.h"
#include "base/events/ZEvent.h"

namespace ZData {

class IDataSource;
class ZDataSourceGenericTypeUnitChangedArgs;

// The repository as the data sources and their users see it: looking sources up by ID and hearing
// of changes that concern every source. Installed by the repository when it starts.
class IRepository {
public:
    virtual ~IRepository() = default;

    // A source that exists and is not deleted, or null.
    virtual IDataSource *GetDataSource(const ExperimentUID &id) = 0;
    // A deleted source that can still be recovered, or null.
    virtual IDataSource *GetDeletedDataSource(const ExperimentUID &id) = 0;

    ZEvent<IRepository &, ZDataSourceGenericTypeUnitChangedArgs &> GenericTypeUnitChangedEvent;
};

// The running repository, null while none is installed. Read from any thread; installed and
// removed on the GUI thread while no other thread uses it.
IRepository *Repository();
void SetRepository(IRepository *repository);

} // namespace ZData
