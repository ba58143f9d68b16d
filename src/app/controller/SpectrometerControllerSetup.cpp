// What a new experiment needs before any page records: run parameters, reference line spectra,
// the concentration measurements with their first group and the pages' experiment-control settings.
#include "app/controller/SpectrometerController.h"

#include "base/core/IExperimentControl.h"
#include "base/core/ZExperimentUIDManager.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/locale/ZNumberFormatter.h"
#include "base/locale/ZResourceManager.h"
#include "data/core/IDataParameterControl.h"
#include "data/core/SamplingRate.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataRepository.h"
#include "data/core/ZDataValue.h"
#include "data/measurements/IConfigurableMeasurement.h"
#include "data/measurements/IUserEnteredDataMeasurement.h"
#include "data/measurements/UnitInfo.h"
#include "data/measurements/ZDataSourceEventArgs.h"
#include "data/storage/IDataEdit.h"
#include "data/storage/IDataInfo.h"
#include "data/storage/IDataRead.h"
#include "experimentcontrol/IExperimentSettings.h"
#include "experimentcontrol/ISensorSettings.h"
#include "hwresource/ZHWResourceInfo.h"

#include <QDebug>

namespace {

// Builds what an experiment needs before its first recording, with InitializeExperiment running
// the steps in order. The concentration part is also used later: CreateConcentrationSets adds a
// known and an unknown set for each solution run that recorded data. Measurements are created on
// first need and their IDs kept in members, so later calls only add data sets to them. The known
// set comes first in each pair, because its group number is handed to the unknown set and its
// measurement supplies the unit. Two handlers then keep the units in step and mark the experiment
// as changed.
constexpr unsigned STR_KNOWN_CONCENTRATION = 11007;
constexpr unsigned STR_UNKNOWN_CONCENTRATION = 11008;
constexpr unsigned STR_CONCENTRATION_SYMBOL = 11009;
constexpr ZData::UnitType::Enum ConcentrationUnit = ZData::UnitType::Enum(0x2E01);
constexpr ZData::UnitType::Enum CustomUnit = ZData::UnitType::Enum(0x8000);
constexpr ZData::DataParameter::DataGroup::Enum ReferenceSpectraGroup = ZData::DataParameter::DataGroup::Enum(4094);
constexpr ZData::DataParameter::DataGroup::Enum RunGroup = ZData::DataParameter::DataGroup::Enum(2);
constexpr ZData::GenericMeasurementType::Enum ConcentrationGenericType = ZData::GenericMeasurementType::Enum(86);
// 5 Hz gives one sample every 0.2 s. All three settings objects share this rate.
constexpr double SettingsRateHz = 5.0;

// One spectral line, with its wavelength in nanometres and its intensity still on the raw scale of
// its table.
struct Line {
    double wavelength;
    double intensity;
};

// Raw line intensities of each element, strongest first where the tables list them so; divided
// by the table's largest intensity so that an element's strongest line is 1.
struct ReferenceTable {
    int type;
    const char *name;
    double divisor;
    std::initializer_list<Line> lines;
};

// Finds a table by its type number, not by its position: there is no type 5, so the two differ
// from mercury onwards. An unknown type asserts in a debug build and otherwise falls back to the
// first table, hydrogen. The tables are built once, on the first call.
const ReferenceTable &Table(int type) {
    static const ReferenceTable tables[] = {
        {1, "H", 500000, {{656.279, 500000}, {486.135, 180000}, {434.0472, 90000}, {388.9064, 70000},
                          {410.1734, 70000}, {383.5397, 30000}, {397.0075, 30000}, {379.7909, 17000}}},
        {2, "He", 500, {{388.8648, 500}, {587.5621, 500}, {447.14802, 200}, {706.519, 200}, {501.56783, 100},
                        {667.8151, 100}, {257.76, 50}, {402.61914, 50}, {728.1349, 50}, {301.37, 40},
                        {471.31457, 30}, {706.571, 30}}},
        {3, "Ar", 35000, {{912.2967, 35000}, {811.5311, 35000}, {965.7786, 25000}, {801.4786, 25000},
                          {763.5106, 25000}, {842.4648, 20000}, {810.3693, 20000}, {800.6157, 20000},
                          {794.8176, 20000}, {750.3869, 20000}, {922.4499, 15000}, {852.1442, 15000},
                          {840.821, 15000},   {772.3761, 15000}, {751.4652, 15000}, {826.4522, 10000},
                          {772.4207, 10000},  {738.398, 10000},  {706.7218, 10000}, {696.5431, 10000},
                          {978.4503, 4500},   {866.7944, 4500},  {727.2936, 2000}}},
        {4, "Xe", 10000, {{823.16336, 10000}, {828.01162, 7000}, {881.94106, 5000}, {992.3198, 3000},
                          {834.68217, 2000},  {840.91894, 2000}, {979.9697, 2000},  {895.22509, 1000},
                          {820.6336, 700},    {473.41518, 600},  {480.7019, 500},   {491.6507, 500},
                          {492.3152, 500},    {631.8062, 500},   {711.9598, 500},   {764.2024, 500},
                          {796.7342, 500},    {826.652, 500},    {916.2652, 500}}},
        {6, "Hg", 12000, {{435.8335, 12000}, {404.6565, 12000}, {365.0158, 9000}, {546.075, 6000},
                          {265.369, 6000},   {313.1844, 4000},  {312.5674, 4000}, {237.8324, 4000},
                          {365.4842, 3000},  {313.1555, 3000},  {296.7283, 3000}, {366.3284, 2000},
                          {253.4772, 2000},  {265.2039, 1600},  {302.1504, 1200}, {708.1901, 1000},
                          {690.746, 1000},   {576.961, 1000},   {407.7837, 1000}, {579.067, 900},
                          {709.186, 800},    {289.3601, 800},   {334.1484, 700},  {671.634, 600},
                          {567.581, 600},    {366.2887, 500}}},
        {7, "Na", 80000, {{588.9950954, 80000}, {589.5924237, 40000}, {313.5483, 2500}, {314.9283, 2000},
                          {316.3736, 2000},    {312.4415, 1700},    {313.7861, 1700}, {318.979, 1700},
                          {328.5602, 1700},    {330.1349, 1700},    {321.219, 1600},  {325.7964, 1500},
                          {330.4957, 1500},    {353.3052, 1500},    {292.0945, 1300}, {298.4186, 1300},
                          {298.4186, 1300},    {291.985, 1200},     {295.1235, 1200}, {363.1272, 1200}}},
        {8, "Ne", 100000, {{478.89258, 10000}, {482.7338, 10000},  {488.4917, 10000},  {495.70335, 10000},
                           {534.10938, 10000}, {540.05616, 20000}, {585.24878, 20000}, {588.1895, 10000},
                           {602.99968, 10000}, {607.43376, 10000}, {614.30627, 10000}, {616.35937, 10000},
                           {621.72812, 10000}, {626.64952, 10000}, {633.44276, 10000}, {638.29914, 10000},
                           {640.2248, 20000},  {650.65277, 15000}, {659.89528, 10000}, {692.94672, 100000},
                           {702.405, 34000},   {703.24128, 85000}, {705.91079, 10000}, {717.3938, 77000},
                           {724.51665, 77000}, {743.88981, 60000}, {748.88712, 32000}, {753.57739, 28000},
                           {754.40439, 13000}, {813.64061, 17000}, {830.03248, 29000}, {837.7607, 76000},
                           {841.84265, 26000}, {849.53591, 69000}, {859.12583, 41000}, {863.46472, 35000},
                           {865.43828, 64000}, {867.94936, 13000}, {868.19216, 15000}, {877.16575, 10000},
                           {878.06223, 57000}, {878.37539, 43000}, {885.38669, 27000}, {886.57562, 15000},
                           {914.8672, 12000}}},
        {9, "N", 1000, {{64.4635, 200},   {64.4837, 600},   {64.5179, 1000},  {69.27, 80},      {77.5967, 200},
                        {91.5613, 50},    {91.5963, 50},    {91.6019, 60},    {91.6708, 200},   {108.3994, 25},
                        {108.458, 60},    {108.555, 15},    {108.571, 100},   {113.4165, 90},   {113.4415, 90},
                        {119.955, 1000},  {120.0223, 700},  {120.071, 300},   {124.3179, 250},  {141.194, 90},
                        {149.2625, 250},  {149.282, 120},   {149.4675, 150},  {174.2729, 200},  {174.5252, 150},
                        {395.585, 20},    {399.5, 50},      {404.131, 30},    {424.178, 20},    {444.703, 30},
                        {460.148, 30},    {460.716, 20},    {462.139, 20},    {463.054, 40},    {464.308, 30},
                        {480.329, 20},    {496.398, 80},    {499.436, 20},    {500.148, 30},    {500.515, 40},
                        {500.732, 30},    {501.062, 20},    {504.51, 30},     {566.663, 30},    {567.602, 30},
                        {567.956, 40},    {568.621, 20},    {571.077, 20},    {575.25, 150},    {593.178, 30},
                        {594.165, 30},    {648.205, 40},    {648.27, 90},     {661.056, 40},    {742.364, 150},
                        {744.229, 200},   {746.831, 200},   {818.487, 90},    {818.802, 90},    {821.634, 140},
                        {822.314, 90},    {824.239, 90},    {843.874, 30},    {856.774, 120},   {859.4, 140},
                        {862.924, 150},   {865.589, 120},   {868.028, 150},   {868.34, 150},    {868.615, 120},
                        {870.325, 120},   {871.17, 140},    {871.883, 120},   {938.68, 120},    {939.279, 140},
                        {1011.248, 80},   {1011.464, 90},   {1218.682, 90},   {1246.962, 200},  {1342.961, 120},
                        {1358.133, 200}}}};
    for (const ReferenceTable &table : tables) {
        if (table.type == type)
            return table;
    }
    Q_ASSERT(false);
    return tables[0];
}

QString LoadString(unsigned id) {
    return ZResourceManager::sInstance.LoadStringResource(id);
}

}  // namespace

// Sets up a fresh experiment. A step that fails does not stop the ones after it: they test for
// what they need and return early if it is missing.
void SpectrometerController::InitializeExperiment() {
    SubscribeStateHandler();
    CreateRunParameters();
    CreateReferenceSpectra();
    // Filled in by the known set and passed straight to the unknown set, which puts both under the
    // same number. Swapping the two calls would pass on 0 and also leave the unknown measurement
    // without a known one to take its unit from.
    unsigned groupNumber = 0;
    CreateKnownConcentrationSet(0, groupNumber);
    CreateUnknownConcentrationSet(groupNumber);
    CreateAllExperimentSettings(true);
    mCurrentPage = SpectrometerTypes::PageType::AnalyzeSolutionPage;
    mCurrentTab = SpectrometerTypes::TabType::AbsorbanceTransmittanceTab;
    // Must stay last. Creating the sets attaches handlers that raise this flag, and filling in the
    // first data can already trigger them; a new experiment would then count as changed before the
    // user has touched it.
    mExperimentChanged = false;
}

// Registers the controller's own run parameters and remembers their IDs. One that cannot be added
// is logged and the loop goes on, so the result is true only if all of them were added.
bool SpectrometerController::CreateRunParameters() {
    ZData::IDataParameterControl *control = ZData::RunParameterControl();
    if (!control) {
        qWarning() << "SpectrometerController::CreateRunParameters: no run parameter manager";
        return false;
    }
    bool all = true;
    for (int i = 0; i < RunParameterCount; ++i) {
        const auto parameter = RunParameter(i);
        // Each parameter gets a new unique ID, stored at the parameter's own index. It is stored
        // before the add, so it stays there even if the add fails.
        mRunParameterIDs[i] = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
        // AddRunParameter reports success as 0.
        if (control->AddRunParameter(mRunParameterIDs[i], GetRunParameterName(parameter),
                                     ZData::DataParameter::Attribute::SavedAsValue) != 0) {
            qWarning() << "SpectrometerController::CreateRunParameters: cannot add" << GetRunParameterName(parameter);
            all = false;
        }
    }
    return all;
}

// Creates one data source and then one data set per element in it. Without the source there is
// nowhere to put the spectra, so the method stops.
void SpectrometerController::CreateReferenceSpectra() {
    if (!CreateReferenceSpectraSource())
        return;
    // The list has to match the types in Table; 5 is left out because no table has it, and
    // nitrogen, type 9, is added separately below.
    for (int type : {1, 2, 3, 4, 6, 7, 8})
        AddReferenceSpectrum(type);
    AddNitrogenReferenceSpectrum();
}

// The source ID is stored only on success. AddReferenceSpectrum checks it and does nothing while
// it is null.
bool SpectrometerController::CreateReferenceSpectraSource() {
    ZDataRepository *repository = ZDataRepository::Instance();
    if (!repository)
        return false;
    ZData::IConfigurableMeasurement *added = repository->AddConfigurableMeasurement(
        QStringLiteral("RefSpectra"), ZData::GenericMeasurementType::None, ReferenceSpectraGroup,
        ZData::BufferStorageType::Numbers, ZData::DataType::Number, ZData::IndependentVariableType::Time,
        ZData::IndependentVariableType::Time, false, false, ZData::RunTrackingMode::Enum(0), true);
    if (!added)
        return false;
    mReferenceSpectraSourceID = added->GetDataSourceID();
    return true;
}

void SpectrometerController::AddNitrogenReferenceSpectrum() {
    AddReferenceSpectrum(9);
}

// Turns one table into a data set of wavelength and relative intensity. Sodium's line at
// 589.5924237, for example, has 40000 of 80000 and is stored as 0.5. If the source is missing, is
// not configurable or gives no edit access, the element is skipped.
void SpectrometerController::AddReferenceSpectrum(int type) {
    ZData::IRepository *repository = ZData::Repository();
    ZData::IDataSource *source =
        repository && !mReferenceSpectraSourceID.IsNull() ? repository->GetDataSource(mReferenceSpectraSourceID) : nullptr;
    auto *measurement = dynamic_cast<ZData::IConfigurableMeasurement *>(source);
    if (!measurement)
        return;
    const ReferenceTable &table = Table(type);
    ExperimentUID setID;
    // The type number also serves as the number of the data set. setID is filled in here and stays
    // null if no set was made, which the next line tests before asking for edit access.
    measurement->CreateDataSet(setID, QString::fromLatin1(table.name), unsigned(type));
    ZData::IDataEdit *edit = setID.IsNull() ? nullptr : measurement->GetDataEdit(setID);
    if (!edit)
        return;
    // Two parallel lists: entry i of one belongs to entry i of the other, so both must be filled
    // in the same loop.
    QVector<ZDataValue> wavelengths, intensities;
    wavelengths.reserve(int(table.lines.size()));
    intensities.reserve(int(table.lines.size()));
    for (const Line &line : table.lines) {
        wavelengths.append(ZDataValue(line.wavelength));
        intensities.append(ZDataValue(line.intensity / table.divisor));
    }
    edit->AppendDataRange(wavelengths, intensities);
    // Registered after the data has been written, so an entry in the map always stands for a set
    // that was filled.
    mReferenceSpectra.insert(type, setID);
}

// Creates three settings objects, with modes Continuous, Manual and Continuous in that order.
// SlotRecord reads the mode of whichever one is current, so the positions in mSettingsIDs matter.
// makeCurrent selects the first one.
void SpectrometerController::CreateAllExperimentSettings(bool makeCurrent) {
    mSettingsIDs[0] = CreateExperimentSettings(ZData::RecordingMode::Continuous, SettingsRateHz);
    mSettingsIDs[1] = CreateExperimentSettings(ZData::RecordingMode::Manual, SettingsRateHz);
    mSettingsIDs[2] = CreateExperimentSettings(ZData::RecordingMode::Continuous, SettingsRateHz);
    ExperimentControls::IExperimentControl *control = ExperimentControls::ExperimentControl();
    if (makeCurrent && control)
        control->SetCurrentSettings(mSettingsIDs[0]);
}

// Returns the new number in every case, even if there is no control or the settings could not be
// created. A nonzero result is therefore no proof that the settings exist; code that uses it has
// to look them up and test for null, as SetSamplingRate does.
unsigned SpectrometerController::CreateExperimentSettings(int recordingMode, double rateHz) {
    const unsigned id =
        Namespaces::ZNumberedObjectID::Create(QStringLiteral("ExperimentControlSettings")).GetValue();
    ExperimentControls::IExperimentControl *control = ExperimentControls::ExperimentControl();
    if (!control)
        return id;
    if (ExperimentControls::IExperimentSettings *settings = control->CreateSettings(id, true))
        settings->SetRecordingMode(ZData::RecordingMode::Enum(recordingMode));
    SetSamplingRate(id, rateHz);
    return id;
}

// Sets the rate for the settings as a whole and for the active sensor, if there is one. Unknown
// settings are ignored.
void SpectrometerController::SetSamplingRate(unsigned settingsID, double rateHz) {
    ExperimentControls::IExperimentControl *control = ExperimentControls::ExperimentControl();
    ExperimentControls::IExperimentSettings *settings = control ? control->GetSettings(settingsID) : nullptr;
    if (!settings)
        return;
    const SamplingRate rate(rateHz, ZData::UnitType::Hertz);
    ExperimentControls::ISensorSettings *sensor = settings->GetActiveSensorSettings();
    settings->SetCommonSamplingRate(rate);
    if (sensor)
        sensor->SetSamplingRate(rate, false);
}

// Adds a set of known concentrations and creates their measurement on the first call. group 0 asks
// for the experiment's first set; CreateConcentrationSets passes a number derived from the
// solution run instead. Returns the null ID if the measurement is not available.
ExperimentUID SpectrometerController::CreateKnownConcentrationSet(unsigned group, unsigned &groupNumber) {
    // Cleared first, so that after any failure the caller reads 0 and not a number left from
    // before.
    groupNumber = 0;
    // A failed creation leaves the ID null, so the next call tries again.
    if (mKnownConcentrationID.IsNull())
        mKnownConcentrationID =
            CreateConcentrationMeasurement(LoadString(STR_KNOWN_CONCENTRATION), GetConcentrationUnitText(false));
    ZData::IRepository *repository = ZData::Repository();
    ZData::IDataSource *source =
        repository && !mKnownConcentrationID.IsNull() ? repository->GetDataSource(mKnownConcentrationID) : nullptr;
    auto *measurement = dynamic_cast<ZData::IUserEnteredDataMeasurement *>(source);
    if (!measurement)
        return ZData::NullSetID;
    // The unit of the known measurement leads: through this handler a change made to it is passed
    // on to the unknown measurement and the solution runs' entries.
    source->DefaultUnitChangedEvent.AddDelegate(
        ZTwoArgDelegate<SpectrometerController, SpectrometerController, ZData::IDataSource &,
                        ZData::ZUnitChangedEventArgs &>(this, &SpectrometerController::OnConcentrationUnitChanged));
    ExperimentUID setID;
    if (CreateConcentrationDataSet(*measurement, group, setID)) {
        if (ZData::IDataEdit *edit = measurement->GetDataEdit(setID)) {
            // Starting values for the user to overwrite. The rows become (1, 0.2), (2, 0.4), (3,
            // 0.6) and (4, 0.8).
            const double concentrations[] = {0.2, 0.4, 0.6, 0.8};
            for (unsigned i = 0; i < 4; ++i)
                edit->SetDataAtIndex(i, ZDataValue(double(i + 1)), ZDataValue(concentrations[i]));
            if (ZData::IDataInfo *info = measurement->GetDataInfo(setID))
                groupNumber = info->GetDataGroupNumber();
        }
    }
    return setID;
}

// Counterpart of the known set, to be called after it with the group number it returned. It
// attaches no unit handler, because its unit follows that of the known measurement.
ExperimentUID SpectrometerController::CreateUnknownConcentrationSet(unsigned group) {
    if (mUnknownConcentrationID.IsNull())
        mUnknownConcentrationID =
            CreateConcentrationMeasurement(LoadString(STR_UNKNOWN_CONCENTRATION), GetConcentrationUnitText(true));
    ZData::IRepository *repository = ZData::Repository();
    ZData::IDataSource *source =
        repository && !mUnknownConcentrationID.IsNull() ? repository->GetDataSource(mUnknownConcentrationID) : nullptr;
    auto *measurement = dynamic_cast<ZData::IUserEnteredDataMeasurement *>(source);
    if (!measurement)
        return ZData::NullSetID;
    ExperimentUID setID;
    if (CreateConcentrationDataSet(*measurement, group, setID)) {
        if (ZData::IDataEdit *edit = measurement->GetDataEdit(setID))
            edit->SetDataAtIndex(0, ZDataValue(1.0), ZDataValue());
    }
    return setID;
}

// Called by StopRun for a Solution run that has data. The run number is added to
// FirstConcentrationSetNumber, so different runs get different sets, and none of them collides
// with the experiment's first set as long as the run number is not 0. The group number is saved
// with the run so that its sets can be found again.
bool SpectrometerController::CreateConcentrationSets(unsigned solutionRun) {
    unsigned groupNumber = 0;
    CreateKnownConcentrationSet(solutionRun + FirstConcentrationSetNumber, groupNumber);
    CreateUnknownConcentrationSet(groupNumber);
    return WriteRunParameter(solutionRun, ConcGroupNum, groupNumber);
}

// Chooses the unit for a new measurement. An unknown one takes the current unit of the known
// measurement, including any change the user has made. A known one takes the name of its custom
// unit, if the measurement exists and lists one. Everything else gets the localized name of the
// concentration unit.
QString SpectrometerController::GetConcentrationUnitText(bool unknown) {
    ZData::IRepository *repository = ZData::Repository();
    // While the known measurement is still being created its ID is null, so that call ends at the
    // localized name below.
    ZData::IDataSource *known =
        repository && !mKnownConcentrationID.IsNull() ? repository->GetDataSource(mKnownConcentrationID) : nullptr;
    if (known) {
        if (unknown)
            return known->GetDefaultUnitString();
        QList<ZData::UnitInfo> units;
        known->GetListOfValidUnits(units);
        for (const ZData::UnitInfo &unit : std::as_const(units)) {
            if (unit.mUnitType == CustomUnit)
                return unit.mName;
        }
    }
    return ZHWResourceInfo::Instance()->GetLocalizedUnitName(ConcentrationUnit);
}

// Gives both concentration measurements the same number format, symbol and generic type, so only
// their names and unit texts can differ. Returns false if the ID is null or has no data source.
bool SpectrometerController::ConfigureConcentrationMeasurement(const ExperimentUID &id, const QString &name,
                                                               const QString &unitText) {
    ZData::IRepository *repository = ZData::Repository();
    ZData::IDataSource *source = repository && !id.IsNull() ? repository->GetDataSource(id) : nullptr;
    if (!source)
        return false;
    source->SetShortName(name);
    ZNumberFormatter formatter;
    formatter.SetFixedPrecision(3);
    source->SetNumberFormatter(formatter);
    source->SetSymbolName(LoadString(STR_CONCENTRATION_SYMBOL));
    source->SetGenericTypeAndCustomUnit(ConcentrationGenericType, unitText, false);
    return true;
}

// Adds a user-entered measurement and configures it at once. On failure it returns a null ID,
// which the callers store and test before using it.
ExperimentUID SpectrometerController::CreateConcentrationMeasurement(const QString &name, const QString &unitText) {
    ZDataRepository *repository = ZDataRepository::Instance();
    ZData::IUserEnteredDataMeasurement *measurement =
        repository ? repository->AddUserEnteredData(name, ZData::DataType::Number, false) : nullptr;
    if (!measurement)
        return ExperimentUID();
    const ExperimentUID id = measurement->GetDataSourceID();
    ConfigureConcentrationMeasurement(id, name, unitText);
    return id;
}

// Creates a numbered set in the given measurement and returns its ID through dataSet. False means
// that no set was made, and callers must not write any rows then.
bool SpectrometerController::CreateConcentrationDataSet(ZData::IUserEnteredDataMeasurement &measurement,
                                                        unsigned group, ExperimentUID &dataSet) {
    // group 0 stands for "the first set" and is replaced by that set's number; any other value is
    // used as it is.
    const unsigned number = group == 0 ? FirstConcentrationSetNumber : group;
    measurement.CreateUEDDataSet(dataSet, QStringLiteral("ConcSet%1"), number);
    if (dataSet == ZData::NullSetID)
        return false;
    // The test looks at the argument, not at the number used, so a set requested with group 0 gets
    // no handler and changes to it do not raise the flag this way. For other sets the handler is
    // in place before the caller fills in the rows.
    if (group != 0) {
        if (ZData::IDataRead *data = measurement.GetData(dataSet))
            data->DataChanged.AddDelegate(
                ZTwoArgDelegate<SpectrometerController, SpectrometerController, ZData::IDataRead &,
                                ZData::ZDataChangedEventArgs &>(this, &SpectrometerController::OnConcentrationDataChanged));
    }
    return true;
}

// Neither argument is needed: any change to the data of a watched set counts.
void SpectrometerController::OnConcentrationDataChanged(ZData::IDataRead &, ZData::ZDataChangedEventArgs &) {
    mExperimentChanged = true;
}

// Passes the unit text of the known measurement on to everything that shows concentrations with
// it. Only a change of the known measurement is spread, but the experiment is marked as changed
// whichever source sent the event.
void SpectrometerController::OnConcentrationUnitChanged(ZData::IDataSource &source, ZData::ZUnitChangedEventArgs &) {
    ZData::IRepository *repository = ZData::Repository();
    if (repository && source.GetDataSourceID() == mKnownConcentrationID) {
        const QString text = source.GetDefaultUnitString();
        // The unknown measurement and the entries of all solution runs are collected into one list
        // before any unit is set, so the loop that changes units does not walk mSolutionRunInfo
        // itself.
        QList<ExperimentUID> followers{mUnknownConcentrationID};
        for (const SolutionRunInfo &info : std::as_const(mSolutionRunInfo))
            followers += info.mEntries.values();
        for (const ExperimentUID &id : std::as_const(followers)) {
            // Entries without an ID or without a data source are passed over, and the remaining
            // ones still get the new unit.
            if (ZData::IDataSource *follower = id.IsNull() ? nullptr : repository->GetDataSource(id))
                follower->SetCustomUnit(text, false);
        }
    }
    mExperimentChanged = true;
}
