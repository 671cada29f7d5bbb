#include "../app/ably_fixture.h"
#include "await_task.h"
#include "core/global/auth_service.h"
#include "core/global/global_loading.h"
#include "core/ui/modal_host.h"
#include "core/ui/notification_bar.h"
#include "features/order/ably_import_dialog.h"
#include "features/order/order_logic.h"
#include "my_app.h"
#include "server_process.h"
#include "test_app.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QPointer>
#include <QPushButton>
#include <QtTest>

using namespace ably_fixture;

namespace {
QString u(const char* text)
{
    return QString::fromUtf8(text);
}
} // namespace

// The real service and the real dialog: an Ably file imported, the orders read again show its lines under
// "ably" with the service's states, and the same file imported twice adds nothing.
class TstAblyFlow : public QObject {
    Q_OBJECT

    ServerProcess server;
    QPointer<MyApp> root;

    // product_order_no → product_order_status of the ably lines in the orders answer.
    static QMap<QString, QString> ablyLines(const QJsonValue& answer)
    {
        const QJsonObject top = answer.toObject();
        const QJsonObject data = top.contains("data") ? top.value("data").toObject() : top;
        QMap<QString, QString> lines;
        for (const QJsonValue& order : data.value("ably").toArray())
            for (const QJsonValue& line : order.toObject().value("products").toArray())
                lines.insert(line.toObject().value("product_order_no").toString(),
                             line.toObject().value("product_order_status").toString());
        return lines;
    }

    void importOnce(OrderLogic* logic, const QByteArray& bytes)
    {
        auto* page = new QWidget(root);
        QPointer<AblyImportDialog> dialog = AblyImportDialog::open(logic, page);
        awaitTask(dialog->processFile(bytes, u("전체주문내역.xlsx")));
        QCOMPARE(dialog->records().size(), 3);
        QSignalSpy changed(logic, &OrderLogic::changed);
        QTest::mouseClick(dialog->uploadButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!dialog, 30000);
        QCOMPARE(NotificationBar::of(root)->text(), u("에이블리 주문 엑셀 데이터가 서버에 반영되었습니다."));
        QTRY_VERIFY_WITH_TIMEOUT(changed.count() >= 1, 30000); // the reload nobody waited for
        QVERIFY(!GlobalLoading::of(root)->isLoading());
        delete page;
    }

private slots:
    void initTestCase()
    {
        test_app::prepare();
        QVERIFY2(server.start(), qPrintable(server.error()));
        test_app::resetSession(server.baseUrl());
        AuthService& auth = AuthService::instance();
        awaitTask(auth.regist(QStringLiteral("ably01"), QStringLiteral("pass1234")));
        QCOMPARE(awaitTask(auth.login(QStringLiteral("ably01"), QStringLiteral("pass1234"))).status, 200);
        root = test_app::makeRoot(1280, 860);
    }

    void cleanupTestCase() { delete root; }

    void importShowsAblyOrdersAndReimportAddsNothing()
    {
        const QStringList h = standardHeader();
        const QByteArray file = withFormat56(write(
            {Sheet{u("전체주문내역"),
                   {headerRow(h), standardRow(h, u("E2E-1")),
                    standardRow(h, u("E2E-2"), {{u("주문상태"), u("배송중")}, {u("옵션정보"), u("아이보리 / S")}}),
                    standardRow(h, u("E2E-3"), {{u("주문상태"), u("구매확정")}, {u("수량"), 2.0}})}}},
            Options{true, false}));
        auto* logic = new OrderLogic(root);
        importOnce(logic, file);
        const QMap<QString, QString> lines = ablyLines(logic->data());
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.value(u("E2E-1-P")), u("PAYED"));
        QCOMPARE(lines.value(u("E2E-2-P")), u("DELIVERING"));
        QCOMPARE(lines.value(u("E2E-3-P")), u("PURCHASE_DECIDED"));

        importOnce(logic, file);
        QCOMPARE(ablyLines(logic->data()), lines);
    }
};

QTEST_MAIN(TstAblyFlow)
#include "tst_ably_flow.moc"
