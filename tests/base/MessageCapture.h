#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

// Collects the Qt messages of its lifetime instead of printing them. One at a time per process.
class MessageCapture {
public:
    struct Message {
        QtMsgType type;
        QString text;
    };

    MessageCapture() {
        {
            std::scoped_lock lock(sCurrentMutex);
            sCurrent = this;
        }
        mPrevious = qInstallMessageHandler(&MessageCapture::Handler);
    }
    ~MessageCapture() {
        qInstallMessageHandler(mPrevious);
        // A thread still in Handler holds the capture until it is done.
        std::scoped_lock lock(sCurrentMutex);
        sCurrent = nullptr;
    }
    MessageCapture(const MessageCapture &) = delete;
    MessageCapture &operator=(const MessageCapture &) = delete;

    QList<Message> Messages() const {
        std::scoped_lock lock(mMutex);
        return mMessages;
    }
    QStringList Texts() const {
        QStringList texts;
        for (const Message &m : Messages())
            texts << m.text;
        return texts;
    }

private:
    static void Handler(QtMsgType type, const QMessageLogContext &, const QString &text) {
        std::scoped_lock current(sCurrentMutex);
        if (MessageCapture *capture = sCurrent) {
            std::scoped_lock lock(capture->mMutex);
            capture->mMessages.append({type, text});
        }
    }

    static inline std::mutex sCurrentMutex; // guards sCurrent against a capture going away
    static inline MessageCapture *sCurrent = nullptr;
    QtMessageHandler mPrevious = nullptr;
    mutable std::mutex mMutex;
    QList<Message> mMessages;
};
