/*
 * Keeps one index into a list of ten names and lets the user change it by menu or by stepping.
 * Each of the three slots sets the index, calls ApplySelection to show and announce it, and then
 * marks the experiment modified. ApplySelection does not mark anything itself, so code that writes
 * the index directly can announce it without turning the experiment into a changed one.
 */
#include "app/shell/ReferenceSpectraTool.h"

#include "app/shell/SpectrometerShellServices.h"

#include "gui/foundation/ZMenu.h"
#include "gui/foundation/ZToolButton.h"

#include "base/locale/ZResourceManager.h"

#include <QAction>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Offered by neither the menu nor the step buttons.
constexpr int kRadon = 5;

QString LoadString(unsigned id) {
    return ZResourceManager::sInstance.LoadStringResource(id);
}

}  // namespace

ReferenceSpectraTool::ReferenceSpectraTool(QWidget *parent)
    : QFrame(parent) {
    setObjectName(QStringLiteral("DisplayToolBarToolFrame"));
    // The signal's argument by its own name, for queued connections and spies.
    qRegisterMetaType<SpectrometerTypes::ReferenceSpectrumType>("SpectrometerTypes::ReferenceSpectrumType");
    // A name's position here is its index, 0 to 9, so the order must stay: kRadon and the upper
    // bound in ApplySelection depend on it.
    for (unsigned id : {11073u, 11074u, 11075u, 11076u, 11077u, 11078u, 11079u, 11080u, 11081u, 11133u})
        mNames.append(LoadString(id));

    const int side = 32 * SpectrometerServices::ScaleFactor();
    const QSize iconSize(side, side);
    const bool rightToLeft = QGuiApplication::layoutDirection() == Qt::RightToLeft;
    const QString previousIcon = QStringLiteral(":/Resources/Images/AppPrevious.ico");
    const QString nextIcon = QStringLiteral(":/Resources/Images/AppNext.ico");

    mLabel = new QLabel(LoadString(11036), this);
    mLabel->setObjectName(QStringLiteral("ReferenceSpectraLabel"));
    mLabel->setAlignment(Qt::AlignCenter);

    mMenu = new ZMenu(nullptr);
    for (int index = 0; index < mNames.size(); ++index) {
        if (index == kRadon)
            continue;
        QAction *action = mMenu->addAction(mNames[index]);
        // The action carries the list index, not its row in the menu. The two differ after the
        // skipped entry: the sixth action, row 5, carries 6.
        action->setData(QVariant::fromValue(unsigned(index)));
        action->setCheckable(false);
    }
    connect(mMenu, &QMenu::triggered, this, &ReferenceSpectraTool::SlotMenuTriggered);

    mSpectrumButton = new ZToolButton(nullptr);
    mSpectrumButton->setObjectName(QStringLiteral("DisplayToolBarRefSpectraButton"));
    mSpectrumButton->setAutoRaise(true);
    mSpectrumButton->setPopupMode(QToolButton::InstantPopup);
    mSpectrumButton->setToolButtonStyle(Qt::ToolButtonTextOnly);
    mSpectrumButton->setCheckable(true);
    mSpectrumButton->setMenu(mMenu);
    mSpectrumButton->setText(mNames.value(0));
    mSpectrumButton->setToolTip(LoadString(11037));
    mSpectrumButton->setMinimumWidth(100);

    auto makeStepButton = [&](const QString &icon, unsigned tip) {
        auto *button = new ZToolButton(this);
        button->setObjectName(QStringLiteral("DisplayToolBarClickableTool"));
        button->setIconSize(iconSize);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setIcon(QIcon(icon));
        button->setToolTip(LoadString(tip));
        return button;
    };
    // Right to left the arrows swap pictures; each keeps its step.
    mPreviousButton = makeStepButton(rightToLeft ? nextIcon : previousIcon, 11039);
    mNextButton = makeStepButton(rightToLeft ? previousIcon : nextIcon, 11038);
    connect(mPreviousButton, &QToolButton::clicked, this, &ReferenceSpectraTool::SlotSelectPrev);
    connect(mNextButton, &QToolButton::clicked, this, &ReferenceSpectraTool::SlotSelectNext);

    auto *column = new QVBoxLayout;
    column->setAlignment(Qt::AlignCenter);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(1);
    column->addWidget(mLabel);
    column->addWidget(mSpectrumButton);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    row->addWidget(mPreviousButton);
    row->addLayout(column);
    row->addWidget(mNextButton);
}

// QToolButton::setMenu does not take ownership of the menu, hence the explicit delete. The button
// that points to it is gone by then.
ReferenceSpectraTool::~ReferenceSpectraTool() {
    // The button goes first with the frame's children; the menu is ours.
    delete mSpectrumButton;
    mSpectrumButton = nullptr;
    delete mMenu;
}

// An index outside the list shows an empty text and emits nothing. Index 5 passes both steps, so a
// stored radon selection is still shown and announced although the user cannot choose it.
void ReferenceSpectraTool::ApplySelection() {
    if (mSpectrumButton)
        mSpectrumButton->setText(mNames.value(mCurrentIndex));
    if (mCurrentIndex >= 0 && mCurrentIndex <= 9)
        emit SignalReferenceSpectrumChanged(mCurrentIndex);
}

// Steps down and wraps from 0 to 9. Coming from 6 the result would be 5, which is replaced by 4.
void ReferenceSpectraTool::SlotSelectPrev() {
    const int old = mCurrentIndex;
    mCurrentIndex = old <= 0 ? mNames.size() - 1 : old - 1;
    if (mCurrentIndex == kRadon)
        mCurrentIndex = kRadon - 1;
    ApplySelection();
    SpectrometerServices::SetExperimentModified();
}

// Steps up and wraps from 9 to 0. From 4 it jumps to 6; from a stored 5 the plain step already
// gives 6.
void ReferenceSpectraTool::SlotSelectNext() {
    const int old = mCurrentIndex;
    mCurrentIndex = old + 1;
    if (mCurrentIndex >= mNames.size())
        mCurrentIndex = 0;
    else if (old == kRadon - 1)
        mCurrentIndex = kRadon + 1;
    ApplySelection();
    SpectrometerServices::SetExperimentModified();
}

void ReferenceSpectraTool::SlotMenuTriggered(QAction *action) {
    if (!action)
        return;
    bool ok = false;
    const int value = action->data().toInt(&ok);
    // The index is used to look up a name and is announced to others, so an action without a
    // usable number changes nothing.
    if (!ok || value < 0 || value >= mNames.size())
        return;
    mCurrentIndex = value;
    ApplySelection();
    SpectrometerServices::SetExperimentModified();
}
