#include "gui/tables/ZClipboardManager.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

namespace {

// A focus target with the signals and slots the text editors offer; counts what reaches it.
class Target : public QObject {
    Q_OBJECT
public:
    int cuts = 0, copies = 0, pastes = 0;
signals:
    void copyAvailable(bool available);
public slots:
    void cut() { ++cuts; }
    void copy() { ++copies; }
    void paste() { ++pastes; }
};

// The application's three edit actions, handed over for one test and taken back after it.
struct EditActions {
    EditActions() { ZClipboardManager::Instance()->SetEditActions(&cut, &copy, &paste); }
    ~EditActions() {
        ZClipboardManager::Instance()->ClearTarget();
        ZClipboardManager::Instance()->SetEditActions(nullptr, nullptr, nullptr);
    }
    QAction cut{nullptr}, copy{nullptr}, paste{nullptr};
};

}  // namespace

TEST(ZClipboardManager, WithoutActionsTheTargetIsIgnored) {
    ZClipboardManager *manager = ZClipboardManager::Instance();
    Target target;
    QStringList types{QStringLiteral("text/plain")};
    manager->SetTarget(&target, types, SIGNAL(copyAvailable(bool)), SLOT(cut()), SLOT(copy()), SLOT(paste()),
                       nullptr, nullptr);
    EXPECT_EQ(manager->GetTarget(), nullptr);
    manager->ClearTarget();
    EXPECT_EQ(manager->GetTarget(), nullptr);
}

TEST(ZClipboardManager, ActionsFollowTheTargetAndTheClipboard) {
    EditActions actions;
    ZClipboardManager *manager = ZClipboardManager::Instance();
    QGuiApplication::clipboard()->setText(QStringLiteral("on the clipboard"));
    {
        Target editable;
        QStringList types{QStringLiteral("text/plain")};
        manager->SetTarget(&editable, types, SIGNAL(copyAvailable(bool)), SLOT(cut()), SLOT(copy()), SLOT(paste()),
                           nullptr, nullptr);
        EXPECT_TRUE(actions.paste.isEnabled());
        emit editable.copyAvailable(false);
        EXPECT_FALSE(actions.copy.isEnabled());
        EXPECT_FALSE(actions.cut.isEnabled());
        emit editable.copyAvailable(true);
        EXPECT_TRUE(actions.copy.isEnabled());
        EXPECT_TRUE(actions.cut.isEnabled());  // no cut signal of its own: cut follows copy
        actions.cut.trigger();
        actions.copy.trigger();
        actions.paste.trigger();
        EXPECT_EQ(editable.cuts + editable.copies + editable.pastes, 3);
        // Clipboard data the target cannot take turns paste off at once.
        auto *html = new QMimeData();
        html->setHtml(QStringLiteral("<b>x</b>"));
        QGuiApplication::clipboard()->setMimeData(html);
        EXPECT_FALSE(actions.paste.isEnabled());
    }
    // The destroyed target is forgotten and the actions reach no one.
    EXPECT_EQ(manager->GetTarget(), nullptr);
    EXPECT_FALSE(actions.copy.isEnabled());

    Target readOnly;
    QStringList none;
    QGuiApplication::clipboard()->setText(QStringLiteral("text"));
    manager->SetTarget(&readOnly, none, SIGNAL(copyAvailable(bool)), nullptr, SLOT(copy()), nullptr, nullptr, nullptr);
    EXPECT_FALSE(actions.paste.isEnabled());  // an empty list never pastes
    emit readOnly.copyAvailable(true);
    EXPECT_TRUE(actions.copy.isEnabled());
    EXPECT_FALSE(actions.cut.isEnabled());  // no cut slot
    QGuiApplication::clipboard()->setText(QStringLiteral("again"));
    EXPECT_FALSE(actions.paste.isEnabled());
}

#include "ZClipboardManagerTest.moc"
