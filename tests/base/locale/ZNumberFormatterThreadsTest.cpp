/*
 * Three worker threads format and read numbers in a loop while the test's own thread rewrites the
 * static texts of ZNumberFormatter and the display zone 400 times. The workers compare their
 * results with the texts that either set of symbols can give and count mismatches in an atomic,
 * which is checked once they have joined. A text mixing both sets would match neither and count as
 * a failure.
 */
#include "base/locale/ZNumberFormatter.h"

#include "base/locale/NumberTestSupport.h"
#include "base/locale/ZDateTime.h"

#include <gtest/gtest.h>

#include <QString>
#include <QTimeZone>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Worker threads format and read numbers while the GUI thread changes the shared texts, refreshes
// the locale and switches the display zone: every text is whole, made from one set of texts.
TEST(ZNumberFormatterThreads, FormatWhileTheLanguageTextsChange) {
    ScopedApplicationLanguage language(QStringLiteral("enu"), QLocale::c());
    EnglishNumberTexts texts;
    const QString minus = QStringLiteral("-");
    const QString altMinus = QString(QChar(0x2212));
    const QStringList fixedTexts{minus + QStringLiteral("1.50"), altMinus + QStringLiteral("1.50")};
    const QStringList x10Texts{QString::fromUtf8(u8"5.68x10⁷"), QString::fromUtf8(u8"5.68×10⁷")};

    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::atomic<int> rounds{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w) {
        workers.emplace_back([&, w] {
            ZNumberFormatter cached;
            ZNumberFormatter powers;
            const ZNumberFormatter shared;
            int i = 0;
            // Runs on past the stop flag until 200 rounds are done, so three workers give at least
            // 600 even if the main loop ends early.
            while (!stop.load() || i < 200) {
                if (i % 16 == w)
                    cached = ZNumberFormatter(); // constructing refreshes the shared texts too
                if (!fixedTexts.contains(cached.GetTextualRepresentation(-1.5 - 0.0 * i)))
                    ++failures;
                // Both values round to 5.68 but alternate, so no call repeats the value before it.
                if (!x10Texts.contains(powers.GetTextualRepresentation(i % 2 ? 56789012.0 : 56789013.0)))
                    ++failures;
                // E notation uses neither the minus nor the x10 template being switched, so one
                // answer is right at all times.
                if (shared.GetTextualRepresentation(56789012.0) != QStringLiteral("5.68E+7"))
                    ++failures;
                if (ZNumberFormatter::DoubleToString(2.5, true, 3, false, false) != QStringLiteral("2.5"))
                    ++failures;
                if (ZNumberFormatter::StringToNumber(QStringLiteral("12.25")) != 12.25)
                    ++failures;
                // 3725 s is 1 h 2 min 5 s, and the seconds are not written.
                ZNumberFormatter elapsed(3725.0, NumericOutputFormatMode::DateTime, 0);
                elapsed.mShowAsElapsedTime = true;
                if (elapsed.GetTextualRepresentation(3725.0) != QStringLiteral("01:02"))
                    ++failures;
                if (ZNumberFormatter(0.0, NumericOutputFormatMode::DateTime, 0)
                        .GetTextualRepresentation(0.0)
                        .isEmpty())
                    ++failures;
                ++i;
                ++rounds;
            }
        });
    }

    for (int i = 0; i < 400; ++i) {
        ZNumberFormatter::mNegativeSign = i % 2 ? altMinus : minus;
        ZNumberFormatter::mScientificX10ToTheFormat =
            i % 2 ? QString::fromUtf8(u8"%1×10%2") : QStringLiteral("%1x10%2");
        ZNumberFormatter::UpdateCurrentLocaleSettings();
        ZNumberFormatter::SetNonNumericResultStrings(QString::fromUtf8(u8"∞"), QString::fromUtf8(u8"-∞"),
                                                     QStringLiteral("NAN"));
        // Odd rounds set UTC, even ones a default-constructed zone, which Qt counts as invalid.
        ZDateTime::sTimeZone = i % 2 ? QTimeZone::utc() : QTimeZone();
        ZNumberFormatter gui;
        gui.GetTextualRepresentation(static_cast<double>(i));
        std::this_thread::yield();
    }
    // Set before the joins, since the workers loop until they see it.
    stop = true;
    for (std::thread &worker : workers)
        worker.join();
    ZDateTime::sTimeZone = QTimeZone();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GE(rounds.load(), 600);
}

} // namespace
