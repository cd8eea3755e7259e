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
#include <vector>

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
/*  The live tree (parameters.state) is written on the message thread only: the
    framework's tree copies the parameters' values into it there, under a lock of its
    own that this processor cannot take, and the list of its listeners is not safe to
    use from two threads at once. The editor's size calls run there too, and the undo
    history is used there. Saves, on any thread, copy savedState instead, which
    follows the live tree: this keeper listens to the live tree and copies it into
    savedState after every change but a parameter's value (saves take the values from
    the parameters). A restore brings savedState and the values up to date at once,
    under stateLock, and leaves the live tree's part to the message thread (done at
    once when it runs there), as it leaves the clearing of the undo history, and the
    first save the "editor" child. Whatever is pending when the processor goes is
    dropped with it.
*/
class PluginProcessor::MessageThreadStateWork final : private juce::AsyncUpdater,
                                                      private juce::ValueTree::Listener
{
public:
    explicit MessageThreadStateWork (PluginProcessor& owner)
        : processor (owner)
    {
        processor.parameters.state.addListener (this);
    }

    ~MessageThreadStateWork() override
    {
        cancelPendingUpdate();
        processor.parameters.state.removeListener (this);
    }

    /** Any thread: the live tree takes processor.pendingRestore shortly afterwards. */
    void adoptRestoreLater() { triggerAsyncUpdate(); }

    void addEditorChildLater()
    {
        needsEditorChild.store (true);
        triggerAsyncUpdate();
    }

    void clearUndoHistoryLater()
    {
        needsUndoClear.store (true);
        triggerAsyncUpdate();
    }

    /** Message thread: brings the live tree to the last restore made on another thread,
        when it has not taken it yet. */
    void adoptPendingRestore()
    {
        juce::ValueTree pending;

        {
            const juce::ScopedLock lock (processor.stateLock);
            std::swap (pending, processor.pendingRestore);
        }

        if (pending.isValid())
            changeLiveTree ([&]
                            { processor.adoptRestoredContent (processor.parameters.state, pending); });
    }

    /** Message thread: makes a change of the live tree (a function that changes it) one
        step, which savedState takes once, when it is complete: a save never holds half
        of it (a new width with the old height). */
    template <typename Change>
    void changeLiveTree (Change&& change)
    {
        jassert (!isChangingLiveTree);
        isChangingLiveTree = true;
        change();
        isChangingLiveTree = false;
        copyLiveTree();
    }

    /** Message thread: gives the live tree its "editor" child, if it has none yet. */
    void addEditorChild()
    {
        adoptPendingRestore();
        processor.parameters.state.getOrCreateChildWithName (editorType, nullptr);
    }

private:
    void handleAsyncUpdate() override
    {
        adoptPendingRestore();

        if (needsEditorChild.exchange (false))
            addEditorChild();

        if (needsUndoClear.exchange (false))
            processor.undoManager.clearUndoHistory();
    }

    void copyLiveTree()
    {
        const juce::ScopedLock lock (processor.stateLock);

        // Behind a restore that it has yet to take, the live tree is older than savedState.
        if (!processor.pendingRestore.isValid())
            processor.savedState = processor.parameters.state.createCopy();
    }

    void liveTreeChanged()
    {
        if (!isChangingLiveTree)
            copyLiveTree();
    }

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&) override
    {
        if (tree.getParent() != processor.parameters.state || !processor.isParameterNode (tree))
            liveTreeChanged();
    }

    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { liveTreeChanged(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { liveTreeChanged(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { liveTreeChanged(); }
    void valueTreeRedirected (juce::ValueTree&) override { liveTreeChanged(); }

    PluginProcessor& processor;
    std::atomic<bool> needsEditorChild{false};
    std::atomic<bool> needsUndoClear{false};
    bool isChangingLiveTree = false; // message thread only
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
    savedState = parameters.state.createCopy();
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
    juce::ValueTree state;

    {
        const juce::ScopedLock lock (stateLock);
        state = copyStateForSaving();
    }

    // The tree just copied holds the child from the second save on.
    if (!state.getChildWithName (editorType).isValid())
    {
        if (canActForMessageThread())
            messageThreadStateWork->addEditorChild();
        else
            messageThreadStateWork->addEditorChildLater();
    }

    const auto size = readEditorSize (state.getChildWithName (editorType));
    juce::MemoryOutputStream stream (destData, true);
    state.writeToStream (stream);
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

    // A child that names no parameter is kept as it is, unless its value is not a
    // usable number (a parameter keeps its present value then: applyRestoredValues).
    for (auto i = tree.getNumChildren(); --i >= 0;)
    {
        const auto child = tree.getChild (i);

        if (child.hasProperty (valueProperty) && !isUsableParameterValue (child.getProperty (valueProperty)) && !isParameterNode (child))
            tree.removeChild (i, nullptr);
    }

    const auto* trailer = bytes + *treeBytes;
    const auto trailerBytes = numBytes - *treeBytes;
    const auto width = readLittleEndianInt (trailer, trailerBytes);
    const auto height = trailerBytes >= 4 ? readLittleEndianInt (trailer + 4, trailerBytes - 4) : 0;
    writeEditorSize (tree, width, height);

    const auto isOnMessageThread = canActForMessageThread();
    std::vector<juce::AudioProcessorParameter*> movedParameters;

    {
        const juce::ScopedLock lock (stateLock);
        movedParameters = applyRestoredValues (tree);
        adoptRestoredContent (savedState, tree);
        pendingRestore = isOnMessageThread ? juce::ValueTree() : tree;
    }

    if (isOnMessageThread)
        messageThreadStateWork->changeLiveTree ([&]
                                                { adoptRestoredContent (parameters.state, tree); });
    else
        messageThreadStateWork->adoptRestoreLater();

    // Told only now, with no lock of this processor held: each notification holds the
    // parameter's listener lock while the host hears it, and a host may save from
    // there, or be in the middle of an edit of that parameter on another thread (which
    // holds the same lock while the host saves).
    for (auto* parameter : movedParameters)
        parameter->sendValueChangedMessageToListeners (parameter->getValue());

    if (isOnMessageThread)
        undoManager.clearUndoHistory();
    else
        messageThreadStateWork->clearUndoHistoryLater();
}

PluginProcessor::EditorSize PluginProcessor::getEditorSize()
{
    jassert (canActForMessageThread());
    messageThreadStateWork->adoptPendingRestore();
    return readEditorSize (parameters.state.getOrCreateChildWithName (editorType, nullptr));
}

void PluginProcessor::setEditorSize (int newWidth, int newHeight)
{
    jassert (canActForMessageThread());
    messageThreadStateWork->adoptPendingRestore();
    messageThreadStateWork->changeLiveTree ([&]
                                            { writeEditorSize (parameters.state, newWidth, newHeight); });
}

bool PluginProcessor::canActForMessageThread()
{
    // Without a message manager there is no message thread, and no timer flushes the tree.
    const auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    return messageManager == nullptr || messageManager->currentThreadHasLockedMessageManager();
}

bool PluginProcessor::isParameterNode (const juce::ValueTree& node) const
{
    // The framework's tree binds a parameter to a child of its root by the child's id
    // alone, whatever the child's type.
    return parameters.getParameter (node.getProperty (idProperty).toString()) != nullptr;
}

juce::ValueTree PluginProcessor::copyStateForSaving() const
{
    // The values come from the parameters: the tree's copies of them follow on the
    // message thread.
    auto copy = savedState.createCopy();

    for (auto child : copy)
        if (const auto* parameter = parameters.getParameter (child.getProperty (idProperty).toString()))
            child.setProperty (valueProperty, parameter->convertFrom0to1 (parameter->getValue()), nullptr);

    return copy;
}

std::vector<juce::AudioProcessorParameter*> PluginProcessor::applyRestoredValues (const juce::ValueTree& restored)
{
    std::vector<juce::AudioProcessorParameter*> moved;

    for (const auto& entry : parameterTable)
    {
        auto* parameter = parameters.getParameter (entry.id);

        if (parameter == nullptr)
            continue;

        // As the framework's tree binds children: the last child naming the parameter
        // holds its value; without one, or without a value, it takes its default. A
        // value that is not a usable number leaves the present value.
        juce::ValueTree node;

        for (const auto& child : restored)
            if (child.getProperty (idProperty).toString() == entry.id)
                node = child;

        const auto before = parameter->getValue();
        const auto present = parameter->convertFrom0to1 (before);
        auto target = parameter->convertFrom0to1 (parameter->getDefaultValue());

        if (const auto* value = node.getPropertyPointer (valueProperty))
            target = isUsableParameterValue (*value) ? static_cast<float> (*value) : present;

        if (target != present)
            parameter->setValue (parameter->convertTo0to1 (target));

        // A switch keeps whatever in-between value a host gave it (0.1 reads as off):
        // every parameter is brought to the exact normalised form of its restored
        // value, so a host reads back 0 or 1.
        const auto exact = parameter->convertTo0to1 (parameter->convertFrom0to1 (parameter->getValue()));

        if (parameter->getValue() != exact)
            parameter->setValue (exact);

        if (parameter->getValue() != before)
            moved.push_back (parameter);
    }

    return moved;
}

void PluginProcessor::adoptRestoredContent (juce::ValueTree& target, const juce::ValueTree& restored) const
{
    // The parameters' children stay, bound to their parameters; everything else becomes
    // what the restored tree holds besides the parameters' values. Nothing here reaches
    // a parameter.
    target.copyPropertiesFrom (restored, nullptr);

    for (auto i = target.getNumChildren(); --i >= 0;)
        if (!isParameterNode (target.getChild (i)))
            target.removeChild (i, nullptr);

    for (const auto& child : restored)
        if (!isParameterNode (child))
            target.appendChild (child.createCopy(), nullptr);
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
            boundParameters.push_back ({parameter, index});
            parameters.addParameterListener (id, this);
            setRuntimeParameter (index, static_cast<double> (parameter->convertFrom0to1 (parameter->getValue())));
        }
    }
}

void PluginProcessor::setRuntimeParameter (std::uint64_t index, double value)
{
    coreObject.setParameterValue (index, value, 0.0);
}

void PluginProcessor::catchUpRuntimeParameters()
{
    // Each change reaches the effect as its parameter notifies, on the thread that
    // made it. Changes of one parameter from two threads may notify in another order
    // than they stored their values, and the tree leaves out a notification whose
    // value it takes to be known already: the effect could keep an older value than
    // the parameter's own. So before each block the effect gets each parameter's
    // present value wherever the two differ; while they agree nothing is sent, and
    // the effect sees the changes it sees without this.
    for (const auto& bound : boundParameters)
    {
        const auto value = static_cast<double> (bound.parameter->convertFrom0to1 (bound.parameter->getValue()));

        if (coreObject.constrainParameterValue (bound.index, value) != coreObject.getParameterValue (bound.index))
            setRuntimeParameter (bound.index, value);
    }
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
    catchUpRuntimeParameters();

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
