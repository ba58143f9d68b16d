#pragma once

#include <QSettings>

// The program's settings store: INI settings under the application's organisation name and the
// module name. Callers construct one for the user scope where they need it and use QSettings'
// value/setValue; keys belong to the parts that use them.
class ZSettings : public QSettings {
    Q_OBJECT
public:
    explicit ZSettings(QSettings::Scope scope);
    ~ZSettings() override;
};
