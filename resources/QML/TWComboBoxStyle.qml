import QtQuick 2.4
import QtQuick.Controls 1.3
import QtQuick.Controls.Styles 1.3

// The dialogs' combo box: the current text in white on a transparent rounded frame.
ComboBoxStyle {
    id: comboStyle
    objectName: "comboBoxStyle"
    property int fontSize: 12

    background: Rectangle {
        implicitWidth: 120
        implicitHeight: 26
        radius: 10
        color: "transparent"
        border.width: 1
        border.color: "white"
    }
    label: Text {
        text: control.currentText
        textFormat: Text.PlainText
        color: "white"
        font.pointSize: comboStyle.fontSize
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
}
