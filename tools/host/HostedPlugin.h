#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace corva::host
{

/**
    A VST3 plug-in loaded from its bundle on disk the way a host loads it: the module
    is opened, its factory is asked for the plug-in's classes and one instance is
    created through JUCE's VST3 hosting.

    Everything but process() must be called on the message thread (a
    juce::ScopedJuceInitialiser_GUI must exist). process() may run on any one thread
    at a time, as a host's audio thread would, while nothing else is called.
*/
class HostedPlugin
{
public:
    /** Loads the first plug-in class of a .vst3 bundle and creates one instance of it.
        Returns nullptr and fills errorMessage when the bundle holds no VST3 plug-in or
        the instance cannot be created. Allocates, opens files.
    */
    static std::unique_ptr<HostedPlugin> load (const juce::File& bundle,
                                               double sampleRate,
                                               int maxBlockSize,
                                               juce::String& errorMessage);

    /** Describes every plug-in class that the bundle's factory offers. */
    static juce::OwnedArray<juce::PluginDescription> describe (const juce::File& bundle);

    ~HostedPlugin();

    const juce::PluginDescription& getDescription() const noexcept { return description; }
    juce::AudioPluginInstance& getInstance() noexcept { return *instance; }

    //==============================================================================
    /** Asks the plug-in to use the given channel sets on its main input and output
        buses and returns whether it accepted them. Releases the plug-in first (a
        running plug-in cannot change its buses); prepare() it again afterwards.
    */
    bool setMainBusLayout (const juce::AudioChannelSet& input, const juce::AudioChannelSet& output);

    int getNumInputChannels() const;
    int getNumOutputChannels() const;

    /** Prepares for playback; process() may then be given blocks of up to maxBlockSize
        samples (0 announces a block size that the host does not know yet). Allocates.
    */
    void prepare (double sampleRate, int maxBlockSize);

    /** Stops playback; prepare() must be called before the next process(). */
    void release();

    /** Processes one block in place. The buffer holds the larger of the input and
        output channel counts and should hold at most the prepared block size of
        samples; a longer block is passed on as it is, as by a host that sends more
        than it announced. The hosting layer itself does not allocate here.
    */
    void process (juce::AudioBuffer<float>& buffer);

    //==============================================================================
    /** The VST3 parameter id that JUCE's client layer gives a parameter with the
        given id, as text (the form getParameterID() of a hosted parameter uses).
    */
    static juce::String vst3IdFor (const juce::String& parameterId);

    /** Finds a parameter by the plug-in's own id ("mix"), or nullptr. */
    juce::AudioProcessorParameter* findParameter (const juce::String& parameterId) const;

    /** The parameter that the plug-in flags as its bypass switch, or nullptr. */
    juce::AudioProcessorParameter* getBypassParameter() const;

    /** Sets a parameter as the host's automation does, from a text in the parameter's
        own units that the plug-in converts ("70" or "70 %" for a percentage, "off" or
        "0" for a switch). Returns false when there is no parameter with that id. The
        value reaches the processor with the next process() or state call.
    */
    bool setParameterFromText (const juce::String& parameterId, const juce::String& text);

    //==============================================================================
    /** The state block that a host stores with its project. Allocates. */
    juce::MemoryBlock getState();

    /** Restores a block that getState() returned. Allocates. */
    void setState (const juce::MemoryBlock& state);

    /** The bytes that the plug-in's component writes as its state: what the processor
        saves, followed by the client layer's own tail.
    */
    juce::MemoryBlock getComponentState();

    /** Hands the plug-in's component exactly these bytes as its state, as a host does
        when it loads a project, so that any bytes at all (broken ones included) reach it.
    */
    void setComponentState (const void* data, size_t numBytes);

private:
    HostedPlugin (const juce::PluginDescription&, std::unique_ptr<juce::AudioPluginInstance>);

    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    juce::MidiBuffer midi;
    bool isPrepared = false;

    JUCE_DECLARE_NON_COPYABLE (HostedPlugin)
};

} // namespace corva::host
