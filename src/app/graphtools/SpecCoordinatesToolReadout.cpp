// The texts of a coordinates tool's read-out: compact (one line) or expanded (one line per value,
// the first laid out by the wavelength editor), for every page and measurement.
#include "app/graphtools/SpecCoordinatesTool.h"

#include "app/controller/ISpectrometerController.h"
#include "app/graph/SpectrometerLinearAxis.h"
#include "app/graph/SpectrometerPlotArea.h"
#include "app/graphtools/SpecCoordinatesToolStrings.h"
#include "app/graphtools/SpecCoordinatesToolWavelengthLineRenderer.h"
#include "app/pages/ISpectrometerPageInfo.h"
#include "app/shell/SpectrometerApp.h"

#include "gui/foundation/ZTextElement.h"
#include "gui/graph/ZLinearAxis.h"
#include "gui/graphtools/ZAttachableAnnotation.h"
#include "gui/graphtools/ZSmartToolBox.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "hwresource/ZHWResourceInfo.h"

#include "data/bundles/IDataBundle2D.h"
#include "data/bundles/ZQuickCalcAdapter.h"
#include "data/core/IRepository.h"
#include "data/core/ZDataValue.h"
#include "data/storage/IDataInfo.h"

#include "base/locale/ZNumberFormatter.h"
#include "base/locale/ZResourceManager.h"

#include <cmath>
#include <limits>

namespace Strings = SpecCoordinatesToolStrings;

namespace {

// Without the resource info the symbol is empty.
QString MeasurementSymbol(const char *key) {
    ZHWResourceInfo *info = ZHWResourceInfo::Instance();
    return info ? info->GetLocalizedMeasurementSymbolName(QString::fromLatin1(key)) : QString();
}

// The automatic change to scientific notation and the zero threshold are switched off, so the
// notation and the number of decimals stay the same whatever the size of the value.
ZNumberFormatter FixedFormatter(int decimals) {
    ZNumberFormatter formatter;
    formatter.SetNumericOutputFormatMode(NumericOutputFormatMode::FixedDecimals);
    formatter.SetFixedPrecision(decimals);
    formatter.SetAllowAutoTransitionToScientificNotation(false);
    formatter.SetAllowZeroThresholdDetection(false);
    return formatter;
}

} // namespace

// mDigits is 3 until SetWavelengthEditorShown sets it, to 1 for page types below 2 and to 3 for
// the others.
ZNumberFormatter SpecCoordinatesTool::GetWavelengthFormatter() const { return FixedFormatter(mDigits); }

ZNumberFormatter SpecCoordinatesTool::GetValueFormatter() const { return FixedFormatter(3); }

// Formats the stored point, not the editor's text: 0 gives its x, 1 its y, and another number an
// empty string.
QString SpecCoordinatesTool::FormatAttachedPointValue(int which) const {
    switch (which) {
    case 0:
        return GetWavelengthFormatter().GetTextualRepresentation(mPoint.x());
    case 1:
        return GetValueFormatter().GetTextualRepresentation(mPoint.y());
    default:
        return QString();
    }
}

QString SpecCoordinatesTool::GetIndependentSymbol() const {
    switch (GetPageType()) {
    case 0:
    case 1:
        return Text(Strings::kWavelengthSymbol);
    case 2:
        return Text(Strings::kConcentrationSymbol);
    case 3:
        return Text(Strings::kTimeSymbol);
    default:
        // U+03BB is the small Greek lambda.
        return QString(QChar(0x03BB));
    }
}

// An empty answer means that the axis does not settle the quantity; GetDependentSymbol then
// chooses one by page.
QString SpecCoordinatesTool::GetAxisMeasurementSymbol(ZLinearAxis *axis) const {
    SpectrometerApp *app = SpectrometerApp::Instance();
    ISpectrometerController *controller = app ? app->GetSpectrometerController() : nullptr;
    if (!axis || !controller)
        return QString();
    const ZDataToken token = axis->GetDataToken();
    // An axis without a measurement (no spectrometer yet) names nothing: the page's own quantity
    // stands in, not the controller's answer for an unknown source.
    if (token.GetDataSourceID().IsNull())
        return QString();
    // Tested before the measurement type, so this kind of source gets the concentration symbol
    // whatever the controller would answer.
    if (token.GetDataSourceType() == ZData::DataSourceType::Enum(1007))
        return Text(Strings::kConcentrationSymbol);
    switch (int(controller->GetTabMeasurementTypeOfToken(token))) {
    case 0:
    case 5:
        // The same measurement types read as "A" on page type 1 and as light intensity on the
        // other pages.
        return MeasurementSymbol(GetPageType() == 1 ? "A" : "IntensityLight");
    case 1:
    case 6:
        return MeasurementSymbol("A");
    case 2:
    case 7:
        return MeasurementSymbol("Transmittance");
    case 3:
    case 4:
    case 8:
    case 9:
        return Text(Strings::kFluorescenceSymbol);
    default:
        return QString();
    }
}

// The axis's own measurement comes first and the page's quantity is the fallback. The fallbacks
// for page type 0 and for a negative page return at once, before the quick calculation is
// considered.
QString SpecCoordinatesTool::GetDependentSymbol(int axisNumber) const {
    QString symbol;
    SpectrometerApp *app = SpectrometerApp::Instance();
    if (app && app->GetSpectrometerController() && mPlotArea)
        symbol = GetAxisMeasurementSymbol(axisNumber == 0 ? FirstDependentAxis() : SecondDependentAxis());
    const int page = GetPageType();
    if (symbol.isEmpty()) {
        if (page == 0)
            return MeasurementSymbol("IntensityLight");
        if (page < 0)
            return QString();
        // Without a spectrometer plot area or its page info the fallback is "A", the same as for
        // tab type 0.
        auto *area = qobject_cast<SpectrometerPlotArea *>(mPlotArea);
        ISpectrometerPageInfo *info = area ? area->GetPageInfo() : nullptr;
        symbol = info && info->GetTabType() != 0 ? Text(Strings::kFluorescenceSymbol) : MeasurementSymbol("A");
        // The second axis of the absorbance tab shows transmittance, named so before it has a
        // measurement: "A: ---" twice read as one quantity shown twice.
        if (axisNumber != 0 && page == 1 && (!info || info->GetTabType() == 0))
            symbol = MeasurementSymbol("Transmittance");
    }
    // On page type 3 the box axis may show a quick calculation of the quantity, so its name is
    // worked into the symbol. An axis of another class leaves the symbol as it is.
    if (page == 3)
        if (auto *axis = qobject_cast<SpectrometerLinearAxis *>(mAnnotation ? mAnnotation->GetBoxAxis() : nullptr))
            symbol = ZQuickCalcAdapter::FormatQuickCalcName(axis->GetQuickCalcType(), symbol, false);
    return symbol;
}

// Reads the value that belongs to the cursor's point on another axis. The axis gives the data
// source and the attached bundle gives the data set; together they lead to the renderer whose
// bundle is read.
QString SpecCoordinatesTool::FormatValueOnAxis(ZLinearAxis *axis) const {
    const QString invalid = Text(Strings::kInvalidValue);
    ZData::IRepository *repository = ZData::Repository();
    if (!axis || !mBundle || !repository || !mPlotArea)
        return invalid;
    ZData::IDataInfo *info = mBundle->GetInputDataInfo(1);
    if (!info)
        return invalid;
    const ZDataToken token = repository->GetDataToken(axis->GetDataToken().GetDataSourceID(), info->GetDataSetID());
    ZTwoDimensionDataRender *renderer = RendererFor(token);
    if (!renderer || !renderer->GetDataBundle())
        return invalid;
    ZDataValue x, y;
    // The index found in the attached bundle is used in this one too, so both must count their
    // points alike for the values to belong together.
    if (mDataIndex >= 0)
        renderer->GetDataBundle()->GetDataPoint(unsigned(mDataIndex), x, y);
    // A value of kind 3 is formatted as NaN and its GetNumber is not consulted.
    const double value = y.GetKind() == 3 ? std::numeric_limits<double>::quiet_NaN() : y.GetNumber();
    return GetValueFormatter().GetTextualRepresentation(value);
}

QString SpecCoordinatesTool::GetDependentUnitText() const {
    ZLinearAxis *axis = mAnnotation ? mAnnotation->GetBoxAxis() : nullptr;
    return axis ? axis->GetAxisUnitOfMeasureString() : QString();
}

// Differs from GetDependentUnitText in that the axis's quick calculation is worked into the unit;
// the last argument asks for the unit form of the name.
QString SpecCoordinatesTool::GetDependentUnitLabel() const {
    QString unit = GetDependentUnitText();
    if (auto *axis = qobject_cast<SpectrometerLinearAxis *>(mAnnotation ? mAnnotation->GetBoxAxis() : nullptr))
        unit = ZQuickCalcAdapter::FormatQuickCalcName(axis->GetQuickCalcType(), unit, true);
    return unit;
}

QString SpecCoordinatesTool::GetIndependentUnitText() const {
    ZLinearAxis *axis = mAnnotation ? mAnnotation->GetIndependentAxis() : nullptr;
    const QString unit = axis ? axis->GetAxisUnitOfMeasureString() : QString();
    // An axis without a measurement has no unit of its own; the editor's unit is the page's.
    if (unit.isEmpty() && mEditor && mEditor->GetUnitLabel())
        return mEditor->GetUnitLabel()->GetText();
    return unit;
}

bool SpecCoordinatesTool::GraphHasData() const {
    if (!mPlotArea)
        return false;
    QVector<QVector<ZTwoDimensionDataRendererInputDefinition>> sets;
    mPlotArea->GetCurrentDataRenderers(sets, false);
    // std::as_const keeps the loop from detaching the implicitly shared vector, which would copy
    // it.
    for (const auto &set : std::as_const(sets))
        for (const ZTwoDimensionDataRendererInputDefinition &entry : set)
            if (ZTwoDimensionDataRender *renderer = entry.GetDataRenderer())
                if (ZData::IDataBundle2D *bundle = renderer->GetDataBundle())
                    if (renderer->isVisible() && bundle->GetAlignedDataSize() > 0)
                        return true;
    return false;
}

// Builds the first line of the expanded read-out. It takes the wavelength from the editor, so
// UpdateReadoutText sets the editor's text before calling it for an attached tool.
QString SpecCoordinatesTool::BuildIndependentReadoutLine() {
    const QString valueFormat = Text(Strings::kValueFormat);
    if (mActsAsMonitorTool && !mAssociatedWithData)
        return valueFormat.arg(GetIndependentSymbol(), Text(Strings::kInvalidValue), GetIndependentUnitText());
    // Only the symbol is written while the editor is active, because the editor shows the value
    // itself. On a wavelength page the same holds for a tool that is unplaced, focused or about to
    // lose its focus.
    if ((mEditor && mEditor->IsActive()) ||
        (mWavelengthPage && !mActsAsMonitorTool && (mUninitialized || mFocused || mFocusOutPending)))
        return Text(Strings::kSymbolFormat).arg(GetIndependentSymbol());
    QString text = mEditor ? mEditor->GetEditorText() : FormatAttachedPointValue(0);
    // An empty editor is filled from the stored point and the text is written back, so that the
    // editor and this line agree.
    if (text.isEmpty() && mEditor) {
        text = FormatAttachedPointValue(0);
        mEditor->SetEditorText(text, true);
    }
    return valueFormat.arg(GetIndependentSymbol(), text, GetIndependentUnitText());
}

// An attached tool shows the values of its data point; a free one shows what the axes read at the
// centre of the cursor box. Either way the text is laid out as one line per value when expanded
// and in the compact format otherwise.
void SpecCoordinatesTool::UpdateReadoutText() {
    ZSmartToolBox *readout = GetReadoutBox();
    if (!readout || !mAnnotation)
        return;
    const ZNumberFormatter wavelengths = GetWavelengthFormatter();
    const ZNumberFormatter values = GetValueFormatter();
    const QString valueFormat = Text(Strings::kValueFormat);
    const QString compactFormat = Text(Strings::kCompactFormat);
    const QString invalid = Text(Strings::kInvalidValue);
    if (mAssociatedWithData) {
        // The flag covers one update only. A typed 500.3 on a point at 500.0 survives this call,
        // and the next one without the flag writes 500.0 into the editor.
        if (mKeepEditorTextOnce)
            mKeepEditorTextOnce = false;
        else if (mEditor)
            mEditor->SetEditorText(FormatAttachedPointValue(0), true);
        if (mExpanded) {
            QVector<QString> lines{BuildIndependentReadoutLine()};
            if (DependentAxisCount() < 2) {
                lines << valueFormat.arg(GetDependentSymbol(0), FormatAttachedPointValue(1), GetDependentUnitLabel());
            } else {
                // With two dependent axes each line reads its own axis's bundle at the same index.
                // The quick calculation is part of the first unit only; the second line takes the
                // plain unit of its axis.
                ZLinearAxis *second = SecondDependentAxis();
                lines << valueFormat.arg(GetDependentSymbol(0), FormatValueOnAxis(FirstDependentAxis()),
                                         GetDependentUnitLabel());
                lines << valueFormat.arg(GetDependentSymbol(1), FormatValueOnAxis(second),
                                         second ? second->GetAxisUnitOfMeasureString() : QString());
            }
            readout->SetMultiLineBoxText(lines, mFont);
        } else {
            const QString x = mEditor ? mEditor->GetEditorText() : FormatAttachedPointValue(0);
            readout->UpdateTextAndResizeBoxToText(
                compactFormat.arg(x, GetIndependentUnitText(), FormatAttachedPointValue(1), GetDependentUnitLabel()),
                mFont);
        }
        return;
    }
    auto *area = qobject_cast<SpectrometerPlotArea *>(mPlotArea);
    ZSmartToolBox *cursor = GetCursorBox();
    QVector<double> dependent;
    QStringList units;
    double x = 0;
    QString xUnit;
    // Without a spectrometer plot area or a cursor box the list of values stays empty. The
    // expanded read-out then has no value lines and the compact one falls back to an empty line.
    if (area && cursor) {
        const QPointF centre = cursor->geometry().center();
        area->GetAxisValuesAtPixel(dependent, units, x, xUnit, centre.x(), centre.y());
    }
    // Without any data on the graph a position on the axes is no reading: the values show "---".
    const bool reading = !mUninitialized && !mActsAsMonitorTool && GraphHasData();
    if (mExpanded) {
        QVector<QString> lines{BuildIndependentReadoutLine()};
        for (int i = 0; i < dependent.size(); ++i) {
            const QString value =
                reading ? ZNumberFormatter::DoubleToString(dependent[i], true, 3, false, true) : invalid;
            lines << valueFormat.arg(GetDependentSymbol(i == 0 ? 0 : 1), value, units.value(i));
        }
        // Where no editor takes a typed value, an unplaced box says how to place it.
        if (!mWavelengthPage && mUninitialized && !mActsAsMonitorTool)
            lines << Text(Strings::kDragHint);
        readout->SetMultiLineBoxText(lines, mFont);
        if (mKeepEditorTextOnce)
            mKeepEditorTextOnce = false;
        else if (mEditor)
            mEditor->SetEditorText(wavelengths.GetTextualRepresentation(x), false);
    } else {
        QVector<QString> lines;
        // Each dependent axis gets a complete compact line, so x is repeated on every one. Its
        // unit comes from the axes and, if they give none, from GetIndependentUnitText.
        for (int i = 0; i < dependent.size(); ++i)
            lines << compactFormat.arg(wavelengths.GetTextualRepresentation(x), xUnit.isEmpty() ? GetIndependentUnitText() : xUnit,
                                       GraphHasData() ? values.GetTextualRepresentation(dependent[i]) : invalid,
                                       units.value(i));
        // Gives the box one line to lay out even when no axis delivered a value.
        if (lines.isEmpty())
            lines << QString();
        readout->SetMultiLineBoxText(lines, mFont);
    }
}

// A null element yields an empty string instead of being left out, so positions in the list match
// the lines of the box.
QStringList SpecCoordinatesTool::GetReadoutLines() const {
    QStringList lines;
    if (ZSmartToolBox *readout = GetReadoutBox())
        for (ZTextElement *element : readout->mTextElements)
            lines << (element ? element->GetText() : QString());
    return lines;
}

void SpecCoordinatesTool::UpdateReadoutFont() {
    QFont font = GetFont();
    const int size = mExpanded ? 24 : 18;
    // Qt reports a point size of -1 for a font that was sized in pixels. The new size is therefore
    // set in the unit the font already uses.
    if (font.pointSize() > 0)
        font.setPointSize(size);
    else
        font.setPixelSize(size);
    SetFont(font);
    UpdateReadoutText();
}

// Lays the read-out out again without touching what the editor shows, for instance a typed
// wavelength.
void SpecCoordinatesTool::RefreshReadout() {
    mKeepEditorTextOnce = true;
    UpdateReadoutText();
}

// The argument is not needed: rebuilding the text asks the axis for its quick calculation type.
void SpecCoordinatesTool::SlotQuickCalcChosenOnAxis(ZData::QuickCalcType::Enum) { UpdateReadoutText(); }

// Switches between compact and expanded. Expanded, the editor draws a line of the read-out box as
// its custom renderer; compact, the box must let go of it and the editor is hidden.
void SpecCoordinatesTool::SlotToggleExpandedFormat() {
    mExpanded = !mExpanded;
    ZSmartToolBox *readout = GetReadoutBox();
    if (!mExpanded) {
        if (readout)
            readout->mCustomLineRenderer = nullptr;
        if (mEditor)
            mEditor->SetVisible(false);
    } else if (mEditor) {
        if (readout)
            readout->mCustomLineRenderer = mEditor;
        // A monitor has the editor as line renderer but never shows it, as there is nothing to
        // type in.
        mEditor->SetVisible(!mActsAsMonitorTool);
    }
    // Changing the format must not change the wavelength shown, so the update inside
    // UpdateReadoutFont keeps the editor's text. The move control follows last, once the box has
    // its new layout.
    mKeepEditorTextOnce = true;
    UpdateReadoutFont();
    UpdateMoveControlPosition();
}

// Makes the editor on the first call and brings the read-out into the wanted format. The page type
// given to the editor is that of the first call; later calls change only the digits and the
// wavelength page flag. The answer is always true.
bool SpecCoordinatesTool::SetWavelengthEditorShown(bool expanded, int pageType) {
    mWavelengthPage = pageType < 2;
    mDigits = pageType < 2 ? 1 : 3;
    if (!mEditor) {
        mEditor = new SpecCoordinatesToolWavelengthLineRenderer(GetReadoutBox(), pageType);
        connect(mEditor, &SpecCoordinatesToolWavelengthLineRenderer::SignalIndependentEditorFocused, this,
                &SpecCoordinatesTool::SlotIndependentEditorFocused);
        connect(mEditor, &SpecCoordinatesToolWavelengthLineRenderer::DigitsEditingFinished, this,
                &SpecCoordinatesTool::SlotIndependentValueEntered);
        connect(mEditor, &SpecCoordinatesToolWavelengthLineRenderer::SignalWavelenthAccepted, this,
                &SpecCoordinatesTool::SlotWaveLenthAccepted);
        mEditor->SetVisible(expanded && !mActsAsMonitorTool);
    }
    // The toggle connects box and editor itself. When the format already fits, an expanded tool
    // may have been expanded before it had an editor, so the connection is made here.
    if (expanded != mExpanded) {
        SlotToggleExpandedFormat();
    } else if (mExpanded) {
        if (ZSmartToolBox *readout = GetReadoutBox())
            readout->mCustomLineRenderer = mEditor;
        mEditor->SetVisible(!mActsAsMonitorTool);
    }
    // The invalid-value text stands in the editor of a monitor until an update with an attached
    // point replaces it.
    if (mActsAsMonitorTool) {
        mEditor->SetEditorText(Text(Strings::kInvalidValue), true);
    }
    UpdateReadoutText();
    return true;
}

// A request to show the editor has no effect on a monitor, and none before the editor has been
// made.
void SpecCoordinatesTool::SetWavelengthEditorVisible(bool visible) {
    if (mEditor)
        mEditor->SetVisible(visible && !mActsAsMonitorTool);
}
