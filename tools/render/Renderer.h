#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

namespace corva::render
{

/** One parameter given on the command line: the plug-in's own id and a value in the
    parameter's own units, as text ("mix" and "70").
*/
struct ParameterSetting
{
    juce::String id;
    juce::String value;
};

/** What the render tool was asked to do. */
struct RenderOptions
{
    juce::File demoOutput; ///< where to write a demo input first, if anywhere
    juce::File plugin;     ///< the .vst3 bundle
    juce::File input;      ///< WAV file to render (mono or stereo)
    juce::File output;     ///< stereo WAV file to write
    std::vector<ParameterSetting> parameters;
    double tailSeconds = 4.0; ///< silence rendered after the input, to keep the effect's tail
    int blockSize = 512;      ///< frames per processed block

    /** True when a render through a plug-in is asked for (not just a demo input). */
    bool wantsRender() const { return plugin != juce::File() || input != juce::File() || output != juce::File(); }
};

/** The command-line help text. */
juce::String getUsage();

/** Reads the command-line arguments (without the program name) into options. Returns
    an empty string when they are complete and valid, or what is wrong with them.
*/
juce::String parseArguments (const juce::StringArray& arguments, RenderOptions& options);

/** Writes a few seconds of plucked tones and noise bursts as a mono 24-bit WAV file at
    44.1 kHz, the same every time: input for a first render that needs no audio file.
*/
juce::Result writeDemoInput (const juce::File& file);

/** Loads the plug-in, sets the given parameters, renders the input followed by
    tailSeconds of silence in blocks of blockSize frames, offline, and writes the stereo
    result at the input's sample rate. Progress and the parameters' resulting value
    texts go to log. Must run on the message thread.
*/
juce::Result render (const RenderOptions& options, const std::function<void (const juce::String&)>& log);

} // namespace corva::render
