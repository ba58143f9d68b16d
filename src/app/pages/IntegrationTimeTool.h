#pragma once

#include "app/pages/IIntegrationTimeTool.h"
#include "app/pages/PageSliderTool.h"

// The spectrometer's integration time in milliseconds (1 to 1000), with step buttons and an
// "Auto Set" button that lets the controller find the best time. GUI thread.
class IntegrationTimeTool : public PageEnhancedSliderTool, public IIntegrationTimeTool {
    Q_OBJECT
public:
    explicit IntegrationTimeTool(QWidget *parent = nullptr);

    void ResetToDefault() override { SetValue(DefaultValue); }
    // From microseconds, truncated to whole milliseconds.
    void SetIntegrationTime(int microseconds) override;
    void UpdateLanguage();

    ZToolButton *GetAutoButton() const { return mAutoButton; }
    static constexpr int DefaultValue = 10;

protected slots:
    void SlotValueChanged(int value) override;
    void SlotIncButtonClicked() {}
    void SlotDecButtonClicked() {}
    void SlotAutoButtonClicked(bool checked);

private:
    QLabel *mCaption = nullptr;          // child
    ZToolButton *mAutoButton = nullptr;  // child
};
