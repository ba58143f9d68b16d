#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUndoGroup>
#include <QUndoStack>

#include <exception>

class QUndoCommand;

namespace UndoActionIDs {
enum Enum { Create = 0, Undo = 1, Redo = 2, Clear = 3, BeginMacro = 4, EndMacro = 5 };
}

namespace StackTypeID {
enum Enum { Main = 0, Edit = 1, None = 2 };
}

// The process-wide undo service: a main history of every user action and an edit history of a
// focused text item's typing, both in one QUndoGroup. Disabled (the application's choice at
// start-up) it keeps nothing: a pushed command runs once and is deleted. Every action is logged and
// announced through undoRedoActionTaken. One instance, owned by the static pointer; GUI thread only.
class ZUndoStack : public QObject {
    Q_OBJECT
public:
    // A command's first redo() may throw this to abandon its own push.
    class Exception : public std::exception {};

    static ZUndoStack *Instance();
    static void InitInstance(bool enable);
    static void ExitInstance();

    // Both take ownership of the command and run its redo() once.
    void Push(QUndoCommand *command);
    void PushEditStack(QUndoCommand *command);

    bool CanUndo() const;
    bool CanRedo() const;
    void Clear();
    void BeginMacro(const QString &text);
    void EndMacro();
    void ActivateEditStack();
    void DeactivateEditStack(bool clear);
    StackTypeID::Enum ActiveStackType() const;
    void NotifyAction(UndoActionIDs::Enum action, StackTypeID::Enum stack, const QString &text);

    // For tests and the edit menu: the group whose active stack undo and redo act on.
    QUndoGroup *GetGroup() const { return mGroup; }
    QUndoStack *GetMainStack() const { return mMainStack; }
    QUndoStack *GetEditStack() const { return mEditStack; }

signals:
    void IsCleanChanged(bool clean);
    void undoRedoActionTaken(const QString &message);

public slots:
    void Undo();
    void Redo();

private:
    ZUndoStack() = default;
    bool IsReady() const;
    // Runs a command's redo() on a stack (or alone when stack is null, then deletes it).
    static void RunPush(QUndoStack *stack, QUndoCommand *command);

    static ZUndoStack *sInstance;

    bool mEnabled = false;
    QPointer<QUndoGroup> mGroup;  // child
    QPointer<QUndoStack> mMainStack;  // child of the group
    QPointer<QUndoStack> mEditStack;  // child of the group
    int mMacroDepth = 0;
};
