import QtQuick 2.4
import QtQuick.Controls 1.3
import "."

// "Calibrate first": dark, then reference. Each button runs its calibration at once through
// CalibrationData; the box closes itself with 1 once both are done. The check marks and the
// reference button follow the state read when the scene loads and after each press only.
ZAppOverLay {
    id: overlay

    ZAppDialog {
        id: dialog
        color: "#0066b0"
        closeButtonIcon: "qrc:/Resources/Images/AppDialogClose.ico"
        closeButtonStyle: TWPushButtonStyle { borderRadius: 32; imageWidth: 18; imageHeight: 18 }

        property string message: ""
        property string calDarkText: ""
        property string calLightText: ""
        property bool darkDone: false
        property bool lightDone: false
        readonly property int maxLineCount: 3

        readonly property int titleBand: 35
        readonly property int topMargin: 5
        readonly property int sideMargin: 10
        readonly property int bottomMargin: 10
        readonly property int spacing: 5
        readonly property int buttonWidth: Math.ceil(Math.max(darkButton.implicitWidth, lightButton.implicitWidth))
        readonly property int rowHeight: Math.max(36, darkButton.implicitHeight)

        function evenCeiling(value) {
            var v = Math.ceil(value)
            return v % 2 ? v + 1 : v
        }
        function hasData() {
            return typeof CalibrationData !== "undefined" && CalibrationData !== null
        }
        function isDarkCalibrated() {
            return hasData() && CalibrationData.IsDarkCalibrated()
        }
        function isLightCalibrated() {
            return hasData() && CalibrationData.IsLightCalibrated()
        }
        function calibrateDark() {
            closeButtonEnabled = false
            if (hasData())
                CalibrationData.CalibrateDark()
            if (!isDarkCalibrated())
                return
            closeButtonEnabled = true
            darkDone = true
            if (isLightCalibrated()) {
                lightDone = true
                close(1)
            }
        }
        function calibrateLight() {
            closeButtonEnabled = false
            if (hasData())
                CalibrationData.CalibrateLight()
            if (!isLightCalibrated())
                return
            closeButtonEnabled = true
            lightDone = true
            close(1)
        }

        Component.onCompleted: {
            darkDone = isDarkCalibrated()
            lightDone = isLightCalibrated()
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
                id: darkRow
                spacing: dialog.spacing
                height: dialog.rowHeight
                anchors.right: parent.right
                anchors.rightMargin: dialog.sideMargin
                y: messageText.y + messageText.height + dialog.spacing
                Image {
                    id: darkCheckMark
                    objectName: "darkCheckMark"
                    source: "qrc:/Resources/Images/calCheckMark.svg"
                    sourceSize.width: 36
                    sourceSize.height: 36
                    width: 36
                    height: 36
                    opacity: dialog.darkDone ? 1 : 0
                }
                Image {
                    id: darkIcon
                    source: "qrc:/Resources/Images/CalibrateDark.ico"
                    sourceSize.width: 36
                    sourceSize.height: 36
                    width: 36
                    height: 36
                }
                Button {
                    id: darkButton
                    objectName: "darkButton"
                    text: dialog.calDarkText
                    width: dialog.buttonWidth
                    anchors.verticalCenter: darkIcon.verticalCenter
                    style: TWPushButtonStyle { padding.left: 15; padding.right: 15; fontSize: dialog.bodyFontSize }
                    onClicked: dialog.calibrateDark()
                }
            }
            Row {
                id: lightRow
                spacing: dialog.spacing
                height: dialog.rowHeight
                anchors.right: parent.right
                anchors.rightMargin: dialog.sideMargin
                y: darkRow.y + darkRow.height + dialog.spacing
                Image {
                    id: lightCheckMark
                    objectName: "lightCheckMark"
                    source: "qrc:/Resources/Images/calCheckMark.svg"
                    sourceSize.width: 36
                    sourceSize.height: 36
                    width: 36
                    height: 36
                    opacity: dialog.lightDone ? 1 : 0
                }
                Image {
                    id: lightIcon
                    source: "qrc:/Resources/Images/Calibrate.ico"
                    sourceSize.width: 36
                    sourceSize.height: 36
                    width: 36
                    height: 36
                }
                Button {
                    id: lightButton
                    objectName: "lightButton"
                    text: dialog.calLightText
                    width: dialog.buttonWidth
                    enabled: dialog.darkDone
                    anchors.verticalCenter: lightIcon.verticalCenter
                    style: TWPushButtonStyle { padding.left: 15; padding.right: 15; fontSize: dialog.bodyFontSize }
                    onClicked: dialog.calibrateLight()
                }
            }
        }

        // Sized once the styles have laid out the controls, which happens only when they show.
        onVisibleChanged: if (visible) Qt.callLater(sizeAndOpen)
        function sizeAndOpen() {
            desiredWidth = 36 + Math.max(Math.ceil((messageMeasure.implicitWidth + 20) / maxLineCount),
                                         darkIcon.width + 5 + lightIcon.width + 5 + buttonWidth) + 25
            desiredHeight = evenCeiling(messageMeasure.paintedHeight * maxLineCount + topMargin + titleBand
                                        + bottomMargin + 1 + 2 * rowHeight + 4 * spacing)
            startOpenAnimation()
        }
    }
}
