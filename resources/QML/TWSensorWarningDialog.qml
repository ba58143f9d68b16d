import QtQuick 2.4
import QtQuick.Controls 1.3
import "."

// "No spectrometer found" / "connection lost": the warning icon and message, and the optional
// choose button (123409825) that leads to the wireless chooser. Mirrored in right-to-left layouts.
ZAppOverLay {
    id: overlay

    ZAppDialog {
        id: dialog
        color: "#0066b0"
        closeButtonIcon: "qrc:/Resources/Images/AppDialogClose.ico"
        closeButtonStyle: TWPushButtonStyle { borderRadius: 32; imageWidth: 18; imageHeight: 18 }

        property string message: ""
        property bool buttonVisible: false
        property string buttonText: ""
        readonly property int maxLineCount: 4
        readonly property int chooseResult: 123409825

        readonly property int titleBand: 35
        readonly property int leftMargin: 5
        readonly property int margin: 10
        readonly property int rowSpacing: 10
        readonly property int spacing: 5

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
                anchors.leftMargin: dialog.leftMargin
                y: dialog.margin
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
                anchors.leftMargin: dialog.rowSpacing
                anchors.right: parent.right
                anchors.rightMargin: dialog.margin
                y: dialog.margin
                height: Math.max(messageMeasure.paintedHeight * dialog.maxLineCount, warningIcon.height)
            }
            Button {
                id: chooseButton
                objectName: "chooseButton"
                text: dialog.buttonText
                visible: dialog.buttonVisible
                anchors.right: parent.right
                anchors.rightMargin: dialog.margin
                y: messageText.y + messageText.height + dialog.spacing
                style: TWPushButtonStyle { padding.left: 15; padding.right: 15; fontSize: dialog.bodyFontSize }
                onClicked: dialog.close(dialog.chooseResult)
            }
        }

        // Sized once the styles have laid out the controls, which happens only when they show.
        onVisibleChanged: if (visible) Qt.callLater(sizeAndOpen)
        function sizeAndOpen() {
            desiredWidth = 36 + Math.max(300, Math.ceil(messageMeasure.implicitWidth / maxLineCount) + 100) + 35
            desiredHeight = evenCeiling(titleBand + margin
                                        + Math.max(messageMeasure.paintedHeight * maxLineCount, warningIcon.height)
                                        + (buttonVisible ? spacing + chooseButton.implicitHeight : 0) + margin + 1)
            startOpenAnimation()
        }
    }
}
