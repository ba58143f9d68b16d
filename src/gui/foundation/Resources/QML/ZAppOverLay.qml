import QtQuick 2.4

// The root of every dialog scene: dims the whole window it is sized to.
Rectangle {
    objectName: "zAppOverLay"
    color: "#BE000000"
    clip: true
    visible: true
    x: 0
    y: 0
    width: 1
    height: 1
}
