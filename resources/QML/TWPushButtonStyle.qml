import QtQuick 2.4
import QtQuick.Controls 1.3
import QtQuick.Controls.Styles 1.3

// The push buttons of the application's dialogs: a flat face with a thin border, raised only on
// hover when autoRaise is set.
ButtonStyle {
    id: pushStyle
    objectName: "pushButtonStyle"
    property color borderColor: "white"
    property int borderRadius: 2
    property int imageWidth: 0
    property int imageHeight: 0
    property bool autoRaise: false
    property int fontSize: 12

    background: Rectangle {
        implicitWidth: 60
        implicitHeight: 26
        radius: pushStyle.borderRadius
        border.width: pushStyle.autoRaise && !control.hovered ? 0 : 1
        border.color: pushStyle.borderColor
        color: control.pressed ? "#2b6aa3" : (control.hovered ? "#4f8fc6" : "#3c7cb4")
    }
    label: Row {
        spacing: 4
        layoutDirection: Qt.application.layoutDirection
        Image {
            source: control.iconSource
            visible: control.iconSource != ""
            width: pushStyle.imageWidth > 0 ? pushStyle.imageWidth : implicitWidth
            height: pushStyle.imageHeight > 0 ? pushStyle.imageHeight : implicitHeight
            anchors.verticalCenter: parent.verticalCenter
        }
        Text {
            text: control.text
            textFormat: Text.PlainText
            color: "white"
            font.pointSize: pushStyle.fontSize
            anchors.verticalCenter: parent.verticalCenter
        }
    }
}
