#pragma once

namespace farvox::shell {

// The program: the command line's answers (--help, --version, usage errors), the settings
// screenshot mode, the onboarding screenshot mode, or the application (single instance, deferring
// to a running one). Returns the process's exit status.
int runApplication(int argc, char** argv);

}  // namespace farvox::shell
