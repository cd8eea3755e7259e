#include "tools/render/OutputFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corva::render
{

namespace
{
constexpr int maxLinksFollowed = 40; // as the kernel's own limit, beyond which it reports a loop
constexpr int maxNameAttempts = 16;
constexpr size_t copyBlockBytes = 65536;

juce::String describeCause (int errorNumber) { return std::generic_category().message (errorNumber); }

juce::String describeKind (mode_t mode)
{
    if (S_ISREG (mode))
        return "a file";
    if (S_ISDIR (mode))
        return "a folder";
    if (S_ISLNK (mode))
        return "a symbolic link";
    if (S_ISCHR (mode))
        return "a character device";
    if (S_ISFIFO (mode))
        return "a FIFO";
    if (S_ISBLK (mode))
        return "a block device";
    if (S_ISSOCK (mode))
        return "a socket";

    return "neither a file nor a device";
}

bool isWrittenThroughKind (mode_t mode) { return S_ISCHR (mode) || S_ISFIFO (mode); }

// The permissions that a file replacing one of this mode takes: read, write and
// execute for owner, group and others. The set-id and sticky bits are not passed on.
mode_t permissionsOf (mode_t mode) { return mode & (S_IRWXU | S_IRWXG | S_IRWXO); }

// The same for a file that is not in the replaced file's group: its group may do no
// more than everybody may, so that the permissions reach nobody the old file kept out.
mode_t permissionsOutsideItsGroup (mode_t mode)
{
    const auto others = mode & S_IRWXO;
    return (mode & S_IRWXU) | (mode & S_IRWXG & (others << 3)) | others;
}

std::string folderOf (const std::string& path)
{
    const auto slash = path.find_last_of ('/');
    return slash == 0 ? "/" : path.substr (0, slash);
}

std::string nameOf (const std::string& path) { return path.substr (path.find_last_of ('/') + 1); }

/** Makes the folder, and those above it that are missing. Returns 0, or the errno that
    says why a folder could not be made (a read-only file system, no permission, a file
    in the way).
*/
int makeFolders (const std::string& folder)
{
    struct stat info = {};

    if (::stat (folder.c_str(), &info) == 0)
        return S_ISDIR (info.st_mode) ? 0 : ENOTDIR;

    if (errno != ENOENT)
        return errno;

    if (const auto parent = folderOf (folder); parent != folder)
        if (const auto cause = makeFolders (parent); cause != 0)
            return cause;

    if (::mkdir (folder.c_str(), 0777) == 0)
        return 0;

    // Another program may have made it meanwhile.
    const auto cause = errno;
    return cause == EEXIST && ::stat (folder.c_str(), &info) == 0 && S_ISDIR (info.st_mode) ? 0 : cause;
}

/** A name beside the file that no file is likely to have: "name_temp1a2b3c4d.ext". */
std::string temporaryNameFor (const std::string& folder, const std::string& fileName)
{
    const auto dot = fileName.find_last_of ('.');
    const auto hasExtension = dot != std::string::npos && dot > 0;
    const auto stem = hasExtension ? fileName.substr (0, dot) : fileName;
    const auto extension = hasExtension ? fileName.substr (dot) : std::string();
    const auto tag = juce::String::toHexString (juce::Random::getSystemRandom().nextInt()).paddedLeft ('0', 8).toStdString();
    return folder + (folder == "/" ? "" : "/") + stem + "_temp" + tag + extension;
}
} // namespace

//==============================================================================
ssize_t FileWriteCalls::write (int fileDescriptor, const void* data, size_t numBytes) { return ::write (fileDescriptor, data, numBytes); }
int FileWriteCalls::fsync (int fileDescriptor) { return ::fsync (fileDescriptor); }
int FileWriteCalls::close (int fileDescriptor) { return ::close (fileDescriptor); }

//==============================================================================
class OutputFile::Stream : public juce::OutputStream
{
public:
    explicit Stream (OutputFile& fileToWrite)
        : file (fileToWrite)
    {
    }

    void flush() override {} // nothing is buffered here
    bool setPosition (juce::int64 newPosition) override { return file.seek (newPosition); }
    juce::int64 getPosition() override { return file.position; }
    bool write (const void* data, size_t numBytes) override { return file.write (data, numBytes); }

private:
    OutputFile& file;
};

//==============================================================================
OutputFile::OutputFile (const juce::File& targetFile, FileWriteCalls* writeCalls)
    : target (targetFile)
    , calls (writeCalls != nullptr ? writeCalls : &systemCalls)
{
    if (const auto problem = describeUnwritable (target); problem.isNotEmpty())
    {
        status = juce::Result::fail ("the output is " + problem + ", not a file: " + target.getFullPathName());
        return;
    }

    struct stat info = {};

    if (::stat (target.getFullPathName().toRawUTF8(), &info) == 0 && isWrittenThroughKind (info.st_mode))
        openAside();
    else
        openBeside();
}

OutputFile::~OutputFile() { discard(); }

std::unique_ptr<juce::OutputStream> OutputFile::createStream() { return std::make_unique<Stream> (*this); }

juce::String OutputFile::describeUnwritable (const juce::File& target)
{
    struct stat info = {};

    // What cannot be looked at (nothing there yet, a link to nothing, no permission)
    // shows its problem, if any, when it is written.
    if (::stat (target.getFullPathName().toRawUTF8(), &info) != 0)
        return {};

    if (S_ISREG (info.st_mode) || isWrittenThroughKind (info.st_mode))
        return {};

    return describeKind (info.st_mode);
}

void OutputFile::openBeside()
{
    const auto path = target.getFullPathName().toStdString();
    auto linked = path;

    // Follows links to the file that they name, which need not exist yet. A relative
    // link is read from its own folder, as the system reads it.
    for (int numFollowed = 0;; ++numFollowed)
    {
        struct stat info = {};

        if (::lstat (linked.c_str(), &info) != 0 || !S_ISLNK (info.st_mode))
            break;

        if (numFollowed == maxLinksFollowed)
        {
            status = failWithCause ("cannot follow the links of " + target.getFullPathName(), ELOOP);
            return;
        }

        std::vector<char> text (PATH_MAX + 1);
        const auto length = ::readlink (linked.c_str(), text.data(), text.size());

        if (length < 0 || static_cast<size_t> (length) >= text.size())
        {
            const auto cause = length < 0 ? errno : ENAMETOOLONG;
            status = failWithCause ("cannot follow the links of " + target.getFullPathName(), cause);
            return;
        }

        const std::string next (text.data(), static_cast<size_t> (length));
        linked = next[0] == '/' ? next : folderOf (linked) + "/" + next;
    }

    // A new file's missing folders are made, as for any output; a link names a place
    // that must exist.
    if (linked == path)
    {
        if (const auto cause = makeFolders (folderOf (path)); cause != 0)
        {
            status = failWithCause ("cannot create the folder of " + target.getFullPathName(), cause);
            return;
        }
    }

    // The temporary file goes into the real folder of the file it replaces, where a
    // rename can move it (a rename never crosses file systems).
    std::unique_ptr<char, decltype (&std::free)> folder (::realpath (folderOf (linked).c_str(), nullptr), &std::free);

    if (folder == nullptr)
    {
        const auto cause = errno;
        status = failWithCause ("cannot write " + target.getFullPathName(), cause);
        return;
    }

    destination = std::string (folder.get()) + (std::string (folder.get()) == "/" ? "" : "/") + nameOf (linked);

    // A new file gets the mode that files written by the framework's streams had
    // before. One that replaces a file is written with no wider permissions than that
    // file's, and takes them over with its group when it is put in place.
    struct stat replaced = {};
    const auto mode = ::lstat (destination.c_str(), &replaced) == 0 && S_ISREG (replaced.st_mode) ? permissionsOutsideItsGroup (replaced.st_mode)
                                                                                                  : mode_t (0644);
    createTemporary (folder.get(), nameOf (linked), O_WRONLY, mode, "cannot write " + target.getFullPathName());
}

void OutputFile::openAside()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName().toStdString();

    if (!createTemporary (folder, "corva_render.wav", O_RDWR, 0600, "cannot assemble the output for " + target.getFullPathName() + " in " + juce::String (folder)))
        return;

    // Unnamed from here on, nothing is left behind whatever ends the process.
    ::unlink (temporary.c_str());
    temporary.clear();
    cleanup.reset();
    isWrittenThrough = true;
}

bool OutputFile::createTemporary (const std::string& folder, const std::string& fileName, int accessFlags, mode_t mode, const juce::String& failure)
{
    int cause = EEXIST;

    for (int attempt = 0; attempt < maxNameAttempts; ++attempt)
    {
        const auto name = temporaryNameFor (folder, fileName);

        // Watched before it exists, so that an interrupt at any point removes it.
        cleanup.reset();
        cleanup.emplace (juce::File (juce::String::fromUTF8 (name.c_str())));
        // O_EXCL: never an existing file, nor a link planted under the name.
        descriptor = ::open (name.c_str(), accessFlags | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        cause = errno;

        if (descriptor >= 0)
        {
            temporary = name;
            return true;
        }

        cleanup.reset(); // the name may be another file's

        if (cause != EEXIST)
            break;
    }

    status = failWithCause (failure, cause);
    return false;
}

bool OutputFile::write (const void* data, size_t numBytes)
{
    if (status.failed())
        return false;

    if (!writeAll (descriptor, data, numBytes))
    {
        const auto cause = errno;
        status = isWrittenThrough ? failWithCause ("cannot assemble the output for " + target.getFullPathName() + " in the temporary folder", cause)
                                  : failWithCause ("cannot write " + target.getFullPathName(), cause);
        return false;
    }

    position += static_cast<juce::int64> (numBytes);
    return true;
}

bool OutputFile::seek (juce::int64 newPosition)
{
    // Seeking goes on after a failed write: a WAV writer then still completes its
    // header, whose writes fail in turn.
    if (descriptor < 0 || ::lseek (descriptor, static_cast<off_t> (newPosition), SEEK_SET) != static_cast<off_t> (newPosition))
        return false;

    position = newPosition;
    return true;
}

bool OutputFile::writeAll (int fileDescriptor, const void* data, size_t numBytes)
{
    const auto* bytes = static_cast<const char*> (data);

    while (numBytes > 0)
    {
        const auto written = calls->write (fileDescriptor, bytes, numBytes);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
        {
            if (written == 0)
                errno = EIO; // nothing written and no reason given: it would never finish

            return false;
        }

        bytes += written;
        numBytes -= static_cast<size_t> (written);
    }

    return true;
}

juce::Result OutputFile::finish()
{
    if (status.wasOk())
        status = isWrittenThrough ? writeThrough() : putInPlace();

    discard();
    return status;
}

juce::Result OutputFile::putInPlace()
{
    const auto name = target.getFullPathName();

    if (struct stat replaced = {}; ::lstat (destination.c_str(), &replaced) == 0 && S_ISREG (replaced.st_mode))
        takeOwnershipAndPermissions (replaced);

    // A full or failing disk may only tell when the data is flushed or the file closed.
    if (calls->fsync (descriptor) != 0)
    {
        const auto cause = errno;
        return failWithCause ("cannot write " + name, cause);
    }

    if (calls->close (std::exchange (descriptor, -1)) != 0)
    {
        const auto cause = errno;
        return failWithCause ("cannot write " + name, cause);
    }

    // Whatever took the file's place while rendering is not replaced either.
    struct stat info = {};

    if (::lstat (destination.c_str(), &info) == 0 && !S_ISREG (info.st_mode))
        return juce::Result::fail ("the output is " + describeKind (info.st_mode) + ", not a file: " + name);

    if (::rename (temporary.c_str(), destination.c_str()) != 0)
    {
        const auto cause = errno;
        return failWithCause ("cannot replace " + name, cause);
    }

    temporary.clear();
    return juce::Result::ok();
}

void OutputFile::takeOwnershipAndPermissions (const struct stat& replaced)
{
    // A privileged process keeps the owner too; any other process keeps the group
    // where it belongs to it. Where neither is permitted the new file stays this
    // process's, and its group gets no more than everybody else.
    const auto hasGroup = ::fchown (descriptor, replaced.st_uid, replaced.st_gid) == 0 || ::fchown (descriptor, static_cast<uid_t> (-1), replaced.st_gid) == 0;

    // Should this fail, the file keeps the permissions it was made with, which are
    // no wider.
    ::fchmod (descriptor, hasGroup ? permissionsOf (replaced.st_mode) : permissionsOutsideItsGroup (replaced.st_mode));
}

juce::Result OutputFile::writeThrough()
{
    const auto name = target.getFullPathName();

    if (::lseek (descriptor, 0, SEEK_SET) != 0)
    {
        const auto cause = errno;
        return failWithCause ("cannot read back the output assembled for " + name, cause);
    }

    // Opening a FIFO waits for a reader at its other end, as any writer does.
    const auto output = ::open (name.toRawUTF8(), O_WRONLY | O_CLOEXEC);

    if (output < 0)
    {
        const auto cause = errno;
        return failWithCause ("cannot write " + name, cause);
    }

    struct stat info = {};

    if (::fstat (output, &info) != 0 || !isWrittenThroughKind (info.st_mode))
    {
        ::close (output);
        return juce::Result::fail ("the output changed while rendering and is left as it is: " + name);
    }

    std::vector<char> buffer (copyBlockBytes);

    for (;;)
    {
        const auto numRead = ::read (descriptor, buffer.data(), buffer.size());

        if (numRead < 0 && errno == EINTR)
            continue;

        if (numRead == 0)
            break;

        if (numRead < 0 || !writeAll (output, buffer.data(), static_cast<size_t> (numRead)))
        {
            const auto cause = errno;
            ::close (output);
            return failWithCause (numRead < 0 ? "cannot read back the output assembled for " + name : "cannot write " + name, cause);
        }
    }

    if (calls->close (output) != 0)
    {
        const auto cause = errno;
        return failWithCause ("cannot write " + name, cause);
    }

    return juce::Result::ok();
}

void OutputFile::discard()
{
    if (descriptor >= 0)
        ::close (std::exchange (descriptor, -1));

    if (!temporary.empty())
        ::unlink (temporary.c_str());

    temporary.clear();
    cleanup.reset(); // only now: an interrupt until here still removes the file
}

juce::Result OutputFile::failWithCause (const juce::String& what, int errorNumber)
{
    return juce::Result::fail (what + ": " + describeCause (errorNumber));
}

} // namespace corva::render
