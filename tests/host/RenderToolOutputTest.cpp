// Where the render tool writes: a regular file is replaced whole or not at all; a
// symbolic link leads to the file it names; a character device or a FIFO is written
// through and stays what it is; anything else is refused.

#include "tests/host/RenderToolFixture.h"
#include "tools/render/OutputFile.h"
#include "tools/render/Renderer.h"
#include "tools/render/WavFileReader.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using corva::test::runTool;

constexpr int shortInputFrames = 4410;

/** Reads everything written into a FIFO, on a thread of its own, as the program at the
    other end of a pipe would.
*/
class FifoReader
{
public:
    explicit FifoReader (const juce::File& fifoToRead)
        : path (fifoToRead.getFullPathName().toStdString())
    {
        thread = std::thread ([this]
                              { readToTheEnd(); });
    }

    ~FifoReader() { finish(); }

    /** Waits until every writer has closed the FIFO and returns what came through. A
        reader still waiting for a writer (the tool never opened the FIFO) is let go by
        opening and closing the writing end here.
    */
    const juce::MemoryBlock& finish()
    {
        if (thread.joinable())
        {
            if (!hasOpened.load())
                if (const auto writer = ::open (path.c_str(), O_WRONLY); writer >= 0)
                    ::close (writer);

            thread.join();
        }

        return received;
    }

private:
    std::string path;
    std::atomic<bool> hasOpened{false};
    juce::MemoryBlock received;
    std::thread thread;

    void readToTheEnd()
    {
        const auto fifo = ::open (path.c_str(), O_RDONLY);
        hasOpened.store (true);

        if (fifo < 0)
            return;

        char buffer[16384];

        for (;;)
        {
            const auto numRead = ::read (fifo, buffer, sizeof (buffer));

            if (numRead > 0)
                received.append (buffer, static_cast<size_t> (numRead));
            else if (numRead == 0 || errno != EINTR)
                break;
        }

        ::close (fifo);
    }
};

/** The type and device number of what is at the path, without following a link. */
struct NodeKind
{
    mode_t type = 0;
    dev_t device = 0;

    static NodeKind of (const juce::File& file)
    {
        struct stat info = {};

        if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return {};

        return {static_cast<mode_t> (info.st_mode & S_IFMT), info.st_rdev};
    }

    bool operator== (const NodeKind& other) const { return type == other.type && device == other.device; }
};

juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());

    names.sort (false);
    return names;
}

/** Reads a WAV file from memory with the framework's reader: its channels and frames. */
bool readWavBytes (const juce::MemoryBlock& bytes, int& numChannels, juce::int64& numFrames)
{
    std::unique_ptr<juce::AudioFormatReader> reader (
        juce::WavAudioFormat().createReaderFor (new juce::MemoryInputStream (bytes, false), true));

    if (reader == nullptr)
        return false;

    numChannels = static_cast<int> (reader->numChannels);
    numFrames = reader->lengthInSamples;
    return true;
}

class RenderToolOutput : public corva::test::RenderToolFixture
{
protected:
    /** Renders the short input with a tail of a second, which makes the output larger
        than a pipe holds.
    */
    corva::test::ToolRun renderTo (const juce::File& outputFile) const
    {
        auto arguments = renderArguments (shortInput, outputFile);
        arguments.set (arguments.indexOf ("--tail-seconds") + 1, "1");
        return runTool (arguments);
    }

    static constexpr juce::int64 renderedFrames = shortInputFrames + 44100;
};

} // namespace

TEST_F (RenderToolOutput, followsASymbolicLinkAndReplacesTheFileItNamesInThatFilesFolder)
{
    const auto elsewhere = directory.getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());

    struct Case
    {
        const char* name;
        juce::StringArray links; // each link names the next, the first is the output; the last names the file
        const char* file;        // relative to elsewhere
        bool fileExists;
    };

    const Case cases[] = {
        {"absolute link to a file", {"link.wav"}, "target.wav", true},
        {"relative link to a file", {"relative.wav"}, "target.wav", true},
        {"link to a link to a file", {"first.wav", "second.wav"}, "target.wav", true},
        {"link to nothing yet", {"dangling.wav"}, "new.wav", false},
    };

    // Each case on its own, so that one failing case does not hide the others.
    const auto check = [&] (const Case& c)
    {
        const auto file = elsewhere.getChildFile (c.file);

        if (c.fileExists)
        {
            ASSERT_TRUE (file.replaceWithText ("old contents"));
        }

        // The first link lies in the output folder, the others beside the file.
        juce::Array<juce::File> links;
        links.add (outputFolder.getChildFile (c.links[0]));

        for (int i = 1; i < c.links.size(); ++i)
            links.add (elsewhere.getChildFile (c.links[i]));

        for (int i = 0; i < links.size(); ++i)
        {
            const auto next = i + 1 < links.size() ? links[i + 1] : file;
            const auto target = juce::String (c.name).startsWith ("relative") ? next.getRelativePathFrom (links[i].getParentDirectory())
                                                                              : next.getFullPathName();
            ASSERT_EQ (::symlink (target.toRawUTF8(), links[i].getFullPathName().toRawUTF8()), 0);
        }

        juce::StringArray linkTargets;

        for (const auto& link : links)
            linkTargets.add (link.getNativeLinkedTarget());

        const auto elsewhereBefore = namesIn (elsewhere);
        const auto run = renderTo (links[0]);
        ASSERT_EQ (run.exitCode, corva::render::exitOk) << run.err;

        // Every link is still the same link; the file it leads to holds the render,
        // and nothing else was left in either folder.
        for (int i = 0; i < links.size(); ++i)
        {
            EXPECT_TRUE (links[i].isSymbolicLink()) << links[i].getFullPathName();
            EXPECT_EQ (links[i].getNativeLinkedTarget(), linkTargets[i]);
        }

        juce::AudioBuffer<float> rendered;
        ASSERT_TRUE (corva::test::readWav (file, rendered));
        EXPECT_EQ (rendered.getNumChannels(), 2);
        EXPECT_EQ (rendered.getNumSamples(), renderedFrames);

        auto expectedElsewhere = elsewhereBefore;
        expectedElsewhere.addIfNotAlreadyThere (c.file);
        expectedElsewhere.sort (false);
        EXPECT_EQ (namesIn (elsewhere), expectedElsewhere);
        EXPECT_EQ (namesIn (outputFolder), juce::StringArray (c.links[0]));

        for (const auto& link : links)
            ASSERT_TRUE (link.deleteFile());

        ASSERT_TRUE (file.deleteFile());
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        check (c);
    }
}

TEST_F (RenderToolOutput, writesThroughACharacterDeviceOrAFifoAndLeavesItWhatItWas)
{
    const auto fifo = outputFolder.getChildFile ("pipe.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    struct Case
    {
        juce::File output;
        int expectedExitCode;
        const char* expectedProblem;
    };

    const Case cases[] = {
        {juce::File ("/dev/null"), corva::render::exitOk, nullptr},
        {fifo, corva::render::exitOk, nullptr},
        {juce::File ("/dev/full"), corva::render::exitFailed, "No space left on device"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.output.getFullPathName());
        const auto kindBefore = NodeKind::of (c.output);

        if (kindBefore.type != S_IFCHR && kindBefore.type != S_IFIFO)
        {
            ADD_FAILURE() << "not a character device or FIFO to begin with";
            continue;
        }

        std::unique_ptr<FifoReader> reader;

        if (kindBefore.type == S_IFIFO)
            reader = std::make_unique<FifoReader> (c.output);

        const auto run = renderTo (c.output);
        const auto received = reader != nullptr ? reader->finish() : juce::MemoryBlock();

        EXPECT_TRUE (NodeKind::of (c.output) == kindBefore) << "the output was replaced";
        EXPECT_EQ (run.exitCode, c.expectedExitCode) << run.err;

        if (c.expectedProblem == nullptr)
        {
            EXPECT_TRUE (run.err.contains ("Wrote " + c.output.getFullPathName() + ": 1.10 s")) << run.err;
        }
        else
        {
            EXPECT_TRUE (run.err.contains ("corva_render: ")) << run.err;
            EXPECT_TRUE (run.err.contains (c.output.getFullPathName() + ": " + c.expectedProblem)) << run.err;
            EXPECT_FALSE (run.err.contains ("Wrote")) << run.err;
        }

        if (reader != nullptr)
        {
            // The reader at the other end got the whole file.
            int numChannels = 0;
            juce::int64 numFrames = 0;
            ASSERT_TRUE (readWavBytes (received, numChannels, numFrames)) << received.getSize() << " bytes";
            EXPECT_EQ (numChannels, 2);
            EXPECT_EQ (numFrames, renderedFrames);
        }

        EXPECT_EQ (namesIn (outputFolder), juce::StringArray ("pipe.wav"));
    }
}

TEST_F (RenderToolOutput, refusesAnOutputThatIsNeitherAFileNorAStreamAndLeavesItAsItWas)
{
    // A socket, a block device (where this process may make one) and a link to a folder.
    const auto socketFile = outputFolder.getChildFile ("socket.wav");
    const corva::test::BoundSocketFile socketNode (socketFile);
    ASSERT_TRUE (socketNode.isBound());

    const auto blockDevice = outputFolder.getChildFile ("block.wav");
    const auto hasBlockDevice = corva::test::makeBlockDeviceNode (blockDevice);

    const auto linkToFolder = outputFolder.getChildFile ("folder.wav");
    ASSERT_TRUE (inputs.createSymbolicLink (linkToFolder, true));

    struct Case
    {
        juce::File output;
        const char* expectedProblem;
    };

    const Case cases[] = {
        {socketFile, "--output is a socket, not a file"},
        {blockDevice, "--output is a block device, not a file"},
        {linkToFolder, "--output is a folder, not a file"},
    };

    const auto contentsBefore = namesIn (outputFolder);
    const auto inputsBefore = namesIn (inputs);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.output.getFullPathName());

        if (c.output == blockDevice && !hasBlockDevice)
            continue; // making device nodes needs a privilege this process lacks

        const auto kindBefore = NodeKind::of (c.output);
        const auto run = renderTo (c.output);

        EXPECT_EQ (run.exitCode, corva::render::exitBadArguments);
        EXPECT_TRUE (run.err.contains (juce::String (c.expectedProblem) + ": " + c.output.getFullPathName())) << run.err;
        EXPECT_TRUE (NodeKind::of (c.output) == kindBefore);
        EXPECT_EQ (namesIn (outputFolder), contentsBefore);
        EXPECT_EQ (namesIn (inputs), inputsBefore);
    }
}

namespace
{
/** Makes the system's own calls, except that it can fail from one write on, as a full
    disk does, or fail the flush to the disk or the close, as a failing disk or a
    network file system may; or take only part of each write's bytes, as a write that a
    signal interrupts does.
*/
class FailingWrites : public corva::render::FileWriteCalls
{
public:
    int failingWrite = 0;         // counting from 1; this one and all later ones fail (0: none)
    bool writesHalfFirst = false; // the failing write first takes half of its bytes
    bool writesOnlyPart = false;  // every write takes at most half of its bytes
    int fsyncError = 0;           // errno of a failing fsync (0: it succeeds)
    int closeError = 0;           // errno of a failing close, which still closes
    int numWrites = 0;

    ssize_t write (int fileDescriptor, const void* data, size_t numBytes) override
    {
        ++numWrites;

        if (writesOnlyPart || (numWrites == failingWrite && writesHalfFirst && numBytes > 1))
            return FileWriteCalls::write (fileDescriptor, data, juce::jmax (static_cast<size_t> (1), numBytes / 2));

        if (failingWrite == 0 || numWrites < failingWrite)
            return FileWriteCalls::write (fileDescriptor, data, numBytes);

        errno = ENOSPC;
        return -1;
    }

    int fsync (int fileDescriptor) override
    {
        if (fsyncError == 0)
            return FileWriteCalls::fsync (fileDescriptor);

        errno = fsyncError;
        return -1;
    }

    int close (int fileDescriptor) override
    {
        const auto result = FileWriteCalls::close (fileDescriptor);

        if (closeError == 0)
            return result;

        errno = closeError;
        return -1;
    }
};
} // namespace

TEST_F (RenderToolOutput, aFailedWriteFlushOrCloseIsAnErrorNamingTheFileAndLeavesNothingBehind)
{
    // How many writes a whole render takes; the last ones complete the header.
    FailingWrites counting;
    const auto counted = runTool (renderArguments (shortInput, output()), &counting);
    ASSERT_EQ (counted.exitCode, corva::render::exitOk) << counted.err;
    ASSERT_TRUE (output().deleteFile());
    const auto numWrites = counting.numWrites;
    ASSERT_GT (numWrites, 3);

    struct Case
    {
        const char* name;
        int failingWrite;
        bool writesHalfFirst;
        int fsyncError;
        int closeError;
        bool isOverAFile; // an older file is at the output's path
        bool isDemo;      // --make-demo instead of a render
    };

    const Case cases[] = {
        {"the first write", 1, false, 0, 0, false, false},
        {"a write amid the audio", numWrites / 2, false, 0, 0, false, false},
        {"half a write, then no space", numWrites / 2, true, 0, 0, false, false},
        {"the last write, completing the header", numWrites, false, 0, 0, false, false},
        {"the flush to the disk", 0, false, EIO, 0, false, false},
        {"the close", 0, false, 0, EIO, false, false},
        {"the last write, over an older file", numWrites, false, 0, 0, true, false},
        {"the close, over an older file", 0, false, 0, EIO, true, false},
        {"the close of a demo input", 0, false, 0, EIO, false, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FailingWrites calls;
        calls.failingWrite = c.failingWrite;
        calls.writesHalfFirst = c.writesHalfFirst;
        calls.fsyncError = c.fsyncError;
        calls.closeError = c.closeError;

        if (c.isOverAFile)
        {
            ASSERT_TRUE (output().replaceWithText ("an older file"));
        }

        const auto run = runTool (c.isDemo ? juce::StringArray{"--make-demo", output().getFullPathName()}
                                           : renderArguments (shortInput, output()),
                                  &calls);
        const auto cause = std::generic_category().message (c.failingWrite != 0 ? ENOSPC : EIO);

        EXPECT_EQ (run.exitCode, corva::render::exitFailed);
        EXPECT_TRUE (run.err.contains ("corva_render: cannot write " + output().getFullPathName() + ": " + cause + "\n")) << run.err;
        EXPECT_FALSE (run.err.contains ("Wrote")) << run.err;

        if (c.isOverAFile)
        {
            EXPECT_EQ (outputFolderContents(), juce::StringArray (output().getFileName()));
            EXPECT_EQ (output().loadFileAsString(), "an older file");
            ASSERT_TRUE (output().deleteFile());
        }
        else
        {
            EXPECT_TRUE (outputFolderContents().isEmpty()) << outputFolderContents().joinIntoString (", ");
        }
    }
}

TEST_F (RenderToolOutput, writesEveryByteWhenTheSystemTakesOnlyPartOfEachWrite)
{
    // The dry signal alone renders the same every time.
    const auto dryRender = [this] (const juce::File& outputFile)
    {
        auto arguments = renderArguments (shortInput, outputFile);
        arguments.addArray ({"--param", "mix=0"});
        return arguments;
    };

    const auto whole = outputFolder.getChildFile ("whole.wav");
    FailingWrites counting;
    ASSERT_EQ (runTool (dryRender (whole), &counting).exitCode, corva::render::exitOk);

    FailingWrites calls;
    calls.writesOnlyPart = true;
    const auto run = runTool (dryRender (output()), &calls);

    ASSERT_EQ (run.exitCode, corva::render::exitOk) << run.err;
    EXPECT_GT (calls.numWrites, 2 * counting.numWrites); // the rest of a write is written again
    EXPECT_TRUE (output().hasIdenticalContentTo (whole));
}

TEST_F (RenderToolOutput, standardOutputInAPipeCarriesTheWholeFileAndNothingElse)
{
    const juce::File standardOutput ("/dev/stdout");

    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        int expectedChannels;
        juce::int64 expectedFrames;
        const char* expectedMessage; // on the standard error
    };

    auto render = renderArguments (shortInput, standardOutput);
    render.set (render.indexOf ("--tail-seconds") + 1, "1");

    // "-" is standard output, as /dev/stdout is.
    auto renderToDash = render;
    renderToDash.set (renderToDash.indexOf ("--output") + 1, "-");

    const Case cases[] = {
        {"a render", render, 2, renderedFrames, "Wrote /dev/stdout: 1.10 s"},
        {"a demo input", {"--make-demo", standardOutput.getFullPathName()}, 1, 6 * 44100, "Wrote demo input /dev/stdout"},
        {"a render to -", renderToDash, 2, renderedFrames, "Wrote /dev/stdout: 1.10 s"},
        {"a demo input to -", {"--make-demo", "-"}, 1, 6 * 44100, "Wrote demo input /dev/stdout"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // In the output's folder, where no file named "-" may appear.
        const auto run = corva::test::runToolProcess (c.arguments, -1, {}, outputFolder);
        ASSERT_EQ (run.exitCode, corva::render::exitOk) << run.err;
        EXPECT_TRUE (run.err.contains (c.expectedMessage)) << run.err;
        EXPECT_TRUE (outputFolderContents().isEmpty()) << outputFolderContents().joinIntoString (", ");

        // Exactly as many bytes as the RIFF header counts, and a WAV file throughout.
        ASSERT_GT (run.out.getSize(), 8u);
        const auto riffSize = juce::ByteOrder::littleEndianInt (static_cast<const char*> (run.out.getData()) + 4);
        EXPECT_EQ (run.out.getSize(), static_cast<size_t> (riffSize) + 8);

        int numChannels = 0;
        juce::int64 numFrames = 0;
        ASSERT_TRUE (readWavBytes (run.out, numChannels, numFrames));
        EXPECT_EQ (numChannels, c.expectedChannels);
        EXPECT_EQ (numFrames, c.expectedFrames);
    }
}

namespace
{
/** Takes a file as a WAV writer writes it, seeking back to complete the header, but
    keeps only its first bytes and counts the rest: a file of gigabytes in a few bytes.
*/
class HeaderKeepingStream : public juce::OutputStream
{
public:
    static constexpr size_t numKeptBytes = 256;

    void flush() override {}
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        position = newPosition;
        return true;
    }

    bool write (const void* data, size_t numBytes) override
    {
        if (position < static_cast<juce::int64> (numKeptBytes))
        {
            const auto at = static_cast<size_t> (position);
            std::memcpy (kept + at, data, juce::jmin (numBytes, numKeptBytes - at));
        }

        position += static_cast<juce::int64> (numBytes);
        size = juce::jmax (size, position);
        return true;
    }

    /** The file's length: where the farthest write ended. */
    juce::int64 getSize() const noexcept { return size; }
    juce::MemoryBlock getHeader() const { return {kept, numKeptBytes}; }

private:
    juce::uint8 kept[numKeptBytes] = {};
    juce::int64 position = 0;
    juce::int64 size = 0;
};

juce::uint32 read32 (const juce::MemoryBlock& bytes, size_t at) { return juce::ByteOrder::littleEndianInt (static_cast<const char*> (bytes.getData()) + at); }
juce::uint64 read64 (const juce::MemoryBlock& bytes, size_t at) { return juce::ByteOrder::littleEndianInt64 (static_cast<const char*> (bytes.getData()) + at); }
juce::String idAt (const juce::MemoryBlock& bytes, size_t at) { return juce::String (static_cast<const char*> (bytes.getData()) + at, 4); }
} // namespace

TEST_F (RenderToolOutput, makesTheMissingFoldersOfAnOutputAndNamesWhyWhereOneCannotBeMade)
{
    const auto fileInTheWay = outputFolder.getChildFile ("file.wav");
    ASSERT_TRUE (fileInTheWay.replaceWithText ("kept"));

    const auto madeOutput = outputFolder.getChildFile ("a/b/new.wav");
    auto run = renderTo (madeOutput);
    ASSERT_EQ (run.exitCode, corva::render::exitOk) << run.err;
    EXPECT_TRUE (madeOutput.existsAsFile());
    ASSERT_TRUE (outputFolder.getChildFile ("a").deleteRecursively());

    const auto blockedOutput = fileInTheWay.getChildFile ("sub/new.wav");
    run = renderTo (blockedOutput);
    EXPECT_EQ (run.exitCode, corva::render::exitFailed);
    EXPECT_TRUE (run.err.contains ("corva_render: cannot create the folder of " + blockedOutput.getFullPathName() + ": Not a directory\n")) << run.err;
    EXPECT_EQ (outputFolderContents(), juce::StringArray ({"file.wav"}));
    EXPECT_EQ (fileInTheWay.loadFileAsString(), "kept");
}

TEST_F (RenderToolOutput, namesAReadOnlyFileSystemAsWhyTheFolderOfAnOutputCannotBeMade)
{
    // A small file system mounted read-only, which not even a privileged process may
    // write into.
    const auto readOnly = directory.getChildFile ("read-only");
    ASSERT_TRUE (readOnly.createDirectory());
    const auto mountPoint = readOnly.getFullPathName().toStdString();

    if (::mount ("corva-test", mountPoint.c_str(), "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a file system here: " << std::generic_category().message (errno);

    // Unmounted when the test ends, however it ends, before its folder is removed.
    struct Unmount
    {
        std::string point;
        ~Unmount() { ::umount2 (point.c_str(), MNT_DETACH); }
    } const unmount{mountPoint};

    const auto blockedOutput = readOnly.getChildFile ("sub/new.wav");
    const auto run = renderTo (blockedOutput);
    EXPECT_EQ (run.exitCode, corva::render::exitFailed);
    EXPECT_TRUE (run.err.contains ("corva_render: cannot create the folder of " + blockedOutput.getFullPathName() + ": Read-only file system\n")) << run.err;
    EXPECT_FALSE (readOnly.getChildFile ("sub").exists());
}

TEST_F (RenderToolOutput, anOutputNear4GiBGetsAHeaderWhoseSizesHoldItsLengthAndTheToolReadsItBack)
{
    // The tool's own writer (stereo 24 bit, 6 bytes a frame, a header of 104 bytes),
    // driven past the lengths where the file, then the RIFF size (the file less 8
    // bytes) and then the data outgrow 32 bits. Silence is written, and the header is
    // taken at each length as a flush completes it.
    constexpr double sampleRate = 96000.0;
    constexpr int numChannels = 2;
    constexpr juce::int64 bytesPerFrame = 6;

    struct Case
    {
        juce::int64 numFrames;
        const char* expectedForm;
    };

    const Case cases[] = {
        {715827865, "RIFF"}, // the longest plain file: 2^32 - 2 bytes
        {715827866, "RF64"}, // the file no longer fits in 32 bits, its RIFF size does
        {715827867, "RF64"}, // the RIFF size no longer fits, the data does
        {715827882, "RF64"}, // the last length whose data fits (2 h 04 min 16.5 s at 96 kHz)
        {715827883, "RF64"}, // the data no longer fits either
    };

    auto* stream = new HeaderKeepingStream();
    auto writer = corva::render::createWavWriter (*stream, sampleRate, numChannels);
    ASSERT_NE (writer, nullptr);

    constexpr int blockFrames = 1 << 16;
    std::vector<int> silence (blockFrames, 0);
    const int* channels[] = {silence.data(), silence.data(), nullptr};
    juce::int64 numWritten = 0;
    const auto input = inputs.getChildFile ("edge.wav");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.numFrames) + " frames");

        while (numWritten < c.numFrames)
        {
            const auto numFrames = static_cast<int> (juce::jmin (static_cast<juce::int64> (blockFrames), c.numFrames - numWritten));
            ASSERT_TRUE (writer->write (channels, numFrames));
            numWritten += numFrames;
        }

        ASSERT_TRUE (writer->flush());

        const auto header = stream->getHeader();
        const auto fileSize = stream->getSize();
        const auto dataBytes = c.numFrames * bytesPerFrame;
        const auto form = idAt (header, 0);
        EXPECT_EQ (form.toStdString(), c.expectedForm);
        EXPECT_EQ (idAt (header, 8).toStdString(), "WAVE");

        if (form == "RIFF")
        {
            EXPECT_EQ (read32 (header, 4), static_cast<juce::uint64> (fileSize - 8));
        }
        else
        {
            // The sizes are in the ds64 chunk that leads the file; the 32-bit fields say so.
            EXPECT_EQ (read32 (header, 4), 0xffffffffu);
            EXPECT_EQ (idAt (header, 12).toStdString(), "ds64");
            EXPECT_EQ (read64 (header, 20), static_cast<juce::uint64> (fileSize - 8));
            EXPECT_EQ (read64 (header, 28), static_cast<juce::uint64> (dataBytes));
            EXPECT_EQ (read64 (header, 36), static_cast<juce::uint64> (c.numFrames)); // frames, as readers check
            EXPECT_EQ (read32 (header, 44), 0u);                                      // no table
        }

        // The tool reads such a file back as it is: the header, then (sparse) silence.
        ASSERT_TRUE (input.replaceWithData (header.getData(), header.getSize()));
        ASSERT_EQ (::truncate (input.getFullPathName().toRawUTF8(), fileSize), 0);
        juce::String error;
        const auto reader = corva::render::WavFileReader::open (input, error);
        EXPECT_NE (reader, nullptr) << error;

        if (reader != nullptr)
        {
            EXPECT_EQ (reader->getNumChannels(), numChannels);
            EXPECT_EQ (reader->getSampleRate(), sampleRate);
            EXPECT_EQ (reader->getLengthInFrames(), c.numFrames);
        }
    }

    writer.reset();
    ASSERT_TRUE (input.deleteFile());
}

namespace
{
/** A group that this process may give its files other than its own: any group where
    it is privileged, else one of its supplementary groups; std::nullopt where it has
    none.
*/
std::optional<gid_t> anotherGroup()
{
    if (::geteuid() == 0)
        return gid_t (4242);

    gid_t groups[64] = {};
    const auto numGroups = ::getgroups (64, groups);

    for (int i = 0; i < numGroups; ++i)
        if (groups[i] != ::getegid())
            return groups[i];

    return std::nullopt;
}

struct stat statOf (const juce::File& file)
{
    struct stat info = {};
    EXPECT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0) << file.getFullPathName();
    return info;
}
} // namespace

TEST_F (RenderToolOutput, aReplacedFileKeepsItsPermissionsAndGroupAndHardLinksKeepTheOldContent)
{
    const auto group = anotherGroup();
    const auto isPrivileged = ::geteuid() == 0;
    const auto hardLink = directory.getChildFile ("hard link.wav");

    struct Case
    {
        const char* name;
        mode_t modeBefore;
        bool isInAnotherGroup;
        mode_t expectedMode;
    };

    const Case cases[] = {
        {"private", 0600, false, 0600},
        {"readable by its group, another one", 0640, true, 0640},
        {"read-only for everybody", 0444, false, 0444},
        {"executable with set-id bits, which are not passed on", 06755, false, 0755},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        if (c.isInAnotherGroup && !group.has_value())
            continue; // this process belongs to no other group

        ASSERT_TRUE (output().replaceWithText ("old contents"));
        ASSERT_EQ (::link (output().getFullPathName().toRawUTF8(), hardLink.getFullPathName().toRawUTF8()), 0);

        // A privileged process keeps the owner as well.
        const auto ownerBefore = isPrivileged ? uid_t (4343) : ::geteuid();
        const auto groupBefore = c.isInAnotherGroup ? *group : ::getegid();
        ASSERT_EQ (::chown (output().getFullPathName().toRawUTF8(), ownerBefore, groupBefore), 0);
        ASSERT_EQ (::chmod (output().getFullPathName().toRawUTF8(), c.modeBefore), 0);

        const auto run = renderTo (output());
        ASSERT_EQ (run.exitCode, corva::render::exitOk) << run.err;

        const auto after = statOf (output());
        EXPECT_EQ (after.st_mode & 07777, c.expectedMode);
        EXPECT_EQ (after.st_gid, groupBefore);
        EXPECT_EQ (after.st_uid, ownerBefore);

        // A new file took the name; the link still leads to the old one.
        EXPECT_EQ (after.st_nlink, 1u);
        EXPECT_EQ (hardLink.loadFileAsString(), "old contents");
        juce::AudioBuffer<float> rendered;
        EXPECT_TRUE (corva::test::readWav (output(), rendered));

        ASSERT_TRUE (hardLink.deleteFile());
        ASSERT_TRUE (output().deleteFile());
    }

    // Where there is nothing to replace, a new file gets the mode it always got.
    const auto mask = ::umask (022);
    ::umask (mask);
    ASSERT_EQ (renderTo (output()).exitCode, corva::render::exitOk);
    EXPECT_EQ (statOf (output()).st_mode & 07777, 0644 & ~mask);
}

TEST_F (RenderToolOutput, aFileOfAGroupTheToolMayNotGiveGetsNoGroupPermissionsBeyondEverybodys)
{
    // Run as a user in none of the old file's groups, through setpriv, where this
    // process may change users.
    const juce::File setpriv ("/usr/bin/setpriv");

    if (::geteuid() != 0 || !setpriv.existsAsFile())
        GTEST_SKIP() << "needs the privilege to run the tool as another user, and setpriv";

    struct Case
    {
        mode_t modeBefore;
        mode_t expectedMode;
    };

    const Case cases[] = {
        {0640, 0600}, // the group's reading is for another group: dropped
        {0664, 0644}, // everybody may read, so the group may; the group's writing is dropped
        {0604, 0604},
    };

    constexpr uid_t nobody = 65534;
    ASSERT_EQ (::chmod (outputFolder.getFullPathName().toRawUTF8(), 0777), 0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString (static_cast<int> (c.modeBefore)));
        ASSERT_TRUE (output().replaceWithText ("old contents"));
        ASSERT_EQ (::chown (output().getFullPathName().toRawUTF8(), 0, 4242), 0);
        ASSERT_EQ (::chmod (output().getFullPathName().toRawUTF8(), c.modeBefore), 0);

        juce::StringArray command{setpriv.getFullPathName(), "--reuid", juce::String (nobody), "--regid", juce::String (nobody), "--clear-groups", "--", CORVA_RENDER_TOOL};
        command.addArray (renderArguments (shortInput, output()));
        juce::ChildProcess tool;
        ASSERT_TRUE (tool.start (command));
        const auto text = tool.readAllProcessOutput();
        ASSERT_EQ (tool.getExitCode(), static_cast<juce::uint32> (corva::render::exitOk)) << text;

        const auto after = statOf (output());
        EXPECT_EQ (after.st_mode & 07777, c.expectedMode);
        EXPECT_EQ (after.st_uid, nobody);
        EXPECT_EQ (after.st_gid, gid_t (nobody));
        ASSERT_TRUE (output().deleteFile());
    }
}
