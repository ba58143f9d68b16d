/*
 * Saves and opens an experiment as one XML tree whose child elements belong to the subsystems, and
 * decides beforehand whether a file may be opened. Save builds the tree from the header down and
 * hands it to WriteDocumentToMainFile. CheckBeforeOpen examines the structure and the data
 * entries, then puts the version questions to the user and sets mVersionChecked, so that the Open
 * that follows does not ask again. Open reads the header before the other parts, because its
 * language decides whether saved measurement names are used. Subsystems are reached through global
 * accessors, and an absent one is skipped.
 */
#include "app/document/SpectrometerDocument.h"

#include "app/dialogs/SpectrometerWarningBoxDNSA.h"
#include "app/dialogs/SpectrometerYesNoPromptBox.h"
#include "app/shell/SpectrometerApp.h"

#include "documents/FileException.h"

#include "calculator/expressions/ICalculationManager.h"

#include "hardware/core/IQuorv.h"
#include "devicecomm/usb/UsbDriverMgrList.h"

#include "data/core/IRepository.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZNumberedObjectID.h"

#include "base/core/IExperimentControl.h"
#include "base/core/ISnapshotManager.h"
#include "base/core/IWorkspace.h"
#include "base/core/ZProgressTask.h"
#include "base/locale/ZLocaleSettings.h"
#include "base/locale/ZResourceManager.h"
#include "base/module/ZModuleInstance.h"
#include "base/module/ZSettings.h"

#include <QDebug>
#include <QDomDocument>

#include <cerrno>

namespace {
constexpr unsigned int sWarningTitle = 10025;         // "Experiment Warning"
constexpr unsigned int sNewerVersionMessage = 10110;  // "The version of the file is newer ..."
constexpr unsigned int sSmoothingMessage1 = 11146;
constexpr unsigned int sSmoothingMessage2 = 11147;
// The reasons a document with a damaged data entry is refused (after "The file "%1" could not be
// opened: ").
constexpr unsigned int sEntryMissing = 11258;     // its entry "%1" with %2 values of "%3" is missing.
constexpr unsigned int sEntryShort = 11259;       // its entry "%1" holds %2 of its %3 values of "%4".
constexpr unsigned int sEntryUnreadable = 11260;  // its entry "%1" with %2 values of "%3" cannot be read.
constexpr unsigned int sEntryTwice = 11261;       // it names its entry "%1" for the values of "%2" and of "%3".
const QString sRootTag = QStringLiteral("SpectrometerExperiment");
const QString sHeaderTag = QStringLiteral("Header");
const QString sSmoothingWarningKey = QStringLiteral("ShowSmoothingWarning");

QString Text(unsigned int id) {
    return ZResourceManager::sInstance.LoadStringResource(id);
}

// What is wrong with a data entry: for the user from the string table, for the log in English. The
// texts are filled in one pass: a name read from the document may hold "%1" itself.
QString EntryProblemText(const ZDataRepository::DataEntryProblem &entry, bool user) {
    using Problem = ZDataRepository::DataEntryProblem;
    // Converted to text up front because the multi-string form of arg(), which fills all places in
    // one pass, takes strings only.
    const QString named = QString::number(entry.named), held = QString::number(entry.held);
    switch (entry.kind) {
    case Problem::Missing:
        return (user ? Text(sEntryMissing) : QStringLiteral("the entry %1 with %2 values of %3 is missing"))
            .arg(entry.entry, named, entry.measurement);
    // Here the held count comes before the named one: an entry with 80 of 100 values reads "holds
    // 80 of its 100 values". The string table's text must number its places the same way.
    case Problem::Short:
        return (user ? Text(sEntryShort) : QStringLiteral("the entry %1 holds %2 of its %3 values of %4"))
            .arg(entry.entry, held, named, entry.measurement);
    case Problem::Unreadable:
        return (user ? Text(sEntryUnreadable) : QStringLiteral("the entry %1 with %2 values of %3 cannot be read"))
            .arg(entry.entry, named, entry.measurement);
    // The other measurement fills %2 and the entry's own measurement %3; the counts are not used.
    case Problem::NamedTwice:
        return (user ? Text(sEntryTwice) : QStringLiteral("the entry %1 is named for the values of %2 and of %3"))
            .arg(entry.entry, entry.other, entry.measurement);
    case Problem::None:
        break;
    }
    // Reached for None, where there is nothing to report; CheckBeforeOpen asks for a text only
    // after ruling that kind out.
    return QString();
}

// Appends an element of the name to the root and hands it to the owner when there is one.
void SavePart(QDomDocument &dom, QDomElement &root, const QString &tag, ISavable *owner) {
    // The element is added even without an owner and then stays empty, so the part's tag is still
    // in the file.
    QDomElement element = dom.createElement(tag);
    root.appendChild(element);
    if (owner)
        owner->Save(element);
}
} // namespace

SpectrometerDocument::SpectrometerDocument(const QString &name)
    : ZAppDocument(name), mAppVersion(SpectrometerApp::GetVersionString()) {}

bool SpectrometerDocument::Save(QDomDocument &dom) {
    ZProgressTask task(10);
    task.StartTask();
    QDomElement root = dom.createElement(sRootTag);
    dom.appendChild(root);
    // After an open mAppVersion holds the version that wrote the file. It is refreshed before
    // WriteHeader uses it; otherwise an old file saved again would keep its old version and bring
    // up the version warnings at the next open.
    mAppVersion = SpectrometerApp::GetVersionString();
    QDomElement header = dom.createElement(sHeaderTag);
    root.appendChild(header);
    WriteHeader(header);
    task.UpdateTask();

    QDomElement names = dom.createElement(QStringLiteral("NameFactory"));
    root.appendChild(names);
    Namespaces::ZNumberedObjectID::Save(names);
    task.UpdateTask();
    QDomElement hardware = dom.createElement(QStringLiteral("Hardware"));
    root.appendChild(hardware);
    if (Quorv::IQuorv *quorv = Quorv::Hardware())
        quorv->Save(hardware);
    task.UpdateTask();
    SavePart(dom, root, QStringLiteral("DataRepository"), ZData::Repository());
    SavePart(dom, root, QStringLiteral("CalculationManager"), ZCalcParserLib::CalculationManager());
    task.UpdateTask();
    SavePart(dom, root, QStringLiteral("ExperimentControl"), ExperimentControls::ExperimentControl());
    task.UpdateTask();
    // Unlike the parts around it, this element is left out altogether when there is no workspace.
    if (IWorkspace *workspace = IWorkspace::sInstance)
        SavePart(dom, root, QStringLiteral("Workspace"), workspace);
    task.UpdateTask();
    // A journal picture that could not be written fails the save here, rather than as a missing file.
    QString problem;
    // Throwing here leaves Save before WriteDocumentToMainFile, so this save does not write the
    // main file.
    if (ISnapshotManager *journal = SnapshotManager(); journal && !journal->StagePendingImages(&problem))
        throw FileException(EIO, 0, problem);
    SavePart(dom, root, QStringLiteral("SnapshotManager"), SnapshotManager());
    task.UpdateTask();

    // The only result Save reports by its return value; a failed journal picture is reported by
    // the exception above.
    const bool written = WriteDocumentToMainFile(dom);
    task.UpdateTask();
    task.CompleteTask();
    return written;
}

ZAppDocument::OpenCheck SpectrometerDocument::CheckBeforeOpen(const QDomDocument &dom, const QString &folder,
                                                              QString *problem, QString *reason) {
    // Cleared first, so that a refused or declined file cannot leave behind the consent given for
    // an earlier one.
    mVersionChecked = false;
    const QDomElement root = dom.documentElement();
    // This refusal and the one for a missing header fill only the problem text; reason is left as
    // the caller passed it.
    if (root.tagName() != sRootTag) {
        *problem = QStringLiteral("the document is not an experiment (root %1)").arg(root.tagName());
        return OpenCheck::Refuse;
    }
    const QDomElement header = root.firstChildElement(sHeaderTag);
    if (header.isNull()) {
        *problem = QStringLiteral("the experiment has no header");
        return OpenCheck::Refuse;
    }
    const QDomElement data = root.firstChildElement(QStringLiteral("DataRepository"));
    // The checks belong to ZDataRepository, not to the general interface, so with another kind of
    // repository, or none, they are skipped. Without a DataRepository element CheckDocument is
    // skipped too, while CheckDataEntries still runs and is given the null element.
    if (auto *repository = dynamic_cast<ZDataRepository *>(ZData::Repository())) {
        if (!data.isNull() && !repository->CheckDocument(data, problem))
            return OpenCheck::Refuse;
        // A data entry that would open without its values is refused here: opened, its run drew
        // nothing, and a save wrote it back as empty records the user never recorded.
        const ZDataRepository::DataEntryProblem entry = repository->CheckDataEntries(data, folder);
        // The same finding is worded twice: problem gets the English log text and reason the one
        // from the string table for the user.
        if (entry.kind != ZDataRepository::DataEntryProblem::None) {
            *problem = EntryProblemText(entry, false);
            *reason = EntryProblemText(entry, true);
            return OpenCheck::Refuse;
        }
    }
    // Asked last, so that the user is not questioned about a file that would be refused anyway.
    // Decline stands for the user's own choice, Refuse for a file that failed a check.
    if (CheckFileVersion(header))
        return OpenCheck::Decline;
    mVersionChecked = true;
    return OpenCheck::Accept;
}

bool SpectrometerDocument::Open(QDomDocument &dom) {
    ZLocaleSettings &locale = ZLocaleSettings::sLocaleSettingsInstance;
    // Kept so that the setting can be put back at the end. Both early returns below come before
    // the setting is changed, so they have nothing to restore.
    const bool readSavedNames = locale.ReadSavedSensorMeasurementNamesFromFile();
    ZProgressTask task(8);
    task.StartTask();
    // ReadHeader only ever raises these two flags, so they must be lowered before it runs; one
    // object serves many files, and the last one's language would otherwise stick.
    mOpeningInOtherLanguage = false;
    SetHeaderLanguageDiffers(false);

    // The earlier check counts only when the caller passes the parsed document. With an empty one,
    // main.xml is parsed here and its version is asked about below. The flag is cleared at once,
    // so one check serves one Open.
    const bool checked = mVersionChecked && !dom.documentElement().isNull();
    mVersionChecked = false;
    if (dom.documentElement().isNull()) {
        QString problem;
        if (!ParseMainFile(ZModuleInstance::GetAbsoluteStagingFilePath(QStringLiteral("main.xml")), dom, &problem)) {
            qDebug() << "Error opening main.xml";
            qWarning() << "SpectrometerDocument::Open:" << problem;
            return false;
        }
    }
    task.UpdateTask();
    // A part missing from the file gives a null element. Except for the journal, which is tested
    // first, it is still handed to its owner, so those Open methods must accept one.
    QDomElement root = dom.firstChildElement(sRootTag);
    QDomElement header = root.firstChildElement(sHeaderTag);
    ReadHeader(header);
    // Declining stops here, when only the header has been read and no subsystem has been given its
    // part yet.
    if (!checked && CheckFileVersion(header))
        return false;
    task.UpdateTask();
    // Must be set before the parts below are read: names saved in the file are taken only when its
    // header has the application's language.
    locale.SetReadSavedSensorMeasurementNamesFromFile(!GetHeaderLanguageDiffers());

    QDomElement names = root.firstChildElement(QStringLiteral("NameFactory"));
    Namespaces::ZNumberedObjectID::Open(names);
    task.UpdateTask();
    QDomElement hardware = root.firstChildElement(QStringLiteral("Hardware"));
    if (Quorv::IQuorv *quorv = Quorv::Hardware())
        quorv->Open(hardware);
    task.UpdateTask();
    // Parts are found by tag, not by position: ExperimentControl is saved after the repository and
    // the calculations but opened before both. Keep the two orders apart when adding a part.
    QDomElement control = root.firstChildElement(QStringLiteral("ExperimentControl"));
    if (ExperimentControls::IExperimentControl *experimentControl = ExperimentControls::ExperimentControl())
        experimentControl->Open(control);
    task.UpdateTask();
    QDomElement data = root.firstChildElement(QStringLiteral("DataRepository"));
    if (ZData::IRepository *repository = ZData::Repository())
        repository->Open(data);
    task.UpdateTask();
    QDomElement calculations = root.firstChildElement(QStringLiteral("CalculationManager"));
    if (calculations.isNull()) // files that kept the calculations inside the repository's element
        calculations = data.firstChildElement(QStringLiteral("CalculationManager"));
    if (ZCalcParserLib::ICalculationManager *manager = ZCalcParserLib::CalculationManager())
        manager->Open(calculations);
    task.UpdateTask();
    QDomElement snapshots = root.firstChildElement(QStringLiteral("SnapshotManager"));
    if (!snapshots.isNull() && SnapshotManager())
        SnapshotManager()->Open(snapshots);
    // Opened after the data, calculations and journal, once those parts have been read.
    if (IWorkspace *workspace = IWorkspace::sInstance) {
        QDomElement pages = root.firstChildElement(QStringLiteral("Workspace"));
        workspace->Open(pages);
    }
    task.UpdateTask();
    task.CompleteTask();

    // Devices connected meanwhile are announced again, now that polling may look for them.
    if (Quorv::IQuorv *quorv = Quorv::Hardware()) {
        // The managers settle what arrived or left while the document was read.
        if (UsbDriverEventHandler *handler = quorv->GetUsbDriverEventHandler()) {
            // Runs before the poll below, so that arrivals and removals are dealt with before
            // connections are looked for.
            for (int check = 0; check < 5; ++check)
                UsbDriverMgrList::sInstance.CheckDevices(handler);
        }
        quorv->SetOpenFileConfiguration(false, false);
        // The query flag is on for this one poll only and is switched off straight after it.
        quorv->SetSensorQuery(true);
        quorv->PollForConnections();
        quorv->SetSensorQuery(false);
    }
    // Puts back the value from the start of Open; the header's language governs only the reading
    // of this file.
    locale.SetReadSavedSensorMeasurementNamesFromFile(readSavedNames);
    return true;
}

void SpectrometerDocument::WriteHeader(QDomElement &header) {
    const ZLocaleSettings &locale = ZLocaleSettings::sLocaleSettingsInstance;
    // A fixed number that ReadHeader merely logs. The version that decides about warnings is
    // AppVersion, at the end of the header.
    header.setAttribute(QStringLiteral("Version"), QStringLiteral("1.0"));
    header.setAttribute(QStringLiteral("Language"), locale.GetApplicationLanguageAbbreviation());
    // Written in hexadecimal without a prefix, so 1033 becomes "409"; a reader has to parse it
    // with base 16.
    header.setAttribute(QStringLiteral("LanguageID"), QString::number(locale.GetApplicationLanguageID(), 16));
    header.setAttribute(QStringLiteral("DecimalSeparator"), locale.GetApplicationDecimalPoint());
    header.setAttribute(QStringLiteral("ArgumentSeparator"), locale.GetApplicationArgumentSeparator());
    header.setAttribute(QStringLiteral("DigitCharacters"), locale.GetApplicationNonEuropeanNumerals());
    // Save sets this member to the running version just before the call. Called on its own after
    // an open, WriteHeader would write the opened file's version.
    header.setAttribute(QStringLiteral("AppVersion"), mAppVersion);
}

void SpectrometerDocument::ReadHeader(QDomElement &header) {
    const QString version = header.attribute(QStringLiteral("Version"));
    const QString language = header.attribute(QStringLiteral("Language"));
    // A header without a Language attribute counts as another language, so its saved names are not
    // taken.
    if (!header.hasAttribute(QStringLiteral("Language")) ||
        language != ZLocaleSettings::sLocaleSettingsInstance.GetApplicationLanguageAbbreviation()) {
        SetHeaderLanguageDiffers(true);
        mOpeningInOtherLanguage = true;
    }
    mAppVersion = header.attribute(QStringLiteral("AppVersion"));
    qDebug().noquote() << "File header's version=" + version;
}

// Asks up to two things in turn: whether to go on with a file from a newer version, which alone
// can stop the open, and then whether the user has noted the smoothing warning for older files.
bool SpectrometerDocument::CheckFileVersion(const QDomElement &header) {
    const QString current = SpectrometerApp::GetVersionString();
    const QString file = header.attribute(QStringLiteral("AppVersion"));
    if (file != current && IsNewerVersion(file, current)) {
        // Only -1 stops the open. Without a window the prompt answers 1, so command-line tools go
        // on with a newer file.
        if (SpectrometerYesNoPromptBox::Ask(Text(sWarningTitle), Text(sNewerVersionMessage)) == -1)
            return true;
    }
    ZSettings settings(QSettings::UserScope);
    // A missing key means the warning is still wanted; only a stored false silences it.
    if (settings.contains(sSmoothingWarningKey) && !settings.value(sSmoothingWarningKey).toBool())
        return false;
    if (IsNewerVersion(QStringLiteral("2.4.0.0"), file)) {
        bool doNotShowAgain = false;
        // Only the check box matters here: whichever button closes the box, the open goes on.
        SpectrometerWarningBoxDNSA::Ask(Text(sSmoothingMessage1) + QLatin1Char(' ') + Text(sSmoothingMessage2),
                                        &doNotShowAgain);
        if (doNotShowAgain) {
            settings.setValue(sSmoothingWarningKey, false);
            // Writes the choice out now instead of leaving it to a later flush.
            settings.sync();
        }
    }
    return false;
}

// Compares number by number from the left, and the first difference decides: "2.10" is newer than
// "2.9" because 10 is greater than 9, although it sorts lower as text.
bool SpectrometerDocument::IsNewerVersion(const QString &a, const QString &b) {
    const QStringList first = a.split(QLatin1Char('.'));
    const QStringList second = b.split(QLatin1Char('.'));
    // Extra places are ignored, so "2.4.1" is not newer than "2.4"; equal versions give false as
    // well.
    const int count = std::min(first.size(), second.size());
    for (int i = 0; i < count; ++i) {
        const qlonglong x = first.at(i).toLongLong(); // not a number: 0
        const qlonglong y = second.at(i).toLongLong();
        if (x != y)
            return x > y;
    }
    return false;
}
