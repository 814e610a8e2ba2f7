#pragma once

namespace zelk {

class Application;

// Serves the stored web files under the app scheme of the application's web context.
void register_app_scheme(Application& app);

}  // namespace zelk
