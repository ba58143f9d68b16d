/*
 * Gives callers one interface for a renderer's look, whether a value is kept here or in a derived
 * class. Plain properties live in private fields behind non-virtual getters, and derived classes
 * follow them through hooks. Where the storage may differ, as with curve fits and uncertainty,
 * getter and setter are both virtual. The drawing colour is never stored: it is worked out on
 * request from activity, strategy and master opacity. A weak token tells holders of a pointer
 * whether the object still exists.
 */
#pragma once

#include "gui/renderers/ZDataSymbolRenderer.h"

#include "data/core/ZDataToken.h"

#include <QColor>
#include <QFont>
#include <QString>

#include <memory>

// A forward declaration is enough because the element is only passed by reference here; the source
// file includes the Qt header.
class QDomElement;

// The appearance and behaviour settings of one renderer (and, in the plot area, the defaults that
// new renderers take): colours, line and point styles, opacity, statistics lines, smoothing,
// offsets, uncertainty, area under the curve and curve fits. A setter stores its value and then
// calls the property's hook; the hooks do nothing here and derived classes react in them. The set
// saves itself as one XML element. Part of its renderer or plot area; GUI thread only.
class ZDataRenderBasicProperties {
public:
    // Names a property for undo commands and their texts.
    enum AvailableProperties {
        // Stands for no property. Its undo key is also the answer for ShowCurveFits.
        NoneSelected = 0,
        // The values count up from 1 in this order, so an enumerator inserted in the middle
        // renumbers those after it. A new one also needs a case in GetUndoRedoName, or it gets the
        // NoneSelected key.
        ShowRenderer,
        BaseColor,
        LineStyle,
        Active,
        ColorChoiceStrategy,
        ShowConnectingLines,
        ConnectingLineStyle,
        LineThicknessSetting,
        UseSolidLine,
        ShowDataPoints,
        DataPointSize,
        ShowDataSymbol,
        DataSymbolSize,
        ApplyMasterOpacity,
        MasterOpacity,
        AntialiasedDrawing,
        ShowSelectedStatistics,
        ShowMinimumStatistic,
        ShowMaximumStatistic,
        ShowMeanStatistic,
        ShowStandardDeviationStatistic,
        ShowStandardDeviationStatisticGradient,
        ShowModeStatistic,
        ShowMedianStatistic,
        StatisticsOpacity,
        ShowNonTimeIndependentStatistics,
        DataSmoothingSpan,
        IndependentOffset,
        DependentOffset,
        ShowUncertainty,
        ShowIndependentUncertainty,
        ShowDependentUncertainty,
        ShowAreaUnderCurve,
        DataPointAppearance,
        ShowHeadOfDataWhenRecording,
        UseBlackForConnectingLine,
        FillDescenderOrRectangle,
        LockRenderer,
        ShowCurveFits,
    };

    static const QString ElementName;

    // Creates the life token and leaves the rest to the initialisers below. No hook runs here,
    // since a virtual call from a base constructor would not reach the derived class.
    ZDataRenderBasicProperties();
    // A copy would share the life token and keep it alive after the original is gone, so holders
    // would take the original for still existing. CopyProperties is the way to pass settings on.
    ZDataRenderBasicProperties(const ZDataRenderBasicProperties &) = delete;
    ZDataRenderBasicProperties &operator=(const ZDataRenderBasicProperties &) = delete;
    // Virtual so that a derived renderer can be deleted through a pointer to this class.
    virtual ~ZDataRenderBasicProperties();

    // The text of an undo command that changes the property: its key, not a string-table text.
    virtual QString GetUndoRedoName(AvailableProperties property);
    // Write and read the child element "ZTwoDimensionDataRenderBasicProperties" of parent.
    virtual void SaveAttributes(QDomElement &parent);
    virtual void RestoreAttributes(QDomElement &parent);

    // Expires when this set is destroyed: undo commands keep it so that they never touch a
    // renderer that its render set has since deleted.
    std::weak_ptr<const void> GetLifeToken() const { return mLifeToken; }

    // The colour lines and points are drawn with: the base colour while active (with the master
    // opacity as alpha when that is applied), otherwise the inactive colour.
    QColor GetEffectiveColor() const;
    // The colour of an inactive renderer under the colour choice strategy.
    QColor GetInactiveColor() const;
    // Copies a fixed subset of settings (the defaults a render set gives a new renderer), each
    // followed by its hook; base colour, line style, visibility, lock, activity, offsets,
    // smoothing, the data symbol and a few more stay.
    void CopyProperties(const ZDataRenderBasicProperties &other);

    // Properties with plain accessors; each setter calls the property's hook.
    QColor GetBaseColor() const { return mBaseColor; }
    void SetBaseColor(const QColor &color);
    // The stored colour as it was set. GetInactiveColor instead answers what to draw, which may be
    // the base colour.
    QColor GetInactiveColorSetting() const { return mInactiveColor; }
    // Calls no hook, so a derived class is not told; GetInactiveColor uses the new colour from its
    // next call under strategy 1.
    void SetInactiveColor(const QColor &color) { mInactiveColor = color; }
    // Kept for callers only: neither colour calculation of this class reads it.
    QColor GetInactiveFillColor() const { return mInactiveFillColor; }
    void SetInactiveFillColor(const QColor &color) { mInactiveFillColor = color; }
    int GetLineStyle() const { return mLineStyle; }
    void SetLineStyle(int style);
    bool GetShowRenderer() const { return mShowRenderer; }
    // The setter is virtual but the getter reads the field, so an override has to call the base
    // setter for GetShowRenderer to give the new state. The same holds for the lock, the usage
    // name and the font.
    virtual void SetShowRenderer(bool show);
    bool GetLockRenderer() const { return mLockRenderer; }
    virtual void SetLockRenderer(bool lock);
    bool GetUseSolidLine() const { return mUseSolidLine; }
    void SetUseSolidLine(bool solid);
    bool GetShowConnectingLines() const { return mShowConnectingLines; }
    void SetShowConnectingLines(bool show);
    bool GetActive() const { return mActive; }
    void SetActive(bool active);
    // 1 selects the inactive colour and 2 the faded base colour; other values leave the base
    // colour unchanged. It matters only while the renderer is inactive.
    int GetColorChoiceStrategy() const { return mColorChoiceStrategy; }
    void SetColorChoiceStrategy(int strategy);
    int GetConnectingLineStyle() const { return mConnectingLineStyle; }
    void SetConnectingLineStyle(int style);
    int GetLineThicknessSetting() const { return mLineThicknessSetting; }
    void SetLineThicknessSetting(int thickness);
    bool GetShowDataPoints() const { return mShowDataPoints; }
    void SetShowDataPoints(bool show);
    int GetDataPointSize() const { return mDataPointSize; }
    void SetDataPointSize(int size);
    int GetDataPointAppearance() const { return mDataPointAppearance; }
    void SetDataPointAppearance(int appearance);
    bool GetShowDataSymbol() const { return mShowDataSymbol; }
    void SetShowDataSymbol(bool show);
    int GetDataSymbolSize() const { return mDataSymbolSize; }
    void SetDataSymbolSize(int size);
    bool GetApplyMasterOpacity() const { return mApplyMasterOpacity; }
    void SetApplyMasterOpacity(bool apply);
    double GetMasterOpacity() const { return mMasterOpacity; }
    // In alpha units, not a fraction like the statistics opacity: passing 0.5 would draw with
    // alpha 0.
    void SetMasterOpacity(double opacity);
    bool GetAntialiasedDrawing() const { return mAntialiasedDrawing; }
    void SetAntialiasedDrawing(bool antialiased);
    bool GetShowSelectedStatistics() const { return mShowSelectedStatistics; }
    void SetShowSelectedStatistics(bool show);
    bool GetShowMinimumStatistic() const { return mShowMinimumStatistic; }
    void SetShowMinimumStatistic(bool show);
    bool GetShowMaximumStatistic() const { return mShowMaximumStatistic; }
    void SetShowMaximumStatistic(bool show);
    bool GetShowMeanStatistic() const { return mShowMeanStatistic; }
    void SetShowMeanStatistic(bool show);
    bool GetShowStandardDeviationStatistic() const { return mShowStandardDeviationStatistic; }
    void SetShowStandardDeviationStatistic(bool show);
    bool GetShowStandardDeviationStatisticGradient() const { return mShowStandardDeviationStatisticGradient; }
    void SetShowStandardDeviationStatisticGradient(bool show);
    bool GetShowModeStatistic() const { return mShowModeStatistic; }
    void SetShowModeStatistic(bool show);
    bool GetShowMedianStatistic() const { return mShowMedianStatistic; }
    void SetShowMedianStatistic(bool show);
    double GetStatisticsOpacity() const { return mStatisticsOpacity; }
    // A fraction, where 1.0 is the upper bound used by BoundedStatisticsOpacity; the setter itself
    // does not apply that bound.
    void SetStatisticsOpacity(double opacity);
    bool GetShowNonTimeIndependentStatistics() const { return mShowNonTimeIndependentStatistics; }
    void SetShowNonTimeIndependentStatistics(bool show);
    const ZDataSymbolRenderer &GetDataSymbol() const { return mDataSymbol; }
    // Changes made through this reference run no hook; SetDataSymbol is the call that reports a
    // new symbol.
    ZDataSymbolRenderer &GetDataSymbol() { return mDataSymbol; }
    // The symbol's drawing is made at once; its size becomes the data symbol size.
    void SetDataSymbol(const ZDataSymbol &symbol);
    int GetDataSmoothingSpan() const { return mDataSmoothingSpan; }
    void SetDataSmoothingSpan(int span);
    double GetIndependentOffset() const { return mIndependentOffset; }
    void SetIndependentOffset(double offset);
    double GetDependentOffset() const { return mDependentOffset; }
    void SetDependentOffset(double offset);
    bool GetShowUncertainty() const { return mShowUncertainty; }
    void SetShowUncertainty(bool show);
    bool GetShowAreaUnderCurve() const { return mShowAreaUnderCurve; }
    void SetShowAreaUnderCurve(bool show);
    bool GetShowHeadOfDataWhenRecording() const { return mShowHeadOfDataWhenRecording; }
    void SetShowHeadOfDataWhenRecording(bool show);
    QString GetUsageName() const { return mUsageName; }
    virtual void SetUsageName(const QString &name);
    QFont GetFont() const { return mFont; }
    virtual void SetFont(const QFont &font);
    bool GetUseBlackForConnectingLine() const { return mUseBlackForConnectingLine; }
    void SetUseBlackForConnectingLine(bool black);
    bool GetFillDescenderOrRectangle() const { return mFillDescenderOrRectangle; }
    void SetFillDescenderOrRectangle(bool fill);
    // Restoring uses this setter, and saving uses the getter below. A derived class that keeps the
    // state elsewhere has to override both, or it would save a value other than the one it was
    // given.
    virtual void SetShowCurveFits(bool show);
    virtual bool GetShowCurveFits() const;

    // Uncertainty display. The two flags are stored here without hooks; the rest is kept by the
    // renderer's bundle, so the base answers neutral values.
    virtual void SetShowDependentUncertainty(bool show);
    virtual bool GetShowDependentUncertainty() const;
    virtual void SetShowIndependentUncertainty(bool show);
    virtual bool GetShowIndependentUncertainty() const;
    // The base ignores the type and its getter goes on answering 0, so a class that stores the
    // value overrides both. The same goes for the pairs that follow.
    virtual void SetDependentUncertaintyType(int) {}
    virtual int GetDependentUncertaintyType() const { return 0; }
    virtual void SetIndependentUncertaintyType(int) {}
    virtual int GetIndependentUncertaintyType() const { return 0; }
    virtual double GetMaxDefaultDependentUncertainty() const { return 0.0; }
    virtual double GetMaxDefaultIndependentUncertainty() const { return 0.0; }
    virtual void SetMaxPercentDependentUncertainty(double) {}
    virtual double GetMaxPercentDependentUncertainty() const { return 0.0; }
    virtual void SetMinPercentDependentUncertainty(double) {}
    virtual double GetMinPercentDependentUncertainty() const { return 0.0; }
    virtual void SetMaxSpecificDependentUncertainty(double) {}
    virtual double GetMaxSpecificDependentUncertainty() const { return 0.0; }
    virtual void SetMinSpecificDependentUncertainty(double) {}
    virtual double GetMinSpecificDependentUncertainty() const { return 0.0; }
    // The token is dropped here, and the getter below answers EMPTY_TOKEN whatever was set before.
    virtual void SetMaxDataSourceDependentUncertainty(const ZDataToken &) {}
    virtual ZDataToken GetMaxDataSourceDependentUncertainty() const { return ZDataToken::EMPTY_TOKEN; }
    virtual void SetMinDataSourceDependentUncertainty(const ZDataToken &) {}
    virtual ZDataToken GetMinDataSourceDependentUncertainty() const { return ZDataToken::EMPTY_TOKEN; }
    virtual void SetMaxPercentIndependentUncertainty(double) {}
    virtual double GetMaxPercentIndependentUncertainty() const { return 0.0; }
    virtual void SetMinPercentIndependentUncertainty(double) {}
    virtual double GetMinPercentIndependentUncertainty() const { return 0.0; }
    virtual void SetMaxSpecificIndependentUncertainty(double) {}
    virtual double GetMaxSpecificIndependentUncertainty() const { return 0.0; }
    virtual void SetMinSpecificIndependentUncertainty(double) {}
    virtual double GetMinSpecificIndependentUncertainty() const { return 0.0; }
    virtual void SetMaxDataSourceIndependentUncertainty(const ZDataToken &) {}
    virtual ZDataToken GetMaxDataSourceIndependentUncertainty() const { return ZDataToken::EMPTY_TOKEN; }
    virtual void SetMinDataSourceIndependentUncertainty(const ZDataToken &) {}
    virtual ZDataToken GetMinDataSourceIndependentUncertainty() const { return ZDataToken::EMPTY_TOKEN; }
    virtual void InitializeUncertainty() {}
    virtual void InitializeDefaultUncertainty() {}

    // Hooks, called after the property changed.
    virtual void OnBaseColorChanged() {}
    // Not called while restoring, which stores the line style directly. A derived class that keeps
    // something worked out from it also has to renew that in OnActiveChanged, the last call of
    // RestoreAttributes.
    virtual void OnLineStyleChanged() {}
    virtual void OnShowConnectingLinesChanged() {}
    virtual void OnShowRendererChanged() {}
    virtual void OnLockRendererChanged() {}
    // Besides following SetActive, this hook closes RestoreAttributes, even when the activity did
    // not change. It is the place to refresh from the complete set.
    virtual void OnActiveChanged() {}
    virtual void OnColorChoiceStrategyChanged() {}
    virtual void OnConnectingLineStyleChanged() {}
    virtual void OnLineThicknessSettingChanged() {}
    virtual void OnUseSolidLineChanged() {}
    virtual void OnUseBlackForConnectingLineChanged() {}
    virtual void OnFillDescenderOrRectangleChanged() {}
    virtual void OnShowDataPointsChanged() {}
    virtual void OnDataPointSizeChanged() {}
    virtual void OnDataPointAppearanceChanged() {}
    virtual void OnShowDataSymbolChanged() {}
    virtual void OnDataSymbolChanged() {}
    virtual void OnDataSymbolSizeChanged() {}
    virtual void OnApplyMasterOpacityChanged() {}
    virtual void OnAntialiasedDrawingChanged() {}
    virtual void OnMasterOpacityChanged() {}
    virtual void OnShowSelectedStatisticsGroupChanged() {}
    // While restoring, this runs before the flags for the single statistics are read, so their
    // getters still give the earlier values.
    virtual void OnShowSelectedStatisticsChanged() {}
    virtual void OnShowMinimumStatisticChanged() {}
    virtual void OnShowMaximumStatisticChanged() {}
    virtual void OnShowMeanStatisticChanged() {}
    virtual void OnShowStandardDeviationStatisticChanged() {}
    virtual void OnShowStandardDeviationStatisticGradientChanged() {}
    virtual void OnShowModeStatisticChanged() {}
    virtual void OnShowMedianStatisticChanged() {}
    virtual void OnStatisticsOpacityChanged() {}
    virtual void OnShowNonTimeIndependentStatisticChanged() {}
    // RestoreAttributes calls this after both offsets are stored too, so a recalculation here can
    // use them.
    virtual void OnDataSmoothingSpanChanged() {}
    virtual void OnIndependentOffsetChanged() {}
    virtual void OnDependentOffsetChanged() {}
    virtual void OnShowUncertaintyChanged() {}
    // The base setter stores its flag without calling this hook, so the call has to come from a
    // derived class. The same holds for the independent flag below.
    virtual void OnShowDependentUncertaintyChanged() {}
    virtual void OnShowIndependentUncertaintyChanged() {}
    virtual void OnDependentUncertaintyTypeChanged() {}
    virtual void OnIndependentUncertaintyTypeChanged() {}
    virtual void OnMaxPercentDependentUncertaintyChanged() {}
    virtual void OnMinPercentDependentUncertaintyChanged() {}
    virtual void OnMaxSpecificDependentUncertaintyChanged() {}
    virtual void OnMinSpecificDependentUncertaintyChanged() {}
    virtual void OnMaxDataSourceDependentUncertaintyChanged() {}
    virtual void OnMinDataSourceDependentUncertaintyChanged() {}
    virtual void OnMaxPercentIndependentUncertaintyChanged() {}
    virtual void OnMinPercentIndependentUncertaintyChanged() {}
    virtual void OnMaxSpecificIndependentUncertaintyChanged() {}
    virtual void OnMinSpecificIndependentUncertaintyChanged() {}
    virtual void OnMaxDataSourceIndependentUncertaintyChanged() {}
    virtual void OnMinDataSourceIndependentUncertaintyChanged() {}
    virtual void OnShowAreaUnderCurveChanged() {}
    // While restoring, this runs only if the element has the attribute.
    virtual void OnShowHeadOfDataWhenRecordingChanged() {}
    virtual void OnFontChanged() {}
    virtual void OnShowCurveFitsChanged() {}

    // A statistics opacity as copying and undo apply it: above 1 is 1, 0 or less is 0.05.
    static double BoundedStatisticsOpacity(double opacity);

private:
    // Declared first and therefore destroyed last of the members, so the token expires after the
    // other settings are gone. A holder that locks its weak pointer and keeps the result would
    // stop it from expiring.
    std::shared_ptr<const char> mLifeToken;

    QColor mBaseColor = Qt::black;
    // An opaque light grey that reaches the drawing colour only under strategy 1; the default
    // strategy does not use it.
    QColor mInactiveColor = QColor(235, 235, 235, 255);
    QColor mInactiveFillColor = QColor(200, 200, 200, 255);
    int mLineStyle = Qt::SolidLine;
    bool mShowRenderer = true;
    bool mLockRenderer = false;
    bool mUseSolidLine = true;
    bool mShowConnectingLines = true;
    bool mActive = true;
    // With the other defaults unchanged, an inactive renderer is drawn in black with alpha 80.
    int mColorChoiceStrategy = 2;
    int mConnectingLineStyle = 0;
    // Limited to 0..64 when restored, but not by the setter.
    int mLineThicknessSetting = 1;
    bool mShowDataPoints = true;
    int mDataPointSize = 2;
    int mDataPointAppearance = 0;
    bool mShowDataSymbol = false;
    // Given to each symbol that SetDataSymbol takes over; a restored value is limited to 1..256.
    int mDataSymbolSize = 13;
    // While this is false, mMasterOpacity is kept and saved but changes no colour.
    bool mApplyMasterOpacity = false;
    // Once applied, the default gives alpha 25 to an active renderer and 12, half of it cut to a
    // whole number, to an inactive one under strategy 2.
    double mMasterOpacity = 25.0; // an alpha value, 0..255
    bool mAntialiasedDrawing = true;
    bool mShowSelectedStatistics = false;
    bool mShowMinimumStatistic = false;
    bool mShowMaximumStatistic = false;
    bool mShowMeanStatistic = true;
    bool mShowStandardDeviationStatistic = false;
    bool mShowStandardDeviationStatisticGradient = true;
    bool mShowModeStatistic = false;
    bool mShowMedianStatistic = false;
    // A 0 stored here does not survive CopyProperties, which passes it on as 0.05.
    double mStatisticsOpacity = 1.0; // 0..1
    bool mShowNonTimeIndependentStatistics = false;
    // Not part of the XML element, so its owner has to set it again after restoring into a new
    // object.
    ZDataSymbolRenderer mDataSymbol;
    // Restoring turns a negative span into 0, while the setter takes any int.
    int mDataSmoothingSpan = 0;
    double mIndependentOffset = 0.0;
    double mDependentOffset = 0.0;
    // Separate from the two flags below: this one has a hook and a plain getter, while they are
    // reached through virtual accessors and have no hook call in the base.
    bool mShowUncertainty = true;
    bool mShowIndependentUncertainty = false;
    bool mShowDependentUncertainty = false;
    bool mShowAreaUnderCurve = false;
    // Keeps its current value when a restored element lacks the attribute, so a new object then
    // stays at true.
    bool mShowHeadOfDataWhenRecording = true;
    QString mUsageName;
    // Passed on by CopyProperties but not written to the XML element.
    QFont mFont;
    bool mUseBlackForConnectingLine = false;
    bool mFillDescenderOrRectangle = false;
    bool mShowCurveFits = false;
};
