#pragma once

#include "base/core/ExperimentUID.h"
#include "base/core/ISavable.h"

#include <memory>

// The source of new experiment identifiers. Identifiers are random, so nothing is counted or
// saved. The single instance is made on first use, possibly during static initialisation and
// from any thread, and lives until program exit.
class ZExperimentUIDManager : public ISavable {
public:
    ~ZExperimentUIDManager() override;

    void Save(QDomElement &element) override;
    void Open(QDomElement &element) override;

    static ZExperimentUIDManager *Instance();
    // A fresh random (version 4) identifier, as NewExperimentUIDs makes them. Thread-safe.
    ExperimentUID GetNextExperimentUniqueID() const;

    static const ExperimentUID NULL_EUID;

private:
    ZExperimentUIDManager() = default;

    static std::unique_ptr<ZExperimentUIDManager> sInstance;
};
