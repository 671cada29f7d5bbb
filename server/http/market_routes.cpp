#include "http/market_routes.h"
#include "util/text.h"

#include "auth/base64_url.h"
#include "auth/secret_box.h"
#include "http/consent_page.h"
#include "http/http_error.h"
#include "http/json_body.h"
#include "http/reply.h"
#include "http/request.h"
#include "http/request_budget.h"
#include "http/router.h"
#include "http/stream_sink.h"
#include "market/sandbox_connector.h"
#include "store/catalog_repository.h"
#include "store/database.h"
#include "store/feedback_repository.h"
#include "store/market_repository.h"
#include "store/sync_claims.h"
#include "util/iso_time.h"

#include <nlohmann/json.hpp>
#include <sodium.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace zorv::server {

namespace {

using nlohmann::json;

constexpr std::int64_t kConsentLifetimeMs = 10 * 60 * 1000;
constexpr std::size_t kMaxCredentialChars = 256;
// A refresh-all reads several lists at once; one pull per marketplace serves them all.
constexpr std::int64_t kPullIntervalMs = 30 * 1000;
constexpr const char* kConsentPath = "/cafe24/consent";
constexpr const char* kCallbackPath = "/cafe24/callback";

const std::map<std::string, std::string> kLabels = {
    {"naver", "네이버"}, {"zigzag", "지그재그"}, {"cafe24", "카페24"}};

std::string labelOf(const std::string& market) {
    const auto it = kLabels.find(market);
    return it == kLabels.end() ? market : it->second;
}

// Thousands separators for won amounts and counts in progress messages.
std::string grouped(std::int64_t n) {
    std::string digits = std::to_string(n < 0 ? -n : n), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return (n < 0 ? "-" : "") + out;
}

bool hasControlCharacters(const std::string& text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return true;
    return false;
}

std::size_t characters(const std::string& utf8) {
    std::size_t n = 0;
    for (char c : utf8)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// The "config" object of a registration body; a missing text field reads as empty.
const json& configOf(const JsonBody& body) {
    if (!body.has("config") || !body.value()["config"].is_object())
        throw HttpError::badRequest("'config' 객체가 필요합니다.");
    return body.value()["config"];
}

std::string credentialField(const json& config, const char* key) {
    const auto it = config.find(key);
    if (it == config.end() || it->is_null())
        return {};
    if (!it->is_string())
        throw HttpError::badRequest(std::string("'") + key + "' 값은 문자열이어야 합니다.");
    return it->get<std::string>();
}

std::string hashState(const std::string& state) {
    unsigned char digest[32];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(state.data()),
                       state.size(), nullptr, 0);
    return base64url::encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

std::string randomToken(std::size_t bytes) {
    std::string raw(bytes, '\0');
    randombytes_buf(raw.data(), raw.size());
    return base64url::encode(raw);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::map<std::string, std::string> parseForm(const std::string& body) {
    std::map<std::string, std::string> out;
    std::size_t pos = 0;
    while (pos <= body.size()) {
        const std::size_t end = std::min(body.find('&', pos), body.size());
        const std::string pair = body.substr(pos, end - pos);
        const std::size_t eq = pair.find('=');
        auto decode = [](const std::string& s) {
            std::string d;
            for (std::size_t i = 0; i < s.size(); ++i) {
                if (s[i] == '+')
                    d += ' ';
                else if (s[i] == '%' && i + 2 < s.size() + 0 && hexValue(s[i + 1]) >= 0 &&
                         hexValue(s[i + 2]) >= 0) {
                    d += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
                    i += 2;
                } else
                    d += s[i];
            }
            return d;
        };
        if (!pair.empty())
            out.emplace(decode(pair.substr(0, eq)),
                        eq == std::string::npos ? "" : decode(pair.substr(eq + 1)));
        pos = end + 1;
    }
    return out;
}

std::string firstQuery(const Request& request, const std::string& key) {
    const auto it = request.query.find(key);
    return it == request.query.end() ? std::string() : it->second;
}

Reply html(const std::string& body, int status = 200) {
    Reply r;
    r.status = status;
    r.body = body;
    r.contentType = "text/html; charset=utf-8";
    r.headers = {{"Cache-Control", "no-store"},
                 {"Referrer-Policy", "no-referrer"},
                 {"X-Frame-Options", "DENY"},
                 {"Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'"}};
    return r;
}

Reply redirect(const std::string& location) {
    Reply r;
    r.status = 302;
    r.contentType = "text/plain; charset=utf-8";
    r.headers = {{"Location", location}, {"Cache-Control", "no-store"}};
    return r;
}

std::string sealCredentials(const SecretBox& box, const MarketCredentials& c) {
    return base64url::encode(box.seal(json(c).dump()));
}

std::optional<MarketCredentials> openCredentials(const SecretBox& box, const std::string& sealed) {
    try {
        const auto raw = base64url::decode(sealed);
        if (!raw)
            return std::nullopt;
        return json::parse(box.open(*raw)).get<MarketCredentials>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A run that cannot go on: the client left or the service is stopping.
struct RunAborted {};

// How long a synchronisation claim outlives its last renewal (renewed every quarter of it while the
// run goes on); only an instance that died lets one lapse, and its restart drops it at once.
constexpr std::int64_t kClaimLeaseMs = 60'000;
// How long a pull waits for another instance's run of the same marketplace.
constexpr auto kPullWait = std::chrono::seconds(60);
// A refresh read that pulls may wait for a run under way, then fetch and store each marketplace.
constexpr auto kPullBudget = std::chrono::seconds(120);

std::int64_t wallMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

struct MarketRoutes::Impl {
    Database& db;
    SecretBox box;
    mutable std::mutex mutex;
    std::condition_variable idle;
    std::map<std::string, std::shared_ptr<MarketplaceConnector>> connectors;
    std::function<std::int64_t()> clock = [] { return isotime::nowMillis(); };
    std::chrono::milliseconds keepAlive{15000};
    std::string publicUrl;
    std::map<std::pair<std::int64_t, std::string>, std::shared_ptr<std::atomic<bool>>> runs;
    // Refresh pulls under way per user, so a read of what they bring can wait for them.
    std::map<std::int64_t, int> pulling;
    bool stopping = false;

    // Holds a user's marketplace for one run or pull; released on destruction.
    struct Slot {
        Impl& d;
        std::pair<std::int64_t, std::string> key;
        ~Slot() {
            std::lock_guard lock(d.mutex);
            d.runs.erase(key);
            d.idle.notify_all();
        }
    };

    // This instance's part of every claim it makes (guarded by mutex).
    std::string instance = randomToken(12);
    std::atomic<std::uint64_t> claimsMade{0};

    // A user's marketplace claimed in the database, which every instance shares; released on
    // destruction. The in-process Slot alone would let two instances run the same synchronisation.
    struct Claim {
        Impl& d;
        std::int64_t userId;
        std::string market;
        std::string owner;
        std::chrono::steady_clock::time_point renewed = std::chrono::steady_clock::now();

        ~Claim() {
            try {
                d.db.write([&](soci::session& s) { SyncClaims(s).release(userId, market, owner); });
            } catch (const std::exception& e) {
                std::fprintf(stderr, "error: sync claim %s user %lld not released (it lapses): %s\n",
                             market.c_str(), static_cast<long long>(userId), e.what());
            }
        }
        // Keeps a long run's claim from lapsing.
        void renewIfDue() {
            const auto now = std::chrono::steady_clock::now();
            if (now - renewed < std::chrono::milliseconds(kClaimLeaseMs / 4))
                return;
            renewed = now;
            try {
                d.db.write([&](soci::session& s) {
                    SyncClaims(s).renew(userId, market, owner, wallMillis() + kClaimLeaseMs);
                });
            } catch (const std::exception& e) {
                std::fprintf(stderr, "error: sync claim %s user %lld not renewed: %s\n", market.c_str(),
                             static_cast<long long>(userId), e.what());
            }
        }
    };

    // Empty when another run holds the marketplace, in this instance or another.
    std::unique_ptr<Claim> claim(std::int64_t userId, const std::string& market) {
        std::string name;
        {
            std::lock_guard lock(mutex);
            name = instance;
        }
        std::string owner = name + "-" + std::to_string(++claimsMade);
        const std::int64_t at = wallMillis();
        const bool won = db.write([&](soci::session& s) {
            return SyncClaims(s).claim(userId, market, name, owner, at, at + kClaimLeaseMs);
        });
        if (!won)
            return nullptr;
        return std::unique_ptr<Claim>(new Claim{*this, userId, market, std::move(owner)});
    }

    Impl(Database& d, std::string key)
        : db(d)
        , box(std::move(key)) {
        for (const auto& [market, label] : kLabels)
            connectors[market] = std::make_shared<SandboxConnector>(market);
    }

    std::shared_ptr<MarketplaceConnector> connector(const std::string& market) const {
        std::lock_guard lock(mutex);
        const auto it = connectors.find(market);
        return it == connectors.end() ? nullptr : it->second;
    }
    std::int64_t now() const {
        std::lock_guard lock(mutex);
        return clock();
    }

    // The sealed credentials a run works with; a connector's saved tokens replace them as it goes, so the
    // run ends by marking the newest as synchronised.
    struct RunCredentials {
        std::mutex mutex;
        std::string sealed;
    };
    SyncContext contextFor(std::int64_t userId, const std::string& market, const MarketAccount& account,
                           const MarketCredentials& credentials, const std::atomic<bool>* cancelled,
                           RunCredentials& current);

    // Adds the listings that this run's orders name but neither its catalogue nor earlier runs brought
    // (a product taken off sale still has orders), fetched by number; returns how many were added.
    std::size_t completeCatalogue(MarketplaceConnector& conn, const SyncContext& context,
                                  const std::string& market, std::vector<ListingData>& listings,
                                  const std::vector<OrderData>& orders);

    Reply registerKeyPair(const Request& request, const std::string& market, const char* idKey,
                          const char* secretKey, const std::string& emptyMessage) const;
    void runSync(std::int64_t userId, const std::string& market, StreamSink& sink);
    // The consent a state from the browser names (used or not); nothing for a malformed or unknown one.
    std::optional<ConsentRecord> pendingConsent(const std::string& state) const {
        if (state.empty() || state.size() > 128)
            return std::nullopt;
        return db.read([&](soci::session& s) { return MarketRepository::findConsent(s, hashState(state)); });
    }
    // Stores a mall's new authorisation. The same mall again keeps its synchronised data's standing;
    // another mall starts afresh.
    void storeCafe24Link(soci::session& s, std::int64_t userId, const std::string& mallId,
                         const MarketCredentials& credentials, std::int64_t at) const {
        MarketRepository repo(s, userId);
        const auto previous = repo.account("cafe24");
        const auto previousCredentials =
            previous ? openCredentials(box, previous->sealedCredentials) : std::nullopt;
        const bool sameMall = previousCredentials && previousCredentials->count("mallId") &&
                              previousCredentials->at("mallId") == mallId;
        const auto synced = previous && previous->linked && sameMall ? previous->syncedAt : std::nullopt;
        repo.putAccount({"cafe24", sealCredentials(box, credentials), true, at, synced});
    }
    // The marketplace refused the stored authorisation: the status shows it as not linked.
    void unlink(std::int64_t userId, const std::string& market, std::int64_t registeredAt) {
        try {
            db.writeFor(userId, [&](soci::session& s) {
                MarketRepository(s, userId).markUnlinked(market, registeredAt);
            });
        } catch (const std::exception& e) {
            std::fprintf(stderr, "error: %s user %lld not marked unlinked: %s\n", market.c_str(),
                         static_cast<long long>(userId), e.what());
        }
    }
    void pull(std::int64_t userId);
    void pullMarkets(std::int64_t userId);
    std::vector<DispatchResult> dispatch(std::int64_t userId, const std::string& market,
                                         const std::vector<Shipment>& shipments);
    void awaitPulls(std::int64_t userId);
};

SyncContext MarketRoutes::Impl::contextFor(std::int64_t userId, const std::string& market,
                                           const MarketAccount& account, const MarketCredentials& credentials,
                                           const std::atomic<bool>* cancelled, RunCredentials& current) {
    current.sealed = account.sealedCredentials;
    SyncContext context;
    context.userId = userId;
    context.credentials = credentials;
    context.nowMs = now();
    context.sinceMs = account.syncedAt;
    context.cancelled = cancelled;
    {
        std::lock_guard lock(mutex);
        context.publicUrl = publicUrl;
    }
    context.saveCredentials = [this, userId, market, &current](const MarketCredentials& changed) {
        const std::string sealed = sealCredentials(box, changed);
        std::lock_guard lock(current.mutex);
        const bool kept = db.writeFor(userId, [&](soci::session& s) {
            return MarketRepository(s, userId).replaceCredentials(market, current.sealed, sealed);
        });
        if (!kept)
            throw ConnectorError(labelOf(market) +
                                 " 인증 정보가 동기화 중에 다시 등록되었습니다. 다시 동기화해주세요.");
        current.sealed = sealed;
    };
    return context;
}

std::size_t MarketRoutes::Impl::completeCatalogue(MarketplaceConnector& conn, const SyncContext& context,
                                                  const std::string& market,
                                                  std::vector<ListingData>& listings,
                                                  const std::vector<OrderData>& orders) {
    std::set<std::string> have;
    for (const ListingData& l : listings)
        have.insert(l.platformNo);
    std::set<std::string> named;
    for (const OrderData& o : orders)
        for (const OrderLineData& line : o.lines)
            if (!have.count(line.platformNo))
                named.insert(line.platformNo);
    if (named.empty())
        return 0;
    const std::vector<std::string> missing = db.read([&](soci::session& s) {
        CatalogRepository catalog(s, context.userId);
        std::vector<std::string> out;
        for (const std::string& no : named)
            if (!catalog.findListing(market, no))
                out.push_back(no);
        return out;
    });
    if (missing.empty())
        return 0;
    auto fetched = conn.fetchListings(context, missing);
    const std::size_t added = fetched.size();
    for (ListingData& l : fetched)
        listings.push_back(std::move(l));
    return added;
}

// The last words of a run that could not place some order lines: how many, and which.
static std::string unplacedNote(const std::vector<std::string>& unplaced) {
    if (unplaced.empty())
        return {};
    std::string names;
    for (std::size_t i = 0; i < unplaced.size() && i < 10; ++i)
        names += (i ? ", " : "") + unplaced[i];
    if (unplaced.size() > 10)
        names += " 외 " + grouped(static_cast<std::int64_t>(unplaced.size() - 10)) + "건";
    return " · 상품을 찾지 못해 저장하지 못한 상품주문 " +
           grouped(static_cast<std::int64_t>(unplaced.size())) + "건: " + names;
}

MarketRoutes::MarketRoutes(Database& db, std::string dataKey)
    : d_(std::make_shared<Impl>(db, std::move(dataKey))) {}

MarketRoutes::~MarketRoutes() {
    cancelRuns();
}

void MarketRoutes::install(Router& router) {
    router.get("/api/status", [this](const Request& r) { return status(r); });
    router.post("/api/register-naver", [this](const Request& r) { return registerNaver(r); }, 16 * 1024);
    router.post("/api/register-zigzag", [this](const Request& r) { return registerZigzag(r); }, 16 * 1024);
    router.post("/api/register-cafe24", [this](const Request& r) { return registerCafe24(r); }, 16 * 1024);
    router.get("/api/sync", [this](const Request& r) { return sync(r); });
    router.get(kConsentPath, [this](const Request& r) { return consentPage(r); });
    router.post(kConsentPath, [this](const Request& r) { return consentDecision(r); }, 16 * 1024);
    router.get(kCallbackPath, [this](const Request& r) { return cafe24Callback(r); });
    // The refresh variants of the marketplace-fed lists pull what arrived since the last run first.
    for (const char* path : {"/service/order/reload", "/service/product/reload", "/service/finance/reload",
                             "/service/inquiry/reload", "/service/review/reload"}) {
        router.before("GET", path, [this](const Request& r) { pull(r.user().userId); });
        router.setBudget(path, kPullBudget);
    }
    // The daily sales have no refresh variant: the refresh reads them beside the settlements' refresh, whose
    // pull brings the new orders, so the read waits for a pull of that user already under way.
    router.before("GET", "/service/sale", [this](const Request& r) { d_->awaitPulls(r.user().userId); });
}

void MarketRoutes::pull(std::int64_t userId) {
    d_->pull(userId);
}

std::vector<DispatchResult> MarketRoutes::dispatch(std::int64_t userId, const std::string& market,
                                                   const std::vector<Shipment>& shipments) {
    return d_->dispatch(userId, market, shipments);
}

void MarketRoutes::setPublicUrl(std::string url) {
    std::lock_guard lock(d_->mutex);
    d_->publicUrl = std::move(url);
}

void MarketRoutes::setInstance(std::string name) {
    d_->db.write([&](soci::session& s) { SyncClaims(s).releaseInstance(name); });
    std::lock_guard lock(d_->mutex);
    d_->instance = std::move(name);
}

void MarketRoutes::setConnector(const std::string& market, std::shared_ptr<MarketplaceConnector> connector) {
    std::lock_guard lock(d_->mutex);
    d_->connectors[market] = std::move(connector);
}

void MarketRoutes::setClock(std::function<std::int64_t()> nowMs) {
    std::lock_guard lock(d_->mutex);
    d_->clock = std::move(nowMs);
}

void MarketRoutes::setKeepAliveInterval(std::chrono::milliseconds interval) {
    std::lock_guard lock(d_->mutex);
    d_->keepAlive = interval;
}

void MarketRoutes::cancelRuns() {
    std::lock_guard lock(d_->mutex);
    d_->stopping = true;
    for (auto& [key, flag] : d_->runs)
        flag->store(true);
    d_->idle.notify_all(); // pulls waiting for a marketplace give up
}

void MarketRoutes::waitIdle() {
    std::unique_lock lock(d_->mutex);
    d_->idle.wait(lock, [this] { return d_->runs.empty(); });
}

Reply MarketRoutes::status(const Request& request) const {
    const auto userId = request.user().userId;
    const auto accounts =
        d_->db.read([&](soci::session& s) { return MarketRepository(s, userId).accounts(); });
    json linked = json::object();
    for (const MarketAccount& a : accounts)
        if (kLabels.count(a.market))
            linked[a.market] = {{"isLinked", a.linked}, {"isSynced", a.linked && a.syncedAt.has_value()}};
    return Reply::json({{"linkedMarkets", linked}});
}

Reply MarketRoutes::Impl::registerKeyPair(const Request& request, const std::string& market,
                                          const char* idKey, const char* secretKey,
                                          const std::string& emptyMessage) const {
    const auto userId = request.user().userId;
    const JsonBody body(request.body);
    const json& config = configOf(body);
    MarketCredentials credentials{{idKey, credentialField(config, idKey)},
                                  {secretKey, credentialField(config, secretKey)}};
    for (const auto& [key, value] : credentials) {
        if (trimmed(value).empty())
            return Reply::json({{"result", false}, {"message", emptyMessage}});
        if (characters(value) > kMaxCredentialChars || hasControlCharacters(value))
            return Reply::json({{"result", false}, {"message", "인증 정보 형식이 올바르지 않습니다."}});
    }
    const CredentialVerdict verdict = connector(market)->verify(credentials);
    const std::string sealed = sealCredentials(box, credentials);
    const std::int64_t at = now();
    db.writeFor(userId, [&](soci::session& s) {
        MarketRepository repo(s, userId);
        const auto previous = repo.account(market);
        MarketAccount account{market, sealed, verdict.linked, at, std::nullopt};
        // The same linked credentials again keep the synchronised data's standing (tokens a connector
        // stored beside them do not count).
        const auto before = previous ? openCredentials(box, previous->sealedCredentials) : std::nullopt;
        const auto typed = [&](const char* key) {
            return before && before->count(key) && before->at(key) == credentials.at(key);
        };
        if (previous && previous->linked && verdict.linked && typed(idKey) && typed(secretKey))
            account.syncedAt = previous->syncedAt;
        repo.putAccount(account);
    });
    return Reply::json({{"result", verdict.linked}, {"message", verdict.message}});
}

Reply MarketRoutes::registerNaver(const Request& request) const {
    return d_->registerKeyPair(request, "naver", "applicationId", "applicationSecret",
                               "애플리케이션 ID와 시크릿을 모두 입력해주세요.");
}

Reply MarketRoutes::registerZigzag(const Request& request) const {
    return d_->registerKeyPair(request, "zigzag", "accessKey", "secretKey",
                               "액세스 키와 시크릿 키를 모두 입력해주세요.");
}

Reply MarketRoutes::registerCafe24(const Request& request) const {
    const auto userId = request.user().userId;
    const JsonBody body(request.body);
    const json& config = configOf(body);
    std::string mallId = trimmed(credentialField(config, "mallId"));
    credentialField(config, "platform"); // optional, but a text when present
    if (mallId.empty())
        return Reply::json({{"success", false}, {"message", "카페24 쇼핑몰 ID를 입력해주세요."}});
    for (char& c : mallId)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    const bool wellFormed =
        mallId.size() >= 4 && mallId.size() <= 16 &&
        mallId.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789") == std::string::npos;
    if (!wellFormed)
        return Reply::json({{"success", false}, {"message", "쇼핑몰 ID는 영문 소문자와 숫자 4~16자입니다."}});

    const std::string state = randomToken(32);
    std::string base;
    {
        std::lock_guard lock(d_->mutex);
        base = d_->publicUrl;
    }
    const auto url = d_->connector("cafe24")->authorizationUrl(base, state, mallId);
    if (!url)
        return Reply::json(
            {{"success", false},
             {"message", "카페24 앱이 설정되지 않아 연동할 수 없습니다. 서비스 관리자에게 문의해주세요."}});
    const std::int64_t at = d_->now();
    d_->db.writeFor(userId, [&](soci::session& s) {
        MarketRepository repo(s, userId);
        const auto previous = repo.account("cafe24");
        const auto previousCredentials =
            previous ? openCredentials(d_->box, previous->sealedCredentials) : std::nullopt;
        // A working link stays as it is until the seller allows the new request on the consent
        // page: refusing, closing the panel or letting the page expire must not cost her the
        // connection she had. Without one, the request shows as registered but not yet linked.
        const bool working = previous && previous->linked;
        if (!working && (!previousCredentials || previousCredentials->count("mallId") == 0 ||
                         previousCredentials->at("mallId") != mallId))
            repo.putAccount(
                {"cafe24", sealCredentials(d_->box, {{"mallId", mallId}}), false, at, std::nullopt});
        repo.addConsent(hashState(state), mallId, at + kConsentLifetimeMs);
    });
    return Reply::json({{"success", true}, {"authUrl", *url}});
}

Reply MarketRoutes::consentPage(const Request& request) const {
    const std::string state = firstQuery(request, "state");
    const auto consentRecord = d_->pendingConsent(state);
    if (!consentRecord || consentRecord->used || consentRecord->expiresAt <= d_->now())
        return html(consent::refusedPage(), 400);
    std::string base;
    {
        std::lock_guard lock(d_->mutex);
        base = d_->publicUrl;
    }
    // Absolute, so the form also works when the service sits under a path behind a proxy.
    return html(consent::page(consentRecord->mallId, state, base + kConsentPath));
}

Reply MarketRoutes::consentDecision(const Request& request) const {
    auto form = parseForm(request.body);
    for (const char* key : {"state", "decision"})
        if (!form.count(key))
            form[key] = firstQuery(request, key);
    const std::string& state = form["state"];
    const bool allow = form["decision"] == "allow";
    const auto pending = d_->pendingConsent(state);
    if (!pending)
        return redirect(consent::finishUrl(false));
    const std::int64_t at = d_->now();
    const std::string stateHash = hashState(state);
    const auto linkedNow = d_->db.writeFor(pending->userId, [&](soci::session& s) -> bool {
        // Each registration replaces the user's earlier consents, so only the newest page can
        // get here, and only once.
        const auto consentRecord = MarketRepository::consumeConsent(s, stateHash, at);
        if (!consentRecord || !allow)
            return false;
        const MarketCredentials credentials{{"mallId", consentRecord->mallId},
                                            {"accessToken", randomToken(24)}};
        if (!d_->connector("cafe24")->verify(credentials).linked)
            return false; // the working link, if any, stays
        d_->storeCafe24Link(s, consentRecord->userId, consentRecord->mallId, credentials, at);
        return true;
    });
    return redirect(consent::finishUrl(linkedNow));
}

Reply MarketRoutes::cafe24Callback(const Request& request) const {
    const std::string state = firstQuery(request, "state");
    const std::string code = firstQuery(request, "code");
    const auto pending = d_->pendingConsent(state);
    if (!pending)
        return redirect(consent::finishUrl(false));
    const std::int64_t at = d_->now();
    const std::string stateHash = hashState(state);
    // The state works once, whatever the mall answered: a replayed callback gets nowhere.
    const auto consentRecord = d_->db.writeFor(pending->userId, [&](soci::session& s) {
        return MarketRepository::consumeConsent(s, stateHash, at);
    });
    // error=access_denied (the admin refused) or no code: the working link, if any, stays.
    if (!consentRecord || !firstQuery(request, "error").empty() || code.empty() || code.size() > 1024)
        return redirect(consent::finishUrl(false));
    std::string base;
    {
        std::lock_guard lock(d_->mutex);
        base = d_->publicUrl;
    }
    // The token call runs outside any transaction: it may take the marketplace's time.
    const AuthorizationResult result =
        d_->connector("cafe24")->completeAuthorization(code, base + kCallbackPath, consentRecord->mallId);
    if (!result.verdict.linked) {
        std::fprintf(stderr, "cafe24 callback user %lld: %s\n", static_cast<long long>(consentRecord->userId),
                     result.verdict.message.c_str());
        return redirect(consent::finishUrl(false));
    }
    const std::int64_t userId = consentRecord->userId;
    d_->db.writeFor(userId, [&](soci::session& s) {
        d_->storeCafe24Link(s, userId, consentRecord->mallId, result.credentials, at);
    });
    return redirect(consent::finishUrl(true));
}

Reply MarketRoutes::sync(const Request& request) const {
    const auto userId = request.user().userId;
    const std::string market = firstQuery(request, "market");
    Reply r;
    // Exactly this type: the HTTP library leaves it uncompressed, so each event leaves at once.
    r.contentType = "text/event-stream";
    r.headers = {{"Cache-Control", "no-cache"}, {"X-Accel-Buffering", "no"}};
    std::shared_ptr<Impl> d = d_;
    r.stream = [d, userId, market](StreamSink& sink) { d->runSync(userId, market, sink); };
    return r;
}

void MarketRoutes::Impl::pull(std::int64_t userId) {
    {
        std::lock_guard lock(mutex);
        ++pulling[userId];
    }
    struct Done {
        Impl& d;
        std::int64_t user;
        ~Done() {
            std::lock_guard lock(d.mutex);
            if (--d.pulling[user] == 0)
                d.pulling.erase(user);
            d.idle.notify_all();
        }
    } done{*this, userId};
    pullMarkets(userId);
}

void MarketRoutes::Impl::awaitPulls(std::int64_t userId) {
    std::unique_lock lock(mutex);
    // Bounded like a pull's own wait: a stuck marketplace delays the read, never blocks it for good.
    idle.wait_for(lock, kPullWait, [&] { return stopping || !pulling.count(userId); });
}

void MarketRoutes::Impl::pullMarkets(std::int64_t userId) {
    const auto accounts = db.read([&](soci::session& s) { return MarketRepository(s, userId).accounts(); });
    for (const MarketAccount& listed : accounts) {
        if (!listed.linked || !listed.syncedAt || !kLabels.count(listed.market))
            continue; // only marketplaces the seller has synchronised once
        budget::check();
        const auto key = std::make_pair(userId, listed.market);
        auto cancelled = std::make_shared<std::atomic<bool>>(false);
        {
            // A run or pull under way for this marketplace is awaited, then usually makes this one moot.
            std::unique_lock lock(mutex);
            const auto free = [&] { return stopping || !runs.count(key); };
            if (const auto deadline = budget::deadline()) {
                if (!idle.wait_until(lock, *deadline, free))
                    throw budget::exceeded();
            } else {
                idle.wait(lock, free);
            }
            if (stopping)
                return;
            runs.emplace(key, cancelled);
        }
        Slot slot{*this, key};
        // A run of this marketplace in another instance is awaited the same way.
        std::unique_ptr<Claim> claimed;
        for (auto waited = std::chrono::milliseconds(0); !(claimed = claim(userId, listed.market));
             waited += std::chrono::milliseconds(100)) {
            if (waited >= kPullWait || cancelled->load())
                break;
            budget::check();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!claimed)
            continue;
        const auto account =
            db.read([&](soci::session& s) { return MarketRepository(s, userId).account(listed.market); });
        const std::int64_t at = now();
        if (!account || !account->linked || !account->syncedAt || at - *account->syncedAt < kPullIntervalMs)
            continue;
        const auto conn = connector(listed.market);
        const auto credentials = openCredentials(box, account->sealedCredentials);
        if (!conn || !credentials)
            continue;
        RunCredentials current;
        SyncContext context =
            contextFor(userId, listed.market, *account, *credentials, cancelled.get(), current);
        context.nowMs = at;
        // Fetches stop at the request's deadline as they stop for a cancellation.
        context.deadline = budget::deadline();
        const auto started = std::chrono::steady_clock::now();
        std::string outcome = "done", note;
        try {
            auto listings = conn->fetchCatalogue(context);
            const auto orders = conn->fetchOrders(context);
            completeCatalogue(*conn, context, listed.market, listings, orders);
            const auto claims = conn->fetchClaims(context);
            const auto settlements = conn->fetchSettlements(context);
            const auto inquiries = conn->fetchInquiries(context);
            const auto reviews = conn->fetchReviews(context);
            db.writeFor(userId, [&](soci::session& s) {
                if (cancelled->load() || context.isCancelled())
                    throw SyncCancelled();
                MarketRepository repo(s, userId);
                const SyncTotals totals = repo.apply(listed.market, listings, orders, claims, settlements);
                note = unplacedNote(totals.unplacedLines);
                FeedbackRepository(s, userId).apply(listed.market, inquiries, reviews);
                std::lock_guard lock(current.mutex);
                repo.markSynced(listed.market, current.sealed, at);
            });
        } catch (const ReauthorizationRequired& e) {
            unlink(userId, listed.market, account->registeredAt);
            outcome = std::string("failed: ") + e.what();
        } catch (const std::exception& e) {
            // The read still answers, with what was stored before.
            outcome = std::string("failed: ") + e.what();
        }
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                .count();
        std::fprintf(stderr, "pull %s user %lld: %s%s %lldms\n", listed.market.c_str(),
                     static_cast<long long>(userId), outcome.c_str(), note.c_str(),
                     static_cast<long long>(ms));
        // A failed pull leaves the read to answer what was stored; one the budget stopped ends the read.
        if (outcome != "done")
            budget::check();
    }
}

std::vector<DispatchResult> MarketRoutes::Impl::dispatch(std::int64_t userId, const std::string& market,
                                                         const std::vector<Shipment>& shipments) {
    auto refuseAll = [&](const std::string& why) {
        std::vector<DispatchResult> out;
        for (const Shipment& s : shipments)
            out.push_back({s.productOrderNo, false, why});
        return out;
    };
    const auto conn = connector(market);
    if (!kLabels.count(market) || !conn)
        return refuseAll("송장을 보낼 수 없는 마켓입니다.");
    const std::string label = labelOf(market);
    if (!conn->needsAccount()) {
        SyncContext context;
        context.userId = userId;
        context.nowMs = now();
        return conn->dispatch(context, shipments);
    }
    const auto account =
        db.read([&](soci::session& s) { return MarketRepository(s, userId).account(market); });
    if (!account || !account->linked)
        return refuseAll(label + " 연동이 되어 있지 않아 송장을 보낼 수 없습니다. 설정에서 연동해주세요.");
    const auto credentials = openCredentials(box, account->sealedCredentials);
    if (!credentials)
        return refuseAll("저장된 인증 정보를 읽을 수 없습니다. 다시 등록해주세요.");

    const std::string busy = label + " 동기화가 진행 중입니다. 동기화가 끝난 뒤 다시 보내주세요.";
    const auto key = std::make_pair(userId, market);
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    {
        std::unique_lock lock(mutex);
        if (!idle.wait_for(lock, kPullWait, [&] { return stopping || !runs.count(key); }) || stopping)
            return refuseAll(busy);
        runs.emplace(key, cancelled);
    }
    Slot slot{*this, key};
    std::unique_ptr<Claim> claimed;
    for (auto waited = std::chrono::milliseconds(0); !(claimed = claim(userId, market));
         waited += std::chrono::milliseconds(100)) {
        if (waited >= kPullWait || cancelled->load())
            return refuseAll(busy);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    RunCredentials current;
    const SyncContext context = contextFor(userId, market, *account, *credentials, cancelled.get(), current);
    std::vector<DispatchResult> results;
    try {
        results = conn->dispatch(context, shipments);
    } catch (const ReauthorizationRequired& e) {
        unlink(userId, market, account->registeredAt);
        return refuseAll(e.what());
    } catch (const ConnectorError& e) {
        return refuseAll(e.what());
    } catch (const SyncCancelled&) {
        return refuseAll("송장 전송이 중단되었습니다. " + label +
                         "에서 처리 여부를 확인한 뒤 다시 시도해주세요.");
    }
    std::fprintf(stderr, "dispatch %s user %lld: %zu lines\n", market.c_str(), static_cast<long long>(userId),
                 shipments.size());
    return results;
}

void MarketRoutes::Impl::runSync(std::int64_t userId, const std::string& market, StreamSink& sink) {
    auto send = [&](const json& event) {
        return sink.write("data: " + event.dump(-1, ' ', false, json::error_handler_t::replace) + "\n\n");
    };
    auto fail = [&](const std::string& message) { send({{"status", "error"}, {"message", message}}); };
    const auto started = std::chrono::steady_clock::now();

    const auto conn = connector(market);
    if (!kLabels.count(market) || !conn)
        return fail("알 수 없는 마켓입니다.");
    const std::string label = labelOf(market);
    const auto account =
        db.read([&](soci::session& s) { return MarketRepository(s, userId).account(market); });
    if (!account)
        return fail(label + " 인증 정보가 등록되지 않았습니다.");
    if (!account->linked)
        return fail(label + " 연동이 완료되지 않았습니다. 인증 정보를 확인해주세요.");
    const auto credentials = openCredentials(box, account->sealedCredentials);
    if (!credentials)
        return fail("저장된 인증 정보를 읽을 수 없습니다. 다시 등록해주세요.");

    const auto runKey = std::make_pair(userId, market);
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    std::chrono::milliseconds interval;
    {
        std::lock_guard lock(mutex);
        if (!runs.emplace(runKey, cancelled).second) {
            send({{"status", "error"}, {"message", label + " 동기화가 이미 진행 중입니다."}});
            return;
        }
        interval = keepAlive;
    }
    Slot slot{*this, runKey};
    std::unique_ptr<Claim> claimed;
    try {
        claimed = claim(userId, market);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "error: sync %s user %lld: %s\n", market.c_str(), static_cast<long long>(userId),
                     e.what());
        return fail("동기화 중 오류가 발생했습니다. 잠시 후 다시 시도해주세요.");
    }
    if (!claimed) {
        send({{"status", "error"}, {"message", label + " 동기화가 이미 진행 중입니다."}});
        return;
    }

    RunCredentials current;
    const SyncContext context = contextFor(userId, market, *account, *credentials, cancelled.get(), current);

    auto progress = [&](const std::string& type, const std::string& message) {
        claimed->renewIfDue();
        if (!send({{"status", "progress"}, {"type", type}, {"message", message}}))
            cancelled->store(true);
        if (cancelled->load())
            throw RunAborted{};
    };
    // Fetches run beside the stream so that it can carry keep-alive comments while they wait.
    auto stage = [&](auto fetch) {
        auto pending = std::async(std::launch::async, [&] { return fetch(); });
        while (pending.wait_for(interval) == std::future_status::timeout) {
            claimed->renewIfDue();
            if (!cancelled->load() && !sink.write(": keep-alive\n\n"))
                cancelled->store(true);
        }
        auto result = pending.get();
        if (cancelled->load())
            throw RunAborted{};
        return result;
    };

    std::string outcome = "done";
    try {
        progress("product", label + " 상품 정보를 가져오는 중...");
        auto listings = stage([&] { return conn->fetchCatalogue(context); });
        std::int64_t options = 0;
        for (const ListingData& l : listings)
            options += static_cast<std::int64_t>(l.options.size());
        progress("product", "상품 " + grouped(static_cast<std::int64_t>(listings.size())) + "개 (옵션 " +
                                grouped(options) + "개) 확인");

        progress("order", "주문 내역을 가져오는 중...");
        const auto orders = stage([&] { return conn->fetchOrders(context); });
        std::int64_t lines = 0;
        for (const OrderData& o : orders)
            lines += static_cast<std::int64_t>(o.lines.size());
        progress("order", "주문 " + grouped(static_cast<std::int64_t>(orders.size())) + "건 (상품주문 " +
                              grouped(lines) + "건) 확인");
        const std::size_t added =
            stage([&] { return completeCatalogue(*conn, context, market, listings, orders); });
        if (added)
            progress("product", "상품 " + grouped(static_cast<std::int64_t>(listings.size())) +
                                    "개 확인 (주문에만 있던 상품 " +
                                    grouped(static_cast<std::int64_t>(added)) + "개 포함)");

        progress("claim", "취소·반품·교환 내역을 가져오는 중...");
        const auto claims = stage([&] { return conn->fetchClaims(context); });
        std::int64_t cancels = 0, returns = 0, exchanges = 0;
        std::set<std::string> gone;
        for (const ClaimData& c : claims) {
            const std::string what = c.status.value_or(c.claimStatus.value_or(""));
            if (what.rfind("CANCEL", 0) == 0)
                ++cancels;
            else if (what.rfind("RETURN", 0) == 0)
                ++returns;
            else if (what.rfind("EXCHANGE", 0) == 0)
                ++exchanges;
            if (c.status && (*c.status == "CANCELED" || *c.status == "RETURNED"))
                gone.insert(c.productOrderNo);
        }
        progress("claim", "클레임 " + grouped(static_cast<std::int64_t>(claims.size())) + "건 확인 (취소 " +
                              grouped(cancels) + " · 반품 " + grouped(returns) + " · 교환 " +
                              grouped(exchanges) + ")");

        // Daily sales are derived from the order lines, so this stage only totals what was fetched.
        progress("sale", "일별 매출을 집계하는 중...");
        std::set<std::string> days;
        double revenue = 0;
        for (const OrderData& o : orders)
            for (const OrderLineData& l : o.lines)
                if (!gone.count(l.productOrderNo)) {
                    revenue += l.amount;
                    days.insert(isotime::koreanDay(isotime::parse(o.orderDate).value_or(0)));
                }
        progress("sale", grouped(static_cast<std::int64_t>(days.size())) + "일 매출 " +
                             grouped(static_cast<std::int64_t>(revenue)) + "원 집계");

        progress("settlement", "정산 내역을 가져오는 중...");
        const auto settlements = stage([&] { return conn->fetchSettlements(context); });
        std::int64_t paid = 0;
        for (const SettlementData& st : settlements)
            paid += st.status == "COMPLETED";
        progress("settlement", "정산 " + grouped(static_cast<std::int64_t>(settlements.size())) +
                                   "건 확인 (지급 완료 " + grouped(paid) + "건)");

        progress("inquiry", "고객 문의를 가져오는 중...");
        const auto inquiries = stage([&] { return conn->fetchInquiries(context); });
        std::int64_t waiting = 0;
        for (const InquiryData& q : inquiries)
            waiting += !q.answered;
        progress("inquiry", "문의 " + grouped(static_cast<std::int64_t>(inquiries.size())) +
                                "건 확인 (답변 대기 " + grouped(waiting) + "건)");

        progress("review", "상품 리뷰를 가져오는 중...");
        const auto reviews = stage([&] { return conn->fetchReviews(context); });
        double stars = 0;
        for (const ReviewData& r : reviews)
            stars += r.rating;
        char average[16];
        std::snprintf(average, sizeof average, "%.1f",
                      reviews.empty() ? 0.0 : stars / double(reviews.size()));
        progress("review", "리뷰 " + grouped(static_cast<std::int64_t>(reviews.size())) + "건 확인 (평균 " +
                               average + "점)");

        progress("save", "가져온 데이터를 저장하는 중...");
        // One transaction: a run that stops anywhere before this leaves the earlier data as it was.
        const SyncTotals totals = db.writeFor(userId, [&](soci::session& s) {
            if (cancelled->load())
                throw RunAborted{};
            MarketRepository repo(s, userId);
            FeedbackRepository(s, userId).apply(market, inquiries, reviews);
            const SyncTotals t = repo.apply(market, listings, orders, claims, settlements);
            std::lock_guard lock(current.mutex);
            repo.markSynced(market, current.sealed, context.nowMs);
            return t;
        });
        const std::string unplaced = unplacedNote(totals.unplacedLines);
        progress("save", "저장 완료: 새 상품 " + grouped(totals.newProducts) + "개, 새 주문 " +
                             grouped(totals.newOrders) + "건, 변경된 상품주문 " +
                             grouped(totals.updatedLines) + "건" + unplaced);
        if (unplaced.empty())
            send({{"status", "done"}});
        else
            send({{"status", "done"}, {"message", unplaced.substr(3)}});
    } catch (const RunAborted&) {
        outcome = "stopped";
    } catch (const SyncCancelled&) {
        outcome = "stopped";
    } catch (const ReauthorizationRequired& e) {
        outcome = "authorisation lost";
        unlink(userId, market, account->registeredAt);
        fail(e.what());
    } catch (const ConnectorError& e) {
        outcome = "connector failure";
        fail(e.what());
    } catch (const std::exception& e) {
        outcome = "failed";
        std::fprintf(stderr, "error: sync %s user %lld: %s\n", market.c_str(), static_cast<long long>(userId),
                     e.what());
        fail("동기화 중 오류가 발생했습니다. 잠시 후 다시 시도해주세요.");
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count();
    std::fprintf(stderr, "sync %s user %lld: %s %lldms\n", market.c_str(), static_cast<long long>(userId),
                 outcome.c_str(), static_cast<long long>(ms));
}

} // namespace zorv::server
