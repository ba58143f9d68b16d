import QtQuick 2.4
import QtQuick.Controls 1.3
import QtQuick.Layouts 1.1
import QtQml 2.2
import "."

// The browser of the stored documents: a grid of thumbnails with names that can be edited, a
// selection mode (press and hold) for sharing, copying and deleting, and a cell that creates a new
// document. Talks to the context property DocumentManager.
Rectangle {
    id: viewer
    objectName: "zAppDialog"
    color: "#E5E5E5"
    clip: true
    border.width: 0

    signal importDocument()
    signal renameDocumentFailed()
    signal done(int result)

    property bool isInSelectionMode: false
    property string createDocumentText: "Create Document"
    property string backButtonText: ""
    property url backButtonImageSource: ""
    property string documentDateFormat: "M/d/yy"
    property int windowWidth: width
    property int windowHeight: height
    property int titleFontSize: 12
    property int bodyFontSize: 12
    property int thumbNailWidth: 152
    property int thumbNailHeight: 152
    property int thumbNailTopMargin: 5
    property int thumbNailBottomMargin: 45
    property int thumbNailLeftMargin: 22
    property int thumbNailRightMargin: 22
    property url deleteDocumentImageSource: ""
    property url importDocumentImageSource: ""
    property url shareDocumentImageSource: ""
    property url copyDocumentImageSource: ""
    property string windowTitleText: ""
    property string userPromptText: ""
    property string openingOverlayText: ""
    property Component buttonStyle: null
    property Component doneButtonStyle: null
    property rect itemRect: Qt.rect(0, 0, 0, 0)

    property bool shareAndCopyEnabled: false

    // At least one character and none of ? * \ / : > < | and the double quote.
    function isAcceptableName(text) {
        return text.length > 0 && !/[?*\\\/:><|"]/.test(text)
    }
    function enterSelectionMode() {
        isInSelectionMode = true
        shareAndCopyEnabled = true
    }
    function leaveSelectionMode() {
        if (!isInSelectionMode)
            return
        isInSelectionMode = false
        DocumentManager.ClearSelectedDocuments()
    }

    focus: true
    Keys.onEscapePressed: {
        event.accepted = true
        if (isInSelectionMode)
            leaveSelectionMode()
        else
            viewer.done(-1)
    }

    function onDocumentSelectionChanged(count) {
        viewer.shareAndCopyEnabled = count === 1
    }
    function onCurrentDocumentDeleted() {
        backButton.enabled = false
    }
    onIsInSelectionModeChanged: {
        if (isInSelectionMode)
            DocumentManager.DocumentSelectionChanged.connect(onDocumentSelectionChanged)
        else
            DocumentManager.DocumentSelectionChanged.disconnect(onDocumentSelectionChanged)
    }
    Component.onCompleted: DocumentManager.CurrentDocumentDeleted.connect(onCurrentDocumentDeleted)
    Component.onDestruction: {
        DocumentManager.CurrentDocumentDeleted.disconnect(onCurrentDocumentDeleted)
        if (isInSelectionMode)
            DocumentManager.DocumentSelectionChanged.disconnect(onDocumentSelectionChanged)
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Rectangle {
            color: "#0066b0"
            Layout.fillWidth: true
            Layout.preferredHeight: shareButton.implicitHeight + 10

            RowLayout {
                anchors.fill: parent
                anchors.margins: 5
                spacing: 5

                Button {
                    id: backButton
                    objectName: "backButton"
                    text: viewer.isInSelectionMode ? viewer.backButtonText : ""
                    iconSource: viewer.isInSelectionMode ? "" : viewer.backButtonImageSource
                    onClicked: {
                        if (viewer.isInSelectionMode)
                            viewer.leaveSelectionMode()
                        else
                            viewer.done(-1)
                    }
                }
                Button {
                    id: importButton
                    objectName: "importButton"
                    iconSource: viewer.importDocumentImageSource
                    enabled: !viewer.isInSelectionMode
                    onClicked: viewer.importDocument()
                }
                Item { Layout.fillWidth: true }
                Text {
                    text: viewer.windowTitleText
                    textFormat: Text.PlainText
                    font.bold: true
                    font.pointSize: viewer.titleFontSize
                    color: "white"
                }
                Item { Layout.fillWidth: true }
                Button {
                    id: shareButton
                    objectName: "shareButton"
                    iconSource: viewer.shareDocumentImageSource
                    enabled: viewer.isInSelectionMode && viewer.shareAndCopyEnabled
                    onClicked: {
                        var below = shareButton.mapToItem(viewer, 0, shareButton.height)
                        sharePrompt.attachPoint = Qt.point(below.x, below.y)
                        sharePrompt.visible = true
                    }
                }
                Button {
                    id: copyButton
                    objectName: "copyButton"
                    iconSource: viewer.copyDocumentImageSource
                    enabled: viewer.isInSelectionMode && viewer.shareAndCopyEnabled
                    onClicked: {
                        DocumentManager.CopySelectedDocuments()
                        viewer.leaveSelectionMode()
                    }
                }
                Button {
                    id: deleteButton
                    objectName: "deleteButton"
                    iconSource: viewer.deleteDocumentImageSource
                    enabled: viewer.isInSelectionMode
                    onClicked: {
                        var below = deleteButton.mapToItem(viewer, deleteButton.width, deleteButton.height)
                        confirmDeletePrompt.attachPoint = Qt.point(below.x - confirmDeletePrompt.menuWidth, below.y)
                        confirmDeletePrompt.visible = true
                    }
                }
            }
        }

        Rectangle {
            color: "#4385ba"
            Layout.fillWidth: true
            Layout.preferredHeight: promptText.height + 5
            Text {
                id: promptText
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                horizontalAlignment: Text.AlignRight
                text: viewer.userPromptText
                textFormat: Text.PlainText
                color: "white"
                font.pointSize: viewer.bodyFontSize
            }
        }

        GridView {
            id: grid
            objectName: "documentGrid"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            cellWidth: viewer.thumbNailLeftMargin + viewer.thumbNailWidth + viewer.thumbNailRightMargin
            cellHeight: viewer.thumbNailTopMargin + viewer.thumbNailHeight + viewer.thumbNailBottomMargin
            model: DocumentManager.model

            add: Transition {
                NumberAnimation { properties: "opacity,scale"; from: 0; to: 1; duration: 500 }
            }
            remove: Transition {
                NumberAnimation { properties: "opacity,scale"; to: 0; duration: 500 }
            }
            displaced: Transition {
                SequentialAnimation {
                    PauseAnimation { duration: 100 }
                    NumberAnimation { properties: "x,y"; duration: 700; easing.type: Easing.OutQuad }
                }
            }

            delegate: Item {
                id: cell
                width: grid.cellWidth
                height: grid.cellHeight
                readonly property bool selectable: model.isItemSelectable
                readonly property bool selected: model.isItemSelected === true

                Rectangle {
                    x: viewer.thumbNailLeftMargin
                    y: viewer.thumbNailTopMargin + 3
                    width: viewer.thumbNailWidth + 3
                    height: viewer.thumbNailHeight
                    color: model.isCurrentDocument === true ? "#FFF100" : "#80000000"
                    visible: !cell.selected
                }
                Rectangle {
                    x: viewer.thumbNailLeftMargin
                    y: viewer.thumbNailTopMargin + 3
                    width: viewer.thumbNailWidth + 3
                    height: viewer.thumbNailHeight
                    color: "#0066b0"
                    visible: cell.selected && viewer.isInSelectionMode
                }
                Image {
                    id: thumbnail
                    x: viewer.thumbNailLeftMargin
                    y: viewer.thumbNailTopMargin
                    width: viewer.thumbNailWidth
                    height: viewer.thumbNailHeight
                    source: model.imageSource
                    cache: false
                    asynchronous: false

                    SequentialAnimation on rotation {
                        running: cell.selected && viewer.isInSelectionMode
                        loops: Animation.Infinite
                        alwaysRunToEnd: true
                        NumberAnimation { to: 2; duration: 100 }
                        NumberAnimation { to: 0; duration: 100 }
                        NumberAnimation { to: -2; duration: 100 }
                        NumberAnimation { to: 0; duration: 100 }
                    }

                    MouseArea {
                        anchors.fill: parent
                        onPressAndHold: {
                            if (viewer.isInSelectionMode || !cell.selectable)
                                return
                            model.isItemSelected = true
                            viewer.enterSelectionMode()
                        }
                        onPressed: {
                            if (viewer.isInSelectionMode && cell.selectable)
                                model.isItemSelected = !cell.selected
                        }
                        onClicked: {
                            if (viewer.isInSelectionMode)
                                return
                            if (!cell.selectable) {
                                viewer.done(1)
                                DocumentManager.NewDocument()
                                return
                            }
                            var corner = thumbnail.mapToItem(viewer, 0, 0)
                            viewer.itemRect = Qt.rect(corner.x, corner.y, thumbnail.width, thumbnail.height)
                            openingOverlay.visible = true
                            openTimer.documentName = model.name
                            openTimer.start()
                        }
                    }
                }
                TextInput {
                    id: nameField
                    objectName: "documentName"
                    property string acceptedName: model.name
                    readonly property bool acceptable: viewer.isAcceptableName(text)
                    x: viewer.thumbNailLeftMargin
                    y: viewer.thumbNailTopMargin + viewer.thumbNailHeight + 6
                    width: viewer.thumbNailWidth
                    horizontalAlignment: TextInput.AlignHCenter
                    font.pointSize: 12
                    color: acceptable ? "black" : "red"
                    readOnly: !cell.selectable || viewer.isInSelectionMode
                    text: cell.selectable ? model.name : viewer.createDocumentText
                    clip: true
                    Keys.onLeftPressed: cursorPosition = Math.max(0, cursorPosition - 1)
                    Keys.onRightPressed: cursorPosition = Math.min(text.length, cursorPosition + 1)
                    onActiveFocusChanged: {
                        if (activeFocus)
                            selectAll()
                        else if (!acceptable)
                            text = acceptedName
                    }
                    onAccepted: {
                        if (!acceptable || text === acceptedName)
                            return
                        if (!DocumentManager.RenameDocument(index, acceptedName, text)) {
                            text = acceptedName
                            viewer.renameDocumentFailed()
                        }
                    }
                }
                Text {
                    x: viewer.thumbNailLeftMargin
                    y: nameField.y + nameField.height + 2
                    width: viewer.thumbNailWidth
                    horizontalAlignment: Text.AlignHCenter
                    visible: cell.selectable
                    text: cell.selectable ? Qt.formatDateTime(model.documentDate, viewer.documentDateFormat) : ""
                    textFormat: Text.PlainText
                    font.pointSize: 8
                }
            }
        }
    }

    Rectangle {
        id: openingOverlay
        objectName: "openingOverlay"
        visible: false
        z: 100
        color: "#0066b0"
        width: overlayText.implicitWidth + 10
        height: overlayText.implicitHeight + 10
        x: viewer.itemRect.x + viewer.itemRect.width / 2 - width / 2
        y: viewer.itemRect.y + viewer.itemRect.height / 2 - height / 2
        Text {
            id: overlayText
            anchors.centerIn: parent
            text: viewer.openingOverlayText
            textFormat: Text.PlainText
            color: "white"
            font.pointSize: 15
            maximumLineCount: 1
        }
    }

    Timer {
        id: openTimer
        property string documentName: ""
        interval: 5
        onTriggered: {
            DocumentManager.OpenDocument(documentName)
            viewer.done(1)
        }
    }

    ZAppConfirmationPopupPrompt {
        id: sharePrompt
        objectName: "sharePrompt"
        z: 200
        onConfirmed: {
            var r = shareButton.mapToItem(viewer, 0, 0)
            DocumentManager.OpenSelectedDocumentIn(Qt.rect(r.x, r.y, shareButton.width, shareButton.height))
            viewer.leaveSelectionMode()
            visible = false
        }
        onCanceled: {
            DocumentManager.CopySelectedDocumentToMyDocuments()
            viewer.leaveSelectionMode()
            visible = false
        }
    }
    ZAppConfirmationPopupPrompt {
        id: confirmDeletePrompt
        objectName: "confirmDeletePrompt"
        z: 200
        onConfirmed: {
            DocumentManager.DeleteSelectedDocuments()
            viewer.leaveSelectionMode()
            visible = false
        }
        onCanceled: visible = false
    }

    Binding { target: backButton; property: "style"; value: viewer.isInSelectionMode ? viewer.doneButtonStyle : viewer.buttonStyle; when: (viewer.isInSelectionMode ? viewer.doneButtonStyle : viewer.buttonStyle) !== null }
    Binding { target: importButton; property: "style"; value: viewer.buttonStyle; when: viewer.buttonStyle !== null }
    Binding { target: shareButton; property: "style"; value: viewer.buttonStyle; when: viewer.buttonStyle !== null }
    Binding { target: copyButton; property: "style"; value: viewer.buttonStyle; when: viewer.buttonStyle !== null }
    Binding { target: deleteButton; property: "style"; value: viewer.buttonStyle; when: viewer.buttonStyle !== null }
}
