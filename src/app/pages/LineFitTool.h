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
    // Says why a typed slope or intercept was not taken; hidden while there is nothing to say.
    QLabel *GetRefusalLabel() const { return mRefusalLabel; }
    // Both fields hold values that can be stored as they show: whole numbers, and a slope that is
    // not 0 (a flat line gives no concentration).
    bool HasCompleteValues() const;
    double GetSlope() const;
    double GetIntercept() const;
    // The shown values were stored: a refused text later gives way to them, and a later focus loss
    // does not commit them again.
    void MarkValuesStored();

signals:
    void SignalSlopeInterceptEdited();
    void SignalSlopeInterceptChanged(double slope, double intercept);

protected slots:
    void SlotTextEdited(const QString &text);
    void SlotTextEntered();
    void SlotLostFocus();

private:
    QString TitleText() const;
    // The values last stored or shown for the run: what a refused text gives way to.
    void RememberValues();
    void ShowRefusal(unsigned format, const QString &typed, const QString &kept);
    // Wide enough for the whole value (the panel's fixed 64 pixels cut "1.283509").
    static void FitToText(FocusNumberEdit *edit);

    int mMeasurementKind;
    FocusNumberEdit *mSlopeEdit;     // child
    FocusNumberEdit *mInterceptEdit; // child
    QLabel *mInterceptLabel;         // child
    QLabel *mSlopeLabel;             // child
    QLabel *mTitle;                  // child
    QLabel *mAnalysedLabel;          // child
    QLabel *mHintLabel;              // child
    QLabel *mRefusalLabel;           // child
    QString mSlopeText, mInterceptText;
};
