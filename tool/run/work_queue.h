// A bounded queue between two threads of the command, which either side can close.
#ifndef SORVANE_TOOL_WORK_QUEUE_H
#define SORVANE_TOOL_WORK_QUEUE_H

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

template <class T>
class work_queue {
public:
    explicit work_queue(size_t most) : capacity(most) {}

    // False when the queue was closed: the item is dropped.
    bool push(T item)
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return closed || items.size() < capacity; });
        if (closed)
            return false;
        items.push_back(std::move(item));
        changed.notify_all();
        return true;
    }

    // False when the queue is full or closed, without blocking.
    bool try_push(T item)
    {
        std::lock_guard lock(mutex);
        if (closed || items.size() >= capacity)
            return false;
        items.push_back(std::move(item));
        changed.notify_all();
        return true;
    }

    // Nothing once the queue is closed and empty.
    std::optional<T> pop()
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return closed || !items.empty(); });
        return take_front();
    }

    // An item if one is waiting, without blocking.
    std::optional<T> try_pop()
    {
        std::lock_guard lock(mutex);
        return take_front();
    }

    // Whether a pop would wait now (a moment later it may not).
    bool would_wait()
    {
        std::lock_guard lock(mutex);
        return !closed && items.empty();
    }

    // No more items will come; a consumer still takes what is queued.
    void close()
    {
        std::lock_guard lock(mutex);
        closed = true;
        changed.notify_all();
    }

    // Stops both sides at once: what is queued is dropped.
    void abandon()
    {
        std::lock_guard lock(mutex);
        closed = true;
        items.clear();
        changed.notify_all();
    }

private:
    // With the lock held.
    std::optional<T> take_front()
    {
        if (items.empty())
            return std::nullopt;
        T item = std::move(items.front());
        items.pop_front();
        changed.notify_all();
        return item;
    }

    size_t capacity;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<T> items;
    bool closed = false;
};

#endif
