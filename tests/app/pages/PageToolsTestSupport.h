/*
 * Replaces the instrument, the run parameters, the unit catalogue and the message boxes, so that
 * page tools can be driven in a test and their effects read back. PageToolsFixture puts lambdas
 * into static hooks; code that goes through a hook reaches the fixture's own fakes, which answer
 * from plain fields and append text lines to logs. The hooks are shared by the whole process and
 * capture the fixture, so they are set before each test and cleared after it.
 */
#pragma once

#include "app/controller/IDataParameterHelper.h"
#include "app/dialogs/SpectrometerWarningBox.h"
#include "app/dialogs/SpectrometerYesNoPromptBox.h"
#include "app/pages/PageToolServices.h"

#include "hardware/interfaces/ISpectrometerSettings.h"

#include "data/core/IUnitCatalogue.h"
#include "data/core/ZUnitManager.h"

#include "app/dialogs/DialogTestSupport.h"

#include <QDomElement>
#include <QMap>
#include <QStringList>

#include <gtest/gtest.h>

namespace PageToolsTest {

// Logs every setting it is given, as "Name value".
class FakeSettings : public Quorv::ISpectrometerSettings {
public:
    // Only the setters that go through Log() write here, in call order; those for the lamp, colour
    // temperature, reserved flag and ADC succeed without leaving a line.
    QStringList mLog;

    bool SetIntegrationTime(int us) override { return Log("IntegrationTime", us); }
    bool SetAveraging(int count) override { return Log("Averaging", count); }
    bool SetSmoothingSpan(int span) override { return Log("SmoothingSpan", span); }
    // The logged label is shorter than the method's name, and expected strings must use the label:
    // 500.5 gives "Wavelength 500.5".
    bool SetTimeAcquisitionWavelength(double nm) override { return Log("Wavelength", nm); }
    bool SetTimeAcquisitionSmoothingSpan(int span) override { return Log("SGSpan", span); }
    bool SetTimeAcquisitionBandwidth(double nm) override { return Log("Bandwidth", nm); }
    bool SetLampState(int, bool, bool) override { return true; }
    bool SetLampIntensity(int, int) override { return true; }
    bool SetColorTemperature(double) override { return true; }
    bool SetReservedFlag(bool) override { return true; }
    bool SetAdcGain(int) override { return true; }
    bool SetAdcOffset(int) override { return true; }
    // The getters return constants and do not read back what a setter was given; a test checks a
    // setting through mLog.
    int GetIntegrationTime() const override { return 0; }
    int GetAveraging() const override { return 0; }
    int GetSmoothingSpan() const override { return 0; }
    double GetTimeAcquisitionWavelength() const override { return 0; }
    int GetTimeAcquisitionSmoothingSpan() const override { return 0; }
    double GetTimeAcquisitionBandwidth() const override { return 0; }
    bool GetLampState(int) const override { return false; }
    double GetColorTemperature() const override { return 0; }
    bool GetReservedFlag() const override { return false; }
    int GetAdcGain() const override { return 0; }
    int GetAdcOffset() const override { return 0; }
    bool SaveReference() override { return true; }
    bool SaveDark() override { return true; }
    bool HasReference() const override { return false; }
    bool HasDark() const override { return false; }
    bool ClearCalibration() override { return true; }
    // Answers false where the other commands answer true, so a caller takes its path for a failed
    // automatic setting.
    bool AutoSetIntegrationTime() override { return false; }

private:
    // Integers arrive as doubles, which hold an int exactly. Twelve significant digits without
    // trailing zeros keep the text predictable: 100 logs as "100" and 0.1 + 0.2 as "0.3".
    bool Log(const char *name, double value) {
        mLog << QStringLiteral("%1 %2").arg(QLatin1String(name), QString::number(value, 'g', 12));
        return true;
    }
};

// Run parameters kept in maps, -1 (or missing) where a run lacks one; the writes are logged.
class FakeParameters : public IDataParameterHelper {
public:
    // A default Run also stands for an unknown run: mRuns.value() returns one, so getters built on
    // it see -1 and false without a separate check.
    struct Run {
        double wavelength = -1;
        int integrationTime = -1, scans = -1, smoothing = -1, span = -1, lock = -1;
        double bandwidth = -1;
        // Decides alone whether GetRunBandwidth succeeds; a test that fills in bandwidth must set
        // this too.
        bool hasBandwidth = false;
        QString name, wavelengthText;
        bool concentrationRuns = false, timeRuns = false;
    };
    // Keyed by run number. Setters use operator[], which creates a missing run; getters call
    // contains() or value() first, so that asking about a run does not add it.
    QMap<unsigned, Run> mRuns;
    QStringList mLog;
    // The locks by index are separate from Run::lock, which belongs to one run; setting either
    // leaves the other as it was.
    bool mLocks[2] = {false, false};

    bool GetRunGroupID(unsigned, MeasurementType, int, ExperimentUID &) override { return false; }
    bool GetRunName(unsigned run, MeasurementType, int, QString &name) override {
        if (!mRuns.contains(run) || mRuns[run].name.isEmpty())
            return false;
        name = mRuns[run].name;
        return true;
    }
    bool GetRunTypes(unsigned, MeasurementType &, int &) override { return false; }
    // Creates the run if needed. An empty text is stored and logged, but GetRunWavelengthText then
    // reports that there is none.
    bool SetRunWavelengthText(unsigned run, const QString &text) override {
        mRuns[run].wavelengthText = text;
        mLog << QStringLiteral("WavelengthText %1 %2").arg(run).arg(text);
        return true;
    }
    bool GetRunWavelengthText(unsigned run, QString &text) override {
        if (!mRuns.contains(run) || mRuns[run].wavelengthText.isEmpty())
            return false;
        text = mRuns[run].wavelengthText;
        return true;
    }
    bool SetRunWavelength(unsigned run, double wavelength) override {
        mRuns[run].wavelength = wavelength;
        // arg() writes a double with six significant digits by default: 656.2834 is stored in full
        // but logged as 656.283.
        mLog << QStringLiteral("Wavelength %1 %2").arg(run).arg(wavelength);
        return true;
    }
    bool GetRunWavelength(unsigned run, double &wavelength) override {
        // The exact comparison works because -1 is a stored marker and not a calculated value. On
        // failure the caller's variable keeps what it held.
        if (!mRuns.contains(run) || mRuns[run].wavelength == -1)
            return false;
        wavelength = mRuns[run].wavelength;
        return true;
    }
    bool GetRunSGSmoothing(unsigned run, int &value) override {
        // The value is written even when the answer is false, so the caller's variable becomes -1
        // for a run without a span.
        value = mRuns.value(run).span;
        return value != -1;
    }
    bool GetRunSGSmoothLock(unsigned run, int &value) override {
        value = mRuns.value(run).lock;
        // Succeeds even for an unknown run; the caller has to recognise -1 in the value itself.
        return true;
    }
    bool SetSmoothingLock(int index, bool locked) override {
        if (index < 0 || index > 1)
            return false;
        mLocks[index] = locked;
        return true;
    }
    // The range test comes first and short-circuits, so an index outside 0 and 1 reads as unlocked
    // and never reaches the array.
    bool IsSmoothingLocked(int index) override { return index >= 0 && index <= 1 && mLocks[index]; }
    bool SetRunBandwidth(unsigned, double) override { return false; }
    bool GetRunBandwidth(unsigned run, double &bandwidth) override {
        if (!mRuns.value(run).hasBandwidth)
            return false;
        bandwidth = mRuns[run].bandwidth;
        return true;
    }
    bool GetRunSpectrumSettings(unsigned run, double &wavelength, int &integrationTime, int &scans, int &smoothing,
                                int &sgSmoothing) override {
        // Fails only for an unknown run. A known run with gaps succeeds and hands out -1 for each
        // missing setting, unlike GetRunWavelength.
        if (!mRuns.contains(run))
            return false;
        const Run &r = mRuns[run];
        wavelength = r.wavelength;
        integrationTime = r.integrationTime;
        scans = r.scans;
        smoothing = r.smoothing;
        sgSmoothing = r.span;
        return true;
    }
    // Reports success but leaves both outputs alone, so the caller goes on with the values it
    // started with.
    bool GetRunSampleRateAndBandwidth(unsigned, double &, double &) override { return true; }
    bool GetRunList(MeasurementType, int, bool, QList<unsigned> &, QStringList &) override { return false; }
    bool GetFirstSolutionRun(MeasurementType, int &) override { return false; }
    bool GetFirstSolutionRunWithWavelength(MeasurementType, int &) override { return false; }
    bool HasRunWavelength(unsigned run) override { return mRuns.value(run).wavelength != -1; }
    bool GetSolutionRunUsage(unsigned run, bool &concentrationRuns, bool &timeRuns) override {
        concentrationRuns = mRuns.value(run).concentrationRuns;
        timeRuns = mRuns.value(run).timeRuns;
        return true;
    }
    bool IsRunOnTab(unsigned, int) override { return false; }
    bool GetRunConcentrationRun(unsigned, int &, int &) override { return false; }
    bool GetRunConcentrationGroup(unsigned, int &) override { return false; }
    bool ApplyRunIntegrationTime(unsigned) override { return false; }
    // Logged only: no entry in mRuns changes, so the getters answer as before.
    void UpdateRecordingRunSetting(int kind, int value) override {
        mLog << QStringLiteral("Recording %1 %2").arg(kind).arg(value);
    }
    void SetRunSpectrumSetting(int kind, int value, unsigned run) override {
        // These two kinds are also stored, so a later GetRunSGSmoothLock or GetRunSGSmoothing
        // returns the new value; other kinds are just logged. The log puts the run first: kind 3,
        // value 5, run 2 gives "Run 2 kind 3 = 5".
        if (kind == SGSmoothLockSetting)
            mRuns[run].lock = value;
        if (kind == SGSmoothingSetting)
            mRuns[run].span = value;
        mLog << QStringLiteral("Run %1 kind %2 = %3").arg(run).arg(kind).arg(value);
    }
    void SetRunBandwidthSetting(int kind, unsigned run, double value) override {
        // The bandwidth is not stored, so GetRunBandwidth keeps answering from what the test put
        // into the run.
        mLog << QStringLiteral("Run %1 kind %2 = %3").arg(run).arg(kind).arg(value);
    }
    void GetSamplePeriodDisplay(int &, QString &, double) override {}
};

// Unit names as the datasheet index gives them in English.
class UnitNames : public ZData::IUnitCatalogue {
public:
    // Registers itself for the whole process and unregisters on destruction. Two objects must not
    // overlap, since the first one destroyed would leave the other unregistered.
    UnitNames() { ZUnitManager::SetUnitCatalogue(this); }
    ~UnitNames() override { ZUnitManager::SetUnitCatalogue(nullptr); }
    QDomElement GetUnitsSection() const override { return {}; }
    bool GetUnitFormatTypesFromSensorMeasurement(int, int, ZData::UnitType::Enum &, ZData::UnitType::Enum &) const override {
        return false;
    }
    QString GetLocalizedGenericMeasurementName(ZData::GenericMeasurementType::Enum) const override { return {}; }
    bool IsSensorInGroup(int, int) override { return false; }
    QString GetLocalizedSensorMeasurementName(const QString &) const override { return {}; }
    QString GetLocalizedMeasurementSymbolName(const QString &) const override { return {}; }
    QString GetLocalizedUnitName(ZData::UnitType::Enum unit) const override {
        switch (int(unit)) {
        case ZData::UnitType::Milliseconds: return QStringLiteral("ms");
        case ZData::UnitType::nm: return QStringLiteral("nm");
        case ZData::UnitType::Seconds: return QStringLiteral("s");
        case ZData::UnitType::Minutes: return QStringLiteral("min");
        case ZData::UnitType::Hours: return QStringLiteral("h");
        case ZData::UnitType::Days: return QStringLiteral("d");
        case ZData::UnitType::Hertz: return QStringLiteral("Hz");
        // Units outside this list get an empty name.
        default: return {};
        }
    }
};

// English strings, English unit names and fakes in place of the application's services.
class PageToolsFixture : public testing::Test {
protected:
    void SetUp() override {
        DialogTest::LoadStrings();
        // mConnected is read at each call, so a test can disconnect the instrument halfway by
        // clearing it; callers then get a null pointer.
        PageToolServices::sSettingsSource = [this] { return mConnected ? &mSettings : nullptr; };
        PageToolServices::sParameterHelperSource = [this] { return &mParameters; };
        PageToolServices::sModifiedSink = [this] { ++mModified; };
        // The title is dropped and the message kept. Both boxes append to mPrompts, which
        // preserves their order but does not tell which box asked.
        SpectrometerYesNoPromptBox::sShow = [this](const QString &, const QString &message) {
            mPrompts << message;
            return mAnswer;
        };
        SpectrometerWarningBox::sShow = [this](const QString &message) {
            mPrompts << message;
            return mAnswer;
        };
    }
    void TearDown() override {
        PageToolServices::sSettingsSource = nullptr;
        PageToolServices::sParameterHelperSource = nullptr;
        PageToolServices::sModifiedSink = nullptr;
        // SetUp does not install this hook or the three after it; clearing them here lets a single
        // test set them without leaking into the next.
        PageToolServices::sControllerSource = nullptr;
        PageToolServices::sTimeSettingsSource = nullptr;
        PageToolServices::sPageOwnerSource = nullptr;
        PageToolServices::sSensorSettingsSource = nullptr;
        SpectrometerYesNoPromptBox::sShow = nullptr;
        SpectrometerWarningBox::sShow = nullptr;
    }

    // Built with the fixture, before SetUp runs, and destroyed after TearDown, so unit names are
    // available throughout both.
    UnitNames mUnits;
    FakeSettings mSettings;
    FakeParameters mParameters;
    bool mConnected = true;
    int mModified = 0;
    // Returned by both boxes; a test changes it before the action that prompts.
    int mAnswer = 1;
    QStringList mPrompts;
};

}  // namespace PageToolsTest
