#pragma once

#include <QObject>

class QSocketNotifier;

// Turns the signals that ask a program to end (SIGTERM at logout, SIGINT from a terminal, SIGHUP
// when the terminal goes) into a Qt signal on the GUI thread, so they end the program through its
// own shutdown, asking nothing, and its staging folder is removed. The handler only writes the signal's number to a
// pipe; the notifier reads it in the event loop. One per process, made by main; the handlers stay
// installed while it lives. GUI thread.
class QuitSignalNotifier : public QObject {
    Q_OBJECT
public:
    explicit QuitSignalNotifier(QObject *parent = nullptr);
    ~QuitSignalNotifier() override;

    // False when the pipe or a handler could not be set up (the signals then end the process as
    // before).
    bool IsInstalled() const { return mInstalled; }
    // Signals are noted from construction on but reported only once enabled: main enables it
    // when its event loop runs, where a quit takes effect (a request kept until then is not lost).
    void SetEnabled(bool enabled);

signals:
    void SignalQuitRequested(int signalNumber);

private:
    void ReadSignals();

    QSocketNotifier *mNotifier = nullptr;  // child
    bool mInstalled = false;
};
