/*
 * Checks an id and password locally, sends them to AuthService from a coroutine and turns the
 * outcome into a message, two field marks and a loading flag that a view reads after a notify.
 * login and regist both pass through beginRequest, which refuses a second request while one runs.
 * After the co_await, control comes back with an answer or an exception, and both paths drop the
 * loading flag if the object still exists. One single-shot timer removes transient messages; the
 * marks stay until the next attempt or resetErrors.
 */
#include "entry_logic.h"

#include "core/global/auth_service.h"

#include <QDebug>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

namespace {
const QString kIdRule = QStringLiteral("아이디는 4~12자 영문/숫자여야 합니다.");
const QString kPasswordRule = QStringLiteral("비밀번호는 6~12자여야 합니다.");
const QString kBothRules =
    QStringLiteral("아이디는 4~12자 영문/숫자여야 하고,\n비밀번호는 6자 이상이어야 합니다.");
const QString kUnknown = QStringLiteral("알 수 없는 오류가 발생했습니다.");
const QString kUnreachable = QStringLiteral("서버에 연결할 수 없습니다. 인터넷 연결을 확인해주세요.");
const QString kInsecure = QStringLiteral("보안 연결(https)이 아닌 주소에는 연결할 수 없습니다.");
const QString kNotFound = QStringLiteral("존재하지 않는 아이디입니다.");
const QString kWrongPassword = QStringLiteral("비밀번호가 일치하지 않습니다.");
const QString kContactUs = QStringLiteral("에러 : 문의해주세요.");
const QString kUnexpected = QStringLiteral("예기치 못한 에러: ");
const QString kRegistered = QStringLiteral("회원가입 성공! 로그인해주세요.");
const QString kExists = QStringLiteral("존재하는 아이디입니다.");
const QString kRegistFailed = QStringLiteral("회원가입 실패: ");
const QString kUserNotFoundCode = QStringLiteral("USER_NOT_FOUND");
const QString kWrongPasswordCode = QStringLiteral("WRONG_PASSWORD");
const QString kExistsCode = QStringLiteral("USER_ALREADY_EXISTS");

// Read once in the constructor, so a change reaches objects made later and not existing ones.
int defaultClearMs = EntryLogic::productMessageClearMs;
} // namespace

EntryLogic::EntryLogic(QObject* parent)
    : Observable(parent)
    , m_clearTimer(new QTimer(this))
    , m_clearMs(defaultClearMs) {
    m_clearTimer->setSingleShot(true);
    // One timer for every transient message, so an old timer never clears a newer message.
    connect(m_clearTimer, &QTimer::timeout, this, [this] {
        m_message = QString();
        notify();
    });
}

int EntryLogic::messageClearMs() const {
    return m_clearMs;
}

void EntryLogic::setMessageClearMs(int ms) {
    m_clearMs = ms;
}

void EntryLogic::setDefaultMessageClearMs(int ms) {
    defaultClearMs = ms > 0 ? ms : productMessageClearMs;
}

void EntryLogic::resetErrors() {
    m_clearTimer->stop();
    m_message = QString();
    m_idError = false;
    m_passwordError = false;
    notify();
}

void EntryLogic::_setLoading(bool value) {
    m_isLoading = value;
    notify();
}

// Does what resetErrors does but leaves the notify to the caller.
void EntryLogic::clearState() {
    // A timeout left pending would later wipe a message that has no timer of its own, such as that
    // of a failed registration.
    m_clearTimer->stop();
    m_message = QString();
    m_idError = false;
    m_passwordError = false;
}

void EntryLogic::showTransient(const QString& message, int factor) {
    m_message = message;
    // Starting a running timer restarts it, so the newest message gets its full time: 1000 ms by
    // default, 3000 ms with readingFactor. Telling the view is left to the caller.
    m_clearTimer->start(m_clearMs * factor);
}

QString EntryLogic::unreachedText(const ApiError& error) {
    // An Http error has an answer of the service behind it, so it yields a null text and the
    // caller goes on to the error code.
    switch (error.kind()) {
    case ApiError::Kind::InsecureUrl:
        return kInsecure;
    case ApiError::Kind::Connection:
    case ApiError::Kind::Timeout:
        return kUnreachable;
    case ApiError::Kind::Http:
        break;
    }
    return {};
}

bool EntryLogic::_validateInputs(const QString& id, const QString& password) {
    static const QRegularExpression idPattern(QStringLiteral("^[a-zA-Z0-9]{4,12}$"));
    clearState();
    if (!idPattern.match(id).hasMatch()) {
        m_idError = true;
        m_message = kIdRule;
    }
    // Characters, not UTF-16 units: an emoji counts once.
    const qsizetype length = password.toUcs4().size();
    if (length < 6 || length > 12) {
        m_passwordError = true;
        // A message that is still null means the id passed; otherwise the id rule is already set
        // and the joint text replaces it.
        m_message = m_message.isNull() ? kPasswordRule : kBothRules;
    }
    if (!m_idError && !m_passwordError)
        return true;
    notify();
    showTransient(m_message);
    return false;
}

// Shared start of sign-in and registration: false when a request runs already or the inputs fail.
bool EntryLogic::beginRequest(const QString& id, const QString& password) {
    // The loading test comes first because _validateInputs clears the marks and message, which a
    // press during a running request must not do.
    if (m_isLoading || !_validateInputs(id, password))
        return false;
    _setLoading(true);
    clearState();
    notify();
    return true;
}

// The parameters are taken by value: the coroutine keeps them across the co_await, when a
// reference could already dangle.
QCoro::Task<bool> EntryLogic::login(QString id, QString password) {
    if (!beginRequest(id, password))
        co_return false;
    // The object can be destroyed while the request runs; self then turns null, and no member may
    // be touched after that.
    QPointer<EntryLogic> self(this);
    try {
        const ApiResponse response = co_await AuthService::instance().login(id, password);
        if (!self)
            co_return response.status == 200;
        _setLoading(false);
        co_return response.status == 200;
    } catch (const ApiError& error) {
        if (!self)
            co_return false;
        const QString code = error.errorCode();
        const QString unreached = unreachedText(error);
        if (!unreached.isEmpty()) {
            // Neither field is at fault.
            m_message = unreached;
            qDebug().noquote() << m_message + QStringLiteral(" (") + error.text() + QStringLiteral(")");
            showTransient(m_message, readingFactor);
            _setLoading(false);
            co_return false;
        }
        if (code == kUserNotFoundCode) {
            m_idError = m_passwordError = true;
            m_message = kNotFound;
        } else if (code == kWrongPasswordCode) {
            m_passwordError = true;
            m_message = kWrongPassword;
        } else {
            m_idError = m_passwordError = true;
            m_message = kUnknown;
        }
        qDebug().noquote() << m_message;
        showTransient(m_message);
        _setLoading(false);
        co_return false;
    } catch (const std::exception& error) {
        if (!self)
            co_return false;
        // No timer is started, so this text stays until the next attempt or resetErrors.
        m_message = kContactUs;
        qDebug().noquote() << kUnexpected + QString::fromUtf8(error.what());
        _setLoading(false);
        co_return false;
    }
}

QCoro::Task<bool> EntryLogic::regist(QString id, QString password) {
    if (!beginRequest(id, password))
        co_return false;
    QPointer<EntryLogic> self(this);
    try {
        co_await AuthService::instance().regist(id, password);
        // The registration call has finished without an exception by now, so the result is true
        // even with no object left to show it.
        if (!self)
            co_return true;
        m_message = kRegistered;
        notify();
        showTransient(m_message);
        m_isLoading = false;
        notify();
        co_return true;
    } catch (const ApiError& error) {
        if (!self)
            co_return false;
        if (const QString unreached = unreachedText(error); !unreached.isEmpty()) {
            m_message = unreached;
        } else if (error.errorCode() == kExistsCode) {
            m_idError = true;
            m_message = kExists;
        } else {
            m_idError = m_passwordError = true;
            m_message = kUnknown;
        }
        qDebug().noquote() << m_message;
        // Unlike the ApiError path of login, this one starts no timer: the message stays until the
        // next attempt or resetErrors.
        m_isLoading = false;
        notify();
        co_return false;
    } catch (const std::exception& error) {
        if (!self)
            co_return false;
        qDebug().noquote() << kRegistFailed + QString::fromUtf8(error.what());
        m_isLoading = false;
        notify();
        co_return false;
    }
}
