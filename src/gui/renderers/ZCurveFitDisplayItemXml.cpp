// The curve fit's element in the experiment document.
#include "gui/renderers/ZCurveFitDisplayItem.h"

#include "gui/renderers/ZCurveFitRenderer.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "base/xml/DomUtils.h"
#include "data/bundles/IDataBundleCurveFit.h"

#include <QDomDocument>
#include <QDomElement>

#include <algorithm>
#include <utility>

namespace {
const QString UseRunColorText = QStringLiteral("ZCFDIUseRunColorForCurveFit");
const QString TypeText = QStringLiteral("ZCFDICurveFitType");
const QString NameText = QStringLiteral("ZCFDICurveFitName");
const QString UserExpressionText = QStringLiteral("ZCFDICurveFitUserExpression");
const QString ExpressionText = QStringLiteral("ZCFDICurveFitExpresson"); // spelled so in documents
const QString TermsText = QStringLiteral("ZCFDICurveFitCountOfTerms");
const QString StatusText = QStringLiteral("ZCFDICurveFitCurveFitErrorStatus");
const QString DescriptionCountText = QStringLiteral("ZCFDICurveFitCountOfParameterDescriptions");
const QString ParameterCountText = QStringLiteral("ZCFDICurveFitCountOfParameters");
const QString ResultCountText = QStringLiteral("ZCFDICurveFitCountOfResults");
const QString ResultsFormatterText = QStringLiteral("ZCFDICurveFitNumberFormatterResults");
const QString ErrorsFormatterText = QStringLiteral("ZCFDICurveFitNumberFormatterErrors");
const QString RmsFormatterText = QStringLiteral("ZCFDICurveFitNumberFormatterRMS");
const QString RegressionFormatterText = QStringLiteral("ZCFDICurveFitNumberFormatterRegression");
const QString DescriptionElement = QStringLiteral("ZCFDICurveFitParameterDescriptionDefinition");
const QString AbbreviationText = QStringLiteral("ZCFDICurveFitParameterAbbreviation");
const QString ActualIndexText = QStringLiteral("ZCFDICurveFitParameterDescriptionIndexToActual");
const QString ParameterElement = QStringLiteral("ZCFDICurveFitParameterDefinition");
const QString LockedText = QStringLiteral("ZCFDICurveParameterIsLocked");
const QString EstimateText = QStringLiteral("ZRSCurveFitParameterEstimateInitialGuess");
const QString DefaultValueText = QStringLiteral("ZCFDICurveFitParameterDefaultValue");
const QString InitialValueText = QStringLiteral("ZCFDICurveFitParameterInitialValue");
const QString ResultValueText = QStringLiteral("ZCFDICurveFitParameterResultValue");
const QString GoodnessText = QStringLiteral("ZCFDICurveFitParameterFitGoodness");
const QString ResultElement = QStringLiteral("ZCFDICurveFitResultsDefinition");
const QString ResultNameText = QStringLiteral("ZCFDICurveFitResultsName");
const QString ResultAbbreviationText = QStringLiteral("ZCFDICurveFitResultsAbbreviation");
const QString ResultValueOfText = QStringLiteral("ZCFDICurveFitResultsValue");
const QString ResultValidityText = QStringLiteral("ZCFDICurveFitResultsValidity");

bool HasRegressionFormatter(int type) { return type == LinearFit || type == WeightedLinear; }

int ReadInt(const QDomElement &element, const QString &name) { return element.attribute(name).toInt(); }
double ReadDouble(const QDomElement &element, const QString &name) { return element.attribute(name).toDouble(); }

QDomElement AppendChild(QDomElement &parent, const QString &name) {
    QDomElement child = parent.ownerDocument().createElement(name);
    parent.appendChild(child);
    return child;
}
} // namespace

void ZCurveFitDisplayItem::SaveAttributes(QDomElement &element) {
    if (element.isNull())
        return;
    if (mFitRenderer)
        mFitRenderer->SaveAttributes(element);
    DomUtils::WriteBool(element, UseRunColorText, mUseRunColor);
    DomUtils::WriteNumberFormatter(element, ResultsFormatterText, mFormatters[CurveFitNumberFormatter::Results]);
    DomUtils::WriteNumberFormatter(element, ErrorsFormatterText, mFormatters[CurveFitNumberFormatter::Errors]);
    DomUtils::WriteNumberFormatter(element, RmsFormatterText, mFormatters[CurveFitNumberFormatter::RMS]);
    if (HasRegressionFormatter(mFitType))
        DomUtils::WriteNumberFormatter(element, RegressionFormatterText,
                                       mFormatters[CurveFitNumberFormatter::Regression]);
    element.setAttribute(TypeText, int(mFitType));
    DomUtils::WriteText(element, NameText, GetFitName());
    if (mFitType == UserDefined)
        DomUtils::WriteText(element, UserExpressionText, mUserExpression);
    else
        DomUtils::WriteText(element, ExpressionText, GetFitExpression());
    element.setAttribute(TermsText, mNumberOfTerms);
    element.setAttribute(StatusText, mFitStatus);

    element.setAttribute(DescriptionCountText, mDescriptions.size());
    for (const ParameterDescription &description : std::as_const(mDescriptions)) {
        QDomElement child = AppendChild(element, DescriptionElement);
        DomUtils::WriteText(child, AbbreviationText, description.abbreviation);
        child.setAttribute(ActualIndexText, description.actualIndex);
    }

    // The user-defined function lists its independent variable among the values.
    const int parameters = mFitType == UserDefined ? std::max(0, mInitialValues.size() - 1) : mInitialValues.size();
    element.setAttribute(ParameterCountText, parameters);
    for (int i = 0; i < mInitialValues.size(); ++i) {
        const ZData::CurveFit::Params &initial = mInitialValues[i];
        const ZData::CurveFit::Params result = i < mResultValues.size() ? mResultValues[i] : initial;
        const double defaultValue = i < mDefaultValues.size() ? mDefaultValues[i].value : initial.value;
        QDomElement child = AppendChild(element, ParameterElement);
        child.setAttribute(LockedText, initial.locked ? 1 : 0);
        child.setAttribute(EstimateText, initial.estimateInitialGuess ? 1 : 0);
        DomUtils::WriteDouble(child, DefaultValueText, defaultValue);
        DomUtils::WriteDouble(child, InitialValueText, initial.value);
        DomUtils::WriteDouble(child, ResultValueText, result.value);
        DomUtils::WriteDouble(child, GoodnessText, result.uncertainty);
    }

    element.setAttribute(ResultCountText, mResults.size());
    for (const FitResult &result : std::as_const(mResults)) {
        QDomElement child = AppendChild(element, ResultElement);
        DomUtils::WriteText(child, ResultNameText, result.name);
        DomUtils::WriteText(child, ResultAbbreviationText, result.abbreviation);
        DomUtils::WriteDouble(child, ResultValueOfText, result.value);
        child.setAttribute(ResultValidityText, result.valid ? 1 : 0);
    }
}

void ZCurveFitDisplayItem::RestoreAttributes(QDomElement &element) {
    if (element.isNull())
        return;
    CommandCancelFit();
    if (mFitRenderer)
        mFitRenderer->RestoreAttributes(element);
    DomUtils::ReadBool(element, UseRunColorText, mUseRunColor);
    DomUtils::ReadNumberFormatter(element, ResultsFormatterText, mFormatters[CurveFitNumberFormatter::Results]);
    DomUtils::ReadNumberFormatter(element, ErrorsFormatterText, mFormatters[CurveFitNumberFormatter::Errors]);
    DomUtils::ReadNumberFormatter(element, RmsFormatterText, mFormatters[CurveFitNumberFormatter::RMS]);
    if (HasRegressionFormatter(GetCurveFitType()))
        DomUtils::ReadNumberFormatter(element, RegressionFormatterText,
                                      mFormatters[CurveFitNumberFormatter::Regression]);

    // The type is the one the renderer made this item with.
    mCurveFitName = element.attribute(NameText);
    const QString expression =
        element.attribute(GetCurveFitType() == UserDefined ? UserExpressionText : ExpressionText);
    mFitExpression = expression;
    if (GetCanVaryNumberOfTerms()) {
        const int terms = ReadInt(element, TermsText);
        // SetNumberOfTerms rebuilds the standard name: the saved one stays.
        const QString savedName = mCurveFitName;
        if (terms > 0 && SetNumberOfTerms(unsigned(terms))) {
            mCurveFitName = savedName;
            mFitExpression = expression;
        }
    }
    mFitStatus = ReadInt(element, StatusText);
    const int descriptions = ReadInt(element, DescriptionCountText);
    if (GetCurveFitType() == UserDefined)
        SetUserFitExpression(mFitExpression, false);

    if (descriptions == mDescriptions.size()) {
        mDescriptions.clear();
        for (QDomElement child = element.firstChildElement(DescriptionElement);
             !child.isNull() && mDescriptions.size() < descriptions;
             child = child.nextSiblingElement(DescriptionElement))
            mDescriptions.append({child.attribute(AbbreviationText), QString(), ReadInt(child, ActualIndexText)});

        const int count = mDefaultValues.size();
        if (mInitialValues.size() < count)
            mInitialValues.resize(count);
        if (mResultValues.size() < count)
            mResultValues.resize(count);
        int i = 0;
        for (QDomElement child = element.firstChildElement(ParameterElement); !child.isNull() && i < count;
             child = child.nextSiblingElement(ParameterElement), ++i) {
            ZData::CurveFit::Params &initial = mInitialValues[i];
            initial.locked = ReadInt(child, LockedText) != 0;
            initial.estimateInitialGuess = ReadInt(child, EstimateText) != 0;
            initial.value = ReadDouble(child, InitialValueText);
            mDefaultValues[i].value = ReadDouble(child, DefaultValueText);
            mResultValues[i] = initial;
            mResultValues[i].value = ReadDouble(child, ResultValueText);
            mResultValues[i].uncertainty = ReadDouble(child, GoodnessText);
        }
        if (mCurveFitBundle) {
            mCurveFitBundle->SetParams(mInitialValues);
            mCurveFitBundle->SetResultsFromOpen(mResultValues, ZData::CurveFit::Error(mFitStatus));
        }

        int j = 0;
        for (QDomElement child = element.firstChildElement(ResultElement); !child.isNull() && j < mResults.size();
             child = child.nextSiblingElement(ResultElement), ++j) {
            FitResult &result = mResults[j];
            result.name = child.attribute(ResultNameText);
            result.abbreviation = child.attribute(ResultAbbreviationText);
            result.value = ReadDouble(child, ResultValueOfText);
            result.valid = ReadInt(child, ResultValidityText) != 0;
        }
        mResultsCurrent = true;
    }
    if (mFitRenderer && mDataRenderer)
        mFitRenderer->setGeometry(mDataRenderer->geometry());
    NotifyObservers();
}
