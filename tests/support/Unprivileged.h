#pragma once
// Permission tests that also mean something when the tests run as root.
#include <functional>
#include <optional>
#include <string>

namespace ombrell::test {

// Runs body in a child process without root's rights (as the user "nobody" when the tests run as
// root, as the same user otherwise) and returns the text it gave back; nullopt when the child
// could not be started, could not give up its rights or did not end normally. The files body
// reads must be open to everyone then (see openToEveryone).
std::optional<std::string> runWithoutRootRights(const std::function<std::string()>& body);

// For a test that must be refused a permission, called first thing in its body. As root, runs this
// very test again in a child program that gives up root's rights before it goes on (as "nobody"),
// reports the child's failures as this test's, and returns true: the caller returns at once. In
// that child, and when the tests do not run as root, it returns false and the test goes on here.
// The child makes its own files: fixtures should make theirs in the body, after this call.
bool rerunWithoutRootRights();

// Gives read and search rights to everyone on path and on every folder and file below it.
void openToEveryone(const std::string& path);

}  // namespace ombrell::test
