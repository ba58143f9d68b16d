#pragma once

#include "base/core/ISavable.h"

#include <memory>

// Keeps the data selections of the experiment. Started, emptied and stopped together with the
// repository, which hands it its "SelectionManager" element to save into and open from. GUI thread.
class ZSelectionManager : public ISavable {
public:
    ~ZSelectionManager() override;

    // Creates the instance unless it exists.
    static void Initialize();
    static void Shutdown();
    // Null before Initialize and after Shutdown.
    static ZSelectionManager *Instance();

    void Reset();
    // There are no selections to keep yet: the element stays empty.
    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;

private:
    ZSelectionManager() = default;

    static std::unique_ptr<ZSelectionManager> sInstance;
};
