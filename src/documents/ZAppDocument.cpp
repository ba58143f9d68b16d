/*
 * Writes a document's DOM to "main.xml" in the current staging folder and reads such a file back
 * under fixed bounds. Reading goes from the file check to the text check, first with a stream pass
 * and then with the DOM parser, and the first refusal ends it with a reason. The constructor only
 * looks up the document's folder by name to find its date.
 */
#include "documents/ZAppDocument.h"

#include "documents/ZAppDocumentManager.h"

#include "base/module/ZModuleInstance.h"

#include <QDebug>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamReader>

ZAppDocument::ZAppDocument(const QString &name, QObject *parent)
    : QObject(parent), mName(name) {
    // The name doubles as the folder name below the base folder. With no such folder yet, the date
    // stays invalid, so the folder has to exist before the object is made.
    const QFileInfo folder(ZAppDocumentManager::GetStagingBaseDirectory().absoluteFilePath(name));
    if (folder.isDir()) {
        mDate = folder.birthTime();
        if (!mDate.isValid()) // file systems without a birth time
            mDate = folder.lastModified();
    }
}

ZAppDocument::~ZAppDocument() = default;

bool ZAppDocument::WriteDocumentToMainFile(const QDomDocument &document) {
    QSaveFile file(ZModuleInstance::GetAbsoluteStagingFilePath(QStringLiteral("main.xml")));
    const QByteArray text = document.toByteArray(1);
    // A short write counts as a failure too. Without a commit, QSaveFile drops its temporary file
    // when it goes out of scope.
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        qDebug() << "Could not open main.xml for writing";
        qWarning() << "ZAppDocument::WriteDocumentToMainFile:" << file.fileName() << file.errorString();
        return false;
    }
    return true;
}

bool ZAppDocument::ParseMainText(const QByteArray &text, QDomDocument &document, QString *problem) {
    auto refuse = [problem](const QString &reason) {
        if (problem)
            *problem = reason;
        return false;
    };
    if (text.size() > sMaxMainFileSize)
        return refuse(QStringLiteral("main.xml is larger than %1 bytes").arg(sMaxMainFileSize));
    // A first pass with the stream reader, which keeps nothing, checks the bounds before the DOM
    // is built; with no DTD allowed there are no entities to expand.
    QXmlStreamReader reader(text);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            return refuse(QStringLiteral("main.xml declares a document type"));
        case QXmlStreamReader::EntityReference:
            return refuse(QStringLiteral("main.xml refers to an entity"));
        case QXmlStreamReader::StartElement:
            // The count is raised before the comparison, so 256 nested elements pass and the 257th
            // is refused.
            if (++depth > sMaxElementDepth)
                return refuse(QStringLiteral("main.xml nests deeper than %1 elements").arg(sMaxElementDepth));
            for (const QXmlStreamAttribute &attribute : reader.attributes()) {
                if (attribute.value().size() > sMaxAttributeLength)
                    return refuse(QStringLiteral("main.xml holds an attribute longer than %1 characters")
                                      .arg(sMaxAttributeLength));
            }
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    // The loop also ends at a syntax error, so reaching the end does not yet mean that the text
    // was read whole.
    if (reader.hasError())
        return refuse(QStringLiteral("main.xml is not well-formed: %1 (line %2)")
                          .arg(reader.errorString())
                          .arg(reader.lineNumber()));
    QString error;
    if (!document.setContent(text, &error))
        return refuse(QStringLiteral("main.xml is not well-formed: %1").arg(error));
    return true;
}

bool ZAppDocument::ParseMainFile(const QString &path, QDomDocument &document, QString *problem) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (problem)
            *problem = QStringLiteral("main.xml cannot be opened: %1").arg(file.errorString());
        return false;
    }
    // Asked before readAll, so that an oversized file is never loaded into memory. ParseMainText
    // measures the bytes again once they are read.
    if (file.size() > sMaxMainFileSize) {
        if (problem)
            *problem = QStringLiteral("main.xml is larger than %1 bytes").arg(sMaxMainFileSize);
        return false;
    }
    return ParseMainText(file.readAll(), document, problem);
}
