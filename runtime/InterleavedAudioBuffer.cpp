/*
 * Compiles the float and double buffer templates once for the units that include the header, and
 * narrows the return type of the virtual sizing calls to the concrete view.
 */
#include "runtime/InterleavedAudioBuffer.h"

namespace PRT
{

template class InterleavedAudioBuffer<float, DataRef>;
template class InterleavedAudioBuffer<double, DataRef>;

Float32Buffer* Float32Buffer::allocateIfNeeded()
{
    // The qualified name calls the base version directly; an unqualified call would come back to
    // this override without end.
    InterleavedAudioBuffer::allocateIfNeeded();
    return this;
}

Float32Buffer* Float32Buffer::setSize (Index numFrames)
{
    InterleavedAudioBuffer::setSize (numFrames);
    return this;
}

Float32Buffer* Float32Buffer::setChannels (Index numChannels)
{
    InterleavedAudioBuffer::setChannels (numChannels);
    return this;
}

Float64Buffer* Float64Buffer::allocateIfNeeded()
{
    InterleavedAudioBuffer::allocateIfNeeded();
    return this;
}

Float64Buffer* Float64Buffer::setSize (Index numFrames)
{
    InterleavedAudioBuffer::setSize (numFrames);
    return this;
}

Float64Buffer* Float64Buffer::setChannels (Index numChannels)
{
    InterleavedAudioBuffer::setChannels (numChannels);
    return this;
}

} // namespace PRT
