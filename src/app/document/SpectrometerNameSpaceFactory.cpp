/*
 * Turns a numbered object's namespace and number into a display name by looking up a "%1" format
 * and filling in the number. The constructor copies the formats from the string resources into a
 * table, so the strings must be loaded before CreateInstance() runs. The names without a number
 * bypass that table and load their text on each call.
 */
#include "app/document/SpectrometerNameSpaceFactory.h"

#include "data/core/Namespace.h"
#include "data/core/ZNumberedObjectID.h"

#include "base/locale/ZNumberFormatter.h"
#include "base/locale/ZResourceManager.h"

#include <limits>

namespace {
constexpr unsigned int sRunNameFormat = 10008;         // "Run #%1"
constexpr unsigned int sNoRunName = 10009;             // "No Run"
constexpr unsigned int sSourceRunNameFormat = 11082;   // "Source #%1"
constexpr unsigned int sSolutionRunNameFormat = 11083; // "Solution #%1"

QString Text(unsigned int id) {
    return ZResourceManager::sInstance.LoadStringResource(id);
}
} // namespace

SpectrometerNameSpaceFactory::SpectrometerNameSpaceFactory() {
    InitializeNamespaceNames();
}

void SpectrometerNameSpaceFactory::InitializeNamespaceNames() {
    // The table holds finished texts, not resource ids, so a change of language shows in numbered
    // names only after this method runs again.
    mDefaultNameFormats.clear();
    mDefaultNameFormats.insert(Namespaces::Namespace::Run, Text(sRunNameFormat));
    mDefaultNameFormats.insert(QStringLiteral("StandardRun"), Text(sRunNameFormat));
    mDefaultNameFormats.insert(QStringLiteral("ExperimentControlSettings"),
                               QStringLiteral("!XCSettings %1!"));
    mDefaultNameFormats.insert(QStringLiteral("SourceRun"), Text(sSourceRunNameFormat));
    mDefaultNameFormats.insert(QStringLiteral("SolutionRun"), Text(sSolutionRunNameFormat));
}

bool SpectrometerNameSpaceFactory::CreateInstance() {
    // A factory of whatever type that is already installed stays in place, and the caller gets
    // false.
    if (sInstance)
        return false;
    sInstance = std::make_unique<SpectrometerNameSpaceFactory>();
    return true;
}

SpectrometerNameSpaceFactory *SpectrometerNameSpaceFactory::Instance() {
    // Null both before installation and when the installed factory is of another class.
    return dynamic_cast<SpectrometerNameSpaceFactory *>(sInstance.get());
}

QString SpectrometerNameSpaceFactory::GetDefaultName(Namespaces::ZNumberedObjectID id) const {
    const auto format = mDefaultNameFormats.constFind(id.GetNamespace());
    // A namespace without a format gives a null string, not a placeholder text.
    if (format == mDefaultNameFormats.constEnd())
        return QString();
    const unsigned int number = id.GetValue();
    // Numbers beyond int (the monitor run's, for one) would come out negative through the formatter.
    const QString text = number <= unsigned(std::numeric_limits<int>::max())
                             ? ZNumberFormatter::IntegerToString(int(number), true, false)
                             : QString::number(number);
    // Run with number 3 gives "Run #3"; 4294967295 takes the plain-digit path above and stays
    // positive.
    return format.value().arg(text);
}

QString SpectrometerNameSpaceFactory::GetDefaultName(QString nameSpace) const {
    if (nameSpace == Namespaces::Namespace::Run)
        return Text(sNoRunName);
    return QStringLiteral("Bad namespace type");
}

QString SpectrometerNameSpaceFactory::GetNullObjectName(QString nameSpace) const {
    if (nameSpace == Namespaces::Namespace::Run)
        return Text(sNoRunName);
    return QStringLiteral("*");
}
