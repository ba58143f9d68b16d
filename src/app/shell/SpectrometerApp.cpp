#include "app/shell/SpectrometerApp.h"

#include <QDebug>

std::function<int(const QString &, const QString &)> SpectrometerYesNoPromptBox::sShow;
std::function<int(const QString &, bool *)> SpectrometerWarningBoxDNSA::sShow;

QString SpectrometerApp::GetVersionString() {
    return QStringLiteral("%1.%2.%3").arg(PRISM_VERSION_MAJOR).arg(PRISM_VERSION_MINOR).arg(PRISM_VERSION_PATCH);
}

int SpectrometerYesNoPromptBox::exec() {
    if (sShow)
        return sShow(mTitle, mMessage);
    qInfo().noquote() << "SpectrometerYesNoPromptBox: no shell to ask; continuing:" << mMessage;
    return 1;
}

int SpectrometerWarningBoxDNSA::exec() {
    if (sShow)
        return sShow(mMessage, &mChecked);
    qInfo().noquote() << "SpectrometerWarningBoxDNSA:" << mMessage;
    return 1;
}
