#pragma once

#include "result.h"

namespace zelk {

class Application;

// The tray icon with its menu. The application icon it shows is required: without it start-up fails.
Result<void> build_tray(Application& app);

}  // namespace zelk
