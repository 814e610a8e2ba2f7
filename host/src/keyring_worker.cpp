#include "keyring_worker.h"

#include <glib.h>

namespace zelk {
namespace {

struct Job {
    std::function<void()> work;
    std::function<void()> then;
};

gboolean finish_job_cb(gpointer data) {
    auto* job = static_cast<Job*>(data);
    if (job->then) job->then();
    delete job;
    return G_SOURCE_REMOVE;
}

void run_job_cb(gpointer data, gpointer /*user_data*/) {
    auto* job = static_cast<Job*>(data);
    job->work();
    // What a job holds (a page's pending reply) belongs to the main thread: it is let go there.
    g_main_context_invoke(nullptr, finish_job_cb, job);
}

// Never freed: jobs may still be queued while the program exits.
GThreadPool* keyring_pool() {
    static GThreadPool* pool = g_thread_pool_new(run_job_cb, nullptr, 1, FALSE, nullptr);
    return pool;
}

}  // namespace

void run_keyring_job(std::function<void()> job) { run_keyring_job_then(std::move(job), {}); }

void run_keyring_job_then(std::function<void()> job, std::function<void()> then) {
    g_thread_pool_push(keyring_pool(), new Job{std::move(job), std::move(then)}, nullptr);
}

}  // namespace zelk
