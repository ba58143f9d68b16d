/*
 * Stands in for the application's run control while a test runs: Install() registers the object
 * globally, and the code under test then reaches it through ZData::RepositoryRunControl().
 * Commands do no recording, replay or deletion; they append one line of text to mCalls, so a test
 * can compare the lines and their order. Questions are answered from public members that the test
 * sets beforehand. SetRunStopTime() and the getters for targets, replay control and timer leave no
 * line in the log.
 */
#pragma once

#include "data/core/IRepositoryRunControl.h"

#include <QStringList>

// The one base of the test doubles of the repository's run control: every slot of
// ZData::IRepositoryRunControl answered from plain members, each call written to mCalls, so a new
// slot is added here once. Install() makes it ZData::RepositoryRunControl().
class FakeRunControlBase : public ZData::IRepositoryRunControl {
public:
    // Unregisters on destruction, so the global pointer is not left aimed at a dead object when a
    // test ends without calling Uninstall().
    ~FakeRunControlBase() override { Uninstall(); }
    // Replaces whatever was registered before without remembering it; Uninstall() sets null rather
    // than the earlier object.
    void Install() { ZData::SetRepositoryRunControl(this); }
    void Uninstall() {
        // Clears the registration only if it is still this object. With fakes A and B installed in
        // that order, destroying A leaves B registered.
        if (ZData::RepositoryRunControl() == this)
            ZData::SetRepositoryRunControl(nullptr);
    }

    void DeleteDataRun(ZData::DataParameter::DataGroup::Enum group, unsigned run, bool keep,
                       ZData::DeleteRunReason::Enum reason) override {
        // Enums are logged as their numbers and a bool as 1 or 0: group 1, run 3, keep true and
        // reason 2 give "DeleteDataRun(1,3,1,2)".
        mCalls << QStringLiteral("DeleteDataRun(%1,%2,%3,%4)").arg(int(group)).arg(run).arg(keep).arg(int(reason));
    }
    bool DoesRunDataExistInAnySet(ZData::DataParameter::DataGroup::Enum group, unsigned run) const override {
        // Logging from a const method works because mCalls is mutable. The answer is the same for
        // every group and run.
        mCalls << QStringLiteral("DoesRunDataExistInAnySet(%1,%2)").arg(int(group)).arg(run);
        return mRunHasData;
    }
    void StopCollectingRunData() override { mCalls << QStringLiteral("StopCollectingRunData"); }
    // Forwards to the list version, so a single target is logged as "SetManualSamplingTargets(1)"
    // and a subclass that overrides the list version sees both calls.
    void SetManualSamplingTarget(const ZDataAddress &target) override { SetManualSamplingTargets({target}); }
    void SetManualSamplingTargets(const QVector<ZDataAddress> &targets) override {
        // The log holds just the number of targets; to check the addresses, read mTargets, which
        // is replaced and not added to.
        mCalls << QStringLiteral("SetManualSamplingTargets(%1)").arg(targets.size());
        mTargets = targets;
    }
    // value(0) yields a default-constructed address when the list is empty, where indexing would
    // be out of range.
    ZDataAddress GetManualSamplingTarget() const override { return mTargets.value(0); }
    QVector<ZDataAddress> GetManualSamplingTargets() const override { return mTargets; }
    // Stored and not logged. The stop time passed to StartCollectingRunData() goes to the log
    // alone and leaves mRunStopTime as it was.
    void SetRunStopTime(double stopTime) override { mRunStopTime = stopTime; }
    ZData::IDataReplayControl *GetDataReplayControl() const override { return mReplayControl; }
    ZData::IDataTimer *GetDataTimer() const override { return mDataTimer; }
    void CreateRun(ZData::DataParameter::DataGroup::Enum group, unsigned run, const QString &name) override {
        mCalls << QStringLiteral("CreateRun(%1,%2,%3)").arg(int(group)).arg(run).arg(name);
    }
    void StartCollectingRunData(ZData::DataParameter::DataGroup::Enum group, unsigned run, const QString &name,
                                ZData::RecordingMode::Enum mode, double countdown, bool useCountdown,
                                double stopTime) override {
        // Arguments are logged in parameter order, whole doubles without a decimal point: group 1,
        // run 2, name "Run 2", mode 0, countdown 0, true and stop time 10 give
        // "StartCollectingRunData(1,2,Run 2,0,0,1,10)".
        mCalls << QStringLiteral("StartCollectingRunData(%1,%2,%3,%4,%5,%6,%7)")
                      .arg(int(group))
                      .arg(run)
                      .arg(name)
                      .arg(int(mode))
                      .arg(countdown)
                      .arg(useCountdown)
                      .arg(stopTime);
    }
    void ResumeCollectingRunData(unsigned run) override {
        mCalls << QStringLiteral("ResumeCollectingRunData(%1)").arg(run);
    }
    void StartKeepingCollectedData(double triggerTime, double preTriggerLength) override {
        mCalls << QStringLiteral("StartKeepingCollectedData(%1,%2)").arg(triggerTime).arg(preTriggerLength);
    }
    // The value argument is neither read nor written, so the caller keeps what it passed in,
    // whatever result is returned.
    ZData::DataError::Enum KeepSample(const ZDataAddress &target, ZDataValue &) override {
        mCalls << QStringLiteral("KeepSample(%1)").arg(target.GetIndex());
        return mKeepSampleResult;
    }
    void StartCollectingRemoteRunData(ZData::DataParameter::DataGroup::Enum group, unsigned run, const QString &name,
                                      ZData::RecordingMode::Enum mode) override {
        mCalls << QStringLiteral("StartCollectingRemoteRunData(%1,%2,%3,%4)").arg(int(group)).arg(run).arg(name).arg(int(mode));
    }
    void StopCollectingRemoteRunData() override { mCalls << QStringLiteral("StopCollectingRemoteRunData"); }
    void StartCollectingLoggedData(const Quorv::SensorCollection &sensors, unsigned run, const QString &name) override {
        // The sensors are reduced to their count; a test that must tell which sensors were passed
        // has to override this method.
        mCalls << QStringLiteral("StartCollectingLoggedData(%1,%2,%3)").arg(sensors.size()).arg(run).arg(name);
    }
    void StopCollectingLoggedData() override { mCalls << QStringLiteral("StopCollectingLoggedData"); }
    void StartCollectingRemoteLoggedData(const Quorv::SensorCollection &sensors, unsigned run,
                                         const QString &name) override {
        mCalls << QStringLiteral("StartCollectingRemoteLoggedData(%1,%2,%3)").arg(sensors.size()).arg(run).arg(name);
    }
    void StopCollectingRemoteLoggedData() override { mCalls << QStringLiteral("StopCollectingRemoteLoggedData"); }
    // The sensor pointer is ignored and may be null; the log shows the rate alone.
    void NotifyMonitorRunSampleRateChanged(Quorv::ISensor *, double rate) override {
        mCalls << QStringLiteral("NotifyMonitorRunSampleRateChanged(%1)").arg(rate);
    }
    void RecoverDataRun(const ExperimentUID &id) override {
        // Identified by UID text, whereas DeleteDataRun() logs a group and run number, so the two
        // lines of a delete and recover have no key in common.
        mCalls << QStringLiteral("RecoverDataRun(%1)").arg(id.ToString());
    }
    void DeleteCalibrationDataRun(const ExperimentUID &id, bool keep, ZData::DeleteRunReason::Enum reason) override {
        mCalls << QStringLiteral("DeleteCalibrationDataRun(%1,%2,%3)").arg(id.ToString()).arg(keep).arg(int(reason));
    }
    void RecoverCalibrationDataRun(const ExperimentUID &id) override {
        mCalls << QStringLiteral("RecoverCalibrationDataRun(%1)").arg(id.ToString());
    }
    void DeleteDataSets(ZData::DataParameter::DataGroup::Enum group, const ExperimentUID &id, bool keep) override {
        mCalls << QStringLiteral("DeleteDataSets(%1,%2,%3)").arg(int(group)).arg(id.ToString()).arg(keep);
    }
    void RecoverDataSets(ZData::DataParameter::DataGroup::Enum group, const ExperimentUID &id) override {
        mCalls << QStringLiteral("RecoverDataSets(%1,%2)").arg(int(group)).arg(id.ToString());
    }
    bool DoesRunDataSetExist(ZData::DataParameter::DataGroup::Enum group, unsigned run) const override {
        mCalls << QStringLiteral("DoesRunDataSetExist(%1,%2)").arg(int(group)).arg(run);
        // Held apart from mRunHasData, so a test can let the two existence checks give different
        // answers.
        return mRunHasDataSet;
    }
    void StartDataReplay(ZData::DataParameter::DataGroup::Enum group, unsigned run) override {
        mCalls << QStringLiteral("StartDataReplay(%1,%2)").arg(int(group)).arg(run);
    }
    void StopDataReplay() override { mCalls << QStringLiteral("StopDataReplay"); }

    // Grows in call order and is not emptied by Install() or Uninstall(); clear it between the
    // phases of a test to look at one phase alone.
    mutable QStringList mCalls;
    bool mRunHasData = false;
    bool mRunHasDataSet = false;
    // Keeping a sample succeeds unless the test sets another result.
    ZData::DataError::Enum mKeepSampleResult = ZData::DataError::NoError;
    QVector<ZDataAddress> mTargets;
    double mRunStopTime = 0.0;
    // This pointer and mDataTimer are not owned: the test keeps the objects alive, and both
    // getters return null until they are set.
    ZData::IDataReplayControl *mReplayControl = nullptr;
    ZData::IDataTimer *mDataTimer = nullptr;
};
