/*
 * Builds one read-only data set of evenly spaced values from a begin, an end and either an
 * increment or a step count. Each range setter checks its numbers, makes a range storage and an
 * index storage to match, and passes both to SetModelRangeStorage, which creates the data set or
 * swaps its storages. The numbers come from the bound expression: binding one runs
 * UpdateModelRange, and OnExpressionChanged reads them again after a configuration change. The set
 * is found by mRangeDataSetID throughout, so that ID has to stay equal to the set's own, also
 * after a document is opened.
 */
#include "data/measurements/ZModelRangeMeasurement.h"

#include "calculator/expressions/ICalculationExpression.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZDataValue.h"
#include "data/storage/IDataStorage.h"
#include "data/storage/ZDataSet.h"

#include "base/core/ZExperimentUIDManager.h"
#include "base/events/ZTwoArgDelegate.h"

#include <QDebug>
#include <QDomElement>

#include <cmath>

namespace {

constexpr auto kRangeGroup = ZData::DataParameter::DataGroup::Enum(7);
constexpr auto kIndexType = ZData::IndependentVariableType::Enum(2);
constexpr int kConfigurationSet = 4;
const QString sDataGroup = QStringLiteral("DataGroup");
const QString sDataSetAttributes = QStringLiteral("DataSetAttributes");

// Shared by all model ranges and read only when a set is first made: a later change of the name
// leaves existing sets as they are.
QString sRangeDataSetDefaultName = QStringLiteral("!Range!");

using ExpressionDelegate =
    ZTwoArgDelegate<ZModelRangeMeasurement, ZModelRangeMeasurement, ZCalculationSupport::ICalculationExpression &,
                    ZCalculationSupport::ZExpressionChangedEventArgs &>;

bool Finite(double a, double b) {
    return std::isfinite(a) && std::isfinite(b);
}

} // namespace

// The ID is drawn here, but the set itself appears only with the first accepted range or with
// Open.
ZModelRangeMeasurement::ZModelRangeMeasurement(const ExperimentUID &id)
    : ZDataMeasurementInterface(id)
    , mRangeDataSetID(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID()) {
    SetDataGroup(kRangeGroup);
    ZNumberFormatter formatter = ZDataMeasurement::GetNumberFormatter();
    formatter.SetFixedPrecision(2);
    ZDataMeasurement::SetNumberFormatter(formatter);
}

// Unsubscribing calls into the expression, which is not owned: it must still be alive here, or
// have been unbound before with a null expression.
ZModelRangeMeasurement::~ZModelRangeMeasurement() {
    Subscribe(false);
    ClearDataSetList();
    ZData::ZDataSourceDeletedEventArgs args(this, false);
    RaiseSourceDeletedEvent(args);
}

void ZModelRangeMeasurement::SetRangeDataSetDefaultName(const QString &name) {
    sRangeDataSetDefaultName = name;
}

QString ZModelRangeMeasurement::GetRangeDataSetDefaultName() {
    return sRangeDataSetDefaultName;
}

// ---- the range ----

std::unique_ptr<IDataStorage> ZModelRangeMeasurement::IndexStorageFor(const IDataStorage &range) {
    std::unique_ptr<IDataStorage> index = ZDataRepository::CreateIndexDataStorage();
    // Writing one value at the last index stretches the index storage to the range's size: 11
    // range values mean a write at index 10. An empty range is skipped, because count - 1 would
    // wrap round to the largest unsigned number.
    const unsigned count = range.GetDataSize();
    if (count > 0)
        index->InsertDataAtIndex(count - 1, ZDataValue());
    return index;
}

// The type of the third argument picks the overload: 0, 10, 5.0 means steps of size 5, while 0,
// 10, 5 means five steps. A negative increment is let through; zero, NaN and infinity are refused
// before mUsesIncrement or the set is touched.
void ZModelRangeMeasurement::SetModelRange(double begin, double end, double increment) {
    if (!Finite(begin, end) || !std::isfinite(increment) || increment == 0.0) {
        qWarning() << "ZModelRangeMeasurement::SetModelRange: refused" << begin << end << "by" << increment;
        return;
    }
    std::unique_ptr<IDataStorage> range = ZDataRepository::CreateRangeDataStorage(begin, end, increment);
    std::unique_ptr<IDataStorage> index = IndexStorageFor(*range);
    mUsesIncrement = true;
    SetModelRangeStorage(std::move(index), std::move(range));
}

void ZModelRangeMeasurement::SetModelRange(double begin, double end, int steps) {
    // The test for steps below 1 also protects the cast further down, where -1 would become a huge
    // unsigned count.
    if (!Finite(begin, end) || steps < 1) {
        qWarning() << "ZModelRangeMeasurement::SetModelRange: refused" << begin << end << "in" << steps << "steps";
        return;
    }
    std::unique_ptr<IDataStorage> range = ZDataRepository::CreateRangeDataStorage(begin, end, unsigned(steps));
    std::unique_ptr<IDataStorage> index = IndexStorageFor(*range);
    mUsesIncrement = false;
    SetModelRangeStorage(std::move(index), std::move(range));
}

void ZModelRangeMeasurement::SetModelRangeBounds(double begin, double end) {
    if (!Finite(begin, end)) {
        qWarning() << "ZModelRangeMeasurement::SetModelRangeBounds: refused" << begin << end;
        return;
    }
    // The step count of 0 is refused by SetModelRange, so a range of bare bounds can only be made
    // through this method. The unsigned literal selects the step count form of the storage, not
    // the increment form.
    std::unique_ptr<IDataStorage> range = ZDataRepository::CreateRangeDataStorage(begin, end, 0u);
    std::unique_ptr<IDataStorage> index = IndexStorageFor(*range);
    mUsesIncrement = false;
    SetModelRangeStorage(std::move(index), std::move(range));
}

void ZModelRangeMeasurement::SetModelRangeStorage(std::unique_ptr<IDataStorage> indexStorage,
                                                  std::unique_ptr<IDataStorage> rangeStorage) {
    if (!indexStorage || !rangeStorage)
        return;
    // An existing set keeps its object, ID and name and only gets new storages, so pointers to it
    // stay valid.
    if (ZDataSet *set = GetDataSet(mRangeDataSetID)) {
        // ReplaceStorage takes the range first and the index second, the reverse of this method
        // and of the ZDataSet constructor. Both have the same type, so the compiler would not
        // notice a swap.
        set->ReplaceStorage(std::move(rangeStorage), std::move(indexStorage));
        return;
    }
    auto *set = new ZDataSet(mRangeDataSetID, mRangeRunNumber, GetDataGroup(), true, kIndexType,
                             std::move(indexStorage), std::move(rangeStorage), this);
    set->SetName(sRangeDataSetDefaultName);
    AddDataSetToList(set);
}

void ZModelRangeMeasurement::UpdateModelRange() {
    if (!mExpression)
        return;
    bool boundsOnly = false;
    bool second = false;
    // Only boundsOnly is used here; whether there is a range to apply is decided by
    // GetExpressionModelRangeInfo, and a false from it keeps the present range.
    mExpression->IsModelRange(boundsOnly, second);
    bool byIncrement = false;
    double begin = 0.0, end = 0.0, increment = 0.0;
    int steps = 0;
    if (!mExpression->GetExpressionModelRangeInfo(byIncrement, begin, end, increment, steps))
        return;
    if (boundsOnly) {
        SetModelRangeBounds(begin, end);
        return;
    }
    if (byIncrement)
        SetModelRange(begin, end, increment);
    else
        SetModelRange(begin, end, steps);
    // Looked up after the setter has run, since the first accepted range is what creates the set.
    SetCurrentDataSet(GetDataSet(mRangeDataSetID));
}

// ---- the expression ----

void ZModelRangeMeasurement::Subscribe(bool subscribe) {
    if (!mExpression)
        return;
    // A new delegate is built for each call, so removal depends on matching the object and method,
    // which must be the same pair for adding and removing.
    const ExpressionDelegate handler(this, &ZModelRangeMeasurement::OnExpressionChanged);
    if (subscribe)
        mExpression->ExpressionChangedEvent.AddDelegate(handler);
    else
        mExpression->ExpressionChangedEvent.RemoveDelegate(handler);
}

void ZModelRangeMeasurement::SetCalculationExpression(ZCalculationSupport::ICalculationExpression *expression, bool,
                                                      bool) {
    // Subscribe works on mExpression, so the old expression has to be left before the pointer
    // changes. Binding the same one again skips this but still refreshes the range, the format and
    // the listeners. Null unbinds and leaves the last range in place.
    if (expression != mExpression) {
        Subscribe(false);
        mExpression = expression;
        Subscribe(true);
    }
    UpdateModelRange();
    if (mExpression) {
        ZNumberFormatter formatter = ZDataMeasurement::GetNumberFormatter();
        if (mExpression->GetNumberFormatterHint(formatter))
            ZDataMeasurement::SetNumberFormatter(formatter);
    }
    RaiseCalculationEvent(CalculationExpressionChanged);
    if (ModelRangeChangedEvent.GetDelegateCount() > 0)
        ModelRangeChangedEvent.Raise(*this);
}

void ZModelRangeMeasurement::OnExpressionChanged(ZCalculationSupport::ICalculationExpression &expression,
                                                 ZCalculationSupport::ZExpressionChangedEventArgs &args) {
    if (args.GetChangeKind() != kConfigurationSet)
        return;
    bool byIncrement = false;
    double begin = 0.0, end = 0.0, increment = 0.0;
    int steps = 0;
    // Rebuilds only when the expression has switched between increment and step count. If
    // mUsesIncrement is false and the expression now reports an increment, the range is remade;
    // new numbers in the same mode change nothing here.
    if (!expression.GetExpressionModelRangeInfo(byIncrement, begin, end, increment, steps) ||
        byIncrement == mUsesIncrement)
        return;
    if (byIncrement)
        SetModelRange(begin, end, increment);
    else
        SetModelRange(begin, end, steps);
}

void ZModelRangeMeasurement::NotifyCalculationMorphing(const ExperimentUID &id, bool morphing) {
    NotifyCalculationMorphingTo(id, morphing);
}

// ---- answers ----

bool ZModelRangeMeasurement::IsDiscreteData() const {
    // Without an expression the range counts as discrete. It is continuous only if the expression
    // is a model range and gives bounds alone.
    if (!mExpression)
        return true;
    bool boundsOnly = false;
    bool second = false;
    return !(mExpression->IsModelRange(boundsOnly, second) && boundsOnly);
}

void ZModelRangeMeasurement::SetInternal(bool internal) {
    // Repository saving follows this flag both ways, so making the range ordinary again turns
    // saving back on whatever it was before.
    ZDataSource::SetInternal(internal);
    SetRepositorySave(!internal);
}

void ZModelRangeMeasurement::SetNumberFormatter(ZNumberFormatter &formatter) {
    ReplaceNumberFormatterAnnounced(formatter);
}

// ---- XML ----

void ZModelRangeMeasurement::Save(QDomElement &element) {
    ZDataSource::Save(element);
    element.setAttribute(sDataGroup, int(GetDataGroup()));
    // Only the attributes of the set are written, not its values, which can be computed again from
    // the expression.
    if (ZDataSet *set = GetDataSet(mRangeDataSetID)) {
        QDomElement child = element.ownerDocument().createElement(sDataSetAttributes);
        set->SaveAttributes(child);
        element.appendChild(child);
    }
}

void ZModelRangeMeasurement::Open(QDomElement &element) {
    ZDataSource::Open(element);
    bool ok = false;
    const int group = element.attribute(sDataGroup).toInt(&ok);
    // A document without a readable group keeps the range's own.
    if (ok)
        SetDataGroup(ZData::DataParameter::DataGroup::Enum(group));
    // The old set goes even if the document holds none; the next accepted range then makes a new
    // one with the default name.
    ClearDataSetList();
    QDomElement child = element.firstChildElement(sDataSetAttributes);
    if (child.isNull())
        return;
    // The values come back when the calculator binds the expression again: 0 to 10 by 1 until then.
    std::unique_ptr<IDataStorage> range = ZDataRepository::CreateRangeDataStorage(0.0, 10.0, 1.0);
    std::unique_ptr<IDataStorage> index = IndexStorageFor(*range);
    auto *set = new ZDataSet(mRangeDataSetID, mRangeRunNumber, GetDataGroup(), true, kIndexType, std::move(index),
                             std::move(range), this);
    // The attributes can bring a saved ID and run number, so they are read before the set joins
    // the list and copied back to the members below. Otherwise SetModelRangeStorage would not find
    // this set and would add a second one.
    set->OpenAttributes(child);
    AddDataSetToList(set);
    mRangeDataSetID = set->GetDataSetID();
    mRangeRunNumber = set->GetDataGroupNumber();
}
