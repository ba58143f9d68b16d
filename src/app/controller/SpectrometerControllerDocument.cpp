// The "Controller" element of the experiment document: what the experiment keeps beyond any page.
#include "app/controller/SpectrometerController.h"

#include "app/shell/SpectrometerApp.h"

#include "base/core/ZExperimentUIDManager.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/locale/ZResourceManager.h"
#include "base/xml/DomUtils.h"
#include "data/core/IDataParameterControl.h"
#include "data/core/IRepository.h"
#include "data/measurements/IDataSource.h"
#include "data/measurements/ZDataSourceEventArgs.h"
#include "hardware/interfaces/IInterface.h"

#include <QDebug>
#include <QDomDocument>

#include <cmath>

namespace {

// Writes the controller's state into one XML element and rebuilds it from there. Save turns member
// fields into attributes and the per-run maps into child elements, leaving out a map that is
// empty. Open reads them under the same names, so a name changed on one side must change on the
// other. Data sources are stored only as IDs and looked up in the repository when they must be
// renamed, watched or checked, so a source the repository cannot find is passed over. Unreadable
// numbers fall back to defaults, and some records with unusable values are dropped, so a damaged
// element still opens.
constexpr unsigned STR_UNKNOWN_FORMAT = 11006;
constexpr unsigned STR_CONCENTRATION = 11007;
constexpr unsigned STR_CONCENTRATION_SYMBOL = 11009;
constexpr unsigned STR_INTENSITY = 11010;
constexpr unsigned STR_ABSORBANCE = 11011;
constexpr unsigned STR_TRANSMITTANCE = 11012;
constexpr unsigned STR_FLUORESCENCE = 11013;
constexpr int RadonReferenceSpectrum = 5;
// Also the upper bound of the types ReadReferenceSpectra accepts, so a higher type number needs
// that range check changed as well.
constexpr int NitrogenReferenceSpectrum = 9;

// Shared by Save and Open; documents already saved are found only under this exact tag.
const QString ElementTag = QStringLiteral("Controller");

QString LoadString(unsigned id) {
    return ZResourceManager::sInstance.LoadStringResource(id);
}

// Attribute names of the fourteen run parameters, in the element's order.
const char *const RunParameterAttributes[SpectrometerController::RunParameterCount] = {
    "MeasurementTypeID", "RunTypeID",        "RunNumberID",     "SolnRunNumberID", "ConcRunNumberID",
    "ConcGroupNumberID", "WavelengthID",     "WavelengthStrID", "IntegrationTimeID", "NumScansToAvgID",
    "SmoothAmountID",    "SGSmoothingID",    "SGSmoothLockID",  "BandwidthID"};

// A missing attribute reaches FromString as empty text, the same as an empty one. Callers that
// need a usable ID test IsNull themselves.
ExperimentUID ReadID(const QDomElement &element, const QString &name) {
    return ExperimentUID::FromString(element.attribute(name));
}

// The text of ToString is what ReadID later hands to FromString, so the two helpers must be kept
// as a pair.
void WriteID(QDomElement &element, const QString &name, const ExperimentUID &id) {
    element.setAttribute(name, id.ToString());
}

// The fallback replaces only a missing attribute. Text that is present but no decimal integer
// gives 0, whatever the fallback: "12" gives 12, "12.5" gives 0. A fallback that is itself no
// integer text also ends as 0.
int AttributeInt(const QDomElement &element, const QString &name, const QString &fallback = QStringLiteral("0")) {
    bool ok = false;
    const int value = element.attribute(name, fallback).toInt(&ok, 10);
    return ok ? value : 0;
}

// Negative, overflowing or unreadable text gives 0, as does a missing attribute. Several callers
// reading run numbers rely on this and treat 0 as no run.
unsigned AttributeUInt(const QDomElement &element, const QString &name) {
    bool ok = false;
    const unsigned value = element.attribute(name, QStringLiteral("0")).toUInt(&ok, 10);
    return ok ? value : 0;
}

// A finite number, or the fallback for a missing, unreadable or non-finite text.
double ReadFiniteDouble(const QDomElement &element, const QString &name, double fallback) {
    bool ok = false;
    const double value = element.attribute(name).toDouble(&ok);
    return ok && std::isfinite(value) ? value : fallback;
}

// Relabels a data source in place. A null ID, a missing repository or an unknown source makes it a
// silent no-op, so callers need not check first. An empty symbol or unit means that the source
// keeps the one it has.
void Rename(const ExperimentUID &id, const QString &longName, const QString &shortName, const QString &symbol,
            const QString &unit) {
    ZData::IRepository *repository = ZData::Repository();
    ZData::IDataSource *source = repository && !id.IsNull() ? repository->GetDataSource(id) : nullptr;
    if (!source)
        return;
    source->SetLongName(longName);
    source->SetShortName(shortName);
    if (!symbol.isEmpty())
        source->SetSymbolName(symbol);
    if (!unit.isEmpty())
        source->SetCustomUnit(unit, false);
}

// False when there is no application instance, in which case the names stored in the document are
// left as they are.
bool OpeningInOtherLanguage() {
    SpectrometerApp *app = SpectrometerApp::Instance();
    return app && app->IsOpeningDocumentInOtherLanguage();
}

}  // namespace

// Appends a new Controller element to the parent and marks the experiment unchanged. The parent
// must already belong to a document, since its owner creates the new nodes.
void SpectrometerController::Save(QDomElement &parent) {
    mExperimentChanged = false;
    QDomDocument document = parent.ownerDocument();
    QDomElement element = document.createElement(ElementTag);
    // QDomElement is a handle to a shared node, so attributes set after this append still land in
    // the tree. The child elements below are appended before they are filled for the same reason.
    parent.appendChild(element);

    element.setAttribute(QStringLiteral("LastCalIntgrnTime"), mLastCalibrationIntegrationTime);
    element.setAttribute(QStringLiteral("NextRunColorIndex"), mNextRunColorIndex);
    WriteID(element, QStringLiteral("ConcentrationID"), mKnownConcentrationID);
    WriteID(element, QStringLiteral("UnknownConcentrationID"), mUnknownConcentrationID);
    // The attribute name mentions absorbance, but the value is the intensity ID; the absorbance ID
    // has its own attribute below. Open reads it back into the same slot.
    WriteID(element, QStringLiteral("IntensityAbsorbanceID"), mMeasurementIDs[UnknownIntensity]);
    WriteID(element, QStringLiteral("UnknownAbsorbanceID"), mMeasurementIDs[UnknownAbsorbance]);
    WriteID(element, QStringLiteral("UnknownTransmittanceID"), mMeasurementIDs[UnknownTransmittance]);
    // The loop index picks both the attribute name and the ID, so the order of
    // RunParameterAttributes must match the RunParameter enumeration. Swapping two names would
    // swap the parameters of existing documents.
    for (int i = 0; i < RunParameterCount; ++i)
        WriteID(element, QString::fromLatin1(RunParameterAttributes[i]), mRunParameterIDs[i]);
    element.setAttribute(QStringLiteral("CurrentPage"), mCurrentPage);
    element.setAttribute(QStringLiteral("CurrentTab"), mCurrentTab);
    element.setAttribute(QStringLiteral("XCSettings1ID"), mSettingsIDs[0]);
    element.setAttribute(QStringLiteral("XCSettings2ID"), mSettingsIDs[1]);
    element.setAttribute(QStringLiteral("XCSettings3ID"), mSettingsIDs[2]);
    element.setAttribute(QStringLiteral("OrigSpecDevID"), mStartingDeviceID);
    // With no interface connected the type is written as 0. Open does not read this number back;
    // it takes only the device name written next.
    element.setAttribute(QStringLiteral("RecentSpecDevID"),
                         mConnectedInterface ? int(mConnectedInterface->GetInterfaceType()) : 0);
    DomUtils::WriteText(element, QStringLiteral("RecentSpecDevName"), GetDeviceName(mConnectedInterface));
    // An ID of 0 stands for no recorded device. Both entries are then left out, and Open leaves
    // its two fields untouched when the ID attribute is absent.
    if (mRecordedDeviceID != 0) {
        element.setAttribute(QStringLiteral("RecordedSpecDevID"), mRecordedDeviceID);
        DomUtils::WriteText(element, QStringLiteral("RecordedSpecDevName"), mRecordedDeviceName);
    }

    // The source ID is stored inside the map element, so with no spectra it is not saved either.
    // ReadReferenceSpectra then makes sure of a source itself.
    if (!mReferenceSpectra.isEmpty()) {
        QDomElement map = document.createElement(QStringLiteral("RefSpectraIDMap"));
        element.appendChild(map);
        WriteID(map, QStringLiteral("RefSpectraSrcID"), mReferenceSpectraSourceID);
        for (auto it = mReferenceSpectra.cbegin(); it != mReferenceSpectra.cend(); ++it) {
            QDomElement entry = document.createElement(QStringLiteral("RefSpectraMapElement"));
            map.appendChild(entry);
            entry.setAttribute(QStringLiteral("RefSpectraType"), it.key());
            WriteID(entry, QStringLiteral("RefSpectraSetID"), it.value());
        }
    }
    if (!mSolutionRunInfo.isEmpty()) {
        QDomElement map = document.createElement(QStringLiteral("SolutionRunInfoMap"));
        element.appendChild(map);
        for (auto it = mSolutionRunInfo.cbegin(); it != mSolutionRunInfo.cend(); ++it) {
            QDomElement info = document.createElement(QStringLiteral("SolutionRunInfo"));
            map.appendChild(info);
            info.setAttribute(QStringLiteral("RunNumber"), it.key());
            DomUtils::WriteDouble(info, QStringLiteral("Slope"), it->mSlope);
            DomUtils::WriteDouble(info, QStringLiteral("Intercept"), it->mIntercept);
            info.setAttribute(QStringLiteral("Source"), it->mSource);
            // Each inner entry pairs a run number with a data source ID. Its RunNumber is the key
            // within this record, distinct from the RunNumber of the enclosing SolutionRunInfo.
            for (auto entry = it->mEntries.cbegin(); entry != it->mEntries.cend(); ++entry) {
                QDomElement child = document.createElement(QStringLiteral("Entry"));
                info.appendChild(child);
                child.setAttribute(QStringLiteral("RunNumber"), entry.key());
                WriteID(child, QStringLiteral("ID"), entry.value());
            }
        }
    }
    if (!mLinearFitShown.isEmpty()) {
        QDomElement map = document.createElement(QStringLiteral("LinearFitShownMap"));
        element.appendChild(map);
        for (auto it = mLinearFitShown.cbegin(); it != mLinearFitShown.cend(); ++it) {
            QDomElement entry = document.createElement(QStringLiteral("Entry"));
            map.appendChild(entry);
            entry.setAttribute(QStringLiteral("RunNumber"), it.key());
            DomUtils::WriteBool(entry, QStringLiteral("Shown"), it.value());
        }
    }
    if (!mGraphAxisScales.isEmpty()) {
        QDomElement map = document.createElement(QStringLiteral("GraphAxisScalesMap"));
        element.appendChild(map);
        for (auto it = mGraphAxisScales.cbegin(); it != mGraphAxisScales.cend(); ++it) {
            QDomElement entry = document.createElement(QStringLiteral("GraphAxisScalesMapElement"));
            map.appendChild(entry);
            entry.setAttribute(QStringLiteral("GraphAxisScalesRunNumber"), it.key());
            // Both sets share one element and are told apart by a suffix: the first writes
            // GraphAxisScalesXMin1, the second GraphAxisScalesXMin2. ReadGraphAxisScales counts
            // the same way, so the order of the two sets matters.
            int index = 1;
            for (const GraphAxisScales::Set *set : {&it->mSet1, &it->mSet2}) {
                const QString n = QString::number(index++);
                WriteID(entry, QStringLiteral("GraphAxisScalesDataSource") + n, set->mDataSource);
                DomUtils::WriteDouble(entry, QStringLiteral("GraphAxisScalesXMin") + n, set->mXMin);
                DomUtils::WriteDouble(entry, QStringLiteral("GraphAxisScalesXMax") + n, set->mXMax);
                DomUtils::WriteDouble(entry, QStringLiteral("GraphAxisScalesYMin") + n, set->mYMin);
                DomUtils::WriteDouble(entry, QStringLiteral("GraphAxisScalesYMax") + n, set->mYMax);
            }
        }
    }
}

// Restores the state from the parent's first Controller child; without one it returns before
// changing anything. The repository should already hold the document's data sources, because
// renaming and the unit subscription skip those it cannot find. The map readers insert without
// clearing, so entries already held for other runs would stay.
void SpectrometerController::Open(QDomElement &parent) {
    const QDomElement element = parent.firstChildElement(ElementTag);
    if (element.isNull())
        return;
    SubscribeStateHandler();
    mLastCalibrationIntegrationTime = AttributeInt(element, QStringLiteral("LastCalIntgrnTime"));
    // An index outside the palette would colour nothing: kept within it, a negative one restarts.
    const int colorIndex = AttributeInt(element, QStringLiteral("NextRunColorIndex"));
    mNextRunColorIndex = colorIndex < 0 ? 0 : colorIndex % RunColorCount;

    mKnownConcentrationID = ReadID(element, QStringLiteral("ConcentrationID"));
    mUnknownConcentrationID = ReadID(element, QStringLiteral("UnknownConcentrationID"));
    mMeasurementIDs[UnknownIntensity] = ReadID(element, QStringLiteral("IntensityAbsorbanceID"));
    mMeasurementIDs[UnknownAbsorbance] = ReadID(element, QStringLiteral("UnknownAbsorbanceID"));
    mMeasurementIDs[UnknownTransmittance] = ReadID(element, QStringLiteral("UnknownTransmittanceID"));
    // Decided once and handed on to ReadSolutionRunInfo, so that all concentration sources are
    // renamed under the same condition.
    const bool otherLanguage = OpeningInOtherLanguage();
    if (otherLanguage) {
        const QString concentration = LoadString(STR_CONCENTRATION);
        const QString symbol = LoadString(STR_CONCENTRATION_SYMBOL);
        const QString unit = GetConcentrationUnitText(false);
        Rename(mKnownConcentrationID, concentration, concentration, symbol, unit);
        Rename(mUnknownConcentrationID, concentration, concentration, symbol, unit);
        const QString unknown = LoadString(STR_UNKNOWN_FORMAT);
        // The resource is a pattern into which arg inserts the localized quantity. The intensity
        // source gets the fluorescence text in its long name but the intensity text as its short
        // name. The empty symbol and unit leave those two as they are.
        Rename(mMeasurementIDs[UnknownIntensity], unknown.arg(LoadString(STR_FLUORESCENCE)), LoadString(STR_INTENSITY),
               QString(), QString());
        Rename(mMeasurementIDs[UnknownAbsorbance], unknown.arg(LoadString(STR_ABSORBANCE)), LoadString(STR_ABSORBANCE),
               QString(), QString());
        Rename(mMeasurementIDs[UnknownTransmittance], unknown.arg(LoadString(STR_TRANSMITTANCE)),
               LoadString(STR_TRANSMITTANCE), QString(), QString());
    }
    ZData::IRepository *repository = ZData::Repository();
    // Must follow the reading of mKnownConcentrationID, which selects the source to watch. Only
    // the known concentration is subscribed here, and only if the repository finds it.
    if (ZData::IDataSource *known =
            repository && !mKnownConcentrationID.IsNull() ? repository->GetDataSource(mKnownConcentrationID) : nullptr)
        known->DefaultUnitChangedEvent.AddDelegate(
            ZTwoArgDelegate<SpectrometerController, SpectrometerController, ZData::IDataSource &,
                            ZData::ZUnitChangedEventArgs &>(this, &SpectrometerController::OnConcentrationUnitChanged));

    for (int i = 0; i < RunParameterCount; ++i) {
        const QString name = QString::fromLatin1(RunParameterAttributes[i]);
        // These three may be absent from a document. A missing one is created as a new run
        // parameter with a fresh ID, while any other missing attribute simply goes through ReadID
        // as empty text. The test is for presence, so an attribute that exists but is empty is
        // still read.
        const bool addedLater = i == WavelengthStr || i == SGSmoothing || i == SGSmoothLock;
        if (addedLater && !element.hasAttribute(name))
            mRunParameterIDs[i] = AddRunParameter(RunParameter(i));
        else
            mRunParameterIDs[i] = ReadID(element, name);
    }

    const int page = AttributeInt(element, QStringLiteral("CurrentPage"));
    const int tab = AttributeInt(element, QStringLiteral("CurrentTab"));
    // The members are passed in to receive the checked pair; nothing is assigned here on success.
    // On failure both are replaced together, so that page and tab still belong to each other.
    if (!SpectrometerTypes::ValidatePageAndTab(page, tab, mCurrentPage, mCurrentTab)) {
        mCurrentPage = SpectrometerTypes::PageType::AnalyzeSolutionPage;
        mCurrentTab = SpectrometerTypes::TabType::AbsorbanceTransmittanceTab;
    }
    // Has to wait until the page and tab are settled, either by the check or by the default pair.
    UpdateLampStatesForTab();

    mSettingsIDs[0] = AttributeUInt(element, QStringLiteral("XCSettings1ID"));
    mSettingsIDs[1] = AttributeUInt(element, QStringLiteral("XCSettings2ID"));
    mSettingsIDs[2] = AttributeUInt(element, QStringLiteral("XCSettings3ID"));
    mStartingDeviceID = AttributeInt(element, QStringLiteral("OrigSpecDevID"));
    if (element.hasAttribute(QStringLiteral("RecentSpecDevName")))
        mRecentDeviceName = element.attribute(QStringLiteral("RecentSpecDevName"));
    if (element.hasAttribute(QStringLiteral("RecordedSpecDevID"))) {
        mRecordedDeviceID = AttributeInt(element, QStringLiteral("RecordedSpecDevID"));
        mRecordedDeviceName = element.attribute(QStringLiteral("RecordedSpecDevName"));
    }
    // Discards any change flagged by the steps above. The map reads below come later, so a flag
    // raised during them would remain set.
    mExperimentChanged = false;

    // A missing child gives a null element, which the readers accept: its child lookups also
    // return null, so their loops do not run. This call is needed even then, because it also
    // provides the nitrogen spectrum.
    ReadReferenceSpectra(element.firstChildElement(QStringLiteral("RefSpectraIDMap")));
    ReadSolutionRunInfo(element.firstChildElement(QStringLiteral("SolutionRunInfoMap")), otherLanguage);
    const QDomElement fits = element.firstChildElement(QStringLiteral("LinearFitShownMap"));
    for (QDomElement entry = fits.firstChildElement(QStringLiteral("Entry")); !entry.isNull();
         entry = entry.nextSiblingElement(QStringLiteral("Entry"))) {
        bool shown = false;
        // An entry without a readable flag is dropped instead of being stored as hidden.
        if (!DomUtils::ReadBool(entry, QStringLiteral("Shown"), shown))
            continue;
        // Run number 0 marks a missing or unreadable number, so such an entry is ignored.
        if (const unsigned run = AttributeUInt(entry, QStringLiteral("RunNumber")))
            mLinearFitShown.insert(run, shown);
    }
    ReadGraphAxisScales(element.firstChildElement(QStringLiteral("GraphAxisScalesMap")));
}

// Registers a run parameter under a new ID and returns that ID in every case. A nonzero result
// from the control is only logged, and without a control nothing is registered or logged.
ExperimentUID SpectrometerController::AddRunParameter(RunParameter parameter) {
    ZData::IDataParameterControl *control = ZData::RunParameterControl();
    const ExperimentUID id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    if (control &&
        control->AddRunParameter(id, GetRunParameterName(parameter), ZData::DataParameter::Attribute::SavedAsValue) != 0)
        qWarning() << "SpectrometerController::Open: cannot add" << GetRunParameterName(parameter);
    return id;
}

// Loads the stored spectra and makes sure nitrogen is among them. A null map, or one without a
// nitrogen entry, leads to nitrogen being added at the end.
void SpectrometerController::ReadReferenceSpectra(const QDomElement &map) {
    bool nitrogen = false;
    if (!map.isNull()) {
        mReferenceSpectraSourceID = ReadID(map, QStringLiteral("RefSpectraSrcID"));
        for (QDomElement entry = map.firstChildElement(QStringLiteral("RefSpectraMapElement")); !entry.isNull();
             entry = entry.nextSiblingElement(QStringLiteral("RefSpectraMapElement"))) {
            // A missing type is skipped too: the fallback "1.0" is no integer text, so
            // AttributeInt returns 0, which is below the range. The types kept are 1 to 4 and 6 to
            // 9.
            const int type = AttributeInt(entry, QStringLiteral("RefSpectraType"), QStringLiteral("1.0"));
            // Radon has no lines; a type that names no element would stand for nothing the pages show.
            if (type == RadonReferenceSpectrum || type < 1 || type > NitrogenReferenceSpectrum)
                continue;
            mReferenceSpectra.insert(type, ReadID(entry, QStringLiteral("RefSpectraSetID")));
            nitrogen = nitrogen || type == NitrogenReferenceSpectrum;
        }
    }
    if (!nitrogen) {
        // Comes first so that the source is in place before the nitrogen spectrum is added.
        EnsureReferenceSpectraSource();
        AddNitrogenReferenceSpectrum();
    }
}

// Rebuilds the line and data source IDs of each solution run. A record whose entries are all
// dropped is still stored with its slope, intercept and source. In another language the sources
// also get a localized short name, while their long name, symbol and unit are not touched.
void SpectrometerController::ReadSolutionRunInfo(const QDomElement &map, bool otherLanguage) {
    ZData::IRepository *repository = ZData::Repository();
    const QString shortName = otherLanguage ? LoadString(STR_CONCENTRATION) : QString();
    for (QDomElement element = map.firstChildElement(QStringLiteral("SolutionRunInfo")); !element.isNull();
         element = element.nextSiblingElement(QStringLiteral("SolutionRunInfo"))) {
        const unsigned run = AttributeUInt(element, QStringLiteral("RunNumber"));
        if (run == 0)
            continue;
        // A fresh record for each element, so entries of one run cannot leak into the next.
        SolutionRunInfo info;
        // A line that is no number would make every concentration of the run a failure.
        info.mSlope = ReadFiniteDouble(element, QStringLiteral("Slope"), 1.0);
        // Applies only to a stored zero, since missing or unreadable text has already become 1.0:
        // "0" gives ZeroSlopeDivisor, "abc" gives 1.0.
        if (info.mSlope == 0.0)
            info.mSlope = ZeroSlopeDivisor;  // what its concentrations were computed with
        info.mIntercept = ReadFiniteDouble(element, QStringLiteral("Intercept"), 0.0);
        info.mSource = AttributeInt(element, QStringLiteral("Source"));
        // Values from -1 to 1 are kept and others become -1, so 7 is stored as -1. A missing
        // attribute reads as 0 and therefore stays 0.
        if (info.mSource < -1 || info.mSource > 1)
            info.mSource = -1;
        for (QDomElement entry = element.firstChildElement(QStringLiteral("Entry")); !entry.isNull();
             entry = entry.nextSiblingElement(QStringLiteral("Entry"))) {
            const unsigned timeRun = AttributeUInt(entry, QStringLiteral("RunNumber"));
            const ExperimentUID id = ReadID(entry, QStringLiteral("ID"));
            // Both parts are required: the run number is the key, and a null ID would refer to no
            // data source.
            if (timeRun == 0 || id.IsNull())
                continue;
            info.mEntries.insert(timeRun, id);
            if (otherLanguage && repository) {
                if (ZData::IDataSource *source = repository->GetDataSource(id))
                    source->SetShortName(shortName);
            }
        }
        mSolutionRunInfo.insert(run, info);
    }
}

// Reads two sets of axis limits per run and stores them together or not at all. Run number 0 is
// not filtered out here, unlike in the other run maps, so an element without a number is stored
// under key 0.
void SpectrometerController::ReadGraphAxisScales(const QDomElement &map) {
    for (QDomElement element = map.firstChildElement(QStringLiteral("GraphAxisScalesMapElement")); !element.isNull();
         element = element.nextSiblingElement(QStringLiteral("GraphAxisScalesMapElement"))) {
        GraphAxisScales scales;
        bool finite = true;
        int index = 1;
        for (GraphAxisScales::Set *set : {&scales.mSet1, &scales.mSet2}) {
            const QString n = QString::number(index++);
            set->mDataSource = ReadID(element, QStringLiteral("GraphAxisScalesDataSource") + n);
            // Pointers to the limits run parallel to the names below, so one loop reads all four.
            // The two arrays must keep the same order, or a minimum would be read into a maximum.
            double *limits[] = {&set->mXMin, &set->mXMax, &set->mYMin, &set->mYMax};
            const QString names[] = {QStringLiteral("GraphAxisScalesXMin"), QStringLiteral("GraphAxisScalesXMax"),
                                     QStringLiteral("GraphAxisScalesYMin"), QStringLiteral("GraphAxisScalesYMax")};
            for (int i = 0; i < 4; ++i) {
                // Missing reads as 0; a limit that is no number cannot be applied to an axis.
                *limits[i] = element.attribute(names[i] + n).toDouble();
                // The flag covers both sets: a single "inf" or "nan" rejects the whole element.
                // Other unreadable text such as "abc" converts to 0 and passes.
                finite = finite && std::isfinite(*limits[i]);
            }
        }
        if (finite)
            mGraphAxisScales.insert(AttributeUInt(element, QStringLiteral("GraphAxisScalesRunNumber")), scales);
    }
}

// Keeps the current source if the repository still finds it and otherwise has a new one created.
// An ID read from the document is thus not relied on until its source is confirmed.
void SpectrometerController::EnsureReferenceSpectraSource() {
    ZData::IRepository *repository = ZData::Repository();
    if (repository && !mReferenceSpectraSourceID.IsNull() && repository->GetDataSource(mReferenceSpectraSourceID))
        return;
    // Drops the ID that led to no source before creation starts, so the old value cannot remain if
    // no new ID is assigned.
    mReferenceSpectraSourceID = ExperimentUID();
    CreateReferenceSpectraSource();
}
