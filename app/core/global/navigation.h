#pragma once

#include "observable.h"
#include "page_load.h"

// Opening a page by what it is, for pages that lead to others: only the main window knows where each
// page sits (its registry), so no page spells out another page's place.
class Navigation : public Observable {
    Q_OBJECT
public:
    using Observable::Observable;

    virtual void open(PageId page) = 0;
};
