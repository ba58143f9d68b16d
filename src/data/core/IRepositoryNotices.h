#pragma once

class ZDataSource;

namespace ZData {

// What the data measurements tell the repository from the threads that change their data sets:
// a storage could not grow, a collecting set reached its run's stop time. The repository installs
// itself when it starts; without one the notices go nowhere. Implementations take them on any
// thread and hand the work to their own.
class IRepositoryNotices {
public:
    virtual ~IRepositoryNotices() = default;
    virtual void NotifyDataStorageOverflow() = 0;
    virtual void NotifyReceivedStopTime(ZDataSource *source) = 0;
};

// The installed receiver, or null. Installed and removed on the GUI thread while no set collects.
IRepositoryNotices *RepositoryNotices();
void SetRepositoryNotices(IRepositoryNotices *notices);

} // namespace ZData
