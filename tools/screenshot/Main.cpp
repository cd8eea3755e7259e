// Opens the editor of a built VST3 bundle the way a host does and saves screen
// captures of it at 640 x 280 and 960 x 420, as editor-640x280.png and
// editor-960x420.png in the output folder. Needs an X display (run it under
// xvfb-run). While the editor is open, a thread feeds the plug-in a quiet sine as a
// host's audio thread would, so that the level lamps show something.
//
//     editor-shot <bundle.vst3> <output-folder>
//     editor-shot --skip <reason>      (prints the reason, exits with 77)
//
// Exit codes: 0 captured and checked, 1 failure, 77 skipped (no display).
#include "tools/screenshot/RootWindowCapture.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <set>

namespace
{
// Handed to finish() both for --skip and for a missing display, so a run that could not happen is
// told apart from one that failed.
constexpr int exitSkipped = 77;
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;
// Time between a resize and its capture, in milliseconds. It is spent in the message loop, not in
// a sleep, so resizing and repainting can go on meanwhile.
constexpr int settleMs = 1500;

/** The editor content's background, which must fill the whole window. */
constexpr juce::uint32 contentBackgroundArgb = 0xFF0D141F;

/** Points of the 640 x 280 design canvas where nothing but the background lies. */
const juce::Point<float> backgroundPoints[] = {{6.0f, 60.0f}, {625.0f, 60.0f}, {320.0f, 270.0f}};

struct ShotSize
{
    int width, height;
};
// Both sizes keep the proportions of the design canvas: 960 / 640 and 420 / 280 are both 1.5.
constexpr ShotSize shotSizes[] = {{640, 280}, {960, 420}};

/** Feeds the plug-in blocks of a quiet sine, as a host's audio thread does. */
class AudioFeeder : public juce::Thread
{
public:
    // Only a reference is kept, so the plug-in must outlive this thread; shutdown() destroys the
    // feeder first for that reason.
    explicit AudioFeeder (juce::AudioPluginInstance& pluginToFeed)
        : juce::Thread ("audio feeder")
        , plugin (pluginToFeed)
    {
    }

    // Asks run() to leave its loop and waits up to 2 seconds for it, because run() uses members
    // that are about to go away.
    ~AudioFeeder() override { stopThread (2000); }

    void run() override
    {
        // processBlock() works in place: the same channels bring the input and take the output, so
        // the buffer needs the larger of the two counts.
        const auto numChannels = juce::jmax (plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
        juce::AudioBuffer<float> buffer (numChannels, blockSize);
        juce::MidiBuffer midi;
        const auto increment = juce::MathConstants<double>::twoPi * 220.0 / sampleRate;
        // 512 samples at 44100 Hz last 11.6 ms, cut to 11 here. The lower bound keeps a much
        // smaller block from giving a wait of 0, which would make the loop spin.
        const auto blockMs = juce::jmax (1, (int) (1000.0 * blockSize / sampleRate));

        while (!threadShouldExit())
        {
            // The sine is written anew for each block, as the plug-in has replaced the previous
            // one with its output.
            for (int i = 0; i < blockSize; ++i)
            {
                const auto sample = (float) (0.25 * std::sin (phase));
                // The phase carries over from block to block, so the sine has no jump at a block's
                // edge, and wrapping it at two pi keeps it from losing precision as it grows.
                phase = std::fmod (phase + increment, juce::MathConstants<double>::twoPi);
                for (int channel = 0; channel < numChannels; ++channel)
                    buffer.setSample (channel, i, sample);
            }

            plugin.processBlock (buffer, midi);
            // Unlike a plain sleep, this wait ends early when stopThread() signals the thread.
            wait (blockMs);
        }
    }

private:
    juce::AudioPluginInstance& plugin;
    double phase = 0.0;
};

/** A borderless top-level window at the screen's top-left corner that takes the
    size of the editor inside it. */
class ShotWindow : public juce::Component
{
public:
    // The editor must already have its size, as the window copies it here. It becomes a child but
    // stays owned by the caller.
    explicit ShotWindow (juce::AudioProcessorEditor& editorToShow)
        : editor (editorToShow)
    {
        setOpaque (true);
        addAndMakeVisible (editor);
        setBounds (0, 0, editor.getWidth(), editor.getHeight());
        // No style flags means no title bar or frame, so the window's area is exactly the
        // editor's.
        addToDesktop (0);
        setVisible (true);
    }

    // The editor outlives this window, so it is detached before the window goes.
    ~ShotWindow() override
    {
        removeChildComponent (&editor);
        removeFromDesktop();
    }

    // Magenta shows wherever the plug-in's window does not cover this one.
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::magenta); }

    // Resizing the editor is enough to resize the window: this follows whatever size the editor
    // really took, even if it differs from the one asked for.
    void childBoundsChanged (juce::Component* child) override
    {
        if (child == &editor)
            setSize (editor.getWidth(), editor.getHeight());
    }

private:
    juce::AudioProcessorEditor& editor;
};

int countColours (const juce::Image& image)
{
    std::set<juce::uint32> colours;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            colours.insert (image.getPixelAt (x, y).getARGB());
    return (int) colours.size();
}

// Allows a difference of 3 in each of red, green and blue and ignores alpha: for the background's
// red of 0x0D (13), 10 to 16 pass.
bool isNear (juce::Colour a, juce::Colour b)
{
    const auto near = [] (juce::uint8 p, juce::uint8 q)
    { return std::abs ((int) p - (int) q) <= 3; };
    return near (a.getRed(), b.getRed()) && near (a.getGreen(), b.getGreen()) && near (a.getBlue(), b.getBlue());
}
} // namespace

//==============================================================================
class EditorShotApplication : public juce::JUCEApplication, private juce::Timer
{
public:
    const juce::String getApplicationName() override { return "editor-shot"; }
    const juce::String getApplicationVersion() override { return "1.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    // Sets everything up, then returns to the message loop; from there timerCallback() takes the
    // captures. Each early exit goes through finish(), and shutdown() clears up whatever was
    // created by then.
    void initialise (const juce::String&) override
    {
        const auto arguments = getCommandLineParameterArray();

        // Tested before the argument count, because a reason of one word also makes two arguments
        // and would pass for a bundle and a folder.
        if (arguments.size() >= 1 && arguments[0] == "--skip")
            return finish (exitSkipped, "skipped: " + arguments.joinIntoString (" ", 1));

        if (arguments.size() != 2)
            return finish (1, "usage: editor-shot <bundle.vst3> <output-folder>");

        if (std::getenv ("DISPLAY") == nullptr)
            return finish (exitSkipped, "skipped: no X display (run under xvfb-run)");

        outputFolder = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[1]);
        if (!outputFolder.createDirectory())
            return finish (1, "cannot create " + outputFolder.getFullPathName());

        const auto bundle = juce::File::getCurrentWorkingDirectory().getChildFile (arguments[0]);
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile (types, bundle.getFullPathName());
        if (types.isEmpty())
            return finish (1, "no VST3 plug-in in " + bundle.getFullPathName());

        juce::String error;
        plugin = format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
        if (plugin == nullptr)
            return finish (1, "cannot create the plug-in: " + error);

        // The buses are settled before prepareToPlay(), and the feeder later sizes its buffer from
        // the channel totals that result.
        plugin->enableAllBuses();
        plugin->prepareToPlay (sampleRate, blockSize);

        editor.reset (plugin->createEditorIfNeeded());
        if (editor == nullptr)
            return finish (1, "the plug-in opened no editor");

        window = std::make_unique<ShotWindow> (*editor);
        feeder = std::make_unique<AudioFeeder> (*plugin);
        // Started only after prepareToPlay(), since run() calls processBlock() at once.
        feeder->startThread();

        showNextSize();
    }

    // Also runs after a failed start, when some of these pointers are still null. The order
    // matters: the feeder stops before the plug-in releases its resources, the window lets go of
    // the editor before that is deleted, and the editor goes before its processor.
    void shutdown() override
    {
        stopTimer();
        feeder.reset();
        window.reset();
        editor.reset();

        if (plugin != nullptr)
            plugin->releaseResources();

        plugin.reset();
    }

    void systemRequestedQuit() override { quit(); }

private:
    // quit() only asks the message loop to end, so the caller must return straight away, hence the
    // "return finish (...)" form.
    void finish (int exitCode, const juce::String& message)
    {
        (exitCode == 0 ? std::cout : std::cerr) << message << std::endl;
        setApplicationReturnValue (exitCode);
        quit();
    }

    void showNextSize()
    {
        const auto size = shotSizes[nextShot];
        editor->setSize (size.width, size.height);
        startTimer (settleMs);
    }

    void timerCallback() override
    {
        // A JUCE timer repeats until stopped; each size needs a single callback, and
        // showNextSize() starts the timer again.
        stopTimer();

        const auto size = shotSizes[nextShot];
        juce::String problem;
        if (!captureAndCheck (size, problem))
            return finish (1, problem);

        if (++nextShot < (int) std::size (shotSizes))
            return showNextSize();

        finish (0, "saved " + juce::String ((int) std::size (shotSizes)) + " captures in " + outputFolder.getFullPathName());
    }

    // The PNG is written before its pixels are checked, so a capture that fails the colour checks
    // is still there to look at.
    bool captureAndCheck (ShotSize size, juce::String& problem)
    {
        const auto name = "editor-" + juce::String (size.width) + "x" + juce::String (size.height);

        // An editor may limit its own size; checking first keeps a capture of another size from
        // being saved under this name.
        if (editor->getWidth() != size.width || editor->getHeight() != size.height)
        {
            problem = name + ": the editor took " + juce::String (editor->getWidth()) + " x " + juce::String (editor->getHeight());
            return false;
        }

        const auto area = window->getScreenBounds();
        std::vector<std::uint32_t> pixels;
        if (!screenshot::captureRootWindow (area.getX(), area.getY(), area.getWidth(), area.getHeight(), pixels))
        {
            problem = name + ": cannot read the screen";
            return false;
        }

        juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
                image.setPixelAt (x, y, juce::Colour (pixels[(size_t) (y * area.getWidth() + x)]));

        const auto file = outputFolder.getChildFile (name + ".png");
        // FileOutputStream appends to an existing file, so an earlier capture has to go first.
        file.deleteFile();
        juce::FileOutputStream stream (file);
        juce::PNGImageFormat png;
        if (!stream.openedOk() || !png.writeImageToStream (image, stream))
        {
            problem = name + ": cannot write " + file.getFullPathName();
            return false;
        }

        std::cout << name << ": " << file.getFullPathName() << std::endl;

        // The content must fill the window: its background where no control lies.
        const auto scale = juce::Point<float> ((float) size.width / 640.0f, (float) size.height / 280.0f);
        // At 960 x 420 the point (625, 60) becomes (937, 90), near the right edge, so content that
        // stayed 640 wide would miss it. The window's magenta fails this test too.
        for (const auto point : backgroundPoints)
        {
            const auto x = (int) (point.x * scale.x);
            const auto y = (int) (point.y * scale.y);
            const auto colour = image.getPixelAt (x, y);
            if (!isNear (colour, juce::Colour (contentBackgroundArgb)))
            {
                problem = name + ": " + colour.toDisplayString (false) + " at (" + juce::String (x) + ", " + juce::String (y) + "), not the editor's background";
                return false;
            }
        }

        // A flat background without any controls passes the points above, but has far fewer than
        // 16 colours.
        if (countColours (image) < 16)
        {
            problem = name + ": the capture holds almost nothing";
            return false;
        }

        return true;
    }

    juce::VST3PluginFormat format;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<ShotWindow> window;
    std::unique_ptr<AudioFeeder> feeder;
    juce::File outputFolder;
    // Index into shotSizes, moved on only after a capture has passed.
    int nextShot = 0;
};

START_JUCE_APPLICATION (EditorShotApplication)
