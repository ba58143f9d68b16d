#pragma once

#include "data/bundles/IDataBundleCurveFit.h"
#include "data/bundles/ZDataBundle.h"

#include <memory>

class ZCurveFit;

// A bundle of a curve fitted to the points of a two-input bundle. It owns the curve-fit engine and
// forwards the owner's settings and requests to it; the engine reports progress and finished fits
// back here on the GUI thread. Made and deleted by the repository for its owner; GUI thread.
class ZDataBundleCurveFit : public ZDataBundle, public ZData::IDataBundleCurveFit {
public:
    explicit ZDataBundleCurveFit(ZData::IDataBundleOwner *owner);
    ~ZDataBundleCurveFit() override;

    int GetBundleType() const override { return 4; }
    ExperimentUID GetBundleID() const override { return ZDataBundle::GetBundleID(); }
    ZData::IDataSource *GetDataSourceAccess(unsigned input) const override {
        return ZDataBundle::GetDataSourceAccess(input);
    }

    void SetInputBundle(ZData::IDataBundle2D *input) override;
    ZData::IDataBundle2D *GetInputBundle() const override;
    void SetFunction(ZData::IDataCurveFitFunction *function) override;
    ZData::IDataCurveFitFunction *GetFunction() const override;
    void SetParams(const ZData::CurveFit::ParamList &parameters) override;
    void SetResultsFromOpen(const ZData::CurveFit::ParamList &parameters, ZData::CurveFit::Error error) override;
    ZData::CurveFit::ParamList GetParams() const override;
    bool GetIgnorePreviewData() const override;
    void SetIgnorePreviewData(bool ignore) override;
    void SetMaxIterations(unsigned int iterations) override;
    unsigned int GetMaxIterations() const override;
    ZData::CurveFit::Error GetLastError() const override;
    double GetMeanSquaredError() const override;
    double GetLinearCorrelationCoefficient() const override;
    void CancelFit() override;
    bool IsFitting() const override;
    void EvaluateFit() override;

    void CurveFitFinished() override;
    void UpdateProgress(unsigned int progress) override;

protected:
    ZData::IDataBundle &GetBundleInterface() override { return *this; }

private:
    std::unique_ptr<ZCurveFit> mFit; // its destructor stops its worker thread
};
