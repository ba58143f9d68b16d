// "Interface" and "Output" elements of the datasheet index as any bytes: interfaces build their
// channels or refuse the datasheet, outputs build from theirs, and each element also opens as a
// document's interface (and adapter interface) or output; channel IDs stay positions, every sensor
// sits on the ports it lists and output settings stay finite.

#include "FuzzSupport.h"

#include "hardware/interfaces/QuadrelDigitalInterface.h"
#include "hardware/sensors/OrvekOutput.h"
#include "hardware/support/ModelFakes.h"

#include "hwresource/DatasheetManager.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
    const QTemporaryDir &staging = Fuzz::Staging();
    const QString folder = staging.path() + QStringLiteral("/interfaces/");
    QDir().mkpath(folder);
    if (!Fuzz::WriteFile(folder + QStringLiteral("datasheets.xml"), Fuzz::Bytes(data, size)))
        return 0;
    // The manager is shared by the whole process, so it is released before the new index is
    // loaded, to keep an earlier input from showing through.
    DatasheetManager::ReleaseInstance();
    DatasheetManager *manager = DatasheetManager::instance();
    manager->LoadIndex(folder);
    const QDomElement root = manager->GetIndexDocument().documentElement();

    // At most eight elements are built for each list, which bounds the work when an index names
    // very many.
    int built = 0;
    for (QDomElement element = root.firstChildElement(QStringLiteral("Interfaces")).firstChildElement();
         !element.isNull() && built < 8; element = element.nextSiblingElement(), ++built) {
        // toInt() gives 0 for a missing or non-numeric ID, and the cast lets through numbers that
        // match no enumerator, so the constructor has to cope with both.
        TestInterface interface(static_cast<ZData::InterfaceType::Enum>(element.attribute(QStringLiteral("ID")).toInt()));
        const OrvekInterfaceChannels &channels = interface.GetChannelList();
        for (int i = 0; i < channels.size(); ++i) {
            // Checked before Open(), so this covers the channels as the constructor left them.
            if (channels.at(i)->GetChannelID() != i)
                Fuzz::Fail("a channel ID is not its position");
        }
        // A QDomElement is a handle: the copy shares its node with the loop's element, yet the
        // loop can still step to the next sibling if Open() points its own handle elsewhere.
        QDomElement saved = element;
        interface.Open(saved);
        for (OrvekInterfaceChannel *channel : channels) {
            // An empty port gives null and passes. The check runs from port to sensor only; a
            // sensor that lists a port holding something else is not reported.
            OrvekSensor *sensor = channel->GetOrvekSensor();
            if (sensor && !sensor->GetInputChannels().contains(channel))
                Fuzz::Fail("a port holds a sensor that does not list it");
        }
        OrvekSensorVector sensors;
        interface.GetConnectedSensors(sensors);
        // The adapter interface is built without the element's ID and learns of the element only
        // through Open(), so its channel count is asked for separately.
        QuadrelDigitalInterface adapters;
        adapters.Open(saved);
        int input = 0;
        for (int i = 0; i < adapters.GetChannelList().size(); ++i)
            adapters.GetAdapterAtChannel(i, input);
    }
    built = 0;
    for (QDomElement element = root.firstChildElement(QStringLiteral("Outputs")).firstChildElement();
         !element.isNull() && built < 8; element = element.nextSiblingElement(), ++built) {
        OrvekOutput output(static_cast<Quorv::OutputDeviceType::Enum>(element.attribute(QStringLiteral("ID")).toInt()));
        output.Open(element);
        // Writing the opened voltage back sends it through the setter. This comes before the
        // checks so that they also see what the setter leaves.
        output.SetOutputVoltage(output.GetOutputVoltage());
        for (double value : {output.GetOutputFrequency(), output.GetOutputVoltage(), output.GetOutputVoltageOffset(),
                             output.GetOutputVoltageLimit(), output.GetOutputPhase(), output.GetOutputScale(),
                             output.GetOutputSweepDuration(), output.GetOutputSweepInitialFrequency()}) {
            // isfinite() turns down NaN as well as both infinities.
            if (!std::isfinite(value))
                Fuzz::Fail("an output setting is not finite");
        }
    }
    return 0;
}
