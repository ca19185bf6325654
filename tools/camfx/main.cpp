// camfx: the library's effects, face detector and face-following zoom from
// the command line.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cli_error.h"
#include "commands.h"
#include "effects.h"

namespace {

const char USAGE[] =
    "usage: camfx <command> [arguments]\n"
    "\n"
    "commands:\n"
    "  demo [--out DIR] [--frames N]\n"
    "      run the bundled demo: a simulated camera over the sample photo through face\n"
    "      tracking and the face-following zoom; writes DIR (default camfx-demo/)\n"
    "  detect IMAGE... [--draw OUT.png] [--json]\n"
    "      find faces in PNG or JPEG photos\n"
    "  fx EFFECT IN OUT [--format rgb24|i420|yuy2] [--chroma 420|422] [effect options]\n"
    "      apply one of the nineteen effects to a photo or a Y4M video (fx --list)\n"
    "  autozoom IN.y4m OUT.y4m [--mode nearest|centroid] [--chroma 420|422]\n"
    "      the face-following zoom over a Y4M video; '-' is standard input or output\n"
    "\n"
    "Run 'camfx <command> --help' for the details of one command.\n";

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty()) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    const std::string command = words[0];
    words.erase(words.begin());
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(USAGE, stdout);
        return 0;
    }
    try {
        if (command == "demo")
            return camfx_cli::run_demo(words);
        if (command == "detect")
            return camfx_cli::run_detect(words);
        if (command == "fx")
            return camfx_cli::run_fx(words);
        if (command == "autozoom")
            return camfx_cli::run_autozoom(words);
        throw camfx_cli::UsageError("camfx: unknown command '" + command + "'");
    } catch (const camfx_tools::ArgError &error) {
        std::fprintf(stderr, "%s (see camfx --help)\n", error.what());
        return 2;
    } catch (const camfx_cli::CliError &error) {
        std::fprintf(stderr, "camfx: %s\n", error.what());
        return 1;
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "camfx: out of memory\n");
        return 1;
    }
}
