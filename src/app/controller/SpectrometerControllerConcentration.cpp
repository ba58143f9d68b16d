// The concentration of a time run's reading: the texts of its calculation from the solution run's
// calibration line, and the records the controller keeps of them.
#include "app/controller/SpectrometerController.h"

#include "base/locale/ZNumberSymbols.h"
#include "base/locale/ZResourceManager.h"
#include "calculator/expressions/ICalculationExpressionAccess.h"
#include "calculator/expressions/ICalculationManager.h"
#include "calculator/expressions/ICalculationScopeContainer.h"
#include "calculator/language/ICalculationParser.h"
#include "calculator/language/ZCalcNameDelimiting.h"
#include "data/core/IRepository.h"
#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"
#include "data/core/ZNamespaceFactory.h"
#include "data/measurements/ICalculationMeasurement.h"
#include "data/measurements/IDataMeasurement.h"
#include "data/storage/IDataInfo.h"

#include <QDebug>

#include <memory>

#include <cmath>

namespace {

// The edge character encloses a reference and the separator divides its measurement from its run
// group, inside square brackets.
constexpr QChar ReferenceEdge(0x1A);
constexpr QChar ReferenceSeparator(0x1D);
constexpr auto CalculationGroup = ZData::DataParameter::DataGroup::Enum(10);
constexpr auto UserScope = ZCalcParserLib::ScopeType::User;
constexpr unsigned STR_CONCENTRATION = 11007;

// Twelve decimals of the exact value, trailing zeros trimmed, in the application's decimal point
// and never grouped: the calculator reads a thousands separator as syntax, and a slope rounded to
// fewer significant digits would move every concentration.
QString FormulaNumber(double value) {
    // The C locale format puts a point here whatever the user's language; it is replaced at the
    // end.
    QString text = QString::number(value, 'f', 12);
    if (text.contains(QLatin1Char('.'))) {
        // Zeros go only from behind the point: 100.000000000000 shrinks to "100." and then to 100,
        // while 0.250000000000 becomes 0.25. The point itself stops the loop before it reaches the
        // whole digits.
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    return text.replace(QLatin1Char('.'), ZNumberSymbols::Current()->decimalPoint);
}

} // namespace

// Adds an empty record when the run has none, so code that only asks should search the map itself.
// The result refers into the map; the callers here copy it or finish with it in one statement.
SolutionRunInfo &SpectrometerController::GetSolutionRunInfo(unsigned solutionRun) {
    auto found = mSolutionRunInfo.find(solutionRun);
    if (found == mSolutionRunInfo.end())
        found = mSolutionRunInfo.insert(solutionRun, SolutionRunInfo());
    return found.value();
}

// Succeeds only when the control answers 0 and the stored value converts to a number. On failure
// the value is -1, which a run could also hold, so callers must go by the returned flag.
bool SpectrometerController::GetRunParameterInt(unsigned run, const ExperimentUID &parameter,
                                                int &value) const {
    QVariant read;
    ZData::IDataParameterControl *control = ZData::RunParameterControl();
    bool ok = false;
    int number = 0;
    if (control && !parameter.IsNull() && control->GetRunParameterValue(read, run, parameter) == 0 &&
        read.isValid())
        number = read.toInt(&ok);
    value = ok ? number : -1;
    return ok;
}

// Follows the same rule as the integer reader: -1.0 on failure, with the returned flag as the only
// proof that a value was found.
bool SpectrometerController::GetRunParameterDouble(unsigned run, const ExperimentUID &parameter,
                                                   double &value) const {
    QVariant read;
    ZData::IDataParameterControl *control = ZData::RunParameterControl();
    bool ok = false;
    double number = 0.0;
    if (control && !parameter.IsNull() && control->GetRunParameterValue(read, run, parameter) == 0 &&
        read.isValid())
        number = read.toDouble(&ok);
    value = ok ? number : -1.0;
    return ok;
}

// A run without a stored measurement type counts as not absorbance, so its formula is built on
// intensity.
bool SpectrometerController::UsesAbsorbanceReading(unsigned solutionRun) const {
    int type = -1;
    return GetRunParameterInt(solutionRun, mRunParameterIDs[SpecMeasType], type) &&
           type == SpectrometerTypes::AbsorbanceMeasurement;
}

// A run without a number is named by its negated ID, which keeps it apart from the positive run
// numbers: solution run 7 without a number and time run number 3 give ConcCalcForSoln-7Run3.
QString SpectrometerController::GetConcentrationCalculationName(unsigned solutionRun,
                                                                unsigned timeRun) const {
    int solutionNumber = 0, timeNumber = 0;
    const ExperimentUID &number = mRunParameterIDs[SpecRunNum];
    // Widened to 64 bits before the sign changes, because an unsigned run ID above 2147483647
    // would not fit an int once negated.
    const qint64 solution = GetRunParameterInt(solutionRun, number, solutionNumber) ? qint64(solutionNumber)
                                                                                    : -qint64(solutionRun);
    const qint64 time =
        GetRunParameterInt(timeRun, number, timeNumber) ? qint64(timeNumber) : -qint64(timeRun);
    return QStringLiteral("ConcCalcForSoln%1Run%2").arg(solution).arg(time);
}

// Solves the calibration line, reading = slope * concentration + intercept, for the concentration.
// With slope 2 and intercept 0.1 the text is (reference - 0.1) / 2, so a reading of 1.1 gives 0.5.
// An empty text means that no formula can be made, and BuildConcentrationExpression passes that
// on.
QString SpectrometerController::BuildConcentrationFormula(unsigned timeRun, bool useAbsorbance, double slope,
                                                          double intercept) const {
    // A line that is no number would turn every concentration into one.
    if (!std::isfinite(slope) || !std::isfinite(intercept))
        return QString();
    const ExperimentUID &measurement =
        mMeasurementIDs[useAbsorbance ? WavelengthAbsorbance : WavelengthIntensity];
    ZDataParameterManager *parameters = ZDataParameterManager::Instance();
    if (measurement.IsNull() || !parameters)
        return QString();
    // The reference names the run's group as well as the measurement, so the formula reads the
    // data of this time run and not of whichever run is latest.
    const ExperimentUID group = parameters->GetUniqueRunGroupID(timeRun);
    if (group.IsNull())
        return QString();
    QString reference = QStringLiteral("[") + ReferenceEdge + measurement.ToString() + ReferenceSeparator +
                        group.ToString() + ReferenceEdge + QStringLiteral("]");
    // A zero intercept is left out with its brackets. The spaces around the minus keep a negative
    // intercept apart from it, as in "reference - -0.1".
    if (intercept != 0.0)
        reference = QStringLiteral("(") + reference + QStringLiteral(" - ") + FormulaNumber(intercept) +
                    QStringLiteral(")");
    // A slope of exactly zero is replaced by ZeroSlopeDivisor, so the calculator is not handed a
    // division by zero for a flat line.
    return reference + QStringLiteral(" / ") + FormulaNumber(slope == 0.0 ? ZeroSlopeDivisor : slope);
}

// Joins the name and the formula to one assignment, or answers an empty text when either is
// missing. A name that contains a quotation mark is refused, because it would end the quoted
// symbol early.
QString SpectrometerController::BuildConcentrationExpression(const QString &name,
                                                             const QString &rightHandSide) {
    if (name.isEmpty() || rightHandSide.isEmpty() || name.contains(QLatin1Char('"')))
        return QString();
    // The name stays one symbol whatever the user called the calculation.
    const QByteArray utf8 = name.toUtf8();
    const bool quoted =
        ZCalcParserLib::NameRequiresDelimiter(utf8.constData()) != ZCalcParserLib::DelimiterUse::Bare;
    const QString left = quoted ? QLatin1Char('"') + name + QLatin1Char('"') : name;
    return left + QLatin1Char('=') + rightHandSide;
}

// Searches without GetSolutionRunInfo, so that asking about an unknown solution run adds no
// record. A time run without an entry yields a null ID and therefore null here.
ZData::IDataInfo *SpectrometerController::GetConcentrationCalculationInfo(unsigned solutionRun,
                                                                          unsigned timeRun) {
    const auto info = mSolutionRunInfo.constFind(solutionRun);
    if (info == mSolutionRunInfo.constEnd())
        return nullptr;
    const ExperimentUID calculation = info->mEntries.value(timeRun);
    ZData::IRepository *repository = ZData::Repository();
    auto *measurement = repository && !calculation.IsNull()
                            ? dynamic_cast<ZData::IDataMeasurement *>(repository->GetDataSource(calculation))
                            : nullptr;
    return measurement ? measurement->GetDataInfo(CalculationGroup, 1) : nullptr;
}

// Builds the expression, has the calculator store it, and only then configures and registers the
// measurement that results. A null ID means failure, and until the calculator has accepted the
// expression nothing is entered in the run's record.
ExperimentUID SpectrometerController::CreateConcentrationCalculation(unsigned solutionRun, unsigned timeRun) {
    // A copy, because saving the expression can raise events that change the map. The new entry is
    // therefore written through a fresh look-up further down.
    const SolutionRunInfo info = GetSolutionRunInfo(solutionRun);
    const bool absorbance = UsesAbsorbanceReading(solutionRun);
    ZCalcParserLib::ICalculationManager *manager = ZCalcParserLib::CalculationManager();
    ZCalcParserLib::ICalculationParser *parser = manager ? manager->GetCalcParser() : nullptr;
    ZCalcParserLib::ICalculationScopeContainer *container = manager ? manager->GetCalcContainer(UserScope) : nullptr;
    if (!parser || !container)
        return ExperimentUID();
    const QString expression =
        BuildConcentrationExpression(GetConcentrationCalculationName(solutionRun, timeRun),
                                     BuildConcentrationFormula(timeRun, absorbance, info.mSlope, info.mIntercept));
    if (expression.isEmpty())
        return ExperimentUID();
    // The parser is shared through the manager, so what an earlier caller left in it must go
    // before this text is parsed.
    parser->ClearParseState();
    parser->ParseFromString(expression, false);
    // Index -1 asks for a new expression with a data source of its own;
    // UpdateConcentrationCalculations passes the existing index and ID instead.
    const int index = parser->SaveExpressionToContainer(UserScope, -1, true, ZData::NullDataSourceID, nullptr);
    // Whatever the container did not take must not be committed by the next caller of the parser.
    parser->ClearParseState();
    ZCalcParserLib::ICalculationExpressionAccess *access = index >= 0 ? container->GetExpressionAccess(index) : nullptr;
    if (!access) {
        qWarning() << "SpectrometerController::CreateConcentrationCalculation: the calculator refused" << expression;
        return ExperimentUID();
    }
    const ExperimentUID calculation = access->GetExpressionDataSourceID();
    if (calculation.IsNull())
        return ExperimentUID();
    ConfigureConcentrationMeasurement(calculation, ZResourceManager::sInstance.LoadStringResource(STR_CONCENTRATION),
                                      GetConcentrationUnitText(true));
    // The key is the time run, so creating a calculation again for the same run replaces the
    // entry, and later updates follow the new one.
    GetSolutionRunInfo(solutionRun).mEntries.insert(timeRun, calculation);

    // The calculation's data set is named as the time run: recording has just numbered it.
    ZData::IRepository *repository = ZData::Repository();
    auto *measurement = repository ? dynamic_cast<ZData::IDataMeasurement *>(repository->GetDataSource(calculation))
                                   : nullptr;
    ZData::IDataInfo *set = measurement ? measurement->GetDataInfo(measurement->GetLatestDataSetID()) : nullptr;
    Namespaces::ZNamespaceFactory *names = Namespaces::ZNamespaceFactory::Instance();
    if (set && names && mSpectrometerRunID.GetValue() != 0)
        set->SetName(names->GetDefaultName(mSpectrometerRunID));
    return calculation;
}

// Rewrites the stored expressions after the calibration line has changed, keeping each
// calculation's index and data source. An entry that can't be rebuilt or is refused is skipped,
// and the loop goes on with the others.
void SpectrometerController::UpdateConcentrationCalculations(unsigned solutionRun) {
    const auto found = mSolutionRunInfo.constFind(solutionRun);
    if (found == mSolutionRunInfo.constEnd())
        return;
    const SolutionRunInfo info = found.value();  // a copy: the calculator's events may reach the map
    ZCalcParserLib::ICalculationManager *manager = ZCalcParserLib::CalculationManager();
    ZCalcParserLib::ICalculationParser *parser = manager ? manager->GetCalcParser() : nullptr;
    ZCalcParserLib::ICalculationScopeContainer *container = manager ? manager->GetCalcContainer(UserScope) : nullptr;
    if (!parser || !container)
        return;
    // One transaction spans the whole loop, so the edits of all time runs are handed to the
    // calculator as parts of the same change. It is released when the function ends.
    std::unique_ptr<ZCalcParserLib::ICalculationTransactionInfo> transaction(
        manager->CreateTransaction(ZCalcParserLib::PreferredSourceBehavior::OwnEdit));
    if (!transaction)
        return;
    const bool absorbance = UsesAbsorbanceReading(solutionRun);
    ZData::IRepository *repository = ZData::Repository();
    for (auto it = info.mEntries.cbegin(); it != info.mEntries.cend(); ++it) {
        const ExperimentUID &calculation = it.value();
        auto *measurement = repository && !calculation.IsNull()
                                ? dynamic_cast<ZData::ICalculationMeasurement *>(repository->GetDataSource(calculation))
                                : nullptr;
        // Looked up for each entry, since the index is a position in the container and not an
        // identity. An entry whose measurement or expression is gone gives -1 and is passed over.
        const int index = measurement ? container->GetDataSourceExpressionIndex(calculation) : -1;
        if (index < 0)
            continue;
        // The left side is the measurement's present name, not the generated one, so a calculation
        // the user has renamed keeps that name.
        const QString expression = BuildConcentrationExpression(
            measurement->GetLongName(), BuildConcentrationFormula(it.key(), absorbance, info.mSlope, info.mIntercept));
        if (expression.isEmpty())
            continue;  // the old expression stays
        parser->ClearParseState();
        parser->ParseFromString(expression, false);
        if (parser->SaveExpressionToContainer(UserScope, index, true, calculation, transaction.get()) < 0)
            qWarning() << "SpectrometerController::UpdateConcentrationCalculations: the calculator refused"
                       << expression;
        parser->ClearParseState();
        container->GetExpressionAccess(index);
    }
}

// Works on the calculator and the repository only. The entry in mSolutionRunInfo is not touched
// here, and once the source is gone the look-ups in this file skip it.
bool SpectrometerController::RemoveConcentrationCalculation(const ExperimentUID &calculation) {
    ZData::IRepository *repository = ZData::Repository();
    if (!repository || calculation.IsNull())
        return false;
    // The expression goes first: left in the user scope it would be saved with the experiment and
    // make the measurement again, with the deleted line, when the experiment is opened. Taking
    // it out keeps the measurement for an undo; the repository then lets it go for good.
    ZCalcParserLib::ICalculationManager *manager = ZCalcParserLib::CalculationManager();
    ZCalcParserLib::ICalculationScopeContainer *container = manager ? manager->GetCalcContainer(UserScope) : nullptr;
    // Without a calculator or a matching expression the index is -1, and the measurement is still
    // removed from the repository.
    const int index = container ? container->GetDataSourceExpressionIndex(calculation) : -1;
    if (index >= 0)
        container->RemoveExpression(index, false, nullptr);
    return repository->RemoveDataSource(calculation, false);
}
