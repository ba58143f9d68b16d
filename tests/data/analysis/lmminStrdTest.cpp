/*
 * Fits seven nonlinear regression problems from two start points each, once with the minimiser and
 * once with scipy's leastsq, and holds both against certified answers. One Python run makes the
 * reference fits first and prints a single JSON object; the C++ loop then reads the same .dat
 * files, fits them and looks up the matching entry. Accuracy is counted in agreeing decimal
 * digits, so parameters of very different size share one threshold.
 */
#include "ModelFit.h"

#include "base/PythonRunner.h"
#include "support/TestPaths.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdio>

namespace {

// Each name is a .dat file's stem, a key of the script's table M and the front of a result key, so
// a new problem needs both a file and an M entry.
const char *const sStrdNames[] = {"Misra1a", "Thurber", "MGH09", "Lanczos3", "Eckerle4", "Rat43", "Bennett5"};

// leastsq (MINPACK's lmdif) from both start points with our control: digits of its worst
// parameter and of its sum of squares, and its outcome.
const char *const sLeastsqScript = R"PY(
import json, sys
import numpy as np
from scipy.optimize import leastsq
M = {
 'Misra1a': lambda b,x: b[0]*(1-np.exp(-b[1]*x)),
 'Thurber': lambda b,x: (b[0]+b[1]*x+b[2]*x*x+b[3]*x*x*x)/(1+b[4]*x+b[5]*x*x+b[6]*x*x*x),
 'MGH09': lambda b,x: b[0]*(x*x+x*b[1])/(x*x+x*b[2]+b[3]),
 'Lanczos3': lambda b,x: b[0]*np.exp(-b[1]*x)+b[2]*np.exp(-b[3]*x)+b[4]*np.exp(-b[5]*x),
 'Eckerle4': lambda b,x: (b[0]/b[1])*np.exp(-0.5*((x-b[2])/b[1])**2),
 'Rat43': lambda b,x: b[0]/((1+np.exp(b[1]-b[2]*x))**(1/b[3])),
 'Bennett5': lambda b,x: b[0]*(b[1]+x)**(-1/b[2]),
}
def read(fn):
    d = {}; xs = []; ys = []; data = False
    for line in open(fn):
        if line.startswith('#') or not line.strip(): continue
        p = line.split()
        if data: xs.append(float(p[0])); ys.append(float(p[1])); continue
        if p[0] == 'Data': data = True; continue
        d[p[0]] = p[1:]
    return d, np.array(xs), np.array(ys)
def digits(v, ref):
    e = abs(v - ref) / abs(ref)
    return 15.0 if e == 0 else min(15.0, -np.log10(e))
eps = 6.661338147750939e-15
out = {}
for name in sys.argv[2:]:
    d, x, y = read(sys.argv[1] + '/' + name + '.dat'); f = M[name]
    cert = [float(v) for v in d['Certified']]; rss = float(d['ResidualSumOfSquares'][0])
    for s in ('Start1', 'Start2'):
        b0 = np.array([float(v) for v in d[s]]); n = len(b0)
        with np.errstate(all='ignore'):
            b, cov, info, msg, ier = leastsq(lambda b: f(b, x) - y, b0, full_output=True, ftol=eps, xtol=eps,
                                              gtol=eps, epsfcn=eps, maxfev=10000 * (n + 1), factor=100)
        ss = float(np.sum((f(b, x) - y) ** 2))
        out[name + s] = {'ier': int(ier), 'nfev': int(info['nfev']),
                         'digits': min(digits(b[i], cert[i]) for i in range(n)), 'rssDigits': digits(ss, rss)}
print(json.dumps(out))
)PY";

} // namespace

// From both published start points every problem ends in a success with the certified answer or
// in a failure code, and never more than a digit behind MINPACK's lmdif from the same start.
TEST(lmminStrd, CertifiedValuesOrFailure) {
    QStringList names;
    for (const char *name : sStrdNames)
        names << name;
    const QString folder = PrismTest::TestDataPath(QStringLiteral("/strd"));
    QByteArray out;
    // The folder goes first because the script reads argv[1] as the folder and the rest as names.
    ASSERT_TRUE(RunPython(sLeastsqScript, &out, QStringList{folder} + names)) << out.constData();
    const QJsonObject reference = QJsonDocument::fromJson(out).object();

    lmmin::lm_control_struct control = lmmin::lm_control_double;
    // Same factor as the script's maxfev, 10000 * (n + 1): 30000 evaluations for a problem with
    // two parameters.
    control.patience = 10000;
    for (const QString &name : std::as_const(names)) {
        StrdProblem problem;
        ASSERT_TRUE(StrdProblem::Read(folder + "/" + name + ".dat", &problem)) << name.toStdString();
        for (int s = 1; s <= 2; ++s) {
            SCOPED_TRACE(testing::Message() << name.toStdString() << " start " << s);
            ModelFit fit(problem.model, problem.x, problem.y);
            const ModelFit::Result r = fit.Fit(s == 1 ? problem.start1 : problem.start2, control);
            // Starts at the cap of 15 and sinks to the worst parameter: 9.2 and 7.4 digits leave
            // 7.4.
            double digits = 15;
            for (std::size_t i = 0; i < r.b.size(); ++i)
                digits = std::min(digits, Digits(r.b[i], problem.certified[i]));
            // Recomputed from the returned parameters, so it judges the point handed back rather
            // than a reported norm.
            const double rssDigits = Digits(fit.SumOfSquares(r.b), problem.rss);
            const QJsonObject ref = reference.value(name + QString("Start%1").arg(s)).toObject();
            std::printf("%-9s start %d: info %2d nfev %5d digits %4.1f rss %4.1f | leastsq ier %d nfev %5d digits %4.1f rss %4.1f\n",
                        qPrintable(name), s, r.status.info, r.status.nfev, digits, rssDigits, ref["ier"].toInt(),
                        ref["nfev"].toInt(), ref["digits"].toDouble(), ref["rssDigits"].toDouble());
            const bool success = r.status.info >= 0 && r.status.info <= 3;
            if (success) {
                EXPECT_GE(digits, 6.0);
                EXPECT_GE(rssDigits, 9.0);
                // With 10.3 reference digits at least 9.3 are needed; below 7 reference digits the
                // fixed floor of 6 is the stricter bound.
                EXPECT_GE(digits, std::min(ref["digits"].toDouble(), 15.0) - 1.0);
            } else {
                // Codes outside 0 to 3 arrive here, so this also turns down a negative one.
                EXPECT_GE(r.status.info, 4);
            }
        }
    }
}
