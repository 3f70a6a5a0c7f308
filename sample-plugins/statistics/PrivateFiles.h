#pragma once

#include <QString>

// The statistics files tell who played what and when: only their owner may
// read them. Both functions also tighten what an older version left open.
namespace PrivateFiles {
// Creates the folder (and missing parents) and makes it 0700.
bool ensureFolder(const QString &path);
// Makes an existing file 0600.
bool restrictFile(const QString &path);
} // namespace PrivateFiles
