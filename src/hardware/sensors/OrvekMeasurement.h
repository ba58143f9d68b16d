#pragma once

#include "hardware/sensors/IDataStreamProvider.h"
#include "hardware/sensors/IMeasurement.h"

#include <QStringList>
#include <QVector>

#include <atomic>
#include <memory>

class OrvekMacroSimpleCal;
class OrvekMeasurementMacro;
class OrvekPolynomialOffsetCalibrationData;
class OrvekSensor;
class QDomElement;
class ZElementAttributes;

// One measurement of a sensor: a quantity the sensor delivers (a voltage, a temperature, a constant
// such as a speed of sound), with its names, units, ranges, number format and preferred colour. Its
// macro, which it owns, computes the values that its data stream hands on. Built from one
// "Measurement" element of the sensor's datasheet; owned by its sensor and used on the hardware
// layer's polling thread.
class OrvekMeasurement : public Quorv::IMeasurement, public Quorv::IDataStreamProvider, public Quorv::ICalibration {
public:
    OrvekMeasurement();
    ~OrvekMeasurement() override;
    OrvekMeasurement(const OrvekMeasurement &) = delete;
    OrvekMeasurement &operator=(const OrvekMeasurement &) = delete;

    // Names, units, flags, ranges, constants and format from the element, and the macro. The
    // sensor link is set before.
    bool BuildFromDatasheet(const QDomElement &element);
    // The same, with the attributes of the element's sensor element (its parent) at hand.
    bool BuildFromDatasheet(const QDomElement &element, const ZElementAttributes &sensorAttributes);

    // Quorv::IMeasurement
    QString GetName() const override { return mName; }
    QString GetShortName() const override { return mShortName; }
    QString GetSymbolName() const override { return mSymbol; }
    QString GetDescription() const override { return mDescription; }
    QString GetCustomName() const override { return mCustomEntryName.isEmpty() ? mName : mCustomEntryName; }
    int GetID() const override { return mID; }
    ZData::GenericMeasurementType::Enum GetGenericMeasurementType() const override { return mGenericType; }
    QString GetMeasurementTypeName() const override;
    ExperimentUID GetEUID() const override { return mEUID; }
    Quorv::IDataStreamProvider *GetDataStreamProvider() override { return this; }
    // Raises the hardware layer's MeasurementNameChanged on a real change.
    void SetName(const QString &name) override;
    Quorv::ISensor *GetSensor() const override;
    ZData::UnitType::Enum GetUnitType() const override { return mUnitType; }
    ZData::UnitType::Enum GetIndependentUnitType() const override { return mIndependentUnitType; }
    ZData::UnitType::Enum GetDefaultUnitType() const override { return mDefaultUnitType; }
    bool GetSelectableUnitTypes(QVector<ZData::UnitType::Enum> &types) const override;
    bool IsVisible() const override { return mVisible; }
    bool IsValid() const override { return mValid; }
    double GetMinimum() const override { return mMinimum; }
    double GetMaximum() const override { return mMaximum; }
    double GetTypicalMinimum() const override { return mTypicalMinimum; }
    double GetTypicalMaximum() const override { return mTypicalMaximum; }
    double GetResolution() const override { return mResolution; }
    double GetDisplayDigitsCount() const override { return mDisplayDigitsCount; }
    double GetAccuracy() const override { return mAccuracy; }
    int GetNumericOutputFormatMode() const override { return mNumericOutputFormatMode; }
    int GetConstantType() const override { return mConstantType; }
    void SetDisabled(bool disabled) override { mDisabled = disabled; }
    bool IsEnabled() const override { return !mDisabled; }
    bool IsInternal() const override { return mInternal; }
    bool IsISE() const override { return mISE; }
    bool IsDefaultMeasurement() const override { return mDefaultMeasurement; }
    bool IsPreferredMeasurement() const override { return mPreferredMeasurement; }
    bool HasColorPreference() const override { return mHasColorPreference; }
    ZColor GetPreferredColor() const override { return mPreferredColor; }
    int GetQuadrelMeasType() const override;
    QString GetUniqueChannelIDString() const override;
    bool IsUniqueChannelIDStringATitle() const override;
    bool IsActive() const override { return mValid && !mDisabled; }
    bool IsDataDeliveryEnabled() const override { return mDataDeliveryEnabled; }
    void SetDataSuppressed(bool suppressed) override { mDataSuppressed.store(suppressed); }
    bool IsDataSuppressed() const override { return mDataSuppressed.load(); }
    Quorv::ICalibration *GetCalibration() override { return this; }

    ZData::IndependentVariableType::Enum GetIndependentVariableType() const override;
    bool HasRegularTimeInterval() const override;
    double GetRegularTimeInterval() const override;
    bool IsFirstValueOnInterval() const override;
    double GetIndependentVariableDefaultAccuracy() const override;
    void SetConstantValue(double value) override;
    double GetConstantValue() const override;
    void RestoreConstantValue() override;
    bool GetConstantValues(QStringList &names, QVector<double> &values, bool &hasCustom) const override;
    bool IsConstantEditable() const override;
    bool SetSmoothing(int count) override;
    double ReadOneValue() override;
    Quorv::ICalibrationInfo *GetCalibrationInfo() override { return this; }
    Quorv::IMeasurement *GetInputMeasurement() const override;

    virtual bool IsConstantHidden() const { return mConstantHidden; }
    void SetHasRegularTimeInterval(bool regular) const;
    // The offset of a zeroed offset-zero measurement; 0 and nothing done otherwise.
    double GetOffsetZeroValue() const;
    void SetOffsetZeroValue(double offset);

    // Copies the hardware layer's experiment-idle flag for every measurement: while it is set no
    // measurement delivers data. At every sensor's start of sampling. Always true.
    static bool StartSampling();
    // The copy every measurement reads.
    static bool IsExperimentIdleCopy() { return sExperimentIdle.load(); }
    // Raises NewData with the block, unless the measurement is internal, invalid, disabled,
    // suppressed, idle or unheard. The points stay the caller's.
    void OnReceiveData(ZPointEx<double> *points, int count);

    OrvekSensor *GetOrvekSensor() const { return mSensor; }
    void SetSensor(OrvekSensor *sensor) { mSensor = sensor; } // not owned
    // The user's settings in the document's "Measurement" element ("ID", "Name", "EUID", the ISE
    // state, a constant's value, the sign change, the experiment calibrations). Open follows the
    // build from the datasheet, whose settings stay where the element says nothing. Both always true.
    bool Save(QDomElement &element) const;
    bool Open(QDomElement &element);
    OrvekMeasurementMacro *GetMacro() const { return mMacro.get(); }
    // Makes a new measurement a custom timer: its ID and name (set silently: it is not announced
    // yet), time units, shown, computed by the macro (taken).
    void InitCustomTimer(int id, const QString &name, std::unique_ptr<OrvekMeasurementMacro> macro);
    void SetValid(bool valid) { mValid = valid; }
    void SetDataDeliveryEnabled(bool enabled) { mDataDeliveryEnabled = enabled; }
    // The sensor's configuration switches these (ConfigureSensorMeasurmentEnabled, adapters).
    void SetInternal(bool internal) { mInternal = internal; }
    void SetVisible(bool visible) { mVisible = visible; }
    void SetDefaultMeasurement(bool isDefault) { mDefaultMeasurement = isDefault; }
    void SetPreferredMeasurement(bool preferred) { mPreferredMeasurement = preferred; }
    int GetIndependentGenericMeasurementType() const { return mIndependentGenericType; }
    int GetOrdinal() const { return mOrdinal; }
    bool IsOffsetZero() const { return mOffsetZero; }
    bool IsYsiCalibration() const { return mYsiCalibration; }
    bool IsConstantCalibration() const { return mConstantCalibration; }
    bool IsPhotogateSpacing() const { return mPhotogateSpacing; }
    bool StoresValueOnSensor() const { return mStoreValueOnSensor; }
    bool IsRange() const { return mIsRange; }
    bool HasCustomEntry() const { return mHasCustomEntry; }
    int GetCalibrationMeasurementID() const { return mCalibrationMeasurementID; }
    QStringList GetConstantNames() const { return mConstantNames; }
    QVector<double> GetConstantValueList() const { return mConstantValues; }
    QVector<int> GetRangeDigitCounts() const { return mRangeDigitCounts; }
    int GetRangeControllingMeasurementID() const { return mRangeControllingID; }
    QString GetCustomCalibrationUnit() const { return mCustomCalibrationUnit; }

    // Each setter raises PreferredColorChanged with the values before and after, changed or not.
    void SetHasColorPreference(bool hasPreference);
    void SetPreferredColor(ZColor color);
    virtual void SetPreferredColorPreference(bool hasPreference, ZColor color);

    // The position of the constant value among the range's values; -1 for none or no range.
    int GetRangeSettingsIndex() const;
    // Takes the digit count of the range selected on the controlling measurement.
    void NotifyRangeSettingsChanged(OrvekMeasurement *changed, int index, double value);

    // Quorv::ICalibration. Ysi sensors calibrate themselves on command; two-point macros keep
    // their points; polynomial calibrations keep instrument slots 0 to 3 in the sensor's memory.
    int GetSupportedCalibrationFlags() override;
    int GetPreferredCalibrationType() override;
    bool GetCalibrationPoint1(double &input, double &calibrated) override;
    bool GetCalibrationPoint2(double &input, double &calibrated) override;
    bool GetStandardCalibrationPoints(double &input1, double &calibrated1, double &input2,
                                      double &calibrated2) override;
    bool CanStoreCalibration() override;
    double ReadMeasurementValue() override { return ReadOneValue(); }
    Quorv::IMeasurement *GetMeasurement() override { return this; }
    // The unit's name: this measurement's, or with input that of its macro's first input.
    QString GetMeasurementUnitName(bool input) const override;
    int GetCurrentInstrumentCalibration() override;
    bool CalibrationCoefficientsDisabled() override;
    int EnumerateInstrumentCalibrations(QList<int> &ids) override;
    int EnumerateExperimentCalibrations(QList<int> &ids) override;
    bool GetCalibrationName(int id, QString &name) override;
    bool GetCalibrationCoefficients(int id, QList<double> &coefficients) override;
    bool GetCalibrationUnits(int id, ZData::UnitType::Enum &independent, ZData::UnitType::Enum &dependent) override;
    bool GetCalibrationCreationTime(int id, QDateTime &created) override;
    bool SetCalibrationPoint1(double input, double calibrated) override;
    bool SetCalibrationPoint2(double input, double calibrated) override;
    bool RestoreFactoryDefault() override;
    bool StoreCalibration() override;
    bool DeleteCalibration() override;
    bool DisableCalibrationCoefficients() override;
    bool RestoreCalibrationCoefficients() override;
    int AddExperimentCalibration(const QString &name, const QList<double> &coefficients,
                                 ZData::UnitType::Enum independent, ZData::UnitType::Enum dependent,
                                 const QDateTime &created, bool activate, int requestedID) override;
    bool ChooseInstrumentCalibration(int id) override;
    bool RenameInstrumentCalibration(int id, const QString &name) override;
    bool DeleteInstrumentCalibration(int id) override;
    bool StoreInstrumentCalibration(int source, int slot) override;
    // The custom type's name is kept only for the custom type (1000).
    void SetGenericMeasurementType(ZData::GenericMeasurementType::Enum type, const QString &name) override;
    void SetCalibrationUnitType(ZData::UnitType::Enum unit) override;
    void SetCustomCalibrationUnit(const QString &unit) override;

    // The four instrument slots as the sensor's 488-byte calibration block, written to or read
    // from the memory of the sensor's first channel. A read with the wrong mark changes nothing.
    bool StoreInstrumentCalibrationsToSensor();
    bool RetrieveInstrumentCalibrationsFromSensor();
    static constexpr int sCalibrationBlockSize = 488;

    static void SetDefaultUnitsName(const QString &name);
    static void SetEmptyCalibrationNameFormat(const QString &format);
    static QString GetEmptyCalibrationNameFormat();

private:
    void RaisePreferredColorChanged(bool hasPreference, ZColor color);
    OrvekMacroSimpleCal *TwoPointMacro() const;
    OrvekPolynomialOffsetCalibrationData *PolynomialData() const;
    // The sensor's interface is one that keeps a user calibration in the sensor.
    bool IsInterfaceInGroup1() const;
    // Writes a one-byte command of a Ysi sensor's own calibration.
    bool WriteYsiCommand(unsigned char command) const;
    void RaisePolynomialCalibrationChanged(int kind, int firstID, int secondID);

    int mID = 0;
    ZData::GenericMeasurementType::Enum mGenericType = ZData::GenericMeasurementType::Enum(0);
    int mIndependentGenericType = 1;
    ExperimentUID mEUID;
    QString mName;
    QString mShortName;
    QString mSymbol;
    QString mDescription;
    QString mCustomGenericTypeName;
    QString mCustomEntryName;
    OrvekSensor *mSensor = nullptr; // not owned
    std::unique_ptr<OrvekMeasurementMacro> mMacro;
    int mOrdinal = 0;
    bool mValid = true;
    bool mDataDeliveryEnabled = true;
    std::atomic<bool> mDataSuppressed{false}; // set on the GUI thread, read by the sample thread
    bool mISE = false;
    bool mDefaultMeasurement = false;
    bool mPreferredMeasurement = false;
    bool mInternal = false;
    bool mVisible = false;
    bool mOffsetZero = false;
    bool mDisabled = false;
    bool mYsiCalibration = false;
    bool mConstantCalibration = false;
    bool mConstantHidden = false;
    bool mPhotogateSpacing = false;
    bool mStoreValueOnSensor = false;
    double mMinimum = -10.0;
    double mMaximum = 10.0;
    double mTypicalMinimum = -10.0;
    double mTypicalMaximum = 10.0;
    bool mIsRange = false;
    int mConstantType = 0;
    QStringList mConstantNames;
    QVector<double> mConstantValues; // parallel to the names
    QVector<int> mRangeDigitCounts;
    int mRangeControllingID = -1;
    bool mHasCustomEntry = false;
    int mCalibrationMeasurementID = 0;
    double mResolution = 1e-6;
    double mAccuracy = 1.0;
    int mDisplayDigitsCount = 2;
    int mNumericOutputFormatMode = 1;
    ZData::UnitType::Enum mUnitType = ZData::UnitType::None;
    ZData::UnitType::Enum mIndependentUnitType = ZData::UnitType::None;
    ZData::UnitType::Enum mDefaultUnitType = ZData::UnitType::None;
    QVector<ZData::UnitType::Enum> mSelectableUnitTypes;
    QString mCustomCalibrationUnit;
    bool mHasColorPreference = false;
    ZColor mPreferredColor{0}; // 0: no colour

    // The sensor's first channel number; false without an interface or channel.
    bool FirstChannel(int *channel) const;
    bool StoresConstantInSensor() const;
    bool StoresConstantInInterface() const;

    static std::atomic<bool> sExperimentIdle; // read on the polling thread
    static QString mDefaultUnitsName;
    static QString mEmptyCalibrationFormat;
};
