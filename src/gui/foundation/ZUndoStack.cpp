/*
 * Keeps a main and an edit undo history in one group and runs commands through them. Pushes name
 * their stack directly, while undo, redo, clear and macros act on whichever stack is active in the
 * group. InitInstance() has to enable the service first; until then pushed commands merely run and
 * the other operations do nothing. Actions are reported through NotifyAction(), which logs a
 * message and emits it as a signal.
 */
#include "gui/foundation/ZUndoStack.h"

#include <QDebug>
#include <QUndoGroup>
#include <QUndoStack>

#include <memory>

ZUndoStack *ZUndoStack::sInstance = nullptr;

static QString ActionName(UndoActionIDs::Enum action) {
    switch (action) {
    case UndoActionIDs::Create:
        return QStringLiteral("Create");
    case UndoActionIDs::Undo:
        return QStringLiteral("Undo");
    case UndoActionIDs::Redo:
        return QStringLiteral("Redo");
    case UndoActionIDs::Clear:
        return QStringLiteral("Clear");
    case UndoActionIDs::BeginMacro:
        return QStringLiteral("Begin Macro");
    case UndoActionIDs::EndMacro:
        return QStringLiteral("End Macro");
    }
    // Reached only by a value outside the enumeration.
    return QString();
}

static QString StackName(StackTypeID::Enum stack) {
    switch (stack) {
    case StackTypeID::Main:
        return QStringLiteral("Main");
    case StackTypeID::Edit:
        return QStringLiteral("Edit");
    case StackTypeID::None:
        return QStringLiteral("?");
    }
    return QStringLiteral("?");
}

ZUndoStack *ZUndoStack::Instance() {
    // Created on first use and disabled until InitInstance(true), so an early caller gets a
    // working object that keeps no history.
    if (!sInstance)
        sInstance = new ZUndoStack;
    return sInstance;
}

void ZUndoStack::InitInstance(bool enable) {
    ZUndoStack *instance = Instance();
    instance->mEnabled = enable;
    if (!enable)
        return;
    auto *group = new QUndoGroup(instance);
    // A QUndoStack whose parent is a QUndoGroup adds itself to that group, so no addStack() call
    // is needed. The group is a child of the instance, and both stacks die with it.
    auto *mainStack = new QUndoStack(group);
    auto *editStack = new QUndoStack(group);
    mainStack->setObjectName(QStringLiteral("Main Undo Stack"));
    editStack->setObjectName(QStringLiteral("Edit Undo Stack"));
    instance->mGroup = group;
    instance->mMainStack = mainStack;
    instance->mEditStack = editStack;
    // A new group has no active stack, and undo, redo, clear and macros do nothing without one.
    group->setActiveStack(mainStack);
    // Only the main stack reports its clean state; typing in the edit history does not emit
    // IsCleanChanged.
    connect(mainStack, &QUndoStack::cleanChanged, instance, &ZUndoStack::IsCleanChanged);
}

void ZUndoStack::ExitInstance() {
    if (!sInstance)
        return;
    // Clearing first announces the end of the active history while the instance is still whole.
    sInstance->Clear();
    delete sInstance;
    sInstance = nullptr;
}

bool ZUndoStack::IsReady() const {
    return mEnabled && mGroup;
}

void ZUndoStack::RunPush(QUndoStack *stack, QUndoCommand *command) {
    // QUndoStack::push runs redo() before it takes the command, so a command that throws there is
    // still ours to delete, whatever it throws.
    std::unique_ptr<QUndoCommand> owned(command);
    try {
        if (stack) {
            stack->push(command);
            owned.release();  // the stack's now, or already merged away by it
        } else {
            owned->redo();
        }
    } catch (const Exception &) {
        // The command abandoned its own push.
    }
}

void ZUndoStack::Push(QUndoCommand *command) {
    if (!command)
        return;
    // The text is copied before the push, because the command may be merged away or deleted by
    // then. The announcement also precedes the push, so a command that abandons itself has been
    // announced all the same.
    const QString text = command->text();
    if (IsReady() && mMainStack) {
        NotifyAction(UndoActionIDs::Create, ActiveStackType(), text);
        RunPush(mMainStack, command);
    } else {
        RunPush(nullptr, command);
    }
}

void ZUndoStack::PushEditStack(QUndoCommand *command) {
    if (!command)
        return;
    // Edit commands are not announced, and they reach the edit stack whether or not it is the
    // active one.
    RunPush(IsReady() && mEditStack ? mEditStack.data() : nullptr, command);
}

void ZUndoStack::Undo() {
    if (!CanUndo())
        return;
    // The text is read before undoing, since afterwards the group names the next command to undo.
    NotifyAction(UndoActionIDs::Undo, ActiveStackType(), mGroup->undoText());
    mGroup->undo();
}

void ZUndoStack::Redo() {
    if (!CanRedo())
        return;
    NotifyAction(UndoActionIDs::Redo, ActiveStackType(), mGroup->redoText());
    mGroup->redo();
}

bool ZUndoStack::CanUndo() const {
    // QUndoStack answers false while a macro is being composed, so Undo() does nothing between
    // BeginMacro() and EndMacro().
    return IsReady() && mGroup->canUndo();
}

bool ZUndoStack::CanRedo() const {
    return IsReady() && mGroup->canRedo();
}

void ZUndoStack::Clear() {
    if (!IsReady() || !mGroup->activeStack())
        return;
    NotifyAction(UndoActionIDs::Clear, ActiveStackType(), QStringLiteral("cleared"));
    mGroup->activeStack()->clear();
}

void ZUndoStack::BeginMacro(const QString &text) {
    if (!IsReady() || !mGroup->activeStack())
        return;
    // The depth rises before the begin message and falls after the end message, so both ends of a
    // macro report the same number: 1 for an outer macro, 2 for one nested in it.
    ++mMacroDepth;
    mGroup->activeStack()->beginMacro(text);
    NotifyAction(UndoActionIDs::BeginMacro, ActiveStackType(), text);
}

void ZUndoStack::EndMacro() {
    if (!IsReady() || !mGroup->activeStack())
        return;
    NotifyAction(UndoActionIDs::EndMacro, ActiveStackType(), QString());
    mGroup->activeStack()->endMacro();
    --mMacroDepth;
}

void ZUndoStack::ActivateEditStack() {
    if (IsReady() && mEditStack)
        mGroup->setActiveStack(mEditStack);
}

// Makes the main stack active again, and with clear set also drops the typing history. The
// pointers are checked one by one, so clearing does not depend on the switch having happened.
void ZUndoStack::DeactivateEditStack(bool clear) {
    if (!mEnabled)
        return;
    if (mGroup && mMainStack)
        mGroup->setActiveStack(mMainStack);
    if (clear && mEditStack) {
        // The edit stack is named outright, because the main stack is already the active one here.
        NotifyAction(UndoActionIDs::Clear, StackTypeID::Edit, QStringLiteral("cleared"));
        mEditStack->clear();
    }
}

StackTypeID::Enum ZUndoStack::ActiveStackType() const {
    if (!mGroup)
        return StackTypeID::None;
    // The null check matters: without it, a destroyed edit stack would equal an absent active
    // stack and be reported as Edit.
    if (mEditStack && mGroup->activeStack() == mEditStack)
        return StackTypeID::Edit;
    if (mMainStack && mGroup->activeStack() == mMainStack)
        return StackTypeID::Main;
    return StackTypeID::None;
}

void ZUndoStack::NotifyAction(UndoActionIDs::Enum action, StackTypeID::Enum stack, const QString &text) {
    // Undoing a command called Typing on the main stack gives "Undo/Redo: Undo Main action:
    // Typing"; an outer macro called Paste starts with "Begin Macro on Main: Paste (1)".
    QString message;
    if (action == UndoActionIDs::BeginMacro || action == UndoActionIDs::EndMacro)
        message = QStringLiteral("%1 on %2: %3 (%4)").arg(ActionName(action), StackName(stack), text).arg(mMacroDepth);
    else
        message = QStringLiteral("Undo/Redo: %1 %2 action: %3").arg(ActionName(action), StackName(stack), text);
    qDebug() << message;
    emit undoRedoActionTaken(message);
}
