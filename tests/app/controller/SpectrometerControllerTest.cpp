/*
 * Tests that run parameters registered by the controller survive a save and reload through the
 * data parameter manager. The test registers them, fills them for one run, saves the definitions
 * and values to an XML element, restarts the manager and opens that element again. The fixture
 * starts the manager singleton before the test body and stops it afterwards, so the controller is
 * set up against a live manager.
 */
#include "app/controller/SpectrometerController.h"

#include "data/core/ZDataIdentifiers.h"
#include "data/core/ZDataParameterManager.h"

#include <gtest/gtest.h>

#include <QDomDocument>

namespace {

class SpectrometerControllerTest : public testing::Test {
protected:
    void SetUp() override { ZDataParameterManager::Start(); }
    void TearDown() override { ZDataParameterManager::Stop(); }
};

} // namespace

// The application's fourteen parameters come back from a saved document with their values and types.
TEST_F(SpectrometerControllerTest, RunParametersRoundTrip) {
    SpectrometerController controller;
    ASSERT_TRUE(controller.SetUpRunParameters());
    ZDataParameterManager *manager = ZDataParameterManager::Instance();
    const ExperimentUID run(0x5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
    manager->CreateRunParameterSet(run);
    // The run is given number 2, and the later writes and reads address it by that number rather
    // than by its ID.
    QVariant number(2u);
    ASSERT_EQ(manager->_SetRunParameterValue(run, ZData::DataParameter::RunNumber, number, true), 0);
    QVariantList values;
    for (int i = 0; i < SpectrometerController::RunParameterCount; ++i) {
        QVariant value = i == SpectrometerController::WavelengthStr ? QVariant(QStringLiteral("540.5 nm"))
                         : i == SpectrometerController::Wavelength  ? QVariant(540.5)
                                                                    : QVariant(i * 3 - 7);
        // The integers differ for each index (5 gives 8, 6 gives 11), so two swapped parameters
        // would show up as wrong values.
        values << value;
        ASSERT_EQ(manager->SetRunParameterValue(2, controller.GetRunParameterID(SpectrometerController::RunParameter(i)),
                                                value),
                  0);
    }

    QDomDocument document;
    QDomElement root = document.createElement("DataRepository");
    manager->Save(root);
    int definitions = 0;
    for (QDomElement d = root.firstChildElement("RunParameterGroup").firstChildElement("RunParameterDefinition");
         !d.isNull(); d = d.nextSiblingElement("RunParameterDefinition"))
        definitions += d.attribute("RunParameterAttributes") == "1";
    EXPECT_EQ(definitions, 14);

    // Restarting drops the manager's state, so what is read below can only come from the saved
    // element. The old pointer must be fetched again. The controller is not set up again: the IDs
    // it got earlier must still find the reloaded parameters.
    ZDataParameterManager::Stop();
    ZDataParameterManager::Start();
    manager = ZDataParameterManager::Instance();
    manager->Open(root);
    for (int i = 0; i < SpectrometerController::RunParameterCount; ++i) {
        SCOPED_TRACE(SpectrometerController::GetRunParameterName(SpectrometerController::RunParameter(i)).toStdString());
        QVariant read;
        ASSERT_EQ(manager->GetRunParameterValue(read, 2, controller.GetRunParameterID(SpectrometerController::RunParameter(i))), 0);
        EXPECT_EQ(read, values[i]);
        // QVariant equality can convert between numeric types, so the type needs its own check.
        EXPECT_EQ(read.userType(), values[i].userType());
    }
}
