/*
 * Exercises a shared clipboard manager that routes cut, copy and paste actions to whichever object
 * is the current target. Each test starts with fresh actions, none of them registered, and with
 * text on the clipboard. The tests then register the actions, set a target, and drive the manager
 * by emitting the target's signals, changing the clipboard or destroying objects. Results are read
 * from the enabled states of the actions and from the target's call counters.
 */
#include "gui/tables/ZClipboardManager.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>

#include <gtest/gtest.h>

#include <memory>

namespace {

// A focus target with the signals and slots a text item or a table offers.
class Target : public QObject {
    Q_OBJECT
public:
    int cuts = 0, copies = 0, pastes = 0;

signals:
    void copyAvailable(bool available);
    void cutAvailable(bool available);
    void pasteAvailable(bool available);

public slots:
    void cut() { ++cuts; }
    void copy() { ++copies; }
    void paste() { ++pastes; }
};

class ClipboardManager : public testing::Test {
protected:
    void SetUp() override {
        manager = ZClipboardManager::Instance();
        // The manager instance is shared between tests, so actions left over from an earlier one
        // are dropped first.
        manager->SetActions(nullptr, nullptr, nullptr);
        cut = std::make_unique<QAction>();
        copy = std::make_unique<QAction>();
        paste = std::make_unique<QAction>();
        QGuiApplication::clipboard()->setText(QStringLiteral("pasteable"));
    }
    void TearDown() override {
        // Detaches the actions while they still exist; the fixture's unique_ptrs delete them only
        // after TearDown.
        manager->SetActions(nullptr, nullptr, nullptr);
    }
    // Passes raw pointers; the fixture keeps ownership.
    void Register() { manager->SetActions(cut.get(), copy.get(), paste.get()); }
    void SetEditable(Target &target, QStringList types = {QStringLiteral("text/plain")}) {
        // The two trailing nulls are the paste and cut availability signals, in that order.
        // Without them paste follows the clipboard's formats and cut follows copy.
        manager->SetTarget(&target, types, SIGNAL(copyAvailable(bool)), SLOT(cut()), SLOT(copy()), SLOT(paste()),
                           nullptr, nullptr);
    }
    // One digit per action in the order cut, copy, paste, so "001" means that only paste is
    // enabled.
    QString States() const {
        return QStringLiteral("%1%2%3").arg(cut->isEnabled()).arg(copy->isEnabled()).arg(paste->isEnabled());
    }

    ZClipboardManager *manager = nullptr;
    std::unique_ptr<QAction> cut, copy, paste;
};

}  // namespace

TEST_F(ClipboardManager, WithoutActionsNothingIsSet) {
    Target target;
    QStringList types{QStringLiteral("text/plain")};
    manager->SetTarget(&target, types, SIGNAL(copyAvailable(bool)), SLOT(cut()), SLOT(copy()), SLOT(paste()),
                       nullptr, nullptr);
    EXPECT_EQ(manager->GetTarget(), nullptr);
    manager->ClearTarget();
    manager->SlotCopyAvailable(true);
    manager->SlotPasteAvailable(true);
    EXPECT_EQ(manager->GetTarget(), nullptr);

    // Null target or availability signal is refused with actions too.
    Register();
    // Each call has one of the two required arguments null, so each refusal is tested on its own.
    manager->SetTarget(nullptr, types, SIGNAL(copyAvailable(bool)), nullptr, SLOT(copy()), nullptr, nullptr, nullptr);
    manager->SetTarget(&target, types, nullptr, nullptr, SLOT(copy()), nullptr, nullptr, nullptr);
    EXPECT_EQ(manager->GetTarget(), nullptr);
}

TEST_F(ClipboardManager, EditableTargetGetsCutCopyAndPaste) {
    Register();
    Target target;
    SetEditable(target);
    EXPECT_EQ(manager->GetTarget(), &target);
    EXPECT_EQ(States(), QStringLiteral("001")) << "text on the clipboard: paste at once";

    emit target.copyAvailable(true);
    EXPECT_EQ(States(), QStringLiteral("111")) << "cut follows copy without its own signal";
    cut->trigger();
    copy->trigger();
    paste->trigger();
    // One call each gives 1 + 10 + 100 = 111; a copy misrouted to paste would give 1 + 0 + 200 =
    // 201.
    EXPECT_EQ(target.cuts + 10 * target.copies + 100 * target.pastes, 111);
    emit target.copyAvailable(false);
    EXPECT_EQ(States(), QStringLiteral("001"));

    // Only the standard clipboard's changes count.
    auto *image = new QMimeData;
    image->setData(QStringLiteral("image/png"), QByteArray("x"));
    // The clipboard takes ownership of the mime data, so the test must not delete it.
    QGuiApplication::clipboard()->setMimeData(image);
    EXPECT_EQ(States(), QStringLiteral("000"));
    QGuiApplication::clipboard()->setText(QStringLiteral("again"));
    EXPECT_EQ(States(), QStringLiteral("001"));
    // Turned off by hand while the clipboard still holds text, so any recheck would show up as
    // paste coming back on.
    paste->setEnabled(false);
    manager->SlotClipboardChanged(QClipboard::Selection);
    manager->SlotClipboardChanged(QClipboard::FindBuffer);
    EXPECT_EQ(States(), QStringLiteral("000")) << "selection changes leave paste alone";
    manager->SlotClipboardChanged(QClipboard::Clipboard);
    EXPECT_EQ(States(), QStringLiteral("001"));

    // Cleared: the actions call nothing and go off.
    manager->ClearTarget();
    EXPECT_EQ(manager->GetTarget(), nullptr);
    EXPECT_EQ(States(), QStringLiteral("000"));
    paste->trigger();
    // Still the single paste from before the target was cleared.
    EXPECT_EQ(target.pastes, 1);
}

TEST_F(ClipboardManager, ReadOnlyAndFormatlessTargetsNeverPaste) {
    Register();
    Target readOnly;
    QStringList types{QStringLiteral("text/plain"), QStringLiteral("text/html")};
    manager->SetTarget(&readOnly, types, SIGNAL(copyAvailable(bool)), nullptr, SLOT(copy()), nullptr, nullptr,
                       nullptr);
    EXPECT_FALSE(manager->IsPasteAvailable());
    // A clipboard change with matching text must not enable paste either, as this target has no
    // paste slot.
    QGuiApplication::clipboard()->setText(QStringLiteral("more"));
    emit readOnly.copyAvailable(true);
    EXPECT_EQ(States(), QStringLiteral("010")) << "no cut slot: cut stays off";

    Target noFormats;
    // With an empty format list nothing on the clipboard can match, and even an explicit
    // SlotPasteAvailable(true) leaves paste off.
    SetEditable(noFormats, {});
    EXPECT_FALSE(manager->ClipboardHasPasteableData());
    QGuiApplication::clipboard()->setText(QStringLiteral("still text"));
    manager->SlotPasteAvailable(true);
    EXPECT_FALSE(paste->isEnabled());

    // A target with its own cut and paste signals drives them itself.
    Target own;
    manager->SetTarget(&own, types, SIGNAL(copyAvailable(bool)), SLOT(cut()), SLOT(copy()), SLOT(paste()),
                       SIGNAL(pasteAvailable(bool)), SIGNAL(cutAvailable(bool)));
    emit own.copyAvailable(true);
    // Cut stays off here because the target has its own cut signal, which has not fired yet.
    EXPECT_EQ(States(), QStringLiteral("011"));
    emit own.cutAvailable(true);
    // The target's signal overrides the clipboard, which still holds matching text.
    emit own.pasteAvailable(false);
    EXPECT_EQ(States(), QStringLiteral("110"));
    emit own.pasteAvailable(true);
    EXPECT_EQ(States(), QStringLiteral("111"));
}

TEST_F(ClipboardManager, DestroyedTargetsAndActionsAreForgotten) {
    Register();
    // Allocated on the heap so that it can be deleted while it is the current target.
    auto *target = new Target;
    SetEditable(*target);
    emit target->copyAvailable(true);
    delete target;
    EXPECT_EQ(manager->GetTarget(), nullptr);
    EXPECT_EQ(States(), QStringLiteral("000"));
    cut->trigger();  // reaches nothing (ASan would see a call into the freed target)
    copy->trigger();
    paste->trigger();

    Target next;
    SetEditable(next);
    EXPECT_EQ(manager->GetTarget(), &next);
    // Losing one action stops routing for all three: the paste action still exists, yet triggering
    // it leaves the count at 0.
    copy.reset();  // the action goes: the manager stops routing
    emit next.copyAvailable(true);
    paste->trigger();
    EXPECT_EQ(next.pastes, 0);
    Target refused;
    SetEditable(refused);
    EXPECT_EQ(manager->GetTarget(), &next) << "incomplete actions take no new target";

    // A new set of actions routes again.
    copy = std::make_unique<QAction>();
    // The current target survived the loss of the action, so registering a full set reconnects it
    // without another SetTarget call.
    Register();
    paste->trigger();
    EXPECT_EQ(next.pastes, 1);
}

#include "ClipboardManagerTest.moc"
