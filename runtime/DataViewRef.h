#pragma once

#include <utility>

namespace PRT
{

class DataRef;

/**
    Holds one count of a reference-counted data view (Float32Buffer,
    Float64Buffer) and gives it back when it is destroyed or given another view.

    Made from a data reference, it creates a new view on it and holds the
    view's initial count. Assigning a view pointer takes a count of the new view
    before it releases the old one, so handing a view operation's result back
    to the holder it was called through keeps the view alive:

        loopView = loopView->setSize (numFrames);

    Creating a view allocates; assigning, copying and releasing do not (except
    that releasing the last count deletes the view).
*/
template <typename T, typename View>
class DataViewRef
{
public:
    DataViewRef() noexcept = default;

    /** Creates a new view on the reference and holds it. */
    explicit DataViewRef (DataRef& ref)
        : view (new View (ref))
    {
    }

    DataViewRef (const DataViewRef& other) noexcept
        : view (other.view)
    {
        if (view != nullptr)
            view->retain();
    }

    DataViewRef (DataViewRef&& other) noexcept
        : view (std::exchange (other.view, nullptr))
    {
    }

    virtual ~DataViewRef() { reset(); }

    DataViewRef& operator= (const DataViewRef& other) noexcept { return *this = other.view; }

    DataViewRef& operator= (DataViewRef&& other) noexcept
    {
        if (&other != this)
        {
            reset();
            view = std::exchange (other.view, nullptr);
        }

        return *this;
    }

    /** Holds newView (taking a count of it) instead of the current view. */
    DataViewRef& operator= (View* newView) noexcept
    {
        if (newView != nullptr)
            newView->retain();

        reset();
        view = newView;
        return *this;
    }

    /** Gives the held count back; the holder is then empty. */
    void reset() noexcept
    {
        if (auto* old = std::exchange (view, nullptr))
            old->release();
    }

    View* get() const noexcept { return view; }
    View* operator->() const noexcept { return view; }
    View& operator*() const noexcept { return *view; }
    explicit operator bool() const noexcept { return view != nullptr; }

private:
    View* view = nullptr;
};

} // namespace PRT
