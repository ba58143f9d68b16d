#pragma once

#include "app/pages/SpectrometerTypes.h"

#include <QFrame>
#include <QStringList>

class QAction;
class QLabel;
class ZMenu;
class ZToolButton;

// The display tool bar's reference line spectrum chooser: a caption over a button naming the
// element, whose menu lists the elements, between a previous and a next button. Radon stays in the
// list (its index is stored in documents) but is never offered. The tool bar reads and writes the
// index directly. Owned by the display tool bar; GUI thread.
class ReferenceSpectraTool : public QFrame {
    Q_OBJECT
public:
    explicit ReferenceSpectraTool(QWidget *parent = nullptr);
    ~ReferenceSpectraTool() override;

    // Shows the current entry and announces it.
    void ApplySelection();

    SpectrometerTypes::ReferenceSpectrumType mCurrentIndex = 0;

    QStringList GetNames() const { return mNames; }
    ZMenu *GetMenu() const { return mMenu; }
    ZToolButton *GetSpectrumButton() const { return mSpectrumButton; }
    ZToolButton *GetPreviousButton() const { return mPreviousButton; }
    ZToolButton *GetNextButton() const { return mNextButton; }
    QLabel *GetLabel() const { return mLabel; }

signals:
    void SignalReferenceSpectrumChanged(SpectrometerTypes::ReferenceSpectrumType spectrumType);

protected slots:
    void SlotSelectPrev();
    void SlotSelectNext();
    void SlotMenuTriggered(QAction *action);

private:
    QLabel *mLabel = nullptr;                 // child
    ZToolButton *mPreviousButton = nullptr;   // child
    ZToolButton *mNextButton = nullptr;       // child
    ZMenu *mMenu = nullptr;                   // owned: made without a parent, deleted by the destructor
    ZToolButton *mSpectrumButton = nullptr;   // child once laid out
    QStringList mNames;
};
