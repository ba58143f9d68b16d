import QtQuick 2.4
import QtQuick.Controls 1.3
import QtQuick.Layouts 1.1
import "."

// A message with OK and, optionally, Cancel: OK ends with 1, Cancel with -1.
ZAppDialog {
    id: warningDialog
    color: "#0066b0"
    clip: true

    property string message: ""
    property string okText: "OK"
    property string cancelText: "Cancel"
    property bool cancelButtonVisible: true

    readonly property int outerTopMargin: 35
    readonly property int innerTopMargin: 5
    readonly property int innerSideMargin: 10
    readonly property int innerBottomMargin: 10
    readonly property int innerSpacing: 5
    readonly property int rowSpacing: 10

    // One line of the message: the text item itself wraps to the frame's width while it opens.
    FontMetrics {
        id: messageMetrics
        font: messageText.font
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.topMargin: warningDialog.outerTopMargin
        spacing: 0

        Rectangle {
            color: "#4385ba"
            Layout.fillWidth: true
            Layout.fillHeight: true

            ColumnLayout {
                anchors.fill: parent
                anchors.topMargin: warningDialog.innerTopMargin
                anchors.leftMargin: warningDialog.innerSideMargin
                anchors.rightMargin: warningDialog.innerSideMargin
                anchors.bottomMargin: warningDialog.innerBottomMargin
                spacing: warningDialog.innerSpacing

                RowLayout {
                    spacing: warningDialog.rowSpacing
                    layoutDirection: warningDialog.rightToLeft ? Qt.RightToLeft : Qt.LeftToRight
                    Layout.fillWidth: true

                    Image {
                        id: warningIcon
                        source: "qrc:/Resources/Images/AppWarning.ico"
                        sourceSize.width: 36
                        sourceSize.height: 36
                        Layout.preferredWidth: 36
                        Layout.preferredHeight: 36
                    }
                    Text {
                        id: messageText
                        objectName: "messageText"
                        text: warningDialog.message
                        textFormat: Text.PlainText
                        color: "white"
                        wrapMode: Text.WordWrap
                        maximumLineCount: 3
                        clip: true
                        font.pointSize: warningDialog.bodyFontSize
                        Layout.fillWidth: true
                    }
                }
                RowLayout {
                    Layout.fillWidth: true
                    Item { Layout.fillWidth: true }
                    Button {
                        id: okButton
                        objectName: "okButton"
                        text: warningDialog.okText
                        style: TWPushButtonStyle { objectName: "pushButtonStyle"; borderColor: "white"; padding.left: 15; padding.right: 15 }
                        Layout.minimumWidth: Math.max(okButton.implicitWidth, cancelButton.implicitWidth)
                        Layout.maximumHeight: okButton.implicitHeight
                        onClicked: warningDialog.close(1)
                    }
                    Button {
                        id: cancelButton
                        objectName: "cancelButton"
                        text: warningDialog.cancelText
                        visible: warningDialog.cancelButtonVisible
                        style: TWPushButtonStyle { objectName: "pushButtonStyle"; borderColor: "white"; padding.left: 15; padding.right: 15 }
                        Layout.minimumWidth: Math.max(okButton.implicitWidth, cancelButton.implicitWidth)
                        Layout.maximumHeight: okButton.implicitHeight
                        onClicked: warningDialog.close(-1)
                    }
                }
            }
        }
    }

    onVisibleChanged: {
        if (!visible)
            return
        desiredWidth = warningIcon.width
                + Math.max(Math.ceil(messageText.implicitWidth / 3),
                           cancelButton.implicitWidth + rowSpacing + okButton.implicitWidth)
                + innerSideMargin + innerSideMargin + rowSpacing
        desiredHeight = messageMetrics.height * 3 + innerTopMargin + outerTopMargin + innerBottomMargin + 1
                + okButton.implicitHeight + 2 * innerSpacing
        startOpenAnimation()
    }
}
