#include "keyring_worker.h"

#include <glib.h>

namespace zelk {
namespace {

using Job = std::function<void()>;

gboolean drop_job_cb(gpointer data) {
    delete static_cast<Job*>(data);
    return G_SOURCE_REMOVE;
}

void run_job_cb(gpointer data, gpointer /*user_data*/) {
    auto* job = static_cast<Job*>(data);
    (*job)();
    // What a job holds (a page's pending reply) belongs to the main thread: it is let go there.
    g_main_context_invoke(nullptr, drop_job_cb, job);
}

// Never freed: jobs may still be queued while the program exits.
GThreadPool* keyring_pool() {
    static GThreadPool* pool = g_thread_pool_new(run_job_cb, nullptr, 1, FALSE, nullptr);
    return pool;
}

}  // namespace

void run_keyring_job(std::function<void()> job) {
    g_thread_pool_push(keyring_pool(), new Job(std::move(job)), nullptr);
}

}  // namespace zelk
