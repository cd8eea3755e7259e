#pragma once

// What the render tool's tests share: a run of the tool's command line with its output
// captured, in this process or as the built executable with pipes for its standard
// streams, small input files, and a folder whose outputs a test can list.

#include "tests/host/BundleUnderTest.h"
#include "tests/support/TestSignals.h"
#include "tools/render/RenderTool.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace corva::test
{

/** A Unix socket bound at a path, so that the path names a socket node; closed (the
    node stays) when the object goes. isBound() says whether the node was made. */
class BoundSocketFile
{
public:
    explicit BoundSocketFile (const juce::File& file)
        : handle (::socket (AF_UNIX, SOCK_STREAM, 0))
    {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const auto path = file.getFullPathName();

        if (handle >= 0 && static_cast<size_t> (path.getNumBytesAsUTF8()) < sizeof (address.sun_path))
        {
            std::strcpy (address.sun_path, path.toRawUTF8());
            bound = ::bind (handle, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0;
        }
    }

    ~BoundSocketFile()
    {
        if (handle >= 0)
            ::close (handle);
    }

    BoundSocketFile (const BoundSocketFile&) = delete;
    BoundSocketFile& operator= (const BoundSocketFile&) = delete;

    bool isBound() const { return bound; }

private:
    int handle = -1;
    bool bound = false;
};

/** Makes a block device node (the loop device's numbers) at the file; false where this
    process lacks the privilege to make device nodes. */
inline bool makeBlockDeviceNode (const juce::File& file)
{
    return ::mknod (file.getFullPathName().toRawUTF8(), S_IFBLK | 0600, makedev (7, 0)) == 0;
}

/** What one run of the render tool's command line did. */
struct ToolRun
{
    int exitCode = -1;
    juce::String out;
    juce::String err;
};

inline ToolRun runTool (const juce::StringArray& arguments, corva::render::FileWriteCalls* writeCalls = nullptr)
{
    std::ostringstream out, err;
    ToolRun run;
    run.exitCode = corva::render::runRenderTool (arguments, out, err, writeCalls);
    run.out = juce::String (out.str());
    run.err = juce::String (err.str());
    return run;
}

/** What one run of the render tool's executable did. */
struct ProcessRun
{
    int exitCode = -1; // -1 when it did not exit by itself (it was ended after a minute)
    juce::MemoryBlock out;
    juce::String err;
};

/** Starts the built render tool with the arguments as a process of its own, with every
    signal at its default action but keptIgnored (if not 0), which it starts with
    ignored, no signal blocked, whatever this process set, and no core dump. Its
    standard input, output and error are the given descriptors, /dev/null where one is
    -1; this closes none of them. It runs in workingFolder where one is given, else in
    this process's. Answers the child's id, or -1 when it could not be started.
*/
inline pid_t startToolProcess (const juce::StringArray& arguments, int standardInput, int standardOutput, int standardError,
                               int keptIgnored = 0, const juce::File& workingFolder = {})
{
    std::vector<std::string> strings{CORVA_RENDER_TOOL};

    for (const auto& argument : arguments)
        strings.push_back (argument.toStdString());

    std::vector<char*> argv;

    for (auto& text : strings)
        argv.push_back (text.data());

    argv.push_back (nullptr);

    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    sigset_t defaults, noneBlocked;
    sigfillset (&defaults);
    sigemptyset (&noneBlocked);

    // A child inherits what is ignored; this process ignores the signal while it starts
    // the child.
    struct sigaction ignore = {}, previousAction = {};
    ignore.sa_handler = SIG_IGN;

    if (keptIgnored != 0)
    {
        sigdelset (&defaults, keptIgnored);
        ::sigaction (keptIgnored, &ignore, &previousAction);
    }

    // Signals that dump a core end the child without leaving one behind.
    rlimit coreLimit = {}, previousCoreLimit = {};
    const auto hasCoreLimit = ::getrlimit (RLIMIT_CORE, &previousCoreLimit) == 0;
    coreLimit.rlim_cur = 0;
    coreLimit.rlim_max = previousCoreLimit.rlim_max;

    if (hasCoreLimit)
        ::setrlimit (RLIMIT_CORE, &coreLimit);

    posix_spawnattr_init (&attributes);
    posix_spawnattr_setsigdefault (&attributes, &defaults);
    posix_spawnattr_setsigmask (&attributes, &noneBlocked);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_init (&actions);

    const std::pair<int, int> streams[] = {{standardInput, STDIN_FILENO}, {standardOutput, STDOUT_FILENO}, {standardError, STDERR_FILENO}};

    for (const auto& [descriptor, target] : streams)
    {
        if (descriptor >= 0)
            posix_spawn_file_actions_adddup2 (&actions, descriptor, target);
        else
            posix_spawn_file_actions_addopen (&actions, target, "/dev/null", target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
    }

    const auto folder = workingFolder.getFullPathName().toStdString();

    if (!folder.empty())
        posix_spawn_file_actions_addchdir_np (&actions, folder.c_str());

    pid_t child = 0;
    const auto spawned = posix_spawn (&child, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);

    if (hasCoreLimit)
        ::setrlimit (RLIMIT_CORE, &previousCoreLimit);

    if (keptIgnored != 0)
        ::sigaction (keptIgnored, &previousAction, nullptr);

    return spawned == 0 ? child : -1;
}

/** Runs the built render tool with the arguments, its standard input read from
    standardInput (which this closes; /dev/null when it is -1), and collects its
    standard output and error. onError, if given, hears all of the standard error so
    far whenever more arrives. It runs in workingFolder where one is given. A run that
    has not ended after a minute is ended.
*/
inline ProcessRun runToolProcess (const juce::StringArray& arguments, int standardInput = -1,
                                  const std::function<void (const juce::String&)>& onError = {},
                                  const juce::File& workingFolder = {})
{
    ProcessRun run;
    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};

    if (::pipe2 (outPipe, O_CLOEXEC) != 0 || ::pipe2 (errPipe, O_CLOEXEC) != 0)
    {
        ADD_FAILURE() << "no pipes for the tool's output";
        return run;
    }

    const auto child = startToolProcess (arguments, standardInput, outPipe[1], errPipe[1], 0, workingFolder);

    for (const auto descriptor : {standardInput, outPipe[1], errPipe[1]})
        if (descriptor >= 0)
            ::close (descriptor);

    if (child < 0)
    {
        ::close (outPipe[0]);
        ::close (errPipe[0]);
        ADD_FAILURE() << "cannot run " << CORVA_RENDER_TOOL;
        return run;
    }

    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes (1);
    pollfd streams[] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    bool wasEnded = false;
    char buffer[16384];

    while (streams[0].fd >= 0 || streams[1].fd >= 0)
    {
        if (!wasEnded && std::chrono::steady_clock::now() > giveUp)
        {
            ::kill (child, SIGKILL);
            wasEnded = true;
        }

        if (::poll (streams, 2, 100) <= 0)
            continue;

        for (auto& stream : streams)
        {
            if (stream.fd < 0 || stream.revents == 0)
                continue;

            const auto numRead = ::read (stream.fd, buffer, sizeof (buffer));

            if (numRead < 0 && errno == EINTR)
                continue;

            if (numRead <= 0)
            {
                ::close (stream.fd);
                stream.fd = -1; // poll() passes over it from now on
            }
            else if (&stream == &streams[0])
            {
                run.out.append (buffer, static_cast<size_t> (numRead));
            }
            else
            {
                run.err += juce::String::fromUTF8 (buffer, static_cast<int> (numRead));

                if (onError)
                    onError (run.err);
            }
        }
    }

    int status = 0;
    ::waitpid (child, &status, 0);

    if (!wasEnded && WIFEXITED (status))
        run.exitCode = WEXITSTATUS (status);

    return run;
}

/** Writes bytes into a descriptor on a thread of its own, as the program at the other
    end of a pipe would, and closes it. openToWrite gives the descriptor; it may wait,
    as opening a FIFO for writing waits for a reader. A reader that goes away early ends
    the writing: the write fails instead of raising SIGPIPE.
*/
class BackgroundWriter
{
public:
    BackgroundWriter (std::function<int()> openToWrite, const juce::MemoryBlock& bytesToWrite)
        : bytes (bytesToWrite)
    {
        thread = std::thread ([this, openToWrite]
                              { writeAll (openToWrite()); });
    }

    ~BackgroundWriter() { join(); }

    void join()
    {
        if (thread.joinable())
            thread.join();
    }

private:
    juce::MemoryBlock bytes;
    std::thread thread;

    void writeAll (int descriptor)
    {
        // SIGPIPE is sent to the writing thread; blocked, it stays pending here and goes
        // with the thread.
        sigset_t pipeSignal;
        sigemptyset (&pipeSignal);
        sigaddset (&pipeSignal, SIGPIPE);
        pthread_sigmask (SIG_BLOCK, &pipeSignal, nullptr);

        if (descriptor < 0)
            return;

        const auto* data = static_cast<const char*> (bytes.getData());
        size_t numWritten = 0;

        while (numWritten < bytes.getSize())
        {
            const auto numBytes = ::write (descriptor, data + numWritten, bytes.getSize() - numWritten);

            if (numBytes > 0)
                numWritten += static_cast<size_t> (numBytes);
            else if (numBytes == 0 || errno != EINTR)
                break;
        }

        ::close (descriptor);
    }
};

/** A pipe whose reading end is answered, for the tool's standard input, while writer
    writes the bytes into it; -1 when there is no pipe.
*/
inline int pipeToStandardInput (const juce::MemoryBlock& bytes, std::unique_ptr<BackgroundWriter>& writer)
{
    int ends[2] = {-1, -1};

    if (::pipe2 (ends, O_CLOEXEC) != 0)
        return -1;

    const auto writingEnd = ends[1];
    writer = std::make_unique<BackgroundWriter> ([writingEnd]
                                                 { return writingEnd; },
                                                 bytes);
    return ends[0];
}

/** Low noise, so that the plug-in's output stays well within full scale. */
inline void writeNoise (const juce::File& file, int numChannels, int bitsPerSample, int numFrames)
{
    ASSERT_TRUE (file.deleteFile()); // an output stream would append to what is there
    juce::AudioBuffer<float> buffer (numChannels, numFrames);
    juce::Random random (5);
    testsupport::fillWithNoise (buffer, numChannels, random, 0.2f);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (file.createOutputStream().release(), 44100.0, static_cast<unsigned int> (numChannels), bitsPerSample, {}, 0));
    ASSERT_NE (writer, nullptr);
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (buffer, 0, numFrames));
}

/** Reads a whole audio file with the framework's readers. */
inline bool readWav (const juce::File& file, juce::AudioBuffer<float>& samples)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

    if (reader == nullptr)
        return false;

    samples.setSize (static_cast<int> (reader->numChannels), static_cast<int> (reader->lengthInSamples));
    return reader->read (&samples, 0, samples.getNumSamples(), 0, true, true);
}

/** A folder for inputs, another that receives every output, and a short mono input. */
class RenderToolFixture : public ::testing::Test
{
protected:
    juce::TemporaryFile folder;
    juce::File directory;
    juce::File inputs;       // inputs live apart from the outputs
    juce::File outputFolder; // every output goes here; it must hold nothing after a failure
    juce::File shortInput;   // a tenth of a second of mono noise

    void SetUp() override
    {
        directory = folder.getFile();
        inputs = directory.getChildFile ("in");
        outputFolder = directory.getChildFile ("out");
        ASSERT_TRUE (inputs.createDirectory());
        ASSERT_TRUE (outputFolder.createDirectory());
        shortInput = inputs.getChildFile ("short.wav");
        writeNoise (shortInput, 1, 16, 4410);
    }

    void TearDown() override { directory.deleteRecursively(); }

    juce::File output() const { return outputFolder.getChildFile ("rendered.wav"); }

    juce::StringArray renderArguments (const juce::File& input, const juce::File& outputFile) const
    {
        return {"--plugin", getBundleUnderTest().getFullPathName(), "--input", input.getFullPathName(),
                "--output", outputFile.getFullPathName(), "--tail-seconds", "0"};
    }

    juce::StringArray outputFolderContents() const
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (outputFolder, true, "*", juce::File::findFilesAndDirectories))
            names.add (entry.getFile().getRelativePathFrom (outputFolder));

        return names;
    }
};

} // namespace corva::test
