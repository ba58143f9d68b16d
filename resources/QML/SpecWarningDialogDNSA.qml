import QtQuick 2.4
import QtQuick.Controls 1.3
import QtQuick.Controls.Styles 1.3
import "."

// A warning with a "do not warn me again" check box between the message and OK (1) / Cancel (-1).
// The check box reports each change to CheckBoxData. Mirrored in right-to-left layouts.
ZAppOverLay {
    id: overlay

    ZAppDialog {
        id: dialog
        defaultButton: okButton
        color: "#0066b0"
        closeButtonIcon: "qrc:/Resources/Images/AppDialogClose.ico"
        closeButtonStyle: TWPushButtonStyle { borderRadius: 32; imageWidth: 18; imageHeight: 18 }

        property string message: ""
        property string dnsaText: ""
        property string okText: ""
        property string cancelText: ""
        property bool cancelButtonVisible: true
        readonly property int maxLineCount: 4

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
            CheckBox {
                id: dnsaCheckBox
                objectName: "dnsaCheckBox"
                text: dialog.dnsaText
                checked: false
                anchors.left: messageText.left
                y: messageText.y + messageText.height + dialog.spacing
                style: CheckBoxStyle {
                    label: Text {
                        text: control.text
                        textFormat: Text.PlainText
                        color: "white"
                        font.pointSize: dialog.bodyFontSize
                    }
                }
                onCheckedChanged: {
                    if (typeof CheckBoxData === "undefined" || !CheckBoxData)
                        return
                    if (checked)
                        CheckBoxData.SetChecked()
                    else
                        CheckBoxData.SetUnchecked()
                }
            }
            Row {
                id: buttonRow
                spacing: dialog.spacing
                anchors.right: parent.right
                anchors.rightMargin: dialog.sideMargin
                y: dnsaCheckBox.y + dnsaCheckBox.height + dialog.spacing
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
            desiredWidth = 36 + Math.max(600, Math.ceil(messageMeasure.implicitWidth / maxLineCount) + 40, buttons + 10) + 25
            desiredHeight = evenCeiling(messageMeasure.paintedHeight * maxLineCount + topMargin + titleBand
                                        + bottomMargin + 1 + dnsaCheckBox.implicitHeight + okButton.implicitHeight
                                        + 2 * spacing)
            startOpenAnimation()
        }
    }
}
