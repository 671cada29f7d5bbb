/*
 * Holds the table that says which pages exist, in what order, how each is built and what each
 * loads. The position of an entry is its page index, which pageIndex() and pageTitle() translate
 * from and to. The table is built once, on first use, and stores functions instead of widgets, so
 * nothing is created until a caller runs an entry's factory with its models. pageLoads() walks the
 * same table and collects the load jobs of the entries that have one.
 */
#include "page_registry.h"

#include "home_logic.h"

#include "core/ui/icons.h"
#include "core/ui/theme.h"
#include "dashboard_body.h"
#include "features/calculate/calculate_page.h"
#include "features/inquiry_and_review/inquiry_review_page.h"
#include "features/inquiry_and_review/ir_logic.h"
#include "features/order/order_logic.h"
#include "features/order/order_page.h"
#include "features/product/product_logic.h"
#include "features/product/product_page.h"
#include "features/sale_and_finance/sf_logic.h"
#include "features/sale_and_finance/sf_page.h"
#include "features/setting/setting_logic.h"
#include "features/setting/setting_page.h"
#include "features/wholesale_order/wholesale_order_page.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
// The page has no parent, so the caller has to take ownership of it. The layout and label belong
// to the page and go with it.
QWidget* placeholder(const QString& text, const QString& objectName) {
    auto* page = new QWidget();
    page->setObjectName(objectName);
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel(text, page);
    label->setObjectName(QStringLiteral("placeholderText"));
    label->setAlignment(Qt::AlignCenter);
    label->setFont(theme::font(14));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(theme::textSecondary.name()));
    layout->addWidget(label);
    return page;
}

// A page still being built: its sidebar entry exists and shows this.
std::function<QWidget*(const PageModels&, std::function<void()>)> comingSoon(const QString& text, int index) {
    // Text and index are captured by value, because the returned function lives on in the table
    // after this call ends. Models and the reload callback are accepted only to match the
    // signature of the other factories.
    return [text, index](const PageModels&, const std::function<void()>&) {
        return placeholder(text, QStringLiteral("page%1").arg(index));
    };
}

// The order of the entries matters: it sets the page indexes and also the order in which
// pageLoads() returns its jobs.
QList<PageEntry> makeRegistry() {
    QList<PageEntry> pages;
    // The icon is stored as a function taking a colour, so the table itself holds no finished
    // icon. The empty last field means that pageLoads() skips this entry.
    pages << PageEntry{PageId::home,
                       QStringLiteral("홈"),
                       icons::house,
                       false,
                       [](const PageModels& m, const std::function<void()>&) -> QWidget* {
                           return new DashboardBody(m.home, m.order, m.sf, m.ir);
                       },
                       {}};
    pages << PageEntry{PageId::product,
                       QStringLiteral("상품"),
                       icons::cart,
                       false,
                       [](const PageModels& m, const std::function<void()>&) -> QWidget* {
                           // No parent is passed here or in the other factories, so placing the
                           // new page in a widget tree is left to the caller.
                           return new ProductPage(m.product, m.setting);
                       },
                       [](const PageModels& m) {
                           // The first field is left empty because pageLoads() fills in the name.
                           // The lambdas copy the logic pointer instead of keeping the models
                           // struct, so they may outlive that struct but not the logic object.
                           return PageLoad{{},
                                           [p = m.product] { return p->loadData(); },
                                           [p = m.product] { return p->loadDataReload(); },
                                           false};
                       }};
    // The only entry whose load ends in true; the other loads pass false there.
    pages << PageEntry{PageId::order,
                       QStringLiteral("주문/재고"),
                       icons::list,
                       false,
                       [](const PageModels& m, const std::function<void()>&) -> QWidget* {
                           return new OrderPage(m.order, m.product, m.home, m.setting, m.wholesale);
                       },
                       [](const PageModels& m) {
                           // Orders are read last: their aggregation needs the other pages' data.
                           return PageLoad{{},
                                           [o = m.order] { return o->loadDatas(); },
                                           [o = m.order] { return o->loadDataReload(); },
                                           true};
                       }};
    pages << PageEntry{PageId::saleFinance,
                       QStringLiteral("매출/정산"),
                       icons::chart,
                       false,
                       [](const PageModels& m, const std::function<void()>&) -> QWidget* {
                           return new SFPage(m.sf, m.setting, m.product, m.order, m.home);
                       },
                       [](const PageModels& m) {
                           return PageLoad{{},
                                           [s = m.sf] { return s->loadDatas(); },
                                           [s = m.sf] { return s->loadDataReload(); },
                                           false};
                       }};
    pages << PageEntry{PageId::inquiryReview,
                       QStringLiteral("문의/리뷰"),
                       icons::bubbles,
                       false,
                       [](const PageModels& m, const std::function<void()>&) -> QWidget* {
                           return new InquiryReviewPage(m.ir);
                       },
                       [](const PageModels& m) {
                           return PageLoad{{},
                                           [i = m.ir] { return i->loadDatas(); },
                                           [i = m.ir] { return i->loadDataReload(); },
                                           false};
                       }};
    // No load of its own, although its page uses the wholesale, product and home models.
    pages << PageEntry{PageId::wholesaleOrder,
                       QStringLiteral("도매처 주문"),
                       icons::bag,
                       true,
                       [](const PageModels& m, const std::function<void()>&) -> QWidget* {
                           return new WholesaleOrderPage(m.wholesale, m.product, m.home);
                       },
                       {}};
    // The 6 passed to comingSoon() is this entry's position counted from 0, and it gives the
    // widget the object name "page6". Inserting or moving an entry above this one means changing
    // the number too.
    pages << PageEntry{PageId::wholesaleNew,
                       QStringLiteral("도매처 신상"),
                       icons::newBadge,
                       false,
                       comingSoon(QStringLiteral("도매처 신상 내용"), 6),
                       {}};
    pages << PageEntry{PageId::calculate,
                       QStringLiteral("단가 계산기"),
                       icons::calculator,
                       false,
                       [](const PageModels& m, const std::function<void()>&) -> QWidget* {
                           return new CalculatePage(m.calculate);
                       },
                       {}};
    // The only page that uses the reload callback; the other factories ignore theirs. It also
    // differs in its load, which has an empty reload function, so code that runs reloads must
    // check for that.
    pages << PageEntry{PageId::setting,
                       QStringLiteral("세팅"),
                       icons::gear,
                       true,
                       [](const PageModels& m, std::function<void()> reloadAll) -> QWidget* {
                           return new SettingPage(m.setting, std::move(reloadAll));
                       },
                       [](const PageModels& m) {
                           // Connection status only at start; the settings page has its own refresh.
                           return PageLoad{{}, [s = m.setting] { return s->loadDatas(); }, {}, false};
                       }};
    return pages;
}
} // namespace

// The local static is filled on the first call and lives until the program ends, so the returned
// reference and pointers to its entries stay valid.
const QList<PageEntry>& pageRegistry() {
    static const QList<PageEntry> pages = makeRegistry();
    return pages;
}

// Searches by id, so callers need not know the order: PageId::order gives 2 as the table stands.
// An id that is not in the table gives -1.
int pageIndex(PageId id) {
    const QList<PageEntry>& pages = pageRegistry();
    for (int i = 0; i < pages.size(); ++i)
        if (pages.at(i).id == id)
            return i;
    return -1;
}

// An index outside the table gives an empty title, which covers the -1 that pageIndex() returns
// for an unknown id.
QString pageTitle(int index) {
    const QList<PageEntry>& pages = pageRegistry();
    return index >= 0 && index < pages.size() ? pages.at(index).title : QString();
}

// Positions in the result are not page indexes, because entries without a load are left out. With
// this table five loads come back, and the settings load is at position 4 while its page index is
// 8.
QList<PageLoad> pageLoads(const PageModels& models) {
    QList<PageLoad> loads;
    for (const PageEntry& page : pageRegistry())
        if (page.loads) {
            loads << page.loads(models);
            // Taking the name from the title here keeps the two equal without repeating the text
            // in each entry.
            loads.last().name = page.title;
        }
    return loads;
}
