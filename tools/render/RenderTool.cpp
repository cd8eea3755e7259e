/*
 * Turns a command line into up to two jobs, a demo file and a render, and their outcome into an
 * exit code. Parsing comes first and in full, so a wrong option is reported before either job
 * starts. The demo is written before the render, and if it fails the render is not tried; both
 * jobs' messages go through one ProgressLine.
 */
#include "tools/render/RenderTool.h"

#include "tools/render/ProgressLine.h"
#include "tools/render/Renderer.h"

namespace corva::render
{

int runRenderTool (const juce::StringArray& arguments, std::ostream& out, std::ostream& err,
                   FileWriteCalls* writeCalls, bool errIsTerminal)
{
    RenderOptions options;
    ProgressLine status (err, errIsTerminal);

    if (const auto problem = parseArguments (arguments, options); problem.isNotEmpty())
    {
        err << "corva_render: " << problem << "\n\n"
            << getUsage();
        return exitBadArguments;
    }

    if (options.showHelp)
    {
        out << getUsage();
        return exitOk;
    }

    if (options.demoOutput != juce::File())
    {
        if (const auto made = writeDemoInput (options.demoOutput, writeCalls); made.failed())
        {
            status.writeLine ("corva_render: " + made.getErrorMessage());
            return exitFailed;
        }

        status.writeLine ("Wrote demo input " + options.demoOutput.getFullPathName());
    }

    if (options.wantsRender())
    {
        auto failure = RenderFailure::none;
        const auto rendered = render (
            options, [&status] (const juce::String& line)
            { status.writeLine (line); },
            &failure, writeCalls, [&status] (const RenderProgress& progress)
            { status.update (progress); });

        if (rendered.failed())
        {
            status.writeLine ("corva_render: " + rendered.getErrorMessage());
            // A bad parameter counts as a wrong command line, though it shows only once the
            // plug-in is loaded, after parseArguments() has passed it.
            return failure == RenderFailure::badParameter ? exitBadArguments : exitFailed;
        }
    }

    return exitOk;
}

} // namespace corva::render
