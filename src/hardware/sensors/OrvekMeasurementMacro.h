#pragma once

#include "hardware/sensors/OrvekDataQueue.h"

#include "base/numeric/ZPointEx.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

struct DigitalEventRecord;
class DigitalEventDetector;
class OrvekCalibrationData;
class OrvekMacroCalc;
class OrvekPolynomialOffsetCalibrationData;
class OrvekMeasurement;
class QDomElement;
class ZElementAttributes;

// Computes the values of one sensor measurement, one sample at a time: decodes raw sample bytes,
// converts the current points of other macros of the sensor, or (with its equation or timer test)
// evaluates an expression, then applies change of sign, calibration, smoothing and limits. Built
// from the measurement's datasheet element by BuildMacroFromDatasheet, owned by its measurement,
// ordered and computed by its sensor's macro manager on the hardware layer's polling thread. The
// base class itself serves as the equation and timer-test macro.
class OrvekMeasurementMacro {
public:
    // The state of one computation, shared by every macro of it and set by the manager: one
    // computation at a time.
    struct Computation {
        const unsigned char *mRaw = nullptr;    // the next unread raw byte
        const unsigned char *mRawEnd = nullptr; // past the sample's last byte
        double mSampleTime = 0.0;
        double mSamplePeriod = 0.0;
        bool mDiscardData = false;                  // a one-shot computation
        DigitalEventRecord *mDigitalEvent = nullptr; // the event of an event computation
    };
    static Computation sComputation;

    static constexpr int sMaxConstants = 16;
    static constexpr int sMaxSmoothing = 9999;

    OrvekMeasurementMacro(OrvekMeasurement *measurement, int rawSize);
    virtual ~OrvekMeasurementMacro();
    OrvekMeasurementMacro(const OrvekMeasurementMacro &) = delete;
    OrvekMeasurementMacro &operator=(const OrvekMeasurementMacro &) = delete;

    // The macro of a Measurement element's "Type" (or its "Equation" or "TimerTest"); never null:
    // an unknown type gives a macro that computes nothing.
    static OrvekMeasurementMacro *BuildMacroFromDatasheet(const QDomElement &element,
                                                          OrvekMeasurement *measurement);
    // The same from the element's attributes, read once by the measurement's own build.
    static OrvekMeasurementMacro *BuildMacroFromDatasheet(const ZElementAttributes &element,
                                                          OrvekMeasurement *measurement);
    // An equation evaluator for the text; false (no evaluator, no values) when it does not build.
    bool BuildFromEquation(const QString &equation);
    // A detector of the timer-test string, told this macro's measurement. Always true.
    bool BuildFromTimerTest(const QString &test);
    // Sets the point's value to "Value" of a "Constant" element; false, nothing changed, otherwise.
    bool RestoreConstant(const QDomElement &element);

    virtual bool ResetMacro();
    // The raw result of one sample into the point, setting valid; the base yields nothing.
    virtual void CalcProc();
    virtual void SetHasRegularTimeInterval(bool regular) { mIrregular = !regular; }
    virtual bool HasRegularTimeInterval();
    virtual bool IsFirstValueOnInterval();

    // One computation of this macro: the raw result, then sign, calibration, smoothing and limits.
    void DoCalc();

    // Whole samples of a block, computed macro by macro rather than sample by sample.
    struct BlockSamples {
        const unsigned char *mRaw = nullptr; // this macro's field in the block's first sample
        int mStride = 0;                     // bytes from one sample to the next
        int mFirst = 0; // the first sample's number in the computation
        int mCount = 0;
        double mStartTime = 0.0; // the computation's
        double mSamplePeriod = 0.0;
        // As the manager times sample i of this block.
        double TimeOf(int i) const { return mStartTime + (mFirst + i) * mSamplePeriod; }
    };
    // Each sample's point and validity as DoCalc leaves them, for the macros that read this one.
    struct BlockColumns {
        std::vector<double> mX, mY;
        std::vector<unsigned char> mValid;
    };
    // True when DoCalcBlock gives what DoCalc gives sample by sample: the raw result depends only on
    // the sample's bytes and its inputs' points of the same sample, and nothing after it (smoothing,
    // a polynomial calibration, an event detector) carries a sample into the next.
    bool CanDoCalcBlock() const;
    // DoCalc over every sample of the block, into the block columns; the point and validity become
    // those of the last sample. Queues nothing: the caller queues the columns.
    void DoCalcBlock(const BlockSamples &samples);
    const BlockColumns &GetBlockColumns() const { return mBlock; }
    // The measurement whose values a chain of single-input conversions converts, with the map from
    // this macro's values to its values (root = scale x value + offset); null, scale and offset
    // untouched, when the chain passes another kind of macro or cannot be inverted.
    OrvekMeasurement *GetRootMeasurement(double *scale, double *offset) const;
    bool AllInputsHaveRegularTimeInterval();
    bool AllInputsHaveFirstValueOnTimeInterval();

    // A ring of count points when count is above 1, else no smoothing; a count above sMaxSmoothing
    // yields nothing. Always true.
    bool SetSmoothing(int count);
    int GetSmoothing() const { return int(mSmoothingRing.size()); }
    void ResetSmoothingCounter() { mSmoothingCounter = 0; }

    bool IsRawDataMacro() const { return mRawSize != 0; }
    int GetRawSize() const { return mRawSize; }
    int GetMeasurementType() const { return mMeasurementType; }
    OrvekMeasurement *GetMeasurement() const { return mMeasurement; }
    QList<int> GetInputIDs() const { return mInputIDs; }
    void AddInputID(int id) { mInputIDs.append(id); }
    // The manager resolves the input IDs into the macros of the same sensor, in the same order.
    QList<OrvekMeasurementMacro *> GetInputMacros() const { return mInputMacros; }
    void SetInputMacros(const QList<OrvekMeasurementMacro *> &macros) { mInputMacros = macros; }
    double GetConstant(int index) const { return mConstants[index]; }
    void SetConstant(int index, double value) { mConstants[index] = value; }
    bool IsValid() const { return mValid; }
    void SetValid(bool valid) { mValid = valid; }
    ZPointEx<double> GetPoint() const { return mPoint; }
    void SetPoint(const ZPointEx<double> &point) { mPoint = point; }
    bool IsVisited() const { return mVisited; }
    void SetVisited(bool visited) { mVisited = visited; }
    bool IsOneShot() const { return mOneShot; }
    void SetOneShot(bool oneShot) { mOneShot = oneShot; }
    bool GetChangeSign() const { return mChangeSign; }
    void SetChangeSign(bool changeSign) { mChangeSign = changeSign; }
    bool CanChangeSign() const { return mCanChangeSign; }
    void SetCanChangeSign(bool can) { mCanChangeSign = can; }
    bool HasLimits() const { return mHasLimits; }
    double GetLowerLimit() const { return mLowerLimit; }
    double GetUpperLimit() const { return mUpperLimit; }
    OrvekCalibrationData *GetCalibration() const { return mCalibration.get(); }
    // Calibration coefficients a device stored with its data, 0 to 15; others are ignored.
    void SetCalibrationCoefficient(int index, double value) {
        if (index >= 0 && index < sMaxCoefficients)
            mCoefficients[index] = value;
    }
    double GetCalibrationCoefficient(int index) const {
        return index >= 0 && index < sMaxCoefficients ? mCoefficients[index] : 0.0;
    }
    static constexpr int sMaxCoefficients = 16;
    void SetCalibration(std::unique_ptr<OrvekCalibrationData> calibration); // takes ownership
    OrvekPolynomialOffsetCalibrationData *GetPolynomialCalibration() const { return mPolynomial.get(); }
    // Takes ownership; the data's owning macro becomes this one.
    void SetPolynomialCalibration(std::unique_ptr<OrvekPolynomialOffsetCalibrationData> polynomial);
    OrvekMacroCalc *GetCalc() const { return mCalc.get(); }
    DigitalEventDetector *GetDetector() const { return mDetector.get(); }
    OrvekDataQueue &GetDataQueue() { return mQueue; }
    // Sizes the sample queue for a run; fast mode batches points without a trigger.
    void SetDataQueueSize(int size, bool fastMode) {
        mQueue.SetSize(size);
        mQueue.SetFastQueueMode(fastMode);
    }

protected:
    // Whether CalcProcBlock stands for CalcProc over a block; the base computes nothing per block.
    virtual bool CanCalcProcBlock() const { return false; }
    // CalcProc over a block: into mBlock each sample's validity, and x and y where it is valid.
    virtual void CalcProcBlock(const BlockSamples &) {}

    // The raw bytes of this sample, or null (nothing read) when fewer than size remain: a decoder
    // never reads past the sample.
    static const unsigned char *TakeRaw(int size);
    // Input k's macro, or null when it is not resolved.
    OrvekMeasurementMacro *Input(int k) const { return k < mInputMacros.size() ? mInputMacros[k] : nullptr; }
    void SetDetector(std::unique_ptr<DigitalEventDetector> detector);

    OrvekMeasurement *mMeasurement; // not owned
    int mRawSize;
    int mMeasurementType = -1;
    QList<int> mInputIDs;
    QList<OrvekMeasurementMacro *> mInputMacros; // not owned
    double mConstants[sMaxConstants] = {};
    bool mValid = false;
    ZPointEx<double> mPoint;
    bool mVisited = false;
    bool mIrregular = false;
    bool mOneShot = false;
    BlockColumns mBlock; // the last block's, sized to it

private:
    void ReadCommonAttributes(const ZElementAttributes &element);

    std::unique_ptr<OrvekCalibrationData> mCalibration;
    double mCoefficients[sMaxCoefficients] = {};
    std::unique_ptr<OrvekPolynomialOffsetCalibrationData> mPolynomial;
    std::unique_ptr<OrvekMacroCalc> mCalc;
    std::unique_ptr<DigitalEventDetector> mDetector;
    OrvekDataQueue mQueue;
    bool mChangeSign = false;
    bool mCanChangeSign = false;
    std::vector<ZPointEx<double>> mSmoothingRing;
    int mSmoothingCounter = 0;
    bool mSmoothingRefused = false;
    bool mHasLimits = false;
    double mLowerLimit = 0.0;
    double mUpperLimit = 0.0;
};
