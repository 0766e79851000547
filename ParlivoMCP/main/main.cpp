/*
 * Hands the command line to parlivoMCPMain and returns its status.
 */
#include "ParlivoMCP/ParlivoMCPMain.h"

int main(int argc, char** argv) {
    return farvox::mcp::parlivoMCPMain(argc, argv);
}
