/*
 * Arms a condition for one testing and fires it at the first value that passes. StartTesting
 * installs a tester and connects a bundle whose adapter is given this condition; Trigger claims
 * the firing under the mutex and hands the rest to the condition's thread, where StopTesting takes
 * the testing down before the base raises the event. The mutex covers mTester, mFired and the
 * mTesting count, by which late work recognises that its testing is over. StopTesting also makes
 * the condition inactive, so it must be made active again before the next StartTesting.
 */
#include "experimentcontrol/ZStartStopCondition.h"

#include "base/core/IExperimentControl.h"
#include "base/events/ZTwoArgDelegate.h"
#include "data/bundles/ConditionTesterAdapter.h"
#include "data/bundles/IDataBundle2D.h"
#include "data/bundles/ZDataBundle.h"
#include "data/bundles/ZUnitConverter.h"
#include "data/core/IRepository.h"
#include "data/core/ZRepositoryEventArgs.h"
#include "data/measurements/IDataSource.h"
#include "data/measurements/ZDataSourceEventArgs.h"

#include <QDebug>

#include <cmath>

namespace {

using ReplacedDelegate = ZTwoArgDelegate<ZStartStopCondition, ZStartStopCondition, ZData::IRepository &,
                                         ZData::ZDataSourceReplacedEventArgs &>;

} // namespace

ZStartStopCondition::ZStartStopCondition() {
    // Set directly, because SetOneShot refuses every change.
    mOneShot = true;
    mHandOver.Open();
    if (ZData::IRepository *repository = ZData::Repository()) {
        mReplacedRepository = repository;
        repository->DataSourceReplacedEvent.AddDelegate(
            ReplacedDelegate(this, &ZStartStopCondition::OnDataSourceReplaced));
    }
}

ZStartStopCondition::~ZStartStopCondition() {
    mHandOver.Close();
    // The bundle's adapter was given a reference to this condition, so the bundle goes back while
    // the mutex and the tester still exist.
    ReleaseTestBundle();
}

QString ZStartStopCondition::GetBundleOwnerDescription() const {
    return QStringLiteral("Start/Stop condition.");
}

bool ZStartStopCondition::CheckIntegrity() const {
    // Only behaviours 2 to 6 compare with a level; for the others any threshold will do. A
    // threshold of 5 with an offset of 2 is checked as 3, the same difference StartTesting uses.
    if (!mActive || int(mBehavior) < 2 || int(mBehavior) > 6)
        return true;
    const ZDataValue level = ZDataValue(mThreshold) - ZDataValue(mOffset);
    return level.GetKind() != ZData::DataValueKind::Empty && std::isfinite(ZData::RealNumber(level));
}

int ZStartStopCondition::SetActive(bool active) {
    // An inactive condition tests nothing, whichever thread asks.
    if (!active) {
        // Declared before the lock, so it is destroyed after the lock is released.
        std::unique_ptr<ConditionTester> spent;
        std::scoped_lock lock(mMutex);
        spent = std::move(mTester);
        // Turns away a Trigger whose value passed Test just before the tester was taken.
        mFired = true;
    }
    return ZCondition::SetActive(active);
}

int ZStartStopCondition::SetOneShot(bool) {
    return ExperimentControls::Error::NotSupported;
}

bool ZStartStopCondition::Test(const ZDataValue &value) {
    std::scoped_lock lock(mMutex);
    return !mFired && mTester && mTester->Test(value);
}

void ZStartStopCondition::Trigger(double value) {
    std::unique_ptr<ConditionTester> spent;
    quint64 testing = 0;
    {
        std::scoped_lock lock(mMutex);
        // Two values may both pass Test before either gets here; the first to take the lock claims
        // the firing.
        if (mFired)
            return;
        mFired = true;
        spent = std::move(mTester);
        testing = mTesting;
    }
    // On the condition's own thread: at once when already there. Testing stopped (and maybe started
    // again) before the work arrives: this value belongs to a testing that is over.
    mHandOver.Run([this, value, testing] {
        {
            // Say the value passed in testing 1: a stop makes the count 2 and a new start 3, so
            // this work finds 1 against 3 and returns. The block frees the mutex before
            // StopTesting locks it again.
            std::scoped_lock lock(mMutex);
            if (testing != mTesting)
                return;
        }
        // Runs before the event, so a handler that starts a new testing does not have it stopped
        // afterwards.
        StopTesting();
        ZCondition::Trigger(value);
    });
}

// This is the level after StartTesting's unit conversion, so it can differ from threshold less
// offset.
ZDataValue ZStartStopCondition::GetTestLevel() const {
    std::scoped_lock lock(mMutex);
    return mTester ? mTester->GetLevel() : ZDataValue();
}

bool ZStartStopCondition::IsTesting() const {
    std::scoped_lock lock(mMutex);
    return mTester != nullptr || mTestingImmediate;
}

void ZStartStopCondition::StartTesting() {
    if (!mActive)
        return;
    ZDataValue level = ZDataValue(mThreshold) - ZDataValue(mOffset);
    ZData::IRepository *repository = ZData::Repository();
    ZData::IDataSource *source =
        repository && !mDataSource.IsNull() ? repository->GetDataSource(mDataSource) : nullptr;
    // The tester sees the values before the input shows them in the source's default unit.
    if (source) {
        // With centimetres as the default and metres as the base unit, a level of 20 becomes 0.2.
        ZUnitConverter converter;
        converter.SetInUnit(source->GetDefaultUnit());
        converter.SetOutUnit(source->GetBaseUnit());
        converter.ConvertDataValueOut(level);
    }
    // The tester is in place before the bundle is set up, so the first value the adapter delivers
    // already finds it.
    std::unique_ptr<ConditionTester> tester = ConditionTester::Create(int(mBehavior), level);
    {
        std::scoped_lock lock(mMutex);
        tester.swap(mTester);
        // Read after the swap, so it looks at the new tester. The same lock clears mFired and
        // raises the count, so no value can fire through the old tester and work queued by it is
        // dropped.
        mTestingImmediate = !mTester;
        mFired = false;
        ++mTesting;
    }
    tester.reset(); // the old one, no longer reachable by Test
    // Without a source the condition still counts as testing, but no bundle feeds it.
    if (!source)
        return;
    const ZDataToken token = repository->GetDataToken(mDataSource, ZData::NullSetID);
    // The adapter added earlier is still in this bundle; a second one would test each value twice.
    if (mTestBundle) {
        // A bundle left over from an earlier testing reads the current data.
        mTestBundle->ConnectInputToData(0, token);
        return;
    }
    ZData::IDataBundle *bundle = repository->CreateDataBundle2D(this);
    auto *core = dynamic_cast<ZDataBundle *>(bundle);
    mTestBundle = dynamic_cast<ZData::IDataBundle2D *>(bundle);
    if (!core || !mTestBundle) {
        qWarning() << "ZStartStopCondition::StartTesting: no test bundle for" << mDataSource.ToString();
        repository->ReleaseBundleInterface(bundle);
        mTestBundle = nullptr;
        return;
    }
    mTestBundle->DisableBundleStatistics();
    mTestBundle->SetUsePreviewAdapters(false);
    mTestBundle->ConnectInputToData(0, token);
    core->AddAdapter(0, new ConditionTesterAdapter(*this)); // the bundle owns it
}

void ZStartStopCondition::ReleaseTestBundle() {
    if (!mTestBundle)
        return;
    ZData::IDataBundle2D *bundle = mTestBundle;
    // Cleared before the release, so a call that comes back here meanwhile finds nothing to
    // release again.
    mTestBundle = nullptr;
    if (ZData::IRepository *repository = ZData::Repository())
        repository->ReleaseBundleInterface(bundle);
}

void ZStartStopCondition::StopTesting() {
    std::unique_ptr<ConditionTester> spent;
    {
        std::scoped_lock lock(mMutex);
        spent = std::move(mTester);
        mTestingImmediate = false;
        mFired = true;
        ++mTesting;
    }
    ReleaseTestBundle();
    // Outside the block above, because SetActive takes the same mutex.
    if (mActive)
        SetActive(false);
}

void ZStartStopCondition::OnDataUnitsChanged(ZData::IDataSource &, ZData::ZUnitChangedEventArgs &args) {
    ZData::IRepository *repository = ZData::Repository();
    ZData::IDataSource *source = repository ? repository->GetDataSource(mDataSource) : nullptr;
    if (!source)
        return;
    // Only the stored threshold is converted. A running tester keeps its level, which is in the
    // source's base unit and not in the default unit changing here.
    const ZData::UnitType::Enum unit = args.GetNewUnit();
    ZDataValue threshold(mThreshold);
    ZUnitConverter converter;
    converter.SetInUnit(mDataSourceUnit);
    converter.SetOutUnit(unit);
    converter.ConvertDataValueOut(threshold);
    mThreshold = ZPhysicalQuantity(threshold, mThreshold.GetUnits());
    // The next change converts from this unit: 20 cm becomes 0.2 on a change to metres, and a
    // later change to millimetres must start from metres to give 200.
    mDataSourceUnit = unit;
}

void ZStartStopCondition::OnDataSourceReplaced(ZData::IRepository &,
                                               ZData::ZDataSourceReplacedEventArgs &args) {
    // The null check keeps a condition without a source from matching a null old ID.
    if (!mDataSource.IsNull() && args.GetOldID() == mDataSource)
        SetDataSource(args.GetNewID());
}
