#pragma once

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <functional>

// Answers the pop-up menu that `open` brings up, as a person would: once it shows, its entries are
// noted ("[x] " or "[ ] " before each text), `shown` sees it, and entry `index` is clicked (-1: the
// first unchecked one; no such entry: the menu is closed). Whether a menu opened.
inline bool ChooseFromNextMenu(const std::function<void()> &open, int index, QStringList *entries = nullptr,
                               const std::function<void(QMenu *)> &shown = {}) {
    bool opened = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, &answer, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        answer.stop();
        opened = true;
        QAction *chosen = index >= 0 ? menu->actions().value(index) : nullptr;
        for (QAction *action : menu->actions()) {
            if (entries)
                *entries << (action->isChecked() ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) + action->text();
            if (index < 0 && !chosen && !action->isChecked())
                chosen = action;
        }
        if (shown)
            shown(menu);
        if (chosen)
            QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(chosen).center());
        else
            menu->close();
    });
    answer.start(10);
    open();
    answer.stop();
    return opened;
}
