import QtQuick 2.4
import QtQuick.Controls 1.3
import "."

// The language for the next start: a combo box of the languages, a note that a restart is needed,
// OK (1, the choice stored before the dialog ends) and Cancel (-1). Mirrored in right-to-left layouts.
ZAppOverLay {
    id: overlay

    ZAppDialog {
        id: dialog
        color: "#0066b0"
        closeButtonIcon: "qrc:/Resources/Images/AppDialogClose.ico"
        closeButtonStyle: TWPushButtonStyle { borderRadius: 32; imageWidth: 18; imageHeight: 18 }

        property string noteText: ""
        property string okButtonText: ""
        property string cancelButtonText: ""
        property bool confirmed: false

        readonly property int titleBand: 35
        readonly property int margin: 10
        readonly property int spacer: 25
        readonly property int panelWidth: 380
        readonly property int buttonWidth: Math.ceil(Math.max(okButton.implicitWidth, cancelButton.implicitWidth))

        function evenCeiling(value) {
            var v = Math.ceil(value)
            return v % 2 ? v + 1 : v
        }
        function hasData() {
            return typeof TWLanguagePickerData !== "undefined" && TWLanguagePickerData !== null
        }

        onClose: languageBox.focus = false
        onDone: {
            if (confirmed && hasData())
                TWLanguagePickerData.ChooseLanguage(languageBox.currentIndex)
        }

        ListModel { id: languages }

        Rectangle {
            id: body
            objectName: "body"
            color: "#4385ba"
            y: dialog.titleBand
            width: dialog.width
            height: Math.max(0, dialog.height - dialog.titleBand)
            LayoutMirroring.enabled: dialog.rightToLeft
            LayoutMirroring.childrenInherit: true

            ComboBox {
                id: languageBox
                objectName: "languageBox"
                model: languages
                textRole: "name"
                anchors.left: parent.left
                anchors.leftMargin: dialog.margin
                width: dialog.panelWidth - 2 * dialog.margin
                y: dialog.margin
                style: TWComboBoxStyle { fontSize: dialog.bodyFontSize }
            }
            Text {
                id: note
                objectName: "noteText"
                text: dialog.noteText
                textFormat: Text.PlainText
                color: "white"
                wrapMode: Text.WordWrap
                maximumLineCount: 3
                font.pointSize: dialog.bodyFontSize
                anchors.left: parent.left
                anchors.leftMargin: dialog.margin
                width: dialog.panelWidth - 2 * dialog.margin
                y: languageBox.y + languageBox.height
            }
            Row {
                id: buttonRow
                spacing: 5
                anchors.right: parent.right
                anchors.rightMargin: dialog.margin
                y: note.y + note.paintedHeight + dialog.spacer
                Button {
                    id: okButton
                    objectName: "okButton"
                    text: dialog.okButtonText
                    width: dialog.buttonWidth
                    style: TWPushButtonStyle { padding.left: 15; padding.right: 15; fontSize: dialog.bodyFontSize }
                    onClicked: {
                        dialog.confirmed = true
                        dialog.close(1)
                    }
                }
                Button {
                    id: cancelButton
                    objectName: "cancelButton"
                    text: dialog.cancelButtonText
                    width: dialog.buttonWidth
                    style: TWPushButtonStyle { padding.left: 15; padding.right: 15; fontSize: dialog.bodyFontSize }
                    onClicked: dialog.close(-1)
                }
            }
        }

        // Sized once the styles have laid out the controls, which happens only when they show.
        onVisibleChanged: if (visible) Qt.callLater(sizeAndOpen)
        function sizeAndOpen() {
            languages.clear()
            if (hasData()) {
                for (var i = 0; i < TWLanguagePickerData.GetNumberOfLanguages(); ++i)
                    languages.append({ "name": TWLanguagePickerData.GetLanguageString(i) })
                languageBox.currentIndex = TWLanguagePickerData.GetCurrentLanguageIndex()
            }
            desiredWidth = panelWidth
            desiredHeight = evenCeiling(titleBand + margin + languageBox.implicitHeight + note.paintedHeight + spacer
                                        + okButton.implicitHeight + margin)
            startOpenAnimation()
        }
    }
}
