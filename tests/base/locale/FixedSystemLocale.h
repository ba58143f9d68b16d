/*
 * Hands back the languages and locale given at construction, so code that asks a
 * ZSystemLocaleProvider for system settings gets the same answers whatever machine the tests run
 * on.
 */
#pragma once

#include "base/locale/ZSystemLocaleProvider.h"

#include <QLocale>
#include <QStringList>

#include <utility>

// A system with fixed preferred languages and number conventions.
class FixedSystemLocale : public ZSystemLocaleProvider {
public:
    FixedSystemLocale(QStringList languages, QLocale locale)
        : mLanguages(std::move(languages))
        , mLocale(locale) {}
    QStringList GetPreferredLanguages() const override { return mLanguages; }
    QLocale GetSystemLocale() const override { return mLocale; }

private:
    QStringList mLanguages;
    QLocale mLocale;
};
