#pragma once

#include "tools/render/ProgressLine.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

namespace corva::render
{

class FileWriteCalls;

/** One parameter given on the command line: the plug-in's own id and a value in the
    parameter's own units, as text ("mix" and "70").
*/
struct ParameterSetting
{
    juce::String id;
    juce::String value;
};

/** The automatic tail (--tail-seconds auto): after the input, rendering goes on until
    the output has stayed below silenceLevelDb for silenceSeconds, or for at most
    maxSeconds of tail.
*/
struct SilentTail
{
    static constexpr double silenceLevelDb = -80.0; ///< sample peak, dBFS
    static constexpr double silenceSeconds = 0.5;
    static constexpr double maxSeconds = 60.0;
};

/** What the render tool was asked to do. */
struct RenderOptions
{
    juce::File demoOutput; ///< where to write a demo input first, if anywhere
    juce::File plugin;     ///< the .vst3 bundle
    juce::File input;      ///< WAV file or stream to render (mono or stereo)
    juce::File output;     ///< stereo WAV file to write (see OutputFile for what may be there)
    std::vector<ParameterSetting> parameters;
    double tailSeconds = 4.0;     ///< silence rendered after the input, to keep the effect's tail
    bool tailUntilSilent = false; ///< instead of tailSeconds, render the tail as SilentTail says
    int blockSize = 512;          ///< frames per processed block
    bool showHelp = false;        ///< --help or -h: show the usage and do nothing else

    /** True when a render through a plug-in is asked for (not just a demo input). */
    bool wantsRender() const { return plugin != juce::File() || input != juce::File() || output != juce::File(); }
};

/** The command-line help text. */
juce::String getUsage();

/** Reads the command-line arguments (without the program name) into options, in
    order. Returns an empty string when they are complete and valid, or the first thing
    wrong with them. Every option takes a value, which is never the next option; a
    numeric option must be a number and nothing else; a file option (--make-demo,
    --plugin, --input, --output) and a parameter id may each be given once, while a
    later --tail-seconds or --block-size replaces an earlier one. "-" as --input is
    /dev/stdin, as --output or --make-demo /dev/stdout (a file named "-" is "./-"); the
    demo and the render may not both go to standard output. An output where OutputFile
    may not write (a folder, a block device, a socket) is refused. --help or -h in an
    option's place sets showHelp and ends the reading.
*/
juce::String parseArguments (const juce::StringArray& arguments, RenderOptions& options);

/** The writer of every WAV file that the tool writes: 24-bit integer PCM at the given
    rate, its header completed when it goes (the stream must be able to seek back), in
    RF64 form where the file's length does not fit in 32 bits (4 GiB or more).
    Takes the stream over when it succeeds; answers nullptr and leaves the stream to
    the caller when the format cannot be written.
*/
std::unique_ptr<juce::AudioFormatWriter> createWavWriter (juce::OutputStream& stream, double sampleRate, int numChannels);

/** Writes a few seconds of plucked tones and noise bursts as a mono 24-bit WAV file at
    44.1 kHz, the same every time: input for a first render that needs no audio file.
    The file is written through an OutputFile (writeCalls, if given, make its system
    calls).
*/
juce::Result writeDemoInput (const juce::File& file, FileWriteCalls* writeCalls = nullptr);

/** Why a render failed. */
enum class RenderFailure
{
    none,         ///< it did not fail
    badParameter, ///< a parameter setting names no parameter of the plug-in, or gives a value it does not take
    other         ///< the input, the plug-in, processing or the output
};

/** Loads the plug-in, sets the given parameters, renders the input followed by its
    tail of silence (tailSeconds, or SilentTail when tailUntilSilent) in blocks of
    blockSize frames, offline, and writes the stereo result at the input's sample rate.
    The parameters' resulting value texts, a wait for the writer of a FIFO given as
    input and the outcome go to log; progress, if given, hears how far the render has
    come when it starts and after every block, and last, once every block is rendered,
    the whole output's length as its total (with no tail open). The input is streamed
    block by block, whatever its length; one whose length is unknown is read until it
    ends.

    The input is read by WavFileReader; the output is written through an OutputFile
    (writeCalls, if given, make its system calls).

    Fails, writing nothing, when the input is not a WAV file that WavFileReader reads
    or holds less audio than its header promises, when a parameter value is not one the
    parameter takes (see readParameterText), when the output may not be written there,
    or when any write fails; failure, if given, then says why. A file being written is
    removed if the process is interrupted (see InterruptCleanup). Must run on the
    message thread.
*/
juce::Result render (const RenderOptions& options,
                     const std::function<void (const juce::String&)>& log,
                     RenderFailure* failure = nullptr,
                     FileWriteCalls* writeCalls = nullptr,
                     const std::function<void (const RenderProgress&)>& progress = {});

} // namespace corva::render
