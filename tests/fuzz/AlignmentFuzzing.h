/*
 * Builds random time series in the repository, aligns them through a bundle and reports the first
 * broken rule as text. The input bytes choose the mode, the number of inputs and each row, so the
 * same bytes rebuild the same series. Sources are registered first, the bundle then refers to them
 * by token, and it is gone before they are removed.
 */
#pragma once

// One alignment case from bytes: two to four inputs whose time series come from the input (steps
// forward, repeated times, NaN times, falling runs; values or NaN), aligned in one of the three
// modes. CompleteAlignment must end, every aligned row must read back, and no row may come from
// nowhere. Needs a running repository; the measurements it adds are removed again.

#include "FuzzSupport.h"

#include "data/bundles/ZDataBundlenD.h"
#include "data/bundles/ZDataInput.h"
#include "data/core/ZDataRepository.h"
#include "data/measurements/DataSourceTestSupport.h"
#include "data/storage/ZDataCache.h"
#include "data/storage/ZDataSet.h"

#include "base/core/ZExperimentUIDManager.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace Fuzz {

// Gives the bundle the owner its constructor takes; a description is all it supplies.
class AlignmentOwner : public ZData::IDataBundleOwner {
public:
    QString GetBundleOwnerDescription() const override { return QStringLiteral("alignment fuzz"); }
};

// Each data set gets two of these, one for times and one for values. The epsilon lies far below
// 0.05, the smallest forward step generated.
inline std::unique_ptr<ZDataCache> AlignmentCache() {
    auto cache = std::make_unique<ZDataCache>(false);
    cache->Initialize(64);
    cache->SetEpsilon(1e-9);
    return cache;
}

// Returns an empty text, or what went wrong.
inline std::string RunAlignmentCase(const uint8_t *data, std::size_t size) {
    ZDataRepository *repository = ZDataRepository::Instance();
    // Too little input or no repository counts as a pass, since an empty text means no error.
    if (!repository || size < 2)
        return {};
    ByteSource source(data, size);
    // The draw gives 0 to 2, so the mode is 1 to 3 and the value 0 is not used.
    const ZData::ZAlignmentMode::Enum mode = ZData::ZAlignmentMode::Enum(1 + source.Next(3));
    const unsigned inputs = 2 + source.Next(3);
    const bool common = source.Next(4) != 0;
    std::vector<ExperimentUID> added;
    std::vector<ZDataToken> tokens;
    for (unsigned k = 0; k < inputs; ++k) {
        const ExperimentUID id = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
        auto *column = new TestMeasurement(id, ZData::DataSourceType::SensorMeasurement);
        repository->_AddDataSource(column);
        added.push_back(id);
        const ExperimentUID run = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
        auto *set = new ZDataSet(run, 1u, ZData::DataParameter::DataGroup::Enum(1), false,
                                 ZData::IndependentVariableType::Time, AlignmentCache(), AlignmentCache(), column);
        column->AddDataSetToList(set);
        // A series may have no rows, and it also ends early when the input bytes run out.
        const unsigned rows = source.Next(40);
        QVector<ZDataValue> xs, ys;
        double t = double(source.Next(8)) * 0.25;
        for (unsigned i = 0; i < rows && !source.Empty(); ++i) {
            switch (source.Next(8)) {
            case 0: // a repeated time
                break;
            case 1:
                t = std::numeric_limits<double>::quiet_NaN();
                break;
            case 2: // a falling step
                // The step is 0 to 0.4 backwards, so a draw of 0 repeats the time.
                t = (std::isnan(t) ? 0.0 : t) - double(source.Next(5)) * 0.1;
                break;
            default:
                // Five of the eight draws come here and move forward by 0.05 to 1.00.
                t = (std::isnan(t) ? 0.0 : t) + double(1 + source.Next(20)) * 0.05;
                break;
            }
            xs.append(ZDataValue(t));
            ys.append(source.Next(10) == 0 ? ZDataValue(std::numeric_limits<double>::quiet_NaN())
                                            : ZDataValue(double(source.Next(2000)) - 1000.0));
            // The NaN has been stored by now; a new start of 0 to 7 lets the following rows
            // continue from a number.
            if (std::isnan(t))
                t = double(source.Next(8));
        }
        // An empty series keeps its data set and still becomes an input, so alignment also meets
        // inputs without rows.
        if (!xs.isEmpty())
            set->AppendDataRange(xs, ys);
        tokens.emplace_back(id, run, ZData::DataSourceType::SensorMeasurement, ZData::UnitType::None);
    }

    std::string error;
    {
        // Declared before the bundle, so it is destroyed after it.
        AlignmentOwner owner;
        ZDataBundlenD bundle(&owner);
        bundle.SetAlignedLengthMode(common ? 1 : 0);
        for (const ZDataToken &token : tokens)
            bundle.AddDataInput(token);
        bundle.SetAlignmentMode(mode);
        bundle.CompleteAlignment();
        const unsigned aligned = bundle.GetAlignedDataSize();
        const ZDataInput *aligning = bundle.GetAligningInput();
        // There may be no aligning input, and then the row limit is not checked.
        if (aligning && aligned > aligning->GetDataStreamSize())
            error = "more rows than the aligning input has";
        // Completeness is required only in the common length mode.
        if (common && !bundle.IsAlignmentComplete())
            error = "CompleteAlignment left work behind";
        for (unsigned k = 0; k < bundle.GetNumberOfInputs() && error.empty(); ++k) {
            QVector<ZDataValue> values;
            // Set afresh for each input, because the check below looks at its value after the
            // read. A failed read counts only if there are aligned rows and count is not 0.
            unsigned count = aligned;
            const ZData::DataError::Enum read = bundle.GetDataRangeAtIndexFromInput(k, 0, count, values);
            if (aligned != 0 && read != ZData::DataError::NoError && count != 0)
                error = "an aligned row does not read back";
        }
        // Runs after an error too, so every input is disconnected before the bundle goes away.
        for (unsigned k = 0; k < bundle.GetNumberOfInputs(); ++k)
            bundle.DisconnectInputFromData(k);
    }
    // No return lies between adding the sources and this loop, so a failed case leaves none of
    // them for the next one.
    for (const ExperimentUID &id : added)
        repository->RemoveDataSource(id, false);
    return error;
}

} // namespace Fuzz
