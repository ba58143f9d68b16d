import QtQuick 2.4
import QtQuick.Controls 1.3
import "."

// The animated frame of a dialog: opens to desiredWidth x desiredHeight, closes on close(result)
// and then emits done(result), which the host window turns into exec()'s result.
Rectangle {
    id: zAppDialog
    objectName: "zAppDialog"
    // Whole pixels: half-pixel positions blur every border of the panel.
    x: parent ? Math.round(parent.width / 2 - width / 2) : 0
    y: parent ? Math.round(parent.height / 2 - height / 2) : 0
    width: 1
    height: 1
    border.width: 0
    visible: false
    clip: true
    focus: true

    property Component closeButtonStyle: null
    property url closeButtonIcon: ""
    property int closeButtonWidth: closeButton.implicitWidth
    property bool closeButtonVisible: true
    property bool closeButtonEnabled: true
    property int desiredWidth: 0
    property int desiredHeight: 0
    property string title: ""
    property alias titleWidth: titleText.width
    property alias titleHeight: titleText.height
    property int minimumSpacingBetweenTitleAndButton: 20
    // The coloured band the title and the close button sit in, above the dialog's body: both are
    // centred in it, so that the title does not touch the top of the dialog.
    property int titleBandHeight: 35
    property int titleFontSize: 12
    property int bodyFontSize: 12
    property int finalResult: -1
    property bool isIgnoringEscapeKey: false
    // The button that Return and Enter press, the dialog's affirmative one; none when null, and
    // none while it is hidden or disabled.
    property Item defaultButton: null

    readonly property bool rightToLeft: Qt.application.layoutDirection === Qt.RightToLeft

    signal done(int result)
    signal close(int result)
    signal openAnimationStarted()
    signal openAnimationStopped()
    signal closeAnimationStarted()
    signal closeAnimationStopped()
    signal startOpenAnimation()

    onStartOpenAnimation: {
        if (openAnimation.running)
            return
        var least = titleText.implicitWidth + closeButton.implicitWidth + 12
        if (desiredWidth < least)
            desiredWidth = least + minimumSpacingBetweenTitleAndButton
        openAnimation.start()
    }

    onClose: {
        finalResult = result
        closeAnimation.start()
    }

    Keys.onEscapePressed: {
        if (isIgnoringEscapeKey) {
            event.accepted = false
            return
        }
        event.accepted = true
        zAppDialog.close(-1)
    }

    function pressDefaultButton(event) {
        if (defaultButton === null || !defaultButton.visible || !defaultButton.enabled || closeAnimation.running) {
            event.accepted = false
            return
        }
        event.accepted = true
        defaultButton.clicked()
    }
    Keys.onReturnPressed: pressDefaultButton(event)
    Keys.onEnterPressed: pressDefaultButton(event)

    SequentialAnimation {
        id: openAnimation
        onStarted: zAppDialog.openAnimationStarted()
        onStopped: zAppDialog.openAnimationStopped()
        NumberAnimation { target: zAppDialog; property: "width"; from: 1; to: zAppDialog.desiredWidth; duration: 250 }
        NumberAnimation { target: zAppDialog; property: "height"; from: 1; to: zAppDialog.desiredHeight; duration: 250 }
    }

    SequentialAnimation {
        id: closeAnimation
        onStarted: zAppDialog.closeAnimationStarted()
        onStopped: {
            zAppDialog.closeAnimationStopped()
            zAppDialog.done(zAppDialog.finalResult)
        }
        NumberAnimation { target: zAppDialog; property: "height"; to: 1; duration: 250 }
        NumberAnimation { target: zAppDialog; property: "width"; to: 1; duration: 250 }
    }

    Text {
        id: titleText
        text: zAppDialog.title
        textFormat: Text.PlainText
        font.bold: true
        font.pointSize: zAppDialog.titleFontSize
        color: "white"
        horizontalAlignment: Text.AlignLeft
        verticalAlignment: Text.AlignVCenter
        x: zAppDialog.rightToLeft ? zAppDialog.width - width - zAppDialog.border.width - 10 : 10
        y: 0
        visible: text !== ""
        height: Math.max(zAppDialog.titleBandHeight, closeButton.visible ? closeButton.implicitHeight : implicitHeight)
    }

    Button {
        id: closeButton
        objectName: "closeButton"
        iconSource: zAppDialog.closeButtonIcon
        text: zAppDialog.closeButtonIcon == "" ? "\u2715" : ""
        width: zAppDialog.closeButtonWidth
        visible: zAppDialog.closeButtonVisible
        enabled: zAppDialog.closeButtonEnabled
        y: Math.max(zAppDialog.border.width + 2, Math.round((zAppDialog.titleBandHeight - implicitHeight) / 2))
        x: zAppDialog.rightToLeft ? zAppDialog.border.width + 2
                                  : zAppDialog.width - implicitWidth - zAppDialog.border.width - 2
        onClicked: zAppDialog.close(-1)
    }

    Binding {
        target: closeButton
        property: "style"
        value: zAppDialog.closeButtonStyle
        when: zAppDialog.closeButtonStyle !== null
    }
}
