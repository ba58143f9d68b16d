#pragma once

#include "gui/foundation/ZAppDialog.h"

#include <QObject>
#include <QStringList>

// The languages the picker offers (context property "TWLanguagePickerData"), read once, and the
// index chosen; owned by the picker. GUI thread.
class SpectrometerLanguagePickerData : public QObject {
    Q_OBJECT
public:
    explicit SpectrometerLanguagePickerData(QObject *parent = nullptr);

    Q_INVOKABLE int GetCurrentLanguageIndex() const { return mCurrentIndex; }
    Q_INVOKABLE int GetNumberOfLanguages() const { return mNames.size(); }
    Q_INVOKABLE QString GetLanguageString(int index) const;
    // An index outside the list is ignored: it has no abbreviation to store.
    Q_INVOKABLE void ChooseLanguage(int index);

private:
    QStringList mNames;
    int mCurrentIndex = -1;
};

// Picks the interface language for the next start: OK 1 (the choice stored before exec()
// returns), Cancel, the close button and Escape -1. GUI thread.
class SpectrometerLanguagePicker : public ZAppDialog {
    Q_OBJECT
public:
    SpectrometerLanguagePicker(QQmlEngine *engine, QWidget *parent);
    ~SpectrometerLanguagePicker() override;

    int GetChosenLanguageIndex() const { return mData ? mData->GetCurrentLanguageIndex() : -1; }

private:
    SpectrometerLanguagePickerData *mData;  // child
};
