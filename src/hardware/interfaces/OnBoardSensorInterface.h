#pragma once

#include "hardware/interfaces/OrvekInterface.h"

#include <array>
#include <memory>

class OnBoardSource;

// The computer's own sensors as an interface of five channels (channel 1 is the sound input).
// Each channel reads an on-board source from the platform layer; this program links none, so a
// channel without its source delivers nothing and sampling runs empty. Added by the hardware layer
// shortly after start; used on its polling thread.
class OnBoardSensorInterface : public OrvekInterface {
public:
    static constexpr int ChannelCount = 5;
    static constexpr int SoundChannel = 1;
    static constexpr int SoundSensorID = 2014;

    OnBoardSensorInterface();
    ~OnBoardSensorInterface() override;

    static void RegisterInterfaceClass();
    // Bytes of one record a channel's source delivers; 0 for no such channel.
    static int RecordSize(int channel);

    // Quorv::IInterface
    void Resume() override {}
    void SetTriggerSettings(double pre, double post, ZData::TriggerMode::Enum mode, double level) override;

    // OrvekInterface
    void PollForConnections() override {}
    void PollForData() override;
    bool PreStartSampling() override;
    bool StartSampling(int start) override;
    bool StopSampling() override;
    double ReadOneValue(OrvekMeasurement *measurement) override;
    double ValidateSamplePeriod(OrvekSensor *, double period, bool) override { return period; }
    bool GetPossibleSensors(int channelID, NameValuePairVector &sensors) override;
    bool IsSensorConnected(Quorv::IInterfaceChannel *channel) const override;
    void OnSensorTurnedOn(Quorv::IQuorv &hardware, Quorv::SensorEventArgs &args) override;

    void OnSensorTurnedOff(Quorv::IQuorv &hardware, Quorv::SensorEventArgs &args);
    // Appends the sound input's sample rates; without a sound source there are none.
    void GetSupportedSoundSampleRates(QVector<int> &rates) const;
    // Gives a channel its source (owned); null removes it.
    void SetSource(int channel, std::unique_ptr<OnBoardSource> source);

private:
    OrvekSensor *ChannelSensor(int channel) const;
    OnBoardSource *Source(int channel) const;
    // The sound sensor's buffer shown as one frame of each measurement, not recorded.
    void ShowSoundFrame(OrvekSensor *sensor, const QByteArray &records);

    QVector<int> mSoundSampleRates;
    std::array<std::unique_ptr<OnBoardSource>, ChannelCount> mSources;
};
