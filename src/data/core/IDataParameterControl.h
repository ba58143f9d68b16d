#pragma once

#include "base/core/ExperimentUID.h"
#include "base/events/ZEvent.h"
#include "data/core/ZDataGroupParameterEventArgs.h"
#include "data/core/ZDataParameterAttribute.h"
#include "data/core/ZDataParameterValueChangedEventArgs.h"

#include <QList>
#include <QString>
#include <QVariant>
#include <QVector>

namespace ZData {

// The run parameters as other objects reach them: values by run number, the application's own
// parameters, queries, and an event for every changed value and every added parameter. GUI thread.
class IDataParameterControl {
public:
    ZEvent<IDataParameterControl &, ZDataParameterValueChangedEventArgs &> DataGroupParameterValueChangedEvent;
    ZEvent<IDataParameterControl &, ZDataGroupParameterEventArgs &> DataGroupParameterAddedEvent;

    // Only the seven system parameters have names here; other ids are ignored and answer "".
    virtual void SetSystemParameterName(const ExperimentUID &id, const QString &name) = 0;
    virtual QString GetSystemParameterName(const ExperimentUID &id) const = 0;
    // 0, or 3 when the parameter exists already.
    virtual int AddRunParameter(const ExperimentUID &id, const QString &name,
                                DataParameter::Attribute::Enum attribute) = 0;
    // 0 on success; 4 for a read-only parameter or one that is not a column, 5 when no run has the
    // number, 7 and 8 for a run number that is null or already taken.
    virtual int SetRunParameterValue(unsigned runNumber, const ExperimentUID &parameter, QVariant &value) = 0;
    // 0 and the value (invalid when never set), or 5 when no run has the number, 6 for no column.
    virtual int GetRunParameterValue(QVariant &value, unsigned runNumber,
                                     const ExperimentUID &parameter) const = 0;
    // The run's parameter-set id; the null id when no run has the number.
    virtual ExperimentUID GetUniqueRunGroupID(unsigned runNumber) const = 0;
    // 0 when the parameter set does not exist.
    virtual unsigned GetCorrespondingRunNumber(const ExperimentUID &row) const = 0;
    virtual int GetNumberOfParameterSets() const = 0;
    virtual bool RunParameterSetExists(unsigned runNumber) const = 0;
    // The run numbers, ascending.
    virtual QVector<unsigned> GetListOfRunParameterIDs() const = 0;
    // The run numbers, ascending, whose parameters hold every value of the query.
    virtual QList<unsigned> SimpleANDQuery(const QList<QueryParameter> &parameters) const = 0;

    virtual ~IDataParameterControl();
};

// The run parameter manager, or null while it is not started.
IDataParameterControl *RunParameterControl();

} // namespace ZData
