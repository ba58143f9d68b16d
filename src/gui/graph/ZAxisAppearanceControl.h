/*
 * Stores the drawing settings of an axis and reports changes through one hook that the derived
 * class supplies. A public setter assigns first and notifies second, so the hook already sees the
 * new value through the getters. Old and new values are not compared: setting an equal value
 * notifies too, and changing four settings notifies four times. The settings are independent of
 * one another, so no setter adjusts a second one.
 */
#pragma once

#include <QColor>
#include <QFont>

// The appearance settings of an axis; every setter stores and then calls
// AppearanceSettingsHaveChanged.
class ZAxisAppearanceControl {
public:
    virtual ~ZAxisAppearanceControl() = default;
    // The hook does not say which setting changed, so an override has to refresh everything that
    // depends on any of them. It must not call a setter unconditionally: with no test for equal
    // values, that would recurse without end.
    virtual void AppearanceSettingsHaveChanged() = 0;

    void SetMajorGridColor(const QColor &c) { mMajorGridColor = c; AppearanceSettingsHaveChanged(); }
    QColor GetMajorGridColor() const { return mMajorGridColor; }
    void SetMinorGridColor(const QColor &c) { mMinorGridColor = c; AppearanceSettingsHaveChanged(); }
    QColor GetMinorGridColor() const { return mMinorGridColor; }
    void SetScaleValueColor(const QColor &c) { mScaleValueColor = c; AppearanceSettingsHaveChanged(); }
    QColor GetScaleValueColor() const { return mScaleValueColor; }
    void SetShowMajorDivisions(bool b) { mShowMajorDivisions = b; AppearanceSettingsHaveChanged(); }
    bool GetShowMajorDivisions() const { return mShowMajorDivisions; }
    void SetShowMinorDivisions(bool b) { mShowMinorDivisions = b; AppearanceSettingsHaveChanged(); }
    bool GetShowMinorDivisions() const { return mShowMinorDivisions; }
    void SetTicksOnFarSide(bool b) { mTicksOnFarSide = b; AppearanceSettingsHaveChanged(); }
    bool GetTicksOnFarSide() const { return mTicksOnFarSide; }
    void SetShowScaleValues(bool b) { mShowScaleValues = b; AppearanceSettingsHaveChanged(); }
    bool GetShowScaleValues() const { return mShowScaleValues; }
    // Stored for callers; the axis does not read it.
    void SetShowAxisLine(bool b) { mShowAxisLine = b; AppearanceSettingsHaveChanged(); }
    bool GetShowAxisLine() const { return mShowAxisLine; }
    void SetAutomaticMajorDivisions(bool b) { mAutomaticMajorDivisions = b; AppearanceSettingsHaveChanged(); }
    bool GetAutomaticMajorDivisions() const { return mAutomaticMajorDivisions; }
    // Stored as given, without a range check and as a double, so a reader has to cope with
    // fractions, zero and negative numbers. Automatic divisions stay switched on or off as they
    // were.
    void SetRequestedMajorDivisions(double n) { mRequestedMajorDivisions = n; AppearanceSettingsHaveChanged(); }
    double GetRequestedMajorDivisions() const { return mRequestedMajorDivisions; }
    // Stored for callers; the axis does not read it.
    void SetRequestedMinorDivisions(double n) { mRequestedMinorDivisions = n; AppearanceSettingsHaveChanged(); }
    double GetRequestedMinorDivisions() const { return mRequestedMinorDivisions; }
    void SetMajorTickLength(float l) { mMajorTickLength = l; AppearanceSettingsHaveChanged(); }
    float GetMajorTickLength() const { return mMajorTickLength; }
    void SetMinorTickLength(float l) { mMinorTickLength = l; AppearanceSettingsHaveChanged(); }
    float GetMinorTickLength() const { return mMinorTickLength; }
    void SetScaleValueGap(float g) { mScaleValueGap = g; AppearanceSettingsHaveChanged(); }
    float GetScaleValueGap() const { return mScaleValueGap; }
    // Virtual together with its getter, so a derived class can keep the lock elsewhere; it should
    // then override both, and an override of the setter that skips this one must call the hook
    // itself.
    virtual void SetLockDivisionSettings(bool b) { mLockDivisionSettings = b; AppearanceSettingsHaveChanged(); }
    virtual bool GetLockDivisionSettings() const { return mLockDivisionSettings; }
    void SetIntegerScaleValues(bool b) { mIntegerScaleValues = b; AppearanceSettingsHaveChanged(); }
    bool GetIntegerScaleValues() const { return mIntegerScaleValues; }
    void SetAxisFont(const QFont &font) { mAxisFont = font; AppearanceSettingsHaveChanged(); }
    QFont GetAxisFont() const { return mAxisFont; }

protected:
    // Protected, so a derived class can write it directly, and then no notification goes out.
    bool mLockDivisionSettings = false;
    bool mFade = false; // toggled by a key; no accessor

private:
    // The defaults are set by initializers and not through the setters, so construction does not
    // call the hook, which is still pure virtual at that point.
    QColor mMajorGridColor = Qt::lightGray;
    // Lighter than the light gray of the major lines, so that the finer grid recedes behind the
    // coarser one.
    QColor mMinorGridColor = QColor(240, 240, 240);
    QColor mScaleValueColor = Qt::black;
    bool mShowMajorDivisions = true;
    bool mShowMinorDivisions = true;
    bool mTicksOnFarSide = false;
    bool mShowScaleValues = true;
    bool mShowAxisLine = true;
    // Starts on while a requested count of 5 is stored below, so both values exist side by side
    // and the reader decides which one counts.
    bool mAutomaticMajorDivisions = true;
    double mRequestedMajorDivisions = 5;
    double mRequestedMinorDivisions = 10;
    float mMajorTickLength = 7;
    float mMinorTickLength = 3;
    float mScaleValueGap = 3;
    bool mIntegerScaleValues = false;
    // A default-constructed QFont takes the application's default font.
    QFont mAxisFont;
};
