/*
 * Stores the display settings of a renderer, tells derived classes about changes through hooks,
 * works out the drawing colour and moves the settings to and from one XML element. A setter that
 * has a hook writes its field first, so the hook can already read the new value. Restoring writes
 * many fields directly after checking them, calls part of the hooks on the way and ends with
 * OnActiveChanged, when the whole set is in place. Saving and restoring share the attribute names
 * below, so the two have to change together.
 */
#include "gui/renderers/ZDataRenderBasicProperties.h"

#include "gui/graph/DomGuiUtils.h"

#include "base/xml/DomUtils.h"

#include <QDomDocument>
#include <QDomElement>

#include <algorithm>
#include <cmath>

// Tag that SaveAttributes creates and RestoreAttributes looks up. With a different text, saved
// elements would no longer be found and restoring would leave the current settings untouched.
const QString ZDataRenderBasicProperties::ElementName = QStringLiteral("ZTwoDimensionDataRenderBasicProperties");

namespace {

// These names are part of the saved format. A renamed one reads as missing, which gives 0, false
// or the current value, depending on how RestoreAttributes treats that property.
const QString UsageNameText = QStringLiteral("ZTDDRBPUsageName");
const QString BaseColorText = QStringLiteral("ZTDDRBPBaseColor");
const QString LineStyleText = QStringLiteral("ZTDDRBPLineStyle");
const QString ShowRendererText = QStringLiteral("ZTDDRBPShowRenderer");
const QString LockRendererText = QStringLiteral("ZTDDRBPLockRenderer");
const QString ShowCurveFitsText = QStringLiteral("ZTDDRBPShowCurveFits");
const QString ActiveText = QStringLiteral("ZTDDRBPActive");
const QString ColorChoiceStrategyText = QStringLiteral("ZTDDRBPColorChoiceStrategy");
const QString ShowConnectingLinesText = QStringLiteral("ZTDDRBPShowConnectingLines");
const QString ConnectingLineStyleText = QStringLiteral("ZTDDRBPConnectingLineStyle");
const QString LineThicknessSettingText = QStringLiteral("ZTDDRBPLineThicknessSetting");
const QString UseSolidLineText = QStringLiteral("ZTDDRBPUseSolidLine");
const QString ShowDataPointsText = QStringLiteral("ZTDDRBPShowDataPoints");
const QString DataPointSizeText = QStringLiteral("ZTDDRBPDataPointSize");
const QString ShowDataSymbolText = QStringLiteral("ZTDDRBPShowDataSymbol");
const QString DataSymbolSizeText = QStringLiteral("ZTDDRBPDataSymbolSize");
const QString ApplyMasterOpacityText = QStringLiteral("ZTDDRBPApplyMasterOpacity");
const QString MasterOpacityText = QStringLiteral("ZTDDRBPMasterOpacity");
const QString AntialiasedDrawingText = QStringLiteral("ZTDDRBPAntialiasedDrawing");
const QString ShowSelectedStatisticsText = QStringLiteral("ZTDDRBPShowSelectedStatistics");
const QString ShowMinimumStatisticText = QStringLiteral("ZTDDRBPShowMinimumStatistic");
const QString ShowMaximumStatisticText = QStringLiteral("ZTDDRBPShowMaximumStatistic");
const QString ShowMeanStatisticText = QStringLiteral("ZTDDRBPShowMeanStatistic");
const QString ShowStandardDeviationStatisticText = QStringLiteral("ZTDDRBPShowStandardDeviationStatistic");
const QString ShowStandardDeviationStatisticGradientText =
    QStringLiteral("ZTDDRBPShowStandardDeviationStatisticGradient");
const QString ShowModeStatisticText = QStringLiteral("ZTDDRBPShowModeStatistic");
const QString ShowMedianStatisticText = QStringLiteral("ZTDDRBPShowMedianStatistic");
const QString StatisticsOpacityText = QStringLiteral("ZTDDRBPStatisticsOpacity");
const QString ShowNonTimeIndependentStatisticText = QStringLiteral("ZTDDRBPShowNonTimeIndependentStatistic");
// The smoothing span is saved under this point count name, so a search for the member's name does
// not lead here.
const QString SmoothingPointCountText = QStringLiteral("ZTDDRBPSmoothingPointCount");
const QString IndependentOffsetText = QStringLiteral("ZTDDRBPIndependentOffset");
const QString DependentOffsetText = QStringLiteral("ZTDDRBPDependentOffset");
const QString ShowUncertaintyText = QStringLiteral("ZTDDRBPShowUncertainty");
const QString ShowIndependentUncertaintyText = QStringLiteral("ZTDDRBPShowIndependentUncertainty");
const QString ShowDependentUncertaintyText = QStringLiteral("ZTDDRBPShowDependentUncertainty");
const QString ShowAreaUnderCurveText = QStringLiteral("ZTDDRBPShowAreaUnderCurve");
const QString DataPointAppearanceText = QStringLiteral("ZTDDRBPDataPointAppearance");
const QString ShowHeadOfDataWhenRecordingText = QStringLiteral("ZTDDRBPShowHeadOfDataWhenRecording");
const QString UseBlackForConnectingLineText = QStringLiteral("ZTDDRBPUseBlackForConnectingLine");
const QString FillDescenderOrRectangleText = QStringLiteral("ZTDDRBPFillDescenderOrRectangle");

// An alpha from an opacity in alpha units; QColor refuses anything outside 0..255.
int Alpha(double opacity) {
    // The negated test also catches NaN, for which every comparison is false; converting NaN to
    // int would be undefined behaviour.
    if (!(opacity >= 0.0))
        return 0;
    // Tested before the cast, so huge values and infinity never reach the int conversion.
    if (opacity >= 255.0)
        return 255;
    // The cast drops the fraction: 12.5 becomes 12 and 254.9 becomes 254.
    return static_cast<int>(opacity);
}

// Decimal text; missing or malformed reads as 0.
int ReadInt(const QDomElement &element, const QString &name) {
    // toInt converts the whole text or nothing, so "2.5" and "12px" give 0 as well. Callers for
    // whom absent differs from 0 have to look at the attribute first.
    return element.attribute(name).toInt();
}

// Any nonzero integer is true. The word "true" is not a number and reads as false, so this belongs
// with the 1 and 0 of WriteFlag.
bool ReadFlag(const QDomElement &element, const QString &name) {
    return ReadInt(element, name) != 0;
}

double ReadDouble(const QDomElement &element, const QString &name) {
    return element.attribute(name).toDouble();
}

// Writes a digit because ReadFlag parses the text as an integer.
void WriteFlag(QDomElement &element, const QString &name, bool value) {
    element.setAttribute(name, value ? 1 : 0);
}

} // namespace

// The character in the token is never read. Only its lifetime counts: mLifeToken is the owner, and
// GetLifeToken hands out weak pointers to it.
ZDataRenderBasicProperties::ZDataRenderBasicProperties()
    : mLifeToken(std::make_shared<const char>('\0')) {}

// Releasing mLifeToken here lets the weak pointers from GetLifeToken expire. The destructors of
// derived classes have already run by then.
ZDataRenderBasicProperties::~ZDataRenderBasicProperties() = default;

// Reads no member, so the answer depends on the argument alone. The switch has no default label,
// which lets a compiler that checks enum switches report an enumerator added without a case.
QString ZDataRenderBasicProperties::GetUndoRedoName(AvailableProperties property) {
    switch (property) {
    case ShowRenderer: return QStringLiteral("ZTDDR_ShowRenderer");
    case BaseColor: return QStringLiteral("ZTDDR_BaseColor");
    case LineStyle: return QStringLiteral("ZTDDR_LineStyle");
    case Active: return QStringLiteral("ZTDDR_Active");
    case ColorChoiceStrategy: return QStringLiteral("ZTDDR_ColorChoiceStrategy");
    case ShowConnectingLines: return QStringLiteral("ZTDDR_ShowConnectingLines");
    case ConnectingLineStyle: return QStringLiteral("ZTDDR_ConnectingLineStyle");
    case LineThicknessSetting: return QStringLiteral("ZTDDR_LineThicknessSetting");
    case UseSolidLine: return QStringLiteral("ZTDDR_UseSolidLine");
    case ShowDataPoints: return QStringLiteral("ZTDDR_ShowDataPoints");
    case DataPointSize: return QStringLiteral("ZTDDR_DataPointSize");
    case ShowDataSymbol: return QStringLiteral("ZTDDR_ShowDataSymbol");
    case DataSymbolSize: return QStringLiteral("ZTDDR_DataSymbolSize");
    case ApplyMasterOpacity: return QStringLiteral("ZTDDR_ApplyMasterOpacity");
    case MasterOpacity: return QStringLiteral("ZTDDR_MasterOpacity");
    case AntialiasedDrawing: return QStringLiteral("ZTDDR_AntialiasedDrawing");
    case ShowSelectedStatistics: return QStringLiteral("ZTDDR_ShowSelectedStatistics");
    case ShowMinimumStatistic: return QStringLiteral("ZTDDR_ShowMinimumStatistic");
    case ShowMaximumStatistic: return QStringLiteral("ZTDDR_ShowMaximumStatistic");
    case ShowMeanStatistic: return QStringLiteral("ZTDDR_ShowMeanStatistic");
    case ShowStandardDeviationStatistic: return QStringLiteral("ZTDDR_ShowStandardDeviationStatistic");
    case ShowStandardDeviationStatisticGradient:
        return QStringLiteral("ZTDDR_ShowStandardDeviationStatisticGradient");
    case ShowModeStatistic: return QStringLiteral("ZTDDR_ShowModeStatistic");
    case ShowMedianStatistic: return QStringLiteral("ZTDDR_ShowMedianStatistic");
    case StatisticsOpacity: return QStringLiteral("ZTDDR_StatisticsOpacity");
    case ShowNonTimeIndependentStatistics: return QStringLiteral("ZTDDR_ShowNonTimeIndependentStatistics");
    case DataSmoothingSpan: return QStringLiteral("ZTDDR_DataSmoothingSpan");
    case IndependentOffset: return QStringLiteral("ZTDDR_IndependentOffset");
    case DependentOffset: return QStringLiteral("ZTDDR_DependentOffset");
    // The doubled prefixes are the keys the string tables and older documents know.
    case ShowUncertainty: return QStringLiteral("ZTDDR_ZTDDR_ShowUncertainty");
    case ShowIndependentUncertainty: return QStringLiteral("ZTDDR_ShowIndependentUncertainty");
    case ShowDependentUncertainty: return QStringLiteral("ZTDDR_ShowDependentUncertainty");
    case ShowAreaUnderCurve: return QStringLiteral("ZTDDR_ZTDDR_ShowAreaUnderCurve");
    case DataPointAppearance: return QStringLiteral("ZTDDR_DataPointAppearance");
    case ShowHeadOfDataWhenRecording: return QStringLiteral("ZTDDR_ShowHeadOfDataWhenRecording");
    case UseBlackForConnectingLine: return QStringLiteral("ZTDDR_UseBlackForConnectingLine");
    case FillDescenderOrRectangle: return QStringLiteral("ZTDDR_FillDescenderOrRectangle");
    case LockRenderer: return QStringLiteral("ZTDDR_LockRenderer");
    // These two leave the switch and get the ZTDDR_NoneSelected key below, as does a number
    // outside the enumeration.
    case NoneSelected:
    case ShowCurveFits:
        break;
    }
    return QStringLiteral("ZTDDR_NoneSelected");
}

// Activity is tested first, so GetInactiveColor alone decides what the master opacity does to an
// inactive renderer. With the default opacity of 25 applied, an active black base colour comes
// back with alpha 25; when it is not applied, the base colour keeps its own alpha.
QColor ZDataRenderBasicProperties::GetEffectiveColor() const {
    if (!mActive)
        return GetInactiveColor();
    // Works on a copy, so the alpha of the stored base colour is still there when the master
    // opacity is switched off again.
    QColor color = mBaseColor;
    if (mApplyMasterOpacity)
        color.setAlpha(Alpha(mMasterOpacity));
    return color;
}

// Strategy 2 fades the base colour and 1 takes the configured inactive colour. Any other value
// returns the base colour with its own alpha, even when the master opacity is applied.
QColor ZDataRenderBasicProperties::GetInactiveColor() const {
    QColor color;
    switch (mColorChoiceStrategy) {
    case 2:
        color = mBaseColor;
        // Half the master opacity sets an inactive renderer apart from an active one: 100 gives
        // 50, and the default 25 gives 12.5, cut to 12. The lower bound of 1 keeps an opacity of 0
        // or 1 from ending as alpha 0. Without master opacity the alpha is 80, whatever alpha the
        // base colour has.
        color.setAlpha(mApplyMasterOpacity ? Alpha(std::max(mMasterOpacity / 2.0, 1.0)) : 80);
        break;
    case 1:
        // Here the full master opacity applies, not the half used by strategy 2; otherwise the
        // inactive colour keeps its own alpha.
        color = mInactiveColor;
        if (mApplyMasterOpacity)
            color.setAlpha(Alpha(mMasterOpacity));
        break;
    // SetColorChoiceStrategy does not limit its argument, so numbers other than 0 can arrive here
    // too and act like 0.
    default:
        color = mBaseColor;
        break;
    }
    return color;
}

// Only values at or below 0 are raised to 0.05. A small positive one such as 0.02 passes
// unchanged, so 0.05 is not a lower limit. NaN fails both tests and is returned as it is.
double ZDataRenderBasicProperties::BoundedStatisticsOpacity(double opacity) {
    if (opacity > 1.0)
        return 1.0;
    if (opacity <= 0.0)
        return 0.05;
    return opacity;
}

// Goes through the setters instead of assigning fields, so this object's hooks and overridden
// setters run. They run while the copy is still in progress: the line thickness hook is called
// when the connecting line settings are still the old ones, so a hook cannot count on values that
// are copied after its own.
void ZDataRenderBasicProperties::CopyProperties(const ZDataRenderBasicProperties &other) {
    // Without this test, copying a set onto itself would run the hooks below and could still
    // change the statistics opacity through its bounding.
    if (&other == this)
        return;
    SetLineThicknessSetting(other.mLineThicknessSetting);
    SetShowConnectingLines(other.mShowConnectingLines);
    SetConnectingLineStyle(other.mConnectingLineStyle);
    SetColorChoiceStrategy(other.mColorChoiceStrategy);
    SetShowDataPoints(other.mShowDataPoints);
    SetDataPointSize(other.mDataPointSize);
    SetShowHeadOfDataWhenRecording(other.mShowHeadOfDataWhenRecording);
    SetDataPointAppearance(other.mDataPointAppearance);
    SetUseSolidLine(other.mUseSolidLine);
    // Copies the switch only. The opacity value is not in this list, so this object goes on using
    // its own mMasterOpacity.
    SetApplyMasterOpacity(other.mApplyMasterOpacity);
    SetAntialiasedDrawing(other.mAntialiasedDrawing);
    SetShowDataSymbol(other.mShowDataSymbol);
    SetDataSymbolSize(other.mDataSymbolSize);
    SetShowSelectedStatistics(other.mShowSelectedStatistics);
    SetShowMinimumStatistic(other.mShowMinimumStatistic);
    SetShowMaximumStatistic(other.mShowMaximumStatistic);
    SetShowMeanStatistic(other.mShowMeanStatistic);
    SetShowStandardDeviationStatistic(other.mShowStandardDeviationStatistic);
    SetShowStandardDeviationStatisticGradient(other.mShowStandardDeviationStatisticGradient);
    // Bounded here because the setter stores what it is given: 0 in the source arrives as 0.05,
    // and 1.5 as 1.0.
    SetStatisticsOpacity(BoundedStatisticsOpacity(other.mStatisticsOpacity));
    SetShowNonTimeIndependentStatistics(other.mShowNonTimeIndependentStatistics);
    SetFont(other.mFont);
    SetUseBlackForConnectingLine(other.mUseBlackForConnectingLine);
    SetFillDescenderOrRectangle(other.mFillDescenderOrRectangle);
    // These two are read through virtual getters, not from the fields, because a derived class may
    // keep the flags elsewhere. Their base setters call no hook.
    SetShowIndependentUncertainty(other.GetShowIndependentUncertainty());
    SetShowDependentUncertainty(other.GetShowDependentUncertainty());
}

// Fills the element completely before it is appended to parent. Restoring takes the first child
// with this name, so a parent should receive only one. The font, the data symbol and the two
// inactive colours are not among the attributes, and restoring therefore leaves them as they are.
void ZDataRenderBasicProperties::SaveAttributes(QDomElement &parent) {
    QDomElement element = parent.ownerDocument().createElement(ElementName);
    if (element.isNull())
        return;
    // The usage name is free text from a caller, so it goes through DomUtils::XmlSafeText first,
    // unlike the numbers and flags.
    element.setAttribute(UsageNameText, DomUtils::XmlSafeText(mUsageName));
    // Read back by DomGuiUtils::ReadColor under the same attribute name; the two calls have to
    // stay a pair.
    DomGuiUtils::WriteColor(element, BaseColorText, mBaseColor);
    element.setAttribute(LineStyleText, mLineStyle);
    WriteFlag(element, ShowRendererText, mShowRenderer);
    WriteFlag(element, LockRendererText, mLockRenderer);
    // Asked through the virtual getter, so a derived class that keeps this state elsewhere saves
    // its own answer. The two uncertainty flags further down work the same way.
    WriteFlag(element, ShowCurveFitsText, GetShowCurveFits());
    WriteFlag(element, ActiveText, mActive);
    element.setAttribute(ColorChoiceStrategyText, mColorChoiceStrategy);
    WriteFlag(element, ShowConnectingLinesText, mShowConnectingLines);
    element.setAttribute(ConnectingLineStyleText, mConnectingLineStyle);
    element.setAttribute(LineThicknessSettingText, mLineThicknessSetting);
    WriteFlag(element, UseSolidLineText, mUseSolidLine);
    WriteFlag(element, ShowDataPointsText, mShowDataPoints);
    element.setAttribute(DataPointSizeText, mDataPointSize);
    WriteFlag(element, ShowDataSymbolText, mShowDataSymbol);
    element.setAttribute(DataSymbolSizeText, mDataSymbolSize);
    WriteFlag(element, ApplyMasterOpacityText, mApplyMasterOpacity);
    DomUtils::WriteDouble(element, MasterOpacityText, mMasterOpacity);
    WriteFlag(element, AntialiasedDrawingText, mAntialiasedDrawing);
    WriteFlag(element, ShowSelectedStatisticsText, mShowSelectedStatistics);
    WriteFlag(element, ShowMinimumStatisticText, mShowMinimumStatistic);
    WriteFlag(element, ShowMaximumStatisticText, mShowMaximumStatistic);
    WriteFlag(element, ShowMeanStatisticText, mShowMeanStatistic);
    WriteFlag(element, ShowStandardDeviationStatisticText, mShowStandardDeviationStatistic);
    WriteFlag(element, ShowStandardDeviationStatisticGradientText, mShowStandardDeviationStatisticGradient);
    WriteFlag(element, ShowModeStatisticText, mShowModeStatistic);
    WriteFlag(element, ShowMedianStatisticText, mShowMedianStatistic);
    DomUtils::WriteDouble(element, StatisticsOpacityText, mStatisticsOpacity);
    // Written under the name restoring has always read, so the setting survives a save.
    WriteFlag(element, ShowNonTimeIndependentStatisticText, mShowNonTimeIndependentStatistics);
    element.setAttribute(SmoothingPointCountText, mDataSmoothingSpan);
    DomUtils::WriteDouble(element, IndependentOffsetText, mIndependentOffset);
    DomUtils::WriteDouble(element, DependentOffsetText, mDependentOffset);
    WriteFlag(element, ShowUncertaintyText, mShowUncertainty);
    WriteFlag(element, ShowIndependentUncertaintyText, GetShowIndependentUncertainty());
    WriteFlag(element, ShowDependentUncertaintyText, GetShowDependentUncertainty());
    WriteFlag(element, ShowAreaUnderCurveText, mShowAreaUnderCurve);
    element.setAttribute(DataPointAppearanceText, mDataPointAppearance);
    WriteFlag(element, ShowHeadOfDataWhenRecordingText, mShowHeadOfDataWhenRecording);
    // This flag and the next are written by DomUtils::WriteBool and have to be read by
    // DomUtils::ReadBool, not by ReadFlag.
    DomUtils::WriteBool(element, UseBlackForConnectingLineText, mUseBlackForConnectingLine);
    DomUtils::WriteBool(element, FillDescenderOrRectangleText, mFillDescenderOrRectangle);
    parent.appendChild(element);
}

// Some attributes are tested for presence first and keep the current value when absent; other
// numbers and flags then read as 0 or false. Fields are filled in sequence with hook calls in
// between, so a hook that runs early still sees the later settings as they were before.
void ZDataRenderBasicProperties::RestoreAttributes(QDomElement &parent) {
    const QDomElement element = parent.firstChildElement(ElementName);
    // Without the element nothing changes and no hook runs.
    if (element.isNull())
        return;

    // Written directly, so an override of SetUsageName is not called. An absent attribute empties
    // the name.
    mUsageName = element.attribute(UsageNameText);

    // Only a colour read whole replaces the base colour: a renderer without one draws nothing.
    QColor color = mBaseColor;
    // ReadColor fills a local copy, so a read that fails part of the way cannot leave its traces
    // in mBaseColor.
    if (DomGuiUtils::ReadColor(element, BaseColorText, color) && color.isValid())
        mBaseColor = color;
    // Runs even when the base colour was kept. Activity, strategy and opacity still have their
    // earlier values at this point; the closing OnActiveChanged call comes after them.
    OnBaseColorChanged();

    // Visibility, lock and curve fits go through virtual setters, so overrides take part and the
    // hook runs at once. An absent attribute skips both the value and the hook.
    if (element.hasAttribute(ShowRendererText))
        SetShowRenderer(ReadFlag(element, ShowRendererText));
    if (element.hasAttribute(LockRendererText))
        SetLockRenderer(ReadFlag(element, LockRendererText));
    if (element.hasAttribute(ShowCurveFitsText))
        SetShowCurveFits(ReadFlag(element, ShowCurveFitsText));

    // Values a hand-edited or damaged file may hold are brought back into what drawing accepts.
    const int lineStyle = ReadInt(element, LineStyleText);
    // Qt numbers its pen styles from NoPen, 0, to CustomDashLine, 6. A 9 therefore becomes
    // SolidLine, while an absent attribute reads as 0, which is in range and means NoPen.
    mLineStyle = (lineStyle >= Qt::NoPen && lineStyle <= Qt::CustomDashLine) ? lineStyle : Qt::SolidLine;
    mActive = ReadFlag(element, ActiveText);
    const int strategy = ReadInt(element, ColorChoiceStrategyText);
    // Both 7 and -1 end as 2, the default of the field. An absent attribute reads as 0 and stays
    // 0.
    mColorChoiceStrategy = (strategy >= 0 && strategy <= 2) ? strategy : 2;
    mShowConnectingLines = ReadFlag(element, ShowConnectingLinesText);
    mConnectingLineStyle = ReadInt(element, ConnectingLineStyleText);
    // A thickness of 500 becomes 64 and -3 becomes 0.
    mLineThicknessSetting = std::clamp(ReadInt(element, LineThicknessSettingText), 0, 64);
    mUseSolidLine = ReadFlag(element, UseSolidLineText);
    mShowDataPoints = ReadFlag(element, ShowDataPointsText);

    // Testing the text covers a missing and a blank attribute alike: both keep the current size.
    // Text that is no number counts as 0.
    if (!element.attribute(DataPointSizeText).isEmpty())
        mDataPointSize = std::clamp(ReadInt(element, DataPointSizeText), 0, 64);
    // The lower bound is 1 here, not 0 as for data points, so a restored symbol always has a size:
    // 0 becomes 1 and 1000 becomes 256.
    if (!element.attribute(DataSymbolSizeText).isEmpty())
        mDataSymbolSize = std::clamp(ReadInt(element, DataSymbolSizeText), 1, 256);

    mShowDataSymbol = ReadFlag(element, ShowDataSymbolText);
    mApplyMasterOpacity = ReadFlag(element, ApplyMasterOpacityText);
    const double masterOpacity = ReadDouble(element, MasterOpacityText);
    // std::clamp would hand NaN back, because its comparisons are false, so NaN is kept out and
    // the current opacity stays. Positive infinity is clamped to 255.
    if (!std::isnan(masterOpacity))
        mMasterOpacity = std::clamp(masterOpacity, 0.0, 255.0);
    mAntialiasedDrawing = ReadFlag(element, AntialiasedDrawingText);

    // The statistics flags are written directly, each followed at once by its hook, as the setters
    // do it. This first hook therefore runs before the other flags are read.
    mShowSelectedStatistics = ReadFlag(element, ShowSelectedStatisticsText);
    OnShowSelectedStatisticsChanged();
    mShowMinimumStatistic = ReadFlag(element, ShowMinimumStatisticText);
    OnShowMinimumStatisticChanged();
    mShowMaximumStatistic = ReadFlag(element, ShowMaximumStatisticText);
    OnShowMaximumStatisticChanged();
    mShowMeanStatistic = ReadFlag(element, ShowMeanStatisticText);
    OnShowMeanStatisticChanged();
    mShowStandardDeviationStatistic = ReadFlag(element, ShowStandardDeviationStatisticText);
    OnShowStandardDeviationStatisticChanged();
    mShowStandardDeviationStatisticGradient = ReadFlag(element, ShowStandardDeviationStatisticGradientText);
    OnShowStandardDeviationStatisticGradientChanged();
    mShowModeStatistic = ReadFlag(element, ShowModeStatisticText);
    OnShowModeStatisticChanged();
    mShowMedianStatistic = ReadFlag(element, ShowMedianStatisticText);
    OnShowMedianStatisticChanged();

    const double statisticsOpacity = ReadDouble(element, StatisticsOpacityText);
    // A finite number is stored as read. Infinity is bounded, to 1.0 when positive and 0.05 when
    // negative, and NaN leaves the current value.
    if (std::isfinite(statisticsOpacity))
        mStatisticsOpacity = statisticsOpacity;
    else if (!std::isnan(statisticsOpacity))
        mStatisticsOpacity = BoundedStatisticsOpacity(statisticsOpacity);

    mShowNonTimeIndependentStatistics = ReadFlag(element, ShowNonTimeIndependentStatisticText);
    OnShowNonTimeIndependentStatisticChanged();

    // A negative span becomes 0. The hooks for the span and the offsets wait until all three
    // values are stored.
    mDataSmoothingSpan = std::max(ReadInt(element, SmoothingPointCountText), 0);
    const double independentOffset = ReadDouble(element, IndependentOffsetText);
    // An offset has to be finite; NaN and infinity become 0.0, the default of the field.
    mIndependentOffset = std::isfinite(independentOffset) ? independentOffset : 0.0;
    const double dependentOffset = ReadDouble(element, DependentOffsetText);
    mDependentOffset = std::isfinite(dependentOffset) ? dependentOffset : 0.0;

    mShowUncertainty = ReadFlag(element, ShowUncertaintyText);
    OnShowUncertaintyChanged();
    // Uses the virtual setters instead of the fields, so a derived class that keeps these flags
    // elsewhere receives them. Absent attributes set them to false.
    SetShowIndependentUncertainty(ReadFlag(element, ShowIndependentUncertaintyText));
    SetShowDependentUncertainty(ReadFlag(element, ShowDependentUncertaintyText));

    mShowAreaUnderCurve = ReadFlag(element, ShowAreaUnderCurveText);
    OnShowAreaUnderCurveChanged();
    // Called only now, so a derived class that recalculates in one of these three hooks finds the
    // span, both offsets and the area flag already restored.
    OnDataSmoothingSpanChanged();
    OnIndependentOffsetChanged();
    OnDependentOffsetChanged();

    // The reset makes an absent attribute mean 0, whereas the recording flag below keeps its
    // current value in that case.
    mDataPointAppearance = 0;
    if (element.hasAttribute(DataPointAppearanceText))
        mDataPointAppearance = ReadInt(element, DataPointAppearanceText);

    // Older documents do not have it: they keep the current setting.
    if (element.hasAttribute(ShowHeadOfDataWhenRecordingText)) {
        mShowHeadOfDataWhenRecording = ReadFlag(element, ShowHeadOfDataWhenRecordingText);
        OnShowHeadOfDataWhenRecordingChanged();
    }

    bool flag = false;
    // The flag counts only when ReadBool reports success, so a failed read gives false whatever it
    // left in flag. The operands are evaluated left to right, which means flag is filled before it
    // is tested.
    mUseBlackForConnectingLine = DomUtils::ReadBool(element, UseBlackForConnectingLineText, flag) && flag;
    // Cleared again so that the first result cannot carry over into the second read.
    flag = false;
    mFillDescenderOrRectangle = DomUtils::ReadBool(element, FillDescenderOrRectangleText, flag) && flag;

    // Has to stay last. mActive was set far above, but a derived class that refreshes itself in
    // this hook now sees the complete set, including values restored without a hook of their own,
    // such as line style and thickness.
    OnActiveChanged();
}

// This setter and the ones below store the value as given. Where there is a hook, it runs even if
// the value did not change, so a hook that calls its own setter again would never end.
void ZDataRenderBasicProperties::SetBaseColor(const QColor &color) {
    mBaseColor = color;
    OnBaseColorChanged();
}

// Not limited here; RestoreAttributes is the place where a number outside the Qt::PenStyle range
// is replaced.
void ZDataRenderBasicProperties::SetLineStyle(int style) {
    mLineStyle = style;
    OnLineStyleChanged();
}

// Virtual and also called by RestoreAttributes, so an override sees restored values as well as
// later changes.
void ZDataRenderBasicProperties::SetShowRenderer(bool show) {
    mShowRenderer = show;
    OnShowRendererChanged();
}

void ZDataRenderBasicProperties::SetLockRenderer(bool lock) {
    mLockRenderer = lock;
    OnLockRendererChanged();
}

void ZDataRenderBasicProperties::SetUseSolidLine(bool solid) {
    mUseSolidLine = solid;
    OnUseSolidLineChanged();
}

void ZDataRenderBasicProperties::SetShowConnectingLines(bool show) {
    mShowConnectingLines = show;
    OnShowConnectingLinesChanged();
}

// The field is set before the hook runs, so GetEffectiveColor already answers with the new colour
// inside OnActiveChanged.
void ZDataRenderBasicProperties::SetActive(bool active) {
    mActive = active;
    OnActiveChanged();
}

void ZDataRenderBasicProperties::SetColorChoiceStrategy(int strategy) {
    mColorChoiceStrategy = strategy;
    OnColorChoiceStrategyChanged();
}

void ZDataRenderBasicProperties::SetConnectingLineStyle(int style) {
    mConnectingLineStyle = style;
    OnConnectingLineStyleChanged();
}

void ZDataRenderBasicProperties::SetLineThicknessSetting(int thickness) {
    mLineThicknessSetting = thickness;
    OnLineThicknessSettingChanged();
}

void ZDataRenderBasicProperties::SetShowDataPoints(bool show) {
    mShowDataPoints = show;
    OnShowDataPointsChanged();
}

void ZDataRenderBasicProperties::SetDataPointSize(int size) {
    mDataPointSize = size;
    OnDataPointSizeChanged();
}

void ZDataRenderBasicProperties::SetDataPointAppearance(int appearance) {
    mDataPointAppearance = appearance;
    OnDataPointAppearanceChanged();
}

void ZDataRenderBasicProperties::SetShowDataSymbol(bool show) {
    mShowDataSymbol = show;
    OnShowDataSymbolChanged();
}

// SetDataSymbol reads this field when it builds a symbol. For the symbol already held, a derived
// class can react in the hook.
void ZDataRenderBasicProperties::SetDataSymbolSize(int size) {
    mDataSymbolSize = size;
    OnDataSymbolSizeChanged();
}

void ZDataRenderBasicProperties::SetApplyMasterOpacity(bool apply) {
    mApplyMasterOpacity = apply;
    OnApplyMasterOpacityChanged();
}

// A value outside 0..255 is stored and returned unchanged; Alpha limits it when a colour is made,
// so 300 draws as 255.
void ZDataRenderBasicProperties::SetMasterOpacity(double opacity) {
    mMasterOpacity = opacity;
    OnMasterOpacityChanged();
}

void ZDataRenderBasicProperties::SetAntialiasedDrawing(bool antialiased) {
    mAntialiasedDrawing = antialiased;
    OnAntialiasedDrawingChanged();
}

void ZDataRenderBasicProperties::SetShowSelectedStatistics(bool show) {
    mShowSelectedStatistics = show;
    OnShowSelectedStatisticsChanged();
}

void ZDataRenderBasicProperties::SetShowMinimumStatistic(bool show) {
    mShowMinimumStatistic = show;
    OnShowMinimumStatisticChanged();
}

void ZDataRenderBasicProperties::SetShowMaximumStatistic(bool show) {
    mShowMaximumStatistic = show;
    OnShowMaximumStatisticChanged();
}

void ZDataRenderBasicProperties::SetShowMeanStatistic(bool show) {
    mShowMeanStatistic = show;
    OnShowMeanStatisticChanged();
}

void ZDataRenderBasicProperties::SetShowStandardDeviationStatistic(bool show) {
    mShowStandardDeviationStatistic = show;
    OnShowStandardDeviationStatisticChanged();
}

void ZDataRenderBasicProperties::SetShowStandardDeviationStatisticGradient(bool show) {
    mShowStandardDeviationStatisticGradient = show;
    OnShowStandardDeviationStatisticGradientChanged();
}

void ZDataRenderBasicProperties::SetShowModeStatistic(bool show) {
    mShowModeStatistic = show;
    OnShowModeStatisticChanged();
}

void ZDataRenderBasicProperties::SetShowMedianStatistic(bool show) {
    mShowMedianStatistic = show;
    OnShowMedianStatisticChanged();
}

// A caller that may hold 0 or more than 1 applies BoundedStatisticsOpacity first, as
// CopyProperties does.
void ZDataRenderBasicProperties::SetStatisticsOpacity(double opacity) {
    mStatisticsOpacity = opacity;
    OnStatisticsOpacityChanged();
}

// The hook is spelled in the singular, unlike the setter; an override needs exactly that name to
// be called.
void ZDataRenderBasicProperties::SetShowNonTimeIndependentStatistics(bool show) {
    mShowNonTimeIndependentStatistics = show;
    OnShowNonTimeIndependentStatisticChanged();
}

void ZDataRenderBasicProperties::SetDataSymbol(const ZDataSymbol &symbol) {
    // The symbol renderer is replaced as a whole, so the size has to be applied again after this
    // assignment and before the hook. References from GetDataSymbol stay bound to the same member
    // and then show the new symbol.
    mDataSymbol = ZDataSymbolRenderer(symbol);
    mDataSymbol.SetSymbolSize(mDataSymbolSize);
    OnDataSymbolChanged();
}

void ZDataRenderBasicProperties::SetDataSmoothingSpan(int span) {
    mDataSmoothingSpan = span;
    OnDataSmoothingSpanChanged();
}

void ZDataRenderBasicProperties::SetIndependentOffset(double offset) {
    mIndependentOffset = offset;
    OnIndependentOffsetChanged();
}

void ZDataRenderBasicProperties::SetDependentOffset(double offset) {
    mDependentOffset = offset;
    OnDependentOffsetChanged();
}

void ZDataRenderBasicProperties::SetShowUncertainty(bool show) {
    mShowUncertainty = show;
    OnShowUncertaintyChanged();
}

void ZDataRenderBasicProperties::SetShowAreaUnderCurve(bool show) {
    mShowAreaUnderCurve = show;
    OnShowAreaUnderCurveChanged();
}

void ZDataRenderBasicProperties::SetShowHeadOfDataWhenRecording(bool show) {
    mShowHeadOfDataWhenRecording = show;
    OnShowHeadOfDataWhenRecordingChanged();
}

// There is no hook for the name; a derived class that has to follow it overrides this setter.
void ZDataRenderBasicProperties::SetUsageName(const QString &name) {
    mUsageName = name;
}

void ZDataRenderBasicProperties::SetFont(const QFont &font) {
    mFont = font;
    OnFontChanged();
}

void ZDataRenderBasicProperties::SetUseBlackForConnectingLine(bool black) {
    mUseBlackForConnectingLine = black;
    OnUseBlackForConnectingLineChanged();
}

void ZDataRenderBasicProperties::SetFillDescenderOrRectangle(bool fill) {
    mFillDescenderOrRectangle = fill;
    OnFillDescenderOrRectangleChanged();
}

void ZDataRenderBasicProperties::SetShowCurveFits(bool show) {
    mShowCurveFits = show;
    OnShowCurveFitsChanged();
}

bool ZDataRenderBasicProperties::GetShowCurveFits() const {
    return mShowCurveFits;
}

// Stores the flag and calls no hook; an override that wants OnShowDependentUncertaintyChanged to
// run has to call it.
void ZDataRenderBasicProperties::SetShowDependentUncertainty(bool show) {
    mShowDependentUncertainty = show;
}

bool ZDataRenderBasicProperties::GetShowDependentUncertainty() const {
    return mShowDependentUncertainty;
}

void ZDataRenderBasicProperties::SetShowIndependentUncertainty(bool show) {
    mShowIndependentUncertainty = show;
}

// SaveAttributes and CopyProperties ask this getter, so an override decides what is saved and
// copied.
bool ZDataRenderBasicProperties::GetShowIndependentUncertainty() const {
    return mShowIndependentUncertainty;
}
