import QtQuick 2.4
import QtQuick.Controls 1.3
import "."

// A two-item pop-up (confirm, cancel) over a translucent layer; a click beside it or Escape hides it.
Rectangle {
    id: prompt
    objectName: "confirmationPrompt"
    color: "#44000000"
    anchors.fill: parent
    visible: false

    property point attachPoint: Qt.point(0, 0)
    property int menuItemFontSize: 14
    property string confirmText: "!Delete!"
    property string cancelText: "!Cancel!"
    property int menuWidth: Math.max(confirmLabel.implicitWidth, cancelLabel.implicitWidth) + 40
    property int menuHeight: confirmLabel.implicitHeight + cancelLabel.implicitHeight + 40

    signal confirmed()
    signal canceled()

    focus: visible
    Keys.onEscapePressed: {
        event.accepted = true
        prompt.visible = false
    }

    onVisibleChanged: {
        if (visible) {
            var x = attachPoint.x
            if (x + menuWidth > prompt.width)
                x = prompt.width - menuWidth
            popup.x = Math.max(0, x)
            popup.y = attachPoint.y
            popup.opacity = 0
            fadeIn.start()
            prompt.forceActiveFocus()
        } else if (prompt.parent) {
            prompt.parent.forceActiveFocus()
        }
    }

    MouseArea {
        anchors.fill: parent
        onClicked: prompt.visible = false
    }

    Item {
        id: popup
        width: prompt.menuWidth
        height: prompt.menuHeight

        NumberAnimation { id: fadeIn; target: popup; property: "opacity"; from: 0; to: 1; duration: 400 }

        Rectangle {
            color: "#CC093C63"
            x: -2
            y: -2
            width: menu.width + 4
            height: menu.height + 4
        }
        Column {
            id: menu
            spacing: 0
            width: prompt.menuWidth
            Rectangle {
                width: parent.width
                height: confirmLabel.implicitHeight + 10
                color: confirmArea.containsMouse ? "#4385ba" : "#005596"
                Text {
                    id: confirmLabel
                    anchors.centerIn: parent
                    text: prompt.confirmText
                    textFormat: Text.PlainText
                    color: "white"
                    font.pointSize: prompt.menuItemFontSize
                }
                MouseArea {
                    id: confirmArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: prompt.confirmed()
                }
            }
            Rectangle {
                width: parent.width
                height: cancelLabel.implicitHeight + 10
                color: cancelArea.containsMouse ? "#4385ba" : "#005596"
                Text {
                    id: cancelLabel
                    anchors.centerIn: parent
                    text: prompt.cancelText
                    textFormat: Text.PlainText
                    color: "white"
                    font.pointSize: prompt.menuItemFontSize
                }
                MouseArea {
                    id: cancelArea
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: prompt.canceled()
                }
            }
        }
    }
}
