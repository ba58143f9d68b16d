import QtQuick 2.4
import QtQuick.Controls 1.3
import "."

// The documents that can be imported from the user's documents folder; the import button emits
// importFile(name) and closes with 1.
ZAppDialog {
    id: fileList
    color: "#0066b0"

    property string importFileButtonText: "Muwhahaha"
    property Component importButtonStyle: null

    signal importFile(string fileName)
    signal clearFileModel()

    onClearFileModel: fileModel.clear()

    ListModel { id: fileModel }

    Rectangle {
        color: "#4385ba"
        anchors.fill: parent
        anchors.topMargin: 35
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        anchors.bottomMargin: 10

        Rectangle {
            id: listArea
            color: "white"
            anchors.top: parent.top
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: importButton.top
            anchors.margins: 10
            clip: true

            ListView {
                id: listView
                objectName: "fileListView"
                anchors.fill: parent
                model: fileModel
                currentIndex: -1
                delegate: Rectangle {
                    width: listView.width
                    height: nameText.height + 10
                    color: ListView.isCurrentItem ? "#F8A945" : "#FFE7C4"
                    Text {
                        id: nameText
                        anchors.centerIn: parent
                        text: model.fileName
                        textFormat: Text.PlainText
                        color: "#3B5C96"
                        font.pointSize: fileList.bodyFontSize
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: {
                            if (listView.currentIndex === index) {
                                listView.currentIndex = -1
                                importButton.enabled = false
                            } else {
                                listView.currentIndex = index
                                importButton.enabled = true
                            }
                        }
                    }
                }
            }
        }

        Button {
            id: importButton
            objectName: "importButton"
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
            anchors.bottomMargin: 10
            enabled: false
            text: fileList.importFileButtonText
            onClicked: {
                if (listView.currentIndex < 0)
                    return
                fileList.importFile(fileModel.get(listView.currentIndex).fileName)
                fileList.close(1)
            }
        }
        Binding {
            target: importButton
            property: "style"
            value: fileList.importButtonStyle
            when: fileList.importButtonStyle !== null
        }
    }

    onVisibleChanged: {
        if (!visible)
            return
        var names = DocumentManager.GetImportDocumentNames()
        for (var i = 0; i < names.length; ++i)
            fileModel.append({ "fileName": names[i] })
        listView.positionViewAtEnd()
        desiredWidth = 400
        desiredHeight = 300
        startOpenAnimation()
    }
}
