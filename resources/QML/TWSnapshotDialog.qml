import QtQuick 2.4
import QtQuick.Controls 1.3
import com.Tracewise.SnapshotData 1.0
import "."

// The journal, one snapshot at a time: a strip that snaps to one 800 x 600 picture between the
// previous and next buttons, and a row of tools acting on the current picture (save, print, copy,
// delete after a confirmation, export of the whole journal to HTML). An empty journal shows its
// message and disables every button.
ZAppOverLay {
    id: overlay

    ZAppDialog {
        id: dialog
        color: "#0066b0"
        closeButtonIcon: "qrc:/Resources/Images/AppDialogClose.ico"
        closeButtonStyle: TWPushButtonStyle { borderRadius: 32; imageWidth: 18; imageHeight: 18 }

        property string saveSnapshotTooltip: ""
        property string printSnapshotTooltip: ""
        property string copySnapshotTooltip: ""
        property string deleteSnapshotTooltip: ""
        property string exportSnapshotTooltip: ""
        property string previousSnapshotTooltip: ""
        property string nextSnapshotTooltip: ""
        property string emptyJournal: ""
        property bool isEmptyJournal: false

        signal updateSnapshotCount()

        // Geometry of the strip and the rows around it, in the panel's pixels.
        readonly property int titleBand: 35
        readonly property int imageWidth: 800
        readonly property int imageHeight: 600
        readonly property int margin: 10
        readonly property int spacing: 5
        readonly property int pagingButtonWidth: 44
        readonly property int toolSideMargin: 25
        readonly property int toolVerticalMargin: Qt.platform.os === "osx" ? 15 : 5
        readonly property int toolButtonSize: 42
        readonly property int stripX: margin + pagingButtonWidth + spacing
        readonly property int stripY: titleBand + margin
        readonly property bool isMobile: Qt.platform.os === "android" || Qt.platform.os === "ios"
        readonly property int currentIndex: strip.currentIndex
        readonly property int snapshotCount: snapshots.count

        SnapshotData { id: snapshotData; objectName: "snapshotData" }
        ListModel { id: snapshots }

        function hasSnapshot() {
            return !isEmptyJournal && strip.currentIndex >= 0 && strip.currentIndex < snapshots.count
        }

        function showEmptyJournal() {
            isEmptyJournal = true
            emptyAnimation.start()
        }

        function deleteCurrent() {
            if (!hasSnapshot())
                return
            var index = strip.currentIndex
            snapshotData.DeleteSnapshot(index)
            snapshots.remove(index)
            if (snapshots.count === 0) {
                showEmptyJournal()
            } else {
                strip.currentIndex = Math.min(index, snapshots.count - 1)
                strip.positionViewAtIndex(strip.currentIndex, ListView.Beginning)
            }
            dialog.updateSnapshotCount()
        }

        onVisibleChanged: if (visible) Qt.callLater(fillAndOpen)
        function fillAndOpen() {
            deletePrompt.visible = false
            snapshots.clear()
            for (var i = 0; i < snapshotData.GetSnapshotCount(); ++i)
                snapshots.append({ "source": snapshotData.GetSnapshot(i) })
            desiredWidth = 2 * margin + 2 * pagingButtonWidth + 2 * spacing + imageWidth
            desiredHeight = titleBand + 2 * margin + imageHeight + toolRow.height
            startOpenAnimation()
        }
        onOpenAnimationStopped: {
            if (snapshots.count === 0) {
                showEmptyJournal()
            } else {
                strip.currentIndex = snapshots.count - 1
                strip.positionViewAtIndex(strip.currentIndex, ListView.Beginning)
            }
        }

        Rectangle {
            id: body
            objectName: "body"
            color: "#bbbbbb"
            y: dialog.titleBand
            width: dialog.width
            height: Math.max(0, dialog.height - dialog.titleBand)
            clip: true

            // The empty journal's message slides down into the strip's place.
            Text {
                id: emptyText
                objectName: "emptyJournalText"
                text: dialog.emptyJournal
                textFormat: Text.PlainText
                color: "#0066b0"
                font.pointSize: 14
                visible: dialog.isEmptyJournal
                x: Math.round((body.width - width) / 2)
                y: -height
                NumberAnimation on y {
                    id: emptyAnimation
                    running: false
                    from: -emptyText.height
                    to: 5
                    duration: 450
                }
            }
        }

        Button {
            id: previousButton
            objectName: "previousButton"
            iconSource: "qrc:/Resources/Images/AppJournalPreviousSnap.ico"
            tooltip: dialog.previousSnapshotTooltip
            x: dialog.margin
            y: dialog.stripY + (dialog.imageHeight - height) / 2
            width: dialog.pagingButtonWidth
            height: dialog.pagingButtonWidth
            enabled: !dialog.isEmptyJournal && snapshots.count > 1 && strip.currentIndex > 0
            style: TWPushButtonStyle { autoRaise: true; backgroundColor: "#4385ba" }
            onClicked: strip.decrementCurrentIndex()
        }

        ListView {
            id: strip
            objectName: "imageStrip"
            x: dialog.stripX
            y: dialog.stripY
            width: dialog.imageWidth
            height: dialog.imageHeight
            clip: true
            orientation: ListView.Horizontal
            snapMode: ListView.SnapOneItem
            highlightRangeMode: ListView.StrictlyEnforceRange
            highlightMoveDuration: 400
            boundsBehavior: Flickable.StopAtBounds
            model: snapshots
            delegate: Image {
                width: dialog.imageWidth
                height: dialog.imageHeight
                source: model.source
                sourceSize.width: dialog.imageWidth
                sourceSize.height: dialog.imageHeight
                fillMode: Image.PreserveAspectFit
                cache: false
                asynchronous: false
            }
        }

        Button {
            id: nextButton
            objectName: "nextButton"
            iconSource: "qrc:/Resources/Images/AppJournalNextSnap.ico"
            tooltip: dialog.nextSnapshotTooltip
            x: strip.x + strip.width + dialog.spacing
            y: previousButton.y
            width: dialog.pagingButtonWidth
            height: dialog.pagingButtonWidth
            enabled: !dialog.isEmptyJournal && snapshots.count > 1 && strip.currentIndex < snapshots.count - 1
            style: TWPushButtonStyle { autoRaise: true; backgroundColor: "#4385ba" }
            onClicked: strip.incrementCurrentIndex()
        }

        Rectangle {
            id: toolRow
            objectName: "toolRow"
            color: "#0066b0"
            x: 0
            y: dialog.stripY + dialog.imageHeight + dialog.margin
            width: dialog.width
            height: dialog.toolButtonSize + 2 * dialog.toolVerticalMargin

            Row {
                x: dialog.toolSideMargin
                y: dialog.toolVerticalMargin
                spacing: 10
                Button {
                    id: saveButton
                    objectName: "saveButton"
                    iconSource: "qrc:/Resources/Images/AppJournalSave.ico"
                    tooltip: dialog.saveSnapshotTooltip
                    width: dialog.toolButtonSize; height: dialog.toolButtonSize
                    enabled: dialog.hasSnapshot()
                    style: TWPushButtonStyle { autoRaise: true }
                    onClicked: snapshotData.SaveSnapshot(strip.currentIndex)
                }
                Button {
                    id: printButton
                    objectName: "printButton"
                    iconSource: "qrc:/Resources/Images/AppJournalPrint.ico"
                    tooltip: dialog.printSnapshotTooltip
                    width: dialog.toolButtonSize; height: dialog.toolButtonSize
                    enabled: dialog.hasSnapshot()
                    style: TWPushButtonStyle { autoRaise: true }
                    onClicked: snapshotData.PrintSnapshot(strip.currentIndex)
                }
                Button {
                    id: copyButton
                    objectName: "copyButton"
                    iconSource: "qrc:/Resources/Images/AppJournalCopy.ico"
                    tooltip: dialog.copySnapshotTooltip
                    width: dialog.toolButtonSize; height: dialog.toolButtonSize
                    enabled: dialog.hasSnapshot()
                    style: TWPushButtonStyle { autoRaise: true }
                    onClicked: snapshotData.CopySnapshotToClipboard(strip.currentIndex)
                }
                Button {
                    id: shareButton
                    objectName: "shareButton"
                    iconSource: "qrc:/Resources/Images/AppShare.ico"
                    width: dialog.toolButtonSize; height: dialog.toolButtonSize
                    visible: dialog.isMobile
                    enabled: dialog.hasSnapshot()
                    style: TWPushButtonStyle { autoRaise: true }
                    onClicked: snapshotData.ShareSnapshot(strip.currentIndex, Qt.rect(x, y, width, height))
                }
                Button {
                    id: deleteButton
                    objectName: "deleteButton"
                    iconSource: "qrc:/Resources/Images/AppJournalDelete.ico"
                    tooltip: dialog.deleteSnapshotTooltip
                    width: dialog.toolButtonSize; height: dialog.toolButtonSize
                    enabled: dialog.hasSnapshot()
                    style: TWPushButtonStyle { autoRaise: true }
                    onClicked: {
                        var place = deleteButton.mapToItem(dialog, deleteButton.width / 2, 0)
                        deletePrompt.attachPoint = Qt.point(place.x - deletePrompt.menuWidth / 2,
                                                            place.y - deletePrompt.menuHeight)
                        deletePrompt.visible = true
                    }
                }
                Rectangle {
                    objectName: "toolSeparator"
                    color: "white"
                    width: 2
                    height: dialog.toolButtonSize
                }
                Button {
                    id: exportButton
                    objectName: "exportButton"
                    iconSource: "qrc:/Resources/Images/AppShare.ico"
                    tooltip: dialog.exportSnapshotTooltip
                    width: dialog.toolButtonSize; height: dialog.toolButtonSize
                    enabled: dialog.hasSnapshot()
                    style: TWPushButtonStyle { autoRaise: true }
                    onClicked: snapshotData.ExportJournalToHtml()
                }
            }
        }

        ZAppConfirmationPopupPrompt {
            id: deletePrompt
            objectName: "confirmDeletePrompt"
            onConfirmed: {
                dialog.deleteCurrent()
                deletePrompt.visible = false
            }
            onCanceled: deletePrompt.visible = false
        }
    }
}
