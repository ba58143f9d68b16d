/*
 * Describes one recorded video: its identity, its symbol and the file in the staging area's videos
 * folder that belongs to it. The object owns that file and deletes it when destroyed, so each name
 * that enters, from a caller or a document, is checked against the folder first. The name of a run
 * lives in the run parameters, and its changes come back through their event; other sets keep
 * their own name. The absolute and the relative file name describe the same file and are changed
 * together.
 */
#include "data/storage/ZFileSet.h"

#include "data/core/IDataParameterControl.h"
#include "data/core/SamplingRate.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/core/ZDataParameterValueChangedEventArgs.h"
#include "data/core/ZDataToken.h"
#include "data/storage/IVideoDataSource.h"
#include "data/storage/ZStagingFiles.h"

#include "base/events/ZTwoArgDelegate.h"
#include "base/numeric/ZDoubleHelper.h"
#include "base/locale/ZDateTime.h"
#include "base/xml/DomUtils.h"
#include "hardware/sensors/IVideoMeasurement.h"
#include "hardware/sensors/IVideoSensor.h"

#include <QDebug>
#include <QDir>
#include <QDomElement>
#include <QFileInfo>

#include <cmath>

namespace {

// Sets of this group take their name from the run parameters instead of mName.
constexpr auto kRunGroup = ZData::DataParameter::DataGroup::Enum(1);
// Sets of this group neither subscribe to nor unsubscribe from parameter events.
constexpr auto kNoGroup = ZData::DataParameter::DataGroup::Enum(4095);
constexpr double kSuspiciousOffset = 1e12;

using ParameterDelegate = ZTwoArgDelegate<ZFileSet, ZFileSet, ZData::IDataParameterControl &,
                                          ZData::ZDataParameterValueChangedEventArgs &>;

const QString sName = QStringLiteral("Name");
const QString sID = QStringLiteral("FileSetID");
const QString sGroupNumber = QStringLiteral("FileSetDataGroupNumber");
const QString sFileName = QStringLiteral("FileName");
const QString sReadOnly = QStringLiteral("FileSetReadOnly");
const QString sSyncOffset = QStringLiteral("FileSetSyncOffset");
const QString sSymbol = QStringLiteral("DataSymbol");

QString VideosFolder() {
    return ZModuleInstance::GetExperimentStagingPath(ZModuleInstance::Videos).absolutePath();
}

// Tells whether an offset lies outside -1e12 to 1e12. Save just logs such a value, while Open
// replaces it by 0.0.
bool IsSuspiciousOffset(double offset) {
    const double epsilon = 2.220446049250313e-16;
    return ZDoubleHelper::Compare(offset, kSuspiciousOffset, epsilon) > 0 ||
           ZDoubleHelper::Compare(offset, -kSuspiciousOffset, epsilon) < 0;
}

} // namespace

ZFileSet::ZFileSet(const ExperimentUID &id, unsigned groupNumber, ZData::DataParameter::DataGroup::Enum group,
                   bool readOnly, ZData::IVideoDataSource *source)
    : mID(id)
    , mDataGroupNumber(groupNumber)
    , mDataGroup(group)
    , mSymbol(ZDataSymbol::NextSymbol())
    , mReadOnly(readOnly)
    , mSource(source) {
    // The base name is built from mID and mSource, which the initialisers have set by now. Both
    // file names come from this one base and so agree.
    const QString base = BuildBaseName();
    mFileName = QDir(VideosFolder()).absoluteFilePath(base);
    mRelativeFileName = ZModuleInstance::GetRelativeStagingFilePath(ZModuleInstance::Videos, base);
    if (mDataGroup != kNoGroup) {
        if (ZData::IDataParameterControl *control = ZData::RunParameterControl())
            control->DataGroupParameterValueChangedEvent.AddDelegate(
                ParameterDelegate(this, &ZFileSet::OnRunParameterValueChanged));
    }
}

ZFileSet::~ZFileSet() {
    // The existence test keeps a set whose video was never recorded, or whose name Open refused,
    // from logging a failed deletion.
    if (!mFileName.isEmpty() && QFileInfo::exists(mFileName)) {
        // Only a file of the videos folder goes; a name that slipped past the checks stays.
        if (!ZStagingFiles::IsInStagingSubFolder(ZModuleInstance::Videos, mFileName) ||
            !QDir(VideosFolder()).remove(mFileName))
            qDebug().noquote() << QStringLiteral("Failed deleting file %1 during destruction of ZFilesSet").arg(mFileName);
    }
    // The delegate holds a pointer to this object, so it has to go before the object does; a later
    // event would otherwise call into freed memory.
    Unsubscribe();
    mID = ZData::NullSetID;
}

// Removal works with a delegate built from the same object and method as the one the constructor
// added. The group test mirrors the constructor's.
void ZFileSet::Unsubscribe() {
    if (mDataGroup == kNoGroup)
        return;
    if (ZData::IDataParameterControl *control = ZData::RunParameterControl())
        control->DataGroupParameterValueChangedEvent.RemoveDelegate(
            ParameterDelegate(this, &ZFileSet::OnRunParameterValueChanged));
}

// The sensor's name and suffix come from a device: they lose separators and ".." before they enter
// a path.
QString ZFileSet::BuildBaseName() const {
    // A set without a source or a sensor gets a fixed name. Otherwise a sensor named "Cam" gives
    // "Cam_mID_", the measurement's ID, "_rID_" and the set's own ID, with a default ID where
    // there is no measurement.
    Quorv::IVideoSensor *sensor = mSource ? mSource->GetVideoSensor() : nullptr;
    if (!sensor)
        return QStringLiteral("TempFname");
    Quorv::IVideoMeasurement *measurement = mSource->GetVideoMeasurement();
    const ExperimentUID measurementID = measurement ? measurement->GetEUID() : ExperimentUID();
    return ZStagingFiles::ToFileNamePart(sensor->GetName()) + QStringLiteral("_mID_") + measurementID.ToString() +
           QStringLiteral("_rID_") + mID.ToString();
}

// ---- the description ----

bool ZFileSet::IsDataSetARun() const {
    return mDataGroup == kRunGroup;
}

QString ZFileSet::GetName() const {
    return mDataGroup == kRunGroup ? ZDataParameterManager::GetRunName(mDataGroupNumber, QString()) : mName;
}

// For a run the new name goes to the run parameter and mName stays as it is;
// OnRunParameterValueChanged then raises NameChanged. For other sets the event is raised here, and
// an equal name raises none.
void ZFileSet::SetName(const QString &name) {
    if (mDataGroup == kRunGroup) {
        // The name event comes back through the run parameter.
        ZDataParameterManager::SetRunName(mDataGroupNumber, name);
        return;
    }
    if (name == mName)
        return;
    mName = name;
    ZData::ZDataSetNameChangedEventArgs args(name);
    NameChanged.Raise(*this, args);
}

void ZFileSet::OnRunParameterValueChanged(ZData::IDataParameterControl &,
                                          ZData::ZDataParameterValueChangedEventArgs &args) {
    // The control reports changes of each group, row and parameter to its listeners, so a change
    // is passed on just when it is the run name of this very set.
    if (args.GetDataGroup() != GetDataGroup() || args.GetRowID() != mID ||
        args.GetParameterID() != ZData::DataParameter::RunName)
        return;
    ZData::ZDataSetNameChangedEventArgs changed(args.GetNewValue().toString());
    NameChanged.Raise(*this, changed);
}

// A missing manager or a non-zero status gives a default ZDateTime, which callers have to expect
// for a run without a recorded time.
static ZDateTime RunTime(unsigned number, const ExperimentUID &parameter) {
    QVariant time;
    ZDataParameterManager *manager = ZDataParameterManager::Instance();
    if (!manager || manager->GetRunParameterValue(time, number, parameter) != 0)
        return ZDateTime();
    return ZDateTime(time.toDateTime());
}

ZDateTime ZFileSet::GetStartTime() const {
    return RunTime(mDataGroupNumber, ZData::DataParameter::RunStartTime);
}

ZDateTime ZFileSet::GetStopTime() const {
    return RunTime(mDataGroupNumber, ZData::DataParameter::RunStopTime);
}

// The source fills in its part of the token and the set adds its own ID. Without a source the
// token carries the set's ID alone.
ZDataToken ZFileSet::GetDataToken() const {
    ZDataToken token = mSource ? mSource->GetDataToken() : ZDataToken();
    token.SetDataSetID(mID);
    return token;
}

// Compares the source and set IDs and ignores the token's other parts. A set without a source
// matches no token.
bool ZFileSet::IsSameSet(const ZDataToken &token) const {
    return mSource && token.GetDataSourceID() == mSource->GetDataSourceID() && token.GetDataSetID() == mID;
}

void ZFileSet::SetDataSetSymbol(const ZDataSymbol &symbol) {
    if (!(symbol != mSymbol))
        return;
    // Stored before the event is raised, so a listener that asks the set finds the new symbol.
    mSymbol = symbol;
    ZData::ZDataSymbolChangedEventArgs args(mSymbol);
    SymbolChanged.Raise(*this, args);
}

SamplingRate ZFileSet::GetSampleRate() const {
    return SamplingRate();
}

// ---- the file ----

bool ZFileSet::SetFileName(const QString &fileName) {
    // The file must lie directly in the videos folder: the first test refuses its subfolders as
    // well as other places. This matters because the destructor deletes the file named here.
    if (QFileInfo(fileName).absoluteDir().absolutePath() != QDir(VideosFolder()).absolutePath() ||
        !ZStagingFiles::IsInStagingSubFolder(ZModuleInstance::Videos, fileName)) {
        qDebug() << "Error: Attempt to set ZFileSet File Name outside of Experiment Staging Area!";
        return false;
    }
    // Just the names change; a file under the old name is neither moved nor deleted.
    if (fileName != mFileName) {
        mFileName = fileName;
        mRelativeFileName =
            ZModuleInstance::GetRelativeStagingFilePath(ZModuleInstance::Videos, QFileInfo(fileName).fileName());
    }
    return true;
}

// ---- XML ----

void ZFileSet::Save(QDomElement &element) {
    element.setAttribute(sName, mName);
    element.setAttribute(sID, mID.ToString());
    element.setAttribute(sGroupNumber, QString::number(mDataGroupNumber));
    // The relative name is stored, so the document does not depend on where the staging area lies.
    element.setAttribute(sFileName, mRelativeFileName);
    DomUtils::WriteBool(element, sReadOnly, mReadOnly);
    // A zero offset is left out, and Open reads a missing one as 0.0.
    if (mSyncOffset != 0.0) {
        if (IsSuspiciousOffset(mSyncOffset))
            qDebug() << "Suspicious Sync offset in ZFileSet::Save!!!";
        element.setAttribute(sSyncOffset, mSyncOffset);
    }
    QDomElement symbol = element.ownerDocument().createElement(sSymbol);
    mSymbol.Save(symbol);
    element.appendChild(symbol);
}

// The group itself is not read and stays as constructed; just its number comes from the element.
// An absent read-only attribute leaves the present flag.
void ZFileSet::Open(QDomElement &element) {
    mName = element.attribute(sName);
    mID = ExperimentUID::FromString(element.attribute(sID));
    mDataGroupNumber = element.attribute(sGroupNumber).toUInt();
    if (element.hasAttribute(sReadOnly))
        DomUtils::ReadBool(element, sReadOnly, mReadOnly);
    mSyncOffset = 0.0;
    if (element.hasAttribute(sSyncOffset)) {
        bool ok = false;
        const double offset = element.attribute(sSyncOffset).toDouble(&ok);
        // Text that is no number, NaN, infinity and values beyond the limit count as no offset:
        // "3e12" becomes 0.0, while "-0.25" is kept.
        mSyncOffset = ok && std::isfinite(offset) && !IsSuspiciousOffset(offset) ? offset : 0.0;
    }

    // The name comes from the document: only "videos/<plain name>" lying in the videos folder counts.
    QString relative = element.attribute(sFileName);
    // Lets names written with backslashes pass the same check: "videos\clip.avi" becomes
    // "videos/clip.avi".
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Cleared first, so a refused name leaves the set without a file, and the destructor then has
    // nothing to delete.
    mFileName.clear();
    mRelativeFileName.clear();
    if (ZStagingFiles::IsPlainRelativePath(ZModuleInstance::Videos, relative)) {
        const QString path = ZModuleInstance::GetAbsoluteStagingFilePath(relative);
        // The first check looks at the text of the name, this one at the absolute path it leads
        // to. Both have to agree before the names are taken over.
        if (ZStagingFiles::IsInStagingSubFolder(ZModuleInstance::Videos, path)) {
            mFileName = path;
            mRelativeFileName = relative;
        }
    }
    if (mFileName.isEmpty() && !relative.isEmpty())
        qDebug() << "ZFileSet::Open: refused video file name" << relative;

    QDomElement symbol = element.firstChildElement(sSymbol);
    // Without a symbol element the set keeps the symbol it already has.
    if (!symbol.isNull())
        mSymbol.Open(symbol);
}
