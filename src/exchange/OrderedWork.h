#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#ifdef __linux__
#include <pthread.h>
#endif

namespace exchange {

// Items read on a thread of their own, each prepared on one of a few workers, and taken on the
// calling thread in the order they were read. Only a few runs of items are in flight at a
// time, so memory stays the same whatever the size of the input. The calling thread keeps
// what must happen in order or on its own connection (numbers, writes); the workers do what
// needs nothing but the item.
template <typename Item> class OrderedWork {
public:
    // Runs on the reading thread and hands each item to put(); put() is false once the taker
    // has stopped, and the reader should then stop too.
    using Read = std::function<void(OrderedWork& work)>;
    // Runs on a worker, on one item at a time; must not touch anything the others touch.
    using Prepare = std::function<void(Item& item)>;
    // Runs on the calling thread, in the order of reading; false stops the work.
    using Take = std::function<bool(Item& item)>;

    static constexpr std::size_t kRun = 256; // items handed over at a time
    static constexpr std::size_t kRunBytes = std::size_t(1) << 20;

    // workers 0: as many as the machine has processors to spare, at most 4.
    explicit OrderedWork(int workers = 0) : m_workerCount(workers > 0 ? workers : spare()) {}

    static int spare() {
        const int cores = int(std::thread::hardware_concurrency());
        return std::clamp(cores - 2, 1, 4);
    }

    // weight: the bytes an item holds beyond the usual (a photo); a run is handed over once it
    // holds kRunBytes of them, so that large items do not multiply the memory in flight.
    bool put(Item&& item, std::size_t weight = 0) {
        if (m_stopped.load(std::memory_order_relaxed))
            return false;
        if (!m_filling) {
            m_filling = std::make_shared<Run>();
            m_fillingWeight = 0;
        }
        m_filling->items.push_back(std::move(item));
        m_fillingWeight += weight;
        if (m_filling->items.size() >= kRun || m_fillingWeight >= kRunBytes)
            hand();
        return !m_stopped.load(std::memory_order_relaxed);
    }

    // Reads, prepares and takes every item; true unless take stopped the work.
    bool run(const Read& read, const Prepare& prepare, const Take& take) {
        std::thread reader([&] {
            nameThread("fhl-read");
            read(*this);
            if (m_filling && !m_filling->items.empty())
                hand();
            std::lock_guard lock(m_mutex);
            m_readDone = true;
            m_work.notify_all();
            m_ready.notify_all();
        });
        std::vector<std::thread> workers;
        for (int w = 0; w < m_workerCount; ++w)
            workers.emplace_back([&] {
                nameThread("fhl-prepare");
                work(prepare);
            });
        bool finished = true;
        for (;;) {
            std::shared_ptr<Run> next;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [&] {
                    return (!m_order.empty() && m_order.front()->prepared) ||
                           (m_readDone && m_order.empty());
                });
                if (m_order.empty())
                    break;
                next = std::move(m_order.front());
                m_order.pop_front();
                m_room.notify_one();
            }
            for (Item& item : next->items) {
                if (!take(item)) {
                    finished = false;
                    break;
                }
            }
            if (!finished)
                break;
            // Freed by a worker: what the workers made is theirs to give back.
            std::lock_guard lock(m_mutex);
            m_spent.push_back(std::move(next));
            m_work.notify_one();
        }
        {
            std::lock_guard lock(m_mutex);
            m_stopped = true;
            m_room.notify_all();
            m_work.notify_all();
        }
        reader.join();
        for (std::thread& t : workers)
            t.join();
        return finished;
    }

private:
    // So that a profile or a debugger tells the threads apart.
    static void nameThread(const char* name) {
#ifdef __linux__
        pthread_setname_np(pthread_self(), name);
#else
        (void)name;
#endif
    }

    struct Run {
        std::vector<Item> items;
        bool prepared = false;
    };

    // Hands the run being filled to the workers, waiting while enough are in flight.
    void hand() {
        std::shared_ptr<Run> run = std::move(m_filling);
        std::unique_lock lock(m_mutex);
        m_room.wait(lock, [&] { return m_stopped || m_order.size() < inFlight(); });
        if (m_stopped)
            return;
        m_order.push_back(run);
        m_todo.push_back(run.get());
        m_work.notify_one();
    }

    std::size_t inFlight() const {
        return std::size_t(m_workerCount) * 2;
    }

    void work(const Prepare& prepare) {
        for (;;) {
            Run* run = nullptr;
            std::deque<std::shared_ptr<Run>> spent;
            {
                std::unique_lock lock(m_mutex);
                m_work.wait(lock, [&] {
                    return m_stopped || !m_todo.empty() || !m_spent.empty() || m_readDone;
                });
                spent.swap(m_spent);
                if (!m_todo.empty()) {
                    run = m_todo.front();
                    m_todo.pop_front();
                } else if (spent.empty() && (m_stopped || m_readDone)) {
                    return;
                }
            }
            spent.clear();
            if (!run)
                continue;
            for (Item& item : run->items)
                prepare(item);
            std::lock_guard lock(m_mutex);
            run->prepared = true;
            m_ready.notify_one();
        }
    }

    const int m_workerCount;
    std::shared_ptr<Run> m_filling;  // the reading thread's alone
    std::size_t m_fillingWeight = 0; // its items' weight, as put() was told
    std::mutex m_mutex;
    std::condition_variable m_work, m_ready, m_room;
    std::deque<std::shared_ptr<Run>> m_order; // in reading order, prepared or not
    std::deque<Run*> m_todo;                  // those no worker has taken yet
    std::deque<std::shared_ptr<Run>> m_spent; // taken, to be freed
    bool m_readDone = false;
    std::atomic<bool> m_stopped = false;
};

} // namespace exchange
