#pragma once

#include "gui/renderers/ICurveFitControls.h"
#include "gui/renderers/ZPlotAreaSupportedCurveFits.h"

#include "base/events/ZEvent.h"
#include "base/events/ZEventArgs.h"
#include "base/events/ZEventHandlerHost.h"
#include "base/locale/ZNumberFormatter.h"
#include "data/analysis/CurveFitParams.h"
#include "data/bundles/IDataBundle.h"
#include "data/core/ZDataDefs.h"

#include <QGraphicsWidget>
#include <QList>
#include <QPointF>
#include <QString>
#include <QVector>

class ICurveFitDisplayItemOwner;
class QDomElement;
class ITwoDimensionDataRendererOwner;
class ZCurveFitRenderer;
class ZLinearAxis;
class ZPlotArea;
class ZTwoDimensionDataRender;

namespace ZCalcParserLib { class IUserCurveFitExpressionAccess; }
namespace ZData {
class IDataBundle2D;
class IDataBundleCurveFit;
class IDataCurveFitFunction;
class IDataInfo;
class IDataUserCurveFitFunction;
class ZCurveFitBundleProgressEventArgs;
class ZDataSymbolChangedEventArgs;
class ZInputDataSetChangedEventArgs;
class ZSelectionEventArgs;
class ZSelectionUpdatedEventArgs;
} // namespace ZData

namespace CurveFitNumberFormatter {
enum Enum { Results = 0, Errors = 1, Regression = 2, RMS = 3 };
}

// A fit of one item has started.
class ZCurveFitStartedEventArgs : public ZEventArgs {
public:
    explicit ZCurveFitStartedEventArgs(ICurveFitControls *controls) : mControls(controls) {}
    ICurveFitControls *GetControls() const { return mControls; }

private:
    ICurveFitControls *mControls;
};

// A number format of a fit changed: which one and the new format.
class ZCurveFitNumberFormatterChangedEventArgs : public ZEventArgs {
public:
    ZCurveFitNumberFormatterChangedEventArgs(int which, const ZNumberFormatter &formatter)
        : mWhich(which), mFormatter(formatter) {}
    int GetWhich() const { return mWhich; }
    const ZNumberFormatter &GetFormatter() const { return mFormatter; }

private:
    int mWhich;
    ZNumberFormatter mFormatter;
};

// The controller of one curve fit of a renderer's data: the fit type, its function and starting
// values, a curve-fit bundle from the repository that runs the fit on the engine's worker, the
// fitted values and goodness-of-fit results, and the renderer that draws the curve. Created and
// owned by the data renderer; owns its function and its fit renderer. Draws nothing itself: the
// annotation, and the look ICurveFitControls asks of it, belong to the application's fit class.
// GUI thread only: the engine's progress and results arrive here as bundle events.
class ZCurveFitDisplayItem : public QGraphicsWidget,
                             public ZData::IDataBundleOwner,
                             public ICurveFitControls,
                             public ZEventHandlerHost {
    Q_OBJECT
public:
    struct ParameterDescription {
        QString abbreviation;
        QString name;
        int actualIndex = -1;
    };
    struct FitResult {
        QString name;
        QString abbreviation;
        double value = 0.0;
        bool valid = false;
    };

    // The format of the last accepted user formula; a new user-defined fit starts from it.
    static QString sLastUserFitExpression;

    ZEvent<ZCurveFitStartedEventArgs &, ZNullTypelist> CurveFitStarted;
    // Raised by the fit classes whose users show numbers; this class never raises it.
    ZEvent<ZCurveFitNumberFormatterChangedEventArgs &, ZNullTypelist> NumberFormatterChanged;

    ZCurveFitDisplayItem(QGraphicsWidget *parent, ZData::IDataBundle2D *input, ZTwoDimensionDataRender *renderer,
                         ITwoDimensionDataRendererOwner *rendererOwner, ICurveFitDisplayItemOwner *owner,
                         ZPlotArea *plotArea, ZLinearAxis *axis, ZPlotAreaSupportedCurveFits type, bool restoring);
    ~ZCurveFitDisplayItem() override;

    virtual int GetExpressionValidity();
    virtual void SetPlotArea(ZPlotArea *plotArea);
    virtual void SetVisibility(bool visible);
    virtual bool GetVisibility() const;
    virtual void UpdateCurveFitDisplay() {}
    virtual void SetEnableCurveFit(bool enabled);
    virtual ZNumberFormatter GetNumberFormatter(CurveFitNumberFormatter::Enum which) const;
    virtual void SetNumberFormatter(CurveFitNumberFormatter::Enum which, const ZNumberFormatter &formatter);
    virtual void SetActive(bool active);
    virtual void SetSelectCurveFit(bool selectable) { mSelectable = selectable; }
    bool GetSelectCurveFit() const { return mSelectable; }

    // ---- ZData::IDataBundleOwner ----
    QString GetBundleOwnerDescription() const override { return mCurveFitName; }

    // ---- ICurveFitControls ----
    int GetCountOfParameters() override;
    bool GetCurveFitSuccesful() override;
    double GetParameterValue(int index) override;
    void AddObserver(ICurveFitUser *user) override;
    void RemoveObserver(ICurveFitUser *user) override;
    ZData::IDataBundleCurveFit *GetCurveFitBundle() override { return mCurveFitBundle; }

    virtual ZPlotAreaSupportedCurveFits GetCurveFitType() const { return mFitType; }
    virtual QString GetFitName() const { return mCurveFitName; }
    virtual QString GetFitExpression() const { return mUserExpression.isEmpty() ? mFitExpression : mUserExpression; }
    virtual bool SetUserFitExpression(const QString &expression, bool fit);
    virtual QString GetParameterName(int index) const;
    virtual QString GetParameterAbbreviation(int index) const;
    virtual bool SetParameterAbbreviation(int index, const QString &abbreviation);
    virtual double GetParameterUncertainty(int index) const;
    virtual bool GetParameterValidity(int index) const { return IsParameterIndexValid(index); }
    virtual double GetParameterInitialValue(int index) const;
    virtual void SetParameterInitialValue(int index, double value);
    virtual void ResetAllParameters();
    virtual unsigned GetFitProgressCount() const { return mProgressCount; }
    virtual int GetCountOfGoodnessOfFitResults() const { return mResults.size(); }
    virtual double GetGoodnessOfFitResultsValue(int index) const;
    virtual bool GetGoodnessOfFitResultsValidity(int index) const;
    virtual QString GetGoodnessOfFitResultsName(int index) const;
    virtual bool SetGoodnessOfFitResultsName(int index, const QString &name);
    virtual QString GetGoodnessOfFitResultsAbbreviation(int index) const;
    virtual bool SetGoodnessOfFitResultsAbbreviation(int index, const QString &abbreviation);
    virtual bool GetParameterLocked(int index) const;
    virtual void SetParameterLocked(int index, bool locked);
    virtual void SetEstimateInitialGuess(int index, bool estimate);
    virtual bool GetEstimateInitialGuess(int index) const;
    virtual bool GetCanVaryNumberOfTerms() const { return mCanVaryNumberOfTerms; }
    virtual int GetMaximumNumberOfTerms() const { return mMaximumTerms; }
    virtual int GetMinimumNumberOfTerms() const { return mMinimumTerms; }
    virtual int GetNumberOfTerms();
    virtual bool SetNumberOfTerms(unsigned terms);
    virtual bool GetIgnorePreviewData() const;
    virtual void SetIgnorePreviewData(bool ignore);
    virtual QPointF GetPreferredAnchorPointInPixelSpace() const;
    virtual QPointF GetPreferredAnchorPointInUnitSpace() const;
    virtual bool GetFitInProgress() const;
    virtual void CommandFitData();
    virtual void CommandCancelFit();
    virtual void UpdateParameterList();
    virtual void CurveFitAnnotationRequestedActivation();
    virtual void NotifyObservers();
    // The first observer that gives objects for a property browser answers; false when none does.
    virtual bool GetToolObjectsForPropertyBrowser(QList<QPair<QObject *, bool>> &objects);
    virtual bool GetUserCanceledCurveFit() const { return mFitStatus == ZData::CurveFit::ERROR_USER; }
    virtual void SetCurveFitLineColor(const QColor &colour);
    virtual QColor GetCurveFitLineColor() const;
    virtual void SetUseRunColor(bool on);
    virtual bool GetUseRunColor() const { return mUseRunColor; }
    virtual void SetLineThickness(int thickness);
    virtual int GetLineThickness() const;
    virtual QString GetCurveFitStatusMessage() const;
    virtual void OnCurveFitStatusChanged(int) {}
    virtual QString GetDefaultUserExpressionVariableName() const { return QStringLiteral("x"); }
    virtual QString GetDefaultIndependentSymbol() const { return QStringLiteral("x"); }

    // ---- document ----
    // Writes the fit into the element its renderer made for it ("ZRSCurveFit"); the restore
    // hands the saved results to the curve-fit bundle, so the curve shows without fitting again.
    virtual void SaveAttributes(QDomElement &element);
    virtual void RestoreAttributes(QDomElement &element);

    // The texts of a status code, as the item shows them.
    static QString StatusMessage(int status);

    void SetCurveFitType(ZPlotAreaSupportedCurveFits type);
    void CurveFitRendererBeingDestroyed(ZCurveFitRenderer *renderer);
    ZCurveFitRenderer *GetCurveFitRenderer() const { return mFitRenderer; }
    QString GetUserFitExpression() const { return mUserExpression; }
    QString GetIndependentSymbol() const { return mIndependentSymbol; }
    QString GetIndependentVariableName() const { return mIndependentVariableName; }
    void SetCurveFitRendererVisibility(bool visible);
    bool GetEnableCurveFit() const { return mEnabled; }
    void SetUnitForInput(unsigned input, ZData::UnitType::Enum unit);
    double GetOffsetX() const;
    bool IsParameterIndexValid(int index) const;
    int GetFitStatus() const { return mFitStatus; }
    bool GetResultsCurrent() const { return mResultsCurrent; }
    const QVector<ParameterDescription> &GetParameterDescriptions() const { return mDescriptions; }
    const ZData::CurveFit::ParamList &GetInitialValues() const { return mInitialValues; }
    const ZData::CurveFit::ParamList &GetDefaultValues() const { return mDefaultValues; }
    const ZData::CurveFit::ParamList &GetResultValues() const { return mResultValues; }
    ZData::IDataCurveFitFunction *GetFitFunction() const { return mFitFunction; }
    // The curve's points the fit is made from; null for a fit without input.
    ZData::IDataBundle2D *GetInputBundle() const { return mInputBundle; }

protected:
    void paintEvent(QPaintEvent *) {}
    void moveEvent(QGraphicsSceneMoveEvent *event) override;
    void resizeEvent(QGraphicsSceneResizeEvent *event) override;

    virtual void InitializeParameterListDescriptions();
    virtual void InitializeFitResults();
    virtual void InitializeCurveFitName();
    virtual void InitializeStandardCurveFitName();
    void UpdateGoodnessOfFitResults();
    void InitializeNumberOfTerms();
    void InitializeParameterList();
    void InitializeUserFitParameterList();
    ZCalcParserLib::IUserCurveFitExpressionAccess *GetCurveFitExpressionAccess() const;
    // For fit classes that bring their own texts: name, formula, shown parameters and results.
    void SetFitNameAndExpression(const QString &name, const QString &expression) {
        mCurveFitName = name;
        mFitExpression = expression;
    }
    void SetParameterDescriptions(const QVector<ParameterDescription> &descriptions) { mDescriptions = descriptions; }
    void SetFitResults(const QVector<FitResult> &results) { mResults = results; }

private:
    // Takes the fit's values and goodness once the engine is no longer fitting.
    void TakeResultsOfEndedFit();
    void AddInputBundleEvents(ZData::IDataBundle2D *bundle);
    void RemoveInputBundleEvents(ZData::IDataBundle2D *bundle);
    void AddCurveFitBundleEvents(ZData::IDataBundleCurveFit *bundle);
    void RemoveCurveFitBundleEvents(ZData::IDataBundleCurveFit *bundle);
    void FollowGeometry();
    QColor RunColour(bool *found) const;

    void OnInputSelectionChanged() { mFitStatus = ZData::CurveFit::IN_PROGRESS; }
    void OnInputSelectionAdded(ZData::IDataBundle &, ZData::ZSelectionEventArgs &) { OnInputSelectionChanged(); }
    void OnInputSelectionUpdated(ZData::IDataBundle &, ZData::ZSelectionUpdatedEventArgs &) { OnInputSelectionChanged(); }
    void OnInputSelectionActivated(ZData::IDataBundle &, ZData::ZSelectionEventArgs &) { OnInputSelectionChanged(); }
    void OnInputSelectionDeactivated(ZData::IDataBundle &, ZData::ZSelectionEventArgs &) { OnInputSelectionChanged(); }
    void OnInputSelectionDeleted(ZData::IDataBundle &, ZData::ZSelectionEventArgs &) { OnInputSelectionChanged(); }
    void OnInputBundleDeleted(ZData::IDataBundle &, ZData::ZDataBundleDeletedEventArgs &);
    void OnInputBundleDataSetSymbolChanged(ZData::IDataInfo &, ZData::ZDataSymbolChangedEventArgs &);
    void OnInputDataSetChanged(ZData::IDataBundle &, ZData::ZInputDataSetChangedEventArgs &);
    // The data set of the input bundle's input 1 whose symbol the fit follows; null lets go.
    void FollowInputInfo(ZData::IDataInfo *info);
    void OnCurveFitBundleDeleted(ZData::IDataBundle &, ZData::ZDataBundleDeletedEventArgs &);
    void OnBundleDataChanged(ZData::IDataBundle &, ZData::ZBundleDataChangedEventArgs &);
    void OnCurveFitBundleProgressEvent(ZData::IDataBundleCurveFit &, ZData::ZCurveFitBundleProgressEventArgs &);

    bool mRestoring = false;
    QString mCurveFitName;
    QString mFitExpression;
    QString mUserExpression;
    QVector<ParameterDescription> mDescriptions;
    QVector<FitResult> mResults;
    QList<ICurveFitUser *> mObservers;                       // look only
    ZData::IDataBundle2D *mInputBundle = nullptr;             // the renderer's; looks only
    ZData::IDataInfo *mInputInfo = nullptr;                   // its symbol event subscribed to
    QString mIndependentSymbol = QStringLiteral("x");
    QString mIndependentVariableName = QStringLiteral("x");
    bool mEnabled = true;
    ZCurveFitRenderer *mFitRenderer = nullptr;                // owned
    ZData::CurveFit::ParamList mInitialValues;
    ZData::IDataCurveFitFunction *mFitFunction = nullptr;    // owned
    ZData::IDataUserCurveFitFunction *mUserFitFunction = nullptr; // the same object, for user fits
    int mIndependentVariableIndex = 0;
    ZTwoDimensionDataRender *mDataRenderer = nullptr;         // looks only
    ITwoDimensionDataRendererOwner *mRendererOwner = nullptr; // handed to the fit renderer
    ICurveFitDisplayItemOwner *mOwner = nullptr;              // told of changes
    ZData::IDataBundleCurveFit *mCurveFitBundle = nullptr;    // released by the fit renderer
    bool mCanVaryNumberOfTerms = false;
    int mMinimumTerms = 1, mMaximumTerms = 1;
    int mNumberOfTerms = 1;
    ZPlotAreaSupportedCurveFits mFitType = ProportionalFit;
    ZData::CurveFit::ParamList mDefaultValues;
    bool mResultsCurrent = false;
    ZData::CurveFit::ParamList mResultValues;
    int mFitStatus = ZData::CurveFit::IN_PROGRESS;
    unsigned mProgressCount = 0;
    ZNumberFormatter mFormatters[4];
    bool mUseRunColor = true;
    bool mSelectable = false;
    int mUserExpressionValidity = 0;
};
