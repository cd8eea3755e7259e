#pragma once

#include "runtime/DataRef.h"
#include "runtime/DataView.h"

#include <cassert>
#include <cstring>

namespace PRT
{

/**
    A view of a data reference as an interleaved audio buffer of samples of
    type T (float or double): sample (channel, frame) lives at
    frame * channels + channel.

    Creating a view on an untyped reference gives the reference this view's
    type with 0 channels and 44100 Hz; a typed reference keeps its type (its
    frame count is then computed with this view's own sample size).

    Sample access is unchecked (asserted in debug builds) and safe on the audio
    thread; setSize(), setChannels() and allocateIfNeeded() may allocate and
    belong on the preparing thread.
*/
template <typename T, typename RefT>
class InterleavedAudioBuffer : public DataView<T, RefT>
{
public:
    static constexpr Index sampleSize = sizeof (T);
    static constexpr std::int32_t typeCode = sizeof (T) == 4 ? DataType::float32AudioBuffer
                                                             : DataType::float64AudioBuffer;

    explicit InterleavedAudioBuffer (RefT& ref) noexcept
        : DataView<T, RefT> (ref)
    {
        if (ref.getType().type == DataType::untyped)
            ref.setType ({typeCode, 0, 44100.0});

        refresh();
    }

    void updateCachedSize() override { refresh(); }

    void reInit() override { refresh(); }

    InterleavedAudioBuffer* allocateIfNeeded() override
    {
        auto& ref = *this->dataRef;
        const auto wanted = this->requestedChannels;

        if (wanted == 0)
            return this;

        // The old content means nothing under another channel layout. Only
        // memory of our own is cleared: lent memory belongs to its lender, and
        // the resize below replaces it by a zeroed block of our own anyway.
        if (this->channels != 0 && this->channels != wanted && ref.isAllocated() && ref.getData() != nullptr)
            std::memset (ref.getData(), 0, static_cast<std::size_t> (ref.getSizeInBytes()));

        setRefChannels (wanted);
        refresh();
        ref.resizeInBytes (ref.getRequestedSizeInBytes());
        refresh();
        return this;
    }

    InterleavedAudioBuffer* setSize (Index numFrames) override
    {
        auto& ref = *this->dataRef;
        ref.setRequestedSizeInBytes (numFrames * this->channels * sampleSize);

        if (ref.getRequestedSizeInBytes() != 0)
            ref.resizeInBytes (ref.getRequestedSizeInBytes());

        refresh();
        return this;
    }

    InterleavedAudioBuffer* setChannels (Index numChannels) override
    {
        if (numChannels == this->channels)
            return this;

        auto& ref = *this->dataRef;
        const auto oldFrames = this->cachedFrames;

        setRefChannels (numChannels);
        refresh();

        // Drop the old block (freed only when it is our own) so that the
        // resize below starts from a fresh zeroed one.
        ref.setExternalMemory (nullptr, 0);
        ref.setRequestedSizeInBytes (oldFrames * numChannels * sampleSize);

        if (ref.getRequestedSizeInBytes() != 0)
            ref.resizeInBytes (ref.getRequestedSizeInBytes());

        refresh();
        return this;
    }

    //==============================================================================
    T getSample (Index channel, Index frame) const noexcept
    {
        assert (this->cachedData != nullptr && channel < this->channels && frame < this->cachedFrames);
        return this->cachedData[frame * this->channels + channel];
    }

    void setSample (Index channel, Index frame, T value) noexcept
    {
        assert (this->cachedData != nullptr && channel < this->channels && frame < this->cachedFrames);
        this->cachedData[frame * this->channels + channel] = value;
    }

    /** Sample rate of the content, as the reference's type gives it. */
    double getSampleRate() const noexcept { return this->dataRef->getType().sampleRate; }

    /** Marks the reference's content as changed. Safe on the audio thread. */
    void setTouched (bool wasTouched) noexcept { this->dataRef->setTouched (wasTouched); }

private:
    void setRefChannels (Index numChannels) noexcept
    {
        auto newType = this->dataRef->getType();
        newType.channels = numChannels;
        this->dataRef->setType (newType);
    }

    void refresh() noexcept
    {
        const auto& ref = *this->dataRef;
        this->channels = ref.getType().channels;
        this->cachedData = reinterpret_cast<T*> (const_cast<std::uint8_t*> (ref.getData()));
        this->cachedFrames = this->channels != 0 ? (ref.getSizeInBytes() / sampleSize) / this->channels : 0;
    }
};

/** A view of 32-bit float samples (type code 1). */
class Float32Buffer final : public InterleavedAudioBuffer<float, DataRef>
{
public:
    explicit Float32Buffer (DataRef& ref) noexcept
        : InterleavedAudioBuffer (ref)
    {
    }

    Float32Buffer* allocateIfNeeded() override;
    Float32Buffer* setSize (Index numFrames) override;
    Float32Buffer* setChannels (Index numChannels) override;
};

/** A view of 64-bit float samples (type code 2). */
class Float64Buffer final : public InterleavedAudioBuffer<double, DataRef>
{
public:
    explicit Float64Buffer (DataRef& ref) noexcept
        : InterleavedAudioBuffer (ref)
    {
    }

    Float64Buffer* allocateIfNeeded() override;
    Float64Buffer* setSize (Index numFrames) override;
    Float64Buffer* setChannels (Index numChannels) override;
};

extern template class InterleavedAudioBuffer<float, DataRef>;
extern template class InterleavedAudioBuffer<double, DataRef>;

} // namespace PRT
