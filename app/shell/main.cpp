/*
 * Passes the command line to runApplication and returns its exit code.
 */
#include "app/shell/ProgramEntry.h"

int main(int argc, char** argv) {
    return farvox::shell::runApplication(argc, argv);
}
