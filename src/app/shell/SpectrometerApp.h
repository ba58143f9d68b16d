#pragma once

#include <QString>

#include <functional>

// What the document classes need of the application shell: its version and its two prompt boxes.
// The shell installs the functions that show its dialogs; without them (tools, tests) a prompt is
// logged and answered as accepted, ticking nothing. GUI thread.
class SpectrometerApp {
public:
    SpectrometerApp() = delete;

    // The running version as "major.minor.patch".
    static QString GetVersionString();
};

// A yes/no question; exec returns -1 when the user declines.
class SpectrometerYesNoPromptBox {
public:
    SpectrometerYesNoPromptBox(const QString &title, const QString &message)
        : mTitle(title), mMessage(message) {}
    int exec();

    static std::function<int(const QString &title, const QString &message)> sShow;

private:
    QString mTitle;
    QString mMessage;
};

// A warning with a do-not-show-again check box.
class SpectrometerWarningBoxDNSA {
public:
    explicit SpectrometerWarningBoxDNSA(const QString &message) : mMessage(message) {}
    int exec();
    bool IsDoNotShowAgainChecked() const { return mChecked; }

    static std::function<int(const QString &message, bool *doNotShowAgain)> sShow;

private:
    QString mMessage;
    bool mChecked = false;
};
