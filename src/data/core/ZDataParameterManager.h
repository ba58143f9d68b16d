#pragma once

#include "data/core/IDataParameterControl.h"

#include <QMap>

#include <memory>

// The process-wide keeper of the run parameters: one parameter set (row) per run, keyed by the
// run's unique group id, with the run number as a second key, and the seven system parameters
// (run number and name, the start, stop and recording-start times, the sampling rates and the
// recording mode) as columns. Only the number and the name may be set by ordinary callers; the
// repository fills the others with force. Started and stopped by the repository; GUI thread only.
class ZDataParameterManager : public ZData::IDataParameterControl {
public:
    // Result codes beyond 0.
    enum Result : int {
        NoTable = 1,
        ReadOnlyParameter = 4,
        NoSuchRow = 5,
        NoSuchColumn = 6,
        NullRunNumber = 7,
        RunNumberTaken = 8,
    };

    ~ZDataParameterManager() override;

    static ZDataParameterManager *Instance();
    static void Start();
    static void Stop();

    int SetRunParameterValue(unsigned runNumber, const ExperimentUID &parameter, QVariant &value) override;
    int GetRunParameterValue(QVariant &value, unsigned runNumber,
                             const ExperimentUID &parameter) const override;
    ExperimentUID GetUniqueRunGroupID(unsigned runNumber) const override;
    bool RunParameterSetExists(unsigned runNumber) const override;

    bool RunParameterSetExists(const ExperimentUID &row) const;
    // Adds an empty parameter set; an existing one is left as it is.
    void CreateRunParameterSet(const ExperimentUID &row);
    // By parameter-set id; with force, read-only parameters may be set too.
    int _SetRunParameterValue(const ExperimentUID &row, const ExperimentUID &parameter, QVariant &value,
                              bool force);
    int _GetRunParameterValue(QVariant &value, const ExperimentUID &row,
                              const ExperimentUID &parameter) const;

private:
    ZDataParameterManager() = default;

    static bool IsColumn(const ExperimentUID &parameter);
    static bool IsReadOnly(const ExperimentUID &parameter);
    void RaiseValueChanged(ZData::ZDataParameterValueChangedEventArgs &args);

    QMap<ExperimentUID, QMap<ExperimentUID, QVariant>> mRows;
    // Run number to row; a number leads to the row that last took it.
    QMap<unsigned, ExperimentUID> mRunNumbers;

    static std::unique_ptr<ZDataParameterManager> sInstance;
};
