#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace testsupport
{

/** What the processor saves as its state, as a host asks for it. */
inline juce::MemoryBlock saveState (juce::AudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

/** Hands the processor a saved block, as a host restores it. */
inline void restoreState (juce::AudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

} // namespace testsupport
