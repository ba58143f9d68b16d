import QtQuick 2.4
import QtQuick.Controls 1.3
import com.Tracewise.NimbrelDialogData 1.0
import "."

// The wireless chooser: the spectrometers in reach, refreshed every 1.5 s, the expected one first.
// Connect ends with ConnectionPassed or ConnectionFailed. Mirrored in right-to-left layouts.
ZAppOverLay {
    id: overlay

    ZAppDialog {
        id: dialog
        color: "#0066b0"
        closeButtonIcon: "qrc:/Resources/Images/AppDialogClose.ico"
        closeButtonStyle: TWPushButtonStyle { borderRadius: 32; imageWidth: 18; imageHeight: 18 }

        property string deviceColumnText: ""
        property string connectButtonText: ""
        property int currentRow: -1
        // Refreshes so far: the empty list says it is searching for the first few, then that
        // nothing was found.
        property int refreshes: 0
        property string searchingText: ""
        property string noDevicesText: ""

        readonly property int titleBand: 35
        readonly property int margin: 10

        NimbrelDialogData {
            id: nimbrelData
            objectName: "nimbrelData"
            Component.onCompleted: {
                dialog.searchingText = GetSearchingString()
                dialog.noDevicesText = GetNoDevicesString()
                dialog.refill()
                connectButton.text = GetConnetButtonString()
                header.text = GetTitleString()
            }
        }

        function refill() {
            var row = currentRow
            devices.clear()
            nimbrelData.UpdateDeviceList()
            var count = nimbrelData.GetDeviceCount()
            for (var i = 0; i < count; ++i)
                devices.append({ "name": nimbrelData.GetDevicePortName(i) })
            currentRow = row < count ? row : -1
            refreshes = refreshes + 1
        }

        ListModel { id: devices }

        Timer {
            id: refreshTimer
            objectName: "refreshTimer"
            interval: 1500
            repeat: true
            running: true
            onTriggered: dialog.refill()
        }

        Rectangle {
            id: listFrame
            color: "white"
            x: dialog.margin
            y: dialog.titleBand + dialog.margin
            width: Math.max(0, dialog.width - 2 * dialog.margin)
            height: Math.max(0, dialog.height - y - connectButton.implicitHeight - 2 * dialog.margin)
            clip: true
            LayoutMirroring.enabled: dialog.rightToLeft
            LayoutMirroring.childrenInherit: true

            Text {
                id: header
                objectName: "deviceHeader"
                text: dialog.deviceColumnText
                textFormat: Text.PlainText
                color: "#395B95"
                font.pointSize: 15
                anchors.horizontalCenter: parent.horizontalCenter
                y: 2
            }
            Rectangle {
                id: headerBar
                color: "#F8AA45"
                height: 4
                width: parent.width
                y: header.y + header.height + 2
            }
            Text {
                id: emptyListText
                objectName: "emptyListText"
                visible: devices.count === 0
                text: dialog.refreshes <= nimbrelData.GetSearchingRefreshes() ? dialog.searchingText : dialog.noDevicesText
                textFormat: Text.PlainText
                color: "#3B5C96"
                font.pointSize: dialog.bodyFontSize
                anchors.horizontalCenter: parent.horizontalCenter
                y: headerBar.y + headerBar.height + 10
            }
            ListView {
                id: deviceList
                objectName: "deviceList"
                model: devices
                clip: true
                y: headerBar.y + headerBar.height
                width: parent.width
                height: Math.max(0, parent.height - y)
                delegate: Rectangle {
                    objectName: "deviceRow"
                    property int row: index
                    width: deviceList.width
                    height: rowText.implicitHeight + 10
                    color: index === dialog.currentRow ? "#F8A945" : "#FFE7C4"
                    Text {
                        id: rowText
                        objectName: "deviceName"
                        text: model.name
                        textFormat: Text.PlainText
                        color: "#3B5C96"
                        font.pointSize: dialog.bodyFontSize
                        anchors.centerIn: parent
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: dialog.currentRow = (index === dialog.currentRow ? -1 : index)
                    }
                }
            }
        }

        Button {
            id: connectButton
            objectName: "connectButton"
            text: dialog.connectButtonText
            enabled: dialog.currentRow >= 0
            anchors.horizontalCenter: parent.horizontalCenter
            y: listFrame.y + listFrame.height + dialog.margin
            style: TWPushButtonStyle { padding.left: 15; padding.right: 15; fontSize: dialog.bodyFontSize }
            onClicked: dialog.close(nimbrelData.ConnectToNimbrel(dialog.currentRow) ? NimbrelDialogData.ConnectionPassed
                                                                                   : NimbrelDialogData.ConnectionFailed)
        }

        // Sized once the styles have laid out the controls, which happens only when they show.
        onVisibleChanged: if (visible) Qt.callLater(sizeAndOpen)
        function sizeAndOpen() {
            // The title keeps the frame's least spacing from the close button, as every dialog's does.
            desiredWidth = Math.ceil(Math.max(360, titleWidth + closeButtonWidth + 12 + minimumSpacingBetweenTitleAndButton))
            desiredHeight = 400
            startOpenAnimation()
        }
    }
}
