#pragma once

#include "gui/graph/IDataSelector.h"

#include "data/core/ZDataDefs.h"
#include "data/core/ZDataToken.h"
#include "data/measurements/UnitInfo.h"

#include "base/core/ISavable.h"
#include "base/events/ZEventHandlerHost.h"

#include <QGraphicsWidget>
#include <QIcon>
#include <QList>
#include <QSet>

#include <memory>

class QAction;
class QGraphicsSceneDragDropEvent;
class QGraphicsSceneMouseEvent;
class QMenu;
class QSignalMapper;
class QWidgetAction;
class ZAdapterToken;
class ZTextItemWidget;
class ZDataSummaryDefinition;
class QMimeData;

namespace ZData {
class IDataBundle;
class IDataBundle2D;
class IDataInfo;
class IDataSource;
class IRepository;
class ISensorMeasurement;
class ZDataBundleDeletedEventArgs;
class IDataMeasurement;
class ZDataSourceReplacedEventArgs;
class ZInputDataSetChangedEventArgs;
class ZInputUnitChangedEventArgs;
class ZInputDataSourceChangedEventArgs;
class ZInputDataSourceReplacedEventArgs;
class ZNameChangedEventArgs;
class ZSensorMeasurementEventArgs;
class ZUnitChangedEventArgs;
class ZDataSetNameChangedEventArgs;
class ZDataSymbolChangedEventArgs;
} // namespace ZData

// The clickable label that names what one input of a data bundle shows: the measurement, its unit
// in brackets and, for a run picker, the run. Follows the repository and the bundle through their
// events and relabels itself; reports choices only as signals, which its owner (axis, render set,
// table) carries out. The label is the text of a hidden editor child used for renaming in place.
class ZDataSelectorGraphicsItem : public QGraphicsWidget, public ISavable, public IDataSelector, public ZEventHandlerHost {
    Q_OBJECT
public:
    // Groups of measurements added to the selector's lists: 1 calculated, 2 other.
    enum RequestCategoryType { NoCategory = 0, CategoryCalculated = 1, CategoryOther = 2 };
    // Parts of the label under the pointer.
    enum HotPart { NoPart = 0, UnitPart = 1, MeasurementPart = 2, RunPart = 4 };

    // Shown when no measurement (run) is chosen; the application sets them.
    static QString kDefualtMeasurementPickerString;
    static QString kDefualtRunPickerString;
    // Empty: unit and measurement zones and renaming are off.
    static QString kDelimitedUnitFormatString;

    explicit ZDataSelectorGraphicsItem(QGraphicsItem *parent = nullptr, RequestCategoryType category = NoCategory,
                                       bool queuedEditorSizeUpdates = false);
    ~ZDataSelectorGraphicsItem() override;

    // The selector keeps nothing of its own in a document: its owner saves the input it shows.
    void Save(QDomElement &) override {}
    void Open(QDomElement &) override {}

    void SetDataBundle(unsigned input, ZData::IDataBundle *bundle);
    ZData::IDataBundle *GetDataBundle() const { return mBundle; }
    int GetInputIndex() const { return mInput; }

    void SetHideUnits(bool hide) override { mHideUnits = hide; }
    bool GetHideUnits() const override { return mHideUnits; }
    void SetRunNameVisible(bool visible) override;
    bool GetRunNameVisible() const override { return mRunNameVisible; }
    void SetRunSymbolVisible(bool visible) override;
    bool GetRunSymbolVisible() const override { return mRunSymbolVisible; }
    void SetMeasurementSymbolVisible(bool visible) override;
    bool GetMeasurementSymbolVisible() const override { return mMeasurementSymbolVisible; }
    void SetUnitsVisible(bool visible) override;
    bool GetUnitsVisible() const override { return mUnitsVisible; }
    void SetQualifierVisible(bool visible) override { mQualifierVisible = visible; }
    bool GetQualifierVisible() const override { return mQualifierVisible; }
    void SetNamingConvention(ZData::NamingConventionID::Enum convention) override;
    ZData::NamingConventionID::Enum GetNamingConvention() const override { return mConvention; }
    bool DataTracksRuns() const override;
    QGraphicsItem *GetGraphicsItem() override { return this; }

    void SetChannelPickerEnabled(bool enabled);
    bool GetChannelPickerEnabled() const { return mChannelPicker; }
    void SetUnitPickerEnabled(bool enabled);
    bool GetUnitPickerEnabled() const { return mUnitPicker; }
    void SetDataSetPickerEnabled(bool enabled);
    bool GetDataSetPickerEnabled() const { return mRunPicker; }
    void SetLookAndFeel(const Qt::Orientation &orientation, const bool &multiLine);
    Qt::Orientation GetOrientation() const { return mOrientation; }
    bool IsMultiLine() const { return mMultiLine; }
    void SetText(const QString &text);
    QString GetText() const;
    void SetCustomName(const QString &name);
    QString GetCustomName() const { return mCustomName; }
    void SetDisabledPicking(bool disabled);
    bool GetPickingDisabled() const { return mPickingDisabled; }
    void SetEditEnabled(bool enabled) { mEditEnabled = enabled; }
    bool GetEditEnabled() const { return mEditEnabled; }
    void SetTextColor(const QColor &color) { mTextColor = color; update(); }
    // A small downward triangle after a one-line label, telling the user a click opens a menu; the
    // label grows by MenuIndicatorRoom to make room for it.
    void SetMenuIndicatorVisible(bool visible);
    bool GetMenuIndicatorVisible() const { return mMenuIndicator; }
    // The triangle's box in item coordinates; empty while none is drawn.
    QRectF GetMenuIndicatorRect() const;
    // A title offered as a control (its picking on) that has nothing to do now: it is drawn in
    // InertTextColor, without the highlight that invites a click.
    virtual bool IsInert() const { return false; }
    static const QColor InertTextColor;
    static constexpr double MenuIndicatorRoom = 10;

    // The name of the input's source under the current convention.
    QString GetMeasurementName(unsigned input) const;
    ZData::DataSourceType::Enum GetMeasurementType(unsigned input) const;
    QString GetUnitName() const;
    // The label for a source: its qualified name, with its unit in brackets when asked.
    QString GetNameToDisplay(ZData::IDataSource *source, bool withUnits, bool forEditing) const;
    // The qualifier mask the label asks names with.
    int GetQualifierMask() const;
    // Writes a name the user typed to the source under the current convention.
    void SetNameToDisplay(ZData::IDataSource *source, QString &name);
    ZTextItemWidget *GetEditor() const { return mEditor; }

    QSizeF sizeHint(Qt::SizeHint which, const QSizeF &constraint = QSizeF()) const override;
    void setGeometry(const QRectF &rect) override;
    QPainterPath shape() const override;
    QRectF GetBoundingRect() const;
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;

    // Public flags the owner sets directly.
    bool mQualifierAllowed = true;
    bool mKeepNamingConvention = false;
    bool mFollowReplacements = false;
    bool mForceHighlight = false;
    bool mElideText = false;
    QIcon mIcon;
    // Keep the chosen unit when the shown source changes; offer measurements similar to the shown one.
    bool mKeepUnit = false;
    bool mAddSimilarMeasurements = false;
    // Shown beside a measurement that cannot be recorded now.
    void SetWarningIcon(const QIcon &icon) { mWarningIcon = icon; }
    QIcon GetWarningIcon() const { return mWarningIcon; }
    // The data sources the owner shows (the selector's lists mark them); RequestConnectedDataSources asks.
    void SetConnectedDataSources(const QSet<ExperimentUID> &sources) { mConnectedDataSources = sources; }
    const QSet<ExperimentUID> &GetConnectedDataSources() const { return mConnectedDataSources; }

    // ---- renaming in place, drops and menus ----
    // Hot zones in item coordinates; empty where the label has no such part.
    QRectF GetMeasurementRect() const;
    QRectF GetUnitRect() const;
    // Starts a rename of the hot part (both: name then unit, as EditMeasurementAndUnits does).
    virtual void EditTriggered(bool both);
    bool IsRenameRunning() const { return mEditing; }
    bool IsUnitEditing() const { return mUnitEditing; }
    int GetCurrentHotPart() const { return mHotPart; }
    QMenu *GetMenu() const { return mMenu; }
    QMenu *GetSimilarMenu() const { return mSimilarMenu; }
    QMenu *GetSimilarInnerMenu() const { return mSimilarInnerMenu; }
    // Fills the main menu for the hot part, as a click does.
    void PopulateMenu();
    // Where the menu of the hot part opens, in global coordinates.
    QPointF AdjustMenuPosition();
    virtual bool DataTokenSatisfiesGenericMeasurementTypeFilter(ZDataToken &token);
    // Public filters of the measurement lists (-1: any).
    int mGenericTypeFilter = -1;
    int mUnitFilter = -1;
    bool mUseOwnSummaryDefinition = true;
    ZDataSummaryDefinition *mExternalSummaryDefinition = nullptr; // looks only
    QList<ZData::UnitInfo> mExternalUnitList;

signals:
    void AboutToShowMenu(ZDataSelectorGraphicsItem *selector, QMenu *menu);
    void DataSetNameChanged(ZDataSelectorGraphicsItem *selector, QString &name);
    void DataMeasurementNameChanged(ZDataSelectorGraphicsItem *selector, QString &name,
                                    ZData::NamingConventionID::Enum convention);
    void DataMeasurementUnitNameChanged(ZDataSelectorGraphicsItem *selector, QString &unit);
    void UserRequestRunChange(IDataSelector *selector, ZDataToken &token);
    void UserRequestUnitChange(IDataSelector *selector, ZData::UnitType::Enum unit);
    void UserRequestMeasurementChange(IDataSelector *selector, ZDataToken &token);
    void UserRequestAddMeasurement(IDataSelector *selector, ZDataToken &token);
    void UserRequestRemoveMeasurement(IDataSelector *selector, ZDataToken &token);
    void NamingConventionChanged(IDataSelector *selector, ZData::NamingConventionID::Enum convention);
    void SizeChanged(ZDataSelectorGraphicsItem *selector, QSizeF size);
    void RequestConnectedDataSources(ZDataSelectorGraphicsItem *selector);
    void ReplaceMeasurement(IDataSelector *selector, ZDataToken &replacing, ZDataToken &replaced, bool flag);
    void ReplaceAddedMeasurement(IDataSelector *selector, ZDataToken &replacing, ZDataToken &replaced, bool flag);
    // Declared for the axis; the adapter menu raises it.
    void UserRequestAdapterChange(IDataSelector *selector, const ZAdapterToken &adapter);

public slots:
    virtual void SlotDataSetNameChanged(ZDataSelectorGraphicsItem *item, QString &name);
    virtual void SlotDataMeasurementNameChanged(ZDataSelectorGraphicsItem *item, QString &name,
                                                ZData::NamingConventionID::Enum convention);
    virtual void SlotDataMeasurementUnitNameChanged(ZDataSelectorGraphicsItem *item, QString &unit);
    virtual void EditorSizeChanged(const QSizeF &size);
    void EditMeasurementAndUnits();
    virtual void EditingFinished();
    virtual void EditingCanceled();
    virtual void EditorCursorPositionChanged();
    virtual void SlotSkipToUnitEditing();
    virtual void SlotChangeMeasurement(const QString &id);
    virtual void SlotAddMeasurement(const QString &id);
    virtual void SlotChangeDataSet(const QString &id);
    virtual void SlotDataUnitChanged(int unit);
    virtual void AddExtraMenuOptions(ZDataSelectorGraphicsItem *selector, QMenu *menu);

protected:
    virtual void ConnectEvents();
    virtual void DisconnectEvents();
    virtual Qt::TextFlag GetPreferredWrapMode() const { return Qt::TextWrapAnywhere; }
    virtual QString GetDefaultMeasurementPickerString() const { return kDefualtMeasurementPickerString; }

    virtual void OnDataBundleDeleted(ZData::IDataBundle &bundle, ZData::ZDataBundleDeletedEventArgs &args);
    virtual void OnDataSetChanged(ZData::IDataBundle &bundle, ZData::ZInputDataSetChangedEventArgs &args);
    virtual void OnDataSourceChanged(ZData::IDataBundle &bundle, ZData::ZInputDataSourceChangedEventArgs &args);
    virtual void OnDataSetNameChanged(ZData::IDataInfo &info, ZData::ZDataSetNameChangedEventArgs &args);
    virtual void OnDataSourceNameChanged(ZData::IDataSource &source, ZData::ZNameChangedEventArgs &args);
    virtual void OnDataSourceQualifierNameChanged(ZData::IDataSource &source);
    virtual void OnDataUnitChanged(ZData::IDataBundle &bundle, ZData::ZInputUnitChangedEventArgs &args);
    virtual void OnDataUnitNameChanged(ZData::IDataSource &source, ZData::ZUnitChangedEventArgs &args);
    virtual void OnMeasurementDisconnected(ZData::ISensorMeasurement &measurement,
                                           ZData::ZSensorMeasurementEventArgs &args);
    virtual void OnMeasurementConnected(ZData::ISensorMeasurement &measurement,
                                        ZData::ZSensorMeasurementEventArgs &args);
    virtual void OnDataSetSymbolChanged(ZData::IDataInfo &info, ZData::ZDataSymbolChangedEventArgs &args);
    virtual void OnDataSourceReplaced(ZData::IDataBundle &bundle, ZData::ZInputDataSourceReplacedEventArgs &args);
    virtual void OnRepositoryDataSourceReplaced(ZData::IRepository &repository,
                                                ZData::ZDataSourceReplacedEventArgs &args);

    void resizeEvent(QGraphicsSceneResizeEvent *event) override;
    bool event(QEvent *event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void dragEnterEvent(QGraphicsSceneDragDropEvent *event) override;
    void dragMoveEvent(QGraphicsSceneDragDropEvent *event) override;
    void dragLeaveEvent(QGraphicsSceneDragDropEvent *event) override;
    void dropEvent(QGraphicsSceneDragDropEvent *event) override;
    bool sceneEventFilter(QGraphicsItem *watched, QEvent *event) override;
    QVariant itemChange(GraphicsItemChange change, const QVariant &value) override;
    virtual void PopulateMenuWithMeasurements();
    void PopulateMenuWithUnits();
    void PopulateMenuWithRuns();
    void PopulateAddSimilarMeasurements();
    void AddSimilarMeasurementToMenu(ZData::IDataSource *current, ZData::IDataSource *candidate,
                                     ZDataToken &currentToken, bool allowCustomUnits);
    QAction *CreateDataSourceAction(ZData::IDataSource *source, const ZDataToken &token, bool withQualifier,
                                    bool warnIfDisconnected, QObject *parent);
    void ShowMenu();
    void UpdateEditorCursorPosition();

    // For selectors that pick in their own way.
    int GetHotPart() const { return mHotPart; }
    void SetHotPart(int part) { mHotPart = part; }
    bool IsEditing() const { return mEditing; }
    void AdjustRoomForIcon();

private:
    ZData::IDataBundle2D *Bundle() const; // the bundle's per-input operations; null without one
    ZData::IDataSource *InputSource() const;
    ZData::IDataInfo *InputDataInfo() const;
    void SubscribeToSource(ZData::IDataSource *source);
    void UnsubscribeFromSource(ZData::IDataSource *source);
    void SubscribeToDataInfo(ZData::IDataInfo *info);
    void UnsubscribeFromDataInfo(ZData::IDataInfo *info);
    // The room kept before the text for an icon or run symbol.
    double GetAdjustedSpace() const;
    QString RunLabel() const;

    ZData::IDataBundle *mBundle = nullptr; // not owned
    int mInput = -1;
    ZData::NamingConventionID::Enum mConvention = ZData::NamingConventionID::LongName;
    bool mChannelPicker = true;
    bool mUnitPicker = true;
    bool mRunPicker = false;
    bool mUnitsVisible = true;
    bool mRunNameVisible = false;
    bool mRunSymbolVisible = false;
    bool mMeasurementSymbolVisible = false;
    bool mQualifierVisible = false;
    bool mHideUnits = false;
    bool mPickingDisabled = false;
    bool mMenuIndicator = false;
    bool mMultiLine = false;
    Qt::Orientation mOrientation = Qt::Horizontal;
    bool mEditEnabled = true;
    bool mEditing = false;
    bool mMenuOpen = false;
    bool mUnitSubscribed = false; // on the bundle's unit event
    bool mHovered = false;
    int mHotPart = NoPart;
    QString mCustomName;
    QIcon mWarningIcon;
    QSet<ExperimentUID> mConnectedDataSources;
    QSize mIconSize;
    Qt::Alignment mTextAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    int mTextFlags = Qt::TextSingleLine;
    QColor mTextColor = Qt::black;
    ZTextItemWidget *mEditor = nullptr; // child item
    QMenu *mMenu = nullptr;             // owned
    QMenu *mSimilarMenu = nullptr;      // owned
    // The subscriptions made, so that they are undone on the objects they were made on.
    ZData::IDataSource *mSubscribedSource = nullptr;
    ZData::IDataInfo *mSubscribedInfo = nullptr;

    // ---- renaming, drops and menus ----
    // A dragged token the selector may show: known to the repository, of no media type, passing
    // the filter. The token's own type claim is not trusted.
    bool AcceptableDrop(const QMimeData *mime, ZDataToken &token);
    // The rename's measurement-name span end in the editor text, or -1.
    int NameSpanEnd(const QString &text) const;
    void ConnectEditorSignals(int phase);
    void DisconnectEditorSignals();
    // The finished text is checked again: a paste passes the key validator.
    bool TypedTextIsAcceptable(const QString &text, bool runName) const;
    void RestoreLabel();
    void ClearMappers();
    bool mRenameBoth = false;
    bool mUnitEditing = false;
    int mNameStart = 0;
    QString mNameSuffix;
    QSignalMapper *mChoiceMapper = nullptr;   // child
    QSignalMapper *mSimilarMapper = nullptr;  // child
    QWidgetAction *mSimilarAction = nullptr;  // owned by the similar submenu
    QMenu *mSimilarInnerMenu = nullptr;       // owned
    std::unique_ptr<ZDataSummaryDefinition> mSummaryDefinition;
};
