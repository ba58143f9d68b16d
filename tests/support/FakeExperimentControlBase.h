#pragma once

#include "base/core/IExperimentControl.h"
#include "data/core/ZDataDefs.h"
#include "data/core/ZNumberedObjectID.h"
#include "data/core/SamplingRate.h"
#include "data/core/ZPhysicalQuantity.h"

#include <QVector>

// The one base of the test doubles of experiment control: every slot of
// ExperimentControls::IExperimentControl answered from plain members, so a new slot is added here
// once.
class FakeExperimentControlBase : public ExperimentControls::IExperimentControl {
public:
    void Save(QDomElement &) override {}
    void Open(QDomElement &) override {}
    void Startup() override { ++mStartups; }
    void Reset() override { ++mResets; }
    void Shutdown() override { ++mShutdowns; }
    ZPhysicalQuantity GetExperimentTime() const override { return ZPhysicalQuantity(mTime, ZData::UnitType::Unitless); }
    ExperimentControls::IExperimentSettings *GetCurrentSettings() override { return nullptr; }
    ExperimentControls::IExperimentSettings *GetActiveSettings() override { return nullptr; }
    ExperimentControls::IExperimentSettings *GetSettings(unsigned) override { return nullptr; }
    QList<unsigned> GetTrials() const override { return {}; }
    QList<unsigned> GetRunIDs() const override { return mRuns; }
    Namespaces::ZNumberedObjectID GetCurrentRunID() const override { return mCurrentRun; }
    void SetCurrentRun(Namespaces::ZNumberedObjectID run) override { mCurrentRun = run; }
    ExperimentUID GetUniqueRunGroupID(const Namespaces::ZNumberedObjectID &) const override { return {}; }
    void DeleteRun(Namespaces::ZNumberedObjectID run, bool, ZData::DeleteRunReason::Enum) override {
        mRuns.removeAll(run.GetValue());
    }
    void DeleteLastRun(bool, ZData::DeleteRunReason::Enum) override {
        if (!mRuns.isEmpty())
            mRuns.removeLast();
    }
    bool IsIdle() const override { return mState == ExperimentControls::State::Idle; }
    ExperimentControls::State::Enum GetState() const override { return mState; }
    bool IsSampling() const override {
        return mState == ExperimentControls::State::Waiting || mState == ExperimentControls::State::Recording ||
               mState == ExperimentControls::State::Monitoring;
    }
    void StopActivity() override { mState = ExperimentControls::State::Idle; }
    void SetClientFlag(bool flag) override { mClientFlag = flag; }
    bool GetClientFlag() const override { return mClientFlag; }
    QVector<SamplingRate> GetAllSamplingRates(Quorv::ISensor *) const override { return {}; }
    SamplingRate GetSamplingRate(const ExperimentUID &) const override { return mRate; }
    SamplingRate GetFastestSamplingRate() const override { return mRate; }
    ExperimentControls::Error::Enum SetSamplingRate(const ExperimentUID &, SamplingRate &rate, void *) override {
        mRate = rate;
        return ExperimentControls::Error::Ok;
    }
    ExperimentControls::Error::Enum SetSamplingRate(SamplingRate &rate, void *) override {
        mRate = rate;
        return ExperimentControls::Error::Ok;
    }
    void GetLastSamplingRate(const ExperimentUID &, SamplingRate &rate) const override { rate = mRate; }
    void SetDisableCommonSamplingRateForSingleSensor(bool disable) override { mDisableCommonRate = disable; }
    bool GetDisableCommonSamplingRateForSingleSensor() const override { return mDisableCommonRate; }
    void SetKeepEmptyRuns(bool keep) override { mKeepEmptyRuns = keep; }
    bool GetKeepEmptyRuns() const override { return mKeepEmptyRuns; }

    double mTime = 0.0;
    QList<unsigned> mRuns;
    Namespaces::ZNumberedObjectID mCurrentRun;
    ExperimentControls::State::Enum mState = ExperimentControls::State::Idle;
    bool mClientFlag = false;
    bool mKeepEmptyRuns = false;
    SamplingRate mRate;
    bool mDisableCommonRate = true;
    int mStartups = 0;
    int mResets = 0;
    int mShutdowns = 0;
};
