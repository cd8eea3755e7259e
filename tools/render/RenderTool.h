#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

namespace corva::render
{

class FileWriteCalls;

/** Exit codes of the render tool. */
enum ExitCode
{
    exitOk = 0,          ///< everything asked for was done
    exitFailed = 1,      ///< the work failed: the input, the plug-in or the output
    exitBadArguments = 2 ///< the command line is wrong, or a parameter value is not one the plug-in takes
};

/** The render tool's command line: reads the arguments (without the program name),
    writes a demo input and/or renders through the plug-in, and returns the process's
    exit code. Only the help text, when asked for, goes to out; progress and problems
    (with the help text for a wrong command line) go to err, so that out may carry the
    rendered file itself (--output - or /dev/stdout). On failure nothing is written
    under the output's name. writeCalls, if given, make the system calls that write the
    files (tests hand in failing ones); by default the system's own. errIsTerminal says
    that err is a terminal, on which a render's progress is shown in one line rewritten
    in place (see ProgressLine); elsewhere nothing more than the lines of text is
    written.

    Needs JUCE's message manager on this thread (a juce::ScopedJuceInitialiser_GUI);
    opens no window.
*/
int runRenderTool (const juce::StringArray& arguments, std::ostream& out, std::ostream& err,
                   FileWriteCalls* writeCalls = nullptr, bool errIsTerminal = false);

} // namespace corva::render
