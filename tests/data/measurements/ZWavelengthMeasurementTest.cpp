/*
 * Takes one wavelength master through its states in a single test: fixed types, units and name
 * while empty, then the run of an associated spectrum, then XML save and open, then renaming
 * through a proxy. The steps share that master, so order matters: the rename comes last because
 * earlier checks expect the name "Wavelength".
 */
#include "data/measurements/ZWavelengthMeasurement.h"

#include "data/measurements/IndependentTestSupport.h"

#include <QDomDocument>

#include <gtest/gtest.h>

namespace {

class ZWavelengthMeasurementTest : public StagingFolderTest {
protected:
    MeasurementRepository mRepository;
    FollowedMeasurement mSpectrum{TestId(10)};
};

} // namespace

TEST_F(ZWavelengthMeasurementTest, FollowsSpectraInNanometresAndSavesNothing) {
    ZWavelengthMeasurement master(ZData::MasterWavelengthMeasurementID, nullptr, nullptr);
    mRepository.AddMeasurement(master);
    mRepository.AddMeasurement(mSpectrum);
    EXPECT_EQ(master.GetDataSourceType(), ZData::DataSourceType::Wavelength);
    EXPECT_EQ(master.GetIndependentMeasurementType(), ZData::IndependentMeasurementType::Wavelength);
    EXPECT_EQ(master.GetIndependentVariableType(), ZData::IndependentVariableType::Wavelength);
    EXPECT_EQ(int(master.GetGenericMeasurementType()), 91);
    EXPECT_EQ(int(master.GetBaseUnit()), 1288);
    EXPECT_EQ(int(master.GetDefaultUnit()), 1288);
    EXPECT_EQ(master.GetLongName(), "Wavelength");
    EXPECT_EQ(master.GetSymbolName(), "wavelen");
    EXPECT_EQ(master.GetNumberFormatter().GetFixedPrecision(), 3);
    // Empty before the association, so the run found later under TestId(100) must have come from
    // the spectrum.
    EXPECT_EQ(master.GetNumberOfDataSets(ZData::DataSetFilter::All), 0u);

    // Spectra 2 nm apart: the resolution stays the finest a measurement may have.
    mSpectrum.mVariable = ZData::IndependentVariableType::Wavelength;
    mSpectrum.mResolution = 2.0;
    mSpectrum.AddRun(TestId(100), 1, {400.0, 402.0, 404.0});
    master.AddAssociation(mSpectrum.GetDataToken());
    // Stops the test on null, since the next line dereferences the data set.
    ASSERT_NE(master.GetDataSet(TestId(100)), nullptr);
    EXPECT_EQ(Xs(*master.GetDataSet(TestId(100))), (QVector<double>{400.0, 402.0, 404.0}));
    EXPECT_DOUBLE_EQ(master.GetResolution(), ZData::MaxMeasurementResolution);
    EXPECT_EQ(master.GetIndependentVariableDefaultAccuracy(), 0.0);

    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Wavelength"));
    master.Save(element);
    EXPECT_TRUE(element.attributes().isEmpty());
    EXPECT_FALSE(element.hasChildNodes());
    // Plants a name that differs from the current one, so an Open that read the attribute would
    // show up in the check below.
    element.setAttribute(QStringLiteral("LongName"), QStringLiteral("Other"));
    master.Open(element);
    EXPECT_EQ(master.GetLongName(), "Wavelength");

    // The measurement name is the long name; a proxy renames its master.
    ZWavelengthMeasurement proxy(TestId(2), &master, nullptr);
    proxy.SetLongName(QStringLiteral("Lambda"));
    EXPECT_EQ(master.GetLongName(), "Lambda");
    EXPECT_EQ(master.GetMeasurementName(), "Lambda");
    EXPECT_EQ(proxy.GetMeasurementName(), "Lambda");
    EXPECT_FALSE(proxy.IsPrimary());
    // The master is a local and dies before the fixture's spectrum, so the association is dropped
    // while both still exist.
    master.RemoveAssociation(mSpectrum.GetDataToken());
}
