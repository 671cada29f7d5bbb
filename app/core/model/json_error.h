#pragma once

#include <stdexcept>
#include <string>

// A record could not be built from its JSON (a text field holding a number, a non-object element).
class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
