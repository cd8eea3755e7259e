#include "tools/render/RenderTool.h"

#include "tools/render/Renderer.h"

namespace corva::render
{

int runRenderTool (const juce::StringArray& arguments, std::ostream& out, std::ostream& err,
                   FileWriteCalls* writeCalls)
{
    RenderOptions options;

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
            err << "corva_render: " << made.getErrorMessage() << "\n";
            return exitFailed;
        }

        err << "Wrote demo input " << options.demoOutput.getFullPathName() << "\n";
    }

    if (options.wantsRender())
    {
        auto failure = RenderFailure::none;
        const auto rendered = render (
            options, [&err] (const juce::String& line)
            { err << line << "\n"; },
            &failure, writeCalls);

        if (rendered.failed())
        {
            err << "corva_render: " << rendered.getErrorMessage() << "\n";
            return failure == RenderFailure::badParameter ? exitBadArguments : exitFailed;
        }
    }

    return exitOk;
}

} // namespace corva::render
