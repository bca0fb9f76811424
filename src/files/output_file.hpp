// SPDX-License-Identifier: GPL-2.0-or-later
// Copyright the Pelmak developers

// A file that a run writes. A regular file (or a new one) is written beside
// its target, in a temporary file of the same folder, and renamed over the
// target only when it is complete, so that the target is always either as it
// was or the whole new file. A device or a named pipe (/dev/null, a terminal,
// a FIFO) is written as it is, and /dev/stdout, /dev/stderr and /dev/fd/N
// write to the program's own descriptor, as a shell's redirection would. The
// program never removes or truncates a file it did not create. The first
// failure is kept as one line that names the file ("PATH: cannot write: ..."
// or "PATH: write failed: ...").
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pelmak {

// Where an output goes, found before anything is written.
struct output_target {
    enum class kind {
        replaced,    // a regular file or a new one: written beside, renamed over
        direct,      // a device or a named pipe: written as it is
        descriptor,  // /dev/stdout, /dev/stderr, /dev/fd/N: the program's descriptor
    };
    std::string path;  // as given, for messages
    std::string file;  // what is written or replaced: the end of path's symbolic links
    kind how = kind::replaced;
    int descriptor = -1;  // for kind::descriptor
    bool exists = false;
    bool shared = false;  // a character device: any number of outputs may write it
    dev_t device = 0;     // the file's identity when it exists
    ino_t inode = 0;
    mode_t mode = 0;  // an existing regular file's permissions, kept by its replacement
    uid_t owner = 0;  // and its owner, where the program may keep them
    gid_t group = 0;
    std::string where;  // a new file: its folder's real path and its name

    // What tells the file from others: equal for two names of one file, and
    // empty for a character device, which any number of outputs may share.
    std::string identity() const;
    // Whether both write the same file (a character device never counts).
    bool same_file(const output_target& other) const;
    // Whether this is the file at path (an input), as far as it exists.
    bool same_file(const std::string& path) const;
};

// What is done with what a path names already.
enum class existing_path {
    // A path given on the command line: written where it leads, its symbolic
    // links followed (they stay), a device or pipe written as it is.
    written_through,
    // A file of the program's own in the user's folders: always replaced by
    // a new regular file, whatever is there (a link, a pipe: never written
    // through), unless it is a folder.
    replaced,
};

// Finds where path would be written and checks that it can be: its folder
// exists and may be written, it is not a folder or a disk. Touches nothing.
// The error is "PATH: cannot write: reason".
std::variant<output_target, std::string> find_output(
    const std::string& path, existing_path existing = existing_path::written_through);

// Outputs put in place together, so that a run gives all of its files or
// none: a file of the batch, when closed complete, waits beside its target
// (synced) instead of being renamed over it; place() then renames every one,
// and a batch let go of without it removes them, leaving every target as it
// was. Devices, pipes and descriptors are written as they go, as always.
class output_batch {
  public:
    output_batch() = default;
    ~output_batch();
    output_batch(const output_batch&) = delete;
    output_batch& operator=(const output_batch&) = delete;

    // Renames every file waiting over its target, in the order they were
    // completed. Returns the failures, one line each ("PATH: write failed: ...").
    std::vector<std::string> place();

  private:
    friend class output_file;
    struct waiting {
        std::string temporary, target, path;
    };
    std::vector<waiting> waiting_;
};

class output_file {
  public:
    // Not open.
    output_file() = default;
    // Finds the target of path and opens it; with a batch, close() leaves a
    // file of the program's own beside its target for the batch to place.
    explicit output_file(const std::string& path, output_batch* batch = nullptr);
    // Opens a target found before: a temporary file beside a regular one.
    explicit output_file(const output_target& target, output_batch* batch = nullptr);
    // A file never completed: its temporary file is removed.
    ~output_file();
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    bool is_open() const { return fd_ >= 0; }
    // The first failure, or an empty string.
    const std::string& error() const { return error_; }
    const std::string& path() const { return target_.path; }

    // Each does nothing once a failure is kept, and tells whether all is well.
    bool write(const void* data, std::size_t size);
    bool write(std::string_view text) { return write(text.data(), text.size()); }
    bool flush();
    // Bytes written so far.
    std::uint64_t size() const { return size_; }

    // Whether bytes already written can be written again (write_at): a file of
    // the program's own or a seekable device, not a pipe or a terminal.
    bool rewritable() const { return rewritable_; }
    // Writes over bytes already written, at offset from the start.
    bool write_at(std::uint64_t offset, const void* data, std::size_t size);
    // A file of the program's own (kind::replaced): its bytes from offset on
    // move on by count bytes, leaving room there (count bytes as they were).
    bool make_room(std::uint64_t offset, std::size_t count);
    bool can_make_room() const { return target_.how == output_target::kind::replaced; }

    // Puts the file in its target's place now (flushed and synced first);
    // writing goes on into it. Not for a file of a batch.
    bool put_in_place();
    // A file of the program's own back to its first size bytes, after a
    // failed write; false if it cannot be.
    bool cut_back(std::uint64_t size);

    // Completes the file: flushes it, puts it in place (or, with a batch,
    // hands it to the batch) unless a write failed (then its temporary file
    // is removed and the target left as it was) and closes it. Returns the
    // first failure, or an empty string.
    std::string close();

  private:
    bool fail(int error);
    bool write_out(const char* data, std::size_t size);
    void open(const output_target& target);
    void abandon();

    output_target target_;
    output_batch* batch_ = nullptr;
    std::string temporary_;  // the file beside the target, until it is in place
    int fd_ = -1;
    bool rewritable_ = false;
    bool in_place_ = false;
    std::vector<char> buffer_;
    std::uint64_t size_ = 0;
    std::string error_;
};

}  // namespace pelmak
