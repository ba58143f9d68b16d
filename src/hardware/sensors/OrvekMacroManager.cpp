#include "hardware/sensors/OrvekMacroManager.h"

#include "hardware/sensors/OrvekCalibrationData.h"
#include "hardware/sensors/OrvekMacroCalc.h"
#include "hardware/sensors/OrvekMacroOperation.h"
#include "hardware/sensors/OrvekMacros.h"
#include "hardware/sensors/OrvekMeasurement.h"
#include "hardware/sensors/OrvekPolynomialOffsetCalibrationData.h"

#include <QVarLengthArray>

#include <algorithm>
#include <typeinfo>

bool OrvekMacroManager::BuildMacroList(const QVector<OrvekMeasurement *> &measurements) {
    mMacros.clear();
    mMacros.reserve(measurements.size());
    for (OrvekMeasurement *measurement : measurements) {
        OrvekMeasurementMacro *macro = measurement ? measurement->GetMacro() : nullptr;
        if (!macro)
            continue;
        mMacros.append(macro);
        OrvekMacroCalc *calc = macro->GetCalc();
        if (!calc)
            continue;
        // The equation's bracketed IDs are inputs too, each listed once however often a rebuild
        // runs.
        const QString text = calc->GetEquation();
        for (int open = text.indexOf(QLatin1Char('[')); open >= 0 && open < text.size() - 1;
             open = text.indexOf(QLatin1Char('['), open + 1)) {
            const int close = text.indexOf(QLatin1Char(']'), open + 1);
            if (close <= 0)
                continue;
            const int id = text.mid(open + 1, close - open - 1).toInt();
            if (!macro->GetInputIDs().contains(id))
                macro->AddInputID(id);
        }
        calc->ResolveInputs();
    }
    // The lists a macro hands out are walked as constants: a loop over a temporary copy would
    // detach it, copying the list (or allocating for an empty one) each time.
    for (OrvekMeasurementMacro *macro : std::as_const(mMacros)) {
        QList<OrvekMeasurementMacro *> inputs;
        const QList<int> ids = macro->GetInputIDs();
        for (int id : ids) {
            OrvekMeasurementMacro *input = FindMacro(id);
            if (!input) {
                macro->SetInputMacros(inputs);
                return false;
            }
            inputs.append(input);
        }
        macro->SetInputMacros(inputs);
        if (OrvekPolynomialOffsetCalibrationData *polynomial = macro->GetPolynomialCalibration())
            polynomial->SetInputMacro(FindMacro(polynomial->GetInputMeasurementID()));
    }

    // Taken, not copied: clearing a shared list would copy it first.
    QVector<OrvekMeasurementMacro *> all;
    all.swap(mMacros);
    mMacros.reserve(all.size());
    for (OrvekMeasurementMacro *macro : all) {
        const bool free = macro->GetInputMacros().isEmpty() && !macro->GetPolynomialCalibration();
        macro->SetVisited(free);
        if (free)
            mMacros.append(macro);
    }
    const int n = all.size();
    for (int pass = 0;; ++pass) {
        if (pass >= n)
            return false; // a cycle, or nothing to order
        bool leftBehind = false;
        for (OrvekMeasurementMacro *macro : all) {
            if (macro->IsVisited())
                continue;
            bool ready = true;
            const QList<OrvekMeasurementMacro *> inputs = macro->GetInputMacros();
            for (const OrvekMeasurementMacro *input : inputs)
                ready = ready && (input == macro || input->IsVisited());
            // The polynomial's input is computed first too.
            const OrvekPolynomialOffsetCalibrationData *polynomial = macro->GetPolynomialCalibration();
            const OrvekMeasurementMacro *reference = polynomial ? polynomial->GetInputMacro() : nullptr;
            ready = ready && (!reference || reference == macro || reference->IsVisited());
            if (!ready) {
                leftBehind = true;
                continue;
            }
            macro->SetVisited(true);
            mMacros.append(macro);
        }
        if (!leftBehind)
            return true;
    }
}

OrvekMeasurementMacro *OrvekMacroManager::FindMacro(int id) const {
    for (OrvekMeasurementMacro *macro : mMacros) {
        if (macro->GetMeasurement() && macro->GetMeasurement()->GetID() == id)
            return macro;
    }
    return nullptr;
}

int OrvekMacroManager::GetRawSampleSize() const {
    int size = 0;
    for (const OrvekMeasurementMacro *macro : mMacros)
        size += macro->GetRawSize();
    return size;
}

void OrvekMacroManager::Reset() {
    for (OrvekMeasurementMacro *macro : std::as_const(mMacros)) {
        macro->ResetSmoothingCounter();
        macro->ResetMacro();
    }
    // The speed of sound of the ultrasonic position is the sensor's constant.
    OrvekMeasurementMacro *position = FindMacro(1);
    OrvekMeasurementMacro *speed = FindMacro(100);
    if (position && speed && typeid(*position) == typeid(OrvekMacroUSoundPos))
        position->SetConstant(0, speed->GetPoint().y);
}

bool OrvekMacroManager::ZeroMacros() {
    for (OrvekMeasurementMacro *macro : std::as_const(mMacros)) {
        if (OrvekCalibrationData *calibration = macro->GetCalibration()) {
            const double offset = -(macro->GetPoint().y - calibration->GetOffset()) / calibration->GetScale();
            calibration->SetScale(1.0);
            calibration->SetOffset(offset);
        }
    }
    return true;
}

bool OrvekMacroManager::UnzeroMacros() {
    for (OrvekMeasurementMacro *macro : std::as_const(mMacros)) {
        if (OrvekCalibrationData *calibration = macro->GetCalibration()) {
            calibration->SetScale(1.0);
            calibration->SetOffset(0.0);
        }
    }
    return true;
}

void OrvekMacroManager::ComputeMacros(const unsigned char *data, int size, double samplePeriod, double startTime,
                                      bool oneShot) {
    OrvekMeasurementMacro::Computation &c = OrvekMeasurementMacro::sComputation;
    c.mSamplePeriod = samplePeriod;
    c.mSampleTime = startTime;
    c.mDiscardData = oneShot;
    OrvekMacroOperation::sCurSamplePeriod = samplePeriod;
    if (oneShot)
        SetOneShotMode(true);
    // Each pass sees exactly one sample: a decoder that reads less or more cannot shift the next.
    const int sampleSize = GetRawSampleSize();
    const int passes = !data || size <= 0 ? 0 : sampleSize > 0 ? size / sampleSize : 1;
    const auto computeSamples = [&](int from, int to) {
        for (int pass = from; pass < to; ++pass) {
            c.mRaw = data + qint64(pass) * sampleSize;
            c.mRawEnd = c.mRaw + sampleSize;
            // Multiplied rather than summed, so that long blocks keep their times exact.
            c.mSampleTime = startTime + pass * samplePeriod;
            for (OrvekMeasurementMacro *macro : std::as_const(mMacros)) {
                ZPointEx<double> point = macro->GetPoint();
                point.x = c.mSampleTime;
                macro->SetPoint(point);
                macro->DoCalc();
            }
        }
    };
    // Runs of samples that the macros can compute a whole run at a time go macro by macro; the
    // others sample by sample.
    constexpr int kRun = 1024;
    for (int from = 0; from < passes;) {
        const int count = std::min(kRun, passes - from);
        if (oneShot || sampleSize <= 0 || count < 2 || !ComputeBlock(data, sampleSize, from, count, samplePeriod, startTime))
            computeSamples(from, from + count);
        from += count;
    }
    c.mRaw = c.mRawEnd = nullptr; // nothing to decode outside a raw computation
    for (OrvekMeasurementMacro *macro : std::as_const(mMacros))
        macro->GetDataQueue().CheckQueue(true);
    if (c.mDiscardData)
        SetOneShotMode(false);
    c.mDiscardData = false;
}

bool OrvekMacroManager::ComputeBlock(const unsigned char *data, int sampleSize, int first, int count,
                                     double samplePeriod, double startTime) {
    // Each macro must read only what comes before it in the list and queue without a delivery on
    // the way, so that no one sees the macros between two samples.
    QVarLengthArray<const OrvekMeasurementMacro *, 16> before;
    for (OrvekMeasurementMacro *macro : std::as_const(mMacros)) {
        if (!macro->CanDoCalcBlock())
            return false;
        for (const OrvekMeasurementMacro *input : macro->GetInputMacros()) {
            if (std::find(before.begin(), before.end(), input) == before.end())
                return false;
        }
        if (Queues(macro) && !macro->GetDataQueue().CanTakeBlock(count))
            return false;
        before.append(macro);
    }
    OrvekMeasurementMacro::BlockSamples samples;
    samples.mStride = sampleSize;
    samples.mCount = count;
    samples.mSamplePeriod = samplePeriod;
    samples.mFirst = first;
    samples.mStartTime = startTime;
    const unsigned char *field = data + qint64(first) * sampleSize;
    for (OrvekMeasurementMacro *macro : std::as_const(mMacros)) {
        samples.mRaw = field;
        field += macro->GetRawSize();
        macro->DoCalcBlock(samples);
    }
    for (OrvekMeasurementMacro *macro : std::as_const(mMacros)) {
        if (!Queues(macro))
            continue;
        const OrvekMeasurementMacro::BlockColumns &columns = macro->GetBlockColumns();
        macro->GetDataQueue().AddBlock(columns.mX.data(), columns.mY.data(), columns.mValid.data(), count);
    }
    OrvekMeasurementMacro::sComputation.mSampleTime = startTime + (first + count - 1) * samplePeriod;
    return true;
}

bool OrvekMacroManager::Queues(const OrvekMeasurementMacro *macro) {
    // As DoCalc: an internal measurement's values stay with the macros that read them.
    return !(macro->GetMeasurement() && macro->GetMeasurement()->IsInternal());
}

void OrvekMacroManager::ComputeMacros(DigitalEventRecord &record) {
    OrvekMeasurementMacro::Computation &c = OrvekMeasurementMacro::sComputation;
    c.mDigitalEvent = &record;
    c.mRaw = c.mRawEnd = nullptr;
    for (OrvekMeasurementMacro *macro : std::as_const(mMacros))
        macro->DoCalc();
    for (OrvekMeasurementMacro *macro : std::as_const(mMacros))
        macro->GetDataQueue().CheckQueue(true);
    c.mDigitalEvent = nullptr; // later raw computations see no event
}

void OrvekMacroManager::Finalize() {
    // Each pass releases one more point a derivative still holds; a derivative of a derivative gets
    // it in the same pass, as it comes later in the list.
    for (bool any = true; any;) {
        any = false;
        for (OrvekMeasurementMacro *macro : std::as_const(mMacros)) {
            macro->SetValid(false);
            if (typeid(*macro) != typeid(OrvekMacroDerivative))
                continue;
            auto *derivative = static_cast<OrvekMacroDerivative *>(macro);
            derivative->SetFinalizing(true);
            derivative->DoCalc();
            any = any || derivative->IsValid();
            derivative->SetFinalizing(false);
        }
    }
    for (OrvekMeasurementMacro *macro : std::as_const(mMacros))
        macro->GetDataQueue().CheckQueue(true);
}

void OrvekMacroManager::SetOneShotMode(bool oneShot) {
    for (OrvekMeasurementMacro *macro : std::as_const(mMacros))
        macro->SetOneShot(oneShot);
}

void OrvekMacroManager::SetZeroOnStart(bool zero) {
    for (OrvekMeasurementMacro *macro : std::as_const(mMacros)) {
        if (typeid(*macro) == typeid(OrvekMacroRotaryPos))
            static_cast<OrvekMacroRotaryPos *>(macro)->SetZeroOnStart(zero);
    }
}

bool OrvekMacroManager::GetZeroOnStart() const {
    for (OrvekMeasurementMacro *macro : mMacros) {
        if (typeid(*macro) == typeid(OrvekMacroRotaryPos))
            return static_cast<OrvekMacroRotaryPos *>(macro)->GetZeroOnStart();
    }
    return false;
}

bool OrvekMacroManager::GetAffectedMacrosFromValidityBits(int bits, QVector<OrvekMeasurement *> &result) {
    result.clear();
    for (OrvekMeasurementMacro *macro : std::as_const(mMacros))
        macro->SetValid(true);
    // Raw macros take one bit each, in list order; past the 32nd there is no bit.
    int bit = 0;
    for (OrvekMeasurementMacro *macro : std::as_const(mMacros)) {
        if (macro->GetRawSize() == 0)
            continue;
        if (bit < 32 && (quint32(bits) >> bit) & 1u) {
            macro->SetValid(false);
            result.append(macro->GetMeasurement());
        }
        ++bit;
    }
    for (OrvekMeasurementMacro *macro : std::as_const(mMacros)) {
        for (const OrvekMeasurementMacro *input : macro->GetInputMacros()) {
            if (input && !input->IsValid()) {
                macro->SetValid(false);
                result.append(macro->GetMeasurement());
                break;
            }
        }
    }
    return true;
}
