/*
 * Extends Qt's line edit with key signals, an optional return to a remembered text on Escape, and
 * links to the shared clipboard manager and context menu. Gaining focus makes this editor the
 * clipboard's target and losing it gives that up, except to a popup. The remembered text is
 * renewed at both moments and on Enter, so Escape undoes only what was typed since.
 */
#include "gui/foundation/ZLineEdit.h"

#include "base/core/IWorkspace.h"
#include "gui/foundation/ZViewSceneTransformer.h"
#include "gui/tables/ZClipboardManager.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QSignalMapper>

ZLineEdit::ZLineEdit(QWidget *parent)
    : QLineEdit(parent)
    , mContextMenu(new QMenu())
    , mCharacterMapper(new QSignalMapper()) {
    qRegisterMetaType<Qt::Key>("Qt::Key");  // specialKeyPressed crosses queued connections too
    setFocusPolicy(Qt::WheelFocus);
    connect(this, &QLineEdit::selectionChanged, this, &ZLineEdit::SlotSelectionChanged);
    // The mapper is handed to whoever fills the context menu; a character chosen there comes back
    // through it as its code.
    connect(mCharacterMapper, QOverload<int>::of(&QSignalMapper::mapped), this, &ZLineEdit::SlotInsertUnicodeChar);
}

ZLineEdit::~ZLineEdit() {
    // Both were created without a parent, so nothing else deletes them.
    delete mContextMenu;
    delete mCharacterMapper;
}

void ZLineEdit::SlotInsertUnicodeChar(int code) {
    // One QChar holds 16 bits, so the code must fit in a single UTF-16 unit. Any selected text is
    // replaced.
    insert(QString(QChar(code)));
}

void ZLineEdit::SlotSelectionChanged() {
    emit copyAvailable(hasSelectedText());
}

void ZLineEdit::keyPressEvent(QKeyEvent *event) {
    const int key = event->key();
    // Sent before Qt handles the key, so a slot still sees the text as it was.
    if (mSpecialKeys.contains(key))
        emit specialKeyPressed(static_cast<Qt::Key>(key));
    if (mReportUndoKeys) {
        // This only reports the key; Qt's own undo or redo still follows in the base handler.
        if (event->matches(QKeySequence::Undo))
            emit invokedUndoRedo(true);
        else if (event->matches(QKeySequence::Redo))
            emit invokedUndoRedo(false);
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Emitted before the text is remembered, so changes a slot makes to it are remembered too.
        // Unlike Qt's returnPressed, it does not wait for acceptable input.
        emit EnterPressed();
        if (mRestoreOnEscape)
            mRememberedText = text();
    } else if (key == Qt::Key_Escape) {
        // Restored first, so slots of EscapePressed() already see the old text.
        if (mRestoreOnEscape)
            setText(mRememberedText);
        emit EscapePressed();
    }
    QLineEdit::keyPressEvent(event);
}

void ZLineEdit::focusInEvent(QFocusEvent *event) {
    QLineEdit::focusInEvent(event);
    QStringList types{QStringLiteral("text/plain")};
    // A read-only editor offers neither cut nor paste.
    if (isReadOnly())
        ZClipboardManager::Instance()->SetTarget(this, types, SIGNAL(copyAvailable(bool)), nullptr, SLOT(copy()),
                                                 nullptr, nullptr, nullptr);
    else
        ZClipboardManager::Instance()->SetTarget(this, types, SIGNAL(copyAvailable(bool)), SLOT(cut()),
                                                 SLOT(copy()), SLOT(paste()), nullptr, nullptr);
    // Reports the present selection once, since the signal otherwise comes only when the selection
    // changes.
    emit copyAvailable(hasSelectedText());
    if (mRestoreOnEscape)
        mRememberedText = text();
}

void ZLineEdit::focusOutEvent(QFocusEvent *event) {
    QLineEdit::focusOutEvent(event);
    // Opening a menu takes the focus as a popup; keeping the target lets the menu's clipboard
    // commands still act on this editor.
    if (event->reason() != Qt::PopupFocusReason)
        ZClipboardManager::Instance()->ClearTarget();
    if (mRestoreOnEscape)
        mRememberedText = text();
}

void ZLineEdit::contextMenuEvent(QContextMenuEvent *event) {
    IWorkspace *workspace = IWorkspace::sInstance;
    if (!workspace) {
        // Without an application there is no one to fill ours: the standard menu.
        QLineEdit::contextMenuEvent(event);
    } else {
        workspace->BuildLineEditContextMenu(this, mContextMenu, mCharacterMapper);
    }
    // Gives listeners a last chance to change the menu before it is shown.
    emit AboutToShowContextMenu(mContextMenu);
    if (ZViewSceneTransformer *transformer = ZViewSceneTransformer::Instance()) {
        // Takes the position within the widget; when it reports success the menu must not be shown
        // a second time below.
        if (transformer->DisplayMenu(this, mContextMenu, event->pos())) {
            event->accept();
            return;
        }
    }
    if (!mContextMenu->isEmpty())
        mContextMenu->exec(event->globalPos());
    event->accept();
}
