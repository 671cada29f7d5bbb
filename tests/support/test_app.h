#pragma once

#include <QObject>

class MyApp;

// Shared set-up for client tests: Korean locale, theme, an in-memory secure store and a short
// inactivity interval where asked.
namespace test_app {
void prepare();
// Points the one backend client at `baseUrl` and resets the session to signed out.
void resetSession(const QString& baseUrl);
// A root window of the given size, shown offscreen.
MyApp* makeRoot(int width = 1280, int height = 800);
} // namespace test_app
