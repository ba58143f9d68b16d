/*
 * Checks the part of an axis that holds the range and chooses its divisions, without building an
 * axis. A small owner supplies the allowed division counts; a test then sets a range first and a
 * desired count second, and reads the step, the first gridline and the number of divisions. The
 * choice is compared with hand-worked cases, with matplotlib's MaxNLocator and, for date/time
 * ranges, with Python's datetime. Further tests save and restore the state through XML, also from
 * damaged elements, and give it the gridline count of a master.
 */
#include "gui/graph/IScaleValueControllerOwner.h"
#include "gui/graph/ZLinearScaleValues.h"

#include "base/PythonRunner.h"

#include <QDomDocument>
#include <QMap>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <random>

namespace {

// Stands in for the axis and answers with fixed limits. The scale values get a pointer to it, so
// each test declares the owner first and lets it live longer.
class Owner : public IScaleValueControllerOwner {
public:
    explicit Owner(double maximum, double minimum = 4)
        : mMaximum(maximum)
        , mMinimum(minimum) {}
    double GetMinimumNumberOfMajorDivisions() const override { return mMinimum; }
    double GetMaximumNumberOfMajorDivisions() const override { return mMaximum; }
    bool IsHorizontal() const override { return true; }
    double mMaximum, mMinimum;
};

// The element is a handle to a node inside the document, so whatever is saved into it shows up
// when the document is written as text.
QDomElement AxisElement(QDomDocument &document) {
    QDomElement axis = document.createElement("ZLinearAxis");
    document.appendChild(axis);
    return axis;
}

} // namespace

// The worked examples of the division choice.
TEST(ZLinearScaleValues, DivisionExamples) {
    struct Case {
        double maxDivisions, minimum, maximum, desired;
        double size, count, first, minors;
    };
    // Steps run 1, 2, 5 per decade. For 0..10 a step of 0.5 needs 20 divisions: too many for 15,
    // allowed with 20. For 0.013..0.052 the step 0.002 needs 20 from 0.012, so 0.005 wins with 9
    // from 0.01. For the last range 2e9 needs 17 from -8e9, so 5e9 wins with 7 from -1e10. A step
    // of 2 gets four minor divisions, steps of 1 and 5 get five.
    const Case cases[] = {
        {15, 0, 10, 4, 1, 10, 0, 5},
        {20, 0, 10, 4, 0.5, 20, 0, 5},
        // The finest step whose divisions fit the allowed count wins.
        {10, -3, 7, 1, 1, 10, -3, 5}, // desired 1 on a range across zero counts as 5
        {12, -10, 10, 6, 2, 10, -10, 4},
        {15, 0.013, 0.052, 5, 0.005, 9, 0.01, 5},
        {15, -7.5e9, 2.5e10, 8, 5e9, 7, -1e10, 5},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.minimum << ".." << c.maximum << " desired " << c.desired);
        Owner owner(c.maxDivisions);
        ZLinearScaleValues values(&owner);
        ASSERT_TRUE(values.SetUnitMinimumAndMaximumValues(c.minimum, c.maximum));
        values.SetDesiredNumberOfMajorDivisions(c.desired);
        EXPECT_NEAR(values.GetMajorDivisionSize(), c.size, 1e-12 * c.size);
        EXPECT_EQ(values.GetNumberOfMajorDivisions(), c.count);
        EXPECT_NEAR(values.GetFirstMajorDivisionValue(), c.first, 1e-12);
        EXPECT_EQ(values.GetNumberOfMinorDivisions(), c.minors);
    }
    Owner twenty(20), five(5);
    // Asking for 25 divisions does not lift the limit of 20, so 0..1 stops at 0.05, which needs
    // two decimals. With 5 allowed, 0..100 gets 20 and no decimals.
    ZLinearScaleValues fine(&twenty), coarse(&five);
    fine.SetUnitMinimumAndMaximumValues(0, 1);
    fine.SetDesiredNumberOfMajorDivisions(25);
    EXPECT_NEAR(fine.GetMajorDivisionSize(), 0.05, 1e-15);
    EXPECT_EQ(fine.GetMajorDivisionDisplayDigitsToRightOfDecimal(), 2);
    coarse.SetUnitMinimumAndMaximumValues(0, 100);
    coarse.SetDesiredNumberOfMajorDivisions(5);
    EXPECT_EQ(coarse.GetMajorDivisionSize(), 20);
    EXPECT_EQ(coarse.GetMajorDivisionDisplayDigitsToRightOfDecimal(), 0);
}

TEST(ZLinearScaleValues, RangeRefusalsAndGuard) {
    ZLinearScaleValues values;
    ASSERT_TRUE(values.SetUnitMinimumAndMaximumValues(7, 2));
    EXPECT_EQ(values.GetMinimum(), 2);
    EXPECT_EQ(values.GetMaximum(), 7);
    const double inf = std::numeric_limits<double>::infinity();
    // Equal ends, NaN, an infinite end and a width that overflows: each must leave 2..7 as it was,
    // also after the refusals before it.
    for (auto [a, b] : {std::pair{3.0, 3.0}, {std::nan(""), 1.0}, {0.0, inf}, {-1e308, 1e308}}) {
        EXPECT_FALSE(values.SetUnitMinimumAndMaximumValues(a, b));
        EXPECT_EQ(values.GetMinimum(), 2);
        EXPECT_EQ(values.GetMaximum(), 7);
    }
    // Tiny ranges keep a few ulps of their larger end, at any magnitude, and stay zoomable.
    ASSERT_TRUE(values.SetUnitMinimumAndMaximumValues(1e-18, 5e-18));
    EXPECT_EQ(values.GetMinimum(), 1e-18);
    EXPECT_EQ(values.GetMaximum(), 5e-18);
    // The ends are neighbouring doubles. The range is widened to at least ten such steps, as
    // values between the ends could not be told apart otherwise.
    ASSERT_TRUE(values.SetUnitMinimumAndMaximumValues(1.0, 1.0 + 2.220446049250313e-16));
    EXPECT_GE(values.GetRange(), 10 * 2.220446049250313e-16);
    ASSERT_TRUE(values.SetUnitMinimumAndMaximumValues(0, 1e-300));
    EXPECT_GT(values.GetRange(), 0);
    // A range much smaller than this would make the quotient infinite, and with it a scale in
    // pixels per unit.
    EXPECT_TRUE(std::isfinite(1000 / values.GetRange()));

    // The last commanded range follows the same rules, swapping and refusing, but is kept beside
    // the shown one. A refused pair leaves the earlier 3 and 8 in place.
    EXPECT_TRUE(values.SetLastCommandedUnitMinimumAndMaximumValues(8, 3));
    EXPECT_EQ(values.GetState().lastCommandedMinimum, 3);
    EXPECT_EQ(values.GetState().lastCommandedMaximum, 8);
    EXPECT_FALSE(values.SetLastCommandedUnitMinimumAndMaximumValues(4, 4));
    EXPECT_FALSE(values.SetLastCommandedUnitMinimumAndMaximumValues(std::nan(""), 4));
    EXPECT_EQ(values.GetState().lastCommandedMinimum, 3);
}

// A ruler narrower than one label allows fewer than two divisions; the search still ends on a
// finite size.
TEST(ZLinearScaleValues, TooFewDivisionsAllowed) {
    for (double allowed : {0.0, 0.5, 1.0, -3.0}) {
        Owner owner(allowed);
        ZLinearScaleValues values(&owner);
        // The range crosses zero and gridlines are multiples of the step, so even the coarsest
        // step needs one division on each side of zero. Two is therefore the least the search can
        // reach, and it has to stop there although fewer are allowed.
        ASSERT_TRUE(values.SetUnitMinimumAndMaximumValues(-3.7, 1234.5));
        values.SetDesiredNumberOfMajorDivisions(1);
        EXPECT_TRUE(std::isfinite(values.GetMajorDivisionSize()) && values.GetMajorDivisionSize() > 0);
        EXPECT_TRUE(std::isfinite(values.GetFirstMajorDivisionValue()));
        EXPECT_LE(values.GetNumberOfMajorDivisions(), 2);
    }
}

// The division search tells of every change of the divisions, also when the step of its present
// index already fits: the axis then tells the data area, whose grid follows. The range 0..1 in 2
// divisions (0.2 each), set again (which starts the step table afresh but keeps the divisions
// shown), then asked for 10 (a wider axis asks for more), which the first step, 0.1, fits.
TEST(ZLinearScaleValues, ChangedDivisionsAreReported) {
    ZLinearScaleValues values;
    ASSERT_TRUE(values.SetUnitMinimumAndMaximumValues(0, 1));
    values.SetDesiredNumberOfMajorDivisions(2);
    ASSERT_TRUE(values.SetUnitMinimumAndMaximumValues(0, 1));
    // The rest of the test means nothing unless the old divisions are still shown at this point.
    ASSERT_EQ(values.GetMajorDivisionSize(), 0.2);
    const bool reported = values.SetDesiredNumberOfMajorDivisions(10);
    EXPECT_EQ(values.GetMajorDivisionSize(), 0.1);
    EXPECT_EQ(values.GetNumberOfMajorDivisions(), 10);
    EXPECT_TRUE(reported) << "0.2 x 5 became 0.1 x 10 unreported";
}

TEST(ZLinearScaleValues, DateTimeLevels) {
    Owner owner(10, 4);
    ZLinearScaleValues values(&owner);
    // The mode comes before the range, because setting the range picks the table of time steps
    // that fits its length.
    values.SetDateTimeMode(true);
    EXPECT_FALSE(values.SetUnitMinimumAndMaximumValues(-10, 100)); // before the epoch
    EXPECT_FALSE(values.SetUnitMinimumAndMaximumValues(1000, 1001.5));
    // The ends come in the wrong order; after swapping, the range lasts 100 seconds and its steps
    // begin at one second.
    ASSERT_TRUE(values.SetUnitMinimumAndMaximumValues(1.7e9 + 100, 1.7e9)); // smaller end tested
    EXPECT_EQ(values.GetTickSettings().front().first, 1);
    EXPECT_TRUE(values.GetMinorDivisionChoices().empty());
    // Ten hours long, so the table starts at whole hours.
    ASSERT_TRUE(values.SetUnitMinimumAndMaximumValues(1.7e9, 1.7e9 + 36000));
    EXPECT_EQ(values.GetTickSettings().front().first, 3600);
    values.SetDesiredNumberOfMajorDivisions(6);
    EXPECT_EQ(values.GetMajorDivisionSize(), 3600);
    // 1.7e9 is 472222.2 hours after the epoch, so the first tick is 472222 * 3600, which is 800
    // seconds before the minimum. Ten hours from there end 800 seconds short of the maximum, hence
    // the eleventh division.
    EXPECT_EQ(values.GetFirstMajorDivisionValue(), 1699999200); // whole hours
    EXPECT_EQ(values.GetNumberOfMajorDivisions(), 11);        // one more: the first lies below the minimum
    EXPECT_EQ(ZLinearScaleValues::DateTimeLevel(149), 0);
    // One second less than six hours still belongs to the lower level. The next value is 730 days.
    EXPECT_EQ(ZLinearScaleValues::DateTimeLevel(21599), 1);
    EXPECT_EQ(ZLinearScaleValues::DateTimeLevel(63072000), 6);
}

// Python reads the saved element, so the text form is checked by a parser that shares no code with
// the writer. After that the same element is restored into a second object.
TEST(ZLinearScaleValues, SaveRestoreAndPython) {
    Owner owner(15);
    ZLinearScaleValues values(&owner);
    values.SetUnitMinimumAndMaximumValues(-2.5, 17.25);
    values.SetDesiredNumberOfMajorDivisions(6);
    // Differs from the shown range on purpose, so that a mix-up of the two pairs of attributes
    // would be noticed.
    values.SetLastCommandedUnitMinimumAndMaximumValues(-1, 3);
    QDomDocument document;
    QDomElement axis = AxisElement(document);
    values.SaveAttributes(axis);
    const ZLinearScaleValuesStateControls s = values.GetState();

    const char *script = R"PY(
import sys
import xml.etree.ElementTree as ET
e = ET.fromstring(sys.argv[1]).find('ZLinearAxisScaleValueController')
print(len(e.attrib))
for k, v in e.attrib.items(): print(k, repr(float(v)))
)PY";
    QByteArray out;
    // An indent of -1 writes the document without added line breaks, as one argument for the
    // script.
    ASSERT_TRUE(RunPython(script, &out, {document.toString(-1)})) << out.constData();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    // The number of attributes is fixed here, so adding one to the saved state has to be reflected
    // in this line.
    ASSERT_EQ(lines[0], "17");
    QMap<QByteArray, double> read;
    // Starts at 1 because the first line holds the count.
    for (int i = 1; i < lines.size(); ++i)
        read[lines[i].split(' ')[0]] = lines[i].split(' ')[1].toDouble();
    // Compared for equality without a tolerance: the saved text has to give back the very same
    // double.
    EXPECT_EQ(read["ZLASVCMinimumUnitValue"], s.minimumUnitValue);
    EXPECT_EQ(read["ZLASVCMaximumUnitValue"], s.maximumUnitValue);
    EXPECT_EQ(read["ZLASVCMajorDivisionSize"], s.majorDivisionSize);
    EXPECT_EQ(read["ZLASVCFirstMajorDivisionValue"], s.firstMajorDivisionValue);
    EXPECT_EQ(read["ZLASVCNumberOfMajorDivisions"], s.numberOfMajorDivisions);
    EXPECT_EQ(read["ZLASVCLastCommandedMinimum"], -1);
    EXPECT_EQ(read["ZLASVCCurrentlySelectedTickSettingsIndex"], s.currentlySelectedTickSettingsIndex);
    EXPECT_EQ(read["ZLASVCLockEndPoints"], 0);

    // The divisions must come back as saved too, not only the range they belong to.
    ZLinearScaleValues restored(&owner);
    restored.RestoreAttributes(axis);
    EXPECT_EQ(restored.GetMinimum(), -2.5);
    EXPECT_EQ(restored.GetMaximum(), 17.25);
    EXPECT_EQ(restored.GetMajorDivisionSize(), s.majorDivisionSize);
    EXPECT_EQ(restored.GetFirstMajorDivisionValue(), s.firstMajorDivisionValue);
}

// Damaged elements written by Python: a range the setter refuses keeps the one there; a division
// size that cannot be right is recomputed; a tick index out of the table is limited.
TEST(ZLinearScaleValues, RestoreDamaged) {
    // Each case replaces some attributes of a sound element with the range 0..10 and a step of 2.
    // The order counts: the first four spoil the range, the others leave it usable, and the checks
    // below tell them apart by index.
    const char *script = R"PY(
import xml.etree.ElementTree as ET
base = {'ZLASVCMinimumUnitValue': '0', 'ZLASVCMaximumUnitValue': '10', 'ZLASVCMajorDivisionSize': '2',
        'ZLASVCCurrentlySelectedTickSettingsIndex': '1'}
cases = [
  {'ZLASVCMinimumUnitValue': 'nan'}, {'ZLASVCMaximumUnitValue': 'inf'}, {'ZLASVCMinimumUnitValue': '-1e308', 'ZLASVCMaximumUnitValue': '1e308'},
  {'ZLASVCMaximumUnitValue': '0'}, {'ZLASVCMajorDivisionSize': '1e-300'}, {'ZLASVCMajorDivisionSize': '-4'},
  {'ZLASVCMajorDivisionSize': 'nan'}, {'ZLASVCCurrentlySelectedTickSettingsIndex': '7'},
  {'ZLASVCCurrentlySelectedTickSettingsIndex': '-5'}, {'ZLASVCUnitRangeExponent': '1e300'},
]
for c in cases:
    a = ET.Element('ZLinearAxis'); d = dict(base); d.update(c)
    ET.SubElement(a, 'ZLinearAxisScaleValueController', d)
    print(ET.tostring(a).decode())
)PY";
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out)) << out.constData();
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 10);
    for (int k = 0; k < lines.size(); ++k) {
        SCOPED_TRACE(lines[k].toStdString());
        QDomDocument document;
        ASSERT_TRUE(document.setContent(lines[k]));
        QDomElement axis = document.documentElement();
        Owner owner(15);
        ZLinearScaleValues values(&owner);
        // Gives the object a range of its own, so that keeping it and taking over 0..10 can be
        // told apart.
        ASSERT_TRUE(values.SetUnitMinimumAndMaximumValues(-4, 4));
        values.RestoreAttributes(axis);
        const double size = values.GetMajorDivisionSize();
        EXPECT_TRUE(std::isfinite(values.GetMinimum()) && std::isfinite(values.GetMaximum()));
        EXPECT_LT(values.GetMinimum(), values.GetMaximum());
        EXPECT_TRUE(size > 0 && std::isfinite(size));
        // Bounds the number of gridlines. A restored step of 1e-300 taken as it is would mean
        // 1e301 of them over this range.
        EXPECT_LE(values.GetRange() / size, 30.0 + 1);
        // The table has three steps, so 7 and -5 both have to end up within 0..2.
        EXPECT_GE(values.GetCurrentTickSettingsIndex(), 0);
        EXPECT_LT(values.GetCurrentTickSettingsIndex(), 3);
        if (k < 4) { // refused range: the old one stays
            EXPECT_EQ(values.GetMinimum(), -4);
            EXPECT_EQ(values.GetMaximum(), 4);
        } else {
            EXPECT_EQ(values.GetMinimum(), 0);
            EXPECT_EQ(values.GetMaximum(), 10);
        }
    }
    // Without the last commanded attributes the restored range stands in for them.
    QDomDocument document;
    document.setContent(QByteArray("<ZLinearAxis><ZLinearAxisScaleValueController ZLASVCMinimumUnitValue=\"2\" "
                                   "ZLASVCMaximumUnitValue=\"9\" ZLASVCMajorDivisionSize=\"1\" "
                                   "ZLASVCCurrentlySelectedTickSettingsIndex=\"7\"/></ZLinearAxis>"));
    QDomElement axis = document.documentElement();
    ZLinearScaleValues values;
    values.RestoreAttributes(axis);
    EXPECT_EQ(values.GetState().lastCommandedMinimum, 2);
    EXPECT_EQ(values.GetState().lastCommandedMaximum, 9);
    // The index 7 is limited to the last step of the table.
    EXPECT_EQ(values.GetCurrentTickSettingsIndex(), 2);
}

// The division choice against matplotlib's MaxNLocator on the 1-2-5 ladder: never finer than its
// step at the maximum count, never coarser than one ladder step above its step at the desired
// count; the ticks cover the range.
TEST(ZLinearScaleValues, DivisionsAgainstMaxNLocator) {
    // With a fixed seed the same ranges come back in each run.
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> unit(0, 1);
    QByteArray cases;
    struct Ours {
        double size, first, count;
    };
    std::vector<Ours> ours;
    for (int k = 0; k < 1200; ++k) {
        // Magnitudes go from 1e-8 to 1e8, and the width is 1 to 101 percent of the magnitude, so
        // ranges far from zero, near it and across it all occur.
        const double magnitude = std::pow(10.0, -8 + 16 * unit(random));
        const double a = (unit(random) < 0.5 ? -1 : 1) * magnitude * unit(random);
        const double b = a + magnitude * (0.01 + unit(random));
        const double maximum = 5 + std::floor(unit(random) * 16); // 5..20 allowed
        // Runs from 4 up to the allowed maximum, so the wanted count is never more than the limit.
        const double desired = 4 + std::floor(unit(random) * (maximum - 3));
        Owner owner(maximum);
        ZLinearScaleValues values(&owner);
        ASSERT_TRUE(values.SetUnitMinimumAndMaximumValues(a, b));
        values.SetDesiredNumberOfMajorDivisions(desired);
        ours.push_back({values.GetMajorDivisionSize(), values.GetFirstMajorDivisionValue(),
                        values.GetNumberOfMajorDivisions()});
        EXPECT_LE(values.GetFirstMajorDivisionValue(), values.GetMinimum());
        // The last gridline has to reach the maximum, apart from rounding. The sign in the factor
        // lowers the bound for negative maxima too, where a plain 1 - 1e-12 would raise it.
        EXPECT_GE(values.GetFirstMajorDivisionValue() + values.GetNumberOfMajorDivisions() * values.GetMajorDivisionSize(),
                  values.GetMaximum() * (1 - 1e-12 * (values.GetMaximum() > 0 ? 1 : -1)));
        cases += QByteArray::number(values.GetMinimum(), 'g', 17) + ' ' + QByteArray::number(values.GetMaximum(), 'g', 17) +
                 ' ' + QByteArray::number(maximum) + ' ' + QByteArray::number(desired) + ' ' +
                 QByteArray::number(values.GetMajorDivisionSize(), 'g', 17) + '\n';
    }
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(cases);
    file.close();
    // For 0..10 with 15 allowed and 4 desired, the locator gives steps of 1 and 5, so a step from
    // 1 to 10 is accepted. The helper ladder splits a step into 1, 2 or 5 and a power of ten, and
    // counts a mantissa that rounding left at 10 as 1 in the next decade.
    const char *script = R"PY(
import math, sys
from matplotlib.ticker import MaxNLocator
def ladder(step):
    e = math.floor(math.log10(step)); m = step / 10 ** e
    for v in (1, 2, 5, 10):
        if abs(m - v) < 1e-9 * v: return v % 10 or 1, e + (v == 10)
    return None
def up(step):
    m, e = ladder(step)
    return {1: 2, 2: 5, 5: 10}[m] * 10.0 ** e
n = onLadder = notFiner = notCoarser = sameAsMax = sameAsDesired = 0
for line in open(sys.argv[1]):
    lo, hi, M, D, ours = (float(v) for v in line.split())
    tM = MaxNLocator(nbins=int(M), steps=[1, 2, 5, 10]).tick_values(lo, hi)
    tD = MaxNLocator(nbins=int(D), steps=[1, 2, 5, 10]).tick_values(lo, hi)
    sM = tM[1] - tM[0]; sD = tD[1] - tD[0]
    n += 1
    onLadder += ladder(ours) is not None
    notFiner += ours >= sM * (1 - 1e-9)
    notCoarser += ours <= up(sD) * (1 + 1e-9)
    sameAsMax += abs(ours - sM) <= 1e-9 * sM
    sameAsDesired += abs(ours - sD) <= 1e-9 * sD
print(n, onLadder, notFiner, notCoarser, sameAsMax, sameAsDesired)
)PY";
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, {file.fileName()})) << out.constData();
    const QList<QByteArray> f = out.trimmed().split(' ');
    ASSERT_EQ(f.size(), 6);
    // How often the step equals one of the locator's is printed for information and not tested,
    // since the two may differ within the bounds.
    std::printf("MaxNLocator: %s ranges, on ladder %s, not finer %s, not coarser %s, same as nbins=max %s, "
                "same as nbins=desired %s\n",
                f[0].constData(), f[1].constData(), f[2].constData(), f[3].constData(), f[4].constData(),
                f[5].constData());
    EXPECT_EQ(f[0].toInt(), 1200);
    // All ranges have to lie on the ladder and within both bounds; a single miss fails.
    EXPECT_EQ(f[1].toInt(), 1200);
    EXPECT_EQ(f[2].toInt(), 1200);
    EXPECT_EQ(f[3].toInt(), 1200);
}

// Date/time ticks against Python's datetime in UTC: whole seconds, minutes, hours and days as the
// step says, weeks on Thursdays at midnight.
TEST(ZLinearScaleValues, DateTimeTicksAgainstDatetime) {
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> unit(0, 1);
    QByteArray cases;
    for (int k = 0; k < 300; ++k) {
        // Starts carry a fraction of milliseconds, so a tick that simply sat on the minimum would
        // not be a whole second and would be counted as bad.
        const double start = std::floor(1e9 + unit(random) * 8e8) + std::floor(unit(random) * 1000) / 1000;
        // From ten seconds to 1e9 seconds, more than thirty years, to pass through the different
        // time steps.
        const double span = std::pow(10.0, 1 + 8 * unit(random));
        Owner owner(10, 4);
        ZLinearScaleValues values(&owner);
        values.SetDateTimeMode(true);
        ASSERT_TRUE(values.SetUnitMinimumAndMaximumValues(start, start + span));
        values.SetDesiredNumberOfMajorDivisions(6);
        // The first three ticks are enough, as further ones follow by adding the same step.
        for (int i = 0; i < static_cast<int>(values.GetNumberOfMajorDivisions()) && i < 3; ++i)
            cases += QByteArray::number(values.GetMajorDivisionSize(), 'g', 17) + ' ' +
                     QByteArray::number(values.GetFirstMajorDivisionValue() + i * values.GetMajorDivisionSize(), 'g', 17) + '\n';
    }
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(cases);
    file.close();
    // Multiples of a week counted from the epoch fall on Thursdays because 1 January 1970 was one,
    // and weekday() calls that 3. Steps of 30 and 365 days cannot stay on the first of a month or
    // year, so for them the script only tallies how often they do.
    const char *script = R"PY(
import sys, collections
from datetime import datetime, timezone
bad = 0; counts = collections.Counter(); months = collections.Counter()
for line in open(sys.argv[1]):
    step, t = (float(v) for v in line.split())
    if t != int(t): bad += 1; continue
    d = datetime.fromtimestamp(int(t), tz=timezone.utc); step = int(step)
    counts[step] += 1
    if step % 60 == 0 and d.second: bad += 1
    if step % 3600 == 0 and d.minute: bad += 1
    if step % 86400 == 0 and d.hour: bad += 1
    if step == 604800 and d.weekday() != 3: bad += 1
    if step in (2592000, 31536000): months[(step, d.day == 1, d.month == 1 and d.day == 1)] += 1
print(sum(counts.values()), bad, dict(months))
)PY";
    QByteArray out;
    ASSERT_TRUE(RunPython(script, &out, {file.fileName()})) << out.constData();
    std::printf("date/time ticks: %s\n", out.trimmed().constData());
    // Only the first two fields are used. The tally printed after them contains blanks itself and
    // is split into a varying number of pieces.
    const QList<QByteArray> f = out.trimmed().split(' ');
    // At most 900 ticks are possible, three for each range; this makes sure that a good part of
    // them was really looked at.
    EXPECT_GT(f[0].toInt(), 500);
    EXPECT_EQ(f[1].toInt(), 0);
}

TEST(ZLinearScaleValues, GridlineRatiosAndStatuses) {
    using Status = ZLinearAxisTypes::ViewableStatus::Enum;
    struct Case {
        double cmin, cmax, first, last, ratio;
        Status status;
    };
    // The status tells where the range lies: below the grid, above it, or partly in it.
    const Case cases[] = {{0, 10, 20, 30, 0, Status::BelowView},      {0, 10, -30, -20, 0, Status::AboveView},
                          {0, 10, -5, 15, 2, Status::InView},         {0, 10, 2, 8, 0.6, Status::BothClipped},
                          {0, 10, 5, 20, 0.5, Status::MaximumOnlyInView}, {0, 10, -5, 4, 0.4, Status::MinimumOnlyInView}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << ".." << c.last);
        EXPECT_DOUBLE_EQ(ZLinearScaleValues::ComputeInViewRatio(c.cmin, c.cmax, c.first, c.last), c.ratio);
        EXPECT_EQ(ZLinearScaleValues::RangeStatus(c.cmin, c.cmax, c.first, c.last), c.status);
    }
    // For a single value the ends of the view belong to it, so 4 in 0..4 is in view.
    EXPECT_EQ(ZLinearScaleValues::GetViewableStatus(5, 0, 4), Status::AboveView);
    EXPECT_EQ(ZLinearScaleValues::GetViewableStatus(-1, 0, 4), Status::BelowView);
    EXPECT_EQ(ZLinearScaleValues::GetViewableStatus(4, 0, 4), Status::InView);
}

// A dependent axis takes its master's count of gridlines: the smallest step of the table whose
// grid, placed as the master's, shows the whole commanded range, whatever step it had before.
TEST(ZLinearScaleValues, GridlinesFollowAMaster) {
    using Distribution = ZLinearAxisTypes::ScaleValueDistribution::Enum;
    struct Case {
        double cmin, cmax, count, f;
        Distribution distribution;
        double size;
    };
    // The grid runs from f steps over count steps. For 0..37 in five, a step of 5 ends at 25, so
    // 10 is taken. For -12..-1 the grid starts at -5 steps: 2 reaches only -10, 5 reaches -25. For
    // -3..9 with one step below zero, 2 covers -2..6 and 5 covers -5..15.
    const Case cases[] = {
        {0, 37, 5, 0, Distribution::AtOrAboveZero, 10},   // the grid starts at zero
        {-12, -1, 5, -5, Distribution::BelowZero, 5},     // the grid ends at zero
        {3, 9, 4, 1, Distribution::AtOrAboveZero, 2},     // the grid lies above zero
        {-9, -3, 4, -5, Distribution::BelowZero, 2},      // the grid lies below zero
        {-3, 9, 4, -1, Distribution::SpansMostlyPositive, 5},
        {-30, 4, 5, -4, Distribution::SpansMostlyNegative, 10},
        {-0.3, 0.9, 4, -1, Distribution::SpansMostlyPositive, 0.5},
        {-2e6, 7e6, 6, -1, Distribution::SpansMostlyPositive, 2e6},
    };
    for (const Case &c : cases) {
        // The search starts from the step table of the range set before, so it has to climb from a
        // far finer one and come down from a far coarser one to the same result.
        for (const double startWidth : {1e-3, 1.0, 1e9}) {
            SCOPED_TRACE(testing::Message() << c.cmin << ".." << c.cmax << " from width " << startWidth);
            Owner owner(20);
            ZLinearScaleValues values(&owner);
            ASSERT_TRUE(values.SetUnitMinimumAndMaximumValues(0, startWidth));
            // The commanded range decides the step here, not the shown one, which is only
            // 0..startWidth.
            ASSERT_TRUE(values.SetLastCommandedUnitMinimumAndMaximumValues(c.cmin, c.cmax));
            const double size = values.SetRequiredNumberOfDivisions(c.count, 3, c.f, c.distribution);
            EXPECT_NEAR(size, c.size, 1e-9 * c.size);
            EXPECT_NEAR(values.GetMajorDivisionSize(), c.size, 1e-9 * c.size);
            // The first gridline lies f steps from zero, so the zero falls on the same line as the
            // master's.
            EXPECT_NEAR(values.GetFirstMajorDivisionValue(), c.f * c.size, 1e-9 * c.size);
            EXPECT_EQ(values.GetNumberOfMajorDivisions(), c.count);
            EXPECT_EQ(values.GetNumberOfMinorDivisions(), 3);
        }
    }
}

TEST(ZLinearScaleValues, GridlineRequestsRefused) {
    using Distribution = ZLinearAxisTypes::ScaleValueDistribution::Enum;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        double cmin, cmax, count, minors, f;
        // Held as a plain int so that the table can also carry 7, a value outside the known
        // distributions.
        int distribution;
    };
    // The first two ask for a grid on the side of zero where the range does not lie, which no step
    // size can cure. The others carry a value that cannot describe a grid.
    const Case cases[] = {{"above zero for a range below", -5, -1, 4, 1, 0, Distribution::AtOrAboveZero},
                          {"below zero for a range above", 1, 5, 4, 1, -4, Distribution::BelowZero},
                          {"unknown distribution", -1, 5, 4, 1, 0, 7},
                          {"no divisions", -1, 5, 0, 1, 0, Distribution::SpansMostlyPositive},
                          {"first index not a number", -1, 5, 4, 1, nan, Distribution::SpansMostlyPositive},
                          {"count not finite", -1, 5, std::numeric_limits<double>::infinity(), 1, 0,
                           Distribution::SpansMostlyPositive}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Owner owner(20);
        ZLinearScaleValues values(&owner);
        ASSERT_TRUE(values.SetUnitMinimumAndMaximumValues(c.cmin, c.cmax));
        const ZLinearScaleValuesStateControls before = values.GetState();
        // Zero marks the refusal, as a chosen step is positive. The search may have tried other
        // steps by then, so the size, count, first gridline and table index are all compared with
        // the state before.
        EXPECT_EQ(values.SetRequiredNumberOfDivisions(c.count, c.minors, c.f, Distribution(c.distribution)), 0.0);
        EXPECT_EQ(values.GetMajorDivisionSize(), before.majorDivisionSize);
        EXPECT_EQ(values.GetNumberOfMajorDivisions(), before.numberOfMajorDivisions);
        EXPECT_EQ(values.GetFirstMajorDivisionValue(), before.firstMajorDivisionValue);
        EXPECT_EQ(values.GetCurrentTickSettingsIndex(), before.currentlySelectedTickSettingsIndex);
    }
}
