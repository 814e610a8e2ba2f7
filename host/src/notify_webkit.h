#pragma once

#include "shell.h"

namespace zelk {

// Desktop notifications for the web view's `Notification` object, allowed for the app origin only.
Plugin notifications_plugin();

}  // namespace zelk
