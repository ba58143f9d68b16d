#pragma once

#include "calculator/language/ZCalcParserLibDefs.h"
#include "data/core/ZDataDefs.h"

#include "base/core/ExperimentUID.h"

#include <QList>
#include <QString>

namespace ZCalcParserLib {

// A function name an import repository adds to the parser: the name in a language, the function
// it stands for, the language.
struct ZCalcFunctionAlias {
    QString name;
    FuncType::Enum funcType;
    quint16 languageId;
};

// An outside supplier of data-source information for identifiers the repository does not hold,
// and of function aliases. Suppliers register with the calculation manager, which asks them in
// registration order and takes the first yes. The calculator declares and calls it only.
class IImportRepository {
public:
    virtual ~IImportRepository() = default;

    virtual bool GetDataSourceType(const ExperimentUID &id, ZData::DataSourceType::Enum &type) = 0;
    virtual bool GetUnitType(const ExperimentUID &id, const QString &unitName, ZData::UnitType::Enum &unit) = 0;
    virtual bool GetDataSetForRunName(const ExperimentUID &id, const QString &runName, ExperimentUID &dataSet) = 0;
    virtual bool GetDataGroupAndNumber(const ExperimentUID &source, const ExperimentUID &dataSet,
                                       ZData::DataParameter::DataGroup::Enum &group, quint32 &number) = 0;
    virtual bool GetDataSetForDataGroup(const ExperimentUID &source, ZData::DataParameter::DataGroup::Enum group,
                                        quint32 number, ExperimentUID &dataSet) = 0;
    virtual bool GetNumDataSets(const ExperimentUID &id, qint32 &count, bool &tracksRuns) = 0;
    // True when it has aliases.
    virtual bool GetFunctionAliases(QList<ZCalcFunctionAlias> &aliases) = 0;
    // True when computing that data source is to wait.
    virtual bool GetDelayComputation(const ExperimentUID &id) = 0;
};

} // namespace ZCalcParserLib
