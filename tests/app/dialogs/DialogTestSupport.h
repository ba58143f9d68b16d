#pragma once

#include "app/dialogs/SpectrometerDialogSupport.h"

#include "base/locale/ZLocaleSettings.h"
#include "base/locale/ZResourceManager.h"
#include "base/module/ZModuleInstance.h"
#include "base/support/EventLoopHelpers.h"
#include "gui/foundation/QmlTestSupport.h"

#include <QDir>
#include <QKeyEvent>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <memory>

namespace DialogTest {

// The English strings and locale, once per suite.
inline void LoadStrings() {
    ZModuleInstance::SetResourcePath(QDir(QStringLiteral(":/Resources")));
    ZModuleInstance::SetModuleName(QStringLiteral("Prismalytica"));
    ZLocaleSettings::sLocaleSettingsInstance.Initialize(QStringLiteral("enu"), true);
    ZResourceManager::sInstance.LoadLanguageResources(QStringLiteral("Prismalytica"));
}

// String tables beside the English one, each the English table under another language's name,
// number, abbreviation and direction: the locale lists their languages by name.
class StagedLanguages {
public:
    struct Language {
        const char *abbreviation, *name, *id;
        bool rightToLeft;
    };
    explicit StagedLanguages(std::initializer_list<Language> languages, const QString &current = QStringLiteral("enu")) {
        QDir(mFolder.path()).mkpath(QStringLiteral("Strings"));
        QFile::copy(QStringLiteral(":/Resources/Strings/Prismalytica_enu.txt"), Table(QStringLiteral("enu")));
        for (const Language &language : languages)
            Write(language);
        ZModuleInstance::SetResourcePath(QDir(mFolder.path()));
        ZLocaleSettings::sLocaleSettingsInstance.Initialize(current, true);
    }
    ~StagedLanguages() { LoadStrings(); }

private:
    QString Table(const QString &abbreviation) const {
        return mFolder.filePath(QStringLiteral("Strings/Prismalytica_%1.txt").arg(abbreviation));
    }
    void Write(const Language &language) {
        QFile english(QStringLiteral(":/Resources/Strings/Prismalytica_enu.txt"));
        english.open(QIODevice::ReadOnly);
        const QByteArray bytes = english.readAll();
        QString text = QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData() + 2), (bytes.size() - 2) / 2);
        const QString name = QString::fromUtf8(language.name);
        text.replace(QStringLiteral("\t 5000\t0x09"), QStringLiteral("\t 5000\t") + QLatin1String(language.id));
        text.replace(QStringLiteral("\t 5002\tEnglish"), QStringLiteral("\t 5002\t") + name);
        text.replace(QStringLiteral("\t 5003\tEnglish"), QStringLiteral("\t 5003\t") + name);
        text.replace(QStringLiteral("\t 5004\tenu"), QStringLiteral("\t 5004\t") + QLatin1String(language.abbreviation));
        if (language.rightToLeft)
            text.replace(QStringLiteral("\t 5017\tFalse"), QStringLiteral("\t 5017\tTrue"));
        QFile file(Table(QLatin1String(language.abbreviation)));
        file.open(QIODevice::WriteOnly);
        file.write(bytes.left(2));
        file.write(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    }
    QTemporaryDir mFolder;
};

inline void FindItems(QQuickItem *item, const QString &name, QList<QQuickItem *> &found) {
    if (item->objectName() == name)
        found << item;
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        FindItems(child, name, found);
}

// An item of the scene by object name, declared or made by a view.
inline QQuickItem *Item(QQuickView &view, const char *name) {
    QList<QQuickItem *> found;
    if (view.rootObject())
        FindItems(view.rootObject(), QString::fromLatin1(name), found);
    return found.isEmpty() ? nullptr : found.first();
}

inline QObject *Panel(QQuickView &view) {
    return view.rootObject() ? view.rootObject()->findChild<QObject *>(QStringLiteral("zAppDialog")) : nullptr;
}

inline QRectF SceneRect(QQuickItem *item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

inline void Click(QQuickView &view, const char *name) {
    QQuickItem *item = Item(view, name);
    ASSERT_NE(item, nullptr) << name;
    QTest::mouseClick(&view, Qt::LeftButton, Qt::NoModifier, SceneRect(item).center().toPoint());
}

inline void PressKey(QQuickView &view, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QGuiApplication::sendEvent(&view, &press);
    QGuiApplication::sendEvent(&view, &release);
}
inline void PressEscape(QQuickView &view) {
    PressKey(view, Qt::Key_Escape);
}

inline bool IsOpened(QQuickView &view) {
    auto *panel = qobject_cast<QQuickItem *>(Panel(view));
    if (!panel)
        return false;
    const int w = panel->property("desiredWidth").toInt(), h = panel->property("desiredHeight").toInt();
    return h > 1 && qRound(panel->width()) == w && qRound(panel->height()) == h;
}

// Not closed by the action within the time: exec() ends with this instead.
constexpr int StillOpen = -99;

// exec() with the action run from the dialog's own event loop once the open animation has ended
// (waiting inside a handler would hold up the scene's animations); StillOpen when nothing closed it.
// The default ceiling is far beyond what a loaded machine takes; a test that expects StillOpen (a
// check that nothing closes the dialog) gives a shorter one.
template <class Dialog> int ExecWith(Dialog &dialog, const std::function<void(Dialog &)> &act, int closeWithinMs = WaitCeilingMs) {
    auto *poll = new QTimer(&dialog);
    poll->setInterval(20);
    QElapsedTimer waited;
    waited.start();
    QObject::connect(poll, &QTimer::timeout, &dialog, [&dialog, poll, act, closeWithinMs, waited] {
        const bool opened = IsOpened(dialog);
        if (!opened && waited.elapsed() < WaitCeilingMs)
            return;
        poll->stop();
        poll->deleteLater();
        EXPECT_TRUE(opened) << "the dialog did not open";
        QTimer::singleShot(closeWithinMs, &dialog, [&dialog] { emit dialog.ForceClose(StillOpen); });
        act(dialog);
    });
    poll->start();
    return dialog.exec();
}

// exec() that ends with result once opened; false when it did not open.
inline bool OpenAndClose(ZAppDialog &dialog, int result = 5) {
    bool opened = false;
    const int answer = ExecWith<ZAppDialog>(dialog, [&opened, result](ZAppDialog &d) {
        opened = true;
        emit d.ForceClose(result);
    });
    return opened && answer == result && IsOpened(dialog);
}

inline std::string Warnings(const QmlFixture &f) {
    return f.warnings.join(QLatin1Char('\n')).toStdString();
}

}  // namespace DialogTest
