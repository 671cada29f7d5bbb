#pragma once

#include <string>

namespace zorv::server {

// The sandbox's stand-in for Cafe24's authorisation screen, as served to the seller's browser.
namespace consent {

// The app's link that ends the authorisation in the client's web view.
std::string finishUrl(bool success);

// Mall id and the permissions asked for, with "허용" and "거부" posting `state` back to `action`.
std::string page(const std::string& mallId, const std::string& state, const std::string& action);
// For a state that is unknown, used or expired: says so, with a way back to the app.
std::string refusedPage();

std::string escapeHtml(const std::string& text);

} // namespace consent
} // namespace zorv::server
