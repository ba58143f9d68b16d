#pragma once

#include <QByteArray>
#include <QClipboard>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QAction;

// Routes the application's Cut, Copy and Paste actions to the object that has the keyboard focus
// (the target) and keeps them enabled as the target and the system clipboard allow. Signal and
// slot names are Qt's SIGNAL()/SLOT() texts; null for what the target does not offer. While any
// of the three actions is unset it only tracks the clipboard. One instance, never destroyed;
// GUI thread only.
class ZClipboardManager : public QObject {
    Q_OBJECT
public:
    static ZClipboardManager *Instance();

    // Hands over the application's actions (not owned); a destroyed action is forgotten.
    void SetActions(QAction *cut, QAction *copy, QAction *paste);
    void SetTarget(QObject *target, QStringList &mimeTypes, const char *copyAvailableSignal, const char *cutSlot,
                   const char *copySlot, const char *pasteSlot, const char *pasteAvailableSignal,
                   const char *cutAvailableSignal);
    void ClearTarget();
    bool ClipboardHasPasteableData() const;

    QObject *GetTarget() const { return mTarget; }
    bool IsPasteAvailable() const { return mPasteAvailable; }

public slots:
    void SlotCopyAvailable(bool available);
    void SlotCutAvailable(bool available);
    void SlotClipboardChanged(QClipboard::Mode mode);
    void SlotTargetDestroyed(QObject *object);
    void SlotPasteAvailable(bool available);
    void SlotActionDeleted(QObject *object);

private:
    ZClipboardManager();
    bool HasActions() const { return mCutAction && mCopyAction && mPasteAction; }
    void ConnectObject();
    void DisconnectObject();

    static ZClipboardManager *sInstance;

    // Guarded: a target destroyed while set reaches SlotTargetDestroyed, but a pointer that
    // could dangle between the two is never called.
    QPointer<QObject> mTarget;
    QStringList mMimeTypes;
    // Copies of the caller's texts: a caller's buffer need not outlive the target.
    QByteArray mCopyAvailableSignal;
    QByteArray mCutAvailableSignal;
    QByteArray mCutSlot;
    QByteArray mCopySlot;
    QByteArray mPasteSlot;
    QByteArray mPasteAvailableSignal;
    bool mPasteAvailable = false;
    QAction *mCutAction = nullptr;    // not owned
    QAction *mCopyAction = nullptr;   // not owned
    QAction *mPasteAction = nullptr;  // not owned
};
