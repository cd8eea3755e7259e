/*
 * Loads a VST3 plug-in through JUCE's hosting classes and drives it as a host would: layout,
 * preparation, processing, parameters and state. A prepared flag ties the playback calls together:
 * changing the layout or preparing again first releases a running instance, and so does
 * destruction. Parameters are looked up by the hashed form of the plug-in's own ids. Component
 * state travels inside the XML block that JUCE's hosting layer exchanges with a host, so it is
 * unwrapped on reading and wrapped again on writing.
 */
#include "tools/host/HostedPlugin.h"

namespace corva::host
{

namespace
{
// The element names under which JUCE's VST3 hosting keeps the component's own
// state inside the block it hands to a host.
constexpr const char* hostStateTag = "VST3PluginState";
constexpr const char* componentStateTag = "IComponent";
} // namespace

// Each failure returns nullptr with a message: a missing bundle, a bundle without plug-in classes,
// or an instance that cannot be created. Only the first class found is instantiated.
std::unique_ptr<HostedPlugin> HostedPlugin::load (const juce::File& bundle,
                                                  double sampleRate,
                                                  int maxBlockSize,
                                                  juce::String& errorMessage)
{
    if (!bundle.exists())
    {
        errorMessage = "no such plug-in bundle: " + bundle.getFullPathName();
        return nullptr;
    }

    auto descriptions = describe (bundle);

    if (descriptions.isEmpty())
    {
        errorMessage = "no VST3 plug-in found in " + bundle.getFullPathName();
        return nullptr;
    }

    juce::VST3PluginFormat format;
    auto instance = format.createInstanceFromDescription (*descriptions.getFirst(), sampleRate, maxBlockSize, errorMessage);

    if (instance == nullptr)
    {
        // Keeps JUCE's own message when there is one, so that the caller never gets a failure
        // without a reason.
        if (errorMessage.isEmpty())
            errorMessage = "the plug-in could not be created";

        return nullptr;
    }

    // The constructor is private, which std::make_unique could not reach.
    return std::unique_ptr<HostedPlugin> (new HostedPlugin (*descriptions.getFirst(), std::move (instance)));
}

juce::OwnedArray<juce::PluginDescription> HostedPlugin::describe (const juce::File& bundle)
{
    juce::OwnedArray<juce::PluginDescription> descriptions;
    juce::VST3PluginFormat format;
    format.findAllTypesForFile (descriptions, bundle.getFullPathName());
    return descriptions;
}

HostedPlugin::HostedPlugin (const juce::PluginDescription& descriptionToUse,
                            std::unique_ptr<juce::AudioPluginInstance> instanceToUse)
    : description (descriptionToUse)
    , instance (std::move (instanceToUse))
{
    // A MIDI buffer that never grows: the plug-in takes no MIDI, and the hosting layer
    // must not allocate while processing.
    midi.ensureSize (256);
}

HostedPlugin::~HostedPlugin()
{
    release();
}

//==============================================================================
bool HostedPlugin::setMainBusLayout (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output)
{
    release();

    // Starts from the current layout and replaces only the main buses, so any further buses keep
    // their channel sets. A plug-in without an input or without an output bus is refused, but it
    // has been released by then.
    auto layout = instance->getBusesLayout();

    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        return false;

    layout.inputBuses.getReference (0) = input;
    layout.outputBuses.getReference (0) = output;
    return instance->setBusesLayout (layout);
}

int HostedPlugin::getNumInputChannels() const
{
    return instance->getTotalNumInputChannels();
}

int HostedPlugin::getNumOutputChannels() const
{
    return instance->getTotalNumOutputChannels();
}

void HostedPlugin::prepare (double sampleRate, int maxBlockSize)
{
    // Balances an earlier prepare(), so that each prepareToPlay() is paired with one
    // releaseResources().
    release();
    instance->setRateAndBufferSizeDetails (sampleRate, maxBlockSize);
    instance->prepareToPlay (sampleRate, maxBlockSize);
    isPrepared = true;
}

// May be called repeatedly or before the first prepare(): the flag lets releaseResources() through
// only once per preparation.
void HostedPlugin::release()
{
    if (isPrepared)
        instance->releaseResources();

    isPrepared = false;
}

void HostedPlugin::process (juce::AudioBuffer<float>& buffer)
{
    jassert (isPrepared);
    // Input and output share the buffer, so a mono-in, stereo-out plug-in needs two channels
    // although only one carries input.
    jassert (buffer.getNumChannels() >= juce::jmax (getNumInputChannels(), getNumOutputChannels()));

    // Drops events that the previous block may have left, which would otherwise be fed back as
    // input. Clearing keeps the storage reserved in the constructor.
    midi.clear();
    instance->processBlock (buffer, midi);
}

//==============================================================================
juce::String HostedPlugin::vst3IdFor (const juce::String& parameterId)
{
    // JUCE's client layer hashes the id and keeps 31 bits, so that hosts which read
    // parameter ids as signed numbers see only positive ones.
    const auto hash = static_cast<juce::uint32> (parameterId.hashCode()) & 0x7fffffffu;
    // For example, a hash of -2 is 0xfffffffe as unsigned, and masking gives 0x7ffffffe, so the
    // text is "2147483646".
    return juce::String (hash);
}

juce::AudioProcessorParameter* HostedPlugin::findParameter (const juce::String& parameterId) const
{
    // The hosted parameters know only the hashed id, so the plug-in's id is hashed the same way
    // and compared as text.
    const auto vst3Id = vst3IdFor (parameterId);

    for (auto* parameter : instance->getParameters())
        if (auto* withId = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter))
            if (withId->getParameterID() == vst3Id)
                return parameter;

    return nullptr;
}

juce::AudioProcessorParameter* HostedPlugin::getBypassParameter() const
{
    return instance->getBypassParameter();
}

bool HostedPlugin::setParameterFromText (const juce::String& parameterId, const juce::String& text)
{
    auto* parameter = findParameter (parameterId);

    if (parameter == nullptr)
        return false;

    // The plug-in turns the text into the normalised 0 to 1 value that setValueNotifyingHost()
    // expects: "70" on a linear 0 to 100 range becomes 0.7.
    parameter->setValueNotifyingHost (parameter->getValueForText (text));
    return true;
}

//==============================================================================
juce::MemoryBlock HostedPlugin::getState()
{
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    return state;
}

void HostedPlugin::setState (const juce::MemoryBlock& state)
{
    instance->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
}

// Undoes the wrapping that setComponentState() applies: binary to XML, then the component's
// element, then base-64 to bytes. The result is empty when the block is not JUCE's XML form or has
// no such element.
juce::MemoryBlock HostedPlugin::getComponentState()
{
    const auto state = getState();
    juce::MemoryBlock componentState;

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize())))
        if (auto* component = xml->getChildByName (componentStateTag))
            componentState.fromBase64Encoding (component->getAllSubText());

    return componentState;
}

// Builds a block with the component's element alone, so no separate controller state is passed
// along. The bytes are copied into the text, and the caller may free them after the call.
void HostedPlugin::setComponentState (const void* data, size_t numBytes)
{
    juce::XmlElement state (hostStateTag);
    // JUCE's hosting keeps the bytes in MemoryBlock's own base-64 form.
    state.createNewChildElement (componentStateTag)
        ->addTextElement (juce::MemoryBlock (data, numBytes).toBase64Encoding());

    juce::MemoryBlock block;
    // Adds the binary header that getXmlFromBinary() looks for; plain XML text would not be
    // recognised as a state block.
    juce::AudioProcessor::copyXmlToBinary (state, block);
    setState (block);
}

} // namespace corva::host
