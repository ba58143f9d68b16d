/*
 * Checks the label and settings of ZDataSelectorGraphicsItem against a started repository that
 * holds one user-entered measurement. The fixture creates that measurement and an unconnected
 * bundle; a test then gives the bundle to the selector, connects an input and compares the label
 * after renames and unit changes. The selector is not told of these changes directly, it has to
 * hear of them through the bundle and the measurement. TearDown takes things apart selector first,
 * then bundle, then repository. The validator test at the end needs no repository and feeds keys
 * straight to a text editor.
 */
#include "gui/graph/ZDataSelectorGraphicsItem.h"

#include "base/support/EventLoopHelpers.h"
#include "data/bundles/IDataBundle2D.h"
#include "data/core/RepositoryTestSupport.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/measurements/ZUserEnteredDataMeasurement.h"
#include "support/FakeUnitCatalogue.h"

#include "base/core/ZExperimentUIDManager.h"

#include "gui/foundation/ZTextItemWidget.h"

#include <QKeyEvent>
#include <QRegExpValidator>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Creating a bundle takes an owner. As a fixture member this one lives until after TearDown has
// released the bundle.
class Holder : public ZData::IDataBundleOwner {
public:
    QString GetBundleOwnerDescription() const override { return QStringLiteral("selector test"); }
};

class ZDataSelectorTest : public StartedRepositoryTest {
protected:
    // The base class comes first because mRepository is used below. The picker strings get a known
    // text so that a label without a measurement can be compared exactly.
    void SetUp() override {
        StartedRepositoryTest::SetUp();
        ZDataSelectorGraphicsItem::kDefualtMeasurementPickerString = QStringLiteral("!Choose!");
        ZDataSelectorGraphicsItem::kDefualtRunPickerString = QStringLiteral("!Choose!");
        mDistance = new ZUserEnteredDataMeasurement(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                                    ZData::DataType::Automatic, ZData::IndependentVariableType::Index,
                                                    false);
        mDistance->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, ZData::UnitType::m, true, false);
        mDistance->SetLongName(QStringLiteral("Distance"));
        mDistance->SetShortName(QStringLiteral("D"));
        mRepository->_AddDataSource(mDistance);
        ExperimentUID run;
        mDistance->CreateUEDDataSet(run, QStringLiteral("Run 1"));
        mBundle = dynamic_cast<ZData::IDataBundle2D *>(mRepository->CreateDataBundle2D(&mHolder));
        // A fatal failure here makes gtest skip the test body but still run TearDown, which is why
        // TearDown checks mBundle for null.
        ASSERT_NE(mBundle, nullptr);
    }
    void TearDown() override {
        // The selector goes while its bundle still exists. A test that released the bundle itself
        // has set mBundle to null, so it is not released twice.
        mSelector.reset();
        if (mBundle)
            mRepository->ReleaseBundleInterface(mBundle);
        // These strings are static and would otherwise carry "!Choose!" into later tests of the
        // same process.
        ZDataSelectorGraphicsItem::kDefualtMeasurementPickerString.clear();
        ZDataSelectorGraphicsItem::kDefualtRunPickerString.clear();
        StartedRepositoryTest::TearDown();
    }
    void Connect() {
        // The null set ID names the measurement without a run, and None leaves the unit open: the
        // label then shows the base unit, metres.
        mBundle->ConnectInputToData(1, ZDataToken(mDistance->GetDataSourceID(), ZData::NullSetID,
                                                  ZData::DataSourceType::UserEnteredData, ZData::UnitType::None));
    }

    FakeUnitCatalogue mUnits; // before the repository starts
    Holder mHolder;
    ZUserEnteredDataMeasurement *mDistance = nullptr;
    ZData::IDataBundle2D *mBundle = nullptr;
    // Built with the fixture, before SetUp fills in the picker strings, so "!Choose!" appears only
    // if the selector reads them later.
    std::unique_ptr<ZDataSelectorGraphicsItem> mSelector = std::make_unique<ZDataSelectorGraphicsItem>();
};

} // namespace

TEST_F(ZDataSelectorTest, LabelFollowsBundleAndSource) {
    EXPECT_TRUE(mSelector->GetText().isEmpty()); // nothing before a bundle
    mSelector->SetDataBundle(1, mBundle);
    EXPECT_EQ(mSelector->GetText(), QStringLiteral("!Choose!")); // no measurement at the input

    Connect();
    EXPECT_EQ(mSelector->GetText(), QStringLiteral("Distance (metres)"));
    EXPECT_EQ(mSelector->GetMeasurementName(1), QStringLiteral("Distance"));

    // A rename under the selector's convention relabels; under another it does not.
    mDistance->SetLongName(QStringLiteral("Way"));
    EXPECT_EQ(mSelector->GetText(), QStringLiteral("Way (metres)"));
    mDistance->SetShortName(QStringLiteral("W"));
    EXPECT_EQ(mSelector->GetText(), QStringLiteral("Way (metres)"));

    // Applying a typed name: empty is refused, the label shows the source's name again.
    QString empty;
    // Puts a text in the label that is no name of the source. Had the refusal left the label
    // alone, "typed" would still be there and the comparison would fail.
    mSelector->SetText(QStringLiteral("typed"));
    emit mSelector->DataMeasurementNameChanged(mSelector.get(), empty, ZData::NamingConventionID::LongName);
    EXPECT_EQ(mSelector->GetText(), QStringLiteral("Way (metres)"));
    QString name = QStringLiteral("Track");
    emit mSelector->DataMeasurementNameChanged(mSelector.get(), name, ZData::NamingConventionID::LongName);
    // Under the long-name convention the typed name goes through to the measurement itself.
    EXPECT_EQ(mDistance->GetLongName(), QStringLiteral("Track"));
    // Under convention 4 a typed name is the selector's own.
    mSelector->SetNamingConvention(ZData::NamingConventionID::MeasurementName);
    name = QStringLiteral("Mine");
    emit mSelector->DataMeasurementNameChanged(mSelector.get(), name, ZData::NamingConventionID::MeasurementName);
    EXPECT_EQ(mSelector->GetCustomName(), QStringLiteral("Mine"));
    EXPECT_EQ(mDistance->GetLongName(), QStringLiteral("Track"));

    // Once the bundle is gone the label stays and no event reaches the selector.
    mSelector->SetNamingConvention(ZData::NamingConventionID::LongName);
    // Long names are in force again, the convention under which a rename did relabel above. The
    // rename to "Later" can therefore show that the selector has stopped listening.
    const QString last = mSelector->GetText();
    mRepository->ReleaseBundleInterface(mBundle);
    mBundle = nullptr;
    // The bundle goes with a deferred deletion.
    ProcessEventsUntil(
        [this] {
            // Deferred deletions are sent explicitly, for all receivers, because ordinary event
            // processing may leave them queued. If the wait runs out, the check after it fails.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return mSelector->GetDataBundle() == nullptr;
        },
        5000);
    EXPECT_EQ(mSelector->GetDataBundle(), nullptr);
    EXPECT_EQ(mSelector->GetInputIndex(), -1);
    mDistance->SetLongName(QStringLiteral("Later"));
    EXPECT_EQ(mSelector->GetText(), last);
}

// The unit the bundle shows for the selector's input names the unit part; other inputs' units and
// hidden units leave it alone.
TEST_F(ZDataSelectorTest, UnitChangeOfTheInputRelabels) {
    mSelector->SetDataBundle(1, mBundle);
    Connect();
    // Input 0 gets the same measurement so that its unit can be set as well, without an error.
    mBundle->ConnectInputToData(0, ZDataToken(mDistance->GetDataSourceID(), ZData::NullSetID,
                                              ZData::DataSourceType::UserEnteredData, ZData::UnitType::None));
    ASSERT_EQ(mSelector->GetText(), QStringLiteral("Distance (metres)"));
    struct Step {
        unsigned input;
        ZData::UnitType::Enum unit;
        bool hideUnits;
        const char *label;
    };
    // The rows build on each other, as the bundle keeps the units between them. The third row is
    // the telling one: input 0 goes back to metres while input 1 stays at centimetres, so a label
    // that followed the wrong input would read "Distance (metres)".
    const Step steps[] = {
        {1, ZData::UnitType::cm, false, "Distance (centimetres)"},
        {0, ZData::UnitType::cm, false, "Distance (centimetres)"}, // the other input's unit
        {0, ZData::UnitType::m, false, "Distance (centimetres)"},
        {1, ZData::UnitType::m, false, "Distance (metres)"},
        {1, ZData::UnitType::cm, true, "Distance"}, // units hidden: the measurement alone
    };
    for (const Step &step : steps) {
        mSelector->SetHideUnits(step.hideUnits);
        EXPECT_EQ(mBundle->SetUnitForInput(step.input, step.unit), ZData::DataError::NoError);
        EXPECT_EQ(mSelector->GetText(), QString::fromUtf8(step.label)) << step.input << " " << int(step.unit);
    }
    // Without the channel picker at the time the bundle was set, no unit subscription is made.
    mSelector->SetHideUnits(false);
    mSelector->SetChannelPickerEnabled(false);
    mSelector->SetDataBundle(1, mBundle);
    // Input 1 still has centimetres from the last row, so setting metres is a real change and not
    // a repeated value.
    const QString before = mSelector->GetText();
    mBundle->SetUnitForInput(1, ZData::UnitType::m);
    EXPECT_EQ(mSelector->GetText(), before);
}

TEST_F(ZDataSelectorTest, FlagsMaskAndLook) {
    QSignalSpy convention(mSelector.get(), &ZDataSelectorGraphicsItem::NamingConventionChanged);
    mSelector->SetNamingConvention(ZData::NamingConventionID::ShortName);
    mSelector->SetNamingConvention(ZData::NamingConventionID::ShortName);
    EXPECT_EQ(convention.count(), 1);

    mSelector->SetQualifierVisible(true);
    // The mask adds up: showing the qualifier adds 1 (4 to 5), showing the measurement symbol adds
    // 8 (4 to 12).
    EXPECT_EQ(mSelector->GetQualifierMask(), 5);
    mSelector->SetQualifierVisible(false);
    EXPECT_EQ(mSelector->GetQualifierMask(), 4);
    mSelector->SetMeasurementSymbolVisible(true);
    EXPECT_EQ(mSelector->GetQualifierMask(), 12);

    mSelector->SetLookAndFeel(Qt::Vertical, false);
    mSelector->SetLookAndFeel(Qt::Vertical, false);
    // The angle is set, not accumulated: turning by -90 on each of the two calls would give -180.
    EXPECT_EQ(mSelector->rotation(), -90);
    mSelector->SetLookAndFeel(Qt::Horizontal, false);
    EXPECT_EQ(mSelector->rotation(), 0);

    mSelector->SetDataSetPickerEnabled(true);
    // The data set picker and the channel picker exclude each other. Enabling the first also turns
    // the unit picker off and shows the run's name and symbol.
    EXPECT_FALSE(mSelector->GetChannelPickerEnabled());
    EXPECT_FALSE(mSelector->GetUnitPickerEnabled());
    EXPECT_TRUE(mSelector->GetRunNameVisible());
    EXPECT_TRUE(mSelector->GetRunSymbolVisible());
    mSelector->SetChannelPickerEnabled(true);
    EXPECT_FALSE(mSelector->GetDataSetPickerEnabled());
    EXPECT_TRUE(mSelector->GetUnitsVisible());

    // Growing text tells the owner of the new size.
    QSignalSpy size(mSelector.get(), &ZDataSelectorGraphicsItem::SizeChanged);
    mSelector->SetText(QStringLiteral("A much longer measurement name"));
    EXPECT_GE(size.count(), 1);
    EXPECT_GT(mSelector->size().width(), mSelector->sizeHint(Qt::PreferredSize).width() - 1);
}

namespace {
// Deriving from the widget gives access to its key handler. Calling it directly needs no scene or
// window to deliver the event.
class TypingEditor : public ZTextItemWidget {
public:
    TypingEditor()
        : ZTextItemWidget(nullptr, false) {}
    void Type(int key, const QString &text) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, text);
        keyPressEvent(&event);
    }
};
} // namespace

// The renaming expressions: brackets never, and for runs neither parentheses nor commas.
TEST(ZTextItemWidgetValidator, RejectedKeysAreDropped) {
    TypingEditor editor;
    editor.SetAsEditor(true);
    // The expression matches exactly one character, so it is the text of each key that is tested;
    // the whole content "a(" would not match it.
    editor.SetValidator(new QRegExpValidator(QRegExp(QStringLiteral("[^\\[\\]]")), nullptr));
    editor.setFocus();
    for (const QString &key : {QStringLiteral("a"), QStringLiteral("["), QStringLiteral("("), QStringLiteral("]")})
        editor.Type(0, key);
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("a("));
    // A new expression applies to later keys only: the "(" already typed stays, the comma is
    // dropped and "b" is added.
    editor.SetValidatorExpression(QRegExp(QStringLiteral("[^\\[\\]\\)\\(,]")));
    editor.Type(0, QStringLiteral(","));
    editor.Type(0, QStringLiteral("b"));
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("a(b"));
    // Backspace carries the text "\b", which the expression would accept as a character, yet it
    // has to delete: "a(b" becomes "a(".
    editor.Type(Qt::Key_Backspace, QStringLiteral("\b"));
    EXPECT_EQ(editor.toPlainText(), QStringLiteral("a("));
}
