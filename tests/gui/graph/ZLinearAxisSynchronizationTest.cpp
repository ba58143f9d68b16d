/*
 * Links pairs of axes as master and slave and checks what the slave takes over in each
 * synchronization mode. MakeAxis builds axes with a known length and range, and each test then
 * sets a master, changes it and compares both rulers through pixels, gridlines or the scale state.
 * The link registers each axis as a customer of the other, so a change travels as a notification
 * and ends when the link is cleared or the master dies. The exact zero positions come from a
 * Python script fed by Describe.
 */
#include "gui/graph/ZLinearAxis.h"

#include "base/PythonRunner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// The range is set last, on a ruler that already has its length, and snapping to the origin is off
// by then so that it cannot move the minimum away from the wanted value.
std::unique_ptr<ZLinearAxis> MakeAxis(bool horizontal, double length, double minimum, double maximum) {
    auto axis = std::make_unique<ZLinearAxis>(nullptr, nullptr, nullptr, horizontal, true);
    axis->ConstructionCompleteInitialization();
    axis->resize(horizontal ? QSizeF(length, 30) : QSizeF(30, length));
    axis->SetSnapToOrigin(false);
    EXPECT_TRUE(axis->SetUnitMinimumAndMaximumValues(minimum, maximum));
    return axis;
}

// Seventeen significant digits are enough to tell any two doubles apart, so the script computes
// with the numbers the axis really holds. The blanks matter, as the script splits the text at
// them.
QString Describe(const ZLinearAxis &axis) {
    const QRectF r = axis.GetRulerRect();
    return QStringLiteral("%1 %2 %3 %4")
        .arg(r.x(), 0, 'g', 17)
        .arg(r.width(), 0, 'g', 17)
        .arg(axis.GetUnitMinimum(), 0, 'g', 17)
        .arg(axis.GetUnitMaximum(), 0, 'g', 17);
}

// Counts scaling notifications only, so a count of zero shows that an axis did not announce a new
// range.
class Counter : public ZLinearAxisCustomer {
public:
    void AxisBeingDestroyed(const ZLinearAxis &) override {}
    void AxisScalingHasChanged(const ZLinearAxis &) override { ++mScaling; }
    int mScaling = 0;
};

} // namespace

// Mode 2: the slave's zero lands on the master's zero pixel, as exact fractions place both.
TEST(ZLinearAxisSynchronization, AlignOriginMatchesExactZeroPixels) {
    auto master = MakeAxis(true, 500, -3.7, 11.3);
    // Zero lies outside 2..52 at first. The master has it at 3.7/15 of 500 px, about 123.3 px, so
    // the slave at 0.1 units per pixel has to move to about -12.3..37.7.
    auto slave = MakeAxis(true, 500, 2, 52);
    slave->SetMasterSynchronizedAxis(master.get(), ZLinearAxis::AlignOrigin);
    // The link is held on both sides: the master must be able to tell the slave, and the slave the
    // master.
    EXPECT_TRUE(master->GetCustomers().contains(slave.get()));
    EXPECT_TRUE(slave->GetCustomers().contains(master.get()));
    QByteArray out;
    ASSERT_TRUE(RunPython(QStringLiteral("import sys\n"
                                         "from fractions import Fraction as F\n"
                                         "def zero(x, w, lo, hi):\n"
                                         "    x, w, lo, hi = map(F, (x, w, lo, hi))\n"
                                         "    return x + (0 - lo) * w / (hi - lo)\n"
                                         "m = zero(*sys.argv[1].split()); s = zero(*sys.argv[2].split())\n"
                                         "print(float(abs(m - s)))"),
                          &out, {Describe(*master), Describe(*slave)}))
        << out.toStdString();
    EXPECT_LE(out.trimmed().toDouble(), 1.0) << Describe(*master).toStdString() << " / "
                                             << Describe(*slave).toStdString();
    // Aligning the origin only shifts the slave; its width stays 52 - 2 = 50.
    EXPECT_NEAR(slave->GetUnitRange(), 50, 1e-9);

    // The master's translation carries the slave's zero along.
    master->TranslateAxisRulerDataSpace(2, true);
    EXPECT_NEAR(slave->ValueToPixel(0), master->ValueToPixel(0), 1.0);

    // Undone by clearing the master, in both directions.
    slave->SetMasterSynchronizedAxis(nullptr, ZLinearAxis::NoSynchronization);
    EXPECT_FALSE(master->GetCustomers().contains(slave.get()));
    EXPECT_FALSE(slave->GetCustomers().contains(master.get()));
}

// Mode 4 on dependent axes: every major gridline of the slave on one of the master's.
TEST(ZLinearAxisSynchronization, AlignGridlinesPutsMajorsOnTheMasters) {
    auto master = MakeAxis(false, 400, 0, 10);
    auto slave = MakeAxis(false, 400, -3, 70);
    slave->SetMasterSynchronizedAxis(master.get(), ZLinearAxis::AlignGridlines);
    QVector<QLineF> masterMajor, masterMinor, major, minor;
    master->GetTickLocations(masterMajor, masterMinor);
    slave->GetTickLocations(major, minor);
    ASSERT_GE(masterMajor.size(), 2);
    // This has to stop the test on a mismatch, because the loop below uses the slave's indexes on
    // the master's gridlines.
    ASSERT_EQ(major.size(), masterMajor.size());
    for (int i = 0; i < major.size(); ++i)
        EXPECT_NEAR(major[i].y1(), masterMajor[i].y1(), 1.0) << i;
    // Matching lines alone would also allow a grid shifted by whole divisions, so the zero is
    // compared too.
    EXPECT_NEAR(slave->ValueToPixel(0), master->ValueToPixel(0), 1.0);

    // Division notifications change nothing in this mode.
    const ZLinearScaleValuesStateControls before = slave->GetScaleValues().GetState();
    slave->SynchronizeToAxis(ZLinearAxis::DivisionSettingsChanged, *master);
    EXPECT_TRUE(slave->GetScaleValues().GetState() == before);

    // A master with one gridline gives no spacing: the slave keeps its range.
    auto single = MakeAxis(false, 400, 0, 10);
    single->SetRequiredDivisionSettings(1, 0, 0, ZLinearAxis::ScaleValueDistribution(0));
    QVector<QLineF> one, none;
    single->GetTickLocations(one, none);
    ASSERT_EQ(one.size(), 1);
    auto other = MakeAxis(false, 400, -3, 70);
    Counter counter;
    // The counter is attached before the master is set, so that a rescaling caused by the link
    // itself would be counted.
    other->AddLinearAxisCustomer(&counter);
    other->SetMasterSynchronizedAxis(single.get(), ZLinearAxis::AlignGridlines);
    EXPECT_DOUBLE_EQ(other->GetUnitMinimum(), -3);
    EXPECT_DOUBLE_EQ(other->GetUnitMaximum(), 70);
    EXPECT_EQ(counter.mScaling, 0);
    other->SetMasterSynchronizedAxis(nullptr, ZLinearAxis::NoSynchronization);
    // The counter is destroyed before the axis, being declared after it, and an axis tells its
    // customers when it dies, so it must be taken off here.
    other->RemoveLinearAxisCustomer(&counter);
}

TEST(ZLinearAxisSynchronization, CopyScaleAndRequiredDivisions) {
    auto master = MakeAxis(true, 500, -2, 8);
    auto slave = MakeAxis(true, 300, 0, 1);
    slave->SetMasterSynchronizedAxis(master.get(), ZLinearAxis::CopyScale);
    EXPECT_TRUE(slave->GetScaleValues().GetState() == master->GetScaleValues().GetState());
    // Copying the scale includes the ruler: the slave was built 300 px long and ends up with the
    // master's 500.
    EXPECT_EQ(slave->GetRulerRect().width(), 500);
    master->ZoomToSpecifiedPoint(1.1, 3, true);
    EXPECT_DOUBLE_EQ(slave->GetUnitMinimum(), master->GetUnitMinimum());
    EXPECT_DOUBLE_EQ(slave->GetUnitMaximum(), master->GetUnitMaximum());
    // The master going lets the slave go free.
    master.reset();
    EXPECT_EQ(slave->GetMasterSynchronizedAxis(), nullptr);
    EXPECT_TRUE(slave->GetCustomers().isEmpty());

    // Required divisions: the range becomes the gridlines' span; refused counts change nothing.
    auto axis = MakeAxis(false, 400, 0, 9.3);
    axis->SetRequiredDivisionSettings(5, 2, 0, ZLinearAxis::ScaleValueDistribution(0));
    // The minimum has to sit on the first gridline and the width has to be five whole divisions,
    // so the old end 9.3 does not survive as it was.
    EXPECT_DOUBLE_EQ(axis->GetUnitMinimum(), axis->GetScaleValues().GetFirstMajorDivisionValue());
    EXPECT_NEAR(axis->GetUnitRange(), 5 * axis->GetScaleValues().GetMajorDivisionSize(), 1e-12);
    // Taken after the accepted request, so each refused count is compared with the range that
    // request left.
    const double minimum = axis->GetUnitMinimum(), maximum = axis->GetUnitMaximum();
    for (double count : {0.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        axis->SetRequiredDivisionSettings(count, 2, 0, ZLinearAxis::ScaleValueDistribution(0));
        EXPECT_DOUBLE_EQ(axis->GetUnitMinimum(), minimum) << count;
        EXPECT_DOUBLE_EQ(axis->GetUnitMaximum(), maximum) << count;
    }
}

// Suspended notifications and the end of the ping-pong between axes that follow each other.
TEST(ZLinearAxisSynchronization, SuspendedCustomersAndNoPingPong) {
    auto a = MakeAxis(true, 500, 0, 10);
    auto b = MakeAxis(true, 500, 0, 10);
    b->SetMasterSynchronizedAxis(a.get(), ZLinearAxis::CopyScale);
    // Each axis is now the other's master. A change of a reaches b, whose change reaches a again,
    // and the call below returns only if that circle is broken.
    a->SetMasterSynchronizedAxis(b.get(), ZLinearAxis::CopyScale);
    EXPECT_TRUE(a->SetUnitMinimumAndMaximumValues(1, 5));
    EXPECT_DOUBLE_EQ(b->GetUnitMaximum(), 5);
    {
        // Within this block neither axis tells the other, so a moves on to 2..6 while b still ends
        // at 5. Leaving the block lets the notifications through again.
        ZLinearAxis::ZSuspendNotificationsAutomator suspended(*a, *b);
        EXPECT_FALSE(a->GetSendNotificationToThisCustomer(b.get()));
        EXPECT_TRUE(a->SetUnitMinimumAndMaximumValues(2, 6));
        EXPECT_DOUBLE_EQ(b->GetUnitMaximum(), 5);
    }
    EXPECT_TRUE(a->GetSendNotificationToThisCustomer(b.get()));
    a->SetMasterSynchronizedAxis(nullptr, ZLinearAxis::NoSynchronization);
    b->SetMasterSynchronizedAxis(nullptr, ZLinearAxis::NoSynchronization);
}
