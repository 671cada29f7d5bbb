#include "store/ably_orders.h"

#include "market/ably_import.h"
#include "store/order_import.h"

namespace zorv::server {

AblyUploadCount storeAblyLines(soci::session& s, std::int64_t userId, const std::vector<ably::Line>& lines,
                               const std::function<void()>& checkpoint) {
    AblyUploadCount count;
    OrderImport import(s, userId, "ably");
    const std::vector<std::size_t> first = ably::firstRows(lines);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        checkpoint();
        const ably::Line& l = lines[i];
        const ably::Update kept = ably::update(l, import.lineStatus(l.productOrderNo));
        OrderLineRecord line;
        line.productOrderNo = l.productOrderNo;
        line.status = kept.state.status;
        line.claimStatus = kept.state.claim;
        line.optionId =
            import.option(l.listingNo, l.productName, static_cast<double>(l.price), l.paidAt, l.option);
        line.quantity = l.quantity;
        line.remainQuantity = kept.remain;
        line.amount = static_cast<double>(l.paid);
        const ably::Line& head = lines[first[i]];
        ++(import.put(l.orderNo, head.paidAt, head.buyer, line) ? count.created : count.updated);
        // Where the parcel goes, once per order of the upload (the packing export reads it).
        if (first[i] == i)
            import.setReceiver(l.orderNo, l.receiver);
    }
    return count;
}

} // namespace zorv::server
