// train_cascade: trains the built-in 22-stage frontal-face cascade from the
// face data and writes it as the detector's constant tables.
//
//   train_cascade [--data DIR] [--run-dir DIR] [--tables FILE] [--report FILE] [--checkpoint FILE]
//                 [--quick | --full] [--seed N] [--positives N] [--negatives N]
//                 [--hit-rate R] [--pyramid F] [--jitters N] [--max-roll DEG] [--feature-share F]
//                 [--max-shift-x C] [--max-shift-y C] [--degraded N]
//                 [--oversize-negatives F [--oversize-from K] [--oversize-min S] [--oversize-max S] [--oversize-shift D]]
//                 [--placement-negatives F [--placement-from K]]
//                 [--negatives-pool DIR [--heldback-share F]] [--degrade-negatives]
//                 [--wide-features] [--stage-features N]
//                 [--early-stages K [--face-hit-rate R] [--face-windows N] [--early-positive-weight W]]
//                 [--shrinkage F]
//                 [--calibrate-on-caltech] [--no-lfw] [--no-crops36] [--name NAME] [--threads N]
//                 [--extra-negatives DIR]... [--resume] [--fixture FILE]
//   train_cascade --tables-only [--checkpoint FILE] [--tables FILE] [--fixture FILE]
//   train_cascade [--data DIR] --checkpoint FILE --recalibrate R --from-stage K --out-checkpoint FILE
//                 [--tables FILE] [--report FILE] [--fixture FILE]
//   train_cascade [--data DIR] [--seed N] --write-heldout FILE
//   train_cascade [--data DIR] --checkpoint FILE --measure [--negatives-pool DIR [--heldback-share F]]
//                 [--report FILE]
//
// The data folder is --data, else $CAMFX_DATA_DIR, else ../shared/data. A
// run's checkpoint and report go to --run-dir (else $CAMFX_RUN_DIR, else
// ../train-runs) as NAME.txt and report-NAME.md unless --checkpoint and
// --report name them.
// --tables-only writes the tables and the test fixture from a finished
// checkpoint without reading any data. --write-heldout lists the negative
// images held out of mining (relative to DIR/negatives), for measuring.
// --oversize-negatives F: from stage K (default 8) on, up to a share F of each
// stage's negatives are windows around the training faces at 1.4 (or
// --oversize-min S) to 2 (or --oversize-max S) times their box, their centre moved by up to a tenth
// (or --oversize-shift D) of the box, that pass the stages so far, so that the
// cascade learns to turn a face down at the scales where the detector's groups
// would enclose its own.
// --placement-negatives F: from stage K (default 4) on, up to a share F are
// windows on the training faces of 0.6 to 0.75 of their box, or of their box
// moved by 0.25 to 0.4 of it: the boxes half on a face that the detector
// would otherwise report.
// --degraded N adds N jittered pairs per face that are also blurred, drawn
// at low resolution, noisy, JPEG-compressed, or low in contrast or gamma.
// --negatives-pool DIR mines DIR/train too and measures a seeded share
// (--heldback-share, 0.25) of DIR/heldback after every stage, never mining it;
// --degrade-negatives also mines a blurred, noisy, JPEG-compressed or
// halftoned copy of every negative image.
// --wide-features adds centred strips, centre-surrounds and box pairs to the
// features; --stage-features N quantises a seeded N of them per stage.
// --early-stages K sets the thresholds of stages 0 to K-1 per face: each
// keeps --face-hit-rate (0.998) of the calibration faces, a face counting as
// kept while --face-windows (2) of the windows the scan visits around it pass;
// --early-positive-weight W gives the positives a share W of the first
// round's weight in those stages (0.5).
// --shrinkage F multiplies every leaf by F (1), so that a stage needs more
// trees to fit its positives and memorises them less.
// --measure measures every stage of a checkpoint again on this machine's
// data (validation recall, held-out negatives and, with --negatives-pool,
// the pool's held-back sample) and writes a report named NAME-measured.
// --recalibrate keeps the trees of a finished checkpoint and sets the
// thresholds of the stages from K on again, for hit rate R on the calibration
// faces, writing the result as a new checkpoint (and tables, report, fixture).
// Every stage ends with a checkpoint (the stages so far, the configuration and
// the seed, as text); --resume continues from it, and because negatives are
// mined afresh for every stage from the seed and the stages before it, a
// resumed run trains the same cascade as an uninterrupted one.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../common/arg_parser.h"
#include "records.h"
#include "run.h"

namespace train {
namespace {

enum class Mode { train, tables_only, recalibrate, heldout_list, measure };

struct Invocation {
    Config cfg;
    Outputs outputs;
    Mode mode = Mode::train;
    std::string run_dir;
    std::string heldout_list;
    bool checkpoint_given = false;
    bool report_given = false;
    bool name_given = false;
};

int usage(const char *msg)
{
    std::fprintf(stderr, "train_cascade: %s\n", msg);
    std::fprintf(
        stderr, "usage: train_cascade [--data DIR] [--run-dir DIR] [--tables FILE] [--report FILE] [--checkpoint FILE] "
                "[--quick|--full] [--seed N] [--positives N] [--negatives N] [--hit-rate R] [--pyramid F] "
                "[--jitters N] [--max-roll DEG] [--max-shift-x C] [--max-shift-y C] [--degraded N] "
                "[--oversize-negatives F [--oversize-from K] [--oversize-min S] [--oversize-max S] "
                "[--oversize-shift D]] [--placement-negatives F [--placement-from K]] "
                "[--negatives-pool DIR [--heldback-share F]] [--degrade-negatives] [--wide-features] "
                "[--stage-features N] [--early-stages K [--face-hit-rate R] [--face-windows N] "
                "[--early-positive-weight W]] [--shrinkage F] "
                "[--feature-share F] [--calibrate-on-caltech] [--no-lfw] [--no-crops36] [--name NAME] "
                "[--threads N] [--extra-negatives DIR] [--resume]\n"
                "       train_cascade --tables-only [--checkpoint FILE] [--tables FILE] [--fixture FILE]\n"
                "       train_cascade [--data DIR] --checkpoint FILE --recalibrate R --from-stage K "
                "--out-checkpoint FILE\n"
                "       train_cascade [--data DIR] [--seed N] --write-heldout FILE\n"
                "       train_cascade [--data DIR] --checkpoint FILE --measure [--negatives-pool DIR]\n");
    return 2;
}

std::string from_env(const char *name, const char *otherwise)
{
    const char *v = std::getenv(name);
    return v && *v ? v : otherwise;
}

// Reads the arguments into inv; returns 0, or the exit status of a usage
// error. The presets --quick and --full apply first, so that the options
// given with them change them in any order.
int parse_arguments(int argc, char **argv, Invocation &inv)
{
    static const std::vector<camfx_tools::OptionSpec> specs = {
        {"quick", false},
        {"full", false},
        {"resume", false},
        {"calibrate-on-caltech", false},
        {"degrade-negatives", false},
        {"wide-features", false},
        {"no-lfw", false},
        {"no-crops36", false},
        {"tables-only", false},
        {"measure", false},
        {"data", true},
        {"run-dir", true},
        {"tables", true},
        {"report", true},
        {"checkpoint", true},
        {"seed", true},
        {"positives", true},
        {"negatives", true},
        {"hit-rate", true},
        {"pyramid", true},
        {"jitters", true},
        {"feature-share", true},
        {"threads", true},
        {"extra-negatives", true, 0, true},
        {"fixture", true},
        {"recalibrate", true},
        {"max-roll", true},
        {"max-shift-x", true},
        {"max-shift-y", true},
        {"degraded", true},
        {"oversize-negatives", true},
        {"oversize-from", true},
        {"oversize-min", true},
        {"oversize-max", true},
        {"oversize-shift", true},
        {"placement-negatives", true},
        {"placement-from", true},
        {"negatives-pool", true},
        {"heldback-share", true},
        {"stage-features", true},
        {"early-stages", true},
        {"face-hit-rate", true},
        {"face-windows", true},
        {"early-positive-weight", true},
        {"shrinkage", true},
        {"from-stage", true},
        {"out-checkpoint", true},
        {"write-heldout", true},
        {"name", true},
    };
    Config &cfg = inv.cfg;
    try {
        const camfx_tools::Args args(argc, argv, specs, "train_cascade");
        if (!args.positional().empty()) {
            return usage(("unknown argument " + args.positional()[0]).c_str());
        }
        if (args.has("quick")) {
            cfg.name = "quick";
            cfg.positives = 4000;
            cfg.negatives = 4000;
            cfg.pyramid = 1.25;
            cfg.jitters = 1;
        }
        if (args.has("full")) {
            cfg.name = "full";
            cfg.positives = 10000;
            cfg.negatives = 10000;
            cfg.pyramid = 1.1;
            cfg.jitters = 2;
            cfg.hit_rate = 0.997;
            cfg.feature_share = 0.5;
        }
        cfg.resume = args.has("resume");
        cfg.calibrate_on_caltech = args.has("calibrate-on-caltech");
        cfg.degrade_negatives = args.has("degrade-negatives");
        cfg.wide_features = args.has("wide-features");
        cfg.use_lfw = !args.has("no-lfw");
        cfg.use_crops36 = !args.has("no-crops36");
        if (args.has("tables-only")) {
            inv.mode = Mode::tables_only;
        }
        if (args.has("measure")) {
            inv.mode = Mode::measure;
        }
        cfg.data = args.text("data", "");
        inv.run_dir = args.text("run-dir", "");
        cfg.out_tables = args.text("tables", "src/facedetect/cascade_tables.cpp");
        inv.report_given = args.has("report");
        cfg.out_report = args.text("report", "");
        inv.checkpoint_given = args.has("checkpoint");
        cfg.checkpoint = args.text("checkpoint", "");
        cfg.seed = args.unsigned64("seed", cfg.seed);
        cfg.positives = args.integer("positives", cfg.positives);
        cfg.negatives = args.integer("negatives", cfg.negatives);
        cfg.hit_rate = args.number("hit-rate", cfg.hit_rate);
        cfg.pyramid = args.number("pyramid", cfg.pyramid);
        cfg.jitters = args.integer("jitters", cfg.jitters);
        cfg.feature_share = args.number("feature-share", cfg.feature_share);
        cfg.threads = args.integer_in("threads", cfg.threads, 1, 1024);
        cfg.extra_negatives = args.values("extra-negatives");
        inv.outputs.fixture = args.text("fixture", "tools/train_cascade/fixture.txt");
        cfg.recalibrate = args.number("recalibrate", cfg.recalibrate);
        cfg.max_roll = args.number("max-roll", cfg.max_roll);
        cfg.max_shift_x = args.number("max-shift-x", cfg.max_shift_x);
        cfg.max_shift_y = args.number("max-shift-y", cfg.max_shift_y);
        cfg.degraded = args.integer("degraded", cfg.degraded);
        cfg.oversize_share = args.number("oversize-negatives", cfg.oversize_share);
        cfg.oversize_from = args.integer("oversize-from", cfg.oversize_from);
        cfg.oversize_min = args.number("oversize-min", cfg.oversize_min);
        cfg.oversize_max = args.number("oversize-max", cfg.oversize_max);
        cfg.oversize_shift = args.number("oversize-shift", cfg.oversize_shift);
        cfg.placement_share = args.number("placement-negatives", cfg.placement_share);
        cfg.placement_from = args.integer("placement-from", cfg.placement_from);
        cfg.negatives_pool = args.text("negatives-pool", "");
        cfg.heldback_share = args.number("heldback-share", cfg.heldback_share);
        cfg.stage_features = args.integer("stage-features", cfg.stage_features);
        cfg.early_stages = args.integer("early-stages", cfg.early_stages);
        cfg.face_hit_rate = args.number("face-hit-rate", cfg.face_hit_rate);
        cfg.face_windows = args.integer("face-windows", cfg.face_windows);
        cfg.early_positive_weight = args.number("early-positive-weight", cfg.early_positive_weight);
        cfg.shrinkage = args.number("shrinkage", cfg.shrinkage);
        cfg.recalibrate_from = args.integer("from-stage", cfg.recalibrate_from);
        if (args.has("out-checkpoint")) {
            inv.outputs.out_checkpoint = args.text("out-checkpoint", "");
            inv.mode = Mode::recalibrate;
        }
        if (args.has("write-heldout")) {
            inv.heldout_list = args.text("write-heldout", "");
            inv.mode = Mode::heldout_list;
        }
        inv.name_given = args.has("name");
        cfg.name = args.text("name", cfg.name);
    } catch (const camfx_tools::ArgError &e) {
        // The message starts with "train_cascade: ".
        const std::string what = e.what();
        const std::string prefix = "train_cascade: ";
        return usage(what.compare(0, prefix.size(), prefix) == 0 ? what.c_str() + prefix.size() : what.c_str());
    }
    if (cfg.data.empty()) {
        cfg.data = from_env("CAMFX_DATA_DIR", "../shared/data");
    }
    if (inv.run_dir.empty()) {
        inv.run_dir = from_env("CAMFX_RUN_DIR", "../train-runs");
    }
    if (inv.mode == Mode::tables_only || inv.mode == Mode::recalibrate || inv.mode == Mode::measure) {
        cfg.resume = true;
    }
    if (!inv.checkpoint_given) {
        cfg.checkpoint = inv.run_dir + "/" + cfg.name + ".txt";
    }
    if (cfg.positives < 10 || cfg.negatives < 10 || cfg.hit_rate <= 0.5 || cfg.hit_rate > 1 || cfg.pyramid <= 1.01 ||
        cfg.jitters < 0 || cfg.feature_share <= 0 || cfg.feature_share > 1 || cfg.max_roll < 0 || cfg.max_roll > 45 ||
        cfg.max_shift_x < 0 || cfg.max_shift_x > 4 || cfg.max_shift_y < 0 || cfg.max_shift_y > 4 ||
        cfg.oversize_share < 0 || cfg.oversize_share > 0.5 || cfg.oversize_from < 0 || cfg.oversize_min < 1.2 ||
        cfg.oversize_min > 2 || cfg.oversize_max < cfg.oversize_min || cfg.oversize_max > 4 || cfg.oversize_shift < 0 ||
        cfg.oversize_shift > 0.5 || cfg.degraded < 0 || cfg.degraded > 8 || cfg.placement_share < 0 ||
        cfg.placement_share > 0.5 || cfg.placement_from < 0 || cfg.oversize_share + cfg.placement_share > 0.75 ||
        cfg.heldback_share <= 0 || cfg.heldback_share > 1 || cfg.stage_features < 0 || cfg.early_stages < 0 ||
        cfg.early_stages > 4 || cfg.face_hit_rate <= 0.5 || cfg.face_hit_rate > 1 || cfg.face_windows < 1 ||
        cfg.early_positive_weight <= 0 || cfg.early_positive_weight >= 1 || cfg.shrinkage <= 0 || cfg.shrinkage > 1) {
        return usage("bad configuration value");
    }
    return 0;
}

// The report is named after the run; a resumed or recalibrated run takes its
// name from the checkpoint, so it is named once that is read.
void name_report(Invocation &inv)
{
    if (!inv.report_given) {
        inv.cfg.out_report = inv.run_dir + "/report-" + inv.cfg.name + ".md";
    }
}

} // namespace
} // namespace train

int main(int argc, char **argv)
{
    using namespace train;
    Invocation inv;
    if (const int status = parse_arguments(argc, argv, inv)) {
        return status;
    }
    Config &cfg = inv.cfg;
    set_thread_count(cfg.threads);
    if (inv.mode == Mode::heldout_list) {
        return write_heldout_list(cfg, inv.heldout_list);
    }
    std::vector<Stage> stages;
    if (cfg.resume) {
        const Config given = cfg;
        if (!read_checkpoint(cfg, stages)) {
            return usage(("cannot resume from " + cfg.checkpoint).c_str());
        }
        // Where the data lies and how fast to go belong to this machine, not
        // to the checkpoint.
        cfg.data = given.data;
        cfg.threads = given.threads;
        if (inv.mode == Mode::recalibrate) {
            // A recalibration names its own result and keeps the training
            // configuration of the checkpoint otherwise.
            cfg.recalibrate = given.recalibrate;
            cfg.recalibrate_from = given.recalibrate_from;
            cfg.trained_as = cfg.name;
            cfg.name = inv.name_given ? given.name : cfg.name + "-recalibrated";
        }
        if (inv.mode == Mode::measure) {
            // Measured on the pool named now, under a name of its own.
            cfg.negatives_pool = given.negatives_pool;
            cfg.heldback_share = given.heldback_share;
            cfg.name += "-measured";
        }
        std::fprintf(stderr, "train_cascade: resuming after stage %zu from %s\n", stages.size(),
                     cfg.checkpoint.c_str());
    }
    name_report(inv);
    switch (inv.mode) {
    case Mode::tables_only:
        if (stages.size() != STAGES) {
            return usage("the checkpoint does not hold all stages");
        }
        return write_outputs(cfg, stages, inv.outputs);
    case Mode::recalibrate:
        if (stages.size() != STAGES || cfg.recalibrate <= 0.5 || cfg.recalibrate > 1 || cfg.recalibrate_from < 0 ||
            cfg.recalibrate_from >= STAGES) {
            return usage("--out-checkpoint needs a finished --checkpoint, --recalibrate R and --from-stage K");
        }
        return run_recalibration(cfg, stages, inv.outputs);
    case Mode::measure: return run_measurement(cfg, stages);
    default: return run_training(cfg, stages, inv.outputs);
    }
}
