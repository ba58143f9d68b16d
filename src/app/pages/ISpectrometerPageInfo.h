#pragma once

class QString;

// What a page, a page display or a graph tells about where it sits: page and tab kind and their
// titles. Implementations never own one another through it.
class ISpectrometerPageInfo {
public:
    virtual ~ISpectrometerPageInfo() = default;
    virtual int GetPageType() = 0;
    // 3 on the Analyze Light page, which has no tabs.
    virtual int GetTabType() = 0;
    // The page title and, on tab pages, the tab title; a display answers false.
    virtual bool GetTitles(QString &pageTitle, QString &tabTitle) = 0;
};
