#pragma once

#include "Command.h"
#include "Interrupt.h"
#include "Progress.h"
#include "Shards.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The cases of one long run (the parts of a check or a batch, the samples of a Monte Carlo)
// on jobs worker threads, each taking the next case that has no result yet, in their order.
// Each result goes into the results file as soon as it is known, so that a stopped run goes
// on where it stopped, and out in the cases' order as soon as the cases before it are known.
// A signal, a results file that fails or a reader that went away stops the run: g_interrupted.
template <class Result>
class OrderedRuns {
public:
    struct Cases {
        // Case k's result, on a worker thread.
        std::function<Result(std::size_t k)> run;
        // With a results file: case k's line, made on the worker thread, and whether it goes
        // in (asked under the lock: a run cancelled by an interrupt is no result).
        std::function<nlohmann::ordered_json(std::size_t k, const Result&)> record;
        std::function<bool(const Result&)> keep;
    };

    // known: a result or none for every case (those of a resumed file); file may be null.
    // The results go to io.out in order, progress and the file's failure to io.err.
    OrderedRuns(std::vector<std::optional<Result>> known, Cases cases, ResultsFile* file, const Io& io)
        : m_results(std::move(known)), m_cases(std::move(cases)), m_file(file), m_out(io.out), m_err(io.err)
    {
        for (std::size_t k = 0; k < m_results.size(); ++k)
            if (!m_results[k])
                m_todo.push_back(k);
    }
    ~OrderedRuns() { Join(); }
    OrderedRuns(const OrderedRuns&) = delete;
    OrderedRuns& operator=(const OrderedRuns&) = delete;

    void Start(unsigned jobs)
    {
        const std::size_t count = std::min<std::size_t>(jobs, m_todo.size());
        for (std::size_t w = 0; w < count; ++w)
            m_workers.emplace_back([this] { Work(); });
    }

    // Until every case is known or the run stops: writes what show makes of each result to
    // standard output in the cases' order, and between them the progress line
    // progress(finished, total) on a terminal, looking again every `every`.
    void Show(const std::function<std::string(std::size_t k, const Result&)>& show,
              const std::function<std::string(std::size_t finished, std::size_t total)>& progress,
              bool interactive, std::chrono::milliseconds every = std::chrono::milliseconds(100))
    {
        const std::size_t total = m_results.size();
        std::size_t shown = 0;
        std::unique_lock lock(m_mutex);
        // Under the lock: a worker clears it before a failing file's message.
        m_progress.emplace(interactive, m_err);
        while (shown < total && !g_interrupted) {
            std::string text;
            for (; shown < total && m_results[shown]; ++shown)
                text += show(shown, *m_results[shown]);
            if (!text.empty()) {
                m_progress->Clear();
                m_out << text;
                m_out.flush();
                // Nobody reads the results any more: stop the simulators, too.
                if (!m_out) {
                    g_interrupted = true;
                    break;
                }
            }
            if (shown == total)
                break;
            m_progress->Show(progress(m_done + total - m_todo.size(), total));
            m_ready.wait_for(lock, every);
        }
    }

    void Join()
    {
        for (std::thread& worker : m_workers)
            if (worker.joinable())
                worker.join();
        if (m_progress)
            m_progress->Clear();
    }

    bool FileFailed() const { return m_fileFailed; }
    const std::vector<std::optional<Result>>& Results() const { return m_results; }
    // After Join.
    std::vector<std::optional<Result>> TakeResults() { return std::move(m_results); }

private:
    void Work()
    {
        for (std::size_t t; !g_interrupted && (t = m_next++) < m_todo.size();) {
            const std::size_t k = m_todo[t];
            Result result = m_cases.run(k);
            nlohmann::ordered_json record;
            if (m_file)
                record = m_cases.record(k, result);
            const std::lock_guard lock(m_mutex);
            std::ostringstream why;
            if (m_file && !m_fileFailed && m_cases.keep(result) && !m_file->Append(record, Io{m_out, why})) {
                // On a line of its own, not after the progress line.
                if (m_progress)
                    m_progress->Clear();
                m_err << why.str();
                m_err.flush();
                m_fileFailed = true;
                g_interrupted = true;
            }
            m_results[k] = std::move(result);
            ++m_done;
            m_ready.notify_one();
        }
    }

    std::vector<std::optional<Result>> m_results;
    const Cases m_cases;
    ResultsFile* m_file;
    std::vector<std::size_t> m_todo;
    std::ostream& m_out;
    std::ostream& m_err;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::atomic<std::size_t> m_next{0};
    std::size_t m_done = 0;
    std::vector<std::thread> m_workers;
    std::optional<ProgressLine> m_progress;
    bool m_fileFailed = false;
};
