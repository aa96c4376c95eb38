/*
 * Replaces a manifest and its LUT files as one set, with rollback, and clears away what killed
 * runs left behind. Each new file is first written in full under a temporary name; then the
 * previous files get second names by hard link, and only then are the new ones renamed into place.
 * A failed rename makes the members already renamed go back to their previous files. Hidden names
 * carry the process ID, which is how the sweep tells leftovers from files of a run still going.
 * Sweep before replacing, not during it, since files tagged with the caller's own ID count as
 * leftovers.
 */
#include "lut_set/lut_set_replacement.h"

#include "durable_file/durable_file.h"
#include "durable_file/removal_on_signal.h"
#include "lut_file/lut_file.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace avs {

namespace {

// The tags that make this program's leftovers recognisable: ".NAME.partPID.XXXXXX"
// for a temporary, ".NAME.keepPID" for a previous file's second name.
const std::string temporary_tag = "part";
const std::string kept_tag = "keep";

std::string process_tag(const std::string& tag)
{
    return tag + std::to_string(::getpid());
}

// ".NAME.TAG" beside path NAME.
std::string hidden_beside(const std::string& path, const std::string& tag)
{
    // Keeps the name in the same directory, as hard links and renames cannot cross file systems.
    // "out/avsp_mesh_out_0.bin" with tag "keep42" gives "out/.avsp_mesh_out_0.bin.keep42"; without
    // a slash, base is 0 and the dot leads the whole name.
    const std::size_t slash = path.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, base) + "." + path.substr(base) + "." + tag;
}

std::string quoted_name(const std::string& name)
{
    return "'" + name + "'";
}

std::string cause(int error)
{
    return std::strerror(error);
}

// One file of the set on its way into place.
struct staged_member {
    staged_member(std::string final_name)
        : file(final_name, temporary_name::tagged(process_tag(temporary_tag))),
          kept(hidden_beside(final_name, process_tag(kept_tag)))
    {
    }

    const std::string& final_name() const { return file.final_name(); }

    staged_file file;
    std::string kept;        // the previous file's second name while the set is renamed
    // Set once the second name exists, so it tells both what rollback must do and whether there is
    // a link to remove.
    bool had_previous = false;
    // Set once the new file holds the final name; rollback passes over members without it.
    bool renamed = false;
};

std::string write_failure_text(const write_failure& failure)
{
    const char* what =
        failure.step == write_step::create ? "cannot create LUT set file " : "cannot write LUT set file ";
    return what + quoted_name(failure.file) + ": " + cause(failure.error);
}

// Gives every previous file a second name, so that a failed rename can put it
// back. On failure the names given so far are taken away again.
std::optional<std::string> keep_previous(std::vector<std::unique_ptr<staged_member>>& members,
                                         removal_on_signal& removal)
{
    for (std::size_t i = 0; i < members.size(); ++i) {
        staged_member& member = *members[i];
        struct stat status {};
        // lstat looks at the name itself, so a symbolic link counts as a previous file even when
        // its target is missing.
        if (::lstat(member.final_name().c_str(), &status) != 0) {
            continue; // no previous file
        }
        // Registered before the link is made, so the second name never exists without removal
        // knowing of it.
        removal.add(member.kept);
        if (::link(member.final_name().c_str(), member.kept.c_str()) != 0) {
            const int error = errno;
            // Undoes just the links made before this one. Members without a previous file never
            // got a second name and are passed over.
            for (std::size_t j = 0; j < i; ++j) {
                if (members[j]->had_previous) {
                    ::unlink(members[j]->kept.c_str());
                }
            }
            return "cannot keep the previous " + quoted_name(member.final_name()) + " (as " +
                   quoted_name(member.kept) + ") to put it back should a rename fail: " + cause(error) +
                   "; nothing was replaced";
        }
        member.had_previous = true;
    }
    return std::nullopt;
}

// Puts back what the renamed members replaced; what could not be put back.
std::string put_back(std::vector<std::unique_ptr<staged_member>>& members)
{
    std::string failed;
    for (auto& member : members) {
        if (!member->renamed) {
            continue;
        }
        // Renaming the second name over the final one restores the previous file in a single step.
        // Where there was no previous file, going back means deleting the new one.
        const bool back = member->had_previous ? ::rename(member->kept.c_str(), member->final_name().c_str()) == 0
                                               : ::unlink(member->final_name().c_str()) == 0;
        if (!back) {
            failed += (failed.empty() ? "" : ", ") + quoted_name(member->final_name()) + " (" + cause(errno) + ")";
        }
    }
    return failed;
}

void remove_kept(const std::vector<std::unique_ptr<staged_member>>& members)
{
    for (const auto& member : members) {
        if (member->had_previous) {
            ::unlink(member->kept.c_str());
        }
    }
}

// Renames in the order of members, stopping at the first failure. The temporary's name is copied
// before the commit for use in the message.
std::optional<std::string> rename_all(std::vector<std::unique_ptr<staged_member>>& members, const std::string& prefix)
{
    for (auto& member : members) {
        const std::string temporary = member->file.temporary();
        if (const auto failure = member->file.commit()) {
            const std::string failed = put_back(members);
            // Members not yet renamed still have their previous file under its final name, so
            // their second names are surplus and go too.
            remove_kept(members);
            return "cannot rename " + quoted_name(temporary) + " to " + quoted_name(member->final_name()) + ": " +
                   cause(failure->error) +
                   (failed.empty() ? "; the previous LUT set is back in place"
                                   : "; could not put back " + failed + ": the LUT set under " +
                                         quoted_name(prefix) + " is mixed");
        }
        member->renamed = true;
    }
    // The second names are given up only after the last rename, because until then a failure may
    // still need any of them.
    remove_kept(members);
    return std::nullopt;
}

std::string directory_part(const std::string& prefix)
{
    const std::size_t slash = prefix.rfind('/');
    // The trailing slash is kept, so the result can be joined directly to a file name: "out/cam_"
    // gives "out/", and "cam_" gives an empty string.
    return slash == std::string::npos ? "" : prefix.substr(0, slash + 1);
}

bool all_digits(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// The PID of a leftover's name (".NAME.partPID.XXXXXX" or ".NAME.keepPID",
// NAME one of the set's files under the prefix's base); nothing for any other name.
std::optional<long> leftover_process(std::string_view name, std::string_view base)
{
    // The name must start with a dot followed by the prefix's base; an empty base matches any name
    // with a leading dot, leaving the checks below to decide.
    if (!name.starts_with(".") || name.substr(1, base.size()) != base) {
        return std::nullopt;
    }
    name.remove_prefix(1 + base.size());
    const auto set_file = [](std::string_view file) {
        // 14 is the length of "avsp_mesh_out_" and 4 that of ".bin", so "avsp_mesh_out_12.bin"
        // leaves "12". With no digits between them, all_digits refuses the empty text.
        return file == lut_set_manifest_name ||
               (file.starts_with("avsp_mesh_out_") && file.ends_with(".bin") &&
                all_digits(file.substr(14, file.size() - 14 - 4)));
    };
    const auto pid_of = [](std::string_view digits) -> std::optional<long> {
        // Nine digits at most keep the number within a 32-bit long, so std::stol cannot throw on
        // what passes here.
        if (!all_digits(digits) || digits.size() > 9) {
            return std::nullopt;
        }
        return std::stol(std::string(digits));
    };
    const std::size_t last = name.rfind('.');
    if (last == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view tail = name.substr(last + 1);
    // The set_file test also settles an ambiguity: a temporary whose random ending happens to
    // begin with "keep" has ".partPID" before it, fails here, and goes on to the temporary's
    // check.
    if (tail.starts_with(kept_tag) && set_file(name.substr(0, last))) {
        return pid_of(tail.substr(kept_tag.size()));
    }
    // With an empty base, ".avsp_mesh_out_0.bin.part123.Ab9xZq" splits into the file name, the tag
    // "part123" and a six-character ending, which yields 123.
    const std::size_t tag_start = name.rfind('.', last - 1);
    if (tag_start == std::string_view::npos || tail.size() != 6) {
        return std::nullopt;
    }
    const std::string_view tag = name.substr(tag_start + 1, last - tag_start - 1);
    if (tag.starts_with(temporary_tag) && set_file(name.substr(0, tag_start))) {
        return pid_of(tag.substr(temporary_tag.size()));
    }
    return std::nullopt;
}

bool process_gone(long pid)
{
    // Signal 0 delivers nothing and just probes for the process. Only ESRCH means gone: EPERM
    // means it exists under another user, so its files stay. The caller's own ID counts as gone
    // because, before this process has staged anything, such a file must come from an earlier
    // process with the same number.
    return pid == ::getpid() || (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH);
}

} // namespace

std::vector<std::string> sweep_lut_set_leftovers(const std::string& prefix)
{
    std::vector<std::string> removed;
    const std::string directory = directory_part(prefix);
    const std::string base = prefix.substr(directory.size());
    // An empty directory part means the current directory. The unique_ptr closes the listing on
    // each way out.
    std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(directory.empty() ? "." : directory.c_str()), ::closedir);
    if (!listing) {
        return removed;
    }
    while (const dirent* entry = ::readdir(listing.get())) {
        const std::optional<long> pid = leftover_process(entry->d_name, base);
        if (!pid || !process_gone(*pid)) {
            continue;
        }
        const std::string path = directory + entry->d_name;
        struct stat status {};
        // Only regular files are removed, and lstat keeps a symbolic link from passing as its
        // target. A file that cannot be deleted is simply left out of the result.
        if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) && ::unlink(path.c_str()) == 0) {
            removed.push_back(path);
        }
    }
    return removed;
}

std::optional<set_replacement_failure> replace_lut_set(const std::string& prefix,
                                                       const std::vector<lut_set_member>& luts,
                                                       const lut_set_manifest& manifest)
{
    // Declared before members and so destroyed after them: the registered names stay known for as
    // long as the staged files exist.
    removal_on_signal removal;
    std::vector<std::unique_ptr<staged_member>> members;
    const std::string manifest_text = manifest_json(manifest).dump(2) + "\n";
    // The manifest goes into place first: from then on, a set cut short by a
    // kill is told by LUT files that differ from it.
    members.push_back(std::make_unique<staged_member>(lut_set_manifest_file(prefix)));
    for (const lut_set_member& lut : luts) {
        members.push_back(std::make_unique<staged_member>(lut_file_name(prefix, static_cast<int>(lut.camera))));
    }
    for (std::size_t i = 0; i < members.size(); ++i) {
        staged_member& member = *members[i];
        // The temporary's name is chosen as it is created: a stopping signal
        // waits until the file is written and its name is known to the handler.
        const signals_held writing;
        // Member 0 is the manifest, so member i holds the LUT at i - 1.
        const auto failure = i == 0 ? member.file.write(manifest_text.data(), manifest_text.size())
                                    : member.file.write(luts[i - 1].lut.data(), luts[i - 1].lut.size());
        if (failure) {
            // Returning here leaves the set in place untouched, since no rename happens until all
            // members are written.
            return set_replacement_failure{write_failure_text(*failure)};
        }
        if (!removal.add(member.file.temporary())) {
            return set_replacement_failure{"cannot write " + quoted_name(member.final_name()) +
                                           ": its temporary's name is too long"};
        }
    }
    // Held over both linking and renaming, so a stopping signal cannot split the set halfway. It
    // is released on return, before members and removal are destroyed.
    const signals_held held;
    if (auto failure = keep_previous(members, removal)) {
        return set_replacement_failure{*failure};
    }
    if (auto failure = rename_all(members, prefix)) {
        return set_replacement_failure{*failure};
    }
    return std::nullopt;
}

} // namespace avs
