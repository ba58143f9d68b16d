#pragma once

#include <QFrame>
#include <QString>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QSlider;
class ZToolButton;

// A page tool made of a caption over a horizontal slider with a number display. Subclasses turn
// the position into a spectrometer setting and a run parameter in SlotValueChanged. Owned by the
// page tools panel. GUI thread.
class PageSliderTool : public QFrame {
    Q_OBJECT
public:
    explicit PageSliderTool(QWidget *parent = nullptr);

    virtual void ResetToDefault() {}
    virtual int GetValue() const;
    // Values outside the range are clamped first, so the handling sees the position it shows.
    virtual void SetValue(int value);
    // -1 restores the default.
    virtual void SetValueOrDefault(int value);

    QSlider *GetSlider() const { return mSlider; }
    QLabel *GetNumberDisplay() const { return mNumberDisplay; }

protected slots:
    virtual void SlotValueChanged(int newValue);
    void SlotSliderMoved(int newValue);
    void SlotActionTriggered(int action);

protected:
    void CreateSlider(int minimum, int maximum, int value, int pageStep);
    void CreateNumberDisplay(QBoxLayout *layout);
    void ShowNumber(const QString &number);
    void SetUnit(const QString &unit) { mUnit = unit; }
    // The caption every slider tool puts on top.
    static QLabel *CreateCaption(const QString &text, QWidget *parent);

    QSlider *mSlider = nullptr;         // child
    QLabel *mNumberDisplay = nullptr;   // child
    QString mUnit;                      // empty: the number alone
};

// A slider tool with "-" and "+" buttons on either side of the slider, one single step each.
class PageEnhancedSliderTool : public PageSliderTool {
    Q_OBJECT
public:
    explicit PageEnhancedSliderTool(QWidget *parent = nullptr);

    ZToolButton *GetDecrementButton() const { return mDecrementButton; }
    ZToolButton *GetIncrementButton() const { return mIncrementButton; }

protected slots:
    void SlotDecrementClicked();
    void SlotIncrementClicked();

protected:
    // The slider must exist: the layout receives decrement button, slider, increment button.
    void CreateStepButtons(QHBoxLayout *layout);

    ZToolButton *mDecrementButton = nullptr;  // child
    ZToolButton *mIncrementButton = nullptr;  // child
};
