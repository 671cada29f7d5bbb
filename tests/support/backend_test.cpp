#include "backend_test.h"

#include "test_app.h"

void BackendTest::initTestCase()
{
    test_app::prepare();
}

void BackendTest::init()
{
    backend = new FakeBackend(this);
    test_app::resetSession(backend->baseUrl());
}

void BackendTest::cleanup()
{
    delete backend;
    backend = nullptr;
}
