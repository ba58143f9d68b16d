#pragma once

#include "base/PythonRunner.h"
#include "data/measurements/DataSourceTestSupport.h"
#include "data/storage/DataSetTestSupport.h"

#include "data/core/ZDataIdentifiers.h"
#include "data/storage/ZDataSet.h"

#include <QFile>
#include <QVector>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

// A measurement that independent measurements follow: numeric sets on a time axis (or another
// axis), with the accuracy and resolution a test gives it.
class FollowedMeasurement : public TestMeasurement {
public:
    explicit FollowedMeasurement(const ExperimentUID &id,
                                 ZData::DataSourceType::Enum type = ZData::DataSourceType::Enum(1000))
        : TestMeasurement(id, type) {}

    ZData::IndependentVariableType::Enum GetIndependentVariableType() const override { return mVariable; }
    double GetIndependentVariableDefaultAccuracy() override { return mAccuracy; }
    double GetResolution() const override { return mResolution; }

    // A run's set of buffered numbers holding xs (y = x).
    ZDataSet *AddRun(const ExperimentUID &setId, unsigned run, const QVector<double> &xs = {},
                     ZData::DataParameter::DataGroup::Enum group = ZData::DataParameter::DataGroup::Enum(1)) {
        auto *set = new ZDataSet(setId, run, group, false, mVariable, NumberCache(), NumberCache(), this);
        AddDataSetToList(set);
        Append(*set, xs);
        return set;
    }
    static void Append(ZDataSet &set, const QVector<double> &xs) {
        if (xs.isEmpty())
            return;
        QVector<ZDataValue> values;
        values.reserve(xs.size());
        for (double x : xs)
            values.append(ZDataValue(x));
        QVector<ZDataValue> copy = values;
        set.AppendDataRange(values, copy);
    }

    ZData::IndependentVariableType::Enum mVariable = ZData::IndependentVariableType::Time;
    double mAccuracy = 0.0;
    double mResolution = 1e-6;
};

// The repository fake that finds the measurements it is given as data measurements too.
class MeasurementRepository : public FakeRepository {
public:
    void AddMeasurement(ZData::IDataMeasurement &measurement) {
        Add(measurement);
        mMeasurements[measurement.GetDataSourceID()] = &measurement;
    }
};

inline ExperimentUID TestId(unsigned n) {
    return ExperimentUID(0x1d000000u + n, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12);
}

// The independent values of a set, as plain numbers.
inline QVector<double> Xs(const ZDataSet &set) {
    QVector<double> xs;
    const unsigned size = set.GetDataSizeFullAccess();
    for (unsigned i = 0; i < size; ++i) {
        ZDataValue value;
        set._GetIndependentValueAtIndex(i, value, true);
        xs.append(value.GetNumber());
    }
    return xs;
}

// Runs a merge script on input (its first argument, a file), the tolerance (its second) and the
// file it writes its little-endian doubles to (its third): those doubles.
inline QVector<double> RunMergeScript(const char *script, const QByteArray &input, double tolerance,
                                      const QString &folder) {
    const QString in = folder + QStringLiteral("/merge-input.bin");
    const QString out = folder + QStringLiteral("/merged.f64");
    QFile file(in);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(input);
    file.close();
    QByteArray printed;
    EXPECT_TRUE(RunPython(QString::fromLatin1(script), &printed, {in, QString::number(tolerance, 'g', 17), out}))
        << printed.constData();
    QFile result(out);
    EXPECT_TRUE(result.open(QIODevice::ReadOnly));
    const QByteArray bytes = result.readAll();
    QVector<double> merged(bytes.size() / int(sizeof(double)));
    std::memcpy(merged.data(), bytes.constData(), size_t(merged.size()) * sizeof(double));
    return merged;
}

// What Python makes of the values given: the sorted concatenation, keeping a value when it lies at
// least the tolerance above the last one kept; numpy's union where no two values are closer.
inline QVector<double> PythonMerge(const std::vector<double> &values, double tolerance, const QString &folder) {
    static const char *const script = R"PY(
import sys, numpy as np
values = np.fromfile(sys.argv[1], dtype='<f8')
tol = float(sys.argv[2])
kept = []
last = None
for x in np.sort(values, kind='stable'):
    if last is None or x - last >= tol:
        kept.append(x)
        last = x
kept = np.array(kept, dtype='<f8')
union = np.union1d(values, values)
if len(union) < 2 or np.all(np.diff(union) >= tol):
    assert np.array_equal(union, kept), 'union1d differs'
kept.tofile(sys.argv[3])
print(len(kept))
)PY";
    const QByteArray input(reinterpret_cast<const char *>(values.data()), int(values.size() * sizeof(double)));
    return RunMergeScript(script, input, tolerance, folder);
}

// Sorted points of a shared grid (1 ms apart), some exact, some moved by up to 0.3 of the tolerance,
// some of the run's own between the grid points: clusters stay far narrower than their spacing.
inline QVector<double> RandomRun(std::mt19937 &random, unsigned gridSize, unsigned count, double tolerance) {
    std::uniform_int_distribution<unsigned> grid(0, gridSize - 1);
    std::uniform_int_distribution<int> kind(0, 9);
    std::uniform_real_distribution<double> jitter(-0.3, 0.3);
    std::vector<double> xs;
    for (unsigned i = 0; i < count; ++i) {
        const double point = grid(random) * 1e-3;
        const int k = kind(random);
        xs.push_back(k < 6 ? point : k < 8 ? point + jitter(random) * tolerance : point + 0.5e-3);
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    return QVector<double>(xs.begin(), xs.end());
}

// The largest distance between two sequences of equal length.
inline double LargestDifference(const QVector<double> &a, const QVector<double> &b) {
    double worst = 0.0;
    for (int i = 0; i < std::min(a.size(), b.size()); ++i)
        worst = std::max(worst, std::fabs(a[i] - b[i]));
    return worst;
}
