#include "experimentcontrol/ZExperimentControl.h"

#include "ExperimentControlTestSupport.h"
#include "RateModel.h"

#include "base/PythonRunner.h"
#include "base/module/ZModuleInstance.h"
#include "data/core/IRepository.h"
#include "data/core/ZDataRepository.h"
#include "devicecomm/usb/FakeUsbBackend.h"
#include "devicecomm/usb/LibUsbDriverMgr.h"
#include "devicecomm/usb/UsbDriverMgrList.h"
#include "hardware/core/InterfaceClassTable.h"
#include "hardware/core/OrvekHardware.h"
#include "hardware/support/ModelFakes.h"
#include "hwresource/DatasheetManager.h"
#include "support/TestPaths.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>

using Seam = ZExperimentControlTestSeam;
using Error = ExperimentControls::Error::Enum;
namespace Unit = ZData::UnitType;

namespace {

constexpr int kProbe = 4010;       // 1 kHz .. 10 s
constexpr int kThermometer = 5101; // 10 Hz .. 1 h

// A two-port interface whose device reports the probe on its first port and the thermometer on
// its second; the fastest period it lets a sensor run at can be lowered, as a busy bus would.
class RatesInterface : public TestInterface {
public:
    explicit RatesInterface(ZData::InterfaceType::Enum type) : TestInterface(type) {}
    ~RatesInterface() override { DropSensors(); }

    void PollForConnections() override {
        if (!GetUsbDriver() || !mSensors.empty())
            return;
        AddSensor(GetChannelList().at(0), kProbe, false);
        AddSensor(GetChannelList().at(1), kThermometer, false);
    }
    OrvekSensor *AddSensor(Quorv::IInterfaceChannel *channel, int sensorID, bool) override {
        QDomElement element;
        if (!DatasheetManager::instance()->GetDatasheet(sensorID, element))
            return nullptr;
        auto sensor = std::make_unique<OrvekSensor>();
        sensor->BuildFromDatasheet(element);
        sensor->AddInputChannel(channel);
        channel->SetSensor(sensor.get());
        sensor->SetInterface(this);
        sensor->SendSensorAndMeasurementAddedEvents();
        mSensors.push_back(std::move(sensor));
        return mSensors.back().get();
    }
    double ValidateSamplePeriod(OrvekSensor *, double period, bool) override {
        return std::max(period, mFastestAllowed);
    }
    void DropSensors() {
        for (Quorv::IInterfaceChannel *channel : GetChannelList())
            channel->SetSensor(nullptr);
        mSensors.clear();
    }

    double mFastestAllowed = 0;
    std::vector<std::unique_ptr<OrvekSensor>> mSensors;
};

// Vetoes the controller's per-sensor changes while asked to.
class Veto : public ZEventHandlerHost {
public:
    void OnChanging(ExperimentControls::IExperimentControl &, ExperimentControls::ZSamplingRateEventArgs &args) {
        args.SetCancel(mVeto);
    }
    bool mVeto = false;
};

QString RateList(const QVector<SamplingRate> &rates) {
    QStringList names;
    for (const SamplingRate &rate : rates)
        names << rate.ToString();
    return names.join(QStringLiteral(", "));
}

} // namespace

// The real layer finds an interface at the USB seam with a probe and a thermometer; the
// controller's current settings offer the common rates both allow, step through them, apply a
// rate the sensors then report, and follow a sensor whose fastest rate drops under it.
TEST(RatesEndToEnd, CommonRatesFromRealSensors) {
    Namespaces::ZNumberedObjectID::Reset();
    QTemporaryDir staging;
    ASSERT_TRUE(staging.isValid());
    ZModuleInstance::SetExperimentStagingPath(QDir(staging.path()));
    ZModuleInstance::CreateStagingSubDirectories();
    DatasheetManager::ReleaseInstance();
    ASSERT_TRUE(DatasheetManager::instance()->LoadIndex(PrismTest::TestDataPath(QStringLiteral("/rates/"))));
    ASSERT_EQ(DatasheetManager::instance()->SummarizeSensors(), 2);
    auto *bus = new FakeUsbBackend;
    bus->mDevices.push_back(UsbDeviceInfo{0x0101, 0x0945, 6});
    UsbDriverMgrList::SetManagerFactory([bus](bool) {
        std::vector<std::unique_ptr<UsbDriverMgr>> managers;
        managers.push_back(std::make_unique<LibUsbDriverMgr>(std::unique_ptr<UsbBackend>(bus)));
        return managers;
    });
    OrvekHardware::Start(true);
    InterfaceClassRow row;
    row.mFirstType = row.mLastType = 6;
    row.mCreate = [](ZData::InterfaceType::Enum type, ZData::InterfaceSubType::Enum) {
        return new RatesInterface(type);
    };
    InterfaceClassTable::Instance().AddRow(row);
    OrvekHardware *hardware = OrvekHardware::Instance();
    FakeRunControlBase runControl;
    runControl.Install();
    ZData::StartRepository();
    ZExperimentControl *control = ZExperimentControl::Instance();
    control->Startup();

    ASSERT_NE(LibUsbDriverMgr::sInstance, nullptr);
    LibUsbDriverMgr::sInstance->SetRescanCounter(1);
    // The firmware manager registers the logger: its unique id, then its version block (a boot
    // loader's, so no more is asked).
    bus->Expect({0xC2, 0xA0, 0x8000, 0x20FF, 4, {}, QByteArray(4, '\xFF')});
    bus->Expect({0xC2, 0xF2, 0, 0, 63, {}, QByteArray("\x01\x00" "B1.00", 7)});
    hardware->PollForConnections();
    ASSERT_EQ(hardware->GetInterfaces().size(), 1);
    auto *interface = static_cast<RatesInterface *>(hardware->GetInterfaces().first());
    hardware->PollForConnections();
    ASSERT_EQ(interface->mSensors.size(), 2u);
    OrvekSensor *probe = interface->mSensors[0].get();
    OrvekSensor *thermometer = interface->mSensors[1].get();
    ASSERT_EQ(hardware->GetSensorsEnabledAndOn().size(), 2);

    ZExperimentSettings *settings = Seam::AddCurrentSettings(*control, 1);
    ZSensorSettings *probeEntry = ZExperimentSettingsTestSeam::AddEntry(*settings, probe);
    ZExperimentSettingsTestSeam::AddEntry(*settings, thermometer);

    // Valid common rates: from the probe's slowest (10 s) to the thermometer's fastest (10 Hz), as
    // the exact model selects them from the table.
    const auto validFromModel = [](double fastest, double slowest) {
        QByteArray out;
        EXPECT_TRUE(RunPython(QString::fromUtf8(sRateModel) +
                                  QStringLiteral("import sys\n"
                                                 "f, s = Fraction(float(sys.argv[1])), Fraction(float(sys.argv[2]))\n"
                                                 "print(' '.join(str(i) for i in range(N) if s >= P[i] >= f))\n"),
                              &out, {QString::number(fastest, 'g', 17), QString::number(slowest, 'g', 17)}))
            << out.toStdString();
        QVector<SamplingRate> rates;
        for (const QByteArray &index : out.trimmed().split(' '))
            if (!index.isEmpty())
                rates << ZExperimentSettings::GetSamplingRates()->at(index.toInt());
        return RateList(rates);
    };
    settings->UpdateValidCommonSamplingRates();
    const QString valid = RateList(settings->GetValidCommonSamplingRates());
    std::cout << "valid common rates: " << valid.toStdString() << "\n";
    EXPECT_EQ(valid, validFromModel(0.1, 10));
    EXPECT_DOUBLE_EQ(settings->GetMaxCommonSamplingRate().toSeconds().GetNumber(), 0.1);

    // Stepping: 2 Hz up to 5 Hz and back; no step past the fastest common rate.
    SamplingRate rate(2, Unit::Hertz);
    EXPECT_EQ(control->IncreaseSamplingRate(rate), Error::Ok);
    std::cout << "2 Hz up: " << rate.ToString().toStdString() << "\n";
    EXPECT_EQ(rate.ToString(), SamplingRate(5, Unit::Hertz).ToString());
    EXPECT_EQ(control->DecreaseSamplingRate(rate), Error::Ok);
    EXPECT_EQ(rate.ToString(), SamplingRate(2, Unit::Hertz).ToString());
    rate = SamplingRate(10, Unit::Hertz);
    EXPECT_EQ(control->IncreaseSamplingRate(rate), Error::Ignored);

    // Every sensor at 5 Hz: both report 0.2 s.
    rate = SamplingRate(5, Unit::Hertz);
    EXPECT_EQ(control->SetSamplingRate(rate, control), Error::Ok); // a sender: applied to the sensors
    EXPECT_DOUBLE_EQ(probe->GetSamplePeriod(true), 0.2);
    EXPECT_DOUBLE_EQ(thermometer->GetSamplePeriod(true), 0.2);

    // A vetoed change leaves the probe as it was; the same change applied reaches it.
    Veto veto;
    control->SamplingRateChangingEvent.AddDelegate(
        ZTwoArgDelegate<Veto, Veto, ExperimentControls::IExperimentControl &, ExperimentControls::ZSamplingRateEventArgs &>(
            &veto, &Veto::OnChanging));
    veto.mVeto = true;
    rate = SamplingRate(50, Unit::Hertz);
    EXPECT_EQ(control->SetSamplingRate(probe, rate, true, nullptr), Error::Ignored);
    EXPECT_DOUBLE_EQ(probe->GetSamplePeriod(true), 0.2);
    veto.mVeto = false;
    rate = SamplingRate(50, Unit::Hertz);
    EXPECT_EQ(control->SetSamplingRate(probe, rate, true, nullptr), Error::Ok);
    EXPECT_DOUBLE_EQ(probe->GetSamplePeriod(true), 0.02);
    std::cout << "probe applied: " << probe->GetSamplePeriod(true) << " s\n";

    // The interface now lets no sensor run faster than 20 Hz: the layer's report lowers the
    // probe's entry, and the valid common rates stop at 10 Hz still (the thermometer's).
    interface->mFastestAllowed = 0.05;
    probeEntry->SetSamplingRate(SamplingRate(0.02, Unit::Seconds), false);
    Quorv::SensorEventArgs args(probe);
    hardware->SensorMaxSampleRateChanged.Raise(*hardware, args);
    EXPECT_DOUBLE_EQ(probeEntry->GetSamplingRate().toSeconds().GetNumber(), 0.05);
    std::cout << "probe entry after the drop: " << probeEntry->GetSamplingRate().ToString().toStdString() << "\n";
    interface->mFastestAllowed = 0.5;
    settings->UpdateValidCommonSamplingRates();
    EXPECT_EQ(RateList(settings->GetValidCommonSamplingRates()), validFromModel(0.5, 10));

    control->SamplingRateChangingEvent.RemoveAllDelegates();
    control->Shutdown();
    ZData::StopRepository();
    interface->DropSensors();
    OrvekHardware::Stop();
    UsbDriverMgrList::SetManagerFactory(nullptr);
    InterfaceClassTable::Instance().RemoveRow(6);
    DatasheetManager::ReleaseInstance();
    Namespaces::ZNumberedObjectID::Reset();
}
