#pragma once

#include "data/core/ZRunNumber.h"

#include <QFrame>

class FocusNumberEdit;
class QLabel;

// The slope and intercept that turn a Time page's absorbance or fluorescence into concentration:
// read-only when they come from the Concentration page's linear fit, typed otherwise. GUI thread.
class LineFitTool : public QFrame {
    Q_OBJECT
public:
    explicit LineFitTool(int measurementKind, QWidget *parent = nullptr);

    void ShowSolutionRun(ZData::ZRunNumber run);
    void UpdateLanguage();
    // What a document reset shows: 1 and 0, "Concentration analyzed" hidden.
    void ResetValues();

    FocusNumberEdit *GetSlopeEdit() const { return mSlopeEdit; }
    FocusNumberEdit *GetInterceptEdit() const { return mInterceptEdit; }
    QLabel *GetTitle() const { return mTitle; }
    QLabel *GetAnalysedLabel() const { return mAnalysedLabel; }
    QLabel *GetHintLabel() const { return mHintLabel; }
    double GetSlope() const;
    double GetIntercept() const;
    // Clears both edits' modified flags, so that a later focus loss does not commit again.
    void ClearModified();

signals:
    void SignalSlopeInterceptEdited();
    void SignalSlopeInterceptChanged(double slope, double intercept);

protected slots:
    void SlotTextEdited(const QString &text);
    void SlotTextEntered();
    void SlotLostFocus();

private:
    QString TitleText() const;

    int mMeasurementKind;
    FocusNumberEdit *mSlopeEdit;     // child
    FocusNumberEdit *mInterceptEdit; // child
    QLabel *mInterceptLabel;         // child
    QLabel *mSlopeLabel;             // child
    QLabel *mTitle;                  // child
    QLabel *mAnalysedLabel;          // child
    QLabel *mHintLabel;              // child
};
