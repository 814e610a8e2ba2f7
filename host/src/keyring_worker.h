#pragma once

#include <functional>

namespace zelk {

// Runs work that touches the desktop's secret store on one thread of its own, one job at a time, in
// the order given. The store may open an unlock prompt that stays up as long as the user likes: the
// window keeps painting meanwhile, and two first vault-secret calls still never draw two secrets.
void run_keyring_job(std::function<void()> job);

// The same, then `then` on the main thread once the job has ended (to hand its outcome to the window).
void run_keyring_job_then(std::function<void()> job, std::function<void()> then);

}  // namespace zelk
