// The repository's part of the experiment document.

#include "data/core/ZDataRepository.h"

#include "base/xml/DomUtils.h"
#include "data/analysis/ZCalculationMeasurement.h"
#include "data/analysis/ZImmediateCalculation.h"
#include "data/analysis/ZSelectionManager.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/core/ZParameterGroup.h"
#include "data/measurements/ZClockTimerMeasurement.h"
#include "data/measurements/ZDataSource.h"
#include "data/measurements/ZDataTimer.h"
#include "data/measurements/ZSensorMeasurement.h"
#include "data/measurements/ZIndexMeasurement.h"
#include "data/measurements/ZTimeMeasurement.h"
#include "data/measurements/ZWavelengthMeasurement.h"
#include "data/storage/ZDataSegment.h"

#include <QDebug>
#include <QDomDocument>
#include <QHash>
#include <QSet>
#include <QUuid>

#include <memory>

namespace {

namespace Type = ZData::DataSourceType;

// These tags and attributes are the document format. Save writes and Open looks up the same
// constants, so changing a text makes the matching part of existing documents go unfound.
const QString SelectionTag = QStringLiteral("SelectionManager");
const QString TimeTag = QStringLiteral("MasterTimeMeasurement");
const QString DateTimeTag = QStringLiteral("MasterDateTimeMeasurement");
const QString TimerTag = QStringLiteral("DataTimerMeasurement");
const QString SourceTag = QStringLiteral("DataSource");
const QString RunParametersTag = QStringLiteral("RunParameters");
// Holds the enum's number and not its name, which makes the numeric values of DataSourceType part
// of the format: renumbering them would open old sources as other types.
const QString TypeAttr = QStringLiteral("DataMeasSourceType");
const QString VirtualAttr = QStringLiteral("MeasurementIsVirtual");
const QString IDAttr = QStringLiteral("EUID");

// A virtual measurement is recognised by the id of the real sensor measurement it stands for; a
// real one has a null id there.
bool IsVirtualSensorMeasurement(const ZDataSource *source) {
    return source->GetDataSourceType() == Type::SensorMeasurement && !source->GetRealSensorMeasurementID().IsNull();
}

} // namespace

void ZDataRepository::Save(QDomElement &element) {
    QDomDocument document = element.ownerDocument();
    // The element is appended even when there is no selection manager, so the document then holds
    // an empty one. The run parameters below are handled the same way.
    QDomElement selections = document.createElement(SelectionTag);
    if (ZSelectionManager *manager = ZSelectionManager::Instance())
        manager->Save(selections);
    element.appendChild(selections);
    const std::pair<const QString &, ZDataSource *> own[] = {
        {TimeTag, mTimeMeasurement}, {DateTimeTag, mDateTimeMeasurement}, {TimerTag, mDataTimer}};
    for (const auto &[tag, source] : own) {
        if (!source)
            continue;
        QDomElement child = document.createElement(tag);
        source->Save(child);
        // The mark tells SaveDataSources that this source is already written under its own tag;
        // should it be in mDataSources too, it is not written a second time.
        source->SetSavedMark(true);
        element.appendChild(child);
    }
    SaveDataSources(element);
    // The marks serve one Save only. Left standing, they would make the next Save skip these
    // sources and write a document without them.
    for (ZDataSource *source : std::as_const(mDataSources))
        if (!source->IsDeleted())
            source->SetSavedMark(false);
    QDomElement parameters = document.createElement(RunParametersTag);
    if (ZDataParameterManager *manager = ZDataParameterManager::Instance())
        manager->Save(parameters);
    element.appendChild(parameters);
}

void ZDataRepository::SaveDataSources(QDomElement &element) {
    QDomDocument document = element.ownerDocument();
    // A document keeps no deleted source.
    for (ZDataSource *source : std::as_const(mDataSources)) {
        // The saved mark also guards against repeats within this loop, as each source is marked
        // right after it is written.
        if (source->IsDeleted() || !source->GetRepositorySave() || source->IsSavedMark())
            continue;
        QDomElement child = document.createElement(SourceTag);
        child.setAttribute(TypeAttr, qlonglong(source->GetDataSourceType()));
        // Written for sources of all types, false for those that are not sensor measurements.
        // Opening reads it just for a sensor measurement that has no live source of its id.
        DomUtils::WriteBool(child, VirtualAttr, IsVirtualSensorMeasurement(source));
        source->Save(child);
        source->SetSavedMark(true);
        element.appendChild(child);
    }
}

void ZDataRepository::Open(QDomElement &element) {
    // The document's copies of the system constants come back with it; registrations it lacks get
    // theirs at the end.
    RemoveRegisteredSystemConstants();
    if (ZDataParameterManager *manager = ZDataParameterManager::Instance()) {
        // If the document has no such child this is a null element, and the manager is still
        // called with it. The repository's own sources below are skipped in that case and keep
        // their state.
        QDomElement parameters = element.firstChildElement(RunParametersTag);
        manager->Open(parameters);
    }
    const std::pair<const QString &, ZDataSource *> own[] = {
        {TimeTag, mTimeMeasurement}, {DateTimeTag, mDateTimeMeasurement}, {TimerTag, mDataTimer}};
    for (const auto &[tag, source] : own) {
        QDomElement child = element.firstChildElement(tag);
        if (source && !child.isNull())
            source->Open(child);
    }
    ZData::IIndependentMeasurement *const masters[] = {mTimeMeasurement, mDateTimeMeasurement, mIndexMeasurement,
                                                      mWavelengthMeasurement};
    // Each begin here is matched by an end after OpenDataSources. A return added between the two
    // loops would leave the independent measurements in batch state.
    for (ZData::IIndependentMeasurement *master : masters)
        if (master)
            master->BeginBatchAddRemove();
    OpenDataSources(element);
    // Date-time first: the independent measurements rebuild their associations once, now.
    for (ZData::IIndependentMeasurement *master : {static_cast<ZData::IIndependentMeasurement *>(mDateTimeMeasurement),
                                                   static_cast<ZData::IIndependentMeasurement *>(mTimeMeasurement),
                                                   static_cast<ZData::IIndependentMeasurement *>(mIndexMeasurement),
                                                   static_cast<ZData::IIndependentMeasurement *>(mWavelengthMeasurement)})
        if (master)
            master->EndBatchAddRemove();
    // Selections are opened once the document's sources are in the repository and the batches are
    // closed.
    if (ZSelectionManager *manager = ZSelectionManager::Instance()) {
        QDomElement selections = element.firstChildElement(SelectionTag);
        manager->Open(selections);
    }
    AddRegisteredSystemConstants();
}

void ZDataRepository::OpenDataSources(QDomElement &element) {
    for (QDomElement child = element.firstChildElement(SourceTag); !child.isNull();
         child = child.nextSiblingElement(SourceTag)) {
        // A missing or unreadable number becomes type 0, which matches no case below and is passed
        // over without a warning. CheckDocument refuses such an element, but this loop does not
        // rely on that check having run.
        const auto type = Type::Enum(child.attribute(TypeAttr).toInt());
        const ExperimentUID id = ExperimentUID::FromString(child.attribute(IDAttr));
        // Both helpers return true when they have dealt with the element. They are asked before
        // the switch, so a type they accept does not reach the cases below.
        if (OpenUserDataSource(child, type) || OpenVideoDataSource(child, type, id))
            continue;
        // Inside this switch, continue moves on to the next element, while break leads to the
        // warning about a skipped source.
        switch (type) {
        case Type::ExperimentalConstant:
            OpenExperimentalConstant(child);
            continue;
        case Type::ClockTimer:
        case Type::ImmediateCalculation:
        case Type::Calculation: {
            // Each reads its saved id from the element; the calculator binds the expressions later.
            ZDataSource *source = nullptr;
            if (type == Type::ClockTimer)
                source = new ZClockTimerMeasurement();
            else if (type == Type::ImmediateCalculation)
                source = new ZImmediateCalculation(ZData::NullDataSourceID);
            else
                source = new ZCalculationMeasurement(ZData::NullDataSourceID);
            // Opening comes before adding because the constructors were given a null or no id: the
            // source has to carry its saved id when it enters the repository.
            source->Open(child);
            _AddDataSource(source);
            continue;
        }
        case Type::SensorMeasurement:
        case Type::VideoDataSource:
            // Made by the hardware layer's announcements, which came first: reopened in place.
            if (ZDataSource *existing = FindDataSource(id); existing && existing->GetDataSourceType() == type) {
                existing->Open(child);
                continue;
            }
            if (type == Type::SensorMeasurement) {
                bool isVirtual = false;
                DomUtils::ReadBool(child, VirtualAttr, isVirtual);
                // A real sensor measurement without a live source has no hardware to read from and
                // is dropped with a message. A video source in the same position breaks out to the
                // general warning.
                if (!isVirtual) {
                    qDebug() << "Unable to find opened Repository sensor measurement "
                             << child.attribute(QStringLiteral("LongName")) << " in the QUORV!";
                    continue;
                }
                OpenVirtualSensorMeasurement(child);
                continue;
            }
            break;
        case Type::Time:
        case Type::DataTimer:
        case Type::Index:
        case Type::Frequency:
        case Type::Wavelength:
            continue; // the repository's own sources, or a bundle's
        default:
            break;
        }
        if (type != Type::Enum(0))
            qWarning() << "ZDataRepository::OpenDataSources: skipped a source it cannot open, of type" << int(type)
                       << child.attribute(QStringLiteral("LongName"));
    }
    // Runs after the loop, when each element has had its turn, so the order of sources in the
    // document does not matter to it.
    ResolvePrecreatedUserDataSets();
}

void ZDataRepository::OpenVirtualSensorMeasurement(QDomElement &element) {
    // Held by the smart pointer until it is added, so the early return below also frees it.
    auto measurement = std::make_unique<ZSensorMeasurement>();
    measurement->Open(element);
    // It reads the hardware measurement of the sensor measurement it stands for.
    auto *real = dynamic_cast<ZSensorMeasurement *>(FindDataSource(measurement->GetRealSensorMeasurementID()));
    // A virtual measurement may not stand for another virtual one; the reference has to end at a
    // measurement made for the hardware. Those exist before the document is opened, so the
    // position of this element among its siblings makes no difference.
    if (!real || real->IsVirtual()) {
        qDebug() << "Unable to find real measurement in Repository sensor measurements list: "
                 << measurement->GetLongName();
        return;
    }
    // Kept also unbound: its runs came with the document. Binding gives it the hardware's display
    // defaults; the number format the document stored for it is its own and stays.
    ZNumberFormatter stored = measurement->GetNumberFormatter();
    measurement->ConnectToMeasurement(real->GetMeasurement());
    measurement->SetNumberFormatter(stored);
    _AddDataSource(measurement.release());
}

// Changes nothing in the repository and stops at the first problem. The text goes to problem only
// if the caller passed a pointer; the return value alone tells whether the document is acceptable.
bool ZDataRepository::CheckDocument(const QDomElement &element, QString *problem) const {
    auto refuse = [problem](const QString &reason) {
        if (problem)
            *problem = reason;
        return false;
    };
    if (element.isNull() || element.tagName() != QStringLiteral("DataRepository"))
        return refuse(QStringLiteral("no data repository element"));
    QSet<ExperimentUID> ids;
    for (QDomElement child = element.firstChildElement(SourceTag); !child.isNull();
         child = child.nextSiblingElement(SourceTag)) {
        bool ok = false;
        const auto type = Type::Enum(child.attribute(TypeAttr).toInt(&ok));
        if (!ok)
            return refuse(QStringLiteral("a data source has no readable type"));
        // An element without an id is accepted and skips the duplicate and live-source tests,
        // which need one. An id that is present but unreadable is refused.
        if (!child.hasAttribute(IDAttr))
            continue;
        const QUuid uuid(child.attribute(IDAttr));
        if (uuid.isNull())
            return refuse(QStringLiteral("a data source has no readable id"));
        const ExperimentUID id(uuid);
        // Ids are compared after parsing and not as text, so the same id written once in upper and
        // once in lower case still counts as a duplicate.
        if (ids.contains(id))
            return refuse(QStringLiteral("two data sources have the id %1").arg(id.ToString()));
        ids.insert(id);
        // A live source with the same id and the same type is no conflict, since OpenDataSources
        // can reopen it in place. With another type, the document's source and the live one would
        // claim one id.
        for (const ZDataSource *source : mDataSources)
            if (source->GetDataSourceID() == id && source->GetDataSourceType() != type)
                return refuse(QStringLiteral("the id %1 names a source of another type").arg(id.ToString()));
    }
    const QDomElement table = element.firstChildElement(RunParametersTag).firstChildElement(QStringLiteral("RunParameterGroup"));
    // The run parameter table has the last word: its verdict and its problem text become those of
    // the whole check.
    return ZParameterGroup::CheckElement(table, problem);
}

ZDataRepository::DataEntryProblem ZDataRepository::CheckDataEntries(const QDomElement &element,
                                                                    const QString &folder) const {
    // The measurement a storage's values belong to, by the names its element keeps.
    const auto measurementOf = [](QDomNode node) {
        // Climbs from the storage to the nearest enclosing source element. There the first name
        // that is not blank wins, in the order listed, and the tag serves when all are blank. A
        // LongName of two spaces with the ShortName "T" gives "T".
        for (; !node.isNull(); node = node.parentNode()) {
            const QDomElement e = node.toElement();
            if (e.tagName() != SourceTag && e.tagName() != TimeTag && e.tagName() != DateTimeTag &&
                e.tagName() != TimerTag)
                continue;
            for (const char *name : {"LongName", "ShortName", "MeasurementName"})
                if (const QString text = e.attribute(QLatin1String(name)); !text.trimmed().isEmpty())
                    return text;
            return e.tagName();
        }
        return QString();
    };
    // One table serves both storage tags, so a dependent and an independent storage that name the
    // same entry clash just as two of one kind do.
    QHash<QString, QString> named;  // entry, the measurement that names it
    for (const QString &tag : {QStringLiteral("DependentStorageElement"), QStringLiteral("IndependentStorageElement")}) {
        const QDomNodeList storages = element.elementsByTagName(tag);
        for (int i = 0; i < storages.size(); ++i) {
            const QDomElement storage = storages.at(i).toElement();
            const ZDataSegment::FileCheck check = ZDataSegment::CheckStorageFile(storage, folder);
            DataEntryProblem problem;
            // The details are filled in before the switch, so each of the returns below carries
            // them and only has to add the kind.
            problem.entry = check.entry;
            problem.measurement = measurementOf(storage);
            problem.named = check.named;
            problem.held = check.held;
            switch (check.problem) {
            // A readable file is not the end of the check: the entry may still have been claimed
            // by an earlier storage.
            case ZDataSegment::FileCheck::Fine:
                break;
            case ZDataSegment::FileCheck::Missing:
                problem.kind = DataEntryProblem::Missing;
                return problem;
            case ZDataSegment::FileCheck::Short:
                problem.kind = DataEntryProblem::Short;
                return problem;
            case ZDataSegment::FileCheck::Unreadable:
                problem.kind = DataEntryProblem::Unreadable;
                return problem;
            }
            // A storage that names no entry has no file to share, so several of them are not
            // duplicates of one another.
            if (check.entry.isEmpty())
                continue;
            // The later storage is the one reported, with the earlier as other. If measurement A
            // and then B name the same entry, the result has B as measurement and A as other.
            if (const auto first = named.constFind(check.entry); first != named.cend()) {
                problem.kind = DataEntryProblem::NamedTwice;
                problem.other = first.value();
                return problem;
            }
            named.insert(check.entry, problem.measurement);
        }
    }
    return DataEntryProblem();
}
