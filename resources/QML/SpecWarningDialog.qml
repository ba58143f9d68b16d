import QtQuick 2.4
import QtQuick.Controls 1.3
import "."

// The warning box and the yes/no prompt: the warning icon beside the message, OK (1) and, when
// shown, Cancel (-1) on the right. The rows keep their order in right-to-left layouts.
ZAppOverLay {
    id: overlay

    ZAppDialog {
        id: dialog
        defaultButton: okButton
        color: "#0066b0"
        closeButtonIcon: "qrc:/Resources/Images/AppDialogClose.ico"
        closeButtonStyle: TWPushButtonStyle { borderRadius: 32; imageWidth: 18; imageHeight: 18 }

        property string message: ""
        property string okText: ""
        property string cancelText: ""
        property bool cancelButtonVisible: true
        property int messageTextWidth: 300
        property int maxLineCount: 4

        readonly property int titleBand: 35
        readonly property int topMargin: 5
        readonly property int sideMargin: 10
        readonly property int bottomMargin: 10
        readonly property int spacing: 5
        readonly property int buttonWidth: Math.ceil(Math.max(okButton.implicitWidth, cancelButton.implicitWidth))

        function evenCeiling(value) {
            var v = Math.ceil(value)
            return v % 2 ? v + 1 : v
        }

        // The message on one line: its width and the height of a line size the box.
        Text {
            id: messageMeasure
            objectName: "messageMeasure"
            visible: false
            text: dialog.message
            textFormat: Text.PlainText
            font.pointSize: dialog.bodyFontSize
        }

        Rectangle {
            id: body
            objectName: "body"
            color: "#4385ba"
            x: 0
            y: dialog.titleBand
            width: dialog.width
            height: Math.max(0, dialog.height - dialog.titleBand)

            Image {
                id: warningIcon
                source: "qrc:/Resources/Images/AppWarning.ico"
                sourceSize.width: 36
                sourceSize.height: 36
                width: 36
                height: 36
                x: dialog.sideMargin
                y: dialog.topMargin
            }
            Text {
                id: messageText
                objectName: "messageText"
                text: dialog.message
                textFormat: Text.PlainText
                color: "white"
                wrapMode: Text.WordWrap
                maximumLineCount: dialog.maxLineCount
                clip: true
                font.pointSize: dialog.bodyFontSize
                x: warningIcon.x + warningIcon.width + dialog.spacing
                y: dialog.topMargin
                width: Math.max(0, body.width - x - dialog.sideMargin)
                height: messageMeasure.paintedHeight * dialog.maxLineCount
            }
            Row {
                id: buttonRow
                spacing: dialog.spacing
                anchors.right: parent.right
                anchors.rightMargin: dialog.sideMargin
                y: messageText.y + messageText.height + dialog.spacing
                Button {
                    id: okButton
                    objectName: "okButton"
                    text: dialog.okText
                    width: dialog.buttonWidth
                    style: TWPushButtonStyle { padding.left: 15; padding.right: 15; fontSize: dialog.bodyFontSize }
                    onClicked: dialog.close(1)
                }
                Button {
                    id: cancelButton
                    objectName: "cancelButton"
                    text: dialog.cancelText
                    visible: dialog.cancelButtonVisible
                    width: dialog.buttonWidth
                    style: TWPushButtonStyle { padding.left: 15; padding.right: 15; fontSize: dialog.bodyFontSize }
                    onClicked: dialog.close(-1)
                }
            }
        }

        // Sized once the styles have laid out the controls, which happens only when they show.
        onVisibleChanged: if (visible) Qt.callLater(sizeAndOpen)
        function sizeAndOpen() {
            var buttons = (cancelButtonVisible ? 2 : 1) * buttonWidth
            desiredWidth = 36 + Math.max(messageTextWidth, Math.ceil(messageMeasure.implicitWidth / maxLineCount) + 40,
                                         buttons + 10) + 25
            desiredHeight = evenCeiling(messageMeasure.paintedHeight * maxLineCount + topMargin + titleBand
                                        + bottomMargin + 1 + okButton.implicitHeight + spacing)
            startOpenAnimation()
        }
    }
}
