import QtQuick 2.4
import QtQuick.Controls 1.3
import QtQuick.Controls.Styles 1.3

// The push buttons of the application's dialogs: an icon above the text, a thin rounded border,
// the face filled while pressed and, with autoRaise, only drawn under the pointer or when checked.
ButtonStyle {
    id: pushStyle
    objectName: "pushButtonStyle"
    property color borderColor: "white"
    property int borderRadius: 10
    property bool autoRaise: false
    property int imageWidth: 32
    property int imageHeight: 32
    property int fontSize: 12
    property color backgroundColor: "transparent"

    padding { top: 3; left: 3; right: 3; bottom: 3 }

    background: Rectangle {
        implicitWidth: 20
        implicitHeight: 20
        radius: pushStyle.borderRadius
        border.width: 1
        border.color: control.enabled ? pushStyle.borderColor : Qt.rgba(1, 1, 1, 0.4)
        color: control.pressed ? "#005596" : pushStyle.backgroundColor
        visible: (control.hovered && control.enabled) || control.checked || !pushStyle.autoRaise
    }
    // Sized by hand rather than by a positioner: a positioner lays out only when the scene first
    // renders, and the dialogs size themselves from these buttons before that.
    label: Item {
        readonly property bool hasIcon: control.iconSource != ""
        readonly property bool hasText: control.text !== ""
        implicitWidth: Math.max(hasIcon ? pushStyle.imageWidth : 0, hasText ? labelText.implicitWidth : 0)
        implicitHeight: (hasIcon ? pushStyle.imageHeight : 0) + (hasIcon && hasText ? 2 : 0)
                        + (hasText ? labelText.implicitHeight : 0)
        opacity: control.enabled ? 1.0 : 0.25
        Image {
            id: labelIcon
            source: control.iconSource
            visible: parent.hasIcon
            sourceSize.width: pushStyle.imageWidth
            sourceSize.height: pushStyle.imageHeight
            width: pushStyle.imageWidth
            height: pushStyle.imageHeight
            anchors.horizontalCenter: parent.horizontalCenter
            y: (parent.height - parent.implicitHeight) / 2
        }
        Text {
            id: labelText
            text: control.text
            visible: parent.hasText
            textFormat: Text.PlainText
            wrapMode: Text.NoWrap
            color: control.enabled ? "white" : "#C0D6E8"
            font.pointSize: pushStyle.fontSize
            anchors.horizontalCenter: parent.horizontalCenter
            y: (parent.height - parent.implicitHeight) / 2 + (parent.hasIcon ? pushStyle.imageHeight + 2 : 0)
        }
    }
}
