/*
 * Adapts the general document manager to experiments: the constructor sets the texts, picture,
 * thumbnail size and ".pr" suffix, and CreateAppDocument makes the documents as
 * SpectrometerDocument objects.
 */
#include "app/document/SpectrometerDocumentManager.h"

#include "app/document/SpectrometerDocument.h"

#include "documents/ZAppDocumentModel.h"

#include "base/locale/ZResourceManager.h"

#include <QDomDocument>

namespace {
constexpr unsigned int sUntitledFileName = 11002; // "Untitled.pr"
constexpr unsigned int sCopyText = 10066;         // "Copy"
constexpr unsigned int sCreateText = 10064;       // "Create Document"
} // namespace

SpectrometerDocumentManager::SpectrometerDocumentManager(bool thumbnails, bool staged, QWidget *thumbnailWidget,
                                                         QObject *parent)
    : ZAppDocumentManager(thumbnails, staged, thumbnailWidget, parent) {
    // The texts are loaded once, here, so the string table must be ready before the manager is
    // constructed.
    const ZResourceManager &strings = ZResourceManager::sInstance;
    sUntitledDocumentText = strings.LoadStringResource(sUntitledFileName);
    sCopyDocumentText = strings.LoadStringResource(sCopyText);
    sCreateDocumentText = strings.LoadStringResource(sCreateText);
    sCreateDocumentImageSource = QStringLiteral("qrc:/Resources/Images/CreateDocument.png");
    sThumbNailWidth = 208;
    sThumbNailHeight = 156;
    SetSuffix(QStringLiteral(".pr"));
}

void SpectrometerDocumentManager::OpenSelectedDocumentIn(QRectF pointOfInterest) {
    Q_UNUSED(pointOfInterest)
    QDomDocument dom;
    // Starts from an empty document that lives only for this call; the rectangle plays no part.
    PrepareDocumentForStaging(dom);
}

// Made without a parent: whoever receives the pointer has to take ownership.
ZAppDocument *SpectrometerDocumentManager::CreateAppDocument(const QString &name) {
    return new SpectrometerDocument(name);
}

SpectrometerDocument *SpectrometerDocumentManager::GetCurrentSpectrometerDocument() const {
    // Null when there is no current document or it is of another class, so callers must test the
    // result.
    return qobject_cast<SpectrometerDocument *>(GetModel()->GetCurrentDocument());
}
