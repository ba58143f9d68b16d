/*
 * Replaces process-wide number and layout settings for one scope. The constructor remembers the
 * signs and the layout direction, installs a FixedLocaleProvider and sets its own signs; the
 * destructor installs a null provider and puts the remembered values back. Keep to one
 * NumberLocale at a time, because the end of a nested one passes null rather than the outer one's
 * provider.
 */
#pragma once

#include "base/locale/ZLocaleSettings.h"
#include "base/locale/ZNumberFormatter.h"
#include "base/locale/ZSystemLocaleProvider.h"

#include <QGuiApplication>
#include <QLocale>

#include <memory>

// The system locale the tests choose, in place of the environment.
class FixedLocaleProvider : public ZSystemLocaleProvider {
public:
    explicit FixedLocaleProvider(QLocale locale) : mLocale(std::move(locale)) {}
    // English whatever the locale, so the number format can change without the preferred language.
    QStringList GetPreferredLanguages() const override { return {QStringLiteral("en")}; }
    QLocale GetSystemLocale() const override { return mLocale; }

private:
    QLocale mLocale;
};

// Numbers follow the given system locale, with the application's signs and exponent letter, for
// the lifetime of the object; everything is put back afterwards.
class NumberLocale {
public:
    explicit NumberLocale(const QLocale &locale, Qt::LayoutDirection direction = Qt::LeftToRight) {
        // Read before Apply, which updates the formatter's settings.
        mPlus = ZNumberFormatter::GetPositiveSign();
        mMinus = ZNumberFormatter::GetNegativeSign();
        mExponent = ZNumberFormatter::GetScientificExponentSign();
        mDirection = QGuiApplication::layoutDirection();
        Apply(std::make_unique<FixedLocaleProvider>(locale));
        // Set after Apply, so that these signs hold whatever the update put there.
        ZNumberFormatter::mPositiveSign = QStringLiteral("+");
        ZNumberFormatter::mNegativeSign = QStringLiteral("-");
        ZNumberFormatter::mScientificExponentSign = QStringLiteral("E");
        QGuiApplication::setLayoutDirection(direction);
    }
    ~NumberLocale() {
        // Same order as in the constructor: the update first, then the remembered signs over its
        // result.
        Apply(nullptr);
        ZNumberFormatter::mPositiveSign = mPlus;
        ZNumberFormatter::mNegativeSign = mMinus;
        ZNumberFormatter::mScientificExponentSign = mExponent;
        QGuiApplication::setLayoutDirection(mDirection);
    }

private:
    // The provider must be in place before Initialize, and the formatter is updated last so that
    // it sees the new settings.
    static void Apply(std::unique_ptr<ZSystemLocaleProvider> provider) {
        ZLocaleSettings::sLocaleSettingsInstance.SetSystemLocaleProvider(std::move(provider));
        ZLocaleSettings::sLocaleSettingsInstance.Initialize(QStringLiteral("enu"), true);
        ZNumberFormatter::UpdateCurrentLocaleSettings();
    }
    QString mPlus, mMinus, mExponent;
    Qt::LayoutDirection mDirection;
};
