/*
 * Drives a measurement label through the input a user gives it (typed keys, pointer moves, clicks,
 * drops) and checks the label, the data source behind it and the signals it emits. A fixture binds
 * one series to input 1 of a bundle and shows a selector for that input in a real view; its
 * helpers turn item positions into view events. The menu tests also put a recording transformer on
 * the view before the first click, so that a menu becomes a list of titles instead of a blocking
 * popup. The last test renders the hot label to a PNG and has a Python script judge its pixels.
 */
#include "gui/graph/ZDataSelectorGraphicsItem.h"

#include "gui/foundation/ZTextItemWidget.h"
#include "gui/foundation/ZViewSceneTransformer.h"

#include "data/bundles/BundleSeriesSupport.h"
#include "data/bundles/IDataBundle2D.h"
#include "data/measurements/IDataSource.h"
#include "data/storage/IDataInfo.h"

#include "base/strings/QStringHelper.h"

#include "gui/foundation/FakeAppearance.h"
#include "gui/foundation/PngReader.h"

#include <QAction>
#include <QDir>
#include <QPainter>
#include <QGraphicsScene>
#include <QGraphicsSceneDragDropEvent>
#include <QGraphicsView>
#include <QApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QMimeData>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <memory>

using namespace BundleSeries;

namespace {

// Exposes the hot part, which the pointer sets in use.
class Selector : public ZDataSelectorGraphicsItem {
public:
    using ZDataSelectorGraphicsItem::SetHotPart;
};

// A transformer that records the menu instead of running it, and places rectangles where asked.
class RecordingTransformer : public ZViewSceneTransformer {
public:
    explicit RecordingTransformer(QGraphicsView *view) : ZViewSceneTransformer(view) {}
    // Titles and point are copied before an action is triggered, so a handler that changes the
    // menu or the label cannot alter what the test reads afterwards. A checked action is marked by
    // a trailing "*", which lets one string comparison cover both text and check state.
    bool DisplayMenu(QGraphicsItem *, QMenu *menu, const QPointF &point) override {
        ++mShown;
        mTitles.clear();
        for (QAction *action : menu->actions())
            mTitles << action->text() + (action->isChecked() ? QStringLiteral("*") : QString());
        mPoint = point;
        // The action fires inside this call, so the selector's request signal has been delivered
        // by the time the click returns. An index outside the menu, such as the default -1,
        // chooses nothing.
        if (mTrigger >= 0 && mTrigger < menu->actions().size())
            menu->actions().at(mTrigger)->trigger();
        return true;
    }
    // QRectF counts as null when width and height are both 0, so mPlace needs a size to take
    // effect; until then the real mapping is used.
    QRectF TransformRectTo(QGraphicsItem *item, QRectF rect, TransformToType to) override {
        return mPlace.isNull() ? ZViewSceneTransformer::TransformRectTo(item, rect, to) : mPlace;
    }
    // A running total since construction. Tests compare it with 1 a second time to show that a
    // later click opened no further menu.
    int mShown = 0;
    int mTrigger = -1;
    QStringList mTitles;
    QPointF mPoint;
    QRectF mPlace;
};

// Every test starts with the label "Temperature (unit)" in an active window. The scene owns the
// selector, and the bundle is taken from the repository and handed back in TearDown.
class DataSelectorEditing : public BundleSeriesTest {
public:
    void SetUp() override {
        BundleSeriesTest::SetUp();
        // These formats are static and shared with all other tests in the process, so their values
        // are kept for TearDown. The label checks below rely on the exact pattern "%1 (%2)".
        mSavedFormats = QStringList{QStringHelper::mNameUnitsFormat, QStringHelper::mDelimitedUnitFormat};
        QStringHelper::mNameUnitsFormat = QStringLiteral("%1 (%2)");
        QStringHelper::mDelimitedUnitFormat = QStringLiteral("(%1)");
        // Unlike the two formats above, these strings are not saved: TearDown leaves them empty.
        ZDataSelectorGraphicsItem::kDefualtMeasurementPickerString = QStringLiteral("!Choose!");
        ZDataSelectorGraphicsItem::kDefualtRunPickerString = QStringLiteral("!Choose!");
        ZDataSelectorGraphicsItem::kDelimitedUnitFormatString = QStringLiteral("!Choose!");

        mToken = AddSeries({0, 1, 2}, {20, 21, 22});
        mSource = mRepository->GetDataSource(mToken.GetDataSourceID());
        // A fatal assertion here leaves SetUp and skips the test body, but GoogleTest still calls
        // TearDown, which therefore has to cope with a half-built fixture.
        ASSERT_NE(mSource, nullptr);
        mSource->SetLongName(QStringLiteral("Temperature"));
        mBundle = dynamic_cast<ZData::IDataBundle2D *>(mRepository->CreateDataBundle2D(&mOwner));
        ASSERT_NE(mBundle, nullptr);
        // The same input number, 1, is passed to SetDataBundle and to the disconnect in TearDown;
        // the three must agree.
        mBundle->ConnectInputToData(1, mToken);

        mScene = std::make_unique<QGraphicsScene>(0, 0, 400, 100);
        mView = std::make_unique<QGraphicsView>(mScene.get());
        mView->setFixedSize(420, 120);
        // Plain new, since addItem hands the item to the scene. Deleting it here as well would
        // free it twice.
        mSelector = new Selector;
        mScene->addItem(mSelector);
        mSelector->setPos(20, 20);
        mSelector->SetDataBundle(1, mBundle);
        // No layout manages the item, so it is sized by hand. Tests that change the label's text
        // and then click repeat this step.
        mSelector->resize(mSelector->effectiveSizeHint(Qt::PreferredSize));
        mView->show();
        QApplication::setActiveWindow(mView.get());
        // Text editing needs keyboard focus, which an item gets only in an active window. The wait
        // may last up to 30 seconds before the test is given up.
        ASSERT_TRUE(QTest::qWaitForWindowActive(mView.get(), 30000));
        mLabel = mSelector->GetText();
        // "Temperature (" has 13 characters. The unit is what remains without them and without the
        // closing parenthesis: for "Temperature (V)", 15 characters long, mid(13, 1) gives "V".
        ASSERT_EQ(mLabel.left(13), QStringLiteral("Temperature ("));
        mUnit = mLabel.mid(13, mLabel.size() - 14);
    }
    void TearDown() override {
        // The order matters: the transformer was built on the view and the view shows the scene,
        // so each goes before what it depends on. The selector dies with the scene while the
        // bundle it was given still exists.
        mTransformer.reset();
        mView.reset();
        mScene.reset(); // deletes the selector
        // Null when SetUp stopped before the bundle was made.
        if (mBundle) {
            mBundle->DisconnectInputFromData(1);
            mRepository->ReleaseBundleInterface(mBundle);
        }
        QStringHelper::mNameUnitsFormat = mSavedFormats[0];
        QStringHelper::mDelimitedUnitFormat = mSavedFormats[1];
        ZDataSelectorGraphicsItem::kDefualtMeasurementPickerString.clear();
        ZDataSelectorGraphicsItem::kDefualtRunPickerString.clear();
        ZDataSelectorGraphicsItem::kDelimitedUnitFormatString.clear();
        BundleSeriesTest::TearDown();
    }
    // Keys go to the view widget, which passes them to the scene's focus item; mouse events below
    // go to the viewport instead.
    void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(mView.get(), Qt::Key(key), modifiers);
    }
    void Type(const QString &text) { QTest::keyClicks(mView.get(), text); }
    // Goes from item to scene to viewport coordinates and rounds to whole pixels, so points should
    // lie a little inside the part they aim at.
    QPoint ViewPoint(const QPointF &itemPoint) const {
        return mView->mapFromScene(mSelector->mapToScene(itemPoint));
    }
    // The move is delivered to the view itself: QTest's move only sets the cursor, which makes no
    // event when the cursor is already there (left by an earlier test) or arrives a turn late.
    void Hover(const QPointF &itemPoint) {
        const QPoint at = ViewPoint(itemPoint);
        QMouseEvent move(QEvent::MouseMove, at, mView->viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(mView->viewport(), &move);
        // Lets queued work finish before the caller looks at the hot part.
        QCoreApplication::processEvents();
    }
    // The pointer is moved first because the hot part under it decides which menu the click opens.
    void Click(const QPointF &itemPoint, Qt::MouseButton button = Qt::LeftButton) {
        Hover(itemPoint);
        QTest::mouseClick(mView->viewport(), button, Qt::NoModifier, ViewPoint(itemPoint));
    }

// A further run of the measurement in a data group; runs of group 1 take their names from the
    // run parameters, others keep their own.
ZDataSet *AddRun(ZData::IDataSource *source, int group, const QString &name) {
    // Yields null for a source that is not a ZDataMeasurement, so callers assert on the result
    // before using it.
    auto *column = dynamic_cast<ZDataMeasurement *>(source);
    if (!column)
        return nullptr;
    // Each added run gets an ID of its own, and its parameter set exists before the data set that
    // refers to it is built.
    const ExperimentUID run = ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID();
    ZDataParameterManager::Instance()->CreateRunParameterSet(run);
    auto *set = new ZDataSet(run, 7u, ZData::DataParameter::DataGroup::Enum(group), false,
                             ZData::IndependentVariableType::Time, Cache(), Cache(), column);
    set->SetName(name);
    column->AddDataSetToList(set);
    return set;
}

    // Supplies a second column for AddSeries, with an ID of its own so that it stands beside the
    // fixture's measurement.
    static TestMeasurement *UserColumn() {
        return new TestMeasurement(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(),
                                   ZData::DataSourceType::UserEnteredData);
    }

    QStringList mSavedFormats;
    ZDataToken mToken;
    ZData::IDataSource *mSource = nullptr;
    ZData::IDataBundle2D *mBundle = nullptr;
    // Members are destroyed in reverse order of declaration, so scene, view and transformer must
    // stay in this sequence to be torn down safely even without the explicit resets.
    std::unique_ptr<QGraphicsScene> mScene;
    std::unique_ptr<QGraphicsView> mView;
    std::unique_ptr<RecordingTransformer> mTransformer;
    Selector *mSelector = nullptr; // the scene's
    // The label as first shown and the text between its parentheses. The unit is read from the
    // label, so no test depends on which default unit the series has.
    QString mLabel, mUnit;
};

} // namespace

// Keys during a rename, as the user types them; the name reaches the source and the label follows
// through the source's events.
TEST_F(DataSelectorEditing, RenameByKeys) {
    struct Case {
        const char *name;
        // Every row uses 2, and the selection check in the loop expects the measurement name to be
        // the part that is then edited.
        int hotPart;
        bool both;
        // Typed into the running editor. Each sequence has to end the rename itself, as the loop
        // checks right afterwards that none is running.
        std::function<void(DataSelectorEditing &)> keys;
        const char *longName; // the source's name afterwards
        bool unitsVisible;
    };
    using T = DataSelectorEditing;
    // A rename starts with the whole name selected, so the first accepted character replaces it.
    // In the "[" row the bracket is dropped and the name survives; End then moves behind it and
    // "]x" adds only the x, giving "Temperaturex".
    const Case cases[] = {
        {"type a new name", 2, false, [](T &t) { t.Type("Heat"); t.Key(Qt::Key_Return); }, "Heat", true},
        {"[ is refused", 2, false, [](T &t) { t.Type("["); t.Key(Qt::Key_End); t.Type("]x"); t.Key(Qt::Key_Return); },
         "Temperaturex", true},
        {"Backspace at the span's start does nothing", 2, false,
         [](T &t) { t.Key(Qt::Key_Home); t.Key(Qt::Key_Backspace); t.Key(Qt::Key_Return); }, "Temperature", true},
        {"Delete at the span's end does nothing", 2, false,
         [](T &t) { t.Key(Qt::Key_End); t.Key(Qt::Key_Delete); t.Key(Qt::Key_Delete); t.Type("s");
                    // The "s" shows where the cursor stayed: directly behind the name, with the "
                    // (" that follows it untouched by the two Deletes.
                    t.Key(Qt::Key_Return); }, "Temperatures", true},
        {"the cursor cannot leave the name", 2, false,
         [](T &t) { t.Key(Qt::Key_End); t.Key(Qt::Key_Right); t.Key(Qt::Key_Right); t.Type("2");
                    t.Key(Qt::Key_Return); }, "Temperature2", true},
        {"an empty name is not applied", 2, false, [](T &t) { t.Key(Qt::Key_Backspace); t.Key(Qt::Key_Return); },
         "Temperature", true},
        {"a blank name is not applied", 2, false, [](T &t) { t.Type("   "); t.Key(Qt::Key_Return); },
         "Temperature", true},
        {"Escape cancels a one-part rename", 2, false, [](T &t) { t.Type("Heat"); t.Key(Qt::Key_Escape); },
         "Temperature", true},
        {"Escape applies a both-parts rename", 2, true, [](T &t) { t.Type("Heat"); t.Key(Qt::Key_Escape); },
         "Heat", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous row may have renamed the source. Putting the name back also has to bring
        // the label back, which the assertion below confirms before the next rename starts.
        mSource->SetLongName(QStringLiteral("Temperature"));
        mSelector->SetUnitsVisible(true);
        ASSERT_EQ(mSelector->GetText(), mLabel);
        mSelector->SetHotPart(c.hotPart);
        // The first call edits name and unit in one go, the second only the hot part. Escape
        // differs between them: it applies the text typed in the first and drops it in the second.
        if (c.both)
            mSelector->EditMeasurementAndUnits();
        else
            mSelector->EditTriggered(false);
        ASSERT_TRUE(mSelector->IsRenameRunning());
        EXPECT_TRUE(mSelector->GetEditor()->isVisible());
        EXPECT_EQ(mSelector->GetEditor()->textCursor().selectedText(), QStringLiteral("Temperature"));
        c.keys(*this);
        // This holds for the both-parts row too: Escape ends the whole rename there instead of
        // moving on to the unit.
        EXPECT_FALSE(mSelector->IsRenameRunning());
        EXPECT_FALSE(mSelector->GetEditor()->isVisible());
        EXPECT_EQ(mSource->GetLongName(), QString::fromUtf8(c.longName));
        EXPECT_EQ(mSelector->GetText(), QString::fromUtf8(c.longName) + QStringLiteral(" (") + mUnit + ")");
        EXPECT_EQ(mSelector->GetUnitsVisible(), c.unitsVisible);
    }
}

// Renaming both parts: Enter moves from the name to the unit, and the unit reaches the source as
// its custom unit; a unit typed empty hides the unit part.
TEST_F(DataSelectorEditing, RenameBothAndUnit) {
    // Collect every emission, so that a signal sent twice or with the wrong text shows up as a
    // different list.
    QStringList names, units;
    QObject::connect(mSelector, &ZDataSelectorGraphicsItem::DataMeasurementNameChanged, mSelector,
                     [&names](ZDataSelectorGraphicsItem *, QString &name, auto) { names << name; });
    QObject::connect(mSelector, &ZDataSelectorGraphicsItem::DataMeasurementUnitNameChanged, mSelector,
                     [&units](ZDataSelectorGraphicsItem *, QString &unit) { units << unit; });
    mSelector->EditMeasurementAndUnits();
    Type("Heat");
    Key(Qt::Key_Return);
    ASSERT_TRUE(mSelector->IsRenameRunning());
    EXPECT_TRUE(mSelector->IsUnitEditing());
    // The unit is selected as the name was before, so typing "K" replaces it rather than adding to
    // it.
    EXPECT_EQ(mSelector->GetEditor()->textCursor().selectedText(), mUnit);
    Type("K");
    Key(Qt::Key_Tab);
    EXPECT_FALSE(mSelector->IsRenameRunning());
    EXPECT_EQ(names, QStringList{QStringLiteral("Heat")});
    EXPECT_EQ(units, QStringList{QStringLiteral("K")});
    EXPECT_EQ(mSource->GetLongName(), QStringLiteral("Heat"));

    // A one-part unit rename to nothing: the unit part goes, the empty unit still reaches the source.
    mSelector->SetUnitsVisible(true);
    const QString label = mSelector->GetText();
    mSelector->SetHotPart(ZDataSelectorGraphicsItem::UnitPart);
    mSelector->EditTriggered(false);
    // The whole unit is selected, so a single Backspace empties it however long it is.
    Key(Qt::Key_Backspace);
    Key(Qt::Key_Backspace); // at the span's start: nothing
    // While the editor is open the parentheses stay, even around an empty unit; the part is hidden
    // only once the rename is applied.
    EXPECT_EQ(mSelector->GetText(), QStringLiteral("Heat ()"));
    // Key_Enter is the keypad key, Key_Return the main one; both have to finish a rename.
    Key(Qt::Key_Enter);
    ASSERT_EQ(units.size(), 2);
    EXPECT_EQ(units[1], QString());
    EXPECT_FALSE(mSelector->GetUnitsVisible());
    (void)label;
}

// Square brackets that arrive by paste pass the key validator: the finished text is checked, the
// name is not applied and the label is put back.
TEST_F(DataSelectorEditing, PastedBracketsAreNotApplied) {
    int names = 0;
    QObject::connect(mSelector, &ZDataSelectorGraphicsItem::DataMeasurementNameChanged, mSelector,
                     [&names] { ++names; });
    mSelector->SetHotPart(ZDataSelectorGraphicsItem::MeasurementPart);
    mSelector->EditTriggered(false);
    // Inserting through the document cursor produces no key events, just like a paste. It replaces
    // the selected name, so the finished text is "Temp[1]".
    mSelector->GetEditor()->textCursor().insertText(QStringLiteral("Temp[1]"));
    Key(Qt::Key_Return);
    // No signal may go out either: listeners must not hear of a name that the source never
    // received.
    EXPECT_EQ(names, 0);
    EXPECT_EQ(mSource->GetLongName(), QStringLiteral("Temperature"));
    EXPECT_EQ(mSelector->GetText(), mLabel);
}

// A run picker renames the run; its validator also refuses parentheses and commas, and a pasted
// one is refused at the end.
TEST_F(DataSelectorEditing, RunRename) {
    // Group 2 is chosen because its runs keep the name set on them, which makes the rename visible
    // through GetName.
    ZDataSet *warm = AddRun(mSource, 2, QStringLiteral("Warm"));
    ASSERT_NE(warm, nullptr);
    mBundle->ConnectInputToData(1, warm->GetDataToken());
    mSelector->SetDataSetPickerEnabled(true);
    mSelector->SetDataBundle(1, mBundle);
    ZData::IDataInfo *info = mBundle->GetInputDataInfo(1);
    // The bundle hands out the run object itself, so the name read through info below is the one
    // the rename has to change.
    ASSERT_EQ(info, warm);
    const QString original = info->GetName();
    mSelector->SetHotPart(ZDataSelectorGraphicsItem::RunPart);
    mSelector->EditTriggered(false);
    ASSERT_TRUE(mSelector->IsRenameRunning());
    EXPECT_EQ(mSelector->GetEditor()->textCursor().selectedText(), original);
    // Five characters are refused one by one, "(", ",", ")", "[" and "]", while the letters around
    // them still arrive, which leaves "Coldrun".
    Type("Cold(,)[]run");
    EXPECT_EQ(mSelector->GetEditor()->toPlainText(), QStringLiteral("Coldrun"));
    Key(Qt::Key_Return);
    EXPECT_EQ(info->GetName(), QStringLiteral("Coldrun"));
    EXPECT_EQ(mSelector->GetText(), QStringLiteral("Coldrun"));

    mSelector->SetHotPart(ZDataSelectorGraphicsItem::RunPart);
    mSelector->EditTriggered(false);
    mSelector->GetEditor()->textCursor().insertText(QStringLiteral("A, B"));
    Key(Qt::Key_Return);
    // The run keeps the name from the first rename, not the original "Warm".
    EXPECT_EQ(info->GetName(), QStringLiteral("Coldrun"));
    EXPECT_EQ(mSelector->GetText(), QStringLiteral("Coldrun"));
}

// Drops: the token is resolved in the repository; only a known, non-media source that passes the
// generic filter is accepted, and the drop asks the owner to show it.
TEST_F(DataSelectorEditing, Drops) {
    // A column the user may delete.
    const ZDataToken other = AddSeries({0, 1}, {1, 2}, ZData::RecordingMode::Continuous, UserColumn());
    QList<ExperimentUID> requests;
    QObject::connect(mSelector, &ZDataSelectorGraphicsItem::UserRequestMeasurementChange, mSelector,
                     [&requests](IDataSelector *, ZDataToken &token) { requests << token.GetDataSourceID(); });
    // Builds one of three payloads: a real token, raw bytes under the token's format, or, when
    // both are absent, data with no format at all.
    auto mime = [](const ZDataToken *token, const QByteArray &raw) {
        auto data = std::make_unique<QMimeData>();
        if (token)
            token->SaveAsMimeData(*data);
        else if (!raw.isNull())
            data->setData(ZDataToken::sMimeTypeName, raw);
        return data;
    };
    // A well-formed token whose freshly drawn ID was never added to the repository, so only the
    // lookup can refuse it.
    const ZDataToken unknown(ZExperimentUIDManager::Instance()->GetNextExperimentUniqueID(), ZData::NullSetID,
                             ZData::DataSourceType::SensorMeasurement, ZData::UnitType::None);
    struct Case {
        const char *name;
        std::unique_ptr<QMimeData> data;
        // -1 lets every generic type through. The added column counts as Custom, so Custom + 1
        // stands for some other type and must refuse it.
        int filter;
        bool accepted;
    };
    Case cases[] = {
        {"a measurement", mime(&other, {}), -1, true},
        {"no token format", mime(nullptr, {}), -1, false},
        {"a malformed token", mime(nullptr, QByteArray("\x01\x02garbage", 9)), -1, false},
        {"a source the repository does not know", mime(&unknown, {}), -1, false},
        {"a source of another generic type", mime(&other, {}), int(ZData::GenericMeasurementType::Custom) + 1, false},
        {"a source of the filter's type", mime(&other, {}), int(ZData::GenericMeasurementType::Custom), true},
    };
    int expectedRequests = 0;
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        mSelector->mGenericTypeFilter = c.filter;
        // The steps of a real drag in their order. All three must agree on acceptance, but only
        // the drop may emit a request, so the count grows by one per accepted row and not by
        // three.
        for (QEvent::Type type : {QEvent::GraphicsSceneDragEnter, QEvent::GraphicsSceneDragMove,
                                  QEvent::GraphicsSceneDrop}) {
            QGraphicsSceneDragDropEvent event(type);
            // The event only borrows the data; the row keeps it alive through all three events.
            event.setMimeData(c.data.get());
            event.setPossibleActions(Qt::CopyAction);
            event.setProposedAction(Qt::CopyAction);
            // Qt events start out accepted. Clearing the flag means that an accepted event was
            // accepted by the handler.
            event.setAccepted(false);
            mScene->sendEvent(mSelector, &event);
            EXPECT_EQ(event.isAccepted(), c.accepted) << type;
        }
        if (c.accepted)
            ++expectedRequests;
        // Fatal on purpose: requests.last() below needs a non-empty list.
        ASSERT_EQ(requests.size(), expectedRequests);
        if (c.accepted) {
            EXPECT_EQ(requests.last(), other.GetDataSourceID());
            EXPECT_EQ(mSelector->GetCurrentHotPart(), ZDataSelectorGraphicsItem::MeasurementPart);
        }
    }
    // A source deleted after the drag was made is refused.
    mSelector->mGenericTypeFilter = -1;
    // The payload is made while the source still exists, so it is the same data that the first row
    // had accepted. Only the removal below makes the difference.
    auto stale = mime(&other, {});
    ASSERT_TRUE(mRepository->RemoveDataSource(other.GetDataSourceID(), true));
    ASSERT_EQ(mRepository->GetDataSource(other.GetDataSourceID()), nullptr);
    QGraphicsSceneDragDropEvent drop(QEvent::GraphicsSceneDrop);
    drop.setMimeData(stale.get());
    drop.setAccepted(false);
    mScene->sendEvent(mSelector, &drop);
    EXPECT_FALSE(drop.isAccepted());
    EXPECT_EQ(requests.size(), expectedRequests);
}

namespace {
using DataSelectorEditingMenus = DataSelectorEditing;

} // namespace

// The run menu lists the measurement's runs but those of group 1536, checks the shown one and
// reports a choice as a run request; a right click opens nothing.
TEST_F(DataSelectorEditingMenus, RunMenu) {
    // Building the recorder on the view is all the wiring needed; from here on the selector's
    // menus end up in its DisplayMenu.
    mTransformer = std::make_unique<RecordingTransformer>(mView.get());
    ZDataSet *second = AddRun(mSource, 2, QStringLiteral("Second"));
    ASSERT_NE(second, nullptr);
    ASSERT_NE(AddRun(mSource, 1536, QStringLiteral("Hidden")), nullptr);
    mSelector->SetDataSetPickerEnabled(true);
    mSelector->SetDataBundle(1, mBundle);
    // The label now shows a run name instead of measurement and unit, so its preferred size has
    // changed, and both the click point and the menu position depend on it.
    mSelector->resize(mSelector->effectiveSizeHint(Qt::PreferredSize));
    const QString current = mBundle->GetInputDataInfo(1)->GetName();
    QList<ExperimentUID> runs;
    QObject::connect(mSelector, &ZDataSelectorGraphicsItem::UserRequestRunChange, mSelector,
                     [&runs](IDataSelector *, ZDataToken &token) { runs << token.GetDataSetID(); });

    const QPointF middle = mSelector->GetBoundingRect().center();
    // Done first, while nothing has been shown, so that a menu opened by the wrong button cannot
    // be mistaken for the one from the left click.
    Click(middle, Qt::RightButton);
    EXPECT_EQ(mTransformer->mShown, 0);
    // Index 1 is "Second", as the title list below confirms: the current run comes first and the
    // group 1536 run takes no place.
    mTransformer->mTrigger = 1;
    Click(middle);
    ASSERT_EQ(mTransformer->mShown, 1);
    EXPECT_EQ(mTransformer->mTitles, (QStringList{current + "*", QStringLiteral("Second")}));
    EXPECT_EQ(runs, QList<ExperimentUID>{second->GetDataSetID()});
    // The menu hangs from the label's bottom left.
    EXPECT_EQ(mTransformer->mPoint, QPointF(0, mSelector->size().height()));
    // With the menu closed the highlight is gone too, although the pointer has not moved.
    EXPECT_EQ(mSelector->GetCurrentHotPart(), ZDataSelectorGraphicsItem::NoPart);
}

// The unit menu offers the source's valid units with the current one checked; a custom unit has
// no menu.
TEST_F(DataSelectorEditingMenus, UnitMenu) {
    mTransformer = std::make_unique<RecordingTransformer>(mView.get());
    QList<int> requested;
    QObject::connect(mSelector, &ZDataSelectorGraphicsItem::UserRequestUnitChange, mSelector,
                     [&requested](IDataSelector *, ZData::UnitType::Enum unit) { requested << unit; });
    QList<ZData::UnitInfo> valid;
    mSource->GetListOfValidUnits(valid);
    // The test triggers the second entry, so one valid unit would not be enough.
    ASSERT_GE(valid.size(), 2);
    const QRectF unit = mSelector->GetUnitRect();
    ASSERT_FALSE(unit.isEmpty());
    Hover(unit.center());
    EXPECT_EQ(mSelector->GetCurrentHotPart(), ZDataSelectorGraphicsItem::UnitPart);
    // Two pixels from the left edge lies in the name, while the height stays that of the unit
    // part, so only the horizontal position decides.
    Hover(QPointF(2, unit.center().y()));
    EXPECT_EQ(mSelector->GetCurrentHotPart(), ZDataSelectorGraphicsItem::MeasurementPart);

    mTransformer->mTrigger = 1;
    Click(unit.center());
    ASSERT_EQ(mTransformer->mShown, 1);
    QStringList expected;
    // The menu has to keep the order of the source's list; that is also why entry 1 must request
    // valid[1].
    for (const ZData::UnitInfo &info : valid)
        expected << info.mName + (info.mUnitType == mBundle->GetCurrentUnitForInput(1) ? "*" : "");
    EXPECT_EQ(mTransformer->mTitles, expected);
    EXPECT_EQ(requested, QList<int>{valid[1].mUnitType});

    mSource->SetCustomUnit(QStringLiteral("furlong"), false);
    ASSERT_TRUE(ZData::UnitType::IsCustomUnitType(mBundle->GetCurrentUnitForInput(1)));
    // The new unit text has another width, so the item is resized before its unit rectangle is
    // asked for again.
    mSelector->resize(mSelector->effectiveSizeHint(Qt::PreferredSize));
    Click(mSelector->GetUnitRect().center());
    EXPECT_EQ(mTransformer->mShown, 1) << "a custom unit gives no unit menu";
}

// The measurement menu and its similar-measurement submenu: with one candidate only, the submenu
// is empty and disabled.
TEST_F(DataSelectorEditingMenus, MeasurementMenu) {
    mTransformer = std::make_unique<RecordingTransformer>(mView.get());
    const ZDataToken pressure = AddSeries({0, 1}, {1, 2}, ZData::RecordingMode::Continuous, UserColumn());
    ZData::IDataSource *pressureSource = mRepository->GetDataSource(pressure.GetDataSourceID());
    pressureSource->SetLongName(QStringLiteral("Pressure"));
    QList<ExperimentUID> requests;
    QObject::connect(mSelector, &ZDataSelectorGraphicsItem::UserRequestMeasurementChange, mSelector,
                     [&requests](IDataSelector *, ZDataToken &token) { requests << token.GetDataSourceID(); });
    // The flag alone adds nothing here: the selector's own AddExtraMenuOptions is connected to the
    // signal sent before a menu is shown, and both must be in place before the click.
    mSelector->mAddSimilarMeasurements = true;
    QObject::connect(mSelector, &ZDataSelectorGraphicsItem::AboutToShowMenu, mSelector,
                     &ZDataSelectorGraphicsItem::AddExtraMenuOptions);
    Click(QPointF(3, mSelector->size().height() / 2));
    ASSERT_EQ(mTransformer->mShown, 1);
    ASSERT_FALSE(mTransformer->mTitles.isEmpty());
    // The submenu takes index 0, so measurements can only start at 1, which the index check below
    // relies on.
    EXPECT_EQ(mSelector->GetMenu()->actions().first(), mSelector->GetSimilarMenu()->menuAction());
    EXPECT_TRUE(mSelector->GetSimilarInnerMenu()->isEmpty());
    EXPECT_FALSE(mSelector->GetSimilarMenu()->isEnabled());
    // Entries carry the unit as well as the name, so the expected title is built with the same
    // helper and the source's default unit.
    const QString pressureTitle = QStringHelper::BuildMeasurementUnitName(
        QStringLiteral("Pressure"), pressureSource->GetDefaultUnitString(), false, false);
    const int at = mTransformer->mTitles.indexOf(pressureTitle);
    ASSERT_GE(at, 1) << mTransformer->mTitles.join('|').toStdString();
    // The position is not known until the menu has been filled, so the action is triggered here
    // afterwards instead of through mTrigger. Titles were recorded in action order, so the index
    // fits both lists.
    mSelector->GetMenu()->actions().at(at)->trigger();
    EXPECT_EQ(requests, QList<ExperimentUID>{pressure.GetDataSourceID()});
}

// A menu that would reach below the screen opens above the label.
TEST_F(DataSelectorEditingMenus, MenuPlacement) {
    mTransformer = std::make_unique<RecordingTransformer>(mView.get());
    mSelector->SetHotPart(ZDataSelectorGraphicsItem::UnitPart);
    // The menu must be filled before its size hint is read, since the expected position above the
    // label uses that height.
    mSelector->PopulateMenu();
    const double h = mSelector->GetMenu()->sizeHint().height();
    ASSERT_GT(h, 0);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    mTransformer->mPlace = QRectF(40, 100, 60, 20);
    // There is room below, so the menu starts at the rectangle's bottom left: 100 + 20 = 120.
    EXPECT_EQ(mSelector->AdjustMenuPosition(), QPointF(40, 120));
    // Only about 10 pixels remain below this rectangle. With a screen bottom of 1000 and a menu 80
    // high, the label spans 970 to 990 and the menu would reach 1070, so it opens at 970 - 80 =
    // 890.
    mTransformer->mPlace = QRectF(40, screen.bottom() - 30, 60, 20);
    EXPECT_EQ(mSelector->AdjustMenuPosition(), QPointF(40, screen.bottom() - 30 - h));
}

namespace {

// Solid highlight colours, so that the hot rectangle shows in pixels.
class HighlightAppearance : public FakeAppearance {
public:
    // Yellow is the colour the script expects in the hot unit part. The second gradient is given a
    // clearly different one, so a mix-up of the two would show as wrong pixels.
    QLinearGradient GetSelectorGradient() override { return Solid(QColor(255, 255, 0)); }
    QLinearGradient GetSelectorSecondGradient() override { return Solid(QColor(0, 255, 255)); }
    // Both stops have the same colour, so the result is flat whatever the gradient's direction or
    // length, and pixels can be compared exactly.
    static QLinearGradient Solid(const QColor &color) {
        QLinearGradient gradient;
        gradient.setColorAt(0, color);
        gradient.setColorAt(1, color);
        return gradient;
    }
};

} // namespace

// The pointer over the unit part highlights the unit rectangle only: the pixels inside it carry the
// hot colour, those of the measurement part the background. Python reads the PNG on its own.
TEST_F(DataSelectorEditing, SelectorScreenshot) {
    HighlightAppearance appearance;
    const QRectF unit = mSelector->GetUnitRect();
    ASSERT_FALSE(unit.isEmpty());
    Hover(unit.center());
    ASSERT_EQ(mSelector->GetCurrentHotPart(), ZDataSelectorGraphicsItem::UnitPart);

    const QSize size = mSelector->size().toSize();
    QImage image(size, QImage::Format_RGB32);
    // Whatever the selector leaves unpainted stays white, which is what the script expects over
    // the measurement part.
    image.fill(Qt::white);
    {
        // The inner block ends the painter before the image is saved.
        QPainter painter(&image);
        // Source and target have the same size up to rounding, so one item unit is one pixel and
        // the unit rectangle can be passed to the script unscaled.
        mScene->render(&painter, QRectF(QPointF(0, 0), QSizeF(size)), mSelector->sceneBoundingRect());
    }
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../../screenshots");
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/selector-hot.png");
    ASSERT_TRUE(image.save(path));
    std::cout << "unit rectangle " << unit.left() << ' ' << unit.top() << ' ' << unit.width() << ' '
              << unit.height() << " of " << size.width() << 'x' << size.height() << std::endl;

    // Rows 2 and height - 3 hold no glyphs; the rounded corners (radius 5) are left out.
    const QString script = PythonPngReader() + QStringLiteral(R"(
import sys
img = read_png(sys.argv[1])
left, top, width, height = map(float, sys.argv[2:6])
h = img.shape[0]
bad = []
for y in (2, h - 3):
    for x in range(int(left) + 6, int(left + width) - 6):
        if tuple(img[y, x, :3]) != (255, 255, 0): bad.append(('unit', x, y, tuple(img[y, x, :3])))
    for x in range(1, int(left) - 2):
        if tuple(img[y, x, :3]) != (255, 255, 255): bad.append(('measurement', x, y, tuple(img[y, x, :3])))
print(len(bad), bad[:5])
)");
    QByteArray out;
    // The arguments must keep this order, as the script reads the path first and then left, top,
    // width and height. With left 80 and width 30 it checks columns 86 to 103 for yellow and 1 to
    // 77 for white.
    ASSERT_TRUE(RunPython(script, &out,
                          {path, QString::number(unit.left()), QString::number(unit.top()),
                           QString::number(unit.width()), QString::number(unit.height())}));
    // The script prints the number of wrong pixels first, so "0 " with its space means none;
    // otherwise the message shows up to five of them with position and colour.
    EXPECT_TRUE(out.startsWith("0 ")) << out.toStdString();
}
