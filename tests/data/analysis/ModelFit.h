/*
 * Runs the least-squares minimiser on small in-memory problems and measures how close the results
 * come to reference values. StrdProblem::Read parses a text file into starting points, certified
 * values and data, and picks the matching formula through StrdModel. A ModelFit built from that
 * formula and data is then started with Fit, which calls back into evaluate for residuals and can
 * be interrupted through the two stop settings. Digits turns a fitted and a certified value into a
 * number of agreeing digits.
 */
#pragma once

#include "data/analysis/lmmin.h"

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QString>
#include <QStringList>

#include <cmath>
#include <functional>
#include <vector>

// A least-squares problem for the minimiser: residuals model(b, x) - y over a data table. Counts
// its evaluations and can ask the minimiser to stop at a given call.
class ModelFit : public lmmin {
public:
    using Model = std::function<double(const double *b, double x)>;

    // y needs at least as many elements as x, because the row count comes from x alone.
    ModelFit(Model model, std::vector<double> x, std::vector<double> y)
        : mModel(std::move(model))
        , mX(std::move(x))
        , mY(std::move(y)) {}

    void evaluate(const double *b, std::size_t m, double *residuals, int *info, unsigned int) override {
        ++mCalls;
        // Calls count from 1, so the default -1 never matches. The residuals are left unwritten on
        // this call. Fit does not reset the counter, so a second fit on the same object carries on
        // counting.
        if (mCalls == mStopAtCall) {
            *info = -1;
            return;
        }
        for (std::size_t i = 0; i < m; ++i)
            residuals[i] = mModel(b, mX[i]) - mY[i];
    }

    struct Result {
        std::vector<double> b, uncertainty;
        lm_status_struct status;
    };
    Result Fit(std::vector<double> start, const lm_control_struct &control = lm_control_double) {
        Result r;
        r.b = std::move(start);
        // Filled with -1, which no real uncertainty can be, so entries the minimiser leaves
        // unwritten can be told apart.
        r.uncertainty.assign(r.b.size(), -1.0);
        // The parameters are refined in place: r.b goes in as the start and comes out as the
        // result.
        minimize(static_cast<int>(r.b.size()), r.b.data(), mX.size(), r.uncertainty.data(), &control, &r.status);
        return r;
    }

    // Calls the model directly and so leaves mCalls alone. The result is the plain sum, without a
    // root or a mean: residuals 1 and -2 give 5.
    double SumOfSquares(const std::vector<double> &b) const {
        double sum = 0;
        for (std::size_t i = 0; i < mX.size(); ++i) {
            const double r = mModel(b.data(), mX[i]) - mY[i];
            sum += r * r;
        }
        return sum;
    }

    // Answers true from the given poll of stopRequested() on.
    bool stopRequested() const override { return ++mPolls >= mStopAtPoll && mStopAtPoll > 0; }

    int mCalls = 0;
    int mStopAtCall = -1;
    int mStopAtPoll = -1;
    mutable int mPolls = 0;

private:
    Model mModel;
    std::vector<double> mX, mY;
};

// One problem of the reference datasets for nonlinear regression under tests/data/files/strd.
struct StrdProblem {
    QString name;
    std::vector<double> start1, start2, certified, x, y;
    double rss = 0;
    ModelFit::Model model;

    static bool Read(const QString &path, StrdProblem *problem);
};

inline ModelFit::Model StrdModel(const QString &name) {
    using std::exp;
    using std::pow;
    if (name == "Misra1a")
        return [](const double *b, double x) { return b[0] * (1 - exp(-b[1] * x)); };
    if (name == "Thurber")
        return [](const double *b, double x) {
            return (b[0] + b[1] * x + b[2] * x * x + b[3] * x * x * x) / (1 + b[4] * x + b[5] * x * x + b[6] * x * x * x);
        };
    if (name == "MGH09")
        return [](const double *b, double x) { return b[0] * (x * x + x * b[1]) / (x * x + x * b[2] + b[3]); };
    // The three terms are interchangeable: swapping b[0], b[1] with b[2], b[3] gives the same
    // curve. Comparing parameters by position therefore relies on the start leading to the
    // certified order.
    if (name == "Lanczos3")
        return [](const double *b, double x) {
            return b[0] * exp(-b[1] * x) + b[2] * exp(-b[3] * x) + b[4] * exp(-b[5] * x);
        };
    if (name == "Eckerle4")
        return [](const double *b, double x) {
            const double z = (x - b[2]) / b[1];
            return (b[0] / b[1]) * exp(-0.5 * z * z);
        };
    if (name == "Rat43")
        return [](const double *b, double x) { return b[0] / pow(1 + exp(b[1] - b[2] * x), 1 / b[3]); };
    if (name == "Bennett5")
        return [](const double *b, double x) { return b[0] * pow(b[1] + x, -1 / b[2]); };
    // An unknown name gives an empty function, which Read reports as failure.
    return nullptr;
}

// Rows are appended to x and y, so the problem passed in should be a fresh one. On failure it may
// be partly filled.
inline bool StrdProblem::Read(const QString &path, StrdProblem *problem) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    bool data = false;
    // Skips word 0, the keyword: "Start1 2 3" gives 2 and 3.
    auto numbers = [](const QStringList &words) {
        std::vector<double> values;
        for (int i = 1; i < words.size(); ++i)
            values.push_back(words[i].toDouble());
        return values;
    };
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QStringList words = line.split(' ', Qt::SkipEmptyParts);
        // Tested first, because every line after the Data keyword is a row and no longer a header.
        if (data) {
            problem->x.push_back(words.value(0).toDouble());
            problem->y.push_back(words.value(1).toDouble());
        } else if (words[0] == "Model") {
            problem->name = words.value(1);
        } else if (words[0] == "Start1") {
            problem->start1 = numbers(words);
        } else if (words[0] == "Start2") {
            problem->start2 = numbers(words);
        } else if (words[0] == "Certified") {
            problem->certified = numbers(words);
        } else if (words[0] == "ResidualSumOfSquares") {
            problem->rss = words.value(1).toDouble();
        } else if (words[0] == "Data") {
            data = true;
        }
    }
    problem->model = StrdModel(problem->name);
    // start1 must match the certified values in length; start2 is not part of the check.
    return problem->model && !problem->x.empty() && problem->certified.size() == problem->start1.size();
}

// Significant digits of agreement (log relative error), capped at 15.
inline double Digits(double value, double reference) {
    // Relative to the reference, which must not be zero. 1.001 against 1 gives an error of 0.001
    // and so 3 digits; an error above 1 gives a negative number.
    const double error = std::fabs(value - reference) / std::fabs(reference);
    if (error == 0)
        return 15;
    return std::min(15.0, -std::log10(error));
}
