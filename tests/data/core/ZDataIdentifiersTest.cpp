/*
 * Compares the predefined identifiers of run parameters, data sources and data sets with their
 * UUID texts. One table pairs each identifier object with its text, and a single loop checks both
 * the text form and whether the identifier equals the null one.
 */
#include "data/core/ZDataIdentifiers.h"

#include <gtest/gtest.h>

// Saved documents carry these values as text: each must be exactly its fixed UUID, the null ones
// the null identifier.
TEST(ZDataIdentifiers, FixedValues) {
    struct Case {
        const char *name;
        // A reference, so the loop examines the library's own object and not a copy made for the
        // table.
        const ExperimentUID &id;
        const char *text;
    };
    using namespace ZData;
    // Five entries share the null UUID and therefore compare equal to one another. InvalidSetID is
    // not among them: it has a value of its own, so a null check does not recognise it.
    const Case cases[] = {
        {"DataParameter::RunNumber", DataParameter::RunNumber, "220b6554-b900-48d4-af7c-c26c715b1d8a"},
        {"DataParameter::RunName", DataParameter::RunName, "6146dbbd-4655-4ef2-8e97-41077f540fc8"},
        {"DataParameter::RunStartTime", DataParameter::RunStartTime, "41d3da07-5078-4629-9782-ff43029a85e3"},
        {"DataParameter::RunStopTime", DataParameter::RunStopTime, "ecbdf5bb-eb82-4582-8911-6c8a4dff66ad"},
        {"DataParameter::RecordingStartTime", DataParameter::RecordingStartTime,
         "149d498d-e8f6-4fb8-87d9-b758b638fc99"},
        {"DataParameter::SampleRates", DataParameter::SampleRates, "fb92178f-ac57-4584-85f8-6811bc7dde57"},
        {"DataParameter::RecordingMode", DataParameter::RecordingMode,
         "d40562c1-14e5-4e12-a093-f0bc8de69b67"},
        {"NullDataSourceID", NullDataSourceID, "00000000-0000-0000-0000-000000000000"},
        {"MasterWavelengthMeasurementID", MasterWavelengthMeasurementID,
         "e84ffdb8-b59b-4345-a43f-f3e60defb16a"},
        {"MasterIndexSourceID", MasterIndexSourceID, "da3ad186-f6ed-4e83-bd4e-51e095f10e7a"},
        {"UseCurrentSourceID", UseCurrentSourceID, "5c6e25b5-d97c-4272-a606-6f0d90ed0b9e"},
        {"NullUniqueGroupID", NullUniqueGroupID, "00000000-0000-0000-0000-000000000000"},
        {"NullSetID", NullSetID, "00000000-0000-0000-0000-000000000000"},
        {"NullSelectionID", NullSelectionID, "00000000-0000-0000-0000-000000000000"},
        {"NullSelectionScopeID", NullSelectionScopeID, "00000000-0000-0000-0000-000000000000"},
        {"InvalidSetID", InvalidSetID, "547fbaf3-2633-4e9b-a32b-6fb9d184daae"},
        {"LatestDataSet", LatestDataSet, "7ccc2ef6-49bc-4761-8470-aa7c8aef7a14"},
        {"AutoSetID", AutoSetID, "dda94ba9-0a86-441f-bf48-b4db4dbf23e8"},
        {"IndexSetID", IndexSetID, "af301ef8-d96e-4f20-91b8-e0de8a42b7a4"},
        {"FrequencySetID", FrequencySetID, "c5afb57e-0eaf-42a5-b765-80343c225c82"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // ToString puts braces around the UUID and writes its letters in lower case; the table
        // holds the text without braces.
        EXPECT_EQ(c.id.ToString(), QStringLiteral("{%1}").arg(QLatin1String(c.text)));
        // Eight leading zeros are enough to tell the null entries apart, as long as no other UUID
        // in the table starts that way.
        EXPECT_EQ(c.id == ExperimentUID::Null, QString::fromLatin1(c.text).startsWith("00000000"));
    }
}
