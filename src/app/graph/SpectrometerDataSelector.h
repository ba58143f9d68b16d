#pragma once

#include "app/graph/SpectrumGraphMetaTypes.h"

#include "app/graph/IExtendedDataSelector.h"

#include "gui/graph/ZDataSelectorGraphicsItem.h"

namespace ZData {
class ZInputAdapterChangedEventArgs;
}

// The title of a spectrum-graph axis or a data-table column. Instead of the library's pick menus
// it works in one of four modes: 0 plain (a click does nothing), 1 pair (a click toggles between
// two measurements), 2 list (a click steps through a list), 3 table column (a click on the unit
// edits it). GUI thread only.
class SpectrometerDataSelector : public ZDataSelectorGraphicsItem, public IExtendedDataSelector {
    Q_OBJECT
public:
    enum Mode { PlainMode = 0, PairMode = 1, ListMode = 2, TableColumnMode = 3 };

    SpectrometerDataSelector(QGraphicsItem *parent, RequestCategoryType category);
    ~SpectrometerDataSelector() override;

    void SetPlaceholderText(const QString &text);
    QString GetPlaceholderText() const { return mPlaceholder; }
    bool SetTableColumnMode();
    int GetMode() const { return mMode; }
    const QVector<ZDataToken> &GetTokens() const { return mTokens; }
    // The data set of the measurement on input 1 of the bundle; null without one.
    ZData::IDataInfo *GetDataInfo(const ExperimentUID &dataSet) const;

    bool SetTokenPair(const ZDataToken &first, const ZDataToken &second) override;
    bool SetTokenList(const QVector<ZDataToken> &tokens) override;
    bool ClearTokenChoice() override;
    void ConnectMeasurementChange(QObject *receiver, const char *member) override;
    bool GetPairedToken(const ZDataToken &token, ZDataToken &paired) override;
    bool IsTokenSourceNull(int index) override;
    bool SetTokenAt(int index, const ZDataToken &token) override;
    void RefreshText() override;
    // A calculation on a title is named by its short name ("Concentration") where the graph asks
    // for long names: its long name is the formula's own ("ConcCalcForSoln1Run1").
    void SetNamingConvention(ZData::NamingConventionID::Enum convention) override;
    // Offered as a switch of measurements (its picking on, outside a table) with fewer than two
    // measurements to switch between: before a spectrometer announced them, a click does nothing.
    bool IsInert() const override;

    // The quick calculation its axis applies to the shown input; until the bundle carries an
    // adapter of that kind the selector names the calculation itself.
    void SetAxisQuickCalc(ZData::QuickCalcType::Enum type);
    ZData::QuickCalcType::Enum GetAxisQuickCalc() const { return mAxisQuickCalc; }

signals:
    void SignalTokenSourceTypeChange(ZDataToken newToken);

protected slots:
    // Only while an edit runs: the library's ending, then the picker flag cleared and units shown.
    void EditingFinished() override;
    void EditingCanceled() override;

protected:
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void ConnectEvents() override;
    void DisconnectEvents() override;
    Qt::TextFlag GetPreferredWrapMode() const override { return Qt::TextWordWrap; }
    QString GetDefaultMeasurementPickerString() const override;

private:
    void OnInputAdapterChanged(ZData::IDataBundle &bundle, ZData::ZInputAdapterChangedEventArgs &args);
    void SwitchToToken(int from, int to, const ZDataToken &shown);
    ZData::IDataSource *SelectorSource() const;
    // The label of the source with the axis' quick calculation ("ln(...)", "1/..."), as the bundle would give it.
    QString DisplayName(ZData::IDataSource *source) const;
    // On the Time page, a switch to a calculation whose solution run still has the default slope
    // and intercept is worth a warning; the switch goes on.
    static void WarnOfDefaultSlopeAndIntercept(const ZDataToken &newToken);
    void EndUnitEdit();

    int mMode = PlainMode;
    QVector<ZDataToken> mTokens;
    QString mPlaceholder;
    ZData::QuickCalcType::Enum mAxisQuickCalc = static_cast<ZData::QuickCalcType::Enum>(0);
    ZData::IDataBundle *mAdapterSubscribed = nullptr; // the bundle our adapter handler is on
};
