#include "data/analysis/ZCalculationMeasurement.h"

#include "calculator/expressions/ICalculationExpression.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataRepository.h"
#include "data/storage/IDataStorage.h"
#include "data/storage/ZDataSet.h"

#include <QDomElement>

namespace {

const QString sDataGroup = QStringLiteral("DataGroup");
const QString sIndependentType = QStringLiteral("MeasurementIndVarType");
const QString sDataSetAttributes = QStringLiteral("DataSetAttributes");
const QString sDataSetTransactions = QStringLiteral("DataSetTransactions");
const QString sDataSet = QStringLiteral("DataSet");
const QString sCalcDataType = QStringLiteral("CalcDataType");

constexpr auto kCalibrationRunGroup = ZData::DataParameter::DataGroup::Enum(1536);

QString sModelDataSetDefaultName = QStringLiteral("!Model!");
QString sSetDataSetDefaultName = QStringLiteral("!Set!");

} // namespace

ZCalculationMeasurement::ZCalculationMeasurement(const ExperimentUID &id)
    : ZDataMeasurementInterface(id)
    , mNaturalIndependentDataSourceID(ZData::NullDataSourceID) {
    ZNumberFormatter formatter = ZDataMeasurement::GetNumberFormatter();
    formatter.SetFixedPrecision(2);
    ZDataMeasurement::SetNumberFormatter(formatter);
}

ZCalculationMeasurement::~ZCalculationMeasurement() {
    ClearDataSetList();
    ZData::ZDataSourceDeletedEventArgs args(this, false);
    RaiseSourceDeletedEvent(args);
}

void ZCalculationMeasurement::SetModelDataSetDefaultName(const QString &name) { sModelDataSetDefaultName = name; }
void ZCalculationMeasurement::SetSetDataSetDefaultName(const QString &name) { sSetDataSetDefaultName = name; }
QString ZCalculationMeasurement::GetModelDataSetDefaultName() { return sModelDataSetDefaultName; }
QString ZCalculationMeasurement::GetSetDataSetDefaultName() { return sSetDataSetDefaultName; }

// ---- the expression ----

void ZCalculationMeasurement::SetCalculationExpression(ZCalculationSupport::ICalculationExpression *expression, bool,
                                                       bool) {
    // The values of its sets are computed on the calculation thread, which does not exist yet: the
    // binding is kept and announced so that the calculator and the document see it.
    mExpression = expression;
    RaiseCalculationEvent(CalculationExpressionChangedEvent);
    RaiseCalculationEvent(CalculationExpressionSetEvent);
}


bool ZCalculationMeasurement::IsDiscreteData() const {
    if (!mExpression)
        return true;
    bool first = false;
    bool second = false;
    return !(mExpression->IsModel(first, second) && first);
}

// ---- XML ----

void ZCalculationMeasurement::Save(QDomElement &element) {
    ZDataSource::Save(element);
    element.setAttribute(sDataGroup, int(GetDataGroup()));
    element.setAttribute(sIndependentType, int(mIndependentVariableType));
    QDomDocument document = element.ownerDocument();
    for (ZDataSet *set : DataSetsInMapOrder()) {
        if (set->GetDataSetID() == ZData::AutoSetID || set->GetDataGroup() == kCalibrationRunGroup)
            continue;
        switch (GetCalcDataType(set->GetDataSetID())) {
        case Computed:
        case ComputedAndEdited: {
            QDomElement child = document.createElement(sDataSetAttributes);
            set->SaveAttributes(child);
            if (GetCalcDataType(set->GetDataSetID()) == ComputedAndEdited) {
                QDomElement transactions = document.createElement(sDataSetTransactions);
                set->SaveTransactions(transactions);
                child.appendChild(transactions);
            }
            element.appendChild(child);
            break;
        }
        case Stored: {
            QDomElement child = document.createElement(sDataSet);
            set->Save(child);
            child.setAttribute(sCalcDataType, int(Stored));
            element.appendChild(child);
            break;
        }
        case Prediction:
            break;
        }
    }
    SaveGroupTypeNumToSnapshotNumMaps(element);
}

void ZCalculationMeasurement::Open(QDomElement &element) {
    ZDataSource::Open(element);
    SetDataGroup(ZData::DataParameter::DataGroup::Enum(element.attribute(sDataGroup).toInt()));
    mIndependentVariableType = ZData::IndependentVariableType::Enum(element.attribute(sIndependentType).toInt());
    ClearDataSetList();
    mCalcDataTypes.clear();
    // Computed sets come back empty, to be filled when the expression is bound again.
    for (QDomElement child = element.firstChildElement(sDataSetAttributes); !child.isNull();
         child = child.nextSiblingElement(sDataSetAttributes)) {
        auto *set = new ZDataSet(
            ZData::NullSetID, 0, GetDataGroup(), true, ZData::IndependentVariableType::Enum(2),
            ZDataRepository::CreateBufferDataStorage(GetBufferStorageType(), 0, ZData::MaxMeasurementResolution / 10,
                                                     true, false),
            ZDataRepository::CreateBufferDataStorage(GetBufferStorageType(), 0, ZData::MaxMeasurementResolution / 10,
                                                     true, false),
            this);
        set->OpenAttributes(child);
        QDomElement transactions = child.firstChildElement(sDataSetTransactions);
        // The edits stay with the set, so that saving again before a recomputation keeps them.
        if (!transactions.isNull()) {
            set->OpenTransactions(transactions);
            mCalcDataTypes[set->GetDataSetID()] = ComputedAndEdited;
        }
        AddDataSetToList(set);
    }
    for (QDomElement child = element.firstChildElement(sDataSet); !child.isNull();
         child = child.nextSiblingElement(sDataSet)) {
        auto *set = new ZDataSet(this);
        set->Open(child);
        bool ok = false;
        const int type = child.attribute(sCalcDataType).toInt(&ok);
        mCalcDataTypes[set->GetDataSetID()] = ok && type >= 0 ? type : int(ComputedAndEdited);
        AddDataSetToList(set);
    }
    OpenGroupTypeNumToSnapshotNumMaps(element);
}
