/*
 * Tests the spectrometer's vertical axis together with its quick-calculation button and its
 * measurement selector. A choice made on the button or the axis becomes an adapter token that the
 * axis passes to its owner, the plot area; the owner carries out the change, and the axis title
 * follows. The fixture's plot area records these tokens, so a test can count the requests as well
 * as look at their effect. The view is really shown, because the clicks and keys travel through
 * its viewport. Selector tests work on a data bundle of their own, and name formats kept in static
 * members are put back afterwards.
 */
#include "app/graph/SpectrometerDataSelector.h"
#include "app/graph/SpectrometerLinearAxis.h"
#include "app/graph/SpectrometerPlotArea.h"
#include "app/graph/SpectrometerQuickCalcButtonWidget.h"

#include "gui/foundation/ZTextItemWidget.h"

#include "base/PythonRunner.h"
#include "base/strings/QStringHelper.h"
#include "base/core/ZExperimentUIDManager.h"
#include "base/locale/ZResourceManager.h"
#include "data/bundles/IDataBundle2D.h"
#include "data/bundles/ZQuickCalcAdapter.h"
#include "data/core/RepositoryTestSupport.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZAdapterToken.h"
#include "data/measurements/ZUserEnteredDataMeasurement.h"
#include "app/graph/SpectrumGraphTestSupport.h"
#include "support/FakeUnitCatalogue.h"

#include <QApplication>
#include <QDomDocument>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

namespace Units = ZData::UnitType;
namespace QC = ZData::QuickCalcType;

// The plot area as the axes' owner, noting every adapter change it carries out.
class NotingPlotArea : public SpectrometerPlotArea {
public:
    NotingPlotArea() : SpectrometerPlotArea(nullptr, nullptr, false) {}
    // Notes the token first and then lets the real plot area act on it, so the list holds the
    // requests in order and the axis still changes as usual.
    void UserRequestedAdapterChange(ZLinearAxis *axis, const ZAdapterToken &adapter) override {
        mTokens << adapter;
        SpectrometerPlotArea::UserRequestedAdapterChange(axis, adapter);
    }
    // Grows across a whole test; a test that counts the tokens of one step clears it before that
    // step.
    QList<ZAdapterToken> mTokens;
};

// The repository wants an owner for each bundle it creates. In the tests below it is declared
// before the bundle and outlives it.
class BundleOwner : public ZData::IDataBundleOwner {
public:
    QString GetBundleOwnerDescription() const override { return QStringLiteral("test"); }
};

// Reads the first argument of each recorded signal and returns plain integers in the order of
// emission, so that a whole sequence can be compared with a list such as 7, 4, 0.
QList<int> Choices(const QSignalSpy &spy) {
    QList<int> out;
    for (const QList<QVariant> &call : spy)
        out << call.at(0).value<ZData::QuickCalcType::Enum>();
    return out;
}

// Sets up three columns, a plot area with one vertical axis and a visible view. The axis starts on
// mColumns[0]; the other columns are there to switch to.
class SpectrometerAxisFixture : public StartedRepositoryTest {
protected:
    // The repository has to run before columns can be added, and the program strings must be
    // loaded before the formats for quick calculations are read from them.
    void SetUp() override {
        StartedRepositoryTest::SetUp();
        ASSERT_TRUE(LoadProgramStrings());
        // As the application registers them at start-up.
        ZQuickCalcAdapter::SetQuickCalcFormat(QC::Inverse, ZResourceManager::sInstance.LoadStringResource(11111));
        ZQuickCalcAdapter::SetQuickCalcFormat(QC::NaturalLog, ZResourceManager::sInstance.LoadStringResource(11112));
        // The order matters to the tests, which use the indexes: 0 is Absorbance, 1 is
        // Transmittance and 2 is Intensity.
        for (const QString &name : {QStringLiteral("Absorbance"), QStringLiteral("Transmittance"),
                                    QStringLiteral("Intensity")})
            mColumns << Column(name);
        mView.setScene(&mScene);
        mPlotArea = new NotingPlotArea();
        mScene.addItem(mPlotArea);
        mPlotArea->resize(800, 500);
        // The factory returns the general axis type; the cast also checks that this plot area
        // makes spectrometer axes. The argument false asks for a vertical one.
        mAxis = qobject_cast<SpectrometerLinearAxis *>(mPlotArea->CreateLinearAxis(false));
        ASSERT_NE(mAxis, nullptr);
        mPlotArea->AddVerticalAxis(mAxis, mPlotArea->DetermineAxisPlacement(0));
        mPlotArea->LayoutAxesAndDataArea();
        // Done after the axis has its place in the plot area, so the change runs with an owner and
        // a layout present.
        mAxis->ChangeAxisMeasurement(mColumns[0]);
        mView.resize(800, 500);
        // The view must be shown so that simulated mouse events find the items at their mapped
        // positions.
        mView.show();
    }
    // The plot area goes while the repository still runs. The formats are static and would
    // otherwise carry over into the next test, so they are reset here as well.
    void TearDown() override {
        delete mPlotArea;
        ZQuickCalcAdapter::ResetFormats();
        StartedRepositoryTest::TearDown();
    }
    // Adds a column in metres with one empty run and returns a token for the column as a whole.
    // Long and short name are the same, so the expected titles do not depend on which naming
    // convention a selector uses.
    ZDataToken Column(const QString &name) {
        auto *column = new ZUserEnteredDataMeasurement(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                                       ZData::DataType::Automatic,
                                                       ZData::IndependentVariableType::Index, false);
        column->SetGenericTypeAndBaseUnit(ZData::GenericMeasurementType::Custom, Units::m, true, false);
        column->SetLongName(name);
        column->SetShortName(name);
        mRepository->_AddDataSource(column);
        ExperimentUID run;
        column->CreateUEDDataSet(run, QStringLiteral("Run 1"));
        return ZDataToken(column->GetDataSourceID(), ZData::NullSetID, ZData::DataSourceType::UserEnteredData,
                          Units::None);
    }
    // Maps the item's centre through scene and view to a viewport pixel and clicks there. The item
    // receives the click by hit testing, as from a user, so its centre must be inside the view and
    // not covered by another item.
    void Click(QGraphicsItem *item, Qt::MouseButton button = Qt::LeftButton) {
        const QPoint at = mView.mapFromScene(item->mapToScene(item->boundingRect().center()));
        QTest::mouseClick(mView.viewport(), button, Qt::NoModifier, at);
    }

    FakeUnitCatalogue mUnits; // before the repository starts
    QList<ZDataToken> mColumns;
    QGraphicsScene mScene;
    QGraphicsView mView;
    NotingPlotArea *mPlotArea = nullptr;
    SpectrometerLinearAxis *mAxis = nullptr;
};

} // namespace

// Steps through logarithm, inverse and none, and checks for each that one token went through the
// owner and that type, signal and title agree.
TEST_F(SpectrometerAxisFixture, QuickCalculationGoesThroughTheOwnerAndNamesTheAxis) {
    QSignalSpy chosen(mAxis, &SpectrometerLinearAxis::SignalQuickCalcChosenOnAxis);
    auto *selector = qobject_cast<SpectrometerDataSelector *>(mAxis->GetMeasurementSelector());
    ASSERT_NE(selector, nullptr);
    EXPECT_TRUE(mAxis->GetAxisName().startsWith(QStringLiteral("Absorbance")));
    // The selector asks which sources the graph shows: the plot area's independent measurement.
    mPlotArea->GetIndependentAxis()->ChangeAxisMeasurement(mColumns[2]);
    // Emitting the selector's signal by hand asks the question directly. The answer holds the
    // column of the independent axis, Intensity, and not Absorbance, which the vertical axis
    // itself shows.
    emit selector->RequestConnectedDataSources(selector);
    EXPECT_EQ(selector->GetConnectedDataSources(), QSet<ExperimentUID>{mColumns[2].GetDataSourceID()});

    // Type 0 stands for no quick calculation and is carried out as a removal of the adapter, not
    // as a change to a type 0.
    struct Step {
        int type;
        ZData::AdapterTokenAction::Enum action;
        QString name;
    } steps[] = {
        // The string table's "ln(%1)" and "1/%1"; a logarithm has no unit.
        {QC::NaturalLog, ZData::AdapterTokenAction::AddOrChange, QStringLiteral("ln(Absorbance)")},
        {QC::Inverse, ZData::AdapterTokenAction::AddOrChange, QStringLiteral("1/Absorbance (1/metres)")},
        {0, ZData::AdapterTokenAction::Remove, QStringLiteral("Absorbance (metres)")},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.type);
        // Emptied for each step so that a size of 1 speaks for this step alone.
        mPlotArea->mTokens.clear();
        mAxis->SlotChooseQuickCalc(static_cast<ZData::QuickCalcType::Enum>(step.type));
        ASSERT_EQ(mPlotArea->mTokens.size(), 1) << "one token through the owner";
        EXPECT_EQ(mPlotArea->mTokens[0].GetAdapterType(), ZData::DataAdapterType::QuickCalc);
        EXPECT_EQ(mPlotArea->mTokens[0].GetAction(), step.action);
        // For a removal the parameter is left unchecked, since the action already says what
        // happens.
        if (step.type != 0) {
            EXPECT_EQ(mPlotArea->mTokens[0].GetParameter1().toInt(), step.type);
        }
        EXPECT_EQ(mAxis->GetQuickCalcType(), step.type);
        EXPECT_EQ(Choices(chosen).last(), step.type);
        EXPECT_EQ(selector->GetText(), step.name);
        // The whole title shows: the selector grows or shrinks with its text.
        const double width = QFontMetricsF(selector->font()).horizontalAdvance(step.name);
        EXPECT_GE(selector->size().width(), width) << "cut";
        EXPECT_LE(selector->size().width(), width + 40) << "the room of a longer title";
    }

    // Without an owner a choice is ignored.
    mAxis->SetILinearAxisOwner(nullptr);
    mAxis->SlotChooseQuickCalc(QC::NaturalLog);
    EXPECT_EQ(mAxis->GetQuickCalcType(), 0);
    EXPECT_EQ(chosen.size(), 3);
    // Put back so that the axis is connected again when the fixture takes the plot area apart.
    mAxis->SetILinearAxisOwner(mPlotArea);
}

TEST_F(SpectrometerAxisFixture, HiddenAxesTakeNoRoomAndAutoscaleLeavesTwentyPixels) {
    QVector<ZLinearAxis *> axes;
    mPlotArea->GetAllAxes(axes);
    axes << mPlotArea->GetIndependentAxis();
    // Each axis must take up some room first; only then does the zero after hiding say anything.
    for (ZLinearAxis *axis : axes)
        EXPECT_GT(axis->GetCriticalDimension(), 0);
    mPlotArea->SetShowAxes(false);
    for (ZLinearAxis *axis : axes)
        EXPECT_EQ(axis->GetCriticalDimension(), 0.0);
    // Shown again because the ruler's length is needed below.
    mPlotArea->SetShowAxes(true);

    const double length = mAxis->GetRulerRect().height();
    // Two borders of 20 pixels have to fit with room to spare.
    ASSERT_GT(length, 50);
    for (auto range : {std::make_pair(0.0, 1.0), std::make_pair(-250.0, 4000.0)}) {
        double low = range.first, high = range.second;
        mAxis->AddPleasingBorder(low, high);
        // Turns the added border back into pixels at the scale of the original range, before
        // widening. On a ruler of 400 pixels, for example, the range 0 to 1 would become -0.05 to
        // 1.05, since 0.05 x 400 = 20.
        const double pixels = (range.first - low) * length / (range.second - range.first);
        EXPECT_NEAR(pixels, 20.0, 1e-9);
        EXPECT_DOUBLE_EQ(range.first - low, high - range.second);
    }
}

// First checks what is written, then how altered values are read back. The restore cases differ in
// the stored text and in whether the axis has its button, which decides whether a restored type is
// sent on to the owner.
TEST_F(SpectrometerAxisFixture, SavedQuickCalculationAndItsRestore) {
    mAxis->SlotChooseQuickCalc(QC::NaturalLog);
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("Graph"));
    document.appendChild(root);
    mAxis->SaveAttributes(root);
    QByteArray out;
    // Python's XML parser reads the document independently of Qt. The list must hold exactly one
    // entry, so the axis wrote one element directly under the root, with 7 for the logarithm.
    ASSERT_TRUE(RunPython(QStringLiteral("import sys, xml.etree.ElementTree as ET\n"
                                         "r = ET.fromstring(sys.argv[1])\n"
                                         "print([a.get('LinearAxisQCType') for a in r.findall('ZLinearAxis')])\n"),
                          &out, {document.toString()}));
    EXPECT_EQ(out.trimmed(), QByteArray("['7']"));

    // The type is the one expected after the restore; tokens counts the requests that reached the
    // owner, and emitted counts the axis's signals. Text that is no valid type ends as 0, and
    // "4.5" is not cut down to 4. With a button even this 0 is sent on, as a removal.
    struct Case {
        const char *what;
        const char *attribute; // null: absent
        bool button;
        int type;
        int tokens;
        int emitted;
    } cases[] = {
        {"inverse with the button", "4", true, 4, 1, 1},
        {"inverse without the button is kept silently", "4", false, 4, 0, 0},
        {"no integer", "abc", false, 0, 0, 0},
        {"no integer with the button", "abc", true, 0, 1, 1},
        {"a type that does not exist", "12", false, 0, 0, 0},
        {"negative", "-1", false, 0, 0, 0},
        {"a fraction", "4.5", false, 0, 0, 0},
        {"absent: the type stays", nullptr, true, 7, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A new axis for each case, since the earlier restores would otherwise show through.
        ZLinearAxis *made = mPlotArea->CreateLinearAxis(false);
        auto *axis = qobject_cast<SpectrometerLinearAxis *>(made);
        ASSERT_NE(axis, nullptr);
        EXPECT_EQ(axis->GetMeasurementSelector()->GetNamingConvention(), ZData::NamingConventionID::ShortName);
        EXPECT_EQ(axis->GetMeasurementSelector()->cursor().shape(), Qt::ArrowCursor) << "no hand cursor";
        mPlotArea->AddVerticalAxis(axis, mPlotArea->DetermineAxisPlacement(1));
        // Each case starts from type 7, so a result of 0 or 4 proves that the restore changed it,
        // and 7 in the last case proves that it did not.
        axis->SlotChooseQuickCalc(QC::NaturalLog);
        if (c.button)
            axis->AddQuickCalcButton();
        QDomDocument saved;
        QDomElement parent = saved.createElement(QStringLiteral("Graph"));
        saved.appendChild(parent);
        // A real saved element is altered in one attribute, which leaves the rest of it valid for
        // the restore. RestoreAttributes is given the parent and finds the axis element itself.
        axis->SaveAttributes(parent);
        QDomElement element = parent.firstChildElement(QStringLiteral("ZLinearAxis"));
        if (c.attribute)
            element.setAttribute(QStringLiteral("LinearAxisQCType"), QString::fromLatin1(c.attribute));
        else
            element.removeAttribute(QStringLiteral("LinearAxisQCType"));
        // The spy is attached and the token list emptied after the first choice, so neither counts
        // it.
        QSignalSpy chosen(axis, &SpectrometerLinearAxis::SignalQuickCalcChosenOnAxis);
        mPlotArea->mTokens.clear();
        axis->RestoreAttributes(parent);
        EXPECT_EQ(axis->GetQuickCalcType(), c.type);
        EXPECT_EQ(mPlotArea->mTokens.size(), c.tokens);
        EXPECT_EQ(chosen.size(), c.emitted);
        // A restored attribute also sets the button. Without the attribute the button stays at 0
        // although the axis has type 7: the button was added after that choice, and the restore
        // does not touch it.
        if (c.button) {
            EXPECT_EQ(axis->GetQuickCalcButton()->GetChoice(), c.attribute ? c.type : 0);
        }
        // The usage has to be looked up while the axis is still in the plot area. Removing hands
        // the axis back, and the test deletes it.
        ZAxisUsage usage = mPlotArea->GetAxisUsage(*axis);
        delete mPlotArea->RemoveVerticalAxis(usage);
    }
}

// The cycle runs none, logarithm, inverse, none, or 0, 7, 4, 0 as numbers. The test follows each
// click through the button's signal to the axis and on to the owner.
TEST_F(SpectrometerAxisFixture, ButtonCyclesByClicks) {
    mAxis->AddQuickCalcButton();
    SpectrometerQuickCalcButtonWidget *button = mAxis->GetQuickCalcButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->objectName(), QStringLiteral("QuickCalcSelector"));
    EXPECT_EQ(button->size(), QSizeF(32, 32));
    EXPECT_EQ(button->sizeHint(Qt::PreferredSize), QSizeF(30, 30));
    EXPECT_EQ(button->GetIconPixmap().size(), QSize(28, 28));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Cycle Through QuickCalcs"));
    QSignalSpy cycled(button, &SpectrometerQuickCalcButtonWidget::SignalChooseQuickCalc);

    for (int i = 0; i < 3; ++i)
        Click(button);
    EXPECT_EQ(Choices(cycled), (QList<int>{7, 4, 0}));
    EXPECT_EQ(mPlotArea->mTokens.size(), 3) << "each click reaches the axis and its owner";
    EXPECT_EQ(mAxis->GetQuickCalcType(), 0);
    Click(button, Qt::RightButton);
    EXPECT_EQ(cycled.size(), 3) << "the right button changes nothing";
    // A press by the right button must not leave the button drawn or treated as held down.
    EXPECT_FALSE(button->IsPressed());
    // 5 is a type outside the cycle. SetChoice itself emits nothing: the next recorded signal is
    // the 0 from the click after it.
    button->SetChoice(static_cast<ZData::QuickCalcType::Enum>(5));
    Click(button);
    EXPECT_EQ(Choices(cycled).last(), 0) << "a restored 5 steps to none";
    button->SlotNaturalLogQCSelected();
    ZDataToken token;
    button->OnDataSelectorChanged(nullptr, token);
    // The first four entries are the three clicks and the step from 5 to none. What follows is one
    // 7 from choosing the logarithm and one 7 from the change of measurement, which needs neither
    // a selector nor a filled token.
    EXPECT_EQ(Choices(cycled).mid(4), (QList<int>{7, 7})) << "a measurement change re-applies the choice";

    // A new measurement on the axis gets the current quick calculation again.
    mPlotArea->mTokens.clear();
    auto *selector = qobject_cast<SpectrometerDataSelector *>(mAxis->GetMeasurementSelector());
    // With this pair a click on the selector moves the axis from Absorbance to Transmittance. The
    // logarithm must be requested again for the new column; the last token is looked at because
    // the switch may cause more than one.
    selector->SetTokenPair(mColumns[0], mColumns[1]);
    Click(selector);
    ASSERT_FALSE(mPlotArea->mTokens.isEmpty());
    EXPECT_EQ(mPlotArea->mTokens.last().GetParameter1().toInt(), 7);
}

// Takes a selector without an axis through its modes: plain, pair, list and cleared. The selector
// does not change the bundle itself; it asks for a measurement, and a handler in the test carries
// that out.
TEST_F(SpectrometerAxisFixture, SelectorSwitchesByClicks) {
    BundleOwner owner;
    auto *bundle = dynamic_cast<ZData::IDataBundle2D *>(mRepository->CreateDataBundle2D(&owner));
    ASSERT_NE(bundle, nullptr);
    auto *selector = new SpectrometerDataSelector(nullptr, ZDataSelectorGraphicsItem::NoCategory);
    mScene.addItem(selector);
    selector->setPos(200, 200);
    selector->SetPlaceholderText(QStringLiteral("Choose a run"));
    selector->SetDataBundle(1, bundle);
    EXPECT_EQ(selector->GetText(), QStringLiteral("Choose a run")) << "no source: the placeholder";
    // Connecting the bundle does not redraw the text, so the selector is told to refresh.
    bundle->ConnectInputToData(1, mColumns[0]);
    selector->RefreshText();
    EXPECT_TRUE(selector->GetText().startsWith(QStringLiteral("Absorbance")));

    QList<ZDataToken> requested;
    // Plays the part of the axis. The next click starts from whatever the bundle shows, so without
    // the new connection each click would ask for the same measurement again.
    QObject::connect(selector, &ZDataSelectorGraphicsItem::UserRequestMeasurementChange, selector,
            [&](IDataSelector *, ZDataToken &token) {
                requested << token;
                bundle->ConnectInputToData(1, token); // as the axis and render set do
                selector->RefreshText();
            });
    QSignalSpy typeChanges(selector, &SpectrometerDataSelector::SignalTokenSourceTypeChange);
    auto shown = [&] { return bundle->GetDataTokenForInput(1).GetDataSourceID(); };
    // Gives the position of the shown column in mColumns, or -1 if something else is shown, such
    // as the time.
    auto shownIndex = [&] {
        for (int i = 0; i < mColumns.size(); ++i)
            if (mColumns[i].GetDataSourceID() == shown())
                return i;
        return -1;
    };

    Click(selector);
    EXPECT_TRUE(requested.isEmpty()) << "plain mode opens nothing";

    // Pair mode works in both directions: either token leads to the other, and a third one has no
    // partner.
    selector->SetTokenPair(mColumns[0], mColumns[1]);
    ZDataToken paired;
    EXPECT_TRUE(selector->GetPairedToken(mColumns[1], paired));
    EXPECT_EQ(paired, mColumns[0]);
    EXPECT_FALSE(selector->GetPairedToken(mColumns[2], paired));
    Click(selector);
    EXPECT_EQ(shownIndex(), 1);
    Click(selector);
    EXPECT_EQ(shownIndex(), 0) << "two clicks return to the first";

    // Starting from index 0, three clicks go to 1, to 2 and round to 0 again.
    selector->SetTokenList({mColumns[0], mColumns[1], mColumns[2]});
    EXPECT_FALSE(selector->GetPairedToken(mColumns[0], paired)) << "only in pair mode";
    QList<int> cycle;
    for (int i = 0; i < 3; ++i) {
        Click(selector);
        cycle << shownIndex();
    }
    EXPECT_EQ(cycle, (QList<int>{1, 2, 0}));
    EXPECT_EQ(typeChanges.size(), 0) << "all of one source type";

    // An unmatched shown measurement goes to the first entry; the time differs in type.
    const ZDataToken time = mRepository->GetTimeDataToken();
    // The bundle still shows Absorbance, which is not in this list, so the click takes the first
    // entry instead of a next one. Time has another source type than a user-entered column, and
    // that brings the one type signal.
    selector->SetTokenList({time, mColumns[1]});
    Click(selector);
    EXPECT_EQ(requested.last().GetDataSourceID(), time.GetDataSourceID());
    ASSERT_EQ(typeChanges.size(), 1);
    EXPECT_EQ(typeChanges[0][0].value<ZDataToken>().GetDataSourceID(), time.GetDataSourceID());

    // Connected directly, without a click, so that the shown column is the single entry of the
    // list. The next entry is then the same one, and no request is made.
    bundle->ConnectInputToData(1, mColumns[1]);
    const int before = requested.size();
    selector->SetTokenList({mColumns[1]});
    Click(selector);
    EXPECT_EQ(requested.size(), before) << "one matching entry emits nothing";

    // Index 0 exists and can be replaced; index 1 lies past the end of the one-entry list and is
    // refused, so the list does not grow.
    EXPECT_TRUE(selector->SetTokenAt(0, mColumns[2]));
    EXPECT_FALSE(selector->SetTokenAt(1, mColumns[2]));
    EXPECT_FALSE(selector->IsTokenSourceNull(0));
    // An index out of range answers false instead of reading outside the list.
    EXPECT_FALSE(selector->IsTokenSourceNull(-1));
    selector->SetTokenList({ZDataToken(), mColumns[0]});
    EXPECT_TRUE(selector->IsTokenSourceNull(0));
    // Clearing switches the mode off but keeps the tokens, and the following click requests
    // nothing.
    selector->ClearTokenChoice();
    EXPECT_EQ(selector->GetTokens().size(), 2) << "the list stays";
    Click(selector);
    EXPECT_EQ(requested.size(), before);

    // The selector refers to the bundle, so it goes before the bundle is released.
    delete selector;
    mRepository->ReleaseBundleInterface(bundle);
}

// A table column's title: a press on the unit renames the unit in place. However the edit ends, the
// picker flag clears and the units show again, even when the unit was renamed to nothing.
TEST_F(SpectrometerAxisFixture, TableColumnRenamesItsUnitInPlace) {
    // These formats are static and shared by the whole program, so the old ones are kept and put
    // back at the end. The unit in brackets set here is what the expected labels are built on.
    const QStringList formats{QStringHelper::mNameUnitsFormat, QStringHelper::mDelimitedUnitFormat};
    const QString delimited = ZDataSelectorGraphicsItem::kDelimitedUnitFormatString;
    QStringHelper::mNameUnitsFormat = QStringLiteral("%1 (%2)");
    QStringHelper::mDelimitedUnitFormat = QStringLiteral("(%1)");
    ZDataSelectorGraphicsItem::kDelimitedUnitFormatString = QStringLiteral("(%1)");
    BundleOwner owner;
    auto *bundle = dynamic_cast<ZData::IDataBundle2D *>(mRepository->CreateDataBundle2D(&owner));
    ASSERT_NE(bundle, nullptr);
    bundle->ConnectInputToData(1, mColumns[1]);
    // Taller than the plot area's 500 pixels, so the selector placed at height 560 lies in view
    // below it and receives its own clicks.
    mView.resize(800, 700);
    QApplication::setActiveWindow(&mView);
    // Key events need an active window, and activation may take a while on some platforms, hence
    // the long wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&mView, 30000));

    // units lists the names expected from the rename signal. An empty list means no signal at all,
    // while a list with one empty string means one signal that carries an empty name.
    struct Case {
        const char *what;
        bool onUnit;
        QString typed;
        Qt::Key end;
        QStringList units;
    };
    // In this order: a rename reaches the column's measurement, and the last takes its unit away.
    const Case cases[] = {{"a press on the name edits nothing", false, QStringLiteral("K"), Qt::Key_Return, {}},
                          {"Escape puts the label back", true, QStringLiteral("K"), Qt::Key_Escape, {}},
                          {"Return applies the typed unit", true, QStringLiteral("K"), Qt::Key_Return, {"K"}},
                          {"a unit renamed to nothing", true, QString(), Qt::Key_Return, {""}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has a new selector on the same bundle. Editing state does not carry over, but
        // the renamed unit does: after the third case the label reads "Transmittance (K)".
        auto *selector = new SpectrometerDataSelector(nullptr, ZDataSelectorGraphicsItem::NoCategory);
        mScene.addItem(selector);
        selector->setPos(100, 560);
        selector->SetDataBundle(1, bundle);
        EXPECT_TRUE(selector->SetTableColumnMode());
        EXPECT_EQ(selector->GetMode(), SpectrometerDataSelector::TableColumnMode);
        // No layout sizes the selector here, so it takes its preferred size before the unit's
        // rectangle is asked for.
        selector->resize(selector->effectiveSizeHint(Qt::PreferredSize));
        mView.ensureVisible(selector);
        const QString label = selector->GetText();
        ASSERT_TRUE(label.startsWith(QStringLiteral("Transmittance (")) && label.endsWith(QLatin1Char(')')))
            << qPrintable(label);
        QStringList units;
        QObject::connect(selector, &ZDataSelectorGraphicsItem::DataMeasurementUnitNameChanged, selector,
                         [&units](ZDataSelectorGraphicsItem *, QString &unit) { units << unit; });
        const auto at = [&](QPointF point) { return mView.mapFromScene(selector->mapToScene(point)); };
        const QRectF unit = selector->GetUnitRect();
        ASSERT_FALSE(unit.isEmpty());
        // The other point is 4 pixels from the left edge at the same height, which is on the name
        // and not on the unit.
        const QPointF point = c.onUnit ? unit.center() : QPointF(4, unit.center().y());
        QTest::mouseMove(mView.viewport(), at(point));
        QCoreApplication::processEvents();
        QTest::mouseClick(mView.viewport(), Qt::LeftButton, Qt::NoModifier, at(point));
        EXPECT_EQ(selector->IsRenameRunning(), c.onUnit);
        EXPECT_EQ(selector->IsUnitEditing(), c.onUnit);
        // The whole unit must be selected, so that typing replaces it. "Transmittance (" has 15
        // characters and the closing bracket is one more: of the 22 characters in "Transmittance
        // (metres)", mid(15, 6) gives "metres".
        if (c.onUnit)
            EXPECT_EQ(selector->GetEditor()->textCursor().selectedText(), label.mid(15, label.size() - 16));
        // With the unit selected, one Backspace empties it; this is the case of a unit renamed to
        // nothing.
        if (c.typed.isEmpty())
            QTest::keyClick(&mView, Qt::Key_Backspace);
        else
            QTest::keyClicks(&mView, c.typed);
        QTest::keyClick(&mView, c.end);
        EXPECT_FALSE(selector->IsRenameRunning());
        if (c.onUnit)
            EXPECT_FALSE(selector->GetChannelPickerEnabled());
        EXPECT_TRUE(selector->GetUnitsVisible());
        EXPECT_EQ(units, c.units);
        // A press on the name and an edit ended by Escape leave the label as it was before. A
        // typed unit appears between the brackets.
        if (c.end == Qt::Key_Escape || !c.onUnit)
            EXPECT_EQ(selector->GetText(), label);
        else if (!c.typed.isEmpty())
            EXPECT_EQ(selector->GetText(), QStringLiteral("Transmittance (%1)").arg(c.typed));
        delete selector;
    }

    // The bundle lets go of its column before it is released.
    bundle->DisconnectInputFromData(1);
    mRepository->ReleaseBundleInterface(bundle);
    QStringHelper::mNameUnitsFormat = formats[0];
    QStringHelper::mDelimitedUnitFormat = formats[1];
    ZDataSelectorGraphicsItem::kDelimitedUnitFormatString = delimited;
}
