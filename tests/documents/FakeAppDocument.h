/*
 * Supplies a minimal document type and a manager that creates it, so that tests can drive the
 * document management code without a real application. Tests set mState, mReferences and mDecline
 * before a call. Save writes the first two into the XML, Open reads the state back into
 * mOpenedState, and the two counters tell whether those steps were reached.
 */
#pragma once

#include "documents/ZAppDocument.h"
#include "documents/ZAppDocumentManager.h"

#include "base/module/ZModuleInstance.h"

#include <QDomDocument>
#include <QStringList>

// A document whose "main.xml" is a root "Doc" holding one "File" element per reference, and which
// records what it opened.
class FakeAppDocument : public ZAppDocument {
public:
    explicit FakeAppDocument(const QString &name) : ZAppDocument(name) {}

    bool Save(QDomDocument &dom) override {
        QDomElement root = dom.createElement(QStringLiteral("Doc"));
        // A decoy: the round-trip test expects no archive entry for a FileName on the root itself.
        root.setAttribute(QStringLiteral("FileName"), QStringLiteral("root-is-not-looked-at"));
        root.setAttribute(QStringLiteral("State"), mState);
        dom.appendChild(root);
        for (const QString &reference : std::as_const(mReferences)) {
            QDomElement group = dom.createElement(QStringLiteral("Group"));
            // Each File sits inside a Group, so a search of the root's direct children alone would
            // miss the references.
            QDomElement file = dom.createElement(QStringLiteral("File"));
            file.setAttribute(QStringLiteral("FileName"), reference);
            group.appendChild(file);
            root.appendChild(group);
        }
        ++mSaves;
        return WriteDocumentToMainFile(dom);
    }
    bool Open(QDomDocument &dom) override {
        // A dom that already has a root is used as it is; only an empty one is filled from the
        // staged "main.xml". A failed parse returns before mOpens counts.
        if (dom.documentElement().isNull() &&
            !ParseMainFile(ZModuleInstance::GetAbsoluteStagingFilePath(QStringLiteral("main.xml")), dom, nullptr))
            return false;
        mOpenedState = dom.documentElement().attribute(QStringLiteral("State"));
        ++mOpens;
        return true;
    }
    void WriteHeader(QDomElement &) override {}
    void ReadHeader(QDomElement &) override {}
    // Refuse comes with a problem text and Decline without one. The manager tests see a foreign
    // root as a FileException, but a declined document as OpenDocument returning false.
    OpenCheck CheckBeforeOpen(const QDomDocument &dom, const QString &, QString *problem, QString *) override {
        if (dom.documentElement().tagName() != QStringLiteral("Doc")) {
            *problem = QStringLiteral("foreign root");
            return OpenCheck::Refuse;
        }
        return mDecline ? OpenCheck::Decline : OpenCheck::Accept;
    }

    QString mState = QStringLiteral("one");
    QStringList mReferences;
    QString mOpenedState;
    bool mDecline = false;
    int mSaves = 0;
    int mOpens = 0;
};

class FakeDocumentManager : public ZAppDocumentManager {
public:
    explicit FakeDocumentManager(bool staged = false) : ZAppDocumentManager(false, staged, nullptr) {
        SetSuffix(QStringLiteral(".pr"));
    }
    ZAppDocument *CreateAppDocument(const QString &name) override { return new FakeAppDocument(name); }
    FakeAppDocument *Current() const;
};
