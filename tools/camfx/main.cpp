// camfx: the library's effects, face detector and face-following zoom from
// the command line.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "camfx/camfx.h"
#include "cli_error.h"
#include "commands.h"
#include "effects.h"
#include "output_file.h"

namespace {

const char USAGE[] = "usage: camfx <command> [arguments]\n"
                     "       camfx help <command> | camfx <command> --help | camfx --version\n"
                     "\n"
                     "commands:\n"
                     "  demo [--out DIR] [--frames N] [--input IMAGE] [--mode nearest|centroid]\n"
                     "      run the bundled demo: a simulated camera over the sample photo through face\n"
                     "      tracking and the face-following zoom; writes DIR (default camfx-demo/)\n"
                     "  detect IMAGE... [--min-face PIXELS | --tracking-frame] [--draw OUT] [--json]\n"
                     "      find faces in PNG or JPEG photos\n"
                     "  fx EFFECT IN OUT [--format rgb24|i420|yuy2] [--chroma 420|422] [--to KIND]\n"
                     "     [effect options]\n"
                     "      apply one of the nineteen effects to a photo or a Y4M video (fx --list,\n"
                     "      fx EFFECT --help)\n"
                     "  autozoom IN.y4m OUT.y4m [--mode nearest|centroid] [--log FILE] [--progress]\n"
                     "      the face-following zoom over a Y4M video; '-' is standard input or output\n"
                     "\n"
                     "Outputs are replaced when they exist (never the input itself); a run that\n"
                     "fails leaves no partial output. Exit status: 0 done, 1 a problem with a file\n"
                     "or its data, 2 a mistake on the command line.\n";

typedef int (*Command)(const std::vector<std::string> &);

// Matches whole names with regard to case and returns nullptr for anything else, so callers must
// test the result before calling it.
Command find_command(const std::string &name)
{
    if (name == "demo")
        return camfx_cli::run_demo;
    if (name == "detect")
        return camfx_cli::run_detect;
    if (name == "fx")
        return camfx_cli::run_fx;
    if (name == "autozoom")
        return camfx_cli::run_autozoom;
    return nullptr;
}

// Unpacks a number holding two decimal digits each for minor and patch: 10203 gives 10203 / 10000
// = 1, 102 % 100 = 2 and 10203 % 100 = 3, so "1.2.3".
std::string version_text(int32_t version)
{
    return std::to_string(version / 10000) + "." + std::to_string(version / 100 % 100) + "." +
           std::to_string(version % 100);
}

// Returns the exit status, or lets exceptions pass to main, which turns them into one. The words
// are taken by value because the command name is cut off the front, leaving the subcommand only
// its own arguments.
int run(std::vector<std::string> words)
{
    // No command at all is a mistake, so the usage goes to standard error with status 2; when help
    // is asked for, the same text goes to standard output with status 0.
    if (words.empty()) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    const std::string command = words[0];
    words.erase(words.begin());
    if (command == "--help" || command == "-h") {
        std::fputs(USAGE, stdout);
        return 0;
    }
    if (command == "--version" || command == "-V") {
        std::printf("camfx %s (library %s)\n", CAMFX_VERSION_STRING, version_text(camfx_version()).c_str());
        return 0;
    }
    if (command == "help") {
        if (words.empty()) {
            std::fputs(USAGE, stdout);
            return 0;
        }
        Command target = find_command(words[0]);
        if (!target)
            throw camfx_cli::UsageError("camfx help: unknown command '" + words[0] + "'");
        // "camfx help fx wave" is "camfx fx wave --help".
        std::vector<std::string> rest(words.begin() + 1, words.end());
        // The words after the command name are kept in front of the flag, so the subcommand sees
        // the effect name first and can give help on that effect.
        rest.push_back("--help");
        return target(rest);
    }
    Command target = find_command(command);
    if (!target)
        throw camfx_cli::UsageError("camfx: unknown command '" + command + "'");
    return target(words);
}

} // namespace

int main(int argc, char **argv)
{
    // Installed before any command runs, so that no temporary output can exist while the signals
    // still have their default action.
    camfx_cli::install_cleanup_on_signals();
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const camfx_tools::ArgError &error) {
        // Point to the help of the command the message names ("camfx fx
        // zoom: ..." to camfx fx zoom --help).
        std::string about = error.what();
        // When the message has no colon, find returns npos and substr keeps the whole text.
        about = about.substr(0, about.find(':'));
        // Only a text starting with "camfx " names a subcommand. "camfx: unknown command 'x'" is
        // cut to "camfx", which lacks the space and so points to camfx --help. "camfx help" is
        // excluded because help is not a command with help of its own.
        if (about.rfind("camfx ", 0) != 0 || about == "camfx help")
            about = "camfx";
        std::fprintf(stderr, "%s (see %s --help)\n", error.what(), about.c_str());
        return 2;
    } catch (const camfx_cli::CliError &error) {
        std::fprintf(stderr, "camfx: %s\n", error.what());
        return 1;
    } catch (const std::bad_alloc &) {
        std::fprintf(stderr, "camfx: out of memory\n");
        return 1;
    }
}
