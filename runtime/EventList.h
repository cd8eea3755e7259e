#pragma once

#include "runtime/Events.h"

#include <algorithm>
#include <vector>

namespace PRT
{

/**
    A list of events kept sorted by time, events of equal time in the order in
    which they were added; events whose time is not a number come first. Room
    for the given capacity is reserved up front, so that adding events
    allocates nothing until the list holds more than that.
*/
template <typename T>
class EventList
{
public:
    using iterator = typename std::vector<T>::iterator;
    using const_iterator = typename std::vector<T>::const_iterator;

    explicit EventList (std::size_t capacity = 256) { events.reserve (capacity); }

    /** Inserts a copy after every event whose time is not later than its own;
        answers the position it took.
    */
    std::size_t addEvent (const T& event)
    {
        const auto position = upperBound (getEventTime (event));
        const auto index = static_cast<std::size_t> (position - events.begin());
        events.insert (position, event);
        return index;
    }

    std::size_t addEvent (T&& event)
    {
        const auto position = upperBound (getEventTime (event));
        const auto index = static_cast<std::size_t> (position - events.begin());
        events.insert (position, std::move (event));
        return index;
    }

    /** Inserts at a given position, whatever its time. */
    void insertAt (std::size_t index, T event) { events.insert (events.begin() + static_cast<std::ptrdiff_t> (index), std::move (event)); }

    /** Index of the first event whose time is later than t. */
    std::size_t firstIndexLaterThan (MillisecondTime t) const
    {
        return static_cast<std::size_t> (std::upper_bound (events.begin(), events.end(), t, [] (MillisecondTime time, const T& e)
                                                           { return isLater (getEventTime (e), time); }) -
                                         events.begin());
    }

    /**
        Whether time a is later than time b. A time that is not a number counts
        as earlier than every other: compared plainly it would be neither
        earlier nor later than anything, and the binary searches would then
        place events out of order. So such an event is due at once.
    */
    static bool isLater (MillisecondTime a, MillisecondTime b) noexcept { return a > b || (b != b && a == a); }

    void erase (std::size_t index) { events.erase (events.begin() + static_cast<std::ptrdiff_t> (index)); }
    void eraseFront (std::size_t count) { events.erase (events.begin(), events.begin() + static_cast<std::ptrdiff_t> (count)); }
    void truncate (std::size_t newSize) { events.erase (events.begin() + static_cast<std::ptrdiff_t> (std::min (newSize, events.size())), events.end()); }
    void clear() { events.clear(); }

    T& operator[] (std::size_t index) { return events[index]; }
    const T& operator[] (std::size_t index) const { return events[index]; }

    std::size_t size() const noexcept { return events.size(); }
    bool empty() const noexcept { return events.empty(); }
    std::size_t capacity() const noexcept { return events.capacity(); }

    iterator begin() { return events.begin(); }
    iterator end() { return events.end(); }
    const_iterator begin() const { return events.begin(); }
    const_iterator end() const { return events.end(); }

private:
    iterator upperBound (MillisecondTime t) { return events.begin() + static_cast<std::ptrdiff_t> (firstIndexLaterThan (t)); }

    std::vector<T> events;
};

} // namespace PRT
