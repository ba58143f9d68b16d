#pragma once

#include <QColor>

class QDomElement;

// How a data area draws its background: grid, origin and focus-frame colours, a common opacity,
// which divisions show and which edge and origin lines appear. A base of the data area, which
// answers the change hooks; saved as one element inside the plot area's element.
class ZDataAreaAppearanceSettings {
public:
    ZDataAreaAppearanceSettings();
    virtual ~ZDataAreaAppearanceSettings() = default;

    // Appends the element "ZDataAreaAppearanceSettings" to parent.
    virtual void SaveAttributes(QDomElement &parent);
    // Reads the first child "ZDataAreaAppearanceSettings" of parent; without one nothing changes.
    virtual void RestoreAttributes(QDomElement &parent);

    virtual void SetMajorGridColor(const QColor &color) { mMajorGridColor = color; }
    virtual QColor GetMajorGridColor() const { return mMajorGridColor; }
    virtual void SetMinorGridColor(const QColor &color) { mMinorGridColor = color; }
    virtual QColor GetMinorGridColor() const { return mMinorGridColor; }
    virtual void SetOriginColor(const QColor &color) { mOriginColor = color; }
    virtual QColor GetOriginColor() const { return mOriginColor; }
    virtual void SetBorderColor(const QColor &color) { mBorderColor = color; }
    virtual QColor GetBorderColor() const { return mBorderColor; }
    virtual void MajorDivisionsVisibilityChanged() {}
    virtual void SetShowMajorDivisions(bool show) {
        mShowMajorDivisions = show;
        MajorDivisionsVisibilityChanged();
    }
    virtual bool GetShowMajorDivisions() const { return mShowMajorDivisions; }
    virtual void SetShowMinorDivisions(bool show) {
        mShowMinorDivisions = show;
        MinorDivisionsVisibilityChanged();
    }
    virtual bool GetShowMinorDivisions() const { return mShowMinorDivisions; }
    virtual void MinorDivisionsVisibilityChanged() {}
    virtual void SetShowBorder(bool show) { mShowBorder = show; }
    virtual bool GetShowBorder() const { return mShowBorder; }
    virtual void SetUseOpacity(bool use) { mUseOpacity = use; }
    virtual bool GetUseOpacity() const { return mUseOpacity; }
    virtual void AppearanceNeedsRepaint() {}
    virtual void SetOpacity(int opacity) { mOpacity = opacity; }
    virtual int GetOpacity() const { return mOpacity; }
    virtual void OpacityNeedsRepaint() {}
    virtual void AppearanceRestored() {}
    // Whoever changes the edge fields calls it afterwards.
    virtual void EdgeLinesChanged() {}

    // Written directly by the application.
    bool mTopEdge = false;
    bool mBottomEdge = false;
    bool mLeftEdge = false;
    bool mRightEdge = false;
    bool mShowHorizontalOriginLine = true;

protected:
    // A colour with the common opacity as its alpha when that is in use.
    QColor OpaqueColor(const QColor &color) const;

    QColor mMajorGridColor;
    QColor mMinorGridColor;
    QColor mOriginColor;
    QColor mBorderColor;
    bool mUseOpacity = true;
    int mOpacity = 255;
    bool mShowMajorDivisions = true;
    bool mShowMinorDivisions = true;
    bool mShowBorder = false;
};
