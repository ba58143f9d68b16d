/*
 * Checks how system constants registered with the repository, and constants a user adds, live
 * through resets, saving and opening. A registration is only a template: the constant itself
 * appears at the next Reset, or when an opened document has none of that type. The fixture reads
 * the repository afresh for each check, and passes experiments on as text, so that opening starts
 * from a newly parsed document. Values are chosen to differ between registration, user edit and
 * repeated registration, so that each expectation shows which of them won.
 */
#include "data/core/ZDataRepository.h"

#include "RepositoryTestSupport.h"
#include "data/measurements/ZExperimentalConstant.h"
#include "data/measurements/ZTimeMeasurement.h"

#include <QDomDocument>

namespace {

using Type = ZData::ConfiguredSystemConstantType::Enum;
// The base unit expected of a constant whose registration gave its unit as free text, such as
// "drops/mL", instead of a unit code.
constexpr auto kCustomUnit = ZData::UnitType::Enum(0x8000);

class ZDataRepositoryConstantsTest : public StartedRepositoryTest {
protected:
    // Gathers the list anew on each call, so a test asks again after Reset or Open instead of
    // keeping earlier pointers. Sources that are not constants fail the cast, and deleted ones are
    // skipped.
    QList<ZExperimentalConstant *> Constants() const {
        QList<ZExperimentalConstant *> constants;
        for (ZDataSource *source : mRepository->GetDataSources())
            if (auto *constant = dynamic_cast<ZExperimentalConstant *>(source); constant && !constant->IsDeleted())
                constants.append(constant);
        return constants;
    }
    // User-defined constants are passed over, so one whose type number happened to match could not
    // be taken for the system constant. Null when no live constant has the type.
    ZExperimentalConstant *ConstantOfType(int type) const {
        for (ZExperimentalConstant *constant : Constants())
            if (!constant->IsUserDefined() && constant->GetConstantType() == type)
                return constant;
        return nullptr;
    }
    static double Value(const ZExperimentalConstant *constant) {
        ZDataValue value;
        constant->GetDataValue(value);
        return value.GetNumber();
    }
    QString SavedDocument() { return SaveDocument().toString(); }
    // A failed ASSERT leaves only this helper, not the test that called it; the repository is then
    // left unopened.
    void Open(const QString &text) {
        QDomDocument document;
        ASSERT_TRUE(document.setContent(text));
        QDomElement root = document.documentElement();
        mRepository->Open(root);
    }
};

} // namespace

// Registrations give one constant per type at every reset, with the registered names, symbol,
// value and unit; a repeated type gives none of its own.
TEST_F(ZDataRepositoryConstantsTest, RegistrationsBecomeConstantsAtReset) {
    mRepository->RegisterSystemConstant(Type(3), "Gravity", "g", ZDataValue(9.80665),
                                        ZData::GenericMeasurementType::Enum(7), ZData::UnitType::Enum(0x10101));
    mRepository->RegisterSystemConstant(Type(5), "Drops", "d", ZDataValue(20.0), "drops/mL");
    // Repeats type 3 with other names and the value 1.0, so a second constant would raise the
    // count to 3 and a replaced one would show in the name, symbol and value checks.
    mRepository->RegisterSystemConstant(Type(3), "Gravity again", "g2", ZDataValue(1.0),
                                        ZData::GenericMeasurementType::Enum(7), ZData::UnitType::Enum(0x10101));
    EXPECT_TRUE(Constants().isEmpty()) << "registering alone makes no constant";

    // The second round shows that registrations outlive a reset and that constants do not pile up:
    // the count is 2 both times, not 4.
    for (int reset = 0; reset < 2; ++reset) {
        SCOPED_TRACE(reset);
        mRepository->Reset();
        ASSERT_EQ(Constants().size(), 2);
        const ZExperimentalConstant *gravity = ConstantOfType(3);
        const ZExperimentalConstant *drops = ConstantOfType(5);
        ASSERT_TRUE(gravity && drops);
        EXPECT_EQ(gravity->GetLongName(), "Gravity");
        EXPECT_EQ(gravity->GetMeasurementName(), "Gravity");
        EXPECT_EQ(gravity->GetSymbolName(), "g");
        EXPECT_EQ(Value(gravity), 9.80665);
        EXPECT_EQ(gravity->GetBaseUnit(), ZData::UnitType::Enum(0x10101));
        EXPECT_EQ(gravity->GetDefaultUnit(), ZData::UnitType::Enum(0x10101));
        EXPECT_EQ(gravity->GetGenericMeasurementType(), ZData::GenericMeasurementType::Enum(7));
        EXPECT_EQ(drops->GetBaseUnit(), kCustomUnit);
        EXPECT_EQ(drops->GetDefaultUnitString(), "drops/mL");
        EXPECT_EQ(drops->GetGenericMeasurementType(), ZData::GenericMeasurementType::Custom);
    }
    // Asking again between resets adds nothing, because types 3 and 5 already have their
    // constants.
    mRepository->AddRegisteredSystemConstants();
    EXPECT_EQ(Constants().size(), 2);

    // The typed getters: constants only.
    const ExperimentUID gravityID = ConstantOfType(3)->GetDataSourceID();
    ZData::ISingleValueDataSource *single = mRepository->GetSingleValueDataSource(gravityID);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(ZDataRepository::GetActualSingleValueSource(single), ConstantOfType(3));
    const ExperimentUID timeID = mRepository->GetTimeMeasurement()->GetDataSourceID();
    // The time measurement is a live source with a valid ID, yet both getters give null for it.
    EXPECT_EQ(mRepository->GetSingleValueDataSource(timeID), nullptr);
    EXPECT_EQ(ZDataRepository::GetActualSingleValueSource(mRepository->GetDataSource(timeID)), nullptr);
    EXPECT_EQ(ZDataRepository::GetActualSingleValueSource(nullptr), nullptr);
}

// A saved experiment brings back its own copies of the system constants (values the user changed
// included) and the user's constants with their names and units; a registration the document
// lacks gets its constant with the registered value.
TEST_F(ZDataRepositoryConstantsTest, DocumentsKeepTheirConstants) {
    mRepository->RegisterSystemConstant(Type(3), "Gravity", "g", ZDataValue(9.80665),
                                        ZData::GenericMeasurementType::Enum(7), ZData::UnitType::Enum(0x10101));
    mRepository->Reset();
    // Differs from the registered 9.80665, so the value found after opening tells which side it
    // came from.
    ConstantOfType(3)->SetDataValue(ZDataValue(9.81));
    const ZDataToken mine =
        mRepository->AddExperimentalConstant("Cup mass", ZDataValue(0.125), true, QStringLiteral("cups"));
    ASSERT_FALSE(mine.GetDataSourceID().IsNull());
    const ExperimentUID gravityID = ConstantOfType(3)->GetDataSourceID();
    const QString saved = SavedDocument();

    // A newer program registers one more constant; then the document opens.
    mRepository->RegisterSystemConstant(Type(8), "Speed of sound", "c", ZDataValue(343.0),
                                        ZData::GenericMeasurementType::Enum(9), ZData::UnitType::Enum(0x10201));
    // Takes the session back to what the registrations give, types 3 and 8. The cup constant is
    // gone, so finding it later proves that the document brought it.
    mRepository->Reset();
    ASSERT_EQ(Constants().size(), 2);
    Open(saved);

    const QList<ZExperimentalConstant *> constants = Constants();
    // Types 3 and the cup come from the document and type 8 from its registration. A gravity
    // constant kept beside the document's copy would make it 4.
    ASSERT_EQ(constants.size(), 3);
    const ZExperimentalConstant *gravity = ConstantOfType(3);
    ASSERT_NE(gravity, nullptr);
    EXPECT_EQ(gravity->GetDataSourceID(), gravityID);
    EXPECT_EQ(Value(gravity), 9.81);
    EXPECT_EQ(gravity->GetLongName(), "Gravity");
    EXPECT_EQ(gravity->GetSymbolName(), "g");
    ASSERT_NE(ConstantOfType(8), nullptr);
    EXPECT_EQ(Value(ConstantOfType(8)), 343.0);
    auto *cup = dynamic_cast<ZExperimentalConstant *>(mRepository->FindDataSource(mine.GetDataSourceID()));
    ASSERT_NE(cup, nullptr);
    EXPECT_TRUE(cup->IsUserDefined());
    EXPECT_EQ(cup->GetLongName(), "Cup mass");
    EXPECT_EQ(Value(cup), 0.125);
    EXPECT_EQ(cup->GetDefaultUnitString(), "cups");
}
