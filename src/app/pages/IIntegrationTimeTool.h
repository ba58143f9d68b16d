#pragma once

// The integration-time page tool, as the controller hands it the time an automatic search found.
// GUI thread.
class IIntegrationTimeTool {
public:
    virtual ~IIntegrationTimeTool() = default;
    virtual void SetIntegrationTime(int integrationTime) = 0;
};
