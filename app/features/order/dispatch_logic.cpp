#include "dispatch_logic.h"

#include "order_answer.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>

namespace dispatch {

namespace {

struct CourierRule {
    const char* name;
    int minDigits, maxDigits;
};

// The lengths the service checks too (the couriers' published forms; 경동 publishes none, so its range
// is loose and the marketplace decides).
constexpr CourierRule kRules[] = {{"CJ대한통운", 10, 12}, {"롯데택배", 12, 12}, {"한진택배", 10, 14},
                                  {"우체국택배", 13, 13}, {"로젠택배", 11, 11}, {"경동택배", 9, 16}};

const CourierRule* ruleOf(const QString& courier) {
    for (const CourierRule& r : kRules)
        if (courier == QString::fromUtf8(r.name))
            return &r;
    return nullptr;
}

} // namespace

const QStringList& couriers() {
    static const QStringList names = [] {
        QStringList out;
        for (const CourierRule& r : kRules)
            out << QString::fromUtf8(r.name);
        return out;
    }();
    return names;
}

QString digitsOf(const QString& number) {
    QString out;
    for (const QChar c : number)
        if (c != u'-' && !c.isSpace())
            out += c;
    return out;
}

QString trackingProblem(const QString& courier, const QString& number) {
    const CourierRule* rule = ruleOf(courier);
    if (!rule)
        return QStringLiteral("택배사를 선택해 주세요.");
    const QString digits = digitsOf(number);
    if (digits.isEmpty())
        return QStringLiteral("송장번호를 입력해 주세요.");
    for (const QChar c : digits)
        if (c < u'0' || c > u'9')
            return QStringLiteral("송장번호는 숫자만 입력해 주세요.");
    if (digits.size() < rule->minDigits || digits.size() > rule->maxDigits) {
        const QString length = rule->minDigits == rule->maxDigits
                                   ? QStringLiteral("%1자리").arg(rule->minDigits)
                                   : QStringLiteral("%1~%2자리").arg(rule->minDigits).arg(rule->maxDigits);
        return QStringLiteral("%1 송장번호는 %2 숫자입니다.").arg(courier, length);
    }
    return {};
}

QList<Parcel> parcelsOf(const QList<OrderItem>& lines) {
    QList<Parcel> out;
    QHash<QString, qsizetype> at;
    QHash<QString, int> counts;
    for (const OrderItem& line : lines) {
        if (!line.awaitingTracking || !line.trackingNo.isEmpty())
            continue;
        const QString receiver = line.receiverName.isEmpty() ? line.buyerName : line.receiverName;
        const QString key = line.platform + QLatin1Char('\x1f') + line.orderNo + QLatin1Char('\x1f') +
                            receiver + QLatin1Char('\x1f') + line.address;
        auto found = at.constFind(key);
        if (found == at.constEnd()) {
            found = at.insert(key, out.size());
            const QString option = order_json::optionText(line.optionConfig);
            Parcel p{key,
                     line.platform,
                     line.orderNo,
                     receiver,
                     line.representProductName.value_or(QString()) +
                         (option.isEmpty() ? QString() : QStringLiteral(" ") + option),
                     {}};
            out.append(p);
        }
        Parcel& p = out[*found];
        p.productOrderNos << line.productOrderNo;
        if (const int more = ++counts[key] - 1; more > 0) {
            const qsizetype cut = p.items.lastIndexOf(QStringLiteral(" 외 "));
            p.items = (cut < 0 ? p.items : p.items.left(cut)) + QStringLiteral(" 외 %1건").arg(more);
        }
    }
    return out;
}

Pasted readPasted(const QString& text, const QList<Parcel>& parcels) {
    QHash<QString, QString> keyOf;
    for (const Parcel& p : parcels) {
        keyOf.insert(p.orderNo, p.key);
        for (const QString& no : p.productOrderNos)
            keyOf.insert(no, p.key);
    }
    static const QRegularExpression separators(QStringLiteral("[\\t,;]+|\\s{2,}| "));
    Pasted out;
    for (const QString& raw :
         text.split(QRegularExpression(QStringLiteral("[\\r\\n]+")), Qt::SkipEmptyParts)) {
        const QStringList cells = raw.trimmed().split(separators, Qt::SkipEmptyParts);
        if (cells.size() < 2) {
            if (!raw.trimmed().isEmpty())
                out.unmatched << raw.trimmed();
            continue;
        }
        const auto key = keyOf.constFind(cells.first().trimmed());
        if (key == keyOf.constEnd()) {
            out.unmatched << raw.trimmed();
            continue;
        }
        out.numbers.insert(*key, cells.mid(1).join(QString()));
    }
    return out;
}

} // namespace dispatch

DispatchLogic::DispatchLogic(QObject* parent)
    : Observable(parent) {
    const QString remembered = QSettings().value(QLatin1String(kCourierKey)).toString();
    m_courier = dispatch::couriers().contains(remembered) ? remembered : dispatch::couriers().first();
}

void DispatchLogic::setLines(const QList<OrderItem>& lines) {
    QList<dispatch::Parcel> parcels = dispatch::parcelsOf(lines);
    if (parcels == m_parcels)
        return;
    QSet<QString> keys;
    for (const dispatch::Parcel& p : parcels)
        keys.insert(p.key);
    // Numbers of parcels that left (taken by a marketplace, or shipped another way) go with them.
    for (auto it = m_numbers.begin(); it != m_numbers.end();)
        it = keys.contains(it.key()) ? std::next(it) : m_numbers.erase(it);
    for (auto it = m_messages.begin(); it != m_messages.end();)
        it = keys.contains(it.key()) ? std::next(it) : m_messages.erase(it);
    m_parcels = std::move(parcels);
    notify();
}

void DispatchLogic::setCourier(const QString& courier) {
    if (!dispatch::couriers().contains(courier) || courier == m_courier)
        return;
    m_courier = courier;
    QSettings().setValue(QLatin1String(kCourierKey), courier);
    notify();
}

void DispatchLogic::setNumber(const QString& key, const QString& number) {
    const QString trimmed = number.trimmed();
    if (m_numbers.value(key) == trimmed)
        return;
    if (trimmed.isEmpty())
        m_numbers.remove(key);
    else
        m_numbers.insert(key, trimmed);
    m_messages.remove(key);
    notify();
}

int DispatchLogic::readyCount() const {
    int n = 0;
    for (const dispatch::Parcel& p : m_parcels)
        n += m_numbers.contains(p.key) ? 1 : 0;
    return n;
}

QString DispatchLogic::problem() const {
    QHash<QString, QString> seen; // digits → order number
    for (const dispatch::Parcel& p : m_parcels) {
        const auto number = m_numbers.constFind(p.key);
        if (number == m_numbers.constEnd())
            continue;
        if (const QString why = dispatch::trackingProblem(m_courier, *number); !why.isEmpty())
            return p.orderNo + QStringLiteral(": ") + why;
        const QString digits = dispatch::digitsOf(*number);
        const auto other = seen.constFind(digits);
        if (other != seen.constEnd() && *other != p.orderNo)
            return QStringLiteral("같은 송장번호가 두 주문에 입력되었습니다: ") + digits;
        seen.insert(digits, p.orderNo);
    }
    return {};
}

QCoro::Task<> DispatchLogic::send(QObject* context, std::function<QCoro::Task<>()> reload) {
    if (m_sending.busy)
        co_return;
    const std::unique_ptr<UserFeedback> feedback = UserFeedback::of(context);
    if (readyCount() == 0) {
        feedback->warning(QStringLiteral("전송할 송장번호가 없습니다."));
        co_return;
    }
    if (const QString why = problem(); !why.isEmpty()) {
        feedback->error(why);
        co_return;
    }
    QJsonArray items;
    QHash<QString, QString> parcelOf; // product order number → parcel key
    for (const dispatch::Parcel& p : std::as_const(m_parcels)) {
        const auto number = m_numbers.constFind(p.key);
        if (number == m_numbers.constEnd())
            continue;
        for (const QString& no : p.productOrderNos) {
            items.append(QJsonObject{{QStringLiteral("platform"), p.platform},
                                     {QStringLiteral("productOrderNo"), no},
                                     {QStringLiteral("courier"), m_courier},
                                     {QStringLiteral("trackingNo"), dispatch::digitsOf(*number)}});
            parcelOf.insert(no, p.key);
        }
    }
    QPointer<DispatchLogic> self(this);
    const std::optional<WriteResult> result = co_await runWrite(
        context, this, m_sending,
        {QStringLiteral("/service/order/dispatch"), {{QStringLiteral("items"), items}}},
        {QString(), UserFeedback::defaultMs, QStringLiteral("송장 전송에 실패했습니다."), true, false,
         QStringLiteral("송장 전송 중 오류가 발생했습니다.")},
        // runWrite keeps it and the result alive until it ends.
        // NOLINTNEXTLINE(cppcoreguidelines-avoid-capturing-lambda-coroutines,cppcoreguidelines-avoid-reference-coroutine-parameters)
        [self, reload, parcelOf](const WriteResult& outcome) -> QCoro::Task<> {
            if (!self)
                co_return;
            if (outcome.outcome == WriteOutcome::done) {
                // Each line as its marketplace answered: a refused one keeps its parcel, and says why.
                for (const QJsonValue& v :
                     outcome.response.body.toObject().value(QStringLiteral("data")).toArray()) {
                    const QJsonObject line = v.toObject();
                    const QString key =
                        parcelOf.value(line.value(QStringLiteral("productOrderNo")).toString());
                    if (key.isEmpty())
                        continue;
                    const QString message = line.value(QStringLiteral("message")).toString();
                    if (!line.value(QStringLiteral("ok")).toBool())
                        self->m_messages.insert(key,
                                                message.isEmpty() ? QStringLiteral("전송 실패") : message);
                    else if (!self->m_messages.contains(key))
                        self->m_messages.insert(key, message);
                }
            }
            if (reload)
                co_await reload();
        });
    if (!self || !result || result->outcome != WriteOutcome::done)
        co_return;
    int refused = 0, taken = 0;
    for (const QJsonValue& v : result->response.body.toObject().value(QStringLiteral("data")).toArray())
        (v.toObject().value(QStringLiteral("ok")).toBool() ? taken : refused) += 1;
    if (refused == 0)
        feedback->success(QStringLiteral("송장 %1건을 전송했습니다.").arg(taken));
    else
        feedback->warning(QStringLiteral("송장 %1건 전송, %2건은 거절되었습니다. 사유를 확인해 주세요.")
                              .arg(taken)
                              .arg(refused));
    self->notify();
}
