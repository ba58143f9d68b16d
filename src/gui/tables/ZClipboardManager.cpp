/*
 * Connects three shared actions to one target object at a time, using signal and slot names kept
 * as byte arrays. SetTarget drops the previous target's connections, stores the new names and lets
 * ConnectObject wire whatever is not null. From then on the target's availability signals and the
 * clipboard's change signal switch the actions on and off. ConnectObject and DisconnectObject do
 * nothing unless all three actions are set, so SetActions has to come before SetTarget.
 */
#include "gui/tables/ZClipboardManager.h"

#include <QAction>
#include <QGuiApplication>
#include <QMimeData>

ZClipboardManager *ZClipboardManager::sInstance = nullptr;

ZClipboardManager::ZClipboardManager() : QObject(nullptr) {
    if (QClipboard *clipboard = QGuiApplication::clipboard())
        connect(clipboard, SIGNAL(changed(QClipboard::Mode)), this, SLOT(SlotClipboardChanged(QClipboard::Mode)));
}

ZClipboardManager *ZClipboardManager::Instance() {
    if (!sInstance)
        sInstance = new ZClipboardManager;  // lives until the process ends
    return sInstance;
}

void ZClipboardManager::SetActions(QAction *cut, QAction *copy, QAction *paste) {
    // The old actions are released from the target and from the deletion watch while the members
    // still point to them.
    DisconnectObject();
    for (QAction *old : {mCutAction, mCopyAction, mPasteAction})
        if (old)
            disconnect(old, &QObject::destroyed, this, &ZClipboardManager::SlotActionDeleted);
    mCutAction = cut;
    mCopyAction = copy;
    mPasteAction = paste;
    // Nothing to act on until a target says what it can do.
    for (QAction *action : {cut, copy, paste}) {
        if (!action)
            continue;
        connect(action, &QObject::destroyed, this, &ZClipboardManager::SlotActionDeleted, Qt::UniqueConnection);
        action->setEnabled(false);
    }
    // A target that is still set is wired to the new actions at once.
    if (mTarget && HasActions())
        ConnectObject();
}

void ZClipboardManager::SetTarget(QObject *target, QStringList &mimeTypes, const char *copyAvailableSignal,
                                  const char *cutSlot, const char *copySlot, const char *pasteSlot,
                                  const char *pasteAvailableSignal, const char *cutAvailableSignal) {
    if (!HasActions() || !target || !copyAvailableSignal)
        return;
    // Must run before mTarget changes, since it disconnects whatever object mTarget names.
    DisconnectObject();
    mTarget = target;
    mMimeTypes = mimeTypes;
    mCopyAvailableSignal = QByteArray(copyAvailableSignal);
    mCutSlot = QByteArray(cutSlot);
    mCopySlot = QByteArray(copySlot);
    mPasteSlot = QByteArray(pasteSlot);
    mPasteAvailableSignal = QByteArray(pasteAvailableSignal);
    mCutAvailableSignal = QByteArray(cutAvailableSignal);
    // A target with a paste slot counts as ready to paste until its own signal says otherwise; one
    // without that signal stays so.
    mPasteAvailable = pasteSlot != nullptr;
    ConnectObject();
}

void ZClipboardManager::ConnectObject() {
    QObject *target = mTarget;
    if (!target || !HasActions())
        return;
    // Only Paste can be enabled here, since the clipboard can be examined now. Cut and Copy stay
    // disabled until the target emits its availability signals.
    mPasteAction->setEnabled(ClipboardHasPasteableData() && mPasteAvailable && !mPasteSlot.isNull());
    connect(target, SIGNAL(destroyed(QObject*)), this, SLOT(SlotTargetDestroyed(QObject*)));
    connect(target, mCopyAvailableSignal.constData(), this, SLOT(SlotCopyAvailable(bool)));
    // A QByteArray built from a null pointer is null, so isNull tells an operation the target does
    // not offer from one it named.
    if (!mCutSlot.isNull())
        connect(mCutAction, SIGNAL(triggered()), target, mCutSlot.constData());
    if (!mCopySlot.isNull())
        connect(mCopyAction, SIGNAL(triggered()), target, mCopySlot.constData());
    if (!mPasteSlot.isNull())
        connect(mPasteAction, SIGNAL(triggered()), target, mPasteSlot.constData());
    if (!mPasteAvailableSignal.isNull())
        connect(target, mPasteAvailableSignal.constData(), this, SLOT(SlotPasteAvailable(bool)));
    if (!mCutAvailableSignal.isNull())
        connect(target, mCutAvailableSignal.constData(), this, SLOT(SlotCutAvailable(bool)));
}

void ZClipboardManager::DisconnectObject() {
    if (!mTarget || !HasActions())
        return;
    disconnect(mTarget, nullptr, this, nullptr);
    for (QAction *action : {mCutAction, mCopyAction, mPasteAction}) {
        // Every connection of the action except our watch on its deletion.
        disconnect(action, SIGNAL(triggered()), nullptr, nullptr);
        disconnect(action, SIGNAL(triggered(bool)), nullptr, nullptr);
        action->setEnabled(false);
    }
}

void ZClipboardManager::ClearTarget() {
    if (!HasActions() || !mTarget || mCopyAvailableSignal.isNull())
        return;
    DisconnectObject();
    mTarget = nullptr;
    mPasteSlot.clear();
    mCopySlot.clear();
    mCutSlot.clear();
    mCutAvailableSignal.clear();
    mCopyAvailableSignal.clear();
}

bool ZClipboardManager::ClipboardHasPasteableData() const {
    const QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    const QMimeData *data = clipboard->mimeData(QClipboard::Clipboard);
    if (!data)
        return false;
    // One matching format is enough; an empty type list never matches, which keeps Paste disabled.
    for (const QString &type : mMimeTypes)
        if (data->hasFormat(type))
            return true;
    return false;
}

void ZClipboardManager::SlotCopyAvailable(bool available) {
    if (!mCutAction || !mCopyAction)
        return;
    mCopyAction->setEnabled(!mCopySlot.isNull() && available);
    // A target without a cut signal has Cut follow Copy; with one, SlotCutAvailable alone enables
    // it.
    if (mCutAvailableSignal.isNull())
        mCutAction->setEnabled(!mCutSlot.isNull() && available);
}

void ZClipboardManager::SlotCutAvailable(bool available) {
    if (!mCutAction || !mCopyAction)
        return;
    mCutAction->setEnabled(!mCutSlot.isNull() && available);
}

void ZClipboardManager::SlotPasteAvailable(bool available) {
    mPasteAvailable = available;
    if (mPasteAction)
        mPasteAction->setEnabled(available && ClipboardHasPasteableData());
}

void ZClipboardManager::SlotClipboardChanged(QClipboard::Mode mode) {
    // Changes of the other clipboard modes, such as the X11 mouse selection, do not concern Paste.
    if (mode != QClipboard::Clipboard || !mPasteAction)
        return;
    // mMimeTypes and mPasteAvailable keep their values after ClearTarget, so it is the slot test
    // that keeps Paste disabled without a target.
    mPasteAction->setEnabled(ClipboardHasPasteableData() && mPasteAvailable && !mPasteSlot.isNull());
}

void ZClipboardManager::SlotTargetDestroyed(QObject *object) {
    Q_UNUSED(object)
    // The guard is already null here, so this is ClearTarget without its look at the target:
    // the actions lose their connections and go disabled, the names are forgotten.
    for (QAction *action : {mCutAction, mCopyAction, mPasteAction}) {
        if (!action)
            continue;
        disconnect(action, SIGNAL(triggered()), nullptr, nullptr);
        action->setEnabled(false);
    }
    mTarget = nullptr;
    mPasteSlot.clear();
    mCopySlot.clear();
    mCutSlot.clear();
    mCutAvailableSignal.clear();
    mCopyAvailableSignal.clear();
}

void ZClipboardManager::SlotActionDeleted(QObject *object) {
    // The dying action's own connections go with it; the others lose theirs to the target.
    if (object == mCutAction || object == mCopyAction || object == mPasteAction) {
        // This disconnects only the target's signals to the manager. DisconnectObject is not used
        // because it would also reach into the action being destroyed.
        if (mTarget)
            disconnect(mTarget, nullptr, this, nullptr);
        for (QAction *action : {mCutAction, mCopyAction, mPasteAction})
            if (action && action != object)
                disconnect(action, SIGNAL(triggered()), nullptr, nullptr);
    }
    if (object == mCutAction)
        mCutAction = nullptr;
    if (object == mCopyAction)
        mCopyAction = nullptr;
    if (object == mPasteAction)
        mPasteAction = nullptr;
}
