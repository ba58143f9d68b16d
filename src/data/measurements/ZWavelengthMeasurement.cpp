/*
 * Gives a wavelength axis its names, symbol, number format, unit and data group once, at
 * construction, and on destruction cleans up before telling any listeners that the source is
 * going.
 */
#include "data/measurements/ZWavelengthMeasurement.h"

namespace {
constexpr auto kNanometres = ZData::UnitType::Enum(1288);
constexpr auto kWavelengthType = ZData::GenericMeasurementType::Enum(91);
} // namespace

ZWavelengthMeasurement::ZWavelengthMeasurement(const ExperimentUID &id, ZWavelengthMeasurement *master,
                                               ZDataBundle *bundle)
    : ZIndependentMeasurementInterface(id, ZData::IndependentMeasurementType::Wavelength, true, master, bundle) {
    // Set on the measurement itself, master or proxy alike.
    ZDataSource::SetMeasurementName(LocalizedName(QStringLiteral("Wavelength")));
    // The qualified call reads the name stored just above; unqualified, it would reach this
    // class's override, which answers the long name being set here.
    ZDataSource::SetLongName(ZDataSource::GetMeasurementName());
    ZDataSource::SetShortName(ZDataSource::GetMeasurementName());
    ZDataSource::SetSymbolName(LocalizedSymbol(QStringLiteral("wavelen")));
    // A local copy, so the precision takes effect only once it is handed back.
    ZNumberFormatter formatter = ZDataMeasurement::GetNumberFormatter();
    formatter.SetFixedPrecision(3);
    ZDataMeasurement::SetNumberFormatter(formatter);
    SetBaseUnitDirect(kNanometres);
    ZDataSource::SetDefaultUnit(kNanometres);
    SetDataGroup(ZData::DataParameter::DataGroup::Enum(1));
    SetGenericMeasurementType(kWavelengthType);
}

ZWavelengthMeasurement::~ZWavelengthMeasurement() {
    _InitialDestructorCleanup();
    // Raised in this body, while the object is still a complete wavelength measurement; listeners
    // must not keep the pointer afterwards.
    if (SourceDeletedEvent.GetDelegateCount() > 0) {
        ZData::ZDataSourceDeletedEventArgs args(this, false);
        RaiseSourceDeletedEvent(args);
    }
}
