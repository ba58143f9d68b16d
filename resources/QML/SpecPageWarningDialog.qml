import QtQuick 2.4
import QtQuick.Controls 1.3
import "."

// A warning that offers to go to the page that helps: the page's icon and "Go to page" (1) on the
// right. Mirrored in right-to-left layouts.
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
        readonly property int maxLineCount: 4

        readonly property int titleBand: 35
        readonly property int topMargin: 5
        readonly property int sideMargin: 10
        readonly property int bottomMargin: 10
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
                Image {
                    id: pageIcon
                    objectName: "pageIcon"
                    source: "qrc:/Resources/Images/AnalyzeSolution.ico"
                    sourceSize.width: 36
                    sourceSize.height: 36
                    width: 36
                    height: 36
                }
                Button {
                    id: okButton
                    objectName: "okButton"
                    text: dialog.okText
                    anchors.verticalCenter: pageIcon.verticalCenter
                    style: TWPushButtonStyle { padding.left: 15; padding.right: 15; fontSize: dialog.bodyFontSize }
                    onClicked: dialog.close(1)
                }
            }
        }

        // Sized once the styles have laid out the controls, which happens only when they show.
        onVisibleChanged: if (visible) Qt.callLater(sizeAndOpen)
        function sizeAndOpen() {
            desiredWidth = 36 + Math.max(300, Math.ceil(messageMeasure.implicitWidth / maxLineCount) + 100,
                                         pageIcon.width + 5 + Math.ceil(okButton.implicitWidth)) + 25
            desiredHeight = evenCeiling(messageMeasure.paintedHeight * maxLineCount + topMargin + titleBand
                                        + bottomMargin + 1 + Math.max(pageIcon.height, okButton.implicitHeight) + spacing)
            startOpenAnimation()
        }
    }
}
