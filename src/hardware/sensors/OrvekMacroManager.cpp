#include "hardware/sensors/OrvekMacroManager.h"

#include "hardware/sensors/OrvekMacros.h"
#include "hardware/sensors/OrvekMeasurement.h"

#include <typeinfo>

bool OrvekMacroManager::BuildMacroList(const QVector<OrvekMeasurement *> &measurements) {
    mMacros.clear();
    // TODO: an equation macro's bracketed IDs join the input IDs with the equation evaluator.
    for (OrvekMeasurement *measurement : measurements) {
        if (measurement && measurement->GetMacro())
            mMacros.append(measurement->GetMacro());
    }
    for (OrvekMeasurementMacro *macro : std::as_const(mMacros)) {
        QList<OrvekMeasurementMacro *> inputs;
        for (int id : macro->GetInputIDs()) {
            OrvekMeasurementMacro *input = FindMacro(id);
            if (!input) {
                macro->SetInputMacros(inputs);
                return false;
            }
            inputs.append(input);
        }
        macro->SetInputMacros(inputs);
    }

    const QVector<OrvekMeasurementMacro *> all = mMacros;
    mMacros.clear();
    for (OrvekMeasurementMacro *macro : all) {
        const bool free = macro->GetInputMacros().isEmpty();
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
            for (const OrvekMeasurementMacro *input : macro->GetInputMacros())
                ready = ready && (input == macro || input->IsVisited());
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

void OrvekMacroManager::Finalize() {
    // Each pass releases one more point a derivative still holds; a derivative of a derivative gets
    // it in the same pass, as it comes later in the list.
    // TODO: the queues are flushed here with the sample queue.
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
