/*
 * Carries SIGTERM, SIGINT and SIGHUP out of signal context: the handler writes one byte to a pipe,
 * and a socket notifier reads it in the event loop and emits the quit signal. The constructor
 * makes the pipe before it installs the handlers; the destructor restores the default actions
 * before it closes the pipe. The pipe's write end, a file-wide variable, is what the handler and
 * the object share.
 */
#include "app/shell/QuitSignalNotifier.h"

#include <QDebug>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

const int QuitSignals[] = {SIGTERM, SIGINT, SIGHUP};
// The pipe's write end, for the handler; -1 while no notifier lives.
volatile sig_atomic_t sWriteEnd = -1;

extern "C" void HandleQuitSignal(int signalNumber) {
    const int saved = errno;  // the interrupted code may be about to read it
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    if (sWriteEnd >= 0)
        (void)!::write(sWriteEnd, &byte, 1);  // a full pipe already holds a request
    errno = saved;
}

}  // namespace

QuitSignalNotifier::QuitSignalNotifier(QObject *parent) : QObject(parent) {
    int ends[2];
    // Non-blocking, so a full pipe cannot hold up the handler; close-on-exec keeps both ends out
    // of started programs.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning() << "QuitSignalNotifier: no pipe for the quit signals" << strerror(errno);
        return;
    }
    sWriteEnd = ends[1];
    mNotifier = new QSocketNotifier(ends[0], QSocketNotifier::Read, this);
    mNotifier->setEnabled(false);
    connect(mNotifier, &QSocketNotifier::activated, this, [this] { ReadSignals(); });
    struct sigaction action {};
    action.sa_handler = HandleQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    mInstalled = true;
    for (int number : QuitSignals) {
        if (::sigaction(number, &action, nullptr) != 0) {
            qWarning() << "QuitSignalNotifier: cannot handle signal" << number << strerror(errno);
            mInstalled = false;
        }
    }
}

QuitSignalNotifier::~QuitSignalNotifier() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int number : QuitSignals)
        ::sigaction(number, &action, nullptr);
    const int writeEnd = sWriteEnd;
    // Cleared before the close, so that the handler cannot write to a closed descriptor.
    sWriteEnd = -1;
    if (writeEnd >= 0)
        ::close(writeEnd);
    if (mNotifier) {
        // Read while the notifier still exists; the descriptor is closed after the notifier that
        // watches it is gone.
        const int readEnd = int(mNotifier->socket());
        delete mNotifier;
        ::close(readEnd);
    }
}

void QuitSignalNotifier::SetEnabled(bool enabled) {
    if (mNotifier)
        mNotifier->setEnabled(enabled);
}

void QuitSignalNotifier::ReadSignals() {
    unsigned char numbers[16];
    // Takes up to 16 requests; if more wait, the notifier fires again. A failed read gives -1 and
    // reports nothing.
    const ssize_t count = ::read(int(mNotifier->socket()), numbers, sizeof numbers);
    for (ssize_t i = 0; i < count; ++i) {
        qInfo() << "QuitSignalNotifier: quit requested by signal" << int(numbers[i]);
        emit SignalQuitRequested(numbers[i]);
    }
}
