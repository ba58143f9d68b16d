import QtQuick 2.4
import QtQuick.Controls 1.3
import "."

// The about box: logo, name, the large application button (2), version and legal line, centred.
ZAppOverLay {
    id: overlay

    ZAppDialog {
        id: dialog
        color: "#0066b0"
        closeButtonIcon: "qrc:/Resources/Images/AppDialogClose.ico"
        closeButtonStyle: TWPushButtonStyle { borderRadius: 32; imageWidth: 18; imageHeight: 18 }

        property string applicationName: ""
        property string versionText: ""
        property string copyrightText: ""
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

            // One of the logo's bars has the body's own blue and would vanish: the logo sits on a
            // plate of the darkest blue of the program's colours, which none of its bars has.
            Rectangle {
                id: logoPlate
                objectName: "logoPlate"
                color: "#003a66"
                radius: 3
                anchors.centerIn: logo
                width: logo.width + 12
                height: logo.height + 8
            }
            Image {
                id: logo
                objectName: "logo"
                source: "qrc:/Resources/Images/ORVEKLogo.png"
                anchors.horizontalCenter: parent.horizontalCenter
                y: 10
            }
            Text {
                id: nameText
                objectName: "applicationNameText"
                text: dialog.applicationName
                textFormat: Text.PlainText
                color: "white"
                font.pointSize: 24
                font.italic: true
                anchors.horizontalCenter: parent.horizontalCenter
                y: 30
            }
            Button {
                id: applicationButton
                objectName: "applicationButton"
                iconSource: "qrc:/Resources/Images/Spectrometer.ico"
                anchors.horizontalCenter: parent.horizontalCenter
                y: nameText.y + nameText.height
                style: TWPushButtonStyle { autoRaise: true; imageWidth: 256; imageHeight: 256 }
                onClicked: dialog.close(2)
            }
            Text {
                id: versionLine
                objectName: "versionText"
                text: dialog.versionText
                textFormat: Text.PlainText
                color: "white"
                font.pointSize: 14
                anchors.horizontalCenter: parent.horizontalCenter
                y: applicationButton.y + applicationButton.height
            }
            Text {
                id: copyrightLine
                objectName: "copyrightText"
                text: dialog.copyrightText
                textFormat: Text.PlainText
                color: "white"
                font.pointSize: 10
                anchors.horizontalCenter: parent.horizontalCenter
                y: versionLine.y + versionLine.height + 10
            }
        }

        // Sized once the styles have laid out the controls, which happens only when they show.
        onVisibleChanged: if (visible) Qt.callLater(sizeAndOpen)
        function sizeAndOpen() {
            desiredWidth = Math.ceil(Math.max(applicationButton.implicitWidth, copyrightLine.implicitWidth)) + 100
            // Down to the legal line as laid out (the name overlaps the logo's band), and as much
            // room below it as the logo has above: a sum of the heights left it touching the edge.
            desiredHeight = evenCeiling(titleBand + copyrightLine.y + copyrightLine.implicitHeight + 2 * logo.y)
            startOpenAnimation()
        }
    }
}
