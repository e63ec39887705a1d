// Record files that fixtures build, built once and copied. Building even a small register waits for a
// dozen or more fsyncs (every post is durable); a copy waits for none. The first test that needs a file
// builds it as before and keeps a copy as the template; the tests after it, in this process or in a later
// one (CTest runs each test in a process of its own), get a copy of the template. Each test still opens a
// file of its own, so tests stay independent.
//
// Templates live beside the test executable (in "<executable>.templates/") and belong to one build of it:
// a relinked executable (a changed engine, a changed fixture) builds its templates anew and removes those
// of the builds before it.
#pragma once

#include <filesystem>
#include <string>

namespace velmo::testsupport {

// A fixture that builds a file for a test asks first:
//
//     if (CopyTemplate(key, path)) return;   // the test's file is a copy of the template
//     ... build the file at `path`, closed ...
//     KeepAsTemplate(key, path);
//
// `key` must say everything the build puts into the file (its name included): two builds under one key
// must give the same file.

// Copies the template named by `key` to `target` (which must not exist; its folder is made) and answers
// true; answers false, leaving nothing at `target`, when there is no such template or it cannot be read.
bool CopyTemplate(const std::string& key, const std::filesystem::path& target);

// Keeps a copy of the closed file `built` as the template named by `key`. A template that cannot be
// kept is left out: the next test builds its file again.
void KeepAsTemplate(const std::string& key, const std::filesystem::path& built);

} // namespace velmo::testsupport
