#pragma once

#include <QLineEdit>
#include <QList>

class QMenu;
class QSignalMapper;

// The single-line editor of tool bars and dialogs: reports Enter, Escape, chosen special keys and
// the undo keys as signals, puts back on Escape the text it had on focus or at the last Enter,
// inserts characters chosen from its context menu, hands cut, copy and paste to the clipboard
// manager while it has the focus and lets the application fill its context menu. GUI thread.
class ZLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit ZLineEdit(QWidget *parent = nullptr);
    ~ZLineEdit() override;

    void SetReportUndoKeys(bool report) { mReportUndoKeys = report; }
    void SetRestoreOnEscape(bool restore) { mRestoreOnEscape = restore; }
    void SetSpecialKeys(const QList<int> &keys) { mSpecialKeys = keys; }
    QString GetRememberedText() const { return mRememberedText; }
    QMenu *GetContextMenu() const { return mContextMenu; }
    QSignalMapper *GetCharacterMapper() const { return mCharacterMapper; }

signals:
    void EnterPressed();
    void EscapePressed();
    void specialKeyPressed(Qt::Key key);
    void invokedUndoRedo(bool undo);
    void AboutToShowContextMenu(QMenu *menu);
    void copyAvailable(bool available);

protected slots:
    void SlotInsertUnicodeChar(int code);
    void SlotSelectionChanged();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    bool mReportUndoKeys = false;
    bool mRestoreOnEscape = true;
    QString mRememberedText;
    QList<int> mSpecialKeys;
    QMenu *mContextMenu;              // owned
    QSignalMapper *mCharacterMapper;  // owned
};
