// corva_render: renders a WAV file through a VST3 plug-in offline, or writes a demo
// input. It opens no window, so it runs with no display.

#include "tools/render/Renderer.h"

#include <iostream>

int main (int argc, char* argv[])
{
    // Hosting a plug-in needs JUCE's message manager on this thread; nothing here
    // opens a window.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    if (arguments.contains ("--help") || arguments.contains ("-h"))
    {
        std::cout << corva::render::getUsage();
        return 0;
    }

    corva::render::RenderOptions options;

    if (const auto problem = corva::render::parseArguments (arguments, options); problem.isNotEmpty())
    {
        std::cerr << "corva_render: " << problem << "\n\n"
                  << corva::render::getUsage();
        return 2;
    }

    if (options.demoOutput != juce::File())
    {
        if (const auto made = corva::render::writeDemoInput (options.demoOutput); made.failed())
        {
            std::cerr << "corva_render: " << made.getErrorMessage() << "\n";
            return 1;
        }

        std::cout << "Wrote demo input " << options.demoOutput.getFullPathName() << "\n";
    }

    if (options.wantsRender())
    {
        const auto rendered = corva::render::render (options, [] (const juce::String& line)
                                                     { std::cout << line << "\n"; });

        if (rendered.failed())
        {
            std::cerr << "corva_render: " << rendered.getErrorMessage() << "\n";
            return 1;
        }
    }

    return 0;
}
