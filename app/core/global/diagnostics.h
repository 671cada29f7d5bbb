#pragma once

#include <QtGlobal>

// The client's own messages and Qt's are for whoever is looking into a fault, not for the seller's
// terminal: they are dropped unless ZORV_DEBUG=1. Fatal messages always go through.
void installQuietDiagnostics();

// Whether a message of this type reaches stderr under the current environment.
bool diagnosticShown(QtMsgType type);
