#pragma once

#include "documents/ZAppDocumentManager.h"

class SpectrometerDocument;

// The application's document manager: archive mode, the suffix ".pr", the application's texts, and
// the path of the open file. Created once after the main window. GUI thread.
class SpectrometerDocumentManager : public ZAppDocumentManager {
    Q_OBJECT
public:
    SpectrometerDocumentManager(bool thumbnails, bool staged, QWidget *thumbnailWidget, QObject *parent = nullptr);

    void CopySelectedDocumentToMyDocuments() override {}
    void OpenSelectedDocumentIn(QRectF pointOfInterest) override;
    ZAppDocument *CreateAppDocument(const QString &name) override;

    void SetCurrentFilePath(const QString &path) { mCurrentFilePath = path; }
    QString GetCurrentFilePath() const { return mCurrentFilePath; }
    SpectrometerDocument *GetCurrentSpectrometerDocument() const;

private:
    QString mCurrentFilePath;
};
