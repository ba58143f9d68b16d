// Input time series of every shape, aligned in the three modes: CompleteAlignment ends, every
// aligned row reads back, and nothing undefined happens on the way.

#include "AlignmentFuzzing.h"

#include "data/core/IRepository.h"

#include <QCoreApplication>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    Fuzz::Staging();
    static int argc = 1;
    static char name[] = "fuzz_Alignment";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    static const bool started = [] {
        ZData::StartRepository();
        return true;
    }();
    (void)started;
    const std::string error = Fuzz::RunAlignmentCase(data, size);
    if (!error.empty())
        Fuzz::Fail(error);
    return 0;
}
