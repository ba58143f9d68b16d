/*
 * Compares FastFourierTransform with a numpy script on random signals, then with spectra worked
 * out by hand, and checks which sizes it refuses. Transforms work in place on a buffer whose
 * samples start at position 1; a spectrum leaves amplitudes at 1 .. n/2 + 1 and the position of
 * its peak at 0. Signals and results travel to and from the script as JSON files in a temporary
 * folder.
 */
#include "base/numeric/FastFourierTransform.h"

#include "base/PythonRunner.h"
#include "support/TestPaths.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Samples at positions 1 .. n; position 0 is for the peak.
std::vector<double> OneBased(const std::vector<double> &samples) {
    // The filler -7 can be no peak position, so a transform that leaves position 0 unwritten shows
    // up. Samples {1, 2} become {-7, 1, 2}.
    std::vector<double> data(samples.size() + 1, -7.0);
    std::copy(samples.begin(), samples.end(), data.begin() + 1);
    return data;
}

QJsonArray ToJson(const std::vector<double> &values) {
    QJsonArray array;
    for (double v : values)
        array.append(v);
    return array;
}

// Runs the numpy reference script on the request; fails the test when it cannot.
bool RunReference(const QJsonObject &request, QJsonObject &result) {
    // Removed with its files on return, so the result has to be read before then.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        ADD_FAILURE() << "no temporary folder";
        return false;
    }
    QFile input(dir.filePath("request.json"));
    if (!input.open(QIODevice::WriteOnly) || input.write(QJsonDocument(request).toJson()) < 0) {
        ADD_FAILURE() << "cannot write the request";
        return false;
    }
    // Closing flushes the request; otherwise the script could read a cut-off file.
    input.close();
    QByteArray failure;
    if (!RunPythonWith({PrismTest::SourcePath(QStringLiteral("/tests/base/numeric/fft_reference.py")), input.fileName(),
                        dir.filePath("result.json")},
                       &failure)) {
        ADD_FAILURE() << "numpy reference failed: " << failure.toStdString();
        return false;
    }
    QFile output(dir.filePath("result.json"));
    if (!output.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no result from the numpy reference";
        return false;
    }
    result = QJsonDocument::fromJson(output.readAll()).object();
    return true;
}

// Test signals: noise, a tone in noise, and a tone over a large offset.
std::vector<std::vector<double>> MakeSignals(unsigned long n, QRandomGenerator &random) {
    // The order of the three kinds matters: AgreesWithNumpy tells them apart by index modulo 3.
    std::vector<std::vector<double>> series(3, std::vector<double>(n));
    // A whole number of periods from 1 to n/2 - 1; for n = 8, bounded(3) gives 0 .. 2 and so 1 ..
    // 3. n must be at least 4 to keep the bound positive.
    const double frequency = 1 + random.bounded(int(n / 2) - 1);
    for (unsigned long k = 0; k < n; ++k) {
        const double noise = random.generateDouble() * 2.0 - 1.0;
        const double phase = 2.0 * M_PI * frequency * double(k) / double(n);
        series[0][k] = noise;
        series[1][k] = 3.0 * std::sin(phase + 0.3) + 0.2 * noise;
        series[2][k] = 1000.0 + 0.5 * std::cos(phase) + 0.01 * noise;
    }
    return series;
}

} // namespace

TEST(FastFourierTransform, AgreesWithNumpy) {
    // The fixed seed gives the same signals on every run, so a failure can be repeated.
    QRandomGenerator random(20240611);
    std::vector<std::vector<double>> realSignals;
    std::vector<std::vector<double>> complexSignals;
    // Ten sizes, 8 to 4096, give 30 real signals and 10 complex ones.
    for (unsigned long n = 8; n <= 4096; n *= 2) {
        for (std::vector<double> &signal : MakeSignals(n, random))
            realSignals.push_back(std::move(signal));
        std::vector<double> values(n);
        for (double &v : values)
            v = random.generateDouble() * 2.0 - 1.0;
        complexSignals.push_back(std::move(values)); // n / 2 complex values
    }
    QJsonArray realJson, complexJson;
    for (const auto &s : realSignals)
        realJson.append(ToJson(s));
    for (const auto &s : complexSignals)
        complexJson.append(ToJson(s));
    QJsonObject reference;
    // All signals go into one request, so Python starts only once.
    ASSERT_TRUE(RunReference({{"real", realJson}, {"complex", complexJson}}, reference));

    const QJsonArray amplitudes = reference["amplitudes"].toArray();
    const QJsonArray peaks = reference["peaks"].toArray();
    ASSERT_EQ(amplitudes.size(), int(realSignals.size()));
    for (size_t s = 0; s < realSignals.size(); ++s) {
        const unsigned long n = realSignals[s].size();
        SCOPED_TRACE(testing::Message() << "real signal " << s % 3 << " of " << n << " samples");
        std::vector<double> data = OneBased(realSignals[s]);
        ASSERT_TRUE(FastFourierTransform::ComputeSpectrum(data.data(), n));
        const QJsonArray expected = amplitudes[int(s)].toArray();
        // Eight samples give five amplitudes, from the mean up to half the sampling rate.
        ASSERT_EQ(expected.size(), int(n / 2 + 1));
        double worst = 0.0;
        for (unsigned long p = 1; p <= n / 2 + 1; ++p)
            worst = std::max(worst, std::fabs(data[p] - expected[int(p - 1)].toDouble()));
        // The kind with an offset of 1000 gets a bound of 1e-6 instead of 1e-9, since rounding
        // errors grow with the size of the values.
        EXPECT_LT(worst, 1e-9 * (s % 3 == 2 ? 1000.0 : 1.0));
        // Positions start at 1, so 0 from the script names none and the peak is not compared.
        if (peaks[int(s)].toInt() != 0) {
            EXPECT_EQ(data[0], double(peaks[int(s)].toInt()));
        }
    }

    const QJsonArray transforms = reference["complex"].toArray();
    ASSERT_EQ(transforms.size(), int(complexSignals.size()));
    for (size_t s = 0; s < complexSignals.size(); ++s) {
        const unsigned long count = complexSignals[s].size() / 2;
        SCOPED_TRACE(testing::Message() << "complex transform of " << count << " values");
        std::vector<double> data = OneBased(complexSignals[s]);
        ASSERT_TRUE(FastFourierTransform::FFT(data.data(), count));
        const QJsonArray expected = transforms[int(s)].toArray();
        double worst = 0.0;
        // Each complex value takes two doubles, hence 2 * count positions.
        for (unsigned long i = 1; i <= 2 * count; ++i)
            worst = std::max(worst, std::fabs(data[i] - expected[int(i - 1)].toDouble()));
        // The bound grows with the length: 2048 values allow about 2e-6.
        EXPECT_LT(worst, 1e-9 * double(count));
    }
}

// Position 1 holds the mean's absolute value, and the others hold the transform's magnitude times
// 2/n. For {1, 2, 3, 4} that is 10/4 = 2.5, then sqrt(8) * 2/4, then 2 * 2/4 = 1. The last
// position is scaled like the ones before it, which is why the alternating signal of height 1
// gives 2.
TEST(FastFourierTransform, WorkedExamples) {
    struct Case {
        const char *name;
        std::vector<double> samples;
        std::vector<double> amplitudes; // positions 1 .. n/2 + 1
        // A position, not an amplitude. The mean does not compete with the other positions: four
        // samples expect 2 although position 1 holds the larger 2.5. Position 1 is expected only
        // where the rest are zero.
        double peak;
    };
    const Case cases[] = {
        {"constant", {2.5, 2.5, 2.5, 2.5, 2.5, 2.5, 2.5, 2.5}, {2.5, 0, 0, 0, 0}, 1},
        {"negative constant", {-4, -4, -4, -4, -4, -4, -4, -4}, {4, 0, 0, 0, 0}, 1},
        {"zeros", {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, 1},
        {"cosine of period 4", {1, 0, -1, 0, 1, 0, -1, 0}, {0, 0, 1, 0, 0}, 3},
        {"alternating", {1, -1, 1, -1, 1, -1, 1, -1}, {0, 0, 0, 0, 2}, 5},
        {"offset cosine of period 8", {}, {}, 2},
        {"four samples", {1, 2, 3, 4}, {2.5, std::sqrt(8.0) / 2, 1}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> samples = c.samples;
        std::vector<double> amplitudes = c.amplitudes;
        if (samples.empty()) { // 1 + 0.5 cos(2 pi k / 8)
            for (int k = 0; k < 8; ++k)
                samples.push_back(1.0 + 0.5 * std::cos(2.0 * M_PI * k / 8.0));
            amplitudes = {1, 0.5, 0, 0, 0};
        }
        std::vector<double> data = OneBased(samples);
        // The constructor transforms the caller's buffer itself, so the results are read from
        // data.
        FastFourierTransform transform(data.data(), samples.size());
        ASSERT_TRUE(transform.IsComputed());
        for (size_t p = 1; p <= amplitudes.size(); ++p)
            EXPECT_NEAR(data[p], amplitudes[p - 1], 1e-14) << "position " << p;
        // Positions are whole numbers, so an exact comparison is right here.
        EXPECT_EQ(data[0], c.peak);
    }
}

// Sizes that are not a power of two are refused, and so are 1 and 2 samples and a single complex
// value, while four samples work above. A refusal must leave the buffer untouched, position 0
// included.
TEST(FastFourierTransform, RejectsSizesItCannotTransform) {
    for (unsigned long n : {0ul, 1ul, 2ul, 3ul, 6ul, 12ul, 100ul}) {
        SCOPED_TRACE(n);
        std::vector<double> data(n + 1);
        // Distinct values, so that even a mere reordering would be noticed.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = double(i) * 0.5;
        const std::vector<double> before = data;
        EXPECT_FALSE(FastFourierTransform::ComputeSpectrum(data.data(), n));
        EXPECT_FALSE(FastFourierTransform(data.data(), n).IsComputed());
        EXPECT_EQ(data, before);
    }
    for (unsigned long count : {0ul, 1ul, 3ul, 5ul, 24ul}) {
        SCOPED_TRACE(count);
        std::vector<double> data(2 * count + 1, 1.25);
        const std::vector<double> before = data;
        EXPECT_FALSE(FastFourierTransform::FFT(data.data(), count));
        EXPECT_EQ(data, before);
    }
    EXPECT_FALSE(FastFourierTransform::ComputeSpectrum(nullptr, 8));
}
