#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <new>

namespace PRT
{

namespace Platform
{

/** Tag of the runtime's own lists. Every library that wants its own one-time
    "list index out of range" message declares a tag of its own and uses
    listbase with it; the runtime's lists use this one.
*/
struct RuntimeListModule
{
};

/** Set once the first out-of-range list access of a module has been reported.
    One flag per module tag; never cleared.
*/
template <typename Module>
inline std::atomic<bool> s_ErrorReportingInfo{false};

/** Prints "list index out of range" on standard output, the first time only
    for the given flag. Safe to call from several threads at once.
*/
void reportListIndexOutOfRange (std::atomic<bool>& flag) noexcept;

} // namespace Platform

/**
    The runtime's growable list of numbers.

    Storage grows in blocks of eight elements, is zero-filled when allocated and
    never shrinks. The first N elements live inside the object (N is 1 for the
    one-element lists handed on the stack, 0 otherwise). Reads and writes past
    the end never fail: they go to a spare element that reads as 0, and the
    first such access of a module prints one message.

    A list belongs to one thread at a time. Growth allocates; use reserve()
    before a list is used where allocation is not allowed.
*/
template <typename T, std::size_t N = 0, typename Module = Platform::RuntimeListModule>
class listbase
{
public:
    using value_type = T;

    /** The element count. Assigning a count through it makes the owning list
        ensure its capacity for that many elements.
    */
    class Length
    {
    public:
        explicit Length (listbase& ownerList, std::size_t initialCount = 0) noexcept
            : owner (&ownerList)
            , count (initialCount)
        {
        }

        Length (const Length&) = delete;

        Length& operator= (std::size_t newCount)
        {
            count = newCount;
            owner->ensureCapacity (newCount);
            return *this;
        }

        Length& operator= (const Length& other) { return *this = static_cast<std::size_t> (other); }

        operator std::size_t() const noexcept { return count; }

    private:
        friend class listbase;
        listbase* owner;
        std::size_t count;
    };

    listbase() noexcept
        : length (*this)
    {
    }

    /** A one-element list built in place: its value lives inside the object. */
    template <std::size_t M = N, typename = std::enable_if_t<(M >= 1)>>
    explicit listbase (T value) noexcept
        : length (*this, 1)
        , capacity (N)
    {
        inlineElements[0] = value;
    }

    listbase (std::initializer_list<T> values)
        : length (*this)
    {
        ensureCapacity (values.size());
        for (auto v : values)
            push (v);
    }

    /** A copy is a new empty list that is then assigned the other's elements. */
    listbase (const listbase& other)
        : length (*this)
    {
        *this = other;
    }

    template <std::size_t M, typename OtherModule>
    listbase (const listbase<T, M, OtherModule>& other)
        : length (*this)
    {
        *this = other;
    }

    listbase (listbase&& other) noexcept
        : length (*this, other.length.count)
        , storage (other.storage)
        , capacity (other.capacity)
    {
        std::copy (other.inlineElements, other.inlineElements + N, inlineElements);
        other.storage = nullptr;
        other.capacity = 0;
        other.length.count = 0;
    }

    ~listbase() { delete[] storage; }

    listbase& operator= (const listbase& other)
    {
        if (&other != this)
            assignFrom (other);

        return *this;
    }

    template <std::size_t M, typename OtherModule>
    listbase& operator= (const listbase<T, M, OtherModule>& other)
    {
        assignFrom (other);
        return *this;
    }

    listbase& operator= (listbase&& other) noexcept
    {
        if (&other != this)
        {
            delete[] storage;
            storage = other.storage;
            capacity = other.capacity;
            length.count = other.length.count;
            std::copy (other.inlineElements, other.inlineElements + N, inlineElements);
            other.storage = nullptr;
            other.capacity = 0;
            other.length.count = 0;
        }

        return *this;
    }

    /** Element i, or the spare element (reading 0) when i is past the end. */
    T& operator[] (std::size_t i) noexcept
    {
        if (i >= length.count)
            return outOfRange();

        return i < N ? inlineElements[i] : storage[i - N];
    }

    const T& operator[] (std::size_t i) const noexcept
    {
        if (i >= length.count)
            return outOfRange();

        return i < N ? inlineElements[i] : storage[i - N];
    }

    /** Appends one element, growing the storage when it is full. */
    void push (T value)
    {
        const auto k = length.count;

        if (capacity < k + 1)
            ensureCapacity (k + 1);

        if (k < N)
            inlineElements[k] = value;
        else
            storage[k - N] = value;

        length.count = k + 1;
    }

    /** Removes deleteCount elements from start on and returns them as a new list. */
    listbase splice (std::size_t start, std::size_t deleteCount)
    {
        const std::size_t n = length.count;
        start = std::min (start, n);
        const std::size_t k = std::min (deleteCount, n - start);

        listbase removed;

        if (k > 0)
        {
            removed.allocateBlock (blockSize);
            for (std::size_t i = 0; i < k; ++i)
                removed.push ((*this)[start + i]);
        }

        if (n - k == 0)
        {
            length.count = 0;
        }
        else
        {
            for (std::size_t i = start; i + k < n; ++i)
                element (i) = element (i + k);

            length.count = n - k;
        }

        return removed;
    }

    /** Makes room for at least n elements without changing the length. */
    void reserve (std::size_t n) { ensureCapacity (n); }

    std::size_t size() const noexcept { return length.count; }
    std::size_t getCapacity() const noexcept { return capacity; }

    Length length;

private:
    template <typename, std::size_t, typename>
    friend class listbase;

    T& element (std::size_t i) noexcept { return i < N ? inlineElements[i] : storage[i - N]; }

    template <std::size_t M, typename OtherModule>
    void assignFrom (const listbase<T, M, OtherModule>& other)
    {
        const std::size_t n = other.size();
        length = n;

        for (std::size_t i = 0; i < n; ++i)
            element (i) = other[i];
    }

    /** Storage grows in multiples of this many elements. */
    static constexpr std::size_t blockSize = 8;

    /** Grows the heap block to (n rounded down to a multiple of 8) + 8 elements
        when the capacity is below n; keeps what the list held.
    */
    void ensureCapacity (std::size_t n)
    {
        if (capacity < n)
            allocateBlock ((n / blockSize) * blockSize + blockSize);
    }

    /** Replaces the heap block by a zero-filled one for newCapacity elements
        (inline ones included), copying what the old block held as far as it fits.
    */
    void allocateBlock (std::size_t newCapacity)
    {
        const std::size_t heapElements = newCapacity > N ? newCapacity - N : 0;
        const std::size_t oldHeapElements = capacity > N ? capacity - N : 0;

        T* newStorage = new T[heapElements]();

        if (storage != nullptr)
            std::copy (storage, storage + std::min (oldHeapElements, heapElements), newStorage);

        delete[] storage;
        storage = newStorage;
        capacity = newCapacity;
    }

    T& outOfRange() const noexcept
    {
        Platform::reportListIndexOutOfRange (Platform::s_ErrorReportingInfo<Module>);
        spare = T{};
        return spare;
    }

    T* storage = nullptr;
    T inlineElements[N > 0 ? N : 1]{};
    std::size_t capacity = 0;
    mutable T spare{};
};

/** The list of doubles that messages, states and the patch use. */
using list = listbase<double, 0>;

/** An ordered list of indices, used by the patch to order its start-up work. */
using indexlist = listbase<std::uint64_t, 0>;

} // namespace PRT
