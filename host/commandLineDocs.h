// What is made from the command line's own option definitions, so that it never drifts from them: a
// suggestion for a mistyped option or command, the bash and zsh completion scripts and the man page
// (the build writes the last three into its install tree with `tavlo-export generate-docs FORMAT`).
// Pure functions of the CLI11 application; hidden commands (empty group) are left out.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace host {

// "tavlo-export: did you mean --privacy?" for the first argument that is no option or command of the
// application and lies close to one; "" when there is none.
std::string SuggestOption(CLI::App& app, int argc, char** argv);
// Completion script for "bash" or "zsh".
std::string CompletionScript(CLI::App& app, const std::string& shell);
// The man page in roff (man(7)).
std::string ManPage(CLI::App& app, const std::string& version);

}  // namespace host
