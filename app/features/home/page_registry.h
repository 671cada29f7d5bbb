#pragma once

#include "core/global/page_load.h"

#include <QCoro/QCoroTask>
#include <QIcon>
#include <QList>
#include <QString>

#include <functional>

class QWidget;

struct PageEntry {
    PageId id;
    QString title;
    QIcon (*icon)(const QColor&);
    bool dividerBefore; // a line above the entry in the sidebar
    // Builds the page; `reloadAll` runs refresh-all of the main window.
    std::function<QWidget*(const PageModels&, std::function<void()> reloadAll)> create;
    // Empty when the page has nothing to load.
    std::function<PageLoad(const PageModels&)> loads;
};

// Adding a page touches this list only.
const QList<PageEntry>& pageRegistry();
int pageIndex(PageId id);
QString pageTitle(int index);
// The loads of every page that has one, in page order.
QList<PageLoad> pageLoads(const PageModels& models);
