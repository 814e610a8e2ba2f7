#pragma once

#include "bridge.h"
#include "result.h"

#include <string>
#include <string_view>

namespace zelk {

// Notification texts come from other users; the desktop's service may read markup in them.
std::string escape_markup(std::string_view text);

// Hands one notification to the desktop's notification service without waiting for it.
Result<void> post_notification(const std::string& title, const std::string& body);

// Posts on a worker thread; answers null, or the error text when the hand-over failed.
void notify_incoming_call(std::string title, std::string body, Responder respond);

}  // namespace zelk
