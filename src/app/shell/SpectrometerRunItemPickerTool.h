#pragma once

#include "app/pages/SpectrometerTypes.h"

#include "base/core/ExperimentUID.h"
#include "base/numeric/ZColor.h"

#include <QFrame>
#include <QString>

class QAction;
class QFontMetrics;
class QLabel;
class ZMenu;
class ZToolButton;
namespace ZData { class IDataMeasurement; }

// One run of a run legend: its name's width, number, unique group id and the calculation the
// controller made for it. A plain record owned by the legend's list.
struct SpectrometerRunItem {
    int mTextWidth = 40;
    unsigned mRunNumber = 0;
    ExperimentUID mRunDataSetID;
    ExperimentUID mCalculationDataSourceID;
    ExperimentUID mCalculationDataSetID;

    // False when the measurement has no data set of this run.
    bool GetRunName(ZData::IDataMeasurement *measurement, QString &name) const;
    bool GetRunNameAndColor(ZData::IDataMeasurement *measurement, QString &name, ZColor &color) const;
    // 40 when the run's data set is not found, else the name's width + 10.
    void UpdateWidth(ZData::IDataMeasurement *measurement, const QFontMetrics &metrics);
};

// The display tool bar's "Active Solution" control: a caption over a button naming the solution run
// the page analyses, whose menu lists the solution runs of one measurement kind. Choosing one
// announces it and loads its recorded settings into the connected spectrometer. Owned by the
// display tool bar; GUI thread.
class SpectrometerRunItemPickerTool : public QFrame {
    Q_OBJECT
public:
    SpectrometerRunItemPickerTool(int measurementType, int runType, QWidget *parent = nullptr);
    ~SpectrometerRunItemPickerTool() override;

    void SetRun(int measurementType, int runType, ZData::ZRunNumber run);
    // False, keeping the caption, when the run has no name of this kind.
    bool SetSelectedRun(ZData::ZRunNumber run);
    void Reset();

    ZData::ZRunNumber GetRun() const { return mRun; }
    ZToolButton *GetButton() const { return mButton; }
    ZMenu *GetMenu() const { return mMenu; }
    QLabel *GetCaption() const { return mCaption; }

    // A run name as a button or menu text shows it: "&" doubled, so that it is no mnemonic.
    static QString EscapeName(const QString &name);

signals:
    void SignalRunItemParametersEditable(bool editable);
    void SignalRunItemSelected(ZData::ZRunNumber runNumber);

protected slots:
    void SlotOnAboutToShowMenu();
    void SlotMenuTriggered(QAction *action);

private:
    // The button's text, the button at once as wide as the text needs.
    void SetButtonText(const QString &text);
    void SelectRun(ZData::ZRunNumber run);
    void ShowRun(ZData::ZRunNumber run);
    void ApplyRunSpectrumSettings();
    void ApplyRunBandwidth();

    int mMeasurementType;
    int mRunType;
    ZData::ZRunNumber mRun = 0;
    QLabel *mCaption = nullptr;      // child
    ZMenu *mMenu = nullptr;          // owned: made without a parent, deleted by the destructor
    ZToolButton *mButton = nullptr;  // child
};
