/*
 * The set-up is chosen at compile time; each test function's new backend must exist before the
 * session reset takes its address.
 */
#include "backend_test.h"

#if ZORV_TEST_WINDOW
#include "test_app.h"
#else
#include "domain_test.h"
#endif

void BackendTest::initTestCase() {
#if ZORV_TEST_WINDOW
    test_app::prepare();
#else
    domain_test::prepare();
#endif
}

void BackendTest::init() {
    backend = new FakeBackend(this);
    domain_test::resetSession(backend->baseUrl());
}

void BackendTest::cleanup() {
    delete backend;
    backend = nullptr;
}
