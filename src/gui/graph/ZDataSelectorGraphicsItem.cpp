/*
 * Draws a title for one input of a data bundle, naming the measurement with its unit or the run
 * connected there, and keeps it current as the data changes. SetDataBundle() binds the selector
 * and subscribes it to the bundle, the repository and the input's source or data set. The handlers
 * of those events rebuild the text through GetNameToDisplay() and SetText(). The text lives in the
 * document of the child editor, from which sizeHint() measures and paint() draws while no editing
 * is going on. The picker mode has to be chosen before SetDataBundle(), because the subscriptions
 * and the first text depend on it.
 */
#include "gui/graph/ZDataSelectorGraphicsItem.h"

#include "gui/foundation/IGUIAppearance.h"
#include "gui/foundation/ZTextItemWidget.h"
#include "gui/renderers/ZDataSymbolRenderer.h"

#include "data/bundles/IDataBundle2D.h"
#include "data/core/IRepository.h"
#include "data/core/IUnitCatalogue.h"
#include "data/core/ZDataSummary.h"
#include "data/core/ZRepositoryEventArgs.h"
#include "data/core/ZUnitManager.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/measurements/IDataSource.h"
#include "data/measurements/ISensorMeasurement.h"
#include "data/measurements/ZDataSourceEventArgs.h"
#include "data/storage/IDataInfo.h"

#include "base/events/ZOneArgDelegate.h"
#include "base/events/ZTwoArgDelegate.h"
#include "base/strings/QStringHelper.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QDebug>
#include <QFontMetricsF>
#include <QGraphicsSceneResizeEvent>
#include <QMenu>
#include <QPainter>
#include <QRegExpValidator>
#include <QSignalMapper>
#include <QWidgetAction>
#include <QStyle>
#include <QSvgRenderer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <utility>

QString ZDataSelectorGraphicsItem::kDefualtMeasurementPickerString;
QString ZDataSelectorGraphicsItem::kDefualtRunPickerString;
QString ZDataSelectorGraphicsItem::kDelimitedUnitFormatString;

namespace {

using Self = ZDataSelectorGraphicsItem;
using BundleDeletedDelegate =
    ZTwoArgDelegate<Self, Self, ZData::IDataBundle &, ZData::ZDataBundleDeletedEventArgs &>;
using DataSetChangedDelegate =
    ZTwoArgDelegate<Self, Self, ZData::IDataBundle &, ZData::ZInputDataSetChangedEventArgs &>;
using DataSourceChangedDelegate =
    ZTwoArgDelegate<Self, Self, ZData::IDataBundle &, ZData::ZInputDataSourceChangedEventArgs &>;
using UnitChangedDelegate =
    ZTwoArgDelegate<Self, Self, ZData::IDataBundle &, ZData::ZInputUnitChangedEventArgs &>;
using DataSourceReplacedDelegate =
    ZTwoArgDelegate<Self, Self, ZData::IDataBundle &, ZData::ZInputDataSourceReplacedEventArgs &>;
using RepositoryReplacedDelegate =
    ZTwoArgDelegate<Self, Self, ZData::IRepository &, ZData::ZDataSourceReplacedEventArgs &>;
using NameDelegate = ZTwoArgDelegate<Self, Self, ZData::IDataSource &, ZData::ZNameChangedEventArgs &>;
using UnitNameDelegate = ZTwoArgDelegate<Self, Self, ZData::IDataSource &, ZData::ZUnitChangedEventArgs &>;
using QualifierDelegate = ZOneArgDelegate<Self, Self, ZData::IDataSource &>;
using SensorDelegate =
    ZTwoArgDelegate<Self, Self, ZData::ISensorMeasurement &, ZData::ZSensorMeasurementEventArgs &>;
using SetNameDelegate = ZTwoArgDelegate<Self, Self, ZData::IDataInfo &, ZData::ZDataSetNameChangedEventArgs &>;
using SymbolDelegate = ZTwoArgDelegate<Self, Self, ZData::IDataInfo &, ZData::ZDataSymbolChangedEventArgs &>;

// Each pattern matches a single character. The one for measurements excludes square brackets, the
// one for runs also excludes round brackets and the comma.
const QString MeasurementRenameExpression = QStringLiteral("[^\\[\\]]");
const QString RunRenameExpression = QStringLiteral("[^\\[\\]\\)\\(,]");

// Compared with GetDataSourceType(). It decides whether a source gets the sensor events and
// whether GetAdjustedSpace() looks for a sensor.
constexpr int SensorMeasurementType = 1000;
// A source of this type never gets its unit shown by OnDataUnitChanged(), whatever unit the input
// reports.
constexpr int UnitlessSourceType = 1006;

} // namespace

// The category is tested bit by bit, so one selector may get both extra summary groups. With
// queuedEditorSizeUpdates, EditorSizeChanged() runs later from the event loop instead of in the
// middle of the document's own layout, which matters because it may resize the item and so lay out
// the document again.
ZDataSelectorGraphicsItem::ZDataSelectorGraphicsItem(QGraphicsItem *parent, RequestCategoryType category,
                                                     bool queuedEditorSizeUpdates)
    : QGraphicsWidget(parent) {
    // Setting the font sends a FontChange event to this item while there is no editor yet. That is
    // why event() tests mEditor, and why the editor is handed the font explicitly below.
    setFont(QFont(QStringLiteral("DejaVu Sans"), 8));
    const int icon = QApplication::style()->pixelMetric(QStyle::PM_ButtonIconSize);
    mIconSize = QSize(icon, icon);
    setAcceptHoverEvents(true);
    setAcceptDrops(true);

    mEditor = new ZTextItemWidget(this, true);
    mEditor->setFont(font());
    mEditor->SetUndoRedoEnabled(false);
    mEditor->setAcceptHoverEvents(false);
    mEditor->setTextInteractionFlags(Qt::NoTextInteraction);
    mEditor->SetAsEditor(true);
    mEditor->setTextInteractionFlags(Qt::NoTextInteraction);
    mEditor->hide();
    // Qt accepts a scene event filter only on items that are in a scene, so this works here only
    // if the parent has already brought the selector into one.
    if (scene())
        mEditor->installSceneEventFilter(this); // else when the selector enters a scene
    mEditor->SetValidator(new QRegExpValidator(QRegExp(MeasurementRenameExpression, Qt::CaseSensitive), nullptr));
    // The connection hangs on this particular layout object. Giving the editor another document,
    // or the document another layout, would silence EditorSizeChanged() until it is connected
    // again.
    connect(mEditor->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &ZDataSelectorGraphicsItem::EditorSizeChanged,
            queuedEditorSizeUpdates ? Qt::QueuedConnection : Qt::AutoConnection);

    // The selector listens to its own rename signals. These carry the text by reference, and Qt
    // calls slots in the order they were connected, so the slots here run before those of outside
    // listeners, which then receive the text as the slot left it.
    connect(this, &ZDataSelectorGraphicsItem::DataSetNameChanged, this,
            &ZDataSelectorGraphicsItem::SlotDataSetNameChanged);
    connect(this, &ZDataSelectorGraphicsItem::DataMeasurementNameChanged, this,
            &ZDataSelectorGraphicsItem::SlotDataMeasurementNameChanged);
    connect(this, &ZDataSelectorGraphicsItem::DataMeasurementUnitNameChanged, this,
            &ZDataSelectorGraphicsItem::SlotDataMeasurementUnitNameChanged);

    // The menus are created without a parent, as a graphics item is no QWidget that could own
    // them. The destructor therefore has to delete them.
    mMenu = new QMenu;
    mMenu->setObjectName(QStringLiteral("ZDataSelectorMenu"));
    mSimilarMenu = new QMenu;
    mSimilarInnerMenu = new QMenu;
    mSimilarAction = new QWidgetAction(mSimilarMenu);
    mSimilarAction->setDefaultWidget(mSimilarInnerMenu); // the action owns the inner menu from here
    mSimilarMenu->addAction(mSimilarAction);
    mMenu->addMenu(mSimilarMenu);
    mChoiceMapper = new QSignalMapper(this);
    mSimilarMapper = new QSignalMapper(this);
    setObjectName(QStringLiteral("ZDataSelectorGraphicsItem"));

    mSummaryDefinition = std::make_unique<ZDataSummaryDefinition>();
    // Without a repository the definition starts out empty and holds no more than the groups added
    // below.
    if (ZData::IRepository *repository = ZData::Repository())
        repository->GetStockMeasurementGroupDefinition(*mSummaryDefinition);
    if (category & CategoryCalculated)
        mSummaryDefinition->AddChildGroup(ZDataSummaryType::IndexCategory)->AddChildGroup(ZDataSummaryType::DataSource);
    if (category & CategoryOther)
        mSummaryDefinition->AddChildGroup(ZDataSummaryType::FrequencyCategory)
            ->AddChildGroup(ZDataSummaryType::DataSource);
    // Qt now clips drawing and mouse input to shape(). On a multi-line title that is the strip
    // around the text, not the whole width of the item.
    setFlag(QGraphicsItem::ItemClipsToShape);
}

// The subscriptions go first, since the delegates point at this object and an event raised later
// would call into a destroyed selector.
ZDataSelectorGraphicsItem::~ZDataSelectorGraphicsItem() {
    DisconnectEvents();
    // Adding a submenu does not make the outer menu its owner, so it is detached here and both are
    // deleted separately. Deleting mSimilarMenu also deletes mSimilarAction, its child, and with
    // that the inner menu.
    mMenu->removeAction(mSimilarMenu->menuAction());
    delete mMenu;
    delete mSimilarMenu;
}

// Null both when there is no bundle and when the bundle is not an IDataBundle2D. Code that asks
// about inputs has to test this result and not mBundle, which may be set while this is null.
ZData::IDataBundle2D *ZDataSelectorGraphicsItem::Bundle() const {
    // The per-input operations a selector reads are those of the two-input bundles axes hand it.
    return mBundle ? dynamic_cast<ZData::IDataBundle2D *>(mBundle) : nullptr;
}

// An mInput of -1 means no input. It is tested before the cast, because -1 as an unsigned number
// would be a huge index.
ZData::IDataSource *ZDataSelectorGraphicsItem::InputSource() const {
    ZData::IDataBundle2D *bundle = Bundle();
    return bundle && mInput >= 0 ? bundle->GetDataSourceAccess(static_cast<unsigned>(mInput)) : nullptr;
}

ZData::IDataInfo *ZDataSelectorGraphicsItem::InputDataInfo() const {
    ZData::IDataBundle2D *bundle = Bundle();
    return bundle && mInput >= 0 ? bundle->GetInputDataInfo(static_cast<unsigned>(mInput)) : nullptr;
}

QString ZDataSelectorGraphicsItem::RunLabel() const {
    ZData::IDataInfo *info = InputDataInfo();
    return info ? info->GetName() : kDefualtRunPickerString;
}

// The old subscriptions are dropped while mBundle still points at the old bundle, because
// DisconnectEvents() works on that member. A null bundle just unbinds the selector and leaves the
// last text standing.
void ZDataSelectorGraphicsItem::SetDataBundle(unsigned input, ZData::IDataBundle *bundle) {
    DisconnectEvents();
    mInput = static_cast<int>(input);
    mBundle = bundle;
    if (!bundle)
        return;
    // Comes after both members are set, since ConnectEvents() reads the bundle and the input from
    // them.
    ConnectEvents();
    ZData::IDataBundle2D *details = Bundle();
    if (mChannelPicker || mUnitPicker) {
        ZData::IDataMeasurement *measurement = details ? details->GetDataMeasurementAccess(input) : nullptr;
        ZData::IDataSource *source = InputSource();
        if (measurement && source) {
            SetText(GetNameToDisplay(source, mUnitsVisible, false));
            mUnitsVisible = source->GetBaseUnit() != 0 && !source->GetDefaultUnitString().isEmpty();
        } else {
            SetText(GetDefaultMeasurementPickerString());
        }
    } else if (mRunPicker) {
        SetText(RunLabel());
    }
}

// Builds the mask from 12, which is 8 + 4. The 8 goes when the measurement symbol is hidden, and 1
// is added when the qualifier is visible and the name is not the generic one. A long name with
// qualifier and symbol gives 13, the same without the symbol 5, and a generic name with the symbol
// 12. The subtraction works because the 8 is always present at that point.
int ZDataSelectorGraphicsItem::GetQualifierMask() const {
    int mask = 12;
    if (mConvention != ZData::NamingConventionID::GenericName && mQualifierVisible)
        mask += 1;
    if (!mMeasurementSymbolVisible)
        mask -= 8;
    return mask;
}

// Gives the title under the current naming convention, with the unit if asked. Without a source or
// a usable bundle the custom name is all there is to show. Nothing is changed here, so callers
// pass the result on to SetText() themselves.
QString ZDataSelectorGraphicsItem::GetNameToDisplay(ZData::IDataSource *source, bool withUnits, bool forEditing) const {
    ZData::IDataBundle2D *bundle = Bundle();
    if (!source || !bundle)
        return mCustomName;
    const auto mask = static_cast<ZData::NamingQualifierMask::Enum>(GetQualifierMask());
    // Clamped so that an mInput of -1 does not turn into a huge index. The source passed in may
    // come from an event and need not have been looked up through mInput.
    const unsigned input = static_cast<unsigned>(std::max(mInput, 0));
    QString name;
    // Conventions 0 to 4 are looked up by the bundle. Anything outside that range, 5 included,
    // takes the custom name and lets the bundle qualify it.
    if (mConvention == 5 || mConvention < 0 || mConvention > 4)
        name = bundle->GetQualifiedCustomNameForInput(input, mCustomName, mask);
    else
        name = bundle->GetQualifiedSourceNameForInput(input, mConvention, mask);
    // A custom unit type shows the custom name in place of the generic one. It replaces the name
    // the bundle built, so no qualifier is left on it.
    if (mConvention == ZData::NamingConventionID::GenericName && ZData::UnitType::IsCustomUnitType(source->GetBaseUnit()))
        name = mCustomName;
    if (!withUnits)
        return name;
    const QString unit = bundle->GetQualifiedUnitNameForInput(input, mask);
    // Only a measurement of type 2 with an empty unit is shown as the bare name. Every other type
    // goes through the builder even if its unit is empty.
    if (source->GetGenericMeasurementType() != 2 || !unit.isEmpty()) {
        // Symbols stay on one line with their unit, even in a multi-line title.
        const bool twoLines = mMultiLine && mConvention != ZData::NamingConventionID::SymbolName;
        return QStringHelper::BuildMeasurementUnitName(name, unit, twoLines, forEditing);
    }
    return name;
}

// Reads the plain name from the source of any input, without unit and, apart from the symbol,
// without asking for a qualified form. GetNameToDisplay() is the one that builds the visible
// title. No source gives an empty string, and a convention that matches no case falls through to
// the custom name.
QString ZDataSelectorGraphicsItem::GetMeasurementName(unsigned input) const {
    ZData::IDataBundle2D *bundle = Bundle();
    ZData::IDataSource *source = bundle ? bundle->GetDataSourceAccess(input) : nullptr;
    if (!source)
        return QString();
    switch (mConvention) {
    case ZData::NamingConventionID::GenericName:
        return ZData::UnitType::IsCustomUnitType(source->GetBaseUnit()) ? mCustomName : source->GetGenericName();
    case ZData::NamingConventionID::ShortName:
        return source->GetShortName();
    case ZData::NamingConventionID::LongName:
        return source->GetLongName();
    case ZData::NamingConventionID::SymbolName:
        return source->GetQualifiedSymbolName();
    case ZData::NamingConventionID::MeasurementName:
        return source->GetMeasurementName();
    }
    return mCustomName;
}

// Without a source this gives 0, which matches neither of the type constants above, so callers can
// compare the result without testing for a source first.
ZData::DataSourceType::Enum ZDataSelectorGraphicsItem::GetMeasurementType(unsigned input) const {
    ZData::IDataBundle2D *bundle = Bundle();
    ZData::IDataSource *source = bundle ? bundle->GetDataSourceAccess(input) : nullptr;
    return source ? source->GetDataSourceType() : static_cast<ZData::DataSourceType::Enum>(0);
}

// The bundle fills the string in through its second argument. It stays empty when there is no
// bundle or input, which the unit handlers take as a reason to hide the unit.
QString ZDataSelectorGraphicsItem::GetUnitName() const {
    QString unit;
    if (ZData::IDataBundle2D *bundle = Bundle(); bundle && mInput >= 0)
        bundle->GetCurrentUnitForInput(static_cast<unsigned>(mInput), unit);
    return unit;
}

bool ZDataSelectorGraphicsItem::DataTracksRuns() const {
    ZData::IDataBundle2D *bundle = Bundle();
    return bundle && mInput >= 0 && bundle->IsInputARunTrackedMeasurement(static_cast<unsigned>(mInput));
}

// Stores the text in the editor's document, where GetText(), sizeHint() and paint() find it. A
// single-line title is resized to fit at once. A multi-line one keeps its width, and its height
// follows when the document reports a new size to EditorSizeChanged().
void ZDataSelectorGraphicsItem::SetText(const QString &text) {
    mEditor->setPlainText(text);
    if (!mMultiLine)
        AdjustRoomForIcon();
    updateGeometry();
    update();
}

QString ZDataSelectorGraphicsItem::GetText() const {
    return mEditor->toPlainText();
}

// Enabling this mode ends run picking, while disabling it clears no flag but its own. The
// subscriptions are not touched, so on a selector that is already bound the change of mode takes
// full effect only with the next SetDataBundle().
void ZDataSelectorGraphicsItem::SetChannelPickerEnabled(bool enabled) {
    mChannelPicker = enabled;
    if (enabled) {
        mRunPicker = false;
        mUnitsVisible = true;
        mEditor->SetValidatorExpression(QRegExp(MeasurementRenameExpression, Qt::CaseSensitive));
    }
    SetLookAndFeel(mOrientation, mMultiLine);
}

// Run picking excludes both other modes, so enabling it clears the two flags. It also switches to
// the stricter run name pattern.
void ZDataSelectorGraphicsItem::SetDataSetPickerEnabled(bool enabled) {
    mRunPicker = enabled;
    if (enabled) {
        mChannelPicker = false;
        mUnitPicker = false;
        mRunNameVisible = true;
        mRunSymbolVisible = true;
        mEditor->SetValidatorExpression(QRegExp(RunRenameExpression, Qt::CaseSensitive));
    }
    SetLookAndFeel(mOrientation, mMultiLine);
}

// Leaves mChannelPicker alone, so a selector can pick channel and unit together. Only run picking
// is ruled out.
void ZDataSelectorGraphicsItem::SetUnitPickerEnabled(bool enabled) {
    mUnitPicker = enabled;
    if (enabled) {
        mRunPicker = false;
        mUnitsVisible = true;
    }
    SetLookAndFeel(mOrientation, mMultiLine);
}

// The picker setters call this with the selector's own members to apply the current look again, so
// the references may alias mOrientation and mMultiLine.
void ZDataSelectorGraphicsItem::SetLookAndFeel(const Qt::Orientation &orientation, const bool &multiLine) {
    mEditor->SetUndoRedoEnabled(false);
    mOrientation = orientation;
    mMultiLine = multiLine;
    // A vertical title is the horizontal one turned by -90 degrees. Sizes therefore stay in the
    // item's own coordinates, and the width still runs along the text.
    if (orientation == Qt::Vertical) {
        if (rotation() != -90)
            setRotation(-90);
    } else {
        setRotation(0);
    }
    if (multiLine) {
        mTextAlignment = Qt::AlignHCenter;
        // The wrapping is set twice because the text is laid out in two ways. The flags serve
        // paint() and the font metrics in AdjustRoomForIcon(), and the document's text option
        // serves the editor and sizeHint().
        mTextFlags = GetPreferredWrapMode();
        QTextOption option = mEditor->document()->defaultTextOption();
        option.setAlignment(Qt::AlignHCenter);
        option.setWrapMode(QTextOption::WrapAnywhere);
        mEditor->document()->setDefaultTextOption(option);
    } else {
        mTextAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        mTextFlags = Qt::TextSingleLine;
    }
}

// The name is always remembered but shown at once only under convention 5. With a source connected
// it goes through GetNameToDisplay() to gain qualifier and unit, otherwise it is shown bare.
void ZDataSelectorGraphicsItem::SetCustomName(const QString &name) {
    mCustomName = name;
    if (mConvention != 5)
        return;
    ZData::IDataBundle2D *bundle = Bundle();
    if (bundle && mInput >= 0 && bundle->IsInputConnectedToDataSource(static_cast<unsigned>(mInput)))
        SetText(GetNameToDisplay(InputSource(), mUnitsVisible, false));
    else
        SetText(mCustomName);
}

void ZDataSelectorGraphicsItem::SetNamingConvention(ZData::NamingConventionID::Enum convention) {
    if (convention == mConvention)
        return;
    mConvention = convention;
    // Emitted after mConvention has changed but before the text has, so a listener that calls
    // GetText() still reads the old title.
    emit NamingConventionChanged(this, convention);
    if (ZData::IDataSource *source = InputSource())
        SetText(GetNameToDisplay(source, mUnitsVisible, false));
}

void ZDataSelectorGraphicsItem::SetUnitsVisible(bool visible) {
    mUnitsVisible = visible;
    if (ZData::IDataSource *source = InputSource())
        SetText(GetNameToDisplay(source, visible, visible));
}

void ZDataSelectorGraphicsItem::SetMeasurementSymbolVisible(bool visible) {
    mMeasurementSymbolVisible = visible;
    if (ZData::IDataSource *source = InputSource())
        SetText(GetNameToDisplay(source, mUnitsVisible, false));
}

void ZDataSelectorGraphicsItem::SetRunNameVisible(bool visible) {
    mRunNameVisible = visible;
    // The name stays in the document as long as either the name or the symbol is visible. With the
    // symbol alone, paint() leaves the text out and sizeHint() leaves out its width. Only with
    // both off is the text emptied.
    if (mRunNameVisible || mRunSymbolVisible) {
        ZData::IDataBundle2D *bundle = Bundle();
        const bool hasData = bundle && mInput >= 0 && bundle->IsInputConnectedToData(static_cast<unsigned>(mInput));
        SetText(hasData && InputDataInfo() ? InputDataInfo()->GetName() : kDefualtRunPickerString);
    } else {
        SetText(QString());
    }
}

void ZDataSelectorGraphicsItem::SetRunSymbolVisible(bool visible) {
    mRunSymbolVisible = visible;
    // Called with its own unchanged value, because whether the text is kept also depends on the
    // symbol flag set above.
    SetRunNameVisible(mRunNameVisible);
    // SetText() resizes only single-line titles, so a multi-line one needs this call to take the
    // new icon room into account.
    AdjustRoomForIcon();
}

void ZDataSelectorGraphicsItem::SetDisabledPicking(bool disabled) {
    mPickingDisabled = disabled;
    if (mConvention == 5)
        SetText(mCustomName);
}

// Writes an edited name into the field of the source that the current convention shows.
// Conventions without a case of their own change only mCustomName and leave the source as it is.
// The displayed text is not set here; it changes when the source reports the new name to
// OnDataSourceNameChanged().
void ZDataSelectorGraphicsItem::SetNameToDisplay(ZData::IDataSource *source, QString &name) {
    if (!source)
        return;
    switch (mConvention) {
    case ZData::NamingConventionID::GenericName:
        return; // generic names belong to the measurement type
    case ZData::NamingConventionID::ShortName:
        source->SetShortName(name);
        return;
    case ZData::NamingConventionID::LongName:
        source->SetLongName(name);
        return;
    case ZData::NamingConventionID::SymbolName:
        source->SetSymbolName(name);
        return;
    default:
        mCustomName = name;
        return;
    }
}

void ZDataSelectorGraphicsItem::SlotDataMeasurementNameChanged(ZDataSelectorGraphicsItem *, QString &name,
                                                               ZData::NamingConventionID::Enum) {
    if (!mBundle) {
        qWarning() << __FILE__ << __LINE__ << " - Data Channel not set.";
        return;
    }
    // An empty name is refused. Since the argument is a reference, putting the current title back
    // into it also gives the restored text to receivers called after this slot.
    if (name.isEmpty()) {
        name = GetNameToDisplay(InputSource(), mUnitsVisible, false);
        SetText(name);
        return;
    }
    if (mChannelPicker)
        SetNameToDisplay(InputSource(), name);
}

void ZDataSelectorGraphicsItem::SlotDataMeasurementUnitNameChanged(ZDataSelectorGraphicsItem *, QString &unit) {
    if (!mBundle) {
        qWarning() << __FILE__ << __LINE__ << " - Data Channel not set.";
        return;
    }
    if (!mChannelPicker)
        return;
    ZData::IDataSource *source = InputSource();
    if (!source) {
        qWarning() << __FILE__ << __LINE__ << " - Failed to find data source from the data bundle.";
        return;
    }
    // An empty unit means that the title should show the name alone.
    if (unit.isEmpty())
        mUnitsVisible = false;
    source->SetCustomUnit(unit, false);
}

void ZDataSelectorGraphicsItem::SlotDataSetNameChanged(ZDataSelectorGraphicsItem *, QString &name) {
    if (!mBundle) {
        qWarning() << __FILE__ << __LINE__ << " - Data Channel not set.";
        return;
    }
    if (!mRunPicker)
        return;
    ZData::IDataInfo *info = InputDataInfo();
    if (!info) {
        qWarning() << __FILE__ << __LINE__ << " - Failed to find data set from data bundle.";
        return;
    }
    // The text is not set here. A new name comes back through the data set's NameChanged event and
    // OnDataSetNameChanged().
    info->SetName(name);
}

// ---- size and geometry ----

double ZDataSelectorGraphicsItem::GetAdjustedSpace() const {
    // Gives the width kept free for an icon in front of the text. sizeHint(), setGeometry(),
    // GetBoundingRect() and paint() all use it, so a new case added here moves the text and the
    // item's edges together.
    if (mIcon.isNull() || !mBundle)
        return 0;
    ZData::IDataBundle2D *bundle = Bundle();
    const unsigned input = static_cast<unsigned>(std::max(mInput, 0));
    // With a 16 pixel icon a connected run picker reserves 22 when symbol and name are shown, 16
    // for the symbol alone and 0 without the symbol. A vertical run picker reserves nothing.
    if (mRunPicker && bundle && bundle->IsInputConnectedToData(input) && mOrientation != Qt::Vertical) {
        if (!mRunSymbolVisible)
            return 0;
        return mRunNameVisible ? mIconSize.width() + 6 : mIconSize.width();
    }
    // A sensor measurement gets icon room only while it has no sensor. This is why the connect and
    // disconnect events have to resize the item.
    if (GetMeasurementType(input) == SensorMeasurementType && mChannelPicker && bundle) {
        ZData::ISensorMeasurement *sensor = bundle->GetSensorMeasurementAccess(input);
        if (sensor && !sensor->GetSensor())
            return mIconSize.width() + 6;
    }
    return 0;
}

QSizeF ZDataSelectorGraphicsItem::sizeHint(Qt::SizeHint which, const QSizeF &) const {
    QTextDocument *document = mEditor ? mEditor->document() : nullptr;
    const double s = GetAdjustedSpace();
    if (mMultiLine) {
        if (!document)
            return QSizeF(-1, -1);
        // A multi-line title accepts any size between these two limits, so the layout decides its
        // width and the text wraps to fit.
        if (which == Qt::MinimumSize)
            return QSizeF(0, 0);
        if (which == Qt::MaximumSize)
            return QSizeF(16777215, 16777215);
        const double m = document->documentMargin();
        double widest = 0, height = 0;
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            QTextLayout *layout = block.layout();
            for (int i = 0; layout && i < layout->lineCount(); ++i) {
                widest = std::max(widest, layout->lineAt(i).naturalTextWidth());
                height += layout->lineAt(i).height();
            }
        }
        return QSizeF(s + widest + 2 * m, height + 2 * m);
    }
    // From here on the kind of hint is not looked at. A single-line title gives the same size as
    // minimum, preferred and maximum, so a layout has no room to stretch or squeeze it.
    if (!document)
        return QSizeF(-1, -1);
    const double m = document->documentMargin();
    // One line, laid out now: a width left from the previous text would wrap a longer one, and the
    // first line alone would cut the title to about the previous one's size.
    document->setTextWidth(-1);
    // Called for its side effect: asking for the size makes the document finish its layout, so
    // that there is a line to measure below.
    document->size();
    QTextBlock block = document->begin();
    QTextLayout *layout = block.isValid() ? block.layout() : nullptr;
    const QTextLine line = layout ? layout->lineForTextPosition(0) : QTextLine();
    const double width = line.isValid() ? line.naturalTextWidth() : 0;
    // With no line to measure, the height of the font stands in, so the title keeps a usable
    // height.
    const double height = line.isValid() ? line.height() : QFontMetricsF(font()).height();
    ZData::IDataBundle2D *bundle = Bundle();
    const double indicator = mMenuIndicator ? MenuIndicatorRoom : 0;
    // A connected run picker with a hidden name still has the name in its document, so the text
    // width is left out here on purpose.
    if (mRunPicker && !mRunNameVisible && bundle && mInput >= 0 &&
        bundle->IsInputConnectedToData(static_cast<unsigned>(mInput)))
        return QSizeF(s + 2 * m + indicator, height + 2 * m);
    // A text 50 wide and 13 high with a margin of 4, 22 of icon room and no menu indicator gives
    // 80 by 21.
    return QSizeF(s + width + 2 * m + indicator, height + 2 * m);
}

void ZDataSelectorGraphicsItem::SetMenuIndicatorVisible(bool visible) {
    if (mMenuIndicator == visible)
        return;
    mMenuIndicator = visible;
    // Only single-line titles reserve room for the indicator, so a multi-line one needs no new
    // size.
    if (!mMultiLine)
        AdjustRoomForIcon();
    update();
}

QRectF ZDataSelectorGraphicsItem::GetMenuIndicatorRect() const {
    if (!mMenuIndicator || mMultiLine)
        return QRectF();
    // A box 6 by 4 near the right edge, inside the room that sizeHint() added, and centred
    // vertically. At a height of 21 it reaches from 8.5 to 12.5.
    return QRectF(size().width() - MenuIndicatorRoom + 1, size().height() / 2 - 2, 6, 4);
}

// Keeps the editor aligned with the item. It is moved past the icon room and the parent layout's
// margins, and the document wraps at the remaining width, or not at all when the width is -1. Qt's
// resize() also ends up here, so this runs for sizes the selector sets itself.
void ZDataSelectorGraphicsItem::setGeometry(const QRectF &rect) {
    QGraphicsWidget::setGeometry(rect);
    const double s = GetAdjustedSpace();
    qreal left = 0, top = 0;
    if (QGraphicsLayoutItem *layout = parentLayoutItem())
        layout->getContentsMargins(&left, &top, nullptr, nullptr);
    mEditor->setPos(left + s, top);
    mEditor->setTextWidth(mMultiLine ? rect.width() - s : -1);
    if (!mMultiLine)
        mEditor->document()->setPageSize(QSizeF(-1, -1));
}

void ZDataSelectorGraphicsItem::AdjustRoomForIcon() {
    if (!mEditor)
        return;
    // Asks sizeHint() directly and not Qt's cached hints, which may still describe the previous
    // text.
    const QSizeF preferred = sizeHint(Qt::PreferredSize);
    double height = preferred.height();
    if (mMultiLine || (mOrientation != Qt::Horizontal && mOrientation != Qt::Vertical)) {
        // The 8 stands for the 4 pixels that paint() leaves free on each side, and it is added
        // back to the height below. An item 100 wide without an icon wraps its text at 92. The
        // lower bound of 1 keeps the rectangle valid when the item is narrower than its margins.
        const double width = size().width() - 8 - GetAdjustedSpace();
        height = QFontMetricsF(font()).boundingRect(QRectF(0, 0, std::max(1.0, width), 1e6), mTextFlags, GetText()).height() + 8;
    }
    // Has to come before resize(). Qt holds a new size between the cached minimum and maximum
    // hints, and for a single line these equal the size of the text, so with stale hints the item
    // would keep the size of the previous text.
    updateGeometry();
    resize(preferred.width(), height);
    update();
}

void ZDataSelectorGraphicsItem::resizeEvent(QGraphicsSceneResizeEvent *event) {
    QGraphicsWidget::resizeEvent(event);
    emit SizeChanged(this, event->newSize());
}

bool ZDataSelectorGraphicsItem::event(QEvent *event) {
    if (event->type() == QEvent::FontChange && mEditor) {
        // The editor gets the font before anything is measured, because the size comes from its
        // document. A single-line title is then resized at once, while a multi-line one just asks
        // its layout to read the hints again.
        mEditor->setFont(font());
        if (mMultiLine)
            updateGeometry();
        else
            AdjustRoomForIcon();
    }
    return QGraphicsWidget::event(event);
}

void ZDataSelectorGraphicsItem::EditorSizeChanged(const QSizeF &newSize) {
    // While the user is typing inside a layout, the layout decides on the size and is only told to
    // ask again. Resizing here would compete with it.
    if (mEditing && parentLayoutItem()) {
        updateGeometry();
        return;
    }
    // Just the height follows the document. resize() leads back to setGeometry() with an unchanged
    // width, so the text wraps as before, the document's size stays the same and the exchange
    // ends.
    if (mMultiLine)
        resize(size().width(), newSize.height());
    // Carries the size of the document, whereas resizeEvent() reports that of the item. A single
    // change may therefore reach listeners twice with different values.
    emit SizeChanged(this, newSize);
}

// The area that counts as the title for clipping, hit testing and the highlight. For a single line
// it is the whole item, for a multi-line title the strip around its centred text.
QRectF ZDataSelectorGraphicsItem::GetBoundingRect() const {
    const double W = size().width(), H = size().height();
    if (!mMultiLine)
        return QRectF(0, 0, W, H);
    QTextDocument *document = mEditor ? mEditor->document() : nullptr;
    if (!document)
        return QRectF();
    double widest = 0;
    ZData::IDataBundle2D *bundle = Bundle();
    // With the run name hidden the loop is skipped and the strip shrinks to the margins and the
    // icon room.
    const bool hideRun = mRunPicker && !mRunNameVisible;
    for (QTextBlock block = document->begin(); block.isValid() && !hideRun; block = block.next())
        for (int i = 0; block.layout() && i < block.layout()->lineCount(); ++i)
            widest = std::max(widest, block.layout()->lineAt(i).naturalTextWidth());
    (void)bundle;
    const double m = document->documentMargin(), s = GetAdjustedSpace();
    // Centres text, margins and icon room as one block. An item 200 wide with text 60 wide, a
    // margin of 4 and no icon gives a left edge of 66 and a width of 68.
    const double left = W / 2 - widest / 2 - m - s / 2;
    return QRectF(left, 0, widest + 2 * m + s, H);
}

// Qt uses this for hit testing too, so the empty space beside a centred multi-line title does not
// react to the mouse.
QPainterPath ZDataSelectorGraphicsItem::shape() const {
    QPainterPath path;
    path.addRect(GetBoundingRect());
    return path;
}

const QColor ZDataSelectorGraphicsItem::InertTextColor(0x8C, 0x8C, 0x8C);

void ZDataSelectorGraphicsItem::hoverEnterEvent(QGraphicsSceneHoverEvent *event) {
    if (mPickingDisabled) {
        event->ignore();
        return;
    }
    QGraphicsWidget::hoverEnterEvent(event);
    mHovered = true;
    // Entering marks the title as a whole, with no part singled out. During editing the marked
    // part is left as it is.
    if (!mEditing)
        mHotPart = NoPart;
    update();
}

void ZDataSelectorGraphicsItem::hoverLeaveEvent(QGraphicsSceneHoverEvent *event) {
    if (mPickingDisabled) {
        event->ignore();
        return;
    }
    QGraphicsWidget::hoverLeaveEvent(event);
    mHovered = false;
    // An open menu or a running edit keeps the marked part, although the pointer has left, so that
    // the highlight does not jump while the user is still working with it.
    if (mMenuOpen || mEditing)
        return;
    mHotPart = NoPart;
    update();
}

void ZDataSelectorGraphicsItem::paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) {
    ZData::IDataBundle2D *bundle = Bundle();
    const unsigned input = static_cast<unsigned>(std::max(mInput, 0));
    const bool connected = bundle && mInput >= 0 && bundle->IsInputConnectedToData(input);
    const bool hasSource = bundle && mInput >= 0 && bundle->IsInputConnectedToDataSource(input);
    painter->save();
    painter->setClipRect(GetBoundingRect().adjusted(-1, -1, 1, 1));
    const bool inert = !mEditing && IsInert();
    const QColor ink = inert ? InertTextColor : mTextColor;
    // Apart from a forced highlight, an item that is being edited, inert or closed to picking is
    // never highlighted. Otherwise it is while hovered or while its menu is open. A measurement
    // selector with nothing connected is highlighted even without the pointer, a run picker in
    // that state is not.
    const bool highlight = mForceHighlight || (!mEditing && !inert && !mPickingDisabled && (mHovered || mMenuOpen)) ||
                           (!mEditing && !inert && !mPickingDisabled && !hasSource && !mRunPicker && !connected);
    if (highlight) {
        // The inset of half a pixel puts a thin outline on pixel centres and keeps it inside the
        // area. The highlight narrows to the unit only when that part is marked.
        const QRectF hot = (mHotPart == UnitPart ? GetUnitRect() : GetBoundingRect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter->setRenderHint(QPainter::Antialiasing, true);
        if (IGUIAppearance *appearance = IGUIAppearance::Instance()) {
            const QLinearGradient stops =
                mHotPart != NoPart ? appearance->GetSelectorGradient() : appearance->GetSelectorSecondGradient();
            // Only the colour stops are taken from the appearance. The gradient itself is spanned
            // anew from top to bottom of the highlighted area, whatever its size.
            QLinearGradient fill(hot.topLeft(), hot.bottomLeft());
            fill.setStops(stops.stops());
            painter->setPen(appearance->GetSelectorPen());
            painter->setBrush(fill);
        } else {
            // Without an appearance the outline only: a gradient without stops would fill black to white.
            painter->setPen(QPen(Qt::black));
            painter->setBrush(Qt::NoBrush);
        }
        painter->drawRoundedRect(hot, 5, 5);
        painter->setRenderHint(QPainter::Antialiasing, false);
    }
    // A selector whose picking is off is a plain title, which still names what it shows.
    if (!mEditing &&
        (mRunNameVisible || mChannelPicker || mUnitPicker || mPickingDisabled || (mRunPicker && !connected))) {
        // This block is left out during editing, so the text is not drawn a second time beneath
        // the editor's own.
        const double s = GetAdjustedSpace();
        QRectF textRect;
        if (mMultiLine) {
            // The icon room is split between both sides so that the text stays centred. The width
            // left over is the one AdjustRoomForIcon() measures with.
            textRect = rect().adjusted(4 + s / 2, 4, -4 - s / 2, -4);
        } else {
            // The editor's position already includes the icon room added by setGeometry(), so here
            // the room is only taken off the width.
            const QRectF editor(mEditor->pos(), QSizeF(size().width() - GetAdjustedSpace(), size().height()));
            textRect = editor.adjusted(4, 0, -4, 0);
        }
        QString text = GetText();
        if (mElideText && !mMultiLine)
            text = QFontMetricsF(font()).elidedText(text, Qt::ElideMiddle, size().width());
        painter->setFont(font());
        painter->setPen(ink);
        painter->drawText(textRect, static_cast<int>(mTextAlignment) | mTextFlags | Qt::TextIncludeTrailingSpaces,
                          text);
    }
    const QRectF indicator = GetMenuIndicatorRect();
    if (!indicator.isEmpty() && !mEditing) {
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(Qt::NoPen);
        painter->setBrush(ink);
        // A triangle pointing down, in the same colour as the text, so it turns grey together with
        // an inert title.
        painter->drawPolygon(QPolygonF({indicator.topLeft(), indicator.topRight(),
                                        QPointF(indicator.center().x(), indicator.bottom())}));
        painter->setRenderHint(QPainter::Antialiasing, false);
    }
    const QRectF iconRect(4, (size().height() - mIconSize.height()) / 2, mIconSize.width(), mIconSize.height());
    ZData::IDataInfo *info = InputDataInfo();
    if (mRunPicker && mRunSymbolVisible && info && info->GetDataSetSymbol()) {
        ZDataSymbolRenderer symbol(*info->GetDataSetSymbol());
        symbol.GetSvgRenderer()->render(painter, iconRect);
    } else if (!mIcon.isNull() && mChannelPicker && GetAdjustedSpace() > 0) {
        // Reached only when GetAdjustedSpace() has reserved room, otherwise the icon would be
        // painted over the start of the text.
        painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
        mIcon.paint(painter, iconRect.toRect());
    }
    painter->restore();
}

// ---- events ----

void ZDataSelectorGraphicsItem::SubscribeToSource(ZData::IDataSource *source) {
    // Each delegate added here has to have its counterpart in UnsubscribeFromSource(), built from
    // the same object and method, since removal passes a newly made delegate and not a stored
    // handle.
    if (!source)
        return;
    source->NameChangedEvent.AddDelegate(NameDelegate(this, &Self::OnDataSourceNameChanged));
    source->DefaultUnitChangedEvent.AddDelegate(UnitNameDelegate(this, &Self::OnDataUnitNameChanged));
    source->QualifierNameChangedEvent.AddDelegate(QualifierDelegate(this, &Self::OnDataSourceQualifierNameChanged));
    if (source->GetDataSourceType() == SensorMeasurementType) {
        if (auto *sensor = dynamic_cast<ZData::ISensorMeasurement *>(source)) {
            sensor->MeasurementConnectedEvent.AddDelegate(SensorDelegate(this, &Self::OnMeasurementConnected));
            sensor->MeasurementDisconnectedEvent.AddDelegate(SensorDelegate(this, &Self::OnMeasurementDisconnected));
        }
    }
    // Only one source is remembered, so the previous one has to be unsubscribed before this is
    // called. Otherwise DisconnectEvents() could no longer reach it.
    mSubscribedSource = source;
}

void ZDataSelectorGraphicsItem::UnsubscribeFromSource(ZData::IDataSource *source) {
    if (!source)
        return;
    source->NameChangedEvent.RemoveDelegate(NameDelegate(this, &Self::OnDataSourceNameChanged));
    source->DefaultUnitChangedEvent.RemoveDelegate(UnitNameDelegate(this, &Self::OnDataUnitNameChanged));
    source->QualifierNameChangedEvent.RemoveDelegate(
        QualifierDelegate(this, &Self::OnDataSourceQualifierNameChanged));
    if (auto *sensor = dynamic_cast<ZData::ISensorMeasurement *>(source)) {
        sensor->MeasurementConnectedEvent.RemoveDelegate(SensorDelegate(this, &Self::OnMeasurementConnected));
        sensor->MeasurementDisconnectedEvent.RemoveDelegate(SensorDelegate(this, &Self::OnMeasurementDisconnected));
    }
    // Callers may pass the old source named by an event, so the remembered pointer is cleared only
    // if it is the one just released.
    if (mSubscribedSource == source)
        mSubscribedSource = nullptr;
}

void ZDataSelectorGraphicsItem::SubscribeToDataInfo(ZData::IDataInfo *info) {
    if (!info)
        return;
    info->NameChanged.AddDelegate(SetNameDelegate(this, &Self::OnDataSetNameChanged));
    info->SymbolChanged.AddDelegate(SymbolDelegate(this, &Self::OnDataSetSymbolChanged));
    // As with the source, a single data set is remembered, and the old one has to be released
    // first.
    mSubscribedInfo = info;
}

void ZDataSelectorGraphicsItem::UnsubscribeFromDataInfo(ZData::IDataInfo *info) {
    if (!info)
        return;
    info->NameChanged.RemoveDelegate(SetNameDelegate(this, &Self::OnDataSetNameChanged));
    info->SymbolChanged.RemoveDelegate(SymbolDelegate(this, &Self::OnDataSetSymbolChanged));
    if (mSubscribedInfo == info)
        mSubscribedInfo = nullptr;
}

// Subscribes according to the picker flags as they are at this moment. The bundle's events are
// taken in every mode, its unit event only for a channel picker.
void ZDataSelectorGraphicsItem::ConnectEvents() {
    if (!mBundle)
        return;
    mBundle->InputDataSetChanged.AddDelegate(DataSetChangedDelegate(this, &Self::OnDataSetChanged));
    mBundle->InputDataSourceChanged.AddDelegate(DataSourceChangedDelegate(this, &Self::OnDataSourceChanged));
    // A first connection is a change from no source.
    mBundle->InputConnectedToDataSource.AddDelegate(DataSourceChangedDelegate(this, &Self::OnDataSourceChanged));
    mBundle->InputDataSourceReplaced.AddDelegate(DataSourceReplacedDelegate(this, &Self::OnDataSourceReplaced));
    mBundle->BundleDeleted.AddDelegate(BundleDeletedDelegate(this, &Self::OnDataBundleDeleted));
    if (ZData::IRepository *repository = ZData::Repository())
        repository->DataSourceReplacedEvent.AddDelegate(
            RepositoryReplacedDelegate(this, &Self::OnRepositoryDataSourceReplaced));
    if (mChannelPicker) {
        // Records that the unit event was subscribed, so that DisconnectEvents() does not have to
        // rely on mChannelPicker.
        mUnitSubscribed = true;
        mBundle->DefaultUnitChanged.AddDelegate(UnitChangedDelegate(this, &Self::OnDataUnitChanged));
    }
    ZData::IDataBundle2D *bundle = Bundle();
    const bool sourceConnected =
        bundle && mInput >= 0 && bundle->IsInputConnectedToDataSource(static_cast<unsigned>(mInput));
    // A channel picker follows its source and a run picker its data set, never both. If nothing is
    // connected yet, the handlers subscribe once the bundle reports a source or a data set.
    if (mChannelPicker && sourceConnected)
        SubscribeToSource(InputSource());
    else if (mRunPicker && sourceConnected)
        SubscribeToDataInfo(InputDataInfo());
}

void ZDataSelectorGraphicsItem::DisconnectEvents() {
    // Undone on the objects the subscriptions were made on, which the input may have left since.
    UnsubscribeFromSource(mSubscribedSource);
    UnsubscribeFromDataInfo(mSubscribedInfo);
    // The source and the data set have been released above by then, so those subscriptions end
    // even when there is no bundle any more.
    if (!mBundle)
        return;
    mBundle->InputDataSetChanged.RemoveDelegate(DataSetChangedDelegate(this, &Self::OnDataSetChanged));
    mBundle->InputDataSourceChanged.RemoveDelegate(DataSourceChangedDelegate(this, &Self::OnDataSourceChanged));
    mBundle->InputConnectedToDataSource.RemoveDelegate(DataSourceChangedDelegate(this, &Self::OnDataSourceChanged));
    mBundle->InputDataSourceReplaced.RemoveDelegate(DataSourceReplacedDelegate(this, &Self::OnDataSourceReplaced));
    mBundle->BundleDeleted.RemoveDelegate(BundleDeletedDelegate(this, &Self::OnDataBundleDeleted));
    // Removed by what was made: the picker flags may have changed since.
    if (std::exchange(mUnitSubscribed, false))
        mBundle->DefaultUnitChanged.RemoveDelegate(UnitChangedDelegate(this, &Self::OnDataUnitChanged));
    if (ZData::IRepository *repository = ZData::Repository())
        repository->DataSourceReplacedEvent.RemoveDelegate(
            RepositoryReplacedDelegate(this, &Self::OnRepositoryDataSourceReplaced));
}

// The bundle has to be still usable when it raises this event, because the delegates are removed
// from it before the pointer is cleared. An input of -1 then makes the later input checks fail.
// The last title stays visible.
void ZDataSelectorGraphicsItem::OnDataBundleDeleted(ZData::IDataBundle &, ZData::ZDataBundleDeletedEventArgs &) {
    DisconnectEvents();
    mBundle = nullptr;
    mInput = -1;
}

void ZDataSelectorGraphicsItem::OnDataSetChanged(ZData::IDataBundle &, ZData::ZInputDataSetChangedEventArgs &args) {
    // The bundle reports changes for all its inputs through the same event, and those of other
    // inputs are not this selector's concern.
    if (static_cast<int>(args.GetInputIndex()) != mInput)
        return;
    // Moves the subscription from the old data set to the new one. The remembered data set takes
    // precedence over the one named by the event. While a source is subscribed no data set is
    // added, which keeps to the rule of following one or the other.
    if (mSubscribedInfo || mRunPicker) {
        UnsubscribeFromDataInfo(mSubscribedInfo ? mSubscribedInfo : args.GetOldDataInfo());
        if (!mSubscribedSource)
            SubscribeToDataInfo(args.GetNewDataInfo());
    }
    if (!mRunPicker)
        return;
    // Under convention 5 a run picker keeps its custom title whichever run is connected.
    if (mConvention == 5)
        SetText(mCustomName);
    else
        SetText(args.GetNewDataInfo() ? args.GetNewDataInfo()->GetName() : kDefualtRunPickerString);
}

// Serves both a change of source and a first connection, and OnDataSourceReplaced() calls it for a
// replacement. The old source is released before the mode and the new source are checked, so
// losing a source ends its subscriptions even though the text then stays as it was.
void ZDataSelectorGraphicsItem::OnDataSourceChanged(ZData::IDataBundle &,
                                                    ZData::ZInputDataSourceChangedEventArgs &args) {
    if (static_cast<int>(args.GetInputIndex()) != mInput)
        return;
    UnsubscribeFromSource(mSubscribedSource ? mSubscribedSource : args.GetOldDataSource());
    ZData::IDataSource *source = args.GetNewDataSource();
    if (!mChannelPicker || !source)
        return;
    SubscribeToSource(source);
    // The new source's own display settings are adopted unless the title is custom or units are
    // hidden for this selector. They are set before the final SetText(), which builds the title
    // from them. mKeepNamingConvention holds back the convention alone.
    if (mConvention != 5 && !mHideUnits) {
        if (!mKeepNamingConvention)
            SetNamingConvention(static_cast<ZData::NamingConventionID::Enum>(source->GetNamingConvention()));
        mUnitsVisible = source->GetShowUnits();
        mMeasurementSymbolVisible = source->GetShowMeasurementSymbol();
        mQualifierVisible = source->GetShowDataSourceNameQualifier() && mQualifierAllowed;
    }
    SetText(GetNameToDisplay(source, mUnitsVisible, false));
}

void ZDataSelectorGraphicsItem::OnDataSetNameChanged(ZData::IDataInfo &, ZData::ZDataSetNameChangedEventArgs &args) {
    if (mRunNameVisible)
        SetText(args.GetName());
}

void ZDataSelectorGraphicsItem::OnDataSourceNameChanged(ZData::IDataSource &source,
                                                        ZData::ZNameChangedEventArgs &args) {
    // Only a change to the kind of name on display matters. A new long name leaves a selector that
    // shows short names untouched. The comparison relies on both enumerations using the same
    // numbers.
    if (static_cast<int>(args.GetWhichName()) != static_cast<int>(mConvention))
        return;
    SetText(GetNameToDisplay(&source, mUnitsVisible, false));
}

void ZDataSelectorGraphicsItem::OnDataSourceQualifierNameChanged(ZData::IDataSource &source) {
    mQualifierVisible = source.GetShowDataSourceNameQualifier() && mQualifierAllowed;
    SetText(GetNameToDisplay(&source, mUnitsVisible, false));
}

void ZDataSelectorGraphicsItem::OnDataUnitChanged(ZData::IDataBundle &, ZData::ZInputUnitChangedEventArgs &args) {
    if (static_cast<int>(args.GetInputIndex()) != mInput)
        return;
    ZData::IDataSource *source = InputSource();
    if (!source)
        return;
    const int unit = args.GetNewUnit();
    // The unit is shown only if all of these hold. A new unit of -1 or 0, a unit without a name,
    // or a source that does not want units shown is each enough to hide it.
    mUnitsVisible = unit != -1 && unit != 0 && source->GetDataSourceType() != UnitlessSourceType &&
                    !GetUnitName().isEmpty() && source->GetShowUnits() && !mHideUnits;
    SetText(GetNameToDisplay(source, mUnitsVisible, false));
}

void ZDataSelectorGraphicsItem::OnDataUnitNameChanged(ZData::IDataSource &source, ZData::ZUnitChangedEventArgs &args) {
    const int unit = args.GetNewUnit();
    mUnitsVisible = unit != -1 && unit != 0 && !GetUnitName().isEmpty();
    SetText(GetNameToDisplay(&source, mUnitsVisible, false));
}

// The text stays the same, but the icon room depends on whether the measurement has a sensor, so
// the item has to be measured again.
void ZDataSelectorGraphicsItem::OnMeasurementDisconnected(ZData::ISensorMeasurement &,
                                                          ZData::ZSensorMeasurementEventArgs &) {
    AdjustRoomForIcon();
}

void ZDataSelectorGraphicsItem::OnMeasurementConnected(ZData::ISensorMeasurement &,
                                                       ZData::ZSensorMeasurementEventArgs &) {
    AdjustRoomForIcon();
}

void ZDataSelectorGraphicsItem::OnDataSetSymbolChanged(ZData::IDataInfo &, ZData::ZDataSymbolChangedEventArgs &) {
    // Repainting is enough, because the room for the symbol comes from mIconSize and not from the
    // symbol itself.
    update();
}

void ZDataSelectorGraphicsItem::OnDataSourceReplaced(ZData::IDataBundle &bundle,
                                                     ZData::ZInputDataSourceReplacedEventArgs &args) {
    ZData::IRepository *repository = ZData::Repository();
    // The event carries only IDs, so both sources are looked up again. Without a repository, or
    // for an ID it no longer knows, the pointer may be null and the code below has to cope with
    // that.
    ZData::IDataSource *replacing = repository ? repository->GetDataSource(args.GetNewDataSourceID()) : nullptr;
    ZData::IDataSource *replaced = repository ? repository->GetDataSource(args.GetOldDataSourceID()) : nullptr;
    if (static_cast<int>(args.GetInputIndex()) != mInput)
        return;
    // A selector that follows replacements only announces the new source and leaves its own text
    // and subscriptions to whoever handles the signal. If the old source cannot be found, an empty
    // token stands for it.
    if (mFollowReplacements && replacing) {
        if (mInput != -1) {
            ZDataToken replacingToken = replacing->GetDataToken();
            ZDataToken replacedToken = replaced ? replaced->GetDataToken() : ZDataToken();
            emit ReplaceMeasurement(this, replacingToken, replacedToken, false);
        }
        return;
    }
    // In the other case the replacement is treated as an ordinary change of source. A null old
    // source does no harm to the unsubscribing, as the remembered one is preferred there.
    ZData::ZInputDataSourceChangedEventArgs change(args.GetInputIndex(), replacing, replaced);
    OnDataSourceChanged(bundle, change);
}

void ZDataSelectorGraphicsItem::OnRepositoryDataSourceReplaced(ZData::IRepository &repository,
                                                               ZData::ZDataSourceReplacedEventArgs &args) {
    if (!mFollowReplacements)
        return;
    ZData::IDataSource *replacing = repository.GetDataSource(args.GetNewID());
    if (replacing && mInput != -1) {
        ZData::IDataSource *replaced = repository.GetDataSource(args.GetOldID());
        ZDataToken replacingToken = replacing->GetDataToken();
        ZDataToken replacedToken = replaced ? replaced->GetDataToken() : ZDataToken();
        ZData::IDataSource *current = InputSource();
        // The repository reports replacements of sources this input may not use at all. The signal
        // is sent only if the unit of the current source can be converted to that of the new one.
        if (current && ZUnitManager::UnitsAreConvertable(current->GetDefaultUnit(), replacing->GetDefaultUnit()))
            emit ReplaceAddedMeasurement(this, replacingToken, replacedToken, args.GetFlag());
    }
    // The check marks are carried over even if no signal was sent. Menu actions are matched by the
    // source ID kept as text in their data.
    const QString oldID = args.GetOldID().ToString();
    const QString newID = args.GetNewID().ToString();
    for (QAction *action : mMenu->actions()) {
        const QString data = action->data().toString();
        // Signals are blocked so that moving the check mark is not taken for a choice by the user.
        // The previous state is put back afterwards, so an action that was already blocked stays
        // blocked.
        const bool blocked = action->blockSignals(true);
        if (data == oldID)
            action->setChecked(false);
        else if (data == newID)
            action->setChecked(true);
        action->blockSignals(blocked);
    }
}
