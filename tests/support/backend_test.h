#pragma once

#include "fake_backend.h"

#include <QObject>

// Base of client test cases that talk to a fresh fake backend in every test function, signed out.
class BackendTest : public QObject {
    Q_OBJECT
protected:
    FakeBackend* backend = nullptr;

private slots:
    void initTestCase();
    void init();
    void cleanup();
};
