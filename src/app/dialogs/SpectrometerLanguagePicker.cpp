/*
 * Lets the user pick an interface language from the names the locale settings offer. The data
 * object reads the list once on construction, the scene shows it through a context property and
 * reports the choice with ChooseLanguage, and GetChosenLanguageIndex reads it back. That index
 * starts at the current language and does not tell whether OK was pressed; only the result of
 * exec() does.
 */
#include "app/dialogs/SpectrometerLanguagePicker.h"

#include "app/dialogs/SpectrometerDialogSupport.h"

#include "base/locale/ZLocaleSettings.h"

#include <QQmlContext>
#include <QQmlEngine>

namespace {
constexpr unsigned STR_APPLICATION_NAME = 11000;
constexpr unsigned STR_SETTINGS_SELECT_LANGUAGE = 10053;
constexpr unsigned STR_PICK_LANGUAGE_DIALOG_NOTE_FORMAT = 10056;
constexpr unsigned STR_OK = 5013;
constexpr unsigned STR_CANCEL = 5014;
const QString ContextName = QStringLiteral("TWLanguagePickerData");
}  // namespace

SpectrometerLanguagePickerData::SpectrometerLanguagePickerData(QObject *parent) : QObject(parent) {
    // One call does both jobs: it fills mNames and returns the index to start from.
    mCurrentIndex = int(ZLocaleSettings::sLocaleSettingsInstance.GetAvailablePrimaryLanguageNames(mNames, false));
}

QString SpectrometerLanguagePickerData::GetLanguageString(int index) const {
    if (index < 0 || index >= mNames.size())
        return QStringLiteral("Invalid Index");
    return mNames.at(index);
}

void SpectrometerLanguagePickerData::ChooseLanguage(int index) {
    if (index >= 0 && index < mNames.size())
        mCurrentIndex = index;
}

SpectrometerLanguagePicker::SpectrometerLanguagePicker(QQmlEngine *engine, QWidget *parent)
    : ZAppDialog(engine, parent), mData(new SpectrometerLanguagePickerData(this)) {
    qmlRegisterAnonymousType<SpectrometerLanguagePickerData>("", 1);
    // The engine's root context outlives this dialog, so the destructor has to take the entry out
    // again.
    if (engine)
        engine->rootContext()->setContextProperty(ContextName, mData);
    setSource(QUrl(QStringLiteral("qrc:/Resources/QML/TWLanguagePickerDialog.qml")));
    if (QObject *panel = FindDialogObject()) {
        using SpectrometerDialogs::LoadString;
        SpectrometerDialogs::SetProperties(panel, {
            {"title", LoadString(STR_SETTINGS_SELECT_LANGUAGE)},
            {"noteText", LoadString(STR_PICK_LANGUAGE_DIALOG_NOTE_FORMAT).arg(LoadString(STR_APPLICATION_NAME))},
            {"okButtonText", LoadString(STR_OK)},
            {"cancelButtonText", LoadString(STR_CANCEL)},
        });
        ScaleFontSizesToAppearance();
    }
    ConnectDoneSignalSlot();
}

// Runs while mData still exists: as a child it is deleted later, by the QObject base destructor.
// Clearing the property here keeps the shared context from holding a pointer to a deleted object.
SpectrometerLanguagePicker::~SpectrometerLanguagePicker() {
    if (QQmlEngine *owner = engine())
        owner->rootContext()->setContextProperty(ContextName, nullptr);
}
