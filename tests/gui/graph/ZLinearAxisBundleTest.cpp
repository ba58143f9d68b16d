/*
 * Runs ZLinearAxis against a started repository with one measurement in metres and checks how the
 * axis obtains a bundle, shows a measurement, converts units, moves its range and saves itself.
 * MakeAxis builds each axis and registers a customer that writes its notifications to a text log,
 * so a test can compare what was sent and in which order. Tests clear that log after their
 * preparations and then look only at the step in question. An Owner, where one is passed, decides
 * whether a bundle is lent, whether the range is reset and where a date range starts.
 */
#include "gui/graph/ZLinearAxis.h"

#include "base/PythonRunner.h"
#include "base/support/EventLoopHelpers.h"
#include "data/bundles/IDataBundle2D.h"
#include "data/bundles/ZDataBundle.h"
#include "data/core/RepositoryTestSupport.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/measurements/ZUserEnteredDataMeasurement.h"
#include "support/FakeUnitCatalogue.h"

#include "base/core/ZExperimentUIDManager.h"

#include <QDomDocument>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

namespace {

namespace Units = ZData::UnitType;

// Answers the axis from plain fields that a test sets before making the axis. With mLent left null
// nothing is lent. The axis keeps a pointer to its owner, so an Owner is declared ahead of the
// axes that use it.
class Owner : public ILinearAxisOwner {
public:
    ZData::IDataBundle2D *GetIndependentAxisBundle() override { return mLent; }
    int GetAxisRangeStart() override { return mStart; }
    bool AxisShouldResetRange(const ZDataToken &) override { return mReset; }
    ZData::IDataBundle2D *mLent = nullptr;
    // Becomes the minimum of a horizontal axis that switches to date and time.
    int mStart = 1700000000;
    bool mReset = false;
};

class BundleOwner : public ZData::IDataBundleOwner {
public:
    QString GetBundleOwnerDescription() const override { return QStringLiteral("lender"); }
};

// The measurement and unit notifications, with what they carry.
class Customer : public ZLinearAxisCustomer {
public:
    void AxisBeingDestroyed(const ZLinearAxis &) override { mLog << QStringLiteral("destroyed"); }
    void AxisScalingHasChanged(const ZLinearAxis &) override { mLog << QStringLiteral("scaling"); }
    void AxisBeginningChangeMeasurement(const ZLinearAxis &, const ZDataToken &token) override {
        mLog << QStringLiteral("begin %1").arg(Name(token));
    }
    void AxisEndingChangeMeasurement(const ZLinearAxis &, const ZDataToken &token) override {
        mLog << QStringLiteral("end %1").arg(Name(token));
    }
    void AxisChangingUnitOfMeasure(const ZLinearAxis &, Units::Enum from, Units::Enum to) override {
        // Units are written as numbers: in the expected logs 1280 is metres and 1281 centimetres,
        // so "unit 1280>1281" is a change from metres to centimetres.
        mLog << QStringLiteral("unit %1>%2").arg(from).arg(to);
    }
    // Reduces a token to what the tests compare: the fixture's measurement with its unit number,
    // or "other" for a different source such as date and time.
    QString Name(const ZDataToken &token) const {
        return token.GetDataSourceID() == mSource ? QStringLiteral("source %1").arg(token.GetUnit())
                                                  : QStringLiteral("other");
    }
    // Filled in by the fixture's SetUp once the measurement exists, before a test makes an axis.
    ExperimentUID mSource;
    QStringList mLog;
};

class ZLinearAxisBundleTest : public StartedRepositoryTest {
protected:
    void SetUp() override {
        StartedRepositoryTest::SetUp();
        mDistance = new ZUserEnteredDataMeasurement(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                                    ZData::DataType::Automatic, ZData::IndependentVariableType::Index,
                                                    false);
        mDistance->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, Units::m, true, false);
        mRepository->_AddDataSource(mDistance); // the repository owns it
        ExperimentUID run;
        mDistance->CreateUEDDataSet(run, QStringLiteral("Run 1"));
        // The ID is copied so that Distance() does not go through mDistance. Tokens can then still
        // be built after the repository, which owns the measurement, has stopped.
        mDistanceID = mCustomer.mSource = mDistance->GetDataSourceID();
    }
    // The axis is created in steps: constructed, initialized, sized to 400 along its direction,
    // and only then given the customer, so the log holds nothing from the preparation. The caller
    // owns the axis. The customer must outlive it, because the axis still notifies it when
    // destroyed.
    std::unique_ptr<ZLinearAxis> MakeAxis(bool horizontal, ILinearAxisOwner *owner = nullptr) {
        auto axis = std::make_unique<ZLinearAxis>(nullptr, nullptr, owner, horizontal, true);
        axis->ConstructionCompleteInitialization();
        axis->resize(horizontal ? QSizeF(400, 30) : QSizeF(30, 400));
        axis->AddLinearAxisCustomer(&mCustomer);
        return axis;
    }
    // Without an argument the token leaves the unit open, and the axis answers with the
    // measurement's own unit, metres.
    ZDataToken Distance(Units::Enum unit = Units::None) const {
        return ZDataToken(mDistanceID, ZData::NullSetID, ZData::DataSourceType::UserEnteredData, unit);
    }

    FakeUnitCatalogue mUnits; // before the repository starts
    ZUserEnteredDataMeasurement *mDistance = nullptr;
    ExperimentUID mDistanceID;
    Customer mCustomer;
};

} // namespace

TEST_F(ZLinearAxisBundleTest, AxisOwnsABundleForItsMeasurement) {
    // Counted beforehand, so the test depends on the difference of one and not on what else the
    // repository holds.
    const int bundles = mRepository->GetNumberOfBundles();
    auto axis = MakeAxis(false);
    EXPECT_EQ(mRepository->GetNumberOfBundles(), bundles + 1);
    ZData::IDataBundle2D *bundle = axis->GetDataBundle();
    ASSERT_NE(bundle, nullptr);
    EXPECT_TRUE(axis->OwnsDataBundle());
    EXPECT_EQ(axis->GetBundleOwnerDescription(), QStringLiteral("ZLinearAxis"));
    auto *core = static_cast<ZDataBundle *>(mRepository->GetIBundleDetailInterface(bundle));
    EXPECT_EQ(core->GetOwner(), static_cast<ZData::IDataBundleOwner *>(axis.get()));
    EXPECT_EQ(bundle->GetGenericTokenMode(), 0);
    EXPECT_TRUE(core->AreStatisticsDisabled());
    EXPECT_FALSE(bundle->IsInputTrackingDataSets(0));
    EXPECT_FALSE(bundle->IsInputTrackingDataSets(1));
    // A vertical axis works on input 1 of the bundle, a horizontal one on input 0.
    EXPECT_EQ(axis->GetInputIndex(), 1);
    EXPECT_EQ(axis->GetAxisUnitOfMeasure(), Units::None); // nothing shown yet

    // The measurement, not a run, on the vertical axis' input; its unit follows.
    axis->ChangeAxisMeasurement(Distance());
    // The request named no unit; the token read back has metres filled in from the measurement.
    EXPECT_EQ(axis->GetDataToken(), Distance(Units::m));
    EXPECT_FALSE(bundle->IsInputConnectedToDataSource(0));
    EXPECT_EQ(axis->GetAxisUnitOfMeasure(), Units::m);
    // The whole log is compared, so an additional notification, of scaling for instance, would
    // fail the test too.
    EXPECT_EQ(mCustomer.mLog, QStringList{"end source 1280"});
    // One connected input holds one reference, which also shows that the other input did not take
    // the measurement.
    EXPECT_EQ(mDistance->GetMeasurementReferenceCount(), 1);

    // Going, the axis hands its bundle back, and with it the reference.
    mCustomer.mLog.clear();
    axis.reset();
    // The repository stops counting the bundle at once, while the reference on the measurement may
    // last longer.
    EXPECT_EQ(mRepository->GetNumberOfBundles(), bundles);
    EXPECT_EQ(mCustomer.mLog, QStringList{"destroyed"});
    // The reference goes with a deferred deletion, which a loaded machine may take a while to reach.
    ProcessEventsUntil(
        [this] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return mDistance->GetMeasurementReferenceCount() == 0;
        },
        5000);
    EXPECT_EQ(mDistance->GetMeasurementReferenceCount(), 0);
}

TEST_F(ZLinearAxisBundleTest, UnitChangeConvertsTheRange) {
    auto axis = MakeAxis(false);
    axis->ChangeAxisMeasurement(Distance());
    // Two metres give a range whose conversion is easy to follow: 0 to 2 becomes 0 to 200 in
    // centimetres, the same stretch of data under another unit.
    ASSERT_TRUE(axis->SetUnitMinimumAndMaximumValues(0, 2));
    mCustomer.mLog.clear();

    axis->ChangeAxisUnitOfMeasure(Units::cm);
    EXPECT_DOUBLE_EQ(axis->GetUnitMinimum(), 0);
    EXPECT_DOUBLE_EQ(axis->GetUnitMaximum(), 200);
    EXPECT_EQ(axis->GetAxisUnitOfMeasure(), Units::cm);
    EXPECT_EQ(axis->GetDataToken().GetUnit(), Units::cm);
    EXPECT_EQ(mCustomer.mLog, QStringList{"unit 1280>1281"}); // one notification, no scaling of its own
    EXPECT_EQ(axis->GetAxisUnitOfMeasureString(), QStringLiteral("centimetres"));

    // A unit of another group leaves range, unit and customers alone.
    mCustomer.mLog.clear();
    // Seconds cannot express a length, so the request is dropped as a whole: the maximum stays at
    // 200 and the unit at centimetres.
    axis->ChangeAxisUnitOfMeasure(Units::Seconds);
    EXPECT_DOUBLE_EQ(axis->GetUnitMaximum(), 200);
    EXPECT_EQ(axis->GetAxisUnitOfMeasure(), Units::cm);
    EXPECT_TRUE(mCustomer.mLog.isEmpty());

    // A token naming a unit shows the data in it.
    axis->ChangeAxisMeasurement(Distance(Units::m));
    EXPECT_EQ(axis->GetAxisUnitOfMeasure(), Units::m);
    EXPECT_EQ(axis->GetAxisUnitOfMeasureString(), QStringLiteral("metres"));

    // A custom unit is named by its source.
    mDistance->SetGenericTypeAndCustomUnit(ZData::GenericMeasurementType::Custom, QStringLiteral("paces"), false);
    // The measurement is applied again without a unit, so that the axis takes the unit the source
    // has now.
    axis->ChangeAxisMeasurement(Distance());
    // The number of a custom unit is not fixed in advance, so the test asks for its kind and
    // compares the name.
    EXPECT_TRUE(Units::IsCustomUnitType(axis->GetAxisUnitOfMeasure()));
    EXPECT_EQ(axis->GetAxisUnitOfMeasureString(), QStringLiteral("paces"));
}

TEST_F(ZLinearAxisBundleTest, DateAndTimeFollowTheMeasurement) {
    Owner owner;
    auto axis = MakeAxis(true, &owner);
    EXPECT_EQ(axis->GetInputIndex(), 0);
    // The text of this value as an ordinary number, kept to compare with the dated text and with
    // the text after switching back.
    const QString plain = axis->GetTickTextValue(1700000005, false);

    axis->ChangeAxisMeasurement(mRepository->GetDateTimeDataToken());
    EXPECT_TRUE(axis->GetScaleValues().IsDateTimeMode());
    // The range begins at the owner's start value, 1700000000, and spans 10.
    EXPECT_DOUBLE_EQ(axis->GetUnitMinimum(), 1700000000);
    EXPECT_DOUBLE_EQ(axis->GetUnitMaximum(), 1700000010);
    // Divisions chosen for date and time: whole seconds.
    const double size = axis->GetScaleValues().GetMajorDivisionSize();
    // Equal to its own floor means the division has no fraction of a second.
    EXPECT_EQ(size, std::floor(size));
    const QString dated = axis->GetTickTextValue(1700000005, false);
    EXPECT_NE(dated, plain);
    EXPECT_TRUE(dated.contains(QLatin1Char(':'))) << dated.toStdString();
    // The range is already changed when customers hear that the change of measurement has ended:
    // "scaling" comes before "end other".
    EXPECT_EQ(mCustomer.mLog, QStringList({"scaling", "end other"}));

    // An ordinary measurement again: numbers.
    axis->ChangeAxisMeasurement(Distance());
    EXPECT_FALSE(axis->GetScaleValues().IsDateTimeMode());
    // The same text as at the beginning, so nothing of the date formatting is left over.
    EXPECT_EQ(axis->GetTickTextValue(1700000005, false), plain);

    // A vertical axis keeps numbers when the horizontal measurement is a date: only its own input counts.
    auto vertical = MakeAxis(false, &owner);
    vertical->ChangeAxisMeasurement(Distance());
    EXPECT_FALSE(vertical->GetScaleValues().IsDateTimeMode());
}

TEST_F(ZLinearAxisBundleTest, OwnerMayResetOrLendTheBundle) {
    BundleOwner lender;
    ZData::IDataBundle *made = mRepository->CreateDataBundle2D(&lender);
    Owner owner;
    owner.mLent = dynamic_cast<ZData::IDataBundle2D *>(made);
    owner.mReset = true;
    // Counted after the lent bundle was made. The horizontal axis must therefore add nothing to
    // this number.
    const int bundles = mRepository->GetNumberOfBundles();
    {
        // Both axes live only in this block, so the checks after it see what their destruction
        // gave back: the vertical axis' own bundle is gone and the lent one is not.
        auto axis = MakeAxis(true, &owner);
        EXPECT_EQ(axis->GetDataBundle(), owner.mLent);
        EXPECT_FALSE(axis->OwnsDataBundle());
        EXPECT_EQ(mRepository->GetNumberOfBundles(), bundles);
        axis->ChangeAxisMeasurement(Distance());
        // The owner asked for a reset, which gives the range 0 to 10.
        EXPECT_DOUBLE_EQ(axis->GetUnitMinimum(), 0);
        EXPECT_DOUBLE_EQ(axis->GetUnitMaximum(), 10);
        // A vertical axis makes its own whatever the owner lends.
        auto vertical = MakeAxis(false, &owner);
        EXPECT_NE(vertical->GetDataBundle(), owner.mLent);
    }
    // The lent bundle stays with its owner.
    EXPECT_EQ(mRepository->GetNumberOfBundles(), bundles);
    // The lookup still finds the bundle, so the axis did not release what it had borrowed. Its
    // creator, this test, does that next.
    EXPECT_NE(mRepository->GetIBundleDetailInterface(made), nullptr);
    mRepository->ReleaseBundleInterface(made);
}

// The repository deletes the bundles it still holds when it stops: the axis lets go of its own.
TEST_F(ZLinearAxisBundleTest, AxisOutlivesTheRepository) {
    auto axis = MakeAxis(false);
    axis->ChangeAxisMeasurement(Distance());
    ZData::StopRepository();
    // The axis must drop its pointer when the repository deletes the bundle, otherwise the calls
    // below would reach a deleted object.
    EXPECT_EQ(axis->GetDataBundle(), nullptr);
    EXPECT_EQ(axis->GetDataToken(), ZDataToken());
    EXPECT_EQ(axis->GetAxisUnitOfMeasure(), Units::Enum(0));
    mCustomer.mLog.clear();
    // Without a bundle both requests have no effect, and customers are not told of a change that
    // did not happen.
    axis->ChangeAxisMeasurement(Distance());
    axis->ChangeAxisUnitOfMeasure(Units::cm);
    EXPECT_TRUE(mCustomer.mLog.isEmpty());
    // The axis is destroyed while the repository is stopped, when it has no bundle to hand back.
    axis.reset();
    ZData::StartRepository(); // for TearDown
}

namespace {

// A customer with a wish for the range shown.
class WishingCustomer : public ZLinearAxisCustomer {
public:
    WishingCustomer(double minimum, double maximum)
        : mMinimum(minimum)
        , mMaximum(maximum) {}
    void AxisBeingDestroyed(const ZLinearAxis &) override {}
    // Returning true marks the two values as a wish. The fixture's Customer does not override this
    // and counts as having none, which the last row of the table below relies on.
    bool GetDesiredUnitRange(double &minimum, double &maximum) override {
        minimum = mMinimum;
        maximum = mMaximum;
        return true;
    }
    double mMinimum, mMaximum;
};

} // namespace

// The automatic-scaling, unit and customer-range examples, each a row: the range the axis starts
// from, what is done, the answer, the range after and the customers' log.
TEST_F(ZLinearAxisBundleTest, RangeChangesFromDataUnitsAndCustomers) {
    // Bounds that are not finite must be refused before they reach the range: the axis answers
    // false and stays at 0 to 7.
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double Inf = std::numeric_limits<double>::infinity();
    // The result of act is compared with answer, and the log must match completely, so an empty
    // list means that no customer was notified.
    struct Case {
        const char *name;
        bool horizontal;
        double from, to;
        std::function<bool(ZLinearAxis &)> act;
        bool answer;
        double minimum, maximum;
        QStringList log;
    };
    const auto bring = [](int mechanism, double low, double high, bool locked = false) {
        // Captures by value, because the function is stored in the table and runs after the
        // arguments of bring are gone.
        return [=](ZLinearAxis &axis) {
            axis.mAutomaticScalingMechanism = static_cast<IAxisBehaviorControl::AutomaticScalingMechanism>(mechanism);
            axis.SetScalingLocked(locked);
            return axis.BringUnitMinimumAndMaximumValuesIntoView(low, high);
        };
    };
    const QStringList scaled{QStringLiteral("scaling")};
    // The data needs 8 while the axis shows 0 to 7. Growing ends at 9, which is 8 plus a seventh
    // of the span of 7. Paging starts a new range of the same span at the data, 8 to 15. Sliding
    // moves both ends by the missing 1, to 1 to 8. Locked scaling forbids a new span, so mechanism
    // 1 pages instead of growing, and with mechanism 0 nothing moves.
    const Case cases[] = {
        {"grow by a seventh", true, 0, 7, bring(1, 0, 8), true, 0, 9, scaled},
        {"page on the horizontal axis", true, 0, 7, bring(4, 0, 8), true, 8, 15, scaled},
        {"slide", true, 0, 7, bring(5, 0, 8), true, 1, 8, scaled},
        {"slide on a vertical axis for mechanism 4", false, 0, 7, bring(4, 0, 8), true, 1, 8, scaled},
        {"scaling locked pages", true, 0, 7, bring(1, 0, 8, true), true, 8, 15, scaled},
        {"scaling locked with no mechanism", true, 0, 7, bring(0, 0, 8, true), false, 0, 7, {}},
        {"data already in view", true, 0, 7, bring(1, 1, 6), false, 0, 7, {}},
        {"a bound that is no number", true, 0, 7, bring(1, NaN, 8), false, 0, 7, {}},
        {"an infinite bound", true, 0, 7, bring(1, 0, Inf), false, 0, 7, {}},
        {"metres to centimetres", false, 0, 2,
         [](ZLinearAxis &axis) {
             axis.ChangeAxisUnitOfMeasure(Units::cm);
             return true;
         },
         true, 0, 200, {QStringLiteral("unit 1280>1281")}},
        {"a unit the data does not convert to", false, 0, 2,
         [](ZLinearAxis &axis) {
             // The constant true only fills the answer column; that nothing happened is shown by
             // the unchanged range and the empty log.
             axis.ChangeAxisUnitOfMeasure(Units::Seconds);
             return true;
         },
         true, 0, 2, {}},
        {"customers' wishes", true, 0, 7,
         [](ZLinearAxis &axis) {
             // The combined wish is the smallest range that holds both: the minimum -1 comes from
             // b, the maximum 5 from a. Asking does not move the axis, which stays at 0 to 7.
             WishingCustomer a(0, 5), b(-1, 3);
             axis.AddLinearAxisCustomer(&a);
             axis.AddLinearAxisCustomer(&b);
             double minimum = 0, maximum = 0;
             const bool answer = axis.GetCustomerDesiredUnitRange(minimum, maximum);
             // Both customers are local to this function and must be removed before it returns, or
             // the axis would later notify destroyed objects.
             axis.RemoveLinearAxisCustomer(&a);
             axis.RemoveLinearAxisCustomer(&b);
             return answer && minimum == -1 && maximum == 5;
         },
         true, 0, 7, {}},
        {"no customer wishes", true, 0, 7,
         [](ZLinearAxis &axis) {
             // Two values that no customer asks for. The function returns true if the axis claims
             // a wish or touches either of them, hence the expected false.
             double minimum = 42, maximum = 43;
             return axis.GetCustomerDesiredUnitRange(minimum, maximum) || minimum != 42 || maximum != 43;
         },
         false, 0, 7, {}},
    };
    Owner owner;
    for (const Case &c : cases) {
        auto axis = MakeAxis(c.horizontal, &owner);
        // The measurement comes before the range, so that the rows that change units start from
        // metres.
        axis->ChangeAxisMeasurement(Distance());
        ASSERT_TRUE(axis->SetUnitMinimumAndMaximumValues(c.from, c.to));
        // Also drops the "destroyed" entry that the previous row's axis leaves when it goes at the
        // end of its pass.
        mCustomer.mLog.clear();
        EXPECT_EQ(c.act(*axis), c.answer) << c.name;
        EXPECT_DOUBLE_EQ(axis->GetUnitMinimum(), c.minimum) << c.name;
        EXPECT_DOUBLE_EQ(axis->GetUnitMaximum(), c.maximum) << c.name;
        EXPECT_EQ(mCustomer.mLog, c.log) << c.name;
        mCustomer.mLog.clear();
    }
}

// Moves no longer than a tenth of a minor division are held back, but data just past an end still
// comes into view: that end moves by the tenth (a sliding range whole); longer moves are exact.
TEST_F(ZLinearAxisBundleTest, DataJustPastAnEndComesIntoView) {
    struct Case {
        const char *name;
        int mechanism;
        double overshoot; // in tenths of a minor division; negative below the minimum
        double minimumMove, maximumMove; // in the same tenths
    };
    // Half a tenth is too short a move, so the end goes a full tenth: overshoot 0.5 gives move 1.
    // Two tenths are long enough and are followed exactly. Sliding keeps the span, so both ends
    // move by the same amount.
    const Case cases[] = {
        {"grow exactly, half a tenth above", 3, 0.5, 0, 1},
        {"grow exactly, half a tenth below", 3, -0.5, -1, 0},
        {"grow exactly, two tenths above", 3, 2, 0, 2},
        {"slide, half a tenth above", 5, 0.5, 1, 1},
        {"slide, half a tenth below", 5, -0.5, -1, -1},
    };
    Owner owner;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto axis = MakeAxis(true, &owner);
        ASSERT_TRUE(axis->SetUnitMinimumAndMaximumValues(0, 7));
        int minors = 0, majors = 0, precision = 0;
        double first = 0, size = 0, zero = 0;
        // Read after the range is set, since the divisions depend on it.
        axis->GetDivisionSettings(&minors, &majors, &first, &size, &zero, &precision);
        // One tenth of a minor division in axis units. With a major size of 1 and 5 minors it
        // would be 0.02. An axis without minor divisions uses the major one, which also avoids
        // dividing by zero.
        const double t = size / (minors > 0 ? minors : 1) / 10;
        // With zero here the data would not lie past the end at all and the rows would test
        // nothing.
        ASSERT_GT(t, 0);
        axis->mAutomaticScalingMechanism = static_cast<IAxisBehaviorControl::AutomaticScalingMechanism>(c.mechanism);
        // Only one end is exceeded at a time; the other bound lies well inside, at 1 or 6. For 0.5
        // the data runs from 1 to 7 plus half of t, for -0.5 from minus half of t to 6.
        const double low = c.overshoot < 0 ? c.overshoot * t : 1, high = c.overshoot > 0 ? 7 + c.overshoot * t : 6;
        EXPECT_TRUE(axis->BringUnitMinimumAndMaximumValuesIntoView(low, high));
        EXPECT_NEAR(axis->GetUnitMinimum(), c.minimumMove * t, 1e-9);
        EXPECT_NEAR(axis->GetUnitMaximum(), 7 + c.maximumMove * t, 1e-9);
        // The moves above are compared with a tolerance, but the data must lie fully within the
        // range, so these two checks have none.
        EXPECT_LE(axis->GetUnitMinimum(), low);
        EXPECT_GE(axis->GetUnitMaximum(), high);
    }
}

// The axis' element carries its bundle: the measurement and unit it shows come back with it, and
// an element whose bundle part names nothing leaves a new axis without a measurement.
TEST_F(ZLinearAxisBundleTest, SavedElementCarriesTheBundle) {
    auto saved = MakeAxis(false);
    // Centimetres differ from the measurement's own metres, so finding them after the restore
    // proves that the unit came from the saved element.
    saved->ChangeAxisMeasurement(Distance(Units::cm));
    ASSERT_EQ(saved->GetAxisUnitOfMeasure(), Units::cm);
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("Root"));
    document.appendChild(root);
    saved->SaveAttributes(root);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("axis.xml"));
    {
        // The inner block closes the file, and so writes it out completely, before Python opens
        // it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(document.toByteArray());
    }
    QByteArray out;
    // A separate parser reads the element, so its names are checked independently of the restoring
    // code. The script prints three lines: token mode, number of inputs and their indexes; the
    // measurement ID of the second input; and whether the scale controller's element is present.
    ASSERT_TRUE(RunPython(QStringLiteral("import sys, xml.etree.ElementTree as E\n"
                                         "a = E.parse(sys.argv[1]).getroot().find('ZLinearAxis')\n"
                                         "ins = a.findall('BundleInput')\n"
                                         "print(a.get('BundleGenericTokenMode'), len(ins), "
                                         "' '.join(i.get('BundleIndex') for i in ins))\n"
                                         "print(ins[1].get('BundleMeasID'))\n"
                                         "print(a.find('ZLinearAxisScaleValueController') is not None)"),
                          &out, {path}))
        << out.toStdString();
    // Trimming removes the last newline, which would otherwise yield a fourth, empty piece.
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3);
    // Token mode 0, then two inputs with the indexes 0 and 1. The unconnected input is written
    // too.
    EXPECT_EQ(lines[0], QByteArray("0 2 0 1"));
    EXPECT_EQ(QString::fromUtf8(lines[1]), mDistanceID.ToString());
    EXPECT_EQ(lines[2], QByteArray("True"));

    auto restored = MakeAxis(false);
    mCustomer.mLog.clear();
    restored->RestoreAttributes(root);
    EXPECT_EQ(restored->GetDataToken().GetDataSourceID(), mDistanceID);
    EXPECT_EQ(restored->GetAxisUnitOfMeasure(), Units::cm);
    ASSERT_FALSE(mCustomer.mLog.isEmpty());
    // Only the first entry is fixed: the measurement arrives already in centimetres, not in metres
    // with a change of unit afterwards.
    EXPECT_EQ(mCustomer.mLog.first(), QStringLiteral("end source %1").arg(int(Units::cm)));

    // An axis saved before it showed anything restores to nothing shown.
    auto blank = MakeAxis(false);
    QDomDocument blankDocument;
    QDomElement blankRoot = blankDocument.createElement(QStringLiteral("Root"));
    blankDocument.appendChild(blankRoot);
    blank->SaveAttributes(blankRoot);
    // The element goes into the axis that still shows the distance, so restoring has to disconnect
    // the input and not merely leave it unconnected.
    restored->RestoreAttributes(blankRoot);
    EXPECT_FALSE(restored->GetDataBundle()->IsInputConnectedToDataSource(1));
    EXPECT_EQ(restored->GetAxisUnitOfMeasure(), Units::None);
}
