#pragma once

#include "gui/graphtools/ZSmartToolBox.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QGraphicsItem;
class SpecIndependentEdit;
class ZMessageBubble;
class ZTextElement;
class ZVisualControlElement;

// Lays out the first line of a coordinates tool's read-out box as symbol, digits editor, unit and,
// on the Analyze Solution page, an accept button; turns the editor's keys into the signals the
// tool connects. The object has no parent and belongs to its tool; the editor, the unit label and
// the button are child items of the read-out box and go with it. GUI thread.
class SpecCoordinatesToolWavelengthLineRenderer : public QObject, public ISmartToolBoxCustomLineRenderer {
    Q_OBJECT
public:
    SpecCoordinatesToolWavelengthLineRenderer(QGraphicsItem *parentItem, int pageType);
    ~SpecCoordinatesToolWavelengthLineRenderer() override;

    // ---- ISmartToolBoxCustomLineRenderer ----
    QSizeF RenderLine(ZTextElement *element, QString text, QFont font, QPointF origin) override;
    int GetLineIndex() override { return 0; }
    bool HasFocus() override;
    bool IsActive() override;

    // With clearPrompt the prompt ends for good; without, a shown prompt keeps the editor as it is.
    void SetEditorText(const QString &text, bool clearPrompt);
    void SetVisible(bool visible);
    double GetEditorValue() const;
    void SetAcceptWanted(bool wanted);
    bool IsAcceptWanted() const { return mAcceptWanted; }

    QString GetEditorText() const;
    QString GetCommittedText() const { return mCommittedText; }
    SpecIndependentEdit *GetEditor() const { return mEditor; }
    ZTextElement *GetUnitLabel() const { return mUnitLabel; }
    ZVisualControlElement *GetAcceptButton() const { return mAcceptButton; }
    // Why the last typed text or key was not taken, while that shows under the editor; else empty.
    QString GetRefusal() const;
    // The typed value lies outside the data's first and last x: the cursor went to the nearer
    // end, and the bubble says why, as a refusal does.
    void ShowOutsideData(const QString &typed, double first, double last);

signals:
    void DigitsEditingFinished(double number);
    void DigitsEditingCanceled();
    void SignalWavelenthAccepted();
    void SignalIndependentEditorFocused(bool focused);

public slots:
    void SlotEditingEntered();
    void SlotEditingFinished();
    void SlotEditingCanceled();

private:
    // Says under the editor that `typed` is no wavelength the tool can take.
    void ShowRefusal(const QString &typed);
    void HideRefusal();
    void ShowBubble(const QString &text);

    bool mAcceptWanted = true;
    bool mWavelengthPage = false;
    SpecIndependentEdit *mEditor = nullptr;        // child item of the read-out box
    ZTextElement *mUnitLabel = nullptr;            // child item of the read-out box
    ZVisualControlElement *mAcceptButton = nullptr;  // child item of the read-out box; page 1 only
    QString mCommittedText;
    QPointer<ZMessageBubble> mRefusal;  // owned; a top-level item of the scene once shown
};
