#pragma once

class QDomElement;

// Everything that goes into the experiment document writes itself into, and reads itself from, an
// element that its owner hands it.
class ISavable {
public:
    virtual ~ISavable() = default;
    virtual void Save(QDomElement &element) = 0;
    virtual void Open(QDomElement &element) = 0;
};
