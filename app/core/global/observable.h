#pragma once

#include <QObject>

// Base of every model: one signal that tells listeners to read the model again.
class Observable : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void changed();

protected:
    void notify() { emit changed(); }
};
