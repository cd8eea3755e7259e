#include "plugin/PluginProcessor.h"

#include "patch/RelaxedSample.h"
#include "patch/genpatch.h"
#include "plugin/ParameterTable.h"
#include "plugin/detail/GestureUndoRecorder.h"
#include "plugin/detail/ValueTreeValidator.h"
#include "runtime/DataType.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
const juce::Identifier stateType{"Parameters"};
const juce::Identifier editorType{"editor"};
const juce::Identifier widthProperty{"width"};
const juce::Identifier heightProperty{"height"};
const juce::Identifier idProperty{"id"};
const juce::Identifier valueProperty{"value"};

// Sizes come back from a tree that outside code may have written: convert without
// trusting the stored kind or range.
int toInt (const juce::var& value, int fallback) noexcept
{
    if (value.isInt())
        return static_cast<int> (value);

    if (value.isInt64() || value.isDouble() || value.isBool())
    {
        const auto number = static_cast<double> (value);

        if (std::isfinite (number) && number >= std::numeric_limits<int>::min() && number <= std::numeric_limits<int>::max())
            return static_cast<int> (number);
    }

    return fallback;
}

bool isUsableParameterValue (const juce::var& value)
{
    const auto number = static_cast<double> (value);
    return std::isfinite (number) && std::abs (number) <= std::numeric_limits<float>::max();
}

std::int32_t readLittleEndianInt (const std::uint8_t* bytes, std::size_t numBytes) noexcept
{
    if (numBytes < 4)
        return 0;

    const auto value = static_cast<std::uint32_t> (bytes[0]) | (static_cast<std::uint32_t> (bytes[1]) << 8) | (static_cast<std::uint32_t> (bytes[2]) << 16) | (static_cast<std::uint32_t> (bytes[3]) << 24);
    std::int32_t result = 0;
    std::memcpy (&result, &value, sizeof (result));
    return result;
}

PluginProcessor::EditorSize readEditorSize (const juce::ValueTree& editor)
{
    return {toInt (editor.getProperty (widthProperty), PluginProcessor::defaultEditorWidth),
            toInt (editor.getProperty (heightProperty), PluginProcessor::defaultEditorHeight)};
}

/** Sets the size in the state's "editor" child, appending the child when missing;
    nothing of it is an undo step. */
void writeEditorSize (juce::ValueTree& state, int width, int height)
{
    auto editor = state.getOrCreateChildWithName (editorType, nullptr);
    editor.setProperty (widthProperty, width, nullptr);
    editor.setProperty (heightProperty, height, nullptr);
}
} // namespace

//==============================================================================
/*  The tree flushes the parameters' values into itself on the message thread, under a
    lock of its own that this processor cannot take, and the undo history is used on
    the message thread only. A save or restore on another thread therefore leaves its
    two writes that could meet those to the message thread: adding the "editor" child
    that the first save creates, and clearing the undo history. Whatever is pending
    when the processor goes is dropped with it.
*/
class PluginProcessor::MessageThreadStateWork final : private juce::AsyncUpdater
{
public:
    explicit MessageThreadStateWork (PluginProcessor& owner) noexcept
        : processor (owner)
    {
    }

    void addEditorChild()
    {
        needsEditorChild.store (true);
        triggerAsyncUpdate();
    }

    void clearUndoHistory()
    {
        needsUndoClear.store (true);
        triggerAsyncUpdate();
    }

private:
    void handleAsyncUpdate() override
    {
        if (needsEditorChild.exchange (false))
        {
            const juce::ScopedLock lock (processor.stateLock);
            processor.parameters.state.getOrCreateChildWithName (editorType, nullptr);
        }

        if (needsUndoClear.exchange (false))
            processor.undoManager.clearUndoHistory();
    }

    PluginProcessor& processor;
    std::atomic<bool> needsEditorChild{false};
    std::atomic<bool> needsUndoClear{false};
};

//==============================================================================
PluginProcessor::PluginProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, stateType, createParameterLayout())
    , coreObject (PRT::UniquePtr<PRT::PatcherInterface> (new PRT::genpatch()))
{
    loopBufferLength = createRuntime();
    loopBuffer.setSize (1, loopBufferLength);
    loopBuffer.clear();

    bindRuntimeParameters();
    gestureUndoRecorder = std::make_unique<GestureUndoRecorder> (undoManager, getParameters());
    messageThreadStateWork = std::make_unique<MessageThreadStateWork> (*this);
}

PluginProcessor::~PluginProcessor()
{
    messageThreadStateWork.reset();

    // Listeners go first, so that no parameter change can reach a runtime that is
    // already being taken apart, nor a gesture an undo manager that is.
    gestureUndoRecorder.reset();

    for (const auto& entry : parameterIndexById)
        parameters.removeParameterListener (entry.first, this);

    releaseRuntime();
}

//==============================================================================
const juce::String PluginProcessor::getName() const { return "corvaLumTidex"; }

double PluginProcessor::getTailLengthSeconds() const { return 0.0; }
bool PluginProcessor::acceptsMidi() const { return false; }
bool PluginProcessor::producesMidi() const { return false; }
bool PluginProcessor::isMidiEffect() const { return false; }

// createEditor is defined with the editor, which depends on this processor.
bool PluginProcessor::hasEditor() const { return true; }

int PluginProcessor::getNumPrograms() { return 1; }
int PluginProcessor::getCurrentProgram() { return 0; }
void PluginProcessor::setCurrentProgram (int) {}
const juce::String PluginProcessor::getProgramName (int) { return {}; }
void PluginProcessor::changeProgramName (int, const juce::String&) {}

//==============================================================================
bool PluginProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto input = layouts.getMainInputChannelSet();
    const auto output = layouts.getMainOutputChannelSet();

    if (input.isDisabled() || output.isDisabled())
        return false;

    return output == juce::AudioChannelSet::stereo() && (input == juce::AudioChannelSet::mono() || input == juce::AudioChannelSet::stereo());
}

void PluginProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // Prepared for no samples, the effect would treat itself as never prepared and
    // stay silent, dry signal included.
    prepareRuntime (sampleRate, samplesPerBlock > 0 ? samplesPerBlock : defaultMaxBlockSizeSamples);

    inputLevel.reset (sampleRate, levelRampSeconds);
    outputLevel.reset (sampleRate, levelRampSeconds);
    publishLevels();
}

void PluginProcessor::releaseResources() {}

void PluginProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const juce::ScopedNoDenormals noDenormals;

    const auto numSamples = buffer.getNumSamples();
    const auto numChannels = buffer.getNumChannels();
    const auto numInputs = getTotalNumInputChannels();
    const auto numOutputs = getTotalNumOutputChannels();

    for (auto channel = numInputs; channel < juce::jmin (numOutputs, numChannels); ++channel)
        buffer.clear (channel, 0, numSamples);

    const auto isMeasuredBlock = rmsUpdateCounter++ >= levelMeasureIntervalBlocks - 1;

    if (isMeasuredBlock)
    {
        inputLevel.setTargetValue (measureLevel (buffer));
        rmsUpdateCounter = 0;
    }

    if (numInputs == 1 && numOutputs == 2 && numChannels >= 2)
        buffer.copyFrom (1, 0, buffer, 0, 0, numSamples);

    if (numChannels >= 2)
        processRuntime (buffer);
    else
        jassertfalse; // the accepted layouts always give two channels

    if (isMeasuredBlock)
        outputLevel.setTargetValue (measureLevel (buffer));

    inputLevel.skip (numSamples);
    outputLevel.skip (numSamples);
    publishLevels();
}

float PluginProcessor::measureLevel (const juce::AudioBuffer<float>& buffer) noexcept
{
    const auto numSamples = buffer.getNumSamples();

    if (numSamples <= 0)
        return 0.0f;

    auto level = 0.0f;

    for (auto channel = 0; channel < buffer.getNumChannels(); ++channel)
    {
        const auto* samples = buffer.getReadPointer (channel);
        auto sumOfSquares = 0.0;

        for (auto i = 0; i < numSamples; ++i)
            sumOfSquares += static_cast<double> (samples[i] * samples[i]);

        level = juce::jmax (level, static_cast<float> (std::sqrt (sumOfSquares / numSamples)));
    }

    return level;
}

void PluginProcessor::publishLevels() noexcept
{
    publishedInputLevel.store (inputLevel.getCurrentValue(), std::memory_order_relaxed);
    publishedOutputLevel.store (outputLevel.getCurrentValue(), std::memory_order_relaxed);
}

float PluginProcessor::getInputLevel() const noexcept { return publishedInputLevel.load (std::memory_order_relaxed); }
float PluginProcessor::getOutputLevel() const noexcept { return publishedOutputLevel.load (std::memory_order_relaxed); }

float PluginProcessor::getCurrentLevel (const LevelSmoother& level) const noexcept
{
    if (&level == &inputLevel)
        return getInputLevel();

    if (&level == &outputLevel)
        return getOutputLevel();

    return 0.0f;
}

void PluginProcessor::copyLoopBuffer (juce::AudioBuffer<float>& destination) const noexcept
{
    if (destination.getNumChannels() < 1)
        return;

    const auto numSamples = juce::jmin (loopBufferLength, loopBuffer.getNumSamples(), destination.getNumSamples());
    const auto* source = loopBuffer.getReadPointer (0);
    auto* target = destination.getWritePointer (0);

    for (auto i = 0; i < numSamples; ++i)
        target[i] = PRT::loadRelaxed (source + i);
}

//==============================================================================
float PluginProcessor::truncateReadPosition (double position) noexcept
{
    if (std::isnan (position))
        return 0.0f;

    // Clamping first keeps the conversion to int defined for every input.
    constexpr auto lowest = static_cast<double> (std::numeric_limits<int>::min());
    constexpr auto highest = static_cast<double> (std::numeric_limits<int>::max());
    return static_cast<float> (static_cast<int> (juce::jlimit (lowest, highest, position)));
}

void PluginProcessor::storeDisplayValue (std::string_view messageName, double value) noexcept
{
    constexpr std::string_view indexPrefix{"index_"};
    constexpr std::string_view windowPrefix{"win_"};

    const auto voiceOf = [messageName] (std::string_view prefix) noexcept
    {
        // One digit from 1 to 8 after the prefix, nothing more.
        if (messageName.size() != prefix.size() + 1 || messageName.substr (0, prefix.size()) != prefix)
            return -1;

        const auto digit = messageName.back();
        return digit >= '1' && digit <= '8' ? digit - '1' : -1;
    };

    if (const auto voice = voiceOf (indexPrefix); voice >= 0)
        readIndex[static_cast<std::size_t> (voice)].store (truncateReadPosition (value), std::memory_order_relaxed);
    else if (const auto windowVoice = voiceOf (windowPrefix); windowVoice >= 0)
        readWindow[static_cast<std::size_t> (windowVoice)].store (static_cast<float> (value), std::memory_order_relaxed);
}

//==============================================================================
void PluginProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    if (const auto entry = parameterIndexById.find (parameterID); entry != parameterIndexById.end())
        setRuntimeParameter (entry->second, static_cast<double> (newValue));
}

//==============================================================================
void PluginProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const juce::ScopedLock lock (stateLock);

    {
        juce::MemoryOutputStream stream (destData, true);
        parameters.copyState().writeToStream (stream);
    }

    const auto editor = parameters.state.getChildWithName (editorType);
    const auto size = readEditorSize (editor);

    // The tree just written holds the child from the second save on.
    if (!editor.isValid())
    {
        if (canActForMessageThread())
            parameters.state.getOrCreateChildWithName (editorType, nullptr);
        else
            messageThreadStateWork->addEditorChild();
    }

    juce::MemoryOutputStream stream (destData, true);
    stream.writeInt (size.width);
    stream.writeInt (size.height);
}

void PluginProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0 || sizeInBytes > maximumStateBytes)
        return;

    const auto* bytes = static_cast<const std::uint8_t*> (data);
    const auto numBytes = static_cast<std::size_t> (sizeInBytes);
    const auto treeBytes = ValueTreeValidator::measureTree (bytes, numBytes, stateType.toString().toRawUTF8());

    if (!treeBytes.has_value())
        return;

    auto tree = juce::ValueTree::readFromData (bytes, *treeBytes);

    if (!tree.hasType (stateType))
        return;

    // A parameter whose saved value is not a usable number keeps its present value.
    for (auto i = tree.getNumChildren(); --i >= 0;)
    {
        auto child = tree.getChild (i);

        if (!child.hasProperty (valueProperty) || isUsableParameterValue (child.getProperty (valueProperty)))
            continue;

        if (auto* parameter = parameters.getParameter (child.getProperty (idProperty).toString()))
            child.setProperty (valueProperty, parameter->convertFrom0to1 (parameter->getValue()), nullptr);
        else
            tree.removeChild (i, nullptr);
    }

    // The size goes into the tree before it goes live, so that a restore changes the
    // live tree only inside replaceState, under the tree's own lock, on any thread.
    const auto* trailer = bytes + *treeBytes;
    const auto trailerBytes = numBytes - *treeBytes;
    const auto width = readLittleEndianInt (trailer, trailerBytes);
    const auto height = trailerBytes >= 4 ? readLittleEndianInt (trailer + 4, trailerBytes - 4) : 0;
    writeEditorSize (tree, width, height);

    const juce::ScopedLock lock (stateLock);
    parameters.replaceState (tree);
    settleRestoredParameters();

    if (canActForMessageThread())
        undoManager.clearUndoHistory();
    else
        messageThreadStateWork->clearUndoHistory();
}

PluginProcessor::EditorSize PluginProcessor::getEditorSize()
{
    jassert (canActForMessageThread());
    const juce::ScopedLock lock (stateLock);
    return readEditorSize (parameters.state.getOrCreateChildWithName (editorType, nullptr));
}

void PluginProcessor::setEditorSize (int newWidth, int newHeight)
{
    jassert (canActForMessageThread());
    const juce::ScopedLock lock (stateLock);
    writeEditorSize (parameters.state, newWidth, newHeight);
}

bool PluginProcessor::canActForMessageThread()
{
    // Without a message manager there is no message thread, and no timer flushes the tree.
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager == nullptr || messageManager->currentThreadHasLockedMessageManager();
}

void PluginProcessor::settleRestoredParameters()
{
    // The tree leaves a parameter alone when its restored value equals the present one
    // as rounded to the parameter's steps, but a switch keeps whatever in-between value
    // a host gave it (0.1 reads as off). Every parameter is brought to the exact
    // normalised form of the value the tree now holds, so a host reads back 0 or 1.
    for (const auto& entry : parameterTable)
    {
        auto* parameter = parameters.getParameter (entry.id);

        if (parameter == nullptr)
            continue;

        const auto restored = parameter->convertTo0to1 (parameters.getRawParameterValue (entry.id)->load());

        if (parameter->getValue() != restored)
            parameter->setValueNotifyingHost (restored);
    }
}

//==============================================================================
int PluginProcessor::createRuntime()
{
    messageHandler = std::make_unique<LoggingMessageHandler> (coreObject, *this);
    messageInterface = coreObject.createParameterInterface (PRT::ParameterEventInterface::MultiProducerQueued, messageHandler.get());

    return static_cast<int> (coreObject.getPatcher().getSampleRate() * loopBufferSeconds);
}

void PluginProcessor::bindRuntimeParameters()
{
    const auto count = coreObject.getNumParameters();

    for (PRT::ParameterIndex index = 0; index < count; ++index)
    {
        PRT::ParameterInfo info;
        coreObject.getParameterInfo (index, &info);

        if (!info.visible)
            continue;

        const juce::String id{coreObject.getParameterId (index)};
        parameterIndexById.emplace (id, index);

        if (auto* parameter = parameters.getParameter (id))
        {
            parameters.addParameterListener (id, this);
            setRuntimeParameter (index, static_cast<double> (parameter->convertFrom0to1 (parameter->getValue())));
        }
    }
}

void PluginProcessor::setRuntimeParameter (std::uint64_t index, double value)
{
    coreObject.setParameterValue (index, value, 0.0);
}

void PluginProcessor::prepareRuntime (double sampleRate, int maximumBlockSize)
{
    const PRT::DataType loopType{PRT::DataType::float32AudioBuffer, 1, sampleRate};
    auto* loopMemory = reinterpret_cast<std::uint8_t*> (loopBuffer.getWritePointer (0));
    const auto loopBytes = static_cast<PRT::Index> (loopBufferLength) * sizeof (float);

    coreObject.setExternalData ("src1", loopMemory, loopBytes, loopType);
    coreObject.prepareToProcess (sampleRate, static_cast<PRT::Index> (juce::jmax (0, maximumBlockSize)), true);
}

void PluginProcessor::processRuntime (juce::AudioBuffer<float>& buffer)
{
    auto* const* channels = buffer.getArrayOfWritePointers();
    const auto numSamples = static_cast<PRT::Index> (buffer.getNumSamples());
    coreObject.process (channels, 2, channels, 2, numSamples);
}

void PluginProcessor::releaseRuntime() noexcept
{
    // The interface goes first: the runtime must not call a handler that is gone.
    messageInterface.reset();
    messageHandler.reset();
}

//==============================================================================
void PluginProcessor::LoggingMessageHandler::eventsAvailable()
{
    if (eventInterface != nullptr)
        eventInterface->drainEvents();
}

void PluginProcessor::LoggingMessageHandler::handleMessageEvent (const PRT::MessageEvent& event)
{
    if (event.type != PRT::MessageEvent::numberMessage)
        return;

    const char* name = coreObject->getPatcher().resolveTag (event.tag);
    processor->storeDisplayValue (name != nullptr ? std::string_view{name} : std::string_view{}, event.numValue);
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PluginProcessor();
}
