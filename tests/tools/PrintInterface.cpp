// Prints the channels and outputs an interface is built with from a datasheet index.
//   PrintInterface folder type
// The folder holds "datasheets.xml" and "DatasheetStrings_enu.txt".
#include "hardware/sensors/OrvekOutput.h"
#include "hardware/support/ModelFakes.h"

#include "hwresource/DatasheetManager.h"
#include "hwresource/ZHWResourceInfo.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

// Enumerations are printed as their numbers, so the text does not depend on any name table.
void PrintOutput(const OrvekOutput &output) {
    std::printf("    output type %d \"%s\" enabled %d wave %d frequency %g voltage %g limit %g\n",
                int(output.GetOutputDeviceType()), qPrintable(output.GetOutputName()), output.IsOutputEnabled(),
                int(output.GetOutputWaveform()), output.GetOutputFrequency(), output.GetOutputVoltage(),
                output.GetOutputVoltageLimit());
    QVector<Quorv::OutputWaveType::Enum> waveforms;
    // The call requires this second result, which is not printed.
    int unused = 0;
    output.GetOutputWaveformsSupported(waveforms, unused);
    std::printf("      waveforms");
    for (Quorv::OutputWaveType::Enum wave : std::as_const(waveforms))
        std::printf(" %d", int(wave));
    std::printf("\n");
    // Tries the parameter numbers 0 to 13 and prints those the output accepts. A gap in the
    // printed numbers therefore means that the call returned false for that parameter. The two
    // integer results are dropped.
    for (int p = 0; p <= 13; ++p) {
        double min = 0, max = 0;
        int a = 0, b = 0;
        if (output.GetOutputParameterInfo(static_cast<Quorv::OutputParameter::Enum>(p), min, max, a, b))
            std::printf("      parameter %d: %g to %g\n", p, min, max);
    }
}

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    bool ok = false;
    // ok becomes true only when there are exactly two arguments and the second is a whole number.
    // A wrong count and a type such as "12x" thus share the usage message below.
    const int type = arguments.size() == 2 ? arguments.at(1).toInt(&ok) : 0;
    if (!ok) {
        std::fprintf(stderr, "usage: PrintInterface folder type\n");
        return 2;
    }
    // Both "data" and "data/" end up as "data/", because file names are appended directly.
    const QString folder = arguments.first().endsWith('/') ? arguments.first() : arguments.first() + '/';
    // The index and the strings are loaded before the interface is constructed, since mBuilt is
    // read straight after construction and nothing is built later.
    DatasheetManager::instance()->LoadIndex(folder);
    ZHWResourceInfo::Instance()->BuildStringMaps(folder + QStringLiteral("DatasheetStrings_enu.txt"));

    // The interface base alone: listing channels needs no device and no sensor bookkeeping.
    TestInterface interface(static_cast<ZData::InterfaceType::Enum>(type));
    // Returns 1 for a type that could not be built, as distinct from 2 for bad arguments.
    if (!interface.mBuilt) {
        std::printf("interface %d: no usable datasheet\n", type);
        return 1;
    }
    std::printf("interface %d \"%s\" exclusive %d display order %d\n", type, qPrintable(interface.GetNameTag()),
                interface.IsMutuallyExclusive(), interface.HasSensorDisplayOrder());
    // An empty tag still prints as a pair of quotes. The suffixes come from HasIDTag and
    // IsIDTagQualifier, not from the text of the tag.
    for (const OrvekInterfaceChannel *channel : interface.GetChannelList()) {
        std::printf("  channel %d type %d \"%s\" tag \"%s\"%s%s plug-detect %d order %d\n", channel->GetChannelID(),
                    int(channel->GetChannelType()), qPrintable(channel->GetName()), qPrintable(channel->GetIDTag()),
                    channel->HasIDTag() ? "" : " (no tag)", channel->IsIDTagQualifier() ? " (qualifier)" : "",
                    channel->HasPlugDetect(), channel->GetSensorDisplayOrder());
        // A channel without an output returns null here and gets its channel line alone.
        if (const OrvekOutput *output = channel->GetOrvekOutput())
            PrintOutput(*output);
    }
    return 0;
}
