#pragma once

#include "app/graph/SpectrumGraphMetaTypes.h"

#include "data/core/ZDataAdapterTypes.h"

#include <QGraphicsWidget>
#include <QPixmap>

class IDataSelector;
class ZDataToken;

// The round button beside a time graph's Y axis: each left click steps the quick calculation
// none -> ln -> 1/x -> none and announces it; the axis that made it applies the choice.
// GUI thread only.
class SpectrometerQuickCalcButtonWidget : public QGraphicsWidget {
    Q_OBJECT
public:
    // Connects SignalChooseQuickCalc to slot (a SLOT() text) of receiver.
    SpectrometerQuickCalcButtonWidget(QGraphicsItem *parent, QObject *receiver, const char *slot);

    ZData::QuickCalcType::Enum GetChoice() const { return mChoice; }
    // A document's choice: taken without announcing it.
    void SetChoice(ZData::QuickCalcType::Enum choice) { mChoice = choice; }
    bool IsPressed() const { return mPressed; }
    bool IsHovered() const { return mHovered; }
    const QPixmap &GetIconPixmap() const { return mIcon; }

    void paint(QPainter *painter, const QStyleOptionGraphicsItem *option, QWidget *widget) override;
    QSizeF sizeHint(Qt::SizeHint which, const QSizeF &constraint = QSizeF()) const override;

signals:
    void SignalChooseQuickCalc(ZData::QuickCalcType::Enum type);

public slots:
    void SlotNoQCSelected();
    void SlotInverseQCSelected();
    void SlotNaturalLogQCSelected();
    void OnDataSelectorChanged(IDataSelector *selector, ZDataToken &token);

protected:
    void hoverMoveEvent(QGraphicsSceneHoverEvent *event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent *event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent *event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent *event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent *event) override;

private:
    static bool IsScaledDisplay();

    bool mPressed = false;
    bool mHovered = false;
    ZData::QuickCalcType::Enum mChoice = static_cast<ZData::QuickCalcType::Enum>(0);
    QPixmap mIcon;
};
