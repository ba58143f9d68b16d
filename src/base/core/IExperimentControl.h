#pragma once

#include "base/core/ISavable.h"

namespace ExperimentControls {

// What the experiment document needs of experiment control: its element of the document and its
// reset before every new or opened document. Experiment control registers itself in
// sExperimentControl while it exists; null before. GUI thread.
class IExperimentControl : public ISavable {
public:
    virtual void Reset() = 0;
};

inline IExperimentControl *sExperimentControl = nullptr;

inline IExperimentControl *ExperimentControl() {
    return sExperimentControl;
}

} // namespace ExperimentControls
