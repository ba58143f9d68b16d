// A curve fit's part of the experiment document.
#include "gui/renderers/ZCurveFitDisplayItem.h"

#include "gui/renderers/ZCurveFitRenderer.h"
#include "gui/renderers/ZTwoDimensionDataRender.h"

#include "base/xml/DomUtils.h"
#include "data/bundles/IDataBundleCurveFit.h"

#include <QDomElement>

#include <algorithm>

namespace {
// These keys are the stored form of a fit, and saving and restoring both go through them. Changing
// the spelling of one means documents saved earlier no longer supply that value, because a missing
// attribute reads as empty or zero.
const QString kUseRunColour = QStringLiteral("ZCFDIUseRunColorForCurveFit");
const QString kType = QStringLiteral("ZCFDICurveFitType");
const QString kName = QStringLiteral("ZCFDICurveFitName");
const QString kUserExpression = QStringLiteral("ZCFDICurveFitUserExpression");
const QString kExpression = QStringLiteral("ZCFDICurveFitExpresson");
const QString kTerms = QStringLiteral("ZCFDICurveFitCountOfTerms");
const QString kStatus = QStringLiteral("ZCFDICurveFitCurveFitErrorStatus");
const QString kDescriptionCount = QStringLiteral("ZCFDICurveFitCountOfParameterDescriptions");
const QString kParameterCount = QStringLiteral("ZCFDICurveFitCountOfParameters");
const QString kResultCount = QStringLiteral("ZCFDICurveFitCountOfResults");
const QString kDescription = QStringLiteral("ZCFDICurveFitParameterDescriptionDefinition");
const QString kParameter = QStringLiteral("ZCFDICurveFitParameterDefinition");
const QString kResult = QStringLiteral("ZCFDICurveFitResultsDefinition");
// Indexed by the CurveFitNumberFormatter enumerators, as mFormatters is, so the order here has to
// follow that enumeration. A swap would store one formatter under another's key.
const QString kFormatterNames[4] = {
    QStringLiteral("ZCFDICurveFitNumberFormatterResults"), QStringLiteral("ZCFDICurveFitNumberFormatterErrors"),
    QStringLiteral("ZCFDICurveFitNumberFormatterRegression"), QStringLiteral("ZCFDICurveFitNumberFormatterRMS")};

// Saving and restoring both ask this, so the regression formatter is read back for the same fit
// types that wrote it.
bool HasRegression(int type) { return type == LinearFit || type == WeightedLinear; }
// A missing or unreadable attribute gives 0, since Qt's toInt returns 0 on failure. Callers can't
// tell that from a stored 0.
int Int(const QDomElement &e, const QString &name) { return e.attribute(name).toInt(); }
double Double(const QDomElement &e, const QString &name) { return e.attribute(name).toDouble(); }
} // namespace

// Single values become attributes of the element, while descriptions, parameters and results
// become child elements. The children carry no index, so their order in the document is what ties
// them to list positions on restore.
void ZCurveFitDisplayItem::SaveAttributes(QDomElement &element) {
    // The qualified call writes just the basic drawing properties, whatever the renderer's class
    // overrides. Without a renderer they are left out of the element.
    if (mFitRenderer)
        mFitRenderer->ZDataRenderBasicProperties::SaveAttributes(element);
    DomUtils::WriteBool(element, kUseRunColour, mUseRunColor);
    // Regression is left out of this list because it depends on the fit type and is handled just
    // below.
    for (int which : {CurveFitNumberFormatter::Results, CurveFitNumberFormatter::Errors, CurveFitNumberFormatter::RMS})
        DomUtils::WriteNumberFormatter(element, kFormatterNames[which], mFormatters[which]);
    if (HasRegression(mFitType))
        DomUtils::WriteNumberFormatter(element, kFormatterNames[CurveFitNumberFormatter::Regression],
                                       mFormatters[CurveFitNumberFormatter::Regression]);
    element.setAttribute(kType, qlonglong(mFitType));
    element.setAttribute(kName, GetFitName());
    // A user's formula and a built-in expression go under different keys. RestoreAttributes picks
    // the key by the same test on mFitType, so the two must change together.
    if (mFitType == UserDefined)
        element.setAttribute(kUserExpression, mUserExpression);
    else
        element.setAttribute(kExpression, GetFitExpression());
    element.setAttribute(kTerms, qlonglong(mNumberOfTerms));
    element.setAttribute(kStatus, qlonglong(mFitStatus));
    // Restoring uses this count as a gate: unless it equals the number of descriptions the item
    // then has, the stored descriptions, parameters and results are all passed over.
    element.setAttribute(kDescriptionCount, qlonglong(mDescriptions.size()));
    QDomDocument document = element.ownerDocument();
    // Only the abbreviation and the index are stored. The text member between them comes back as
    // an empty string.
    for (const ParameterDescription &d : std::as_const(mDescriptions)) {
        QDomElement child = document.createElement(kDescription);
        child.setAttribute(QStringLiteral("ZCFDICurveFitParameterAbbreviation"), d.abbreviation);
        child.setAttribute(QStringLiteral("ZCFDICurveFitParameterDescriptionIndexToActual"), qlonglong(d.actualIndex));
        element.appendChild(child);
    }
    // For a user-defined fit the count is one less than the list: four initial values store 3,
    // though the loop below still writes four children. Restoring walks the children and does not
    // use this number.
    element.setAttribute(kParameterCount,
                         qlonglong(mFitType == UserDefined ? mInitialValues.size() - 1 : mInitialValues.size()));
    // The initial values decide how many children are written. The default and result lists may be
    // shorter, for example before there are results, so a position beyond their end is stored as
    // 0.0.
    for (int i = 0; i < mInitialValues.size(); ++i) {
        const ZData::CurveFit::Params &p = mInitialValues[i];
        QDomElement child = document.createElement(kParameter);
        child.setAttribute(QStringLiteral("ZCFDICurveParameterIsLocked"), qlonglong(p.locked ? 1 : 0));
        child.setAttribute(QStringLiteral("ZRSCurveFitParameterEstimateInitialGuess"),
                           qlonglong(p.estimateInitialGuess ? 1 : 0));
        child.setAttribute(QStringLiteral("ZCFDICurveFitParameterDefaultValue"),
                           i < mDefaultValues.size() ? mDefaultValues[i].value : 0.0);
        child.setAttribute(QStringLiteral("ZCFDICurveFitParameterInitialValue"), p.value);
        child.setAttribute(QStringLiteral("ZCFDICurveFitParameterResultValue"),
                           i < mResultValues.size() ? mResultValues[i].value : 0.0);
        // The key speaks of goodness, but the value is the uncertainty of the result, and
        // restoring puts it back there.
        child.setAttribute(QStringLiteral("ZCFDICurveFitParameterFitGoodness"),
                           i < mResultValues.size() ? mResultValues[i].uncertainty : 0.0);
        element.appendChild(child);
    }
    element.setAttribute(kResultCount, qlonglong(mResults.size()));
    for (const FitResult &r : std::as_const(mResults)) {
        QDomElement child = document.createElement(kResult);
        child.setAttribute(QStringLiteral("ZCFDICurveFitResultsName"), r.name);
        child.setAttribute(QStringLiteral("ZCFDICurveFitResultsAbbreviation"), r.abbreviation);
        child.setAttribute(QStringLiteral("ZCFDICurveFitResultsValue"), r.value);
        child.setAttribute(QStringLiteral("ZCFDICurveFitResultsValidity"), qlonglong(r.valid ? 1 : 0));
        element.appendChild(child);
    }
}

// Expects an item already built for its fit type, since mFitType selects the keys and the lists to
// fill. The steps run in order: cancel a fit, read the single values, apply the formula, then
// compare counts and fill the lists.
void ZCurveFitDisplayItem::RestoreAttributes(QDomElement &element) {
    CommandCancelFit();
    if (mFitRenderer)
        mFitRenderer->ZDataRenderBasicProperties::RestoreAttributes(element);
    // Read into a local so that the member changes only when ReadBool reports success. Otherwise
    // the item keeps its present setting.
    bool useRunColour = mUseRunColor;
    if (DomUtils::ReadBool(element, kUseRunColour, useRunColour))
        mUseRunColor = useRunColour;
    for (int which : {CurveFitNumberFormatter::Results, CurveFitNumberFormatter::Errors, CurveFitNumberFormatter::RMS})
        DomUtils::ReadNumberFormatter(element, kFormatterNames[which], mFormatters[which]);
    if (HasRegression(mFitType))
        DomUtils::ReadNumberFormatter(element, kFormatterNames[CurveFitNumberFormatter::Regression],
                                      mFormatters[CurveFitNumberFormatter::Regression]);
    // The type is the owner's: it built this item from it.
    mCurveFitName = element.attribute(kName);
    mFitExpression = element.attribute(mFitType == UserDefined ? kUserExpression : kExpression);
    // The clamp comes before the cast because a negative number would wrap: -1 would turn into
    // 4294967295 terms with a 32-bit unsigned. A missing attribute also arrives as 0.
    if (mCanVaryNumberOfTerms)
        SetNumberOfTerms(unsigned(std::max(0, Int(element, kTerms))));
    mFitStatus = Int(element, kStatus);
    const int descriptions = Int(element, kDescriptionCount);
    // Must come before the count comparison, so that the comparison sees the descriptions as they
    // stand with the restored formula in place.
    if (mFitType == UserDefined)
        SetUserFitExpression(mFitExpression, false);
    // A count that no longer matches (another formula, another version) keeps what the type built.
    if (descriptions == mDescriptions.size()) {
        mDescriptions.clear();
        // Asking for the next sibling by tag name skips the parameter and result children that
        // share the same parent.
        for (QDomElement d = element.firstChildElement(kDescription); !d.isNull(); d = d.nextSiblingElement(kDescription))
            mDescriptions.append({d.attribute(QStringLiteral("ZCFDICurveFitParameterAbbreviation")), QString(),
                                  Int(d, QStringLiteral("ZCFDICurveFitParameterDescriptionIndexToActual"))});
        // Both lists grow to at least the length of the defaults, so the loop below can index all
        // three lists with one bound. A list that is already longer keeps its extra entries.
        if (mInitialValues.size() < mDefaultValues.size())
            mInitialValues.resize(mDefaultValues.size());
        if (mResultValues.size() < mDefaultValues.size())
            mResultValues.resize(mDefaultValues.size());
        int i = 0;
        // Stops at whichever runs out first. With three defaults, five stored children fill three
        // positions and two are ignored, while two stored children leave the third position as it
        // was.
        for (QDomElement p = element.firstChildElement(kParameter); !p.isNull() && i < mDefaultValues.size();
             p = p.nextSiblingElement(kParameter), ++i) {
            mInitialValues[i].locked = Int(p, QStringLiteral("ZCFDICurveParameterIsLocked")) != 0;
            mInitialValues[i].estimateInitialGuess = Int(p, QStringLiteral("ZRSCurveFitParameterEstimateInitialGuess")) != 0;
            mDefaultValues[i].value = Double(p, QStringLiteral("ZCFDICurveFitParameterDefaultValue"));
            mInitialValues[i].value = Double(p, QStringLiteral("ZCFDICurveFitParameterInitialValue"));
            mResultValues[i].value = Double(p, QStringLiteral("ZCFDICurveFitParameterResultValue"));
            mResultValues[i].uncertainty = Double(p, QStringLiteral("ZCFDICurveFitParameterFitGoodness"));
        }
        // The bundle gets the parameters first, then the stored results with the status number
        // turned back into an error code. Without a bundle the values stay in this item's lists.
        if (mCurveFitBundle) {
            mCurveFitBundle->SetParams(mInitialValues);
            mCurveFitBundle->SetResultsFromOpen(mResultValues, ZData::CurveFit::Error(mFitStatus));
        }
        // Unlike the parameter lists, mResults is not resized: its present length sets the limit,
        // and children beyond it are dropped.
        int j = 0;
        for (QDomElement r = element.firstChildElement(kResult); !r.isNull() && j < mResults.size();
             r = r.nextSiblingElement(kResult), ++j) {
            mResults[j].name = r.attribute(QStringLiteral("ZCFDICurveFitResultsName"));
            mResults[j].abbreviation = r.attribute(QStringLiteral("ZCFDICurveFitResultsAbbreviation"));
            mResults[j].value = Double(r, QStringLiteral("ZCFDICurveFitResultsValue"));
            mResults[j].valid = Int(r, QStringLiteral("ZCFDICurveFitResultsValidity")) != 0;
        }
    }
    // Done whether or not the counts matched, so that the curve covers the same rectangle as the
    // data it was fitted to.
    if (mFitRenderer && mDataRenderer)
        mFitRenderer->setGeometry(mDataRenderer->geometry());
    // Comes last, so observers that read the item see the restored values and not a half-filled
    // state.
    NotifyObservers();
}
