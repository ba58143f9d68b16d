/*
 * Exercises ZUndoStack, a service with a main and an edit stack, through commands that append
 * numbers to a plain vector. The vector shows which commands ran, a counter of live commands shows
 * whether each was freed, and captured debug messages show what was logged. Table cases cover
 * logging, disabled mode and throwing commands, and a random walk compares the service with a bare
 * QUndoGroup. UndoService must be alive while Instance() is used, and leaving its scope releases
 * the commands the stacks still hold.
 */
#include "gui/foundation/ZUndoStack.h"

#include "base/MessageCapture.h"

#include <QSignalSpy>
#include <QUndoCommand>
#include <QUndoGroup>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <new>

namespace {

// A command that appends its values to a model on redo and takes them back on undo; commands with
// the same non-negative id merge. Counts live commands, so leaks and double deletes show.
class ModelCommand : public QUndoCommand {
public:
    // Shared by all commands, including those of the reference stacks, so it can be expected to be
    // zero only once every stack holding commands is gone.
    static inline int sLive = 0;

    // The model is not owned and has to outlive the calls to redo() and undo(). An id of -1 tells
    // Qt never to merge the command.
    ModelCommand(QVector<int> *model, int value, int id, QUndoCommand *parent = nullptr)
        : QUndoCommand(parent), mModel(model), mValues{value}, mId(id) {
        setText(QStringLiteral("cmd %1").arg(value));
        ++sLive;
    }
    ~ModelCommand() override { --sLive; }

    // QUndoStack::push() calls this itself, so a pushed value is in the model without any further
    // call.
    void redo() override {
        ++redos;
        for (int v : std::as_const(mValues))
            mModel->append(v);
    }
    // Removes as many entries as the command holds, without looking at them. That works because
    // undo runs in reverse order, which leaves this command's values at the end of the model.
    void undo() override {
        ++undos;
        for (int i = 0; i < mValues.size(); ++i)
            mModel->removeLast();
    }
    int id() const override { return mId; }
    // The newer command has already run when Qt offers it for merging, so only its values are
    // taken over and the model is left alone. Merging 2 into 1 gives the values {1, 2} and the
    // text "cmd 1+cmd 2", and one undo then removes both. Qt calls this only for equal ids, and
    // the tests push nothing but ModelCommand and its subclasses, which makes the cast valid.
    bool mergeWith(const QUndoCommand *other) override {
        const auto *next = static_cast<const ModelCommand *>(other);
        mValues += next->mValues;
        setText(text() + QLatin1Char('+') + next->text());
        return true;
    }

    int redos = 0, undos = 0;

private:
    QVector<int> *mModel;
    QVector<int> mValues;
    int mId;
};

// Throws from its first redo(), as a command does that finds nothing to do.
template <typename E>
class ThrowingCommand : public ModelCommand {
public:
    using ModelCommand::ModelCommand;
    // Throws before the model is touched, so an abandoned command leaves no value behind. The
    // inherited constructor and destructor still count it, which makes a leaked one visible.
    void redo() override { throw E(); }
};

// Ties the service to a scope, so it is also shut down when a failed ASSERT leaves the test early.
struct UndoService {
    UndoService(bool enable) { ZUndoStack::InitInstance(enable); }
    ~UndoService() { ZUndoStack::ExitInstance(); }
};

// Keeps debug messages only, as the service's log lines are of that type. The quotation marks in
// the expected lines are part of the captured text.
QStringList LogOf(const MessageCapture &capture) {
    QStringList lines;
    for (const MessageCapture::Message &m : capture.Messages())
        if (m.type == QtDebugMsg)
            lines << m.text;
    return lines;
}

}  // namespace

TEST(ZUndoStack, LogLinesDisabledModeAndAbandonedPushes) {
    struct Case {
        const char *name;
        bool enable;
        std::function<void(ZUndoStack *, QVector<int> *)> steps;
        QStringList log;
        QVector<int> model;
    };
    // Each case gives the steps, the exact log lines and the model expected after the service is
    // gone.
    const Case cases[] = {
        {"push on main", true, [](ZUndoStack *u, QVector<int> *m) {
             auto *c = new ModelCommand(m, 1, -1);
             c->setText(QStringLiteral("AutoScale"));
             u->Push(c);
         }, {"\"Undo/Redo: Create Main action: AutoScale\""}, {1}},
        {"undo and redo", true, [](ZUndoStack *u, QVector<int> *m) {
             u->Push(new ModelCommand(m, 1, -1));
             u->Undo();
             u->Undo();  // nothing left: no line
             u->Redo();
         }, {"\"Undo/Redo: Create Main action: cmd 1\"", "\"Undo/Redo: Undo Main action: cmd 1\"",
             "\"Undo/Redo: Redo Main action: cmd 1\""}, {1}},
        {"clear on an empty stack", true, [](ZUndoStack *u, QVector<int> *) { u->Clear(); },
         {"\"Undo/Redo: Clear Main action: cleared\""}, {}},
        {"nested macros", true, [](ZUndoStack *u, QVector<int> *m) {
             // The number in brackets is the nesting depth. It reads 1 and 2 on the way in and 2
             // and 1 on the way out, so the closing line shows the depth of the macro being
             // closed. The closing lines carry no name.
             u->BeginMacro(QStringLiteral("AutoScale"));
             u->BeginMacro(QStringLiteral("Inner"));
             u->Push(new ModelCommand(m, 2, -1));
             u->EndMacro();
             u->EndMacro();
         }, {"\"Begin Macro on Main: AutoScale (1)\"", "\"Begin Macro on Main: Inner (2)\"",
             "\"Undo/Redo: Create Main action: cmd 2\"", "\"End Macro on Main:  (2)\"", "\"End Macro on Main:  (1)\""}, {2}},
        {"push while editing lands on main, logged as Edit", true, [](ZUndoStack *u, QVector<int> *m) {
             // Push() goes to the main stack even while the edit stack is active, whereas
             // CanUndo() asks the active one. The new command therefore exists but cannot be
             // undone at this moment.
             u->ActivateEditStack();
             u->Push(new ModelCommand(m, 3, -1));
             EXPECT_EQ(u->GetMainStack()->count(), 1);
             EXPECT_FALSE(u->CanUndo());  // the edit stack is active and empty
         }, {"\"Undo/Redo: Create Edit action: cmd 3\""}, {3}},
        {"typing kept, then cleared", true, [](ZUndoStack *u, QVector<int> *m) {
             u->ActivateEditStack();
             u->PushEditStack(new ModelCommand(m, 4, -1));  // not logged
             u->DeactivateEditStack(false);
             EXPECT_EQ(u->ActiveStackType(), StackTypeID::Main);
             EXPECT_EQ(u->GetEditStack()->count(), 1);
             u->DeactivateEditStack(true);
             EXPECT_EQ(u->GetEditStack()->count(), 0);
             u->DeactivateEditStack(true);  // already empty: logged all the same
         }, {"\"Undo/Redo: Clear Edit action: cleared\"", "\"Undo/Redo: Clear Edit action: cleared\""}, {4}},
        {"abandoned push", true, [](ZUndoStack *u, QVector<int> *m) {
             u->Push(new ModelCommand(m, 5, -1));
             // The service catches its own exception type and drops the command: the counts stay
             // at 1 and 0. The line for "cmd 6" is logged all the same, while PushEditStack() logs
             // nothing here either.
             u->Push(new ThrowingCommand<ZUndoStack::Exception>(m, 6, -1));
             u->PushEditStack(new ThrowingCommand<ZUndoStack::Exception>(m, 7, -1));
             EXPECT_EQ(u->GetMainStack()->count(), 1);
             EXPECT_EQ(u->GetEditStack()->count(), 0);
         }, {"\"Undo/Redo: Create Main action: cmd 5\"", "\"Undo/Redo: Create Main action: cmd 6\""}, {5}},
        {"disabled: run once, nothing kept or logged", false, [](ZUndoStack *u, QVector<int> *m) {
             // With the service disabled a command still takes effect once, so 8 and 9 reach the
             // model, but it is not kept for undo. The throwing command adds nothing, and its
             // exception is swallowed as in enabled mode.
             auto *c = new ModelCommand(m, 8, -1);
             u->Push(c);
             u->PushEditStack(new ModelCommand(m, 9, -1));
             u->Push(new ThrowingCommand<ZUndoStack::Exception>(m, 10, -1));
             u->BeginMacro(QStringLiteral("x"));
             u->Undo();
             u->Redo();
             u->Clear();
             u->EndMacro();
             u->ActivateEditStack();
             u->DeactivateEditStack(true);
             EXPECT_FALSE(u->CanUndo());
             EXPECT_FALSE(u->CanRedo());
             EXPECT_EQ(u->ActiveStackType(), StackTypeID::None);
         }, {}, {8, 9}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QVector<int> model;
        QStringList signalled;
        {
            // The inner scope ends the service before the final checks. Stacks delete their
            // commands without undoing them, so the model keeps its values while the live count
            // must fall to zero.
            UndoService service(c.enable);
            ZUndoStack *undo = ZUndoStack::Instance();
            QObject::connect(undo, &ZUndoStack::undoRedoActionTaken, undo, [&](const QString &m) { signalled << m; });
            // Installed after the service has been created, so that only messages from the steps
            // are compared.
            MessageCapture capture;
            c.steps(undo, &model);
            EXPECT_EQ(LogOf(capture), c.log);
            // Only the number of signals is checked here: one for every log line.
            EXPECT_EQ(signalled.size(), c.log.size());
        }
        EXPECT_EQ(model, c.model);
        EXPECT_EQ(ModelCommand::sLive, 0);
    }
}

TEST(ZUndoStack, OtherExceptionsReachTheCallerWithoutALeak) {
    QVector<int> model;
    for (bool enable : {true, false}) {
        UndoService service(enable);
        // An exception of any type but the service's own must come through Push() in both modes.
        // The count is taken while the service is still alive, so the command has to be freed by
        // Push() itself and not by the later teardown.
        EXPECT_THROW(ZUndoStack::Instance()->Push(new ThrowingCommand<std::bad_alloc>(&model, 1, -1)), std::bad_alloc);
        EXPECT_EQ(ModelCommand::sLive, 0);
    }
}

TEST(ZUndoStack, CleanRelaysTheMainStack) {
    UndoService service(true);
    ZUndoStack *undo = ZUndoStack::Instance();
    QSignalSpy spy(undo, &ZUndoStack::IsCleanChanged);
    QVector<int> model;
    undo->Push(new ModelCommand(&model, 1, -1));
    undo->Undo();
    // An untouched stack is clean. The push makes it unclean and the undo returns it to the clean
    // index, which gives exactly two signals, false and then true. The assertion also protects the
    // indexing below.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_FALSE(spy[0][0].toBool());
    EXPECT_TRUE(spy[1][0].toBool());
    EXPECT_EQ(undo->GetMainStack()->objectName(), QStringLiteral("Main Undo Stack"));
    EXPECT_EQ(undo->GetEditStack()->objectName(), QStringLiteral("Edit Undo Stack"));
}

// A seeded walk through every operation, on the service and on a plain group of two stacks driven
// directly: both must agree after every step.
TEST(ZUndoStack, SeededWalkMatchesAPlainUndoGroup) {
    QVector<int> model, referenceModel;
    {
        UndoService service(true);
        ZUndoStack *undo = ZUndoStack::Instance();
        QUndoGroup group;
        // Constructing a stack with the group as parent adds it to the group and makes the group
        // its owner. A group has no active stack until one is set, while the service starts on its
        // main stack.
        auto *mainStack = new QUndoStack(&group);
        auto *editStack = new QUndoStack(&group);
        group.setActiveStack(mainStack);

        std::mt19937 random(20261213);
        std::uniform_int_distribution<int> pick(0, 99);
        // Neighbouring commands with the same non-negative id may merge, and those with -1 never
        // do, so the walk meets both kinds.
        const int ids[] = {-1, 797, 727};
        int macroDepth = 0;
        bool editing = false;
        MessageCapture quiet;  // the service logs every step
        for (int step = 0; step < 2000; ++step) {
            // A roll whose condition fails falls through to the next branch that fits. At macro
            // depth 0 a roll of 80 cannot end a macro and becomes a clear. At depth 1 a roll of 45
            // cannot undo and begins another macro, and at depth 3 it ends one.
            const int roll = pick(random);
            const int id = ids[pick(random) % 3];
            std::string what;
            if (roll < 30) {
                what = "push";
                undo->Push(new ModelCommand(&model, step, id));
                mainStack->push(new ModelCommand(&referenceModel, step, id));
            } else if (roll < 40) {
                what = "push edit";
                undo->PushEditStack(new ModelCommand(&model, step, id));
                editStack->push(new ModelCommand(&referenceModel, step, id));
            } else if (roll < 55 && macroDepth == 0) {
                // Undo, redo, clear and switching stacks are kept to depth 0. Qt refuses to undo
                // or redo inside an open macro, and a switch would leave the macro open on a stack
                // that is no longer active.
                what = "undo";
                undo->Undo();
                group.undo();
            } else if (roll < 68 && macroDepth == 0) {
                what = "redo";
                undo->Redo();
                group.redo();
            } else if (roll < 76 && macroDepth < 3) {
                what = "begin macro";
                // Macros open on the active stack, which is the edit stack while editing, although
                // "push" keeps going to the main one.
                undo->BeginMacro(QStringLiteral("macro %1").arg(step));
                group.activeStack()->beginMacro(QStringLiteral("macro %1").arg(step));
                ++macroDepth;
            } else if (roll < 86 && macroDepth > 0) {
                what = "end macro";
                undo->EndMacro();
                group.activeStack()->endMacro();
                --macroDepth;
            } else if (roll < 89 && macroDepth == 0) {
                what = "clear";
                undo->Clear();
                group.activeStack()->clear();
            } else if (roll < 95 && macroDepth == 0) {
                what = editing ? "deactivate edit" : "activate edit";
                if (editing) {
                    const bool clear = pick(random) % 2 == 0;
                    undo->DeactivateEditStack(clear);
                    group.setActiveStack(mainStack);
                    if (clear)
                        editStack->clear();
                } else {
                    undo->ActivateEditStack();
                    group.setActiveStack(editStack);
                }
                editing = !editing;
            } else {
                // Nothing was done, so there is nothing new to compare.
                continue;
            }
            SCOPED_TRACE(testing::Message() << "step " << step << ": " << what);
            // Assertions stop the walk at the first mismatch, because every later step would build
            // on the diverged state.
            ASSERT_EQ(model, referenceModel);
            ASSERT_EQ(undo->CanUndo(), group.canUndo());
            ASSERT_EQ(undo->CanRedo(), group.canRedo());
            ASSERT_EQ(undo->GetGroup()->undoText(), group.undoText());
            ASSERT_EQ(undo->GetGroup()->redoText(), group.redoText());
            ASSERT_EQ(undo->ActiveStackType(), editing ? StackTypeID::Edit : StackTypeID::Main);
            // Both stacks are compared, not just the active one. The child count shows whether
            // macros grouped the same commands on both sides.
            for (auto [ours, theirs] : {std::pair{undo->GetMainStack(), mainStack}, std::pair{undo->GetEditStack(), editStack}}) {
                ASSERT_EQ(ours->index(), theirs->index());
                ASSERT_EQ(ours->count(), theirs->count());
                for (int i = 0; i < ours->count(); ++i) {
                    ASSERT_EQ(ours->text(i), theirs->text(i));
                    ASSERT_EQ(ours->command(i)->childCount(), theirs->command(i)->childCount());
                }
            }
        }
        // Closes the macros still open. The active stack changes only at depth 0, so it is still
        // the one they were opened on.
        while (macroDepth-- > 0) {
            undo->EndMacro();
            group.activeStack()->endMacro();
        }
    }
    EXPECT_EQ(ModelCommand::sLive, 0);
}
