#pragma once

#include "gui/foundation/ZLineEdit.h"
#include "gui/foundation/ZNumberEdit.h"

#include "data/core/ZRunNumber.h"

#include <QFrame>

class QLabel;

// A line editor that reports losing the focus after the user changed its text. GUI thread.
class FocusTextEdit : public ZLineEdit {
    Q_OBJECT
public:
    explicit FocusTextEdit(QWidget *parent = nullptr);
signals:
    void SignalLostFocus();
protected:
    void focusOutEvent(QFocusEvent *event) override;
};

// A number editor that reports losing the focus after the user changed its text. GUI thread.
class FocusNumberEdit : public ZNumberEdit {
    Q_OBJECT
public:
    FocusNumberEdit(ZNumberEdit::NumberType type, double value, QWidget *parent = nullptr);
signals:
    void SignalLostFocus();
protected:
    void focusOutEvent(QFocusEvent *event) override;
};

// Shows the name of the run the page looks at (a light source or a solution), or the title while
// none is shown. Its editor stays hidden: runs are renamed in the run legend. GUI thread.
class RunNameEditorTool : public QFrame {
    Q_OBJECT
public:
    RunNameEditorTool(int measurementKind, int runKind, QWidget *parent = nullptr);

    void UpdateLanguage();
    void Clear();
    // The run is kept even when it has no name of the page's kinds; true when the name was found.
    bool SetRun(ZData::ZRunNumber run);
    // Clears when the run is the one shown.
    bool ClearRun(ZData::ZRunNumber run);
    // Writes the edited name to the run's data set; true when the name changed.
    bool CommitRunName();

    ZData::ZRunNumber GetRun() const { return mRun; }
    int GetMeasurementKind() const { return mMeasurementKind; }
    QString GetTitle() const;
    QLabel *GetLabel() const { return mLabel; }
    FocusTextEdit *GetLineEdit() const { return mLineEdit; }

signals:
    void SignalRunNameEdited(QString name);
    void SignalRunNameModified();

private:
    int mMeasurementKind;
    int mRunKind;
    ZData::ZRunNumber mRun = 0;
    FocusTextEdit *mLineEdit;  // child
    QLabel *mLabel;            // child
};

// Shows the analysis wavelength of the Analyze Solution page's run, or a hint how to set one.
// GUI thread.
class AnalysisWavelengthTool : public QFrame {
    Q_OBJECT
public:
    explicit AnalysisWavelengthTool(QWidget *parent = nullptr);

    void UpdateLanguage();
    void Clear();
    void SetWavelength(double wavelength);
    // The text as the coordinates tool wrote it, kept as it is.
    void SetWavelengthText(const QString &text);
    // In nanometres, -1 for none.
    double GetWavelength() const { return mWavelength; }
    QLabel *GetValueLabel() const { return mValueLabel; }

private:
    double mWavelength = -1.0;
    QLabel *mCaption;     // child
    QLabel *mValueLabel;  // child
};
