#pragma once

#include <QString>

#include <utility>
#include <vector>

// The (name, value) choices that the catalogue and the interfaces hand to sensor choosers, in order.
class NameValuePairVector : public std::vector<std::pair<QString, int>> {
public:
    // Appends at the end; duplicates are kept.
    void AddItem(const QString &name, int value) { emplace_back(name, value); }
};
