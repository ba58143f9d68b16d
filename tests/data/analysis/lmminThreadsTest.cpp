/*
 * Runs four curve fits one after another, then all at once on four threads, and expects equal
 * results. RunJob builds its own function, data and ModelFit, so the threads share only the
 * constant job list and a result vector in which each writes its own element. State shared inside
 * the minimiser could show up as a difference from the serial run.
 */
#include "ModelFit.h"

#include "data/analysis/CurveFitFunctions.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

struct Job {
    ZData::CurveFit::Func type;
    unsigned terms;
    std::vector<double> truth, start;
};

// Fits the model to data made from its true parameters; the same job gives the same bits on any thread.
ModelFit::Result RunJob(const Job &job) {
    std::unique_ptr<ZData::IDataCurveFitFunction> function(ZData::IDataCurveFitFunction::CreateCurveFitFunc(job.type));
    // Must come before GetParameterCount, which sizes the list.
    function->SetNumberOfTerms(job.terms);
    ZData::CurveFit::ParamList parameters(function->GetParameterCount());
    auto model = [&](const double *b, double x) {
        for (int i = 0; i < parameters.size(); ++i)
            parameters[i].value = b[i];
        return function->Evaluate(parameters, x);
    };
    std::vector<double> x, y;
    for (int i = 0; i < 200; ++i) {
        x.push_back(i * 0.05);
        // The ripple is computed, not random, so a repeated job gets identical data.
        y.push_back(model(job.truth.data(), x.back()) + 0.01 * std::sin(13.0 * i));
    }
    ModelFit fit(model, x, y);
    return fit.Fit(job.start);
}

} // namespace

TEST(lmminThreads, FourFitsAtOnce) {
    const std::vector<Job> jobs = {
        {ZData::CurveFit::EXPONENTIAL_NATURAL, 0, {0.5, 4, 0.8}, {0.1, 1, 0.3}},
        {ZData::CurveFit::GAUSSIAN, 0, {3, 5, 0.7, 0.2}, {2, 4.6, 1, 0}},
        {ZData::CurveFit::SINE_DAMPED, 0, {2, 0.3, 3, 0.5, 0.1}, {1.5, 0.2, 2.9, 0.4, 0}},
        {ZData::CurveFit::POLYNOMIAL, 3, {1, -2, 0.5}, {0, 0, 0}},
    };
    std::vector<ModelFit::Result> serial;
    for (const Job &job : jobs)
        serial.push_back(RunJob(job));

    // Sized before any thread starts, so no element moves while being written.
    std::vector<ModelFit::Result> parallel(jobs.size());
    std::vector<std::thread> threads;
    // k is captured by value because the loop goes on changing it.
    for (std::size_t k = 0; k < jobs.size(); ++k)
        threads.emplace_back([&, k] { parallel[k] = RunJob(jobs[k]); });
    for (std::thread &t : threads)
        t.join();

    for (std::size_t k = 0; k < jobs.size(); ++k) {
        SCOPED_TRACE(ZData::CurveFit::funcNames[jobs[k].type]);
        EXPECT_GE(parallel[k].status.info, 0);
        EXPECT_LE(parallel[k].status.info, 3);
        EXPECT_EQ(parallel[k].status.nfev, serial[k].status.nfev);
        EXPECT_EQ(parallel[k].b, serial[k].b);
        EXPECT_EQ(parallel[k].uncertainty, serial[k].uncertainty);
        // 5 percent, but at least 0.05: a truth of 4 allows 0.2, one of 0.3 allows 0.05.
        for (std::size_t i = 0; i < jobs[k].truth.size(); ++i)
            EXPECT_NEAR(parallel[k].b[i], jobs[k].truth[i], 0.05 * std::max(1.0, std::fabs(jobs[k].truth[i])));
    }
}
