// Runs a Jam or STAPL program against the tests' JTAG TAP and prints the player's exit line and
// the number of TCK cycles:
//   jamtool [--bits] [--idcode=HEX] -aVERIFY program.stp
// Every other argument goes to the player as on its own command line.
#include "support/JtagTestTap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char **argv) {
    JamTapHost host;
    std::vector<char *> args{argv[0]};
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--bits") == 0)
            host.SetBlockIo(false);
        else if (strncmp(argv[i], "--idcode=", 9) == 0)
            host.tap.idcode = static_cast<uint32_t>(strtoul(argv[i] + 9, nullptr, 16));
        else
            args.push_back(argv[i]);
    }
    args.push_back(nullptr);
    const int result = host.JAMmain(static_cast<int>(args.size()) - 1, args.data());
    for (const std::string &line : host.log) {
        if (line.rfind("Exit code", 0) == 0 || line.rfind("Error", 0) == 0 || line.rfind("Usage", 0) == 0 ||
            line.rfind("Illegal", 0) == 0 || line.rfind("CRC mismatch", 0) == 0)
            fputs(line.c_str(), stdout);
    }
    printf("TCK cycles: %ld\n", host.tap.cycles);
    return result;
}
