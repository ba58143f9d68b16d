/*
 * Writes a bundle's settings and inputs to XML, reads them back, and stores an input's values as a
 * numbered snapshot run. Open works in the reverse direction of Save: it restores the modes first,
 * then hands each saved child to the input its index names, and realigns once at the end with
 * events held back throughout. SaveSnapshotData keeps its results in a pair of measurements, one
 * for the axis and one for the values, that hang on the source by relationships. The helpers find
 * that pair by its relationships or create it, so later snapshots of the same type add runs to the
 * same pair. Both runs share one data set id, and rows with the same index belong together.
 */
#include "data/bundles/ZDataBundle.h"

#include "data/bundles/ZDataInput.h"
#include "data/bundles/ZUnitConverter.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataRepository.h"
#include "data/measurements/ZSnapshotMeasurement.h"
#include "data/storage/ZDataSet.h"

#include "base/locale/ZNumberFormatter.h"
#include "base/strings/QStringHelper.h"

#include "base/xml/DomUtils.h"

#include <QDebug>
#include <QDomDocument>

namespace {

// These strings are the format of saved documents: Save writes them and Open looks them up, so
// changing one makes the setting in existing documents unreadable.
const QString AlignmentModeAttribute = QStringLiteral("BundleAlignmentMode");
const QString GenericTokenModeAttribute = QStringLiteral("BundleGenericTokenMode");
const QString FrameModeAttribute = QStringLiteral("BundleBurstMode");
const QString TrackingModeAttribute = QStringLiteral("AllInputTrackingMode");
// Save does not write this one; Open reads it and gives it precedence over the tracking mode
// attribute.
const QString LegacyLockedAttribute = QStringLiteral("BundleAllInputLocked");
const QString InputElement = QStringLiteral("BundleInput");
const QString IndexAttribute = QStringLiteral("BundleIndex");
// The names of the snapshot measurements, %1 the source's name.
const QString BinsSnapshotName = QStringLiteral("!%1 Bins!");
const QString CountsSnapshotName = QStringLiteral("!%1 Counts!");
const QString FrequencySnapshotName = QStringLiteral("!%1 Frequency!");
const QString FftSnapshotName = QStringLiteral("!FFT %1!");

// A decimal attribute, or the fallback when it is missing or no number.
int ReadInt(const QDomElement &element, const QString &name, int fallback) {
    // A missing attribute yields an empty string, which does not parse, so absence and bad text
    // both end at the fallback.
    bool ok = false;
    const int value = element.attribute(name).toInt(&ok);
    return ok ? value : fallback;
}

} // namespace

// The element must already belong to a document, because the children are created through its
// owner document. Inputs are written in the order the bundle holds them, each filled by SaveInput
// before it is appended.
void ZDataBundle::Save(QDomElement &element) {
    // The requested mode is stored, and Open fills the same field again before it resets the
    // alignment.
    element.setAttribute(AlignmentModeAttribute, int(mRequestedAlignmentMode));
    element.setAttribute(GenericTokenModeAttribute, mGenericTokenMode);
    element.setAttribute(FrameModeAttribute, int(mFrameMode));
    element.setAttribute(TrackingModeAttribute, mAllInputsTrackingMode);
    for (const std::unique_ptr<ZDataInput> &input : mInputs) {
        QDomElement child = element.ownerDocument().createElement(InputElement);
        SaveInput(input.get(), child);
        element.appendChild(child);
    }
}

// The inputs must exist before this is called: children are matched to inputs found by index, and
// none is created here. Bad settings are warned about and replaced or ignored, so a damaged
// document still opens.
void ZDataBundle::Open(QDomElement &element) {
    // Held until the last line, through the alignment too. An early return added in between would
    // leave the bundle silent.
    mEventsSuppressed = true;
    // A mode out of its enumeration would later index past the modes' names: it reads as the default.
    bool ok = false;
    // The unsigned parse turns down negative text as well: "-1" gives ok false and takes the
    // warning branch. A missing attribute gives the default without a warning.
    const unsigned mode = element.attribute(AlignmentModeAttribute).toUInt(&ok);
    mRequestedAlignmentMode = ZData::ZAlignmentMode::Undefined;
    if (ok && mode <= unsigned(ZData::ZAlignmentMode::Time_Interpolated))
        mRequestedAlignmentMode = ZData::ZAlignmentMode::Enum(mode);
    else if (element.hasAttribute(AlignmentModeAttribute))
        qWarning().noquote() << "Bundle: unknown alignment mode" << element.attribute(AlignmentModeAttribute)
                             << "read as 0";
    mGenericTokenMode = ReadInt(element, GenericTokenModeAttribute, 0);
    // Parsed as signed, so "-1" does parse here and is turned down by the range test below
    // instead.
    const int frame = element.attribute(FrameModeAttribute).toInt(&ok);
    mFrameMode = ZData::FrameMode::Off;
    if (ok && frame >= 0 && frame <= int(ZData::FrameMode::AsDataIsAvailable))
        mFrameMode = ZData::FrameMode::Enum(frame);
    else if (element.hasAttribute(FrameModeAttribute))
        qWarning().noquote() << "Bundle: unknown frame mode" << element.attribute(FrameModeAttribute) << "read as 0";
    if (element.hasAttribute(LegacyLockedAttribute)) {
        // Older documents: true means following the latest run (3), whatever locking stores now.
        bool locked = false;
        DomUtils::ReadBool(element, LegacyLockedAttribute, locked);
        mAllInputsTrackingMode = locked ? 3 : 0;
    } else if (element.hasAttribute(TrackingModeAttribute)) {
        // Unlike the two modes above, an unusable or missing value does not fall back to a
        // default: the bundle keeps the tracking mode it had.
        const int tracking = element.attribute(TrackingModeAttribute).toInt(&ok);
        if (ok && tracking >= 0 && tracking <= 3)
            mAllInputsTrackingMode = tracking;
        else
            qWarning().noquote() << "Bundle: unknown tracking mode" << element.attribute(TrackingModeAttribute)
                                 << "left as it was";
    }
    // Counted rather than reported one by one, so a document with many stray inputs gives a single
    // warning.
    int skipped = 0;
    for (QDomElement child = element.firstChildElement(InputElement); !child.isNull();
         child = child.nextSiblingElement(InputElement)) {
        // A missing index is input 0; one that is unreadable or names no input is skipped.
        unsigned index = 0;
        // The flag still holds the outcome of an earlier parse. Without this reset, a child with
        // no index would be skipped whenever the parse before it had failed.
        ok = true;
        if (child.hasAttribute(IndexAttribute))
            index = child.attribute(IndexAttribute).toUInt(&ok);
        ZDataInput *input = ok ? GetInput(index) : nullptr;
        if (input)
            OpenInput(input, child);
        else
            ++skipped;
    }
    if (skipped > 0)
        qWarning().noquote() << "Bundle:" << skipped << "saved inputs name no input of the bundle and were skipped";
    // The alignment runs once, after the modes and inputs are in place, and it is completed before
    // events are let through again. Tasks still pending from the earlier state are cleared first.
    // An information-only bundle skips the alignment.
    if (!mInformationOnly) {
        ClearAligningTasks();
        ResetAlignment(ZData::BundleDataChangeAction::BundleOpened, ZData::DataValueChangeAction::Undefined, true);
        CompleteAlignment();
    }
    mEventsSuppressed = false;
}

// ---- snapshots ----

namespace {

// The measurement of the source's relationship (type 0, related type) holding snapshots of the type.
ZSnapshotMeasurement *FindSnapshotMeasurement(const ZDataSource &source, int related,
                                              ZData::MeasurementSnapshotType::Enum type) {
    // Ids that lead to no measurement, or to one of another class, become null in the cast and are
    // passed over. The first measurement of the wanted type wins.
    const ZDataRepository *repository = ZDataRepository::Instance();
    if (!repository)
        return nullptr;
    for (const ExperimentUID &id : source.GetRelatedDataSourceIDs(ZDataRelationshipType::Enum(0),
                                                                  ZRelatedDataSourceType::Enum(related))) {
        auto *snapshot = dynamic_cast<ZSnapshotMeasurement *>(repository->GetActualDataMeasurement(id));
        if (snapshot && snapshot->GetMeasurementSnapshotType() == type)
            return snapshot;
    }
    return nullptr;
}

// A new snapshot measurement named from the format and the source's names.
ZSnapshotMeasurement *AddSnapshotMeasurement(const ZDataSource &source, ZData::GenericMeasurementType::Enum generic,
                                             const QString &format, ZData::MeasurementSnapshotType::Enum type) {
    ZDataRepository *repository = ZDataRepository::Instance();
    if (!repository)
        return nullptr;
    // The replacement works in place, so it is done on a copy of the format. The repository
    // answers with a token, and the object itself is looked up by the token's id.
    const ZDataToken token =
        repository->AddSnapshotMeasurement(generic, QString(format).replace(QLatin1String("%1"), source.GetLongName()),
                                           source.GetDataSourceID(), type);
    auto *snapshot = dynamic_cast<ZSnapshotMeasurement *>(repository->GetActualDataMeasurement(token.GetDataSourceID()));
    if (!snapshot)
        return nullptr;
    snapshot->SetShortName(QString(format).replace(QLatin1String("%1"), source.GetShortName()));
    QString symbol;
    // A symbol has to be usable in a calculation, so the text is forced into a valid token first;
    // the formats above contain exclamation marks and most contain spaces.
    QStringHelper::ForceStringToValidCalculatorToken(QString(format).replace(QLatin1String("%1"), source.GetSymbolName()),
                                                     symbol);
    snapshot->SetSymbolName(symbol);
    return snapshot;
}

} // namespace

// Reads both inputs, finds or creates the two measurements, creates a run in each under one id,
// then converts and appends. A failure before the runs are created leaves the caller's id alone,
// and a failure to create them sets it to null. After that it names the new run, even when an
// append reports an error.
ZData::DataError::Enum ZDataBundle::SaveSnapshotData(ExperimentUID &id, ZData::MeasurementSnapshotType::Enum type,
                                                     unsigned number, const QString &format, ZDataSource &source,
                                                     double axisOffset, const ZDataInput &values,
                                                     const ZDataInput &axis, const ZUnitConverter *valueConverter,
                                                     const ZUnitConverter *axisConverter) {
    const int kind = int(type);
    // Turned down before anything is read or created, so a call with this type leaves no trace.
    if (kind == 0)
        return ZData::DataError::InvalidValue;
    // The number goes into the run's name: the format "Run %1" with number 3 gives "Run 3".
    const QString runName = QString(format).replace(QLatin1String("%1"), QString::number(number));

    // The count is passed by reference and can come back smaller. The axis is read first, so if
    // the values hold 100 rows and the axis delivers 80, the values are then read for 80 rows.
    unsigned count = values.GetDataSize();
    QVector<ZDataValue> axisValues, valueValues;
    if (const ZData::DataError::Enum error = axis.GetDataRangeAtIndex(0, count, axisValues))
        return error;
    // Rows are paired by position, so an axis vector that disagrees with its own count cannot be
    // used.
    if (unsigned(axisValues.size()) != count)
        return ZData::DataError::StorageBufferError;
    if (const ZData::DataError::Enum error = values.GetDataRangeAtIndex(0, count, valueValues))
        return error;
    // The second read can lower the count again, so both vectors are cut to the final count to
    // keep one axis value for each value.
    axisValues.resize(int(count));
    valueValues.resize(int(count));
    QVector<ZDataValue> indexes(static_cast<int>(count));
    for (unsigned i = 0; i < count; ++i) {
        indexes[int(i)] = ZDataValue(double(i));
        ZDataValue &a = axisValues[int(i)];
        // The offset is added in the unit the axis was read in, before the conversion further
        // down: 2.5 with an offset of -0.5 becomes 2.0. Empty and imaginary entries turn into
        // blank values but keep their row, so later rows do not shift.
        a = a.IsEmpty() || a.IsImaginary() ? ZDataValue() : ZDataValue(a.GetNumber() + axisOffset);
    }

    bool created = false;
    // The related type tells the pair apart: 0 is the axis measurement, 1 the value measurement.
    ZSnapshotMeasurement *axisMeasurement = FindSnapshotMeasurement(source, 0, type);
    if (!axisMeasurement) {
        const QString name = kind == 2 ? FrequencySnapshotName : kind == 1 ? BinsSnapshotName : QString();
        axisMeasurement = AddSnapshotMeasurement(source, source.GetGenericMeasurementType(), name, type);
        if (!axisMeasurement)
            return ZData::DataError::StorageBufferError;
        // For kind 2 the axis has a quantity and unit of its own, whatever the source measures.
        if (kind == 2) {
            axisMeasurement->_SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum(3),
                                                        ZData::UnitType::Enum(0x1F00), false, false, false);
            axisMeasurement->SetDefaultUnit(ZData::UnitType::Enum(0x1F00));
        } else if (kind == 1) {
            // Bins are positions on the source's own scale, so they take over its quantity, base
            // unit and default unit.
            axisMeasurement->_SetGenericTypeAndBaseUnit(source.GetGenericMeasurementType(), source.GetBaseUnit(),
                                                        false, false, false);
            axisMeasurement->SetDefaultUnit(source.GetDefaultUnit());
        } else {
            axisMeasurement->_SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum(0),
                                                        ZData::UnitType::Enum(-1), false, false, false);
            axisMeasurement->SetDefaultUnit(ZData::UnitType::Enum(-1));
        }
        axisMeasurement->SetNaturalIndependentDataType(ZData::IndependentVariableType::Index);
        // FindSnapshotMeasurement follows this relationship at the next snapshot. Without it each
        // call would add another axis measurement.
        source.AddDataSourceRelationship(ZDataRelationshipType::Enum(0), ZRelatedDataSourceType::Enum(0),
                                         axisMeasurement->GetDataSourceID());
        created = true;
    }
    ZSnapshotMeasurement *valueMeasurement = FindSnapshotMeasurement(source, 1, type);
    if (!valueMeasurement) {
        const QString name = kind == 2 ? FftSnapshotName : kind == 1 ? CountsSnapshotName : QString();
        valueMeasurement =
            AddSnapshotMeasurement(source, ZData::GenericMeasurementType::Enum(69), name, type);
        // The axis measurement made above stays related to the source, so a later call finds it
        // again.
        if (!valueMeasurement)
            return ZData::DataError::StorageBufferError;
        // The roles are swapped against the axis: for kind 2 the values carry the source's unit,
        // while for kind 1 they are counts and do not.
        if (kind == 2) {
            valueMeasurement->_SetGenericTypeAndBaseUnit(source.GetGenericMeasurementType(), source.GetBaseUnit(),
                                                         false, false, false);
            valueMeasurement->SetDefaultUnit(source.GetDefaultUnit());
        } else if (kind == 1) {
            valueMeasurement->_SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum(69),
                                                         ZData::UnitType::Enum(0), false, false, false);
            valueMeasurement->SetDefaultUnit(ZData::UnitType::Enum(0));
        } else {
            valueMeasurement->_SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Enum(0),
                                                         ZData::UnitType::Enum(-1), false, false, false);
            valueMeasurement->SetDefaultUnit(ZData::UnitType::Enum(-1));
        }
        // Needs the axis measurement's id, which is why the axis is found or created first.
        valueMeasurement->SetNaturalIndependentDataSourceID(axisMeasurement->GetDataSourceID());
        if (kind == 1) {
            // Whole counts.
            ZNumberFormatter formatter = valueMeasurement->GetNumberFormatter();
            formatter.SetNumericOutputFormatMode(NumericOutputFormatMode::Enum(1));
            formatter.SetFixedPrecision(0);
            // The formatter was changed as a copy, so it has to be handed back to take effect.
            valueMeasurement->SetNumberFormatter(formatter);
        }
        source.AddDataSourceRelationship(ZDataRelationshipType::Enum(0), ZRelatedDataSourceType::Enum(1),
                                         valueMeasurement->GetDataSourceID());
        created = true;
    }
    // The two point at each other, so either leads to its partner. This also runs when just one of
    // them was new, since a new measurement has no link yet.
    if (created) {
        valueMeasurement->AddDataSourceRelationship(ZDataRelationshipType::Enum(2), ZRelatedDataSourceType::Enum(0),
                                                    axisMeasurement->GetDataSourceID());
        axisMeasurement->AddDataSourceRelationship(ZDataRelationshipType::Enum(2), ZRelatedDataSourceType::Enum(1),
                                                   valueMeasurement->GetDataSourceID());
    }

    // Starting from null lets the axis run supply the id. The value run is then created with that
    // same id, which is what ties the two runs together.
    id = ZData::NullSetID;
    axisMeasurement->CreateDataSet(runName, id, number);
    ZDataSet *axisSet = id.IsNull() ? nullptr : axisMeasurement->GetDataSet(id);
    ZDataSet *valueSet = nullptr;
    if (axisSet) {
        valueMeasurement->CreateDataSet(runName, id, number);
        valueSet = valueMeasurement->GetDataSet(id);
    }
    if (!axisSet || !valueSet) {
        // Nothing was copied: no empty run is left behind; the measurements stay.
        if (axisSet)
            axisMeasurement->DeleteDataSet(id, false);
        id = ZData::NullSetID;
        return ZData::DataError::StorageBufferError;
    }

    // Conversion comes after the axis offset, which was given in the unit being read. Without a
    // converter the numbers are stored as they were read.
    if (valueConverter)
        for (ZDataValue &value : valueValues)
            valueConverter->ConvertDataValueIn(value);
    if (axisConverter)
        for (ZDataValue &value : axisValues)
            axisConverter->ConvertDataValueIn(value);
    // The first append gets a copy of the row indexes, so whatever it does to its argument, the
    // second append still receives 0 to count - 1.
    QVector<ZDataValue> axisIndexes = indexes;
    if (const ZData::DataError::Enum error = axisSet->AppendDataRange(axisIndexes, axisValues))
        return error;
    // If the values cannot be stored, the axis rows just written are taken out again, so the axis
    // run holds no rows without values. The range end is inclusive, and the size test keeps 0 - 1
    // from wrapping to a huge row number.
    if (const ZData::DataError::Enum error = valueSet->AppendDataRange(indexes, valueValues)) {
        ExperimentUID transaction;
        if (axisSet->GetDataSize() > 0)
            axisSet->DeleteDataRange(transaction, 0, axisSet->GetDataSize() - 1, false);
        return error;
    }
    return ZData::DataError::NoError;
}
