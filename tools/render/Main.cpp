// corva_render: renders a WAV file through a VST3 plug-in offline, or writes a demo
// input. It opens no window, so it runs with no display.

#include "tools/render/InterruptCleanup.h"
#include "tools/render/ProgressLine.h"
#include "tools/render/RenderTool.h"

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>

int main (int argc, char* argv[])
{
    // Hosting a plug-in needs JUCE's message manager on this thread; nothing here
    // opens a window.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // An interrupted render removes the file it was writing.
    corva::render::InterruptCleanup::installSignalHandlers();

    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    // On a terminal a render shows its progress.
    return corva::render::runRenderTool (arguments, std::cout, std::cerr, nullptr,
                                         corva::render::ProgressLine::isStandardErrorATerminal());
}
