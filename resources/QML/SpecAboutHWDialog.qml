import QtQuick 2.4
import QtQuick.Controls 1.3
import "."

// About the connected spectrometer: name, device type, connection and, when known, firmware.
ZAppOverLay {
    id: overlay

    ZAppDialog {
        id: dialog
        color: "#0066b0"
        closeButtonIcon: "qrc:/Resources/Images/AppDialogClose.ico"
        closeButtonStyle: TWPushButtonStyle { borderRadius: 32; imageWidth: 18; imageHeight: 18 }

        property string hardwareNameText: ""
        property string deviceTypeText: ""
        property string connectionText: ""
        property string versionText: ""
        property bool versionTextVisible: false
        readonly property int titleBand: 35

        function evenCeiling(value) {
            var v = Math.ceil(value)
            return v % 2 ? v + 1 : v
        }

        Rectangle {
            id: body
            objectName: "body"
            color: "#4385ba"
            y: dialog.titleBand
            width: dialog.width
            height: Math.max(0, dialog.height - dialog.titleBand)

            Column {
                id: lines
                x: dialog.rightToLeft ? body.width - width - 10 : 10
                y: 10
                Text {
                    id: nameLine
                    objectName: "hardwareNameText"
                    text: dialog.hardwareNameText
                    textFormat: Text.PlainText
                    color: "white"
                    font.pointSize: dialog.bodyFontSize
                    anchors.right: dialog.rightToLeft ? parent.right : undefined
                }
                Text {
                    id: typeLine
                    objectName: "deviceTypeText"
                    text: dialog.deviceTypeText
                    textFormat: Text.PlainText
                    color: "white"
                    font.pointSize: dialog.bodyFontSize
                    anchors.right: dialog.rightToLeft ? parent.right : undefined
                }
                Text {
                    id: connectionLine
                    objectName: "connectionText"
                    text: dialog.connectionText
                    textFormat: Text.PlainText
                    color: "white"
                    font.pointSize: dialog.bodyFontSize
                    anchors.right: dialog.rightToLeft ? parent.right : undefined
                }
                Text {
                    id: versionLine
                    objectName: "versionText"
                    text: dialog.versionText
                    visible: dialog.versionTextVisible
                    textFormat: Text.PlainText
                    color: "white"
                    font.pointSize: dialog.bodyFontSize
                    anchors.right: dialog.rightToLeft ? parent.right : undefined
                }
            }
        }

        // Sized once the styles have laid out the controls, which happens only when they show.
        onVisibleChanged: if (visible) Qt.callLater(sizeAndOpen)
        function sizeAndOpen() {
            desiredWidth = Math.ceil(Math.max(titleWidth + closeButtonWidth + 25, nameLine.implicitWidth, typeLine.implicitWidth,
                                              versionTextVisible ? versionLine.implicitWidth : 0)) + 32
            desiredHeight = evenCeiling(nameLine.implicitHeight + typeLine.implicitHeight + connectionLine.implicitHeight
                                        + versionLine.implicitHeight + 64)
            startOpenAnimation()
        }
    }
}
