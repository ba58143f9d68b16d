#pragma once

#include "data/bundles/IDataBundleCurveFit.h"
#include "data/bundles/ZDataBundle.h"

#include "data/core/ZStatisticsInfo.h"

#include <memory>

class ZCurveFit;

// A bundle of a curve fitted to the points of a two-input bundle. It holds no data and no inputs:
// it owns the curve-fit engine, forwards the owner's settings and requests to it, and evaluates
// the fitted function at any x so that a graph draws the curve like any other bundle. The engine
// reports progress and finished fits back here on the GUI thread. Made and deleted by the
// repository for its owner; GUI thread.
class ZDataBundleCurveFit : public ZDataBundle, public ZData::IDataBundleCurveFit {
public:
    explicit ZDataBundleCurveFit(ZData::IDataBundleOwner *owner);
    ~ZDataBundleCurveFit() override;

    int GetBundleType() const override { return 4; }
    ExperimentUID GetBundleID() const override { return ZDataBundle::GetBundleID(); }

    // ---- the fit ----
    void SetInputBundle(ZData::IDataBundle2D *input) override;
    ZData::IDataBundle2D *GetInputBundle() const override;
    QString GetIndependentInputShortName() const override;
    void SetFunction(ZData::IDataCurveFitFunction *function) override;
    ZData::IDataCurveFitFunction *GetFunction() const override;
    void SetParams(const ZData::CurveFit::ParamList &parameters) override;
    void SetResultsFromOpen(const ZData::CurveFit::ParamList &parameters, ZData::CurveFit::Error error) override;
    ZData::CurveFit::ParamList GetParams() const override;
    bool GetIgnorePreviewData() const override;
    void SetIgnorePreviewData(bool ignore) override;
    void SetMaxIterations(unsigned int iterations) override;
    unsigned int GetMaxIterations() const override;
    // USER_CANCELED (-1) without an engine.
    ZData::CurveFit::Error GetLastError() const override;
    double GetMeanSquaredError() const override;
    double GetLinearCorrelationCoefficient() const override;
    void CancelFit() override;
    bool IsFitting() const override;
    void EvaluateFit() override;
    ZData::IDataInfo *QueryIndependentInfo() override;
    void CurveFitFinished() override;
    void UpdateProgress(unsigned int progress) override;

    // ---- the fitted function as a two-input bundle ----
    // The function at x with the engine's parameters; y empty where the value is not finite.
    // UndefinedResult (y untouched) without a function.
    ZData::DataError::Enum EvaluateAt(const ZDataValue &x, ZDataValue &y) const override;
    // No rows of its own: every read of points is refused.
    quint32 GetAlignedDataSize() const override { return ZDataBundle::GetAlignedDataSize(); }
    unsigned GetAlignedNonPreviewDataSize() const override { return 0; }
    ZData::DataError::Enum GetDataPoint(unsigned, ZDataValue &, ZDataValue &) const override { return Refused(); }
    ZData::DataError::Enum GetDataPoint(unsigned, ZStringValue &, ZStringValue &) const override { return Refused(); }
    ZData::DataError::Enum GetDataPointRangeAtIndex(unsigned, unsigned &, QVector<ZDataValue> &,
                                                    QVector<ZDataValue> &) const override {
        return Refused();
    }
    ZData::DataError::Enum GetCurrentDataPoint(ZDataValue &, ZDataValue &) const override { return Refused(); }
    ZData::DataError::Enum GetCurrentPreviewPoint(ZDataValue &, ZDataValue &) const override { return Refused(); }
    ZData::DataError::Enum SnapshotData(ExperimentUID &, unsigned, const QString &) override { return Refused(); }
    void RequestInterpolatedValuesForInputAt(ZData::InterpolationMethod::Enum, const ZDataValue &, unsigned) override {}
    void CancelInterpolatedValuesRequest() override {}
    void StartFindNearestDataPoint(double, double, double, double, bool) override {}
    void StopFindNearestDataPoint() override {}
    bool BundleHasRegularInterval() const override { return false; }
    double GetBundleRegularInterval() const override { return 0.0; }
    int ConnectToNaturalIndependent() override { return -1; }
    void SetTwoDimensionalMode(int) override {}
    int GetTwoDimensionalMode() const override { return ZDataBundle::GetTwoDimensionalMode(); }
    ZDataValue GetErrorUncertaintyValueAtIndexFromInput(unsigned, unsigned,
                                                        ZData::ErrorUncertaintyValue::Enum) const override {
        return ZDataValue();
    }

    // ---- inputs: there are none, and none can be made ----
    unsigned AddDataInput(const ZDataToken &) { return 0xFFFFFFFFu; }
    void ConnectInputToData(unsigned, const ZDataToken &) override {}
    void DisconnectInputFromData(unsigned) override {}
    void LockInputDataSetTracking(unsigned) override {}
    void UnlockInputDataSetTracking(unsigned) override {}
    bool IsInputTrackingDataSets(unsigned) const override { return false; }
    bool IsInputConnectedToDataSource(unsigned) const override { return false; }
    bool IsInputConnectedToData(unsigned) const override { return false; }
    bool IsInputConnectedToDateTime(unsigned input) const override {
        return ZDataBundle::IsInputConnectedToDateTime(input);
    }
    ZData::DataError::Enum SetUnitForInput(unsigned, ZData::UnitType::Enum) override { return Refused(); }
    bool IsDiscreteData() const override { return false; }
    bool IsActivelyCollectingData() const override { return false; }
    bool IsActivelyReplayingData() const override { return false; }
    void SetGenericTokenMode(int mode) override { ZDataBundle::SetGenericTokenMode(mode); }
    int GetGenericTokenMode() const override { return ZDataBundle::GetGenericTokenMode(); }
    void DisableBundleStatistics() override { ZDataBundle::DisableBundleStatistics(); }
    ZStatisticsInfo GetStatistics(unsigned) override { return ZStatisticsInfo(); }
    ZData::DataError::Enum GetTypicalDataRangeForInput(unsigned input, ZDataValue &minimum,
                                                       ZDataValue &maximum) const override {
        return ZDataBundle::GetTypicalDataRangeForInput(input, minimum, maximum);
    }
    ZData::IDataSource *GetDataSourceAccess(unsigned input) const override {
        return ZDataBundle::GetDataSourceAccess(input);
    }
    ZData::DataSourceType::Enum GetSourceTypeOfInput(unsigned input) const override {
        return ZDataBundle::GetSourceTypeOfInput(input);
    }
    ZDataToken GetDataTokenForInput(unsigned input) const override { return ZDataBundle::GetDataTokenForInput(input); }
    ZDataToken GetDataTokenForInput(unsigned input, bool includeRecoverable) const override {
        return ZDataBundle::GetDataTokenForInput(input, includeRecoverable);
    }
    ZData::UnitType::Enum GetCurrentUnitForInput(unsigned input) const override {
        return ZDataBundle::GetCurrentUnitForInput(input);
    }
    ZData::UnitType::Enum GetCurrentUnitForInput(unsigned input, QString &name) const override {
        ZDataBundle::GetCurrentUnitForInput(input, name);
        return ZDataBundle::GetCurrentUnitForInput(input);
    }
    ZData::IDataInfo *GetInputDataInfo(unsigned input) const override { return ZDataBundle::GetInputDataInfo(input); }
    ZData::IDataMeasurement *GetDataMeasurementAccess(unsigned input) const override {
        return ZDataBundle::GetDataMeasurementAccess(input);
    }
    ZData::ISensorMeasurement *GetSensorMeasurementAccess(unsigned input) const override {
        return ZDataBundle::GetSensorMeasurementAccess(input);
    }
    bool IsInputARunTrackedMeasurement(unsigned input) const override {
        return ZDataBundle::IsInputARunTrackedMeasurement(input);
    }
    ZDataToken GetGeneralDataTokenForInput(unsigned input) const override {
        return ZDataBundle::GetGeneralDataTokenForInput(input);
    }
    QString GetQualifiedSourceNameForInput(unsigned input, ZData::NamingConventionID::Enum convention,
                                           ZData::NamingQualifierMask::Enum mask) const override {
        return ZDataBundle::GetQualifiedSourceNameForInput(input, convention, mask);
    }
    QString GetQualifiedCustomNameForInput(unsigned input, const QString &name,
                                           ZData::NamingQualifierMask::Enum mask) const override {
        return ZDataBundle::GetQualifiedCustomNameForInput(input, name, mask);
    }
    QString GetQualifiedUnitNameForInput(unsigned input, ZData::NamingQualifierMask::Enum mask) const override {
        return ZDataBundle::GetQualifiedUnitNameForInput(input, mask);
    }
    bool ProcessAdapterToken(unsigned input, const ZAdapterToken &token) override {
        return ZDataBundle::ProcessAdapterToken(input, token);
    }
    bool QueryAdapterToken(unsigned input, ZData::DataAdapterType::Enum type, ZAdapterToken &token) const override {
        return ZDataBundle::QueryAdapterToken(input, type, token);
    }
    double GetDateTimeToRelativeTimeConversion(unsigned input) const override {
        return ZDataBundle::GetDateTimeToRelativeTimeConversion(input);
    }
    void SetUsePreviewAdapters(bool use) override { ZDataBundle::SetUsePreviewAdapters(use); }
    void SetPreviewLength(int points) override { ZDataBundle::SetPreviewLength(points); }
    void SetSelectionScope(const ExperimentUID &id) override { ZDataBundle::SetSelectionScope(id); }
    bool IsReportingRealignment() const override { return ZDataBundle::IsReportingRealignment(); }
    unsigned GetNumberOfInputs() const override { return ZDataBundle::GetNumberOfInputs(); }
    bool AnyInputHasSelections() const override { return false; }
    unsigned GetNumberOfSelections(unsigned) const override { return 0; }
    QVector<ZSelection> GetSelectionList(unsigned) const override { return {}; }
    // The owner saves the fit itself and gives the results back with SetResultsFromOpen.
    void Save(QDomElement &) override {}
    void Open(QDomElement &) override {}

protected:
    ZData::IDataBundle &GetBundleInterface() override { return *this; }

private:
    static ZData::DataError::Enum Refused() { return ZData::DataError::InvalidOperation; }

    std::unique_ptr<ZCurveFit> mFit; // its destructor stops its worker and drops what it still sends
};
