#pragma once

#include "tools/render/InterruptCleanup.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace corva::render
{

/** The system calls through which an OutputFile writes its bytes and completes its
    file: these make the system's own calls; tests hand in ones that fail as a full or
    failing disk does. Each returns what the POSIX call returns and sets errno alike.
*/
class FileWriteCalls
{
public:
    virtual ~FileWriteCalls() = default;

    virtual ssize_t write (int fileDescriptor, const void* data, size_t numBytes);
    virtual int fsync (int fileDescriptor);
    virtual int close (int fileDescriptor);
};

/**
    Writes a file so that a failure never passes unnoticed and never leaves part of a
    file behind. What is at the path decides how:

    - nothing, or a regular file: a temporary file beside it is written, flushed to the
      disk, closed and renamed over the path; each step is checked. The new file takes
      over the permissions of a file it replaces (read, write and execute; not the
      set-id bits), its group where this process may give it that group (and its owner
      where this process is privileged), else its group gets no more than everybody
      else. It is a new file: hard links to the old one keep the old content;
    - a symbolic link: followed, link after link, to the file it names, which is then
      written as above in its own folder; the links stay as they are;
    - a character device or a FIFO (/dev/null, a named pipe): the file is assembled,
      unnamed, in the temporary folder ($TMPDIR or /tmp) and written through to it once
      complete, so that it receives nothing from a failed render; it stays what it is;
    - anything else (a folder, a block device, a socket) is refused.

    Until finish() succeeds nothing reaches the path. A temporary file is removed when
    this object goes, or through InterruptCleanup when the process is interrupted.
    Message thread; blocks on file I/O.
*/
class OutputFile
{
public:
    /** Opens the file for writing; getStatus() says whether that worked. writeCalls,
        when given, must outlive this object.
    */
    explicit OutputFile (const juce::File& target, FileWriteCalls* writeCalls = nullptr);

    /** Removes what finish() has not put in place. */
    ~OutputFile();

    /** The first failure so far, with a message that names the file and the cause. */
    juce::Result getStatus() const { return status; }

    /** A stream that writes into this file. It can seek, as a WAV writer does to
        complete its header, and must not outlive this object.
    */
    std::unique_ptr<juce::OutputStream> createStream();

    /** Completes the file and puts it in place. Fails, leaving the path as it was, when
        any write, the flush to the disk, the close or the move failed.
    */
    juce::Result finish();

    /** What at this path may not be written ("a folder", "a block device", "a socket"),
        following links; an empty string for nothing yet, a regular file, a character
        device, a FIFO, or a link to one of these.
    */
    static juce::String describeUnwritable (const juce::File& target);

private:
    class Stream;

    juce::File target;
    FileWriteCalls systemCalls;
    FileWriteCalls* calls;
    bool isWrittenThrough = false; // a device or FIFO: assembled aside, then copied to it
    std::string destination;       // the regular file that the temporary file replaces
    std::string temporary;         // the temporary file's name while it has one
    int descriptor = -1;           // the temporary file
    juce::int64 position = 0;
    juce::Result status = juce::Result::ok();
    std::optional<InterruptCleanup> cleanup;

    void openBeside();
    void openAside();

    /** Creates a new file under a free temporary name in the folder, named after
        fileName, watched by the interrupt cleanup; fails naming `failure` and the cause. */
    bool createTemporary (const std::string& folder, const std::string& fileName, int accessFlags, mode_t mode, const juce::String& failure);
    bool write (const void* data, size_t numBytes);
    bool seek (juce::int64 newPosition);
    bool writeAll (int fileDescriptor, const void* data, size_t numBytes);
    juce::Result putInPlace();
    void takeOwnershipAndPermissions (const struct stat& replaced);
    juce::Result writeThrough();
    void discard();
    juce::Result failWithCause (const juce::String& what, int errorNumber);

    JUCE_DECLARE_NON_COPYABLE (OutputFile)
};

} // namespace corva::render
