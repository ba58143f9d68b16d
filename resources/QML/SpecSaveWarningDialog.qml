import QtQuick 2.4
import QtQuick.Controls 1.3
import "."

// "Save your changes?": Cancel (-1), Discard (0) and Save (1) from left to right on the right of
// the box, all as wide as the widest. Mirrored in right-to-left layouts.
ZAppOverLay {
    id: overlay

    ZAppDialog {
        id: dialog
        defaultButton: saveButton
        color: "#0066b0"
        closeButtonIcon: "qrc:/Resources/Images/AppDialogClose.ico"
        closeButtonStyle: TWPushButtonStyle { borderRadius: 32; imageWidth: 18; imageHeight: 18 }

        property string message: ""
        property string saveText: ""
        property string cancelText: ""
        property string discardText: ""
        readonly property int maxLineCount: 3

        readonly property int titleBand: 35
        readonly property int topMargin: 5
        readonly property int sideMargin: 10
        readonly property int bottomMargin: 10
        readonly property int spacing: 5
        readonly property int buttonWidth: Math.ceil(Math.max(cancelButton.implicitWidth, discardButton.implicitWidth,
                                                    saveButton.implicitWidth))

        function evenCeiling(value) {
            var v = Math.ceil(value)
            return v % 2 ? v + 1 : v
        }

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
            y: dialog.titleBand
            width: dialog.width
            height: Math.max(0, dialog.height - dialog.titleBand)
            LayoutMirroring.enabled: dialog.rightToLeft
            LayoutMirroring.childrenInherit: true

            Image {
                id: warningIcon
                source: "qrc:/Resources/Images/AppWarning.ico"
                sourceSize.width: 36
                sourceSize.height: 36
                width: 36
                height: 36
                anchors.left: parent.left
                anchors.leftMargin: dialog.sideMargin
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
                anchors.left: warningIcon.right
                anchors.leftMargin: dialog.spacing
                anchors.right: parent.right
                anchors.rightMargin: dialog.sideMargin
                y: dialog.topMargin
                height: messageMeasure.paintedHeight * dialog.maxLineCount
            }
            Row {
                id: buttonRow
                spacing: dialog.spacing
                anchors.right: parent.right
                anchors.rightMargin: dialog.sideMargin
                y: messageText.y + messageText.height + dialog.spacing
                Button {
                    id: cancelButton
                    objectName: "cancelButton"
                    text: dialog.cancelText
                    width: dialog.buttonWidth
                    style: TWPushButtonStyle { padding.left: 15; padding.right: 15; fontSize: dialog.bodyFontSize }
                    onClicked: dialog.close(-1)
                }
                Button {
                    id: discardButton
                    objectName: "discardButton"
                    text: dialog.discardText
                    width: dialog.buttonWidth
                    style: TWPushButtonStyle { padding.left: 15; padding.right: 15; fontSize: dialog.bodyFontSize }
                    onClicked: dialog.close(0)
                }
                Button {
                    id: saveButton
                    objectName: "saveButton"
                    text: dialog.saveText
                    width: dialog.buttonWidth
                    style: TWPushButtonStyle { padding.left: 15; padding.right: 15; fontSize: dialog.bodyFontSize }
                    onClicked: dialog.close(1)
                }
            }
        }

        // Sized once the styles have laid out the controls, which happens only when they show.
        onVisibleChanged: if (visible) Qt.callLater(sizeAndOpen)
        function sizeAndOpen() {
            desiredWidth = 36 + Math.max(Math.ceil(messageMeasure.implicitWidth / maxLineCount), 3 * buttonWidth + 10) + 25
            desiredHeight = evenCeiling(messageMeasure.paintedHeight * maxLineCount + topMargin + titleBand
                                        + bottomMargin + 1 + saveButton.implicitHeight + spacing)
            startOpenAnimation()
        }
    }
}
