// Whole-file reading and crash-safe replacement of small files such as the
// fine-tuning record.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Reads the whole file into content, refusing one of more than max_size bytes
// without reading further. On failure returns false and describes the cause in
// failure.
bool readWholeFile(const std::string& path, std::size_t max_size, std::string& content, std::string& failure);

// Replaces the file's content with content so that the file always holds either
// the old or the new bytes, even after a crash or on a full disk: the new bytes
// go to a temporary file beside the file, are flushed to disk and then renamed
// over it. The file keeps its permission bits; a symbolic link keeps pointing at
// the replaced file. A file that cannot be opened for writing is left alone.
// On failure returns false, describes the cause in failure and leaves the file
// and its directory as they were.
bool replaceFileDurably(const std::string& path, std::string_view content, std::string& failure);
