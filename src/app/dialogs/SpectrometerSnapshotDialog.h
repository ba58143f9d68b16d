#pragma once

#include "gui/foundation/ZAppDialog.h"

#include <QObject>
#include <QRectF>
#include <QString>

#include <functional>
#include <memory>

class QPrinter;

// What the journal dialog's scene asks of the journal: the staged pictures' URLs, deleting, saving,
// printing and copying one picture, and the HTML export. Made by the scene ("SnapshotData" of
// "com.Tracewise.SnapshotData" 1.0) and owned by it; keeps one printer, so the print dialog's
// choices last as long as the scene. GUI thread.
class SpectrometerSnapshotDialogData : public QObject {
    Q_OBJECT
public:
    explicit SpectrometerSnapshotDialogData(QObject *parent = nullptr);
    ~SpectrometerSnapshotDialogData() override;

    Q_INVOKABLE QString GetImagePath() const;
    Q_INVOKABLE QString GetFileDialogTitle() const;
    // The "file:" URL of the snapshot's staged picture; empty when there is no such snapshot.
    Q_INVOKABLE QString GetSnapshot(int index) const;
    Q_INVOKABLE int GetSnapshotCount() const;
    Q_INVOKABLE void DeleteSnapshot(int index);
    Q_INVOKABLE void SaveSnapshot(int index);
    Q_INVOKABLE void PrintSnapshot(int index);
    Q_INVOKABLE void CopySnapshotToClipboard(int index);
    // Sharing belongs to mobile platforms: nothing to do here.
    Q_INVOKABLE void ShareSnapshot(int index, QRectF pointOfInterest);
    Q_INVOKABLE void ExportJournalToHtml();

    QPrinter *GetPrinter() const { return mPrinter.get(); }

    // The save dialog, offered a file name in its start folder (a path, empty when cancelled), and
    // the print dialog (true when accepted); tests answer in their place.
    static std::function<QString(const QString &caption, const QString &proposed, const QString &filter)> sChooseImageFile;
    static std::function<bool(QPrinter &printer)> sAcceptPrintDialog;

private:
    std::unique_ptr<QPrinter> mPrinter;
};

// The journal browser: one snapshot at a time with paging, save, print, copy, delete (after a
// confirmation) and the HTML export. Lives for one exec(), over the main window; GUI thread.
class SpectrometerSnapshotDialog : public ZAppDialog {
    Q_OBJECT
public:
    SpectrometerSnapshotDialog(QQmlEngine *engine, QWidget *parent);

signals:
    // The journal lost a snapshot: the tool bar's count follows.
    void UpdateSnapshotCount();
};
