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
        sCurrent = this;
        mPrevious = qInstallMessageHandler(&MessageCapture::Handler);
    }
    ~MessageCapture() {
        qInstallMessageHandler(mPrevious);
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
        if (MessageCapture *capture = sCurrent) {
            std::scoped_lock lock(capture->mMutex);
            capture->mMessages.append({type, text});
        }
    }

    static inline MessageCapture *sCurrent = nullptr;
    QtMessageHandler mPrevious = nullptr;
    mutable std::mutex mMutex;
    QList<Message> mMessages;
};
