/*
 * Feeds randomly damaged datasheets to the interface and output code and checks that what comes
 * out is still consistent. Each round parses a pristine copy of the catalogue, mutates one
 * interface and one output element, writes the result to a temporary folder and makes the
 * datasheet manager load it. An interface and an output are then built from it. The random
 * generator has a fixed seed, so a failing round can be repeated.
 */
#include "hardware/interfaces/OrvekInterface.h"

#include "hardware/sensors/OrvekOutput.h"
#include "hardware/support/HardwareCatalogue.h"
#include "hardware/support/ModelFakes.h"

#include "base/MessageCapture.h"

#include <QDomDocument>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <random>

namespace {

// The values aim at number parsing and text building: empty, signed, non-finite, too large for 32
// bits, hexadecimal, padded with a space, and one with %1-style markers that QString::arg would
// replace.
const char *const sHostileValues[] = {"",    "-1",   "NaN",   "inf",  "-inf", "1e308", "abc", "%1%2%3",
                                      "99999999999", "0x10", "-0", " 2", "1.5", "65536", "Output", "quadrel"};

// Changes one attribute, drops or repeats one child, or adds a stranger, somewhere in the element.
void Mutate(QDomElement root, std::mt19937 &random) {
    // The root is entry 0, so the list has at least one element and the modulo below cannot divide
    // by zero.
    QVector<QDomElement> elements{root};
    for (QDomElement child = root.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        elements << child;
    QDomElement target = elements[int(random() % elements.size())];
    const QString value = QLatin1String(sHostileValues[random() % std::size(sHostileValues)]);
    switch (random() % 4) {
    case 0: {
        // An element without attributes has nothing to pick from, so it gets an ID instead.
        const QDomNamedNodeMap attributes = target.attributes();
        const QString name = attributes.count() ? attributes.item(int(random() % attributes.count())).nodeName()
                                                : QStringLiteral("ID");
        target.setAttribute(name, value);
        break;
    }
    // The root itself is not removed; when it is drawn this case changes nothing.
    case 1:
        if (target != root)
            root.removeChild(target);
        break;
    case 2:
        root.appendChild(target.cloneNode(true));
        break;
    case 3: {
        QDomElement stranger = root.ownerDocument().createElement(random() % 2 ? "Channel" : "Waveform");
        stranger.setAttribute(random() % 2 ? "ID" : "Waveforms", value);
        root.appendChild(stranger);
        break;
    }
    }
}

// Returns a null element when the section or the ID is absent.
QDomElement FindByID(const QDomDocument &document, const QString &section, const QString &tag, int id) {
    QDomElement list = document.documentElement().firstChildElement(section);
    for (QDomElement e = list.firstChildElement(tag); !e.isNull(); e = e.nextSiblingElement(tag)) {
        if (e.attribute("ID").toInt() == id)
            return e;
    }
    return QDomElement();
}

// Damaged "Interface" and "Output" elements build or are refused, and damaged documents open
// within range; AddressSanitizer and UndefinedBehaviorSanitizer watch.
TEST(InterfaceFuzz, DamagedInterfaceAndOutputElements) {
    HardwareCatalogue catalogue;
    QFile original(HardwareCatalogue::Folder() + "datasheets.xml");
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray text = original.readAll();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    MessageCapture quiet;
    std::mt19937 random(20261212);
    // Counts the rounds whose interface was built. The bounds after the loop require both outcomes
    // to occur, so the test fails if the mutations break everything or nothing.
    int built = 0;
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        QDomDocument document;
        ASSERT_TRUE(document.setContent(text));
        QDomElement interfaceElement = FindByID(document, "Interfaces", "Interface", 5);
        QDomElement outputElement = FindByID(document, "Outputs", "Output", 3);
        for (int i = 0, n = 1 + int(random() % 3); i < n; ++i) {
            Mutate(interfaceElement, random);
            Mutate(outputElement, random);
        }
        QFile file(folder.path() + "/datasheets.xml");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(document.toByteArray());
        file.close();
        // Without the release the manager would go on with the previous round's sheets.
        DatasheetManager::ReleaseInstance();
        DatasheetManager::instance()->LoadIndex(folder.path() + "/");

        TestInterface interface(ZData::InterfaceType::Trekkon);
        built += interface.mBuilt;
        const OrvekInterfaceChannels &channels = interface.GetChannelList();
        // Whatever channels were damaged, dropped or repeated, a channel's ID must equal its
        // position in the list.
        for (int i = 0; i < channels.size(); ++i)
            ASSERT_EQ(channels.at(i)->GetChannelID(), i);

        OrvekOutput output(static_cast<Quorv::OutputDeviceType::Enum>(3));
        QDomElement saved = outputElement.cloneNode(true).toElement();
        // Damaged once more on a copy, so the element being opened also disagrees with the
        // datasheet that the output was constructed from.
        Mutate(saved, random);
        output.Open(saved);
        for (double value : {output.GetOutputFrequency(), output.GetOutputVoltage(), output.GetOutputVoltageOffset(),
                             output.GetOutputVoltageLimit(), output.GetOutputPhase(), output.GetOutputSweepDuration()})
            ASSERT_TRUE(std::isfinite(value));
    }
    EXPECT_GT(built, 0);
    EXPECT_LT(built, 150);
}

} // namespace
