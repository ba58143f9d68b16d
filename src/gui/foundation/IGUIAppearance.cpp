#include "gui/foundation/IGUIAppearance.h"

IGUIAppearance *IGUIAppearance::sAppearance = nullptr;

IGUIAppearance::IGUIAppearance() {
    sAppearance = this;
}

IGUIAppearance::~IGUIAppearance() {
    // Only the registered object unregisters: a second, short-lived one must not clear the first.
    if (sAppearance == this)
        sAppearance = nullptr;
}

IGUIAppearance *IGUIAppearance::Instance() {
    return sAppearance;
}
